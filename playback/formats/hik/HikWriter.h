// Writes a series-0 recording: the 40-byte head, then an MPEG program stream
// with one video stream (H.264 or H.265 access units, Annex B byte stream) and
// at most one audio stream (G.711 A-law/mu-law bytes or AAC frames with ADTS
// headers). Every key frame starts with a pack header, a system header and a
// program stream map, so that a reader may start at any key frame.
//
// Timestamps are 90 kHz ticks, not negative. Feed packets in decoding order,
// audio interleaved by time. Not thread-safe: one thread per writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HikHead.h"
#include "ProgramStream.h"

namespace hik {

class HikWriter {
public:
    HikWriter() = default;
    ~HikWriter();  // closes (and completes the head) if still open
    HikWriter(const HikWriter &) = delete;
    HikWriter &operator=(const HikWriter &) = delete;

    // Creates (or truncates) `path` and writes the head. The head's frame count
    // is filled in by Close().
    bool Open(const std::string &path, const HikHead &head);

    // One access unit. `dts` may equal `pts` (no reordering); DTS must grow.
    bool WriteVideo(const uint8_t *data, size_t size, int64_t pts, int64_t dts, bool keyFrame);
    // One audio frame.
    bool WriteAudio(const uint8_t *data, size_t size, int64_t pts);

    // Writes the frame count into the head and closes the file.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string &Error() const { return error_; }
    uint32_t VideoFrames() const { return videoFrames_; }

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    bool Fail(const std::string &why);
    bool Flush();  // writes packet_ to the file
    int64_t NextScr(int64_t dts);
    void AppendPes(uint8_t streamId, const uint8_t *data, size_t size, int64_t pts, int64_t dts);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    std::string error_;
    HikHead head_;
    std::vector<ElementaryStream> streams_;
    std::vector<uint8_t> packet_;  // bytes of the packet being built
    uint32_t videoFrames_ = 0;
    int64_t lastVideoDts_ = kNoTimestamp;
    int64_t lastScr_ = 0;
};

}  // namespace hik
