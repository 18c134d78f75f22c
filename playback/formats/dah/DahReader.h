// The reader of DHAV recordings (series 1), see README.md.
#pragma once

#include <memory>
#include <string>

#include "ContainerReader.h"

namespace playback {

// 0..100: how sure the first bytes are DHAV frames.
int ProbeDah(const uint8_t *data, size_t size, const std::string &fileName);
// Null when no DHAV video frame is found; then `why` (when given) says why.
std::unique_ptr<ContainerReader> OpenDahReader(std::unique_ptr<ByteSource> source, Failure *why = nullptr);

}  // namespace playback
