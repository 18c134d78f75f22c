// What the fuzz harnesses share: a byte source over the fuzzer's input (no
// temporary file on the readers' path), a scratch file for the code that
// only takes a path, and one run of a container reader over an input.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ContainerReader.h"

namespace fuzz {

// A seekable read-only source over memory the caller keeps alive.
class MemorySource final : public playback::ByteSource {
public:
    MemorySource(const uint8_t *data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
    int Read(uint8_t *buffer, int size) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Size() const override { return size_; }
    bool Seekable() const override { return true; }

private:
    const uint8_t *data_;
    int64_t size_;
    int64_t position_ = 0;
};

// One file in memory (/dev/shm) per process, rewritten for every input: for
// code that opens a path itself.
class ScratchFile {
public:
    explicit ScratchFile(const char *suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    // Replaces the file's bytes; false when the file cannot be written.
    bool Write(const uint8_t *data, size_t size);
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Bounds of one harness run. A reader that hands out more packets than this
// from an input smaller than the bound never ends: that is a finding.
inline constexpr int64_t kMaxPackets = 100000;

// Opens `format` on the input (through its table entry, as the registry
// does), reads every packet to the end, has the container list its frames,
// goes back to a few of the key frames it saw and reads on from there, then
// builds the frame index from what was read and asks it the player's
// questions. Aborts on a broken promise of
// the reader interface (a packet without data, a reader that never ends).
void RunReader(const playback::ContainerFormat &format, const uint8_t *data, size_t size);

// Reads `reader` to its end (at most kMaxPackets packets); answers the count.
// `kept`, when given, receives the packets.
int64_t ReadToEnd(playback::ContainerReader &reader, size_t inputSize,
                  std::vector<playback::MediaPacket> *kept);

// Stops the process with a message (the fuzzer keeps the input).
[[noreturn]] void Fail(const char *what);

}  // namespace fuzz
