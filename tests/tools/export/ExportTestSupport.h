// Helpers of the player-export tests: making recordings, running the program,
// and reading what it wrote (and what the player reads) back with FFmpeg.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FFmpegPtr.h"
#include "FrameStamp.h"
#include "ReaderRegistry.h"
#include "ToolTestSupport.h"

namespace export_test {

using tooltest::CommandResult;
using tooltest::Quote;
using tooltest::Run;

// Runs the recording maker on synthetic content of the given series and writes the result to
// `path`. Only the exit code counts, and the tool's output is dropped. `options` goes in unquoted,
// so it can carry several flags at once; only the path is quoted.
inline bool MakeRecording(const std::string &series, const std::string &options, const std::string &path)
{
    return Run(std::string(MKRECORDING_PATH) + " --series " + series + " --synthetic " + options + " " + Quote(path))
               .exitCode == 0;
}

// `-nostdin` keeps FFmpeg from waiting on the terminal, and `-y` lets it overwrite. A non-zero
// exit adds a non-fatal test failure that carries FFmpeg's output, so the test keeps running, and
// the caller still gets false.
inline bool Ffmpeg(const std::string &arguments)
{
    const CommandResult r = Run(std::string(FFMPEG_PATH) + " -nostdin -v error -y " + arguments);
    if (r.exitCode != 0)
        ADD_FAILURE() << r.output;
    return r.exitCode == 0;
}

// Arguments are passed as written, so callers must quote paths themselves with `Quote`. The whole
// result is returned so a test can check both the exit code and what the program printed.
inline CommandResult Export(const std::string &arguments)
{
    return Run(std::string(PLAYER_EXPORT_PATH) + " " + arguments);
}

// One picture's pixels as a number: equal pictures, equal numbers.
inline uint64_t PictureHash(const AVFrame &f)
{
    // Folds each byte in with XOR and then a multiply, row by row. It steps by `linesize`, so the
    // padding at the end of each row never reaches the hash and equal pictures with different
    // strides hash alike.
    uint64_t h = 1469598103934665603ULL;
    // For the two 4:2:0 formats, the Y, U and V planes are all hashed. Any other format hashes
    // only plane 0, at `width` bytes per row.
    const int planes = f.format == AV_PIX_FMT_YUVJ420P || f.format == AV_PIX_FMT_YUV420P ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        // Chroma planes are half size, rounded up. For example, a 5×3 picture has 3×2 chroma
        // planes.
        const int w = p ? (f.width + 1) / 2 : f.width, rows = p ? (f.height + 1) / 2 : f.height;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                h = (h ^ f.data[p][static_cast<size_t>(y) * static_cast<size_t>(f.linesize[p]) + static_cast<size_t>(x)]) *
                    1099511628211ULL;
    }
    return h;
}

// What a file holds, read with libavformat and libavcodec.
struct ReadBack {
    // True only after the input opened and its streams were probed; otherwise every other field
    // keeps its default.
    bool opened = false;
    std::vector<uint64_t> hashes;  // every picture in display order
    std::vector<int> stamps;       // the frame number drawn in each (-1 none)
    bool timesGrow = true;         // each picture's time after the previous one's
    // The previous picture's best-effort time. Starting at the lowest value lets the first picture
    // with any real time pass the growth check.
    int64_t lastTime = INT64_MIN;
    int width = 0, height = 0;
    std::string videoCodec, videoTag, audioCodec;
    // The container's duration in seconds, or 0 when it is unknown or not positive.
    double durationS = 0;
    double soundS = 0;  // decoded samples / rate
    std::string creationTime;
};

// Takes every picture the decoder has ready after a send or a flush. Each picture is hashed and
// its time checked. A missing time, or one not after the last, clears `timesGrow` for good. When
// `stamps` is set, the frame number drawn into the picture is also read. The frame is unreferenced
// each time, so one AVFrame serves every picture.
inline void Drain(AVCodecContext *ctx, AVFrame *frame, bool stamps, ReadBack &out)
{
    while (avcodec_receive_frame(ctx, frame) >= 0) {
        out.hashes.push_back(PictureHash(*frame));
        const int64_t t = frame->best_effort_timestamp;
        if (t == AV_NOPTS_VALUE || t <= out.lastTime)
            out.timesGrow = false;
        out.lastTime = t;
        if (stamps) {
            // A scaler is built and freed for each picture, at the picture's own size with point
            // sampling. It only changes the pixel layout to the BGRA that `ReadFrameStamp` reads.
            SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            std::vector<uint8_t> bgra(size_t(frame->width) * size_t(frame->height) * 4);
            uint8_t *dst[1] = {bgra.data()};
            // A tightly packed row of 4 bytes per pixel, and the same stride goes to
            // `ReadFrameStamp`.
            const int stride[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            out.stamps.push_back(ReadFrameStamp(bgra.data(), frame->width, frame->height, stride[0]));
        }
        av_frame_unref(frame);
    }
}

// Decodes the whole file in storage order. Video packets go through `Drain`, while audio only
// counts samples. If opening or probing fails, the result comes back with `opened` false.
inline ReadBack ReadFile(const std::string &path, bool stamps = true)
{
    ReadBack out;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return out;
    // From here on, the input is closed on every return path.
    playback::AVFormatInputPtr owned(fmt);
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return out;
    out.opened = true;
    // The duration is in AV_TIME_BASE units (microseconds), so 2500000 becomes 2.5 s.
    out.durationS = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
    if (const AVDictionaryEntry *e = av_dict_get(fmt->metadata, "creation_time", nullptr, 0))
        out.creationTime = e->value;
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    playback::AVCodecContextPtr vctx, actx;
    if (video >= 0) {
        const AVCodecParameters *par = fmt->streams[video]->codecpar;
        out.videoCodec = avcodec_get_name(par->codec_id);
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, par->codec_tag);
        out.videoTag = tag;
        out.width = par->width;
        out.height = par->height;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        vctx.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(vctx.get(), par);
        // One thread, so the decoder hands back pictures without frame-threading delay on every
        // machine.
        vctx->thread_count = 1;
        avcodec_open2(vctx.get(), codec, nullptr);
    }
    if (audio >= 0) {
        const AVCodecParameters *par = fmt->streams[audio]->codecpar;
        out.audioCodec = avcodec_get_name(par->codec_id);
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        actx.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(actx.get(), par);
        avcodec_open2(actx.get(), codec, nullptr);
    }
    playback::AVPacketPtr pkt = playback::MakePacket();
    playback::AVFramePtr frame = playback::MakeFrame();
    int64_t samples = 0;
    int rate = 0;
    // Counts decoded samples. `rate` keeps the last frame's rate, which is used for the whole
    // sound.
    const auto drainSound = [&] {
        while (avcodec_receive_frame(actx.get(), frame.get()) >= 0) {
            samples += frame->nb_samples;
            rate = frame->sample_rate;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        // A packet the decoder refuses is skipped without draining. `video` is -1 when there is no
        // video stream, and no packet has that index.
        if (pkt->stream_index == video && avcodec_send_packet(vctx.get(), pkt.get()) >= 0)
            Drain(vctx.get(), frame.get(), stamps, out);
        else if (pkt->stream_index == audio && actx && avcodec_send_packet(actx.get(), pkt.get()) >= 0)
            drainSound();
        av_packet_unref(pkt.get());
    }
    // A null packet flushes the decoder, so pictures it held back (for reordering) are counted
    // too.
    if (vctx && avcodec_send_packet(vctx.get(), nullptr) >= 0)
        Drain(vctx.get(), frame.get(), stamps, out);
    if (actx && avcodec_send_packet(actx.get(), nullptr) >= 0)
        drainSound();
    // For example, 96000 samples at 48000 Hz gives 2.0 s. The result is 0 when no sound frame
    // decoded.
    out.soundS = rate > 0 ? double(samples) / rate : 0;
    return out;
}

// What a file holds, packet by packet in the order it stores them: each
// packet's stream, times, duration, flags and a hash of its bytes.
inline std::vector<std::string> PacketList(const std::string &path)
{
    // Reads packets exactly as the demuxer hands them over, without probing. An input that cannot
    // be opened gives an empty list, so two files compare equal line by line only when every
    // packet matches.
    std::vector<std::string> list;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return list;
    playback::AVFormatInputPtr owned(fmt);
    playback::AVPacketPtr pkt = playback::MakePacket();
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        // The hash restarts for each packet and uses the same XOR-and-multiply fold as
        // `PictureHash`.
        uint64_t h = 1469598103934665603ULL;
        for (int i = 0; i < pkt->size; ++i)
            h = (h ^ pkt->data[i]) * 1099511628211ULL;
        list.push_back(std::to_string(pkt->stream_index) + " pts " + std::to_string(pkt->pts) + " dts " +
                       std::to_string(pkt->dts) + " duration " + std::to_string(pkt->duration) + " flags " +
                       std::to_string(pkt->flags) + " size " + std::to_string(pkt->size) + " hash " +
                       std::to_string(h));
        av_packet_unref(pkt.get());
    }
    return list;
}

// The pictures the player decodes: its own reader (camera `camera`, 1-based)
// and libavcodec.
inline std::vector<uint64_t> PlayerPictures(const std::string &path, int camera = 1)
{
    // Goes through the player's reader registry with any series allowed. An unreadable file gives
    // no pictures.
    std::vector<uint64_t> hashes;
    playback::OpenedReader opened = playback::ReaderRegistry::Instance().OpenFile(path, playback::kAnySeries);
    if (!opened)
        return hashes;
    const std::vector<int> cameras = opened.reader->Cameras();
    // `camera` picks the Nth entry of the reader's camera list and must lie between 1 and the
    // list's size. A reader that lists no cameras is used as it is.
    if (!cameras.empty() && !opened.reader->SelectCamera(cameras[size_t(camera - 1)]))
        return hashes;
    const playback::StreamInfo &info = opened.reader->Info();
    const AVCodec *codec = avcodec_find_decoder(info.video->codec_id);
    playback::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), info.video.get());
    ctx->thread_count = 1;
    avcodec_open2(ctx.get(), codec, nullptr);
    playback::AVFramePtr frame = playback::MakeFrame();
    ReadBack out;
    playback::MediaPacket packet;
    // Video packets before the first key packet are dropped, so decoding starts on a picture that
    // needs no earlier ones.
    bool keySeen = false;
    // Stops at the first status other than a packet, whether that is the end or an error.
    while (opened.reader->Read(packet) == playback::ReadStatus::Packet) {
        if (packet.kind != playback::StreamKind::Video)
            continue;
        keySeen = keySeen || packet.key;
        if (keySeen && avcodec_send_packet(ctx.get(), packet.packet.get()) >= 0)
            Drain(ctx.get(), frame.get(), false, out);
    }
    // Flushes the decoder, then returns only the hashes. No stamps are read here.
    if (avcodec_send_packet(ctx.get(), nullptr) >= 0)
        Drain(ctx.get(), frame.get(), false, out);
    return out.hashes;
}

// Both ends are included, so `Sequence(3, 5)` is {3, 4, 5}. It is empty when `first > last`.
inline std::vector<int> Sequence(int first, int last)
{
    std::vector<int> s;
    for (int i = first; i <= last; ++i)
        s.push_back(i);
    return s;
}

// Counts the entries directly in `folder`, subfolders included but not what they hold. It throws
// `filesystem_error` if the folder cannot be listed.
inline size_t FilesIn(const std::string &folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace export_test
