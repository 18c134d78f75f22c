// Writes an hxv-series recording: the 16-byte head, one "HXVF" block per NAL
// unit (every block of a key frame flagged), one "HXAF" block per G.711
// A-law frame, and, unless left out, the "HXFI" key-frame index at the end.
// Times are milliseconds; video times must rise (the container has one time
// per frame, so it cannot carry B-frames). Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HxvLayout.h"

namespace hxv {

struct WriterSettings {
    FileHead head;
    bool keyFrameIndex = true;
    uint32_t frameDurationMs = 40;  // added to the last frame's time for the index's duration
};

class HxvWriter {
public:
    HxvWriter() = default;
    ~HxvWriter();  // closes if still open
    HxvWriter(const HxvWriter &) = delete;
    HxvWriter &operator=(const HxvWriter &) = delete;

    // Creates (or truncates) `path` and writes the head.
    bool Open(const std::string &path, const WriterSettings &settings);
    // One access unit (Annex B); each of its NAL units becomes a block.
    bool WriteVideo(const uint8_t *data, size_t size, int64_t timeMs, bool keyFrame);
    // A-law bytes, 8 kHz mono.
    bool WriteAudio(const uint8_t *data, size_t size, int64_t timeMs);
    // Writes the index (when asked for) and closes the file.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string &Error() const { return error_; }
    uint32_t VideoFrames() const { return videoFrames_; }
    uint32_t KeyFrames() const { return keyFrames_; }

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    struct IndexEntry {
        uint32_t offset;
        uint32_t timeMs;  // relative to the first video frame
    };

    bool Fail(const std::string &why);
    bool WriteBlock(uint32_t tag, uint32_t timeMs, uint32_t flags, const uint8_t *prefix,
                    size_t prefixSize, const uint8_t *data, size_t size);
    bool WriteIndex();

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
    WriterSettings settings_;
    uint64_t position_ = 0;  // bytes written so far
    std::vector<IndexEntry> index_;
    bool indexFull_ = false;
    int64_t firstVideoMs_ = -1;
    int64_t lastVideoMs_ = -1;
    uint32_t videoFrames_ = 0;
    uint32_t keyFrames_ = 0;
    std::vector<uint8_t> block_;
};

}  // namespace hxv
