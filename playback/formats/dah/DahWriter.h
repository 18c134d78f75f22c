// Writes a DHAV recording (series 1): one frame per video access unit
// (H.264/H.265 Annex B, MPEG-4 Part 2) and per audio frame (G.711 A-law or
// µ-law, 16-bit PCM, AAC with ADTS headers), each with its header, extension
// records and trailer. Key frames carry the picture size, codec and frame
// rate; sound frames their codec, channels and rate. No file head.
//
// Times are milliseconds from the start of the recording, not negative,
// without reordering (one time per frame). Feed frames in file order, sound
// interleaved by time. Not thread-safe: one thread per writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "DahFrame.h"

namespace dah {

struct StreamLayout {
    uint8_t videoCodec = kVideoH264;
    int width = 0;   // 16 .. 65535
    int height = 0;
    int frameRate = 25;  // whole frames per second, 1 .. 255
    bool audio = false;
    uint8_t audioCodec = kAudioALaw;
    int sampleRate = 8000;
    int channels = 1;
    // Wall-clock time of the first frame, seconds since 1970-01-01 (local
    // time read as UTC), years 2000 .. 2063.
    int64_t startSeconds = 0;
    uint8_t channel = 0;  // the recorder channel written in every header
};

class DahWriter {
public:
    DahWriter() = default;
    ~DahWriter();
    DahWriter(const DahWriter &) = delete;
    DahWriter &operator=(const DahWriter &) = delete;

    bool Open(const std::string &path, const StreamLayout &layout);
    bool WriteVideo(const uint8_t *data, size_t size, int64_t ms, bool keyFrame);
    bool WriteAudio(const uint8_t *data, size_t size, int64_t ms);
    bool Close();

    const std::string &Error() const { return error_; }
    uint32_t VideoFrames() const { return videoFrames_; }

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    bool Fail(const std::string &why);
    bool WriteFrame(uint8_t type, const uint8_t *extensions, size_t extensionSize, const uint8_t *data,
                    size_t size, int64_t ms);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
    StreamLayout layout_;
    uint32_t frameNumber_ = 0;
    uint32_t videoFrames_ = 0;
};

}  // namespace dah
