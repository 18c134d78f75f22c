#include "FFmpegReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CivilDate.h"
#include "Diagnostics.h"
#include "RawPictures.h"
#include "RecordingEnd.h"
#include "SampleTable.h"

namespace playback {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr int kMaxConsecutiveReadErrors = 3;  // damaged spots are skipped this often
// Trailing zeros worth hiding from libavformat, and the zeros after the
// data's last byte that are kept (they may still belong to its last packet).
constexpr int64_t kMinPadding = 1 << 20;
constexpr int64_t kPaddingSlack = 4096;
// How much of a raw stream's start its byte rate is learnt from: what
// libavformat has just read while probing it (no further reading at open).
constexpr int64_t kRawProbeBytes = 2 << 20;
// The first frames of an MP4's sample table checked against the packets
// read from the file before the table stands for the index.
constexpr size_t kCheckedFrames = 250;

int ReadCallback(void *opaque, uint8_t *buf, int size)
{
    const int n = static_cast<ByteSource *>(opaque)->Read(buf, size);
    if (n == 0)
        return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

int64_t SeekCallback(void *opaque, int64_t offset, int whence)
{
    auto *source = static_cast<ByteSource *>(opaque);
    if (whence & AVSEEK_SIZE)
        return source->Size() >= 0 ? source->Size() : AVERROR(ENOSYS);
    whence &= ~AVSEEK_FORCE;
    const int64_t pos = source->Seek(offset, whence);
    return pos < 0 ? AVERROR(EIO) : pos;
}

bool IsByteSeekFormat(const AVInputFormat *format)
{
    if (format->flags & AVFMT_NO_BYTE_SEEK)
        return false;
    if (format->flags & AVFMT_NOTIMESTAMPS)
        return true;
    for (const char *name : {"mpeg", "mpegts", "mpegvideo", "h264", "hevc", "dhav"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// The moment a container says it was made ("creation_time" in MP4, MOV and
// Matroska: "YYYY-MM-DD[T ]hh:mm:ss[.ffffff][Z]"), in ms since 1970 read as
// UTC, as written: no time zone is applied. -1 when absent or malformed.
int64_t ParseCreationTime(const char *text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    char separator = 0;
    if (!text || std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
                             &second, &used) != 7)
        return -1;
    if ((separator != 'T' && separator != ' ') || year < 1971 || year > 9999 || month < 1 || month > 12 ||
        day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0)
        return -1;
    int64_t ms = 0;
    if (text[used] == '.') {
        int scale = 100;
        for (const char *p = text + used + 1; *p >= '0' && *p <= '9'; ++p, scale /= 10)
            ms += scale > 0 ? (*p - '0') * scale : 0;
    }
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000 + ms;
}

// What a reader opened again takes over from the first reader of the file
// (FFmpegReader::Reopener) instead of learning it a second time.
struct LearntStreams {
    const AVInputFormat *format = nullptr;  // the demuxer that read the file
    FFmpegReaderOptions options;
    // Each stream as the first probe left it: the facts libavformat's probe
    // decodes pictures (and sound) for.
    struct Stream {
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        AVCodecID codec = AV_CODEC_ID_NONE;
        int format = -1;
        int width = 0;
        int height = 0;
        int videoDelay = 0;
        int frameSize = 0;
    };
    std::vector<Stream> streams;
    std::shared_ptr<StreamInfo> info;  // the first reader's, written only while it opened
    int videoIndex = -1;
    int audioIndex = -1;
    int64_t creationMs = -1;
};

class FFmpegReader final : public ContainerReader {
public:
    FFmpegReader(std::unique_ptr<ByteSource> source, const FFmpegReaderOptions &options)
        : source_(std::move(source)), headLength_(options.headLength)
    {
    }

    // Opens the container and learns its streams; false with the reason in
    // Refusal().
    bool Open(const FFmpegReaderOptions &options)
    {
        HidePadding();
        const AVInputFormat *forced = options.forcedFormat ? av_find_input_format(options.forcedFormat) : nullptr;
        if (options.forcedFormat && !forced)
            return Refuse(MakeFailure(FailureCode::NoDecoder, "libavformat has no %s demuxer", options.forcedFormat));
        if (!OpenContainer(forced) || !ReadStreamInfo() || !LearnVideo())
            return false;
        LearnAudio();
        byteSeek_ = IsByteSeekFormat(ctx_->iformat);
        return true;
    }

    // Opens the file again as `learnt` says the first reader read it: the
    // same demuxer, with libavformat told each stream's format and size so
    // that its probe decodes no picture for them (it still reads what else
    // it looks for, such as a variable frame rate), then the same streams
    // with the same information as the first reader. A file whose streams
    // are not the ones learnt (it changed since) is learnt anew.
    bool OpenAgain(const LearntStreams &learnt)
    {
        HidePadding();
        if (!OpenContainer(learnt.format))
            return false;
        if (!SameStreams(learnt)) {
            if (!ReadStreamInfo() || !LearnVideo())
                return false;
            LearnAudio();
        } else {
            if (!ReadStreamInfo(&learnt))
                return false;
            info_ = learnt.info;
            videoIndex_ = learnt.videoIndex;
            audioIndex_ = learnt.audioIndex;
            creationMs_ = learnt.creationMs;
        }
        byteSeek_ = IsByteSeekFormat(ctx_->iformat);
        return true;
    }

    const Failure &Refusal() const { return refusal_; }

    // A container whose streams are known once its head is read (MP4, MOV,
    // Matroska, AVI, MPEG-TS by its program table, a raw stream) is opened
    // again with its streams told to libavformat; one whose streams are
    // found only in its packets (MPEG-PS, ...) is probed again as usual.
    ReaderReopen Reopener() const override
    {
        if (!source_->Seekable() || (ctx_->ctx_flags & AVFMTCTX_NOHEADER))
            return {};
        auto learnt = std::make_shared<LearntStreams>();
        learnt->format = ctx_->iformat;
        learnt->options.headLength = headLength_;
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const AVCodecParameters &par = *ctx_->streams[i]->codecpar;
            learnt->streams.push_back(
                {par.codec_type, par.codec_id, par.format, par.width, par.height, par.video_delay, par.frame_size});
        }
        learnt->info = info_;
        learnt->videoIndex = videoIndex_;
        learnt->audioIndex = audioIndex_;
        learnt->creationMs = creationMs_;
        return [learnt](std::unique_ptr<ByteSource> source) -> std::unique_ptr<ContainerReader> {
            if (!source)
                return nullptr;
            auto reader = std::make_unique<FFmpegReader>(std::move(source), learnt->options);
            if (!reader->OpenAgain(*learnt))
                return nullptr;
            return reader;
        };
    }

    const StreamInfo &Info() const override { return *info_; }

    ReadStatus Read(MediaPacket &out) override
    {
        int errors = 0;
        for (;;) {
            AVPacketPtr pkt = MakePacket();
            if (!pkt)
                return ReadStatus::Error;
            const int rc = av_read_frame(ctx_.get(), pkt.get());
            if (rc == AVERROR_EOF)
                return ReadStatus::End;
            if (rc == AVERROR(EAGAIN))
                continue;
            if (rc < 0) {
                // A damaged spot: try a little further before calling it the end.
                if (++errors >= kMaxConsecutiveReadErrors || avio_feof(ctx_->pb)) {
                    Diagnose("libavformat (%s) cannot read on at byte %lld (%s): the recording ends there",
                             ctx_->iformat->name, static_cast<long long>(avio_tell(ctx_->pb)),
                             AvErrorText(rc).c_str());
                    return ReadStatus::End;
                }
                continue;
            }
            errors = 0;
            if (pkt->stream_index != videoIndex_ && pkt->stream_index != audioIndex_)
                continue;
            if (pkt->size <= 0)
                continue;
            out.kind = pkt->stream_index == videoIndex_ ? StreamKind::Video : StreamKind::Audio;
            out.byteOffset = pkt->pos;
            out.wallClockMs = PacketClockMs(*pkt);
            out.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            if (!info_->timestamps) {
                pkt->pts = AV_NOPTS_VALUE;
                pkt->dts = AV_NOPTS_VALUE;
            }
            out.packet = std::move(pkt);
            return ReadStatus::Packet;
        }
    }

    bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t dts) override
    {
        if (!source_->Seekable())
            return false;
        if (byteSeek_ && byteOffset >= 0)
            return av_seek_frame(ctx_.get(), -1, byteOffset, AVSEEK_FLAG_BYTE) >= 0;
        const int64_t ts = pts != AV_NOPTS_VALUE ? pts : dts;
        if (ts == AV_NOPTS_VALUE)
            return false;
        return av_seek_frame(ctx_.get(), videoIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    int64_t HeadLength() const override { return headLength_; }

    // MP4 and MOV: the frames of the sample table (SampleTable.h), once its
    // first frames agree with the packets read from the file in time, place
    // and key flag (which also shows that no frame is reordered: their pts
    // is their dts). When they do not, reading starts again at the first
    // frame, as it was.
    bool ListVideoFrames(std::vector<IndexedFrame> &frames, const std::atomic<bool> &cancel) override
    {
        if (!source_->Seekable() || !info_->timestamps)
            return false;
        const AVStream &video = *ctx_->streams[videoIndex_];
        std::vector<IndexedFrame> table = SampleTableFrames(*ctx_, video, std::min(dataEnd_, source_->Size()));
        if (table.empty())
            return false;
        if (!AgreesWithPackets(table, cancel)) {
            // Reading every packet follows: from the first frame again.
            av_seek_frame(ctx_.get(), videoIndex_, table.front().dts, AVSEEK_FLAG_BACKWARD);
            return false;
        }
        for (IndexedFrame &frame : table)
            frame.wallClockMs = ClockAt(video, frame.pts);
        frames = std::move(table);
        return true;
    }

private:
    // Whether the first frames that reading from the start gives are the
    // table's first frames.
    bool AgreesWithPackets(const std::vector<IndexedFrame> &table, const std::atomic<bool> &cancel)
    {
        if (av_seek_frame(ctx_.get(), videoIndex_, table.front().dts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        const size_t checked = std::min(table.size(), kCheckedFrames);
        MediaPacket packet;
        for (size_t i = 0; i < checked;) {
            if (cancel.load(std::memory_order_relaxed) || Read(packet) != ReadStatus::Packet)
                return false;
            if (packet.kind != StreamKind::Video)
                continue;
            const AVPacket &p = *packet.packet;
            const IndexedFrame &want = table[i++];
            if (p.pts != want.pts || p.dts != want.dts || packet.byteOffset != want.byteOffset || packet.key != want.key)
                return false;
        }
        return true;
    }

    bool Refuse(Failure why)
    {
        refusal_ = std::move(why);
        return false;
    }

    // libavformat's I/O over the source (null when out of memory).
    AVIOContext *NewIo()
    {
        auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
        if (!buffer)
            return nullptr;
        AVIOContext *io = avio_alloc_context(buffer, kIoBufferSize, 0, source_.get(), &ReadCallback, nullptr,
                                             source_->Seekable() ? &SeekCallback : nullptr);
        if (!io) {
            av_free(buffer);
            return nullptr;
        }
        if (!source_->Seekable())
            io->seekable = 0;
        return io;
    }

    // The container, with the demuxer `forced` or else the one libavformat's
    // probe picks.
    bool OpenContainer(const AVInputFormat *forced)
    {
        io_.reset(NewIo());
        AVFormatContext *raw = io_ ? avformat_alloc_context() : nullptr;
        if (!raw)
            return Refuse({FailureCode::Unreadable, "out of memory"});
        raw->pb = io_.get();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Streams arrive in blocks from the caller: probe on little data so a
        // stream starts soon; files can afford the default look.
        raw->probesize = source_->Seekable() ? 2 * 1024 * 1024 : 128 * 1024;
        raw->max_analyze_duration = source_->Seekable() ? 2 * AV_TIME_BASE : AV_TIME_BASE / 2;
        if (const int rc = avformat_open_input(&raw, nullptr, forced, nullptr); rc < 0)
            return Refuse(WhyRefused(forced, rc));  // avformat_open_input freed the context
        ctx_.reset(raw);
        return true;
    }

    // The streams libavformat's probe sees as they are; with `learnt`, the
    // same streams read before: each is told what the first probe found,
    // and the pictures of a video stream whose format and size that settles
    // are skipped rather than decoded (their headers are still parsed).
    bool ReadStreamInfo(const LearntStreams *learnt = nullptr)
    {
        std::vector<AVDictionary *> options(ctx_->nb_streams, nullptr);
        if (learnt)
            for (unsigned i = 0; i < ctx_->nb_streams; ++i)
                TellStream(*ctx_->streams[i]->codecpar, learnt->streams[i], options[i]);
        const int rc = avformat_find_stream_info(ctx_.get(), learnt ? options.data() : nullptr);
        for (AVDictionary *&o : options)
            av_dict_free(&o);
        if (rc < 0)
            return Refuse(Unplayable(MakeFailure(FailureCode::Damaged,
                                                 "libavformat (%s) found no stream information: %s",
                                                 ctx_->iformat->name, AvErrorText(rc).c_str())));
        return true;
    }

    // Whether the container (just opened again) has the streams `learnt`.
    bool SameStreams(const LearntStreams &learnt) const
    {
        if (ctx_->ctx_flags & AVFMTCTX_NOHEADER || ctx_->nb_streams != learnt.streams.size() ||
            learnt.videoIndex < 0 || !learnt.info)
            return false;
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const AVCodecParameters &par = *ctx_->streams[i]->codecpar;
            if (par.codec_type != learnt.streams[i].type || par.codec_id != learnt.streams[i].codec)
                return false;
        }
        return true;
    }

    // Tells libavformat what the first probe found of a stream, where the
    // container's head left it unknown; a video stream so settled gets its
    // pictures skipped while probing (`options`, its decoder's).
    static void TellStream(AVCodecParameters &par, const LearntStreams::Stream &known, AVDictionary *&options)
    {
        if (par.format < 0)
            par.format = known.format;
        if (par.width <= 0 && par.height <= 0) {
            par.width = known.width;
            par.height = known.height;
        }
        if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
            if (par.video_delay <= 0)
                par.video_delay = known.videoDelay;
            if (par.format >= 0 && par.width > 0 && par.height > 0)
                av_dict_set(&options, "skip_frame", "all", 0);
        } else if (par.codec_type == AVMEDIA_TYPE_AUDIO && par.frame_size <= 0) {
            par.frame_size = known.frameSize;
        }
    }

    // The video stream: its codec, size, rate, length and clock.
    bool LearnVideo()
    {
        videoIndex_ = av_find_best_stream(ctx_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex_ < 0) {
            if (ctx_->nb_streams > 0)
                return Refuse(MakeFailure(FailureCode::NoVideo,
                                          "libavformat (%s) found %u stream(s), none of them video",
                                          ctx_->iformat->name, ctx_->nb_streams));
            return Refuse(Unplayable(MakeFailure(FailureCode::Damaged, "libavformat (%s) found no stream",
                                                 ctx_->iformat->name)));
        }
        AVStream *video = ctx_->streams[videoIndex_];
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0 ||
            video->codecpar->width > 16384 || video->codecpar->height > 16384)
            return Refuse(Unplayable(MakeFailure(FailureCode::Damaged, "libavformat (%s): unusable picture size %dx%d",
                                                 ctx_->iformat->name, video->codecpar->width,
                                                 video->codecpar->height)));
        if (!avcodec_find_decoder(video->codecpar->codec_id))
            return Refuse(MakeFailure(FailureCode::NoDecoder, "libavcodec has no decoder for %s video",
                                      avcodec_get_name(video->codecpar->codec_id)));
        info_->video.reset(avcodec_parameters_alloc());
        if (!info_->video || avcodec_parameters_copy(info_->video.get(), video->codecpar) < 0)
            return Refuse({FailureCode::Unreadable, "out of memory"});
        info_->videoTimeBase = video->time_base;
        AVRational rate = av_guess_frame_rate(ctx_.get(), video, nullptr);
        if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000 || av_q2d(rate) < 0.1)
            rate = AVRational{25, 1};
        info_->frameRate = rate;
        info_->timestamps = !(ctx_->iformat->flags & AVFMT_NOTIMESTAMPS);
        if (info_->timestamps && video->start_time != AV_NOPTS_VALUE)
            info_->startPts = video->start_time;
        MeasureLength(*video);
        ReadCreationTime(*video);
        return true;
    }

    // The sound stream, when there is one this library plays.
    void LearnAudio()
    {
        audioIndex_ = av_find_best_stream(ctx_.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
        if (audioIndex_ < 0)
            return;
        AVStream *audio = ctx_->streams[audioIndex_];
        if (avcodec_find_decoder(audio->codecpar->codec_id) && audio->codecpar->sample_rate > 0) {
            info_->audio.reset(avcodec_parameters_alloc());
            if (!info_->audio || avcodec_parameters_copy(info_->audio.get(), audio->codecpar) < 0)
                info_->audio.reset();
            info_->audioTimeBase = audio->time_base;
        }
        if (!info_->audio)
            audioIndex_ = -1;
    }

    // Why libavformat would not open it: a read that failed, a container it
    // knows whose head it cannot read, or bytes it knows nothing of.
    Failure WhyRefused(const AVInputFormat *forced, int rc)
    {
        if (rc == AVERROR(EIO))
            return {FailureCode::Unreadable, "libavformat: " + AvErrorText(rc)};
        const AVInputFormat *known = forced ? forced : Recognised();
        if (!known)
            return {FailureCode::NotARecording, "libavformat knows no container in it"};
        return Unplayable(MakeFailure(FailureCode::Damaged, "libavformat (%s) cannot read its head: %s", known->name,
                                      AvErrorText(rc).c_str()));
    }

    // The container libavformat's probe recognises at the start of the data
    // (as opening probes it), null when none or when the data cannot be read
    // again from its start (a stream).
    const AVInputFormat *Recognised()
    {
        if (!source_->Seekable() || source_->Seek(0, SEEK_SET) != 0)
            return nullptr;
        AVIOContextPtr io(NewIo());
        const AVInputFormat *format = nullptr;
        if (!io || av_probe_input_buffer2(io.get(), &format, nullptr, nullptr, 0, 0) < 0)
            return nullptr;
        return format;
    }

    // A container that would not play: damaged, or cut short where nothing
    // but zeros (or nothing at all) follows a recording's head.
    Failure Unplayable(Failure why)
    {
        if (headLength_ > 0 && OnlyZerosFrom(*source_, headLength_)) {
            why.code = FailureCode::Truncated;
            why.text = "nothing after its head; " + why.text;
        }
        return why;
    }

    // The recorder's clock of the container's creation_time, when it has
    // one, at the video's first time; each packet's clock is that plus its
    // time from the video's start.
    void ReadCreationTime(const AVStream &video)
    {
        const AVDictionaryEntry *entry = av_dict_get(ctx_->metadata, "creation_time", nullptr, 0);
        if (!entry)
            entry = av_dict_get(video.metadata, "creation_time", nullptr, 0);
        creationMs_ = entry ? ParseCreationTime(entry->value) : -1;
        if (!info_->timestamps)
            creationMs_ = -1;
        if (creationMs_ < 0)
            return;
        info_->firstClockMs = creationMs_;
        if (info_->durationUs > 0)
            info_->lastClockMs =
                creationMs_ + std::max<int64_t>(0, info_->durationUs - FrameDurationUs(info_->frameRate)) / 1000;
    }

    int64_t PacketClockMs(const AVPacket &pkt) const { return ClockAt(*ctx_->streams[pkt.stream_index], pkt.pts); }

    // The recorder's clock at `pts` of `stream`; -1 without one.
    int64_t ClockAt(const AVStream &stream, int64_t pts) const
    {
        if (creationMs_ < 0 || pts == AV_NOPTS_VALUE)
            return -1;
        const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
        return creationMs_ + av_rescale_q(pts - start, stream.time_base, AVRational{1, 1000});
    }

    // libavformat reads a view that ends where the trailing zeros of a
    // recorder's pre-allocated file begin: its own estimate of the length
    // then reads the real end, and reading stops after the last packet.
    void HidePadding()
    {
        if (!source_->Seekable())
            return;
        const int64_t size = source_->Size();
        dataEnd_ = FindDataEnd(*source_, headLength_);
        if (size - dataEnd_ >= kMinPadding)
            source_ = LimitSource(std::move(source_), std::min(size, dataEnd_ + kPaddingSlack));
    }

    // The length as the index will count it: the video stream's own
    // duration where libavformat knows it (from the container, or from the
    // time stamps near the end), else the whole recording's; for a raw
    // stream, which has neither, an estimate the index makes exact.
    void MeasureLength(const AVStream &video)
    {
        const AVCodecID codec = video.codecpar->codec_id;
        const bool raw = (std::strcmp(ctx_->iformat->name, "h264") == 0 && codec == AV_CODEC_ID_H264) ||
                         (std::strcmp(ctx_->iformat->name, "hevc") == 0 && codec == AV_CODEC_ID_HEVC);
        if (info_->timestamps && video.duration > 0)
            info_->durationUs = av_rescale_q(video.duration, video.time_base, AVRational{1, 1000000});
        else if (raw && source_->Seekable())
            EstimateRawLength(codec);
        else if (ctx_->duration > 0)
            info_->durationUs = ctx_->duration;
    }

    // A raw H.264/H.265 stream carries no times: its frames are counted at
    // the frame rate. Their number is estimated from the stream's bytes at
    // the bytes per picture of its first whole groups of pictures (whole
    // groups, since key pictures are larger); a stream that ends within
    // the bytes looked at is counted exactly. The source's position is kept.
    void EstimateRawLength(AVCodecID codec)
    {
        const int64_t restore = source_->Seek(0, SEEK_CUR);
        const int64_t start = std::max<int64_t>(headLength_, 0);
        if (restore < 0 || source_->Seek(start, SEEK_SET) != start)
            return;
        std::vector<uint8_t> bytes(size_t(std::min(kRawProbeBytes, std::max<int64_t>(dataEnd_ - start, 0))));
        size_t got = 0;
        while (got < bytes.size()) {
            const int n = source_->Read(bytes.data() + got, int(bytes.size() - got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        source_->Seek(restore, SEEK_SET);
        const std::vector<PictureStart> pictures = FindPictures(bytes.data(), got, start, codec);
        const BytesPerPicture rate = MeasureBytesPerPicture(pictures);
        const bool whole = start + int64_t(got) >= dataEnd_;
        const int64_t frames = whole ? int64_t(pictures.size()) : EstimatePictures(pictures, rate, dataEnd_);
        if (frames > 0)
            info_->durationUs = frames * FrameDurationUs(info_->frameRate);
        if (!whole && rate.average > 0) {
            info_->rawDataStart = pictures.front().offset;
            info_->rawDataEnd = dataEnd_;
            info_->rawBytesPerPicture = rate.average;
            info_->rawBytesPerPictureLeast = std::min(rate.least, rate.average);
            info_->rawBytesPerPictureMost = std::max(rate.most, rate.average);
        }
    }

    // The pictures of a stream whose first ones are `seen` and whose bytes
    // end at `end`, at `rate`; 0 when too few were seen.
    static int64_t EstimatePictures(const std::vector<PictureStart> &seen, const BytesPerPicture &rate, int64_t end)
    {
        if (rate.average <= 0)
            return 0;
        // Counted from the first key picture, where the measured groups begin.
        size_t from = 0;
        while (from < seen.size() && !seen[from].key)
            ++from;
        if (from == seen.size())
            from = 0;
        return int64_t(from) + std::llround(double(end - seen[from].offset) / rate.average);
    }

    // Declaration order matters: the format context goes before its I/O, the
    // I/O before the source it reads.
    std::unique_ptr<ByteSource> source_;
    AVIOContextPtr io_;
    AVFormatInputPtr ctx_;
    std::shared_ptr<StreamInfo> info_ = std::make_shared<StreamInfo>();  // shared with a reader opened again (Reopener)
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    bool byteSeek_ = false;
    int64_t headLength_ = 0;
    int64_t dataEnd_ = INT64_MAX;  // where the trailing zeros of a file begin (its size without)
    int64_t creationMs_ = -1;      // the container's creation_time, -1 when none
    Failure refusal_;              // why Open answered false
};

std::unique_ptr<ContainerReader> OpenAny(std::unique_ptr<ByteSource> source, Failure *why)
{
    return OpenFFmpegReader(std::move(source), {}, why);
}

}  // namespace

std::unique_ptr<ContainerReader> OpenFFmpegReader(std::unique_ptr<ByteSource> source,
                                                  const FFmpegReaderOptions &options, Failure *why)
{
    return MakeOpenedReader<FFmpegReader>(std::move(source), why, options);
}

// The generic entry of the reader table: no probe of ours, libavformat's
// own probing decides.
extern constinit const ContainerFormat kFFmpegFormat{"ffmpeg", kAnySeries, nullptr, &OpenAny};

}  // namespace playback
