// Writes a series-18 recording: the 32-byte head, then one record per video
// frame, JPEG picture, audio block or information block, in the order given.
// The container stores no timestamps: pictures follow one another at the
// head's frame rate and audio bytes are samples (one byte each, mono), so
// feed packets in presentation order (no B-frames), audio interleaved by
// time. Not thread-safe: one thread per writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "XmvLayout.h"

namespace xmv {

class XmvWriter {
public:
    XmvWriter() = default;
    ~XmvWriter();  // closes (and completes the head) if still open
    XmvWriter(const XmvWriter &) = delete;
    XmvWriter &operator=(const XmvWriter &) = delete;

    // Creates (or truncates) `path` and writes the head. The head's start
    // time is the recorder's clock at the first frame; key frames carry it
    // advanced by their time in the file, to the second.
    bool Open(const std::string &path, const Head &head);

    // One frame (an Annex B access unit, or an MPEG-4 part 2 frame). A key
    // frame carries the recorder's clock `clockMs` (milliseconds since
    // 1970-01-01, local time read as UTC; to the second), or with -1 the
    // head's start time advanced by the frame's place in the file.
    bool WriteVideo(const uint8_t *data, size_t size, bool keyFrame, int64_t clockMs = -1);
    // A JPEG picture; it counts as a frame of the picture sequence.
    bool WriteJpeg(const uint8_t *data, size_t size);
    // G.711 A-law bytes, split into records of at most 65535 bytes.
    bool WriteAudio(const uint8_t *data, size_t size);
    // An information block (readers skip it).
    bool WriteInfo(uint8_t type, const uint8_t *data, size_t size);

    // Writes the frame count into the head and closes the file.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string &Error() const { return error_; }
    uint32_t Frames() const { return frames_; }

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    bool Fail(const std::string &why);
    bool WriteRecord(const RecordHeader &header, const uint8_t *data, size_t size);
    uint32_t FrameDateTime(int64_t clockMs = -1) const;

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
    Head head_;
    int64_t startMs_ = 0;
    uint32_t frames_ = 0;
};

}  // namespace xmv
