// Where a container reader's bytes come from: a file, or the bounded buffer
// that stream mode fills through InputData. Readers see only this interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Failure.h"

namespace playback {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes: the count read, 0 at the end of the data,
    // negative on an error or when the source was aborted.
    virtual int Read(uint8_t *buffer, int size) = 0;
    // Moves the read position (whence as in fseek); answers the new position
    // or -1 when the source cannot seek.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // Total length in bytes, -1 when unknown (a stream).
    virtual int64_t Size() const = 0;
    virtual bool Seekable() const = 0;
};

// A read-only file source; nullptr when the file cannot be opened. Once
// `cancel` (when given; it must outlive the source) is set, every read and
// seek fails, so that a reader deep in a scan of a large file stops at its
// next read instead of at its next packet.
std::unique_ptr<ByteSource> OpenFileSource(const std::string &path, const std::atomic<bool> *cancel = nullptr);

// Reads up to `size` bytes from the start of a file (for probing): the
// number read, or -1 when the file cannot be opened.
int ReadFileStart(const std::string &path, uint8_t *buffer, int size);

// Why OpenFileSource refuses `path` (nothing there, a folder, not a plain
// file, no permission, ...): an Unreadable failure in the system's words.
Failure WhyUnopenable(const std::string &path);

}  // namespace playback
