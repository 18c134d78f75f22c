// The registry of container readers. Each playback library opens its own
// series first and otherwise whatever the registry can open (the sniffer
// that picked the library only guessed from six bytes); the generic FFmpeg
// reader is always the last resort.
//
// Thread-safety: Register at library start-up; the lookups from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ContainerReader.h"

namespace playback {

struct OpenedReader {
    std::unique_ptr<ContainerReader> reader;
    const ContainerFormat *format = nullptr;
    explicit operator bool() const { return reader != nullptr; }
};

class ReaderRegistry {
public:
    // The process-wide registry, holding the built-in formats.
    static ReaderRegistry &Instance();

    void Register(const ContainerFormat &format);  // the same name twice is kept once
    std::vector<const ContainerFormat *> Formats() const;

    // Tries the formats in order: those of `preferredSeries` that claim the
    // bytes, then every other format that claims them (best score first),
    // then the generic reader. Answers an empty result when none opens it.
    OpenedReader OpenFile(const std::string &path, int preferredSeries) const;
    // Stream mode: `source` starts with `head`; only the best candidate is
    // tried, since a stream cannot be read twice.
    OpenedReader OpenStream(std::unique_ptr<ByteSource> source, const uint8_t *head, size_t headSize,
                            int preferredSeries) const;

    // The formats to try for these first bytes, in the order above.
    std::vector<const ContainerFormat *> Candidates(const uint8_t *data, size_t size,
                                                    const std::string &fileName, int preferredSeries) const;

private:
    ReaderRegistry();
    mutable std::mutex mutex_;
    std::vector<const ContainerFormat *> formats_;
};

}  // namespace playback
