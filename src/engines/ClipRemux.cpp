#include "ClipRemux.h"

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "ClipSource.h"
#include "FFmpegPtr.h"
#include "Files.h"

using namespace playback;

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Reading may start this far before the start key frame in containers read
// by byte position, so that the sound playing with it is found too.
constexpr int64_t kByteSeekLeadIn = 1024 * 1024;
// Sound packets read before the start key frame, kept in case they play
// after it (the newest ones: they lie just before it in the file).
constexpr size_t kMaxSoundBeforeStart = 4096;
// Packets read after the end of the pictures while looking for the last
// sound that plays before it.
constexpr int kMaxPacketsAfterEnd = 2000;
// Damaged spots a read may skip before the reading is taken as ended.
constexpr int kMaxConsecutiveReadErrors = 3;

// The containers a clip can be written in: libavformat's reader of the
// recording and the writer of the same container. The ISO media family
// ("mov,mp4,...") is written as what its brand says it is.
struct Writable {
    const char *demuxer;
    const char *muxer;
};
constexpr Writable kWritable[] = {
    {"mov,mp4,m4a,3gp,3g2,mj2", nullptr},
    {"matroska,webm", "matroska"},
    {"avi", "avi"},
    {"mpegts", "mpegts"},
    {"mpeg", "vob"},
    {"flv", "flv"},
    {"asf", "asf"},
    {"h264", "h264"},
    {"hevc", "hevc"},
};

const Writable *WritableFor(const AVInputFormat *format)
{
    for (const Writable &w : kWritable)
        if (format && std::strcmp(format->name, w.demuxer) == 0)
            return &w;
    return nullptr;
}

const char *MuxerFor(const Writable &writable, const AVFormatContext &input)
{
    if (writable.muxer)
        return writable.muxer;
    const AVDictionaryEntry *brand = av_dict_get(input.metadata, "major_brand", nullptr, 0);
    const std::string b = brand && brand->value ? brand->value : "";
    if (b.rfind("qt", 0) == 0)
        return "mov";
    if (b.rfind("3g2", 0) == 0)
        return "3g2";
    if (b.rfind("3gp", 0) == 0 || b.rfind("3gg", 0) == 0)
        return "3gp";
    return "mp4";
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string NameOf(const AVInputFormat *format)
{
    return format->long_name ? format->long_name : format->name;
}

// libavformat reads files only through these: the recording is opened for
// reading alone, and a container that names other files or addresses
// (playlists, references) gets none of them opened.
int ReadFile(void *opaque, uint8_t *buffer, int size)
{
    const int64_t n = static_cast<SharedReadFile *>(opaque)->Read(buffer, size);
    if (n == 0)
        return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : static_cast<int>(n);
}

int64_t SeekFile(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<SharedReadFile *>(opaque);
    const int64_t size = file->Size();
    if (whence & AVSEEK_SIZE)
        return size >= 0 ? size : AVERROR(ENOSYS);
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_END && size >= 0) {
        offset += size;
        whence = SEEK_SET;
    }
    if (whence != SEEK_SET || offset < 0 || !file->Seek(offset))
        return AVERROR(EIO);
    return offset;
}

int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// A file read by libavformat. Members go in this order so that the format
// context is closed before its I/O, the I/O before the file.
struct Input {
    SharedReadFile file;
    AVIOContextPtr io;
    AVFormatInputPtr format;
};

enum class Opening { Opened, Unreadable, NotWritable };

// Opens `path` and says which container libavformat takes it for.
Opening Probe(const std::string &path, Input &in, const AVInputFormat *&format, std::string &detail)
{
    if (!in.file.Open(path)) {
        detail = "it cannot be opened";
        return Opening::Unreadable;
    }
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return Opening::Unreadable;
    in.io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &in.file, &ReadFile, nullptr, &SeekFile));
    if (!in.io) {
        av_free(buffer);
        return Opening::Unreadable;
    }
    const int rc = av_probe_input_buffer2(in.io.get(), &format, "", nullptr, 0, 0);
    if (rc < 0 || !format) {
        detail = "libavformat does not know it: " + AvError(rc);
        return Opening::Unreadable;
    }
    if (!WritableFor(format)) {
        detail = NameOf(format) + " is read, not written";
        return Opening::NotWritable;
    }
    return Opening::Opened;
}

// Opens `path` with libavformat and reads its streams. With `expected`, the
// file must be of that container.
Opening OpenInput(const std::string &path, Input &in, std::string &detail, const AVInputFormat *expected = nullptr)
{
    const AVInputFormat *format = nullptr;
    const Opening probed = Probe(path, in, format, detail);
    if (probed != Opening::Opened)
        return probed;
    if (expected && format != expected) {
        detail = "it reads as " + NameOf(format) + ", not as " + NameOf(expected);
        return Opening::Unreadable;
    }
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return Opening::Unreadable;
    raw->pb = in.io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = &RefuseNestedOpen;
    if (const int rc = avformat_open_input(&raw, "", format, nullptr); rc < 0) {  // frees `raw`
        detail = AvError(rc);
        return Opening::Unreadable;
    }
    in.format.reset(raw);
    if (const int rc = avformat_find_stream_info(raw, nullptr); rc < 0) {
        detail = AvError(rc);
        return Opening::Unreadable;
    }
    return Opening::Opened;
}

// Reads the next packet; null at the end (a few damaged spots are skipped).
AVPacketPtr ReadPacket(AVFormatContext *format)
{
    int errors = 0;
    for (;;) {
        AVPacketPtr packet = MakePacket();
        if (!packet)
            return nullptr;
        const int rc = av_read_frame(format, packet.get());
        if (rc >= 0)
            return packet;
        if (rc == AVERROR(EAGAIN))
            continue;
        if (rc == AVERROR_EOF || ++errors >= kMaxConsecutiveReadErrors || avio_feof(format->pb))
            return nullptr;
    }
}

bool IsVideoKey(const AVPacket &packet, int video)
{
    return packet.stream_index == video && (packet.flags & AV_PKT_FLAG_KEY);
}

// Puts the reading shortly before the key frame at `startOffset`, as the
// container allows: at the last index entry not after it, or a little
// before it by byte position; false when the reading stays at the start.
bool SeekBefore(AVFormatContext *format, int video, int64_t startOffset)
{
    if (startOffset <= 0)
        return false;
    AVStream *stream = format->streams[video];
    const AVIndexEntry *best = nullptr;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(stream, i);
        if (e && (e->flags & AVINDEX_KEYFRAME) && e->pos <= startOffset && (!best || e->pos > best->pos))
            best = e;
    }
    if (best)
        return av_seek_frame(format, video, best->timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
    const char *name = format->iformat->name;
    // Program and transport streams give packets the offsets of their own
    // structure, wherever the reading started.
    if (!std::strcmp(name, "mpegts") || !std::strcmp(name, "mpeg"))
        return av_seek_frame(format, -1, std::max<int64_t>(startOffset - kByteSeekLeadIn, 0), AVSEEK_FLAG_BYTE) >= 0;
    // A raw stream is cut into frames from where the reading starts, as the
    // libraries do when they play from that key frame.
    if (!std::strcmp(name, "h264") || !std::strcmp(name, "hevc"))
        return av_seek_frame(format, -1, startOffset, AVSEEK_FLAG_BYTE) >= 0;
    return false;
}

class Remuxer {
public:
    Remuxer(const std::string &recording, const std::string &clip, int64_t startOffset, int64_t endOffset)
        : recording_(recording), clip_(clip), startOffset_(startOffset), endOffset_(endOffset)
    {
    }
    ~Remuxer()
    {
        if (out_) {
            avio_closep(&out_->pb);
            avformat_free_context(out_);
        }
    }
    Remuxer(const Remuxer &) = delete;
    Remuxer &operator=(const Remuxer &) = delete;

    RemuxOutcome Run()
    {
        RemuxOutcome report;
        const auto fail = [&](ClipFailure failure, std::string detail) {
            report = {failure, std::move(detail)};
            return report;
        };
        std::string detail;
        bool seeked = false;
        Found found = Found::Overshot;
        for (int attempt = 0; attempt < 2 && found == Found::Overshot; ++attempt) {
            in_ = std::make_unique<Input>();
            const Opening opened = OpenInput(recording_, *in_, detail);
            if (opened == Opening::NotWritable)
                return fail(ClipFailure::ContainerNotWritable, detail);
            if (opened != Opening::Opened)
                return fail(ClipFailure::RecordingUnreadable, detail);
            video_ = av_find_best_stream(in_->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (video_ < 0)
                return fail(ClipFailure::RecordingUnreadable, "libavformat finds no pictures in it");
            // The second time from the start: the seek went past the start.
            seeked = attempt == 0 && SeekBefore(in_->format.get(), video_, startOffset_);
            found = FindStart(seeked);
        }
        if (found != Found::Yes)
            return fail(ClipFailure::NoPicture, "no key frame at or after byte " + std::to_string(startOffset_));
        if (const RemuxOutcome opened = OpenOutput(); opened.failure != ClipFailure::None)
            return opened;
        if (!CopyFromStart())
            return WriteFailure();
        if (const int rc = av_write_trailer(out_); rc < 0)
            return WriteFailure(rc);
        if (const int rc = avio_closep(&out_->pb); rc < 0)
            return fail(ClipFailure::TargetUnwritable, AvError(rc));
        return report;
    }

private:
    enum class Found { Yes, Overshot, No };

    AVFormatContext *In() const { return in_->format.get(); }

    // Reads up to the start key frame: the first video key frame at or
    // after `startOffset_` (the library's key frame itself, or the first
    // one when its search found none). Sound read on the way is kept.
    Found FindStart(bool seeked)
    {
        sound_.clear();
        bool sawVideo = false;
        while (AVPacketPtr packet = ReadPacket(In())) {
            const AVStream *stream = In()->streams[packet->stream_index];
            if (packet->stream_index == video_) {
                if (packet->pos < 0)
                    continue;
                if (seeked && !sawVideo && packet->pos > startOffset_)
                    return Found::Overshot;
                sawVideo = true;
                if (IsVideoKey(*packet, video_) && packet->pos >= startOffset_) {
                    start_ = std::move(packet);
                    return Found::Yes;
                }
            } else if (Copied(*stream)) {
                sound_.push_back(std::move(packet));
                if (sound_.size() > kMaxSoundBeforeStart)
                    sound_.pop_front();
            }
        }
        return Found::No;
    }

    // The clip's streams: the pictures the libraries play and every sound
    // whose codec is known; no data, subtitle or cover-picture streams.
    bool Copied(const AVStream &stream) const
    {
        const AVCodecParameters &codec = *stream.codecpar;
        return stream.index == video_ || (codec.codec_type == AVMEDIA_TYPE_AUDIO && codec.codec_id != AV_CODEC_ID_NONE &&
                                          !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC));
    }

    RemuxOutcome OpenOutput()
    {
        const Writable *writable = WritableFor(In()->iformat);
        const char *muxer = MuxerFor(*writable, *In());
        if (const int rc = avformat_alloc_output_context2(&out_, nullptr, muxer, nullptr); rc < 0 || !out_)
            return {ClipFailure::ContainerNotWritable, std::string(muxer) + ": " + AvError(rc)};
        map_.assign(In()->nb_streams, -1);
        for (unsigned i = 0; i < In()->nb_streams; ++i) {
            const AVStream *from = In()->streams[i];
            if (!Copied(*from))
                continue;
            AVStream *to = avformat_new_stream(out_, nullptr);
            if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
                return {ClipFailure::ContainerNotWritable, "out of memory"};
            to->codecpar->codec_tag = KeptTag(*from->codecpar);
            to->time_base = from->time_base;
            to->avg_frame_rate = from->avg_frame_rate;
            to->r_frame_rate = from->r_frame_rate;
            to->sample_aspect_ratio = from->sample_aspect_ratio;
            to->disposition = from->disposition;
            av_dict_copy(&to->metadata, from->metadata, 0);
            for (int k = 0; k < from->nb_side_data; ++k) {
                const AVPacketSideData &side = from->side_data[k];
                if (uint8_t *data = av_stream_new_side_data(to, side.type, side.size))
                    std::memcpy(data, side.data, side.size);
            }
            map_[i] = to->index;
        }
        av_dict_copy(&out_->metadata, In()->metadata, 0);
        // Through the file protocol only, whatever the name looks like.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avio_open2(&out_->pb, ("file:" + clip_).c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return {ClipFailure::TargetUnwritable, AvError(opened)};
        if (const int rc = avformat_write_header(out_, nullptr); rc < 0)
            return {ClipFailure::ContainerNotWritable, std::string(muxer) + ": " + AvError(rc)};
        return {};
    }

    // The recording's codec tag where the writer knows it for that codec
    // (the same container): a tag the writer would take for another codec,
    // or does not know while it has one of its own for the codec, is left to
    // the writer.
    unsigned KeptTag(const AVCodecParameters &codec) const
    {
        const AVCodecTag *const *tags = out_->oformat->codec_tag;
        unsigned own = 0;
        if (!tags || av_codec_get_id(tags, codec.codec_tag) == codec.codec_id ||
            !av_codec_get_tag2(tags, codec.codec_id, &own))
            return codec.codec_tag;
        return 0;
    }

    // Writes the start key frame, the sound that plays from it on, and
    // every packet up to the end.
    bool CopyFromStart()
    {
        const AVRational videoBase = In()->streams[video_]->time_base;
        shift_ = start_->dts != AV_NOPTS_VALUE ? start_->dts : start_->pts;
        const int64_t startPts = start_->pts != AV_NOPTS_VALUE ? start_->pts : shift_;
        const auto beforeStart = [&](const AVPacket &packet) {
            const AVRational base = In()->streams[packet.stream_index]->time_base;
            return startPts != AV_NOPTS_VALUE && packet.pts != AV_NOPTS_VALUE &&
                   av_compare_ts(packet.pts, base, startPts, videoBase) < 0;
        };
        if (!Write(std::move(start_)))
            return false;
        for (AVPacketPtr &sound : sound_)
            if (!beforeStart(*sound) && !Write(std::move(sound)))
                return false;
        sound_.clear();

        bool picturesEnded = false;
        int64_t endPts = AV_NOPTS_VALUE;
        int afterEnd = 0;
        std::vector<bool> soundDone(In()->nb_streams, false);
        while (AVPacketPtr packet = ReadPacket(In())) {
            const int index = packet->stream_index;
            if (index < 0 || index >= static_cast<int>(map_.size()) || map_[static_cast<size_t>(index)] < 0)
                continue;
            if (picturesEnded && ++afterEnd > kMaxPacketsAfterEnd)
                break;
            if (index == video_) {
                if (picturesEnded)
                    continue;
                if (packet->pos >= 0 && packet->pos >= endOffset_) {
                    picturesEnded = true;
                    endPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                    if (endPts == AV_NOPTS_VALUE || AllSoundDone(soundDone))
                        break;
                    continue;
                }
            } else if (picturesEnded) {
                const AVRational base = In()->streams[index]->time_base;
                if (packet->pts == AV_NOPTS_VALUE || av_compare_ts(packet->pts, base, endPts, videoBase) >= 0)
                    soundDone[static_cast<size_t>(index)] = true;
                if (soundDone[static_cast<size_t>(index)]) {
                    if (AllSoundDone(soundDone))
                        break;
                    continue;
                }
            } else if (beforeStart(*packet)) {
                continue;  // the sound starts with the pictures
            }
            if (!Write(std::move(packet)))
                return false;
        }
        return true;
    }

    bool AllSoundDone(const std::vector<bool> &done) const
    {
        for (size_t i = 0; i < done.size(); ++i)
            if (map_[i] >= 0 && static_cast<int>(i) != video_ && !done[i])
                return false;
        return true;
    }

    // Moves the packet's times to count from the clip's start and hands it
    // to the writer. Times that do not grow (damaged recordings) are moved
    // on just enough, as the writers want them growing.
    bool Write(AVPacketPtr packet)
    {
        const size_t from = static_cast<size_t>(packet->stream_index);
        const AVStream *in = In()->streams[from];
        const AVStream *out = out_->streams[map_[from]];
        if (shift_ != AV_NOPTS_VALUE) {
            const int64_t offset = av_rescale_q(shift_, In()->streams[video_]->time_base, in->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= offset;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= offset;
        }
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        lastDts_.resize(out_->nb_streams, AV_NOPTS_VALUE);
        int64_t &last = lastDts_[static_cast<size_t>(out->index)];
        if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && packet->dts <= last) {
            packet->dts = last + 1;
            if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts)
                packet->pts = packet->dts;
        }
        if (packet->dts != AV_NOPTS_VALUE)
            last = packet->dts;
        packet->stream_index = out->index;
        packet->pos = -1;
        writeResult_ = av_interleaved_write_frame(out_, packet.get());
        return writeResult_ >= 0;
    }

    RemuxOutcome WriteFailure(int rc = 0)
    {
        if (rc == 0)
            rc = writeResult_;
        if (out_->pb && out_->pb->error < 0)
            return {ClipFailure::TargetUnwritable, AvError(out_->pb->error)};
        return {ClipFailure::ContainerNotWritable, AvError(rc)};
    }

    const std::string recording_;
    const std::string clip_;
    const int64_t startOffset_;
    const int64_t endOffset_;
    std::unique_ptr<Input> in_;
    int video_ = -1;
    AVPacketPtr start_;
    std::deque<AVPacketPtr> sound_;
    AVFormatContext *out_ = nullptr;
    std::vector<int> map_;
    std::vector<int64_t> lastDts_;
    int64_t shift_ = AV_NOPTS_VALUE;
    int writeResult_ = 0;
};

}  // namespace

RemuxOutcome RemuxClip(const std::string &recording, const std::string &clip, int64_t startOffset,
                            int64_t endOffset)
{
    return Remuxer(recording, clip, startOffset, endOffset).Run();
}

bool RemuxedClipReopens(const std::string &clip, const std::string &recording, std::string &why)
{
    Input original;
    const AVInputFormat *container = nullptr;
    if (Probe(recording, original, container, why) != Opening::Opened)
        return false;
    Input in;
    if (OpenInput(clip, in, why, container) != Opening::Opened)
        return false;
    AVFormatContext *format = in.format.get();
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        why = "libavformat finds no pictures in it";
        return false;
    }
    const auto nextVideoPacket = [&]() -> AVPacketPtr {
        while (AVPacketPtr packet = ReadPacket(format))
            if (packet->stream_index == video)
                return packet;
        return nullptr;
    };
    if (!DecodesAPicture(*format->streams[video]->codecpar, nextVideoPacket)) {
        why = "none of its pictures decodes";
        return false;
    }
    return true;
}
