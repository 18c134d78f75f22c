// Writes a tan-series recording (README.md): the file head, then one record
// per video access unit (H.264 Annex B with in-band parameter sets, or MPEG-4
// part 2 with its headers before each key frame) and one per sound frame
// (G.711 A-law bytes).
//
// Timestamps come in 90 kHz ticks, not negative, and are stored in
// milliseconds. Feed packets in decoding order, sound interleaved by time.
// Not thread-safe: one thread per writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "TanRecord.h"

namespace tanseries {

class TanWriter {
public:
    TanWriter() = default;
    ~TanWriter();
    TanWriter(const TanWriter &) = delete;
    TanWriter &operator=(const TanWriter &) = delete;

    // Creates (or truncates) `path` and writes the file head.
    bool Open(const std::string &path, const FileHead &head);
    bool WriteVideo(const uint8_t *data, size_t size, int64_t pts, int64_t dts, bool keyFrame);
    bool WriteAudio(const uint8_t *data, size_t size, int64_t pts);
    bool Close();

    const std::string &Error() const { return error_; }
    uint32_t VideoFrames() const { return videoFrames_; }

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    bool Fail(const std::string &why);
    bool WriteRecord(Tag tag, const uint8_t *data, size_t size, int64_t pts, int64_t dts);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
    bool sound_ = false;
    bool sawKey_ = false;
    uint32_t videoFrames_ = 0;
};

}  // namespace tanseries
