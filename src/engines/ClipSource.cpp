/*
 * Tells which kind of container a recording is, checks that a clip written from one opens again,
 * and decodes one picture from whatever packets it is given. Identifying and the device-series
 * check both open files through ReaderRegistry; the check, like RemuxedClipReopens, hands
 * DecodesAPicture a lambda that yields the next video packet.
 */
#include "ClipSource.h"

#include <algorithm>

#include "ReaderRegistry.h"

using namespace playback;

namespace {

// A clip starts at a key frame: its first picture comes out of the first
// few packets. The bound only keeps a damaged clip from being read whole.
constexpr int kMaxPacketsForAPicture = 300;

}  // namespace

RecordingKind IdentifyRecording(const std::string &path)
{
    RecordingKind kind;
    const OpenedReader opened = ReaderRegistry::Instance().OpenFile(path, kAnySeries);
    if (!opened)
        return kind;
    kind.format = std::string(opened.format->name);
    kind.series = opened.format->series;
    // A reader registered under kAnySeries is taken as libavformat's; any other series marks a
    // device container.
    kind.container = kind.series == kAnySeries ? RecordingContainer::FFmpeg : RecordingContainer::Series;
    // A negative head length from the reader is counted as no head.
    kind.headLength = std::max<int64_t>(opened.reader->HeadLength(), 0);
    return kind;
}

bool SeriesClipReopens(const std::string &clip, const RecordingKind &recording, std::string &why)
{
    const OpenedReader opened = ReaderRegistry::Instance().OpenFile(clip, recording.series);
    if (!opened) {
        why = "no reader opens it";
        return false;
    }
    // A reader of the same series may still be another format, so the names must match too.
    if (opened.format->name != recording.format) {
        why = "it reads as " + std::string(opened.format->name) + ", not as " + recording.format;
        return false;
    }
    ContainerReader &reader = *opened.reader;
    const AVCodecParameters *video = reader.Info().video.get();
    // Skips sound and other packets; null once Read stops answering ReadStatus::Packet.
    const auto nextVideoPacket = [&reader]() -> AVPacketPtr {
        MediaPacket packet;
        while (reader.Read(packet) == ReadStatus::Packet)
            if (packet.kind == StreamKind::Video)
                return std::move(packet.packet);
        return nullptr;
    };
    // A clip without video parameters fails the same way as one whose pictures do not decode.
    if (!video || !DecodesAPicture(*video, nextVideoPacket)) {
        why = "none of its pictures decodes";
        return false;
    }
    return true;
}

bool DecodesAPicture(const AVCodecParameters &video, const std::function<AVPacketPtr()> &next)
{
    const AVCodec *codec = avcodec_find_decoder(video.codec_id);
    if (!codec)
        return false;
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    AVFramePtr picture = MakeFrame();
    if (!decoder || !picture || avcodec_parameters_to_context(decoder.get(), &video) < 0)
        return false;
    // With one thread, frame threading does not hold pictures back while packets are counted.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return false;
    // Takes every picture ready now and stops at the first one flagged neither corrupt nor with
    // decode errors; false when the decoder needs more input.
    const auto whole = [&] {
        while (avcodec_receive_frame(decoder.get(), picture.get()) == 0)
            if (!(picture->flags & AV_FRAME_FLAG_CORRUPT) && picture->decode_error_flags == 0)
                return true;
        return false;
    };
    for (int i = 0; i < kMaxPacketsForAPicture; ++i) {
        AVPacketPtr packet = next();
        if (!packet)
            break;
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
            continue;  // a damaged packet: the next one may do
        if (whole())
            return true;
    }
    // A null packet drains the decoder, so pictures it still holds back come out.
    avcodec_send_packet(decoder.get(), nullptr);
    return whole();
}
