// A container reader turns a recording's bytes into compressed packets, each
// with the byte offset where it starts in the file, so that key frames can be
// found again by offset (clips, seeking). Readers treat their input as
// hostile: every length is checked against the data, never trusted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSource.h"
#include "FFmpegPtr.h"
#include "Failure.h"

namespace playback {

enum class StreamKind { Video, Audio };

struct MediaPacket {
    AVPacketPtr packet;       // timestamps in the stream's time base
    StreamKind kind = StreamKind::Video;
    int64_t byteOffset = -1;  // where the packet starts in the file, -1 unknown
    bool key = false;
    // The recorder's wall-clock time of the frame (milliseconds since
    // 1970-01-01, the recorder's local time read as UTC), -1 when the
    // container does not carry one.
    int64_t wallClockMs = -1;
};

// One video frame as the index sees it: times in the stream's time base.
struct IndexedFrame {
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t byteOffset = -1;
    bool key = false;
    int64_t wallClockMs = -1;  // as MediaPacket::wallClockMs
};

// What the decoders need to know about the streams of an open recording.
struct StreamInfo {
    AVCodecParametersPtr video;
    AVRational videoTimeBase{1, 90000};
    AVRational frameRate{25, 1};
    AVCodecParametersPtr audio;  // null when the recording has no usable sound
    AVRational audioTimeBase{1, 90000};
    // False for raw elementary streams whose packets carry no timestamps:
    // frames are then numbered in presentation order and timed by the rate.
    bool timestamps = true;
    int64_t durationUs = -1;  // the container's own estimate, -1 when unknown
    int64_t startPts = AV_NOPTS_VALUE;  // the video stream's first time, when known
    // The recorder's clock (as MediaPacket::wallClockMs) of the first and of
    // the last video frame, read at open; -1 when unknown.
    int64_t firstClockMs = -1;
    int64_t lastClockMs = -1;
    // A raw stream's data (file offsets from its first picture to its end)
    // and what a picture costs in its bytes, as its first groups of
    // pictures showed at open: on average, and the least and the most at
    // the longest scale seen (RawPictures.h). Zeros for every other
    // container, and for a raw stream read whole at open. With them a
    // picture's place is estimated before the index has counted that far.
    int64_t rawDataStart = 0;
    int64_t rawDataEnd = 0;
    double rawBytesPerPicture = 0;
    double rawBytesPerPictureLeast = 0;
    double rawBytesPerPictureMost = 0;
};

enum class ReadStatus { Packet, End, Error };

class ContainerReader;

// Builds a second reader of an open recording over a fresh source of the
// same file (ContainerReader::Reopener); null when it cannot be read.
using ReaderReopen = std::function<std::unique_ptr<ContainerReader>(std::unique_ptr<ByteSource> source)>;

class ContainerReader {
public:
    virtual ~ContainerReader() = default;
    virtual const StreamInfo &Info() const = 0;
    // The next packet in file order (video or audio).
    virtual ReadStatus Read(MediaPacket &out) = 0;
    // Continues reading at a key frame known from the index. With a
    // `byteOffset` of -1 (no index yet), at the last key frame whose time is
    // at or before `pts` (never a later one), with the times reading from
    // the start gives it; false when the reader cannot tell which that is
    // (the index will).
    virtual bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t dts) = 0;
    // Length in bytes of the container's file head (copied in front of clips).
    virtual int64_t HeadLength() const = 0;
    // A container that can list its video frames without handing out their
    // data (hopping from header to header, or a table it checked against the
    // file) lists them here in file order, faster than reading every packet.
    // False when it cannot (the index then reads every packet through Read,
    // from where reading was before the call). After true the reader's
    // position is unspecified.
    virtual bool ListVideoFrames(std::vector<IndexedFrame> &, const std::atomic<bool> &)
    {
        return false;
    }
    // The cameras whose pictures the file interleaves, by their channel
    // numbers in ascending order, as seen while opening; empty for a
    // container that does not tell cameras apart (it has one).
    virtual std::vector<int> Cameras() const { return {}; }
    // Reads camera `channel` (one of Cameras()) from the start from now on:
    // its video, its own sound channel or else the first one, and the
    // stream information of that camera. Called before reading; false when
    // the camera is not there or cannot be played (the reader is then as
    // it was).
    virtual bool SelectCamera(int /*channel*/) { return false; }
    // How to open this recording again for a second reader of it (the frame
    // index's) that reads the same streams with the same information
    // without learning them a second time, when learning them costs more
    // than reading the container's head (libavformat's probe decodes
    // pictures). Empty when there is no such shortcut: the file is then
    // opened as usual. Called before reading, on the opening thread; the
    // function it returns may run on any thread, after this reader is gone.
    virtual ReaderReopen Reopener() const { return {}; }
};

inline constexpr int kAnySeries = -1;

// One line of the reader table (ReaderTable.cpp): a container the core can
// open. Entries are constant data, defined in the reader's own folder.
struct ContainerFormat {
    std::string_view name;
    // Device series it serves; kAnySeries for a generic reader, which is tried
    // after every series' reader that claims the bytes.
    int series = kAnySeries;
    // 0 (not mine) to 100 (certainly mine), from the first bytes and the name.
    // Unused for a generic reader.
    int (*probe)(const uint8_t *data, size_t size, const std::string &fileName) = nullptr;
    // Null when the bytes are not this container after all (or are damaged
    // beyond reading); the reader then says why in `why`, when given. It
    // writes no refusal to the debug sink: whoever asked decides whether the
    // failure is told (the API layer tells each failed call once).
    std::unique_ptr<ContainerReader> (*open)(std::unique_ptr<ByteSource> source, Failure *why) = nullptr;
};

// Builds a reader of type `Reader` over `source` (its constructor takes the
// source, then `args`) and opens it (`Open(args...)`): the reader, or null
// with the reason recorded in `why` (the reader's own refusal).
template <typename Reader, typename... Args>
std::unique_ptr<ContainerReader> MakeOpenedReader(std::unique_ptr<ByteSource> source, Failure *why,
                                                  const Args &...args)
{
    if (!source) {
        RecordFailure(why, {FailureCode::Unreadable, "no data"});
        return nullptr;
    }
    auto reader = std::make_unique<Reader>(std::move(source), args...);
    if (!reader->Open(args...)) {
        RecordFailure(why, reader->Refusal());
        return nullptr;
    }
    return reader;
}

}  // namespace playback
