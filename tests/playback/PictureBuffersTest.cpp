// The buffers pictures travel in, reused from picture to picture: the
// decoder's frame pool (checked against FFmpeg's own buffers, picture for
// picture) and the display callback's I420 copy (checked against a fresh
// conversion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "Decoder.h"
#include "FramePool.h"
#include "PlaybackFixtures.h"
#include "VideoOutput.h"

namespace playback_test {
namespace {

using playback::AVFramePtr;
using playback::AVPacketPtr;
using playback::Decoder;
using playback::FramePool;
using playback::MakeFrame;
using playback::MakePacket;

// 4 s of H.264 at a size that is no multiple of 16 (the codec pads it), a
// key frame every 25 pictures, B-frames: 100 pictures.
const std::string &OddSizeRecording()
{
    static const std::string path = [] {
        const std::string out = FixtureFolder() + "/odd-size.mp4";
        const std::string command = std::string(FFMPEG_EXECUTABLE) +
                                    " -nostdin -v error -y -f lavfi -i testsrc2=size=346x198:rate=25 -t 4"
                                    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 2 '" +
                                    out + "'";
        return RunCommand(command) == 0 ? out : std::string();
    }();
    return path;
}

// The visible bytes of every plane of a decoded picture, row by row.
std::vector<uint8_t> VisibleBytes(const AVFrame &f)
{
    std::vector<uint8_t> bytes;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) : f.width;
        const int h = p ? AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) : f.height;
        for (int y = 0; y < h; ++y)
            bytes.insert(bytes.end(), f.data[p] + static_cast<ptrdiff_t>(y) * f.linesize[p],
                         f.data[p] + static_cast<ptrdiff_t>(y) * f.linesize[p] + w);
    }
    return bytes;
}

// Every picture of the file's video, decoded with FFmpeg's threads, through
// `pool` when given. The last `keep` pictures stay referenced (like pictures
// queued on their way to the screen).
std::vector<std::vector<uint8_t>> DecodeAll(const std::string &path, FramePool *pool, size_t keep = 4)
{
    std::vector<std::vector<uint8_t>> pictures;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return pictures;
    playback::AVFormatInputPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return pictures;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return pictures;
    Decoder decoder;
    if (!decoder.Open(*format->streams[stream]->codecpar, format->streams[stream]->time_base, 0))
        return pictures;
    if (pool)
        pool->Attach(decoder.Context());
    std::vector<AVFramePtr> held;
    AVPacketPtr packet = MakePacket();
    bool input = true;
    while (true) {
        if (input && av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream)
                decoder.Send(packet.get());
            av_packet_unref(packet.get());
        } else if (input) {
            decoder.Send(nullptr);
            input = false;
        }
        AVFramePtr frame = MakeFrame();
        int rc;
        while ((rc = decoder.Receive(frame.get())) == 0) {
            pictures.push_back(VisibleBytes(*frame));
            held.push_back(std::move(frame));
            if (held.size() > keep)
                held.erase(held.begin());
            frame = MakeFrame();
        }
        if (rc == AVERROR_EOF)
            break;
    }
    return pictures;
}

TEST(FramePoolTest, PicturesAreFFmpegsOwnAndBuffersComeBackIntoUse)
{
    ASSERT_FALSE(OddSizeRecording().empty());
    const auto reference = DecodeAll(OddSizeRecording(), nullptr);
    ASSERT_EQ(reference.size(), 100u);
    FramePool pool;
    const auto pooled = DecodeAll(OddSizeRecording(), &pool);
    ASSERT_EQ(pooled.size(), reference.size());
    for (size_t i = 0; i < pooled.size(); ++i)
        ASSERT_EQ(pooled[i], reference[i]) << "picture " << i;
    EXPECT_EQ(pool.Layouts(), 1);
    // Three planes per picture; the codec's references, its threads' pictures
    // and the four held here are all it ever needs at once, far fewer than
    // the 100 pictures decoded.
    EXPECT_GE(pool.Allocations(), 3u);
    EXPECT_LE(pool.Allocations(), 3u * 40);
}

// An opened decoder of `id` (one thread) whose pictures are of `format`,
// as the codec sets it once it knows the stream.
playback::AVCodecContextPtr ContextOf(AVCodecID id, AVPixelFormat format)
{
    const AVCodec *codec = avcodec_find_decoder(id);
    playback::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return nullptr;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    ctx->pix_fmt = format;
    return ctx;
}

AVFramePtr Get(AVCodecContext *ctx, int width, int height)
{
    AVFramePtr frame = MakeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = ctx->pix_fmt;
    if (ctx->get_buffer2(ctx, frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

TEST(FramePoolTest, LayoutFollowsTheCodecsAlignmentAndSizeChanges)
{
    struct Case {
        const char *what;
        AVCodecID codec;
        AVPixelFormat format;
        int width, height;
    };
    const Case cases[] = {
        {"1080p 4:2:0", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1920, 1080},
        {"odd 4:2:0", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 351, 199},
        {"4:2:2", AV_CODEC_ID_H264, AV_PIX_FMT_YUV422P, 704, 576},
        {"10 bits", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P10LE, 1280, 720},
        {"two planes", AV_CODEC_ID_H264, AV_PIX_FMT_NV12, 640, 360},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = ContextOf(c.codec, c.format);
        ASSERT_TRUE(ctx);
        FramePool pool;
        pool.Attach(ctx.get());
        ASSERT_EQ(ctx->get_buffer2, &FramePool::GetBuffer);
        AVFramePtr frame = Get(ctx.get(), c.width, c.height);
        ASSERT_TRUE(frame);
        int w = c.width, h = c.height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(ctx.get(), &w, &h, align);
        const int planes = av_pix_fmt_count_planes(c.format);
        ptrdiff_t lines[4] = {};
        for (int p = 0; p < planes; ++p) {
            ASSERT_TRUE(frame->buf[p]);
            EXPECT_EQ(frame->data[p], frame->buf[p]->data);
            EXPECT_EQ(frame->linesize[p] % align[p], 0) << "plane " << p;
            lines[p] = frame->linesize[p];
        }
        EXPECT_EQ(frame->buf[planes], nullptr);
        EXPECT_EQ(frame->data[planes], nullptr);
        size_t sizes[4] = {};
        ASSERT_GE(av_image_fill_plane_sizes(sizes, c.format, h, lines), 0);
        for (int p = 0; p < planes; ++p) {
            EXPECT_GE(frame->buf[p]->size, sizes[p] + 16) << "plane " << p;  // FFmpeg's padding past the plane
            std::memset(frame->buf[p]->data, 0x5A, frame->buf[p]->size);  // all of it is ours to write
        }

        // A buffer given back is the next one handed out: no new allocation.
        const uint8_t *first = frame->data[0];
        const size_t made = pool.Allocations();
        frame.reset();
        frame = Get(ctx.get(), c.width, c.height);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->data[0], first);
        EXPECT_EQ(pool.Allocations(), made);

        // A new size: new pools; a picture of the old size stays usable.
        AVFramePtr resized = Get(ctx.get(), c.width / 2 + 2, c.height / 2 + 2);
        ASSERT_TRUE(resized);
        EXPECT_EQ(pool.Layouts(), 2);
        EXPECT_EQ(pool.Allocations(), made + static_cast<size_t>(planes));
        std::memset(frame->buf[0]->data, 0xA5, frame->buf[0]->size);
        frame.reset();
        resized.reset();
    }
}

TEST(FramePoolTest, CodecsWithoutDirectRenderingKeepFFmpegsBuffers)
{
    // rawvideo hands out its own buffers (no AV_CODEC_CAP_DR1).
    playback::AVCodecContextPtr ctx(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_RAWVIDEO)));
    ASSERT_TRUE(ctx);
    FramePool pool;
    pool.Attach(ctx.get());
    EXPECT_EQ(ctx->get_buffer2, &avcodec_default_get_buffer2);
    EXPECT_EQ(ctx->opaque, nullptr);
    // Hardware frames go to FFmpeg's default too: a picture of a format
    // whose layout is not computed here is not taken from the pool.
    auto h264 = ContextOf(AV_CODEC_ID_H264, AV_PIX_FMT_VAAPI);
    ASSERT_TRUE(h264);
    pool.Attach(h264.get());
    AVFramePtr frame = MakeFrame();
    frame->width = 64;
    frame->height = 64;
    frame->format = AV_PIX_FMT_VAAPI;
    EXPECT_LT(h264->get_buffer2(h264.get(), frame.get(), 0), 0);  // FFmpeg's default cannot either
    EXPECT_EQ(pool.Allocations(), 0u);
    EXPECT_EQ(pool.Layouts(), 0);
}

// A picture of `format` with a pattern in every plane.
AVFramePtr Pattern(AVPixelFormat format, int width, int height, int seed)
{
    AVFramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4 && frame->data[p]; ++p)
        for (int y = 0; y < (p ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height); ++y)
            for (int x = 0; x < frame->linesize[p]; ++x)
                frame->data[p][static_cast<ptrdiff_t>(y) * frame->linesize[p] + x] =
                    static_cast<uint8_t>((x * 7 + y * 3 + p * 50 + seed) & 0xFF);
    return frame;
}

// I420 of `frame` by a scaler of its own, the way it was made before.
std::vector<uint8_t> FreshI420(const AVFrame &frame)
{
    const int w = frame.width, h = frame.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch + 64);
    uint8_t *dst[4] = {out.data(), out.data() + w * h, out.data() + w * h + cw * ch, nullptr};
    int strides[4] = {w, cw, cw, 0};
    playback::SwsContextPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(frame.format), w, h,
                                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws || sws_scale(sws.get(), frame.data, frame.linesize, 0, h, dst, strides) <= 0)
        return {};
    out.resize(out.size() - 64);
    return out;
}

TEST(I420PackerTest, OneBufferPerSizeAndTheSameBytesAsAFreshConversion)
{
    struct Step {
        AVPixelFormat format;
        int width, height;
    };
    // 4:2:0 is copied as it is (full range too); the rest is converted.
    const Step steps[] = {
        {AV_PIX_FMT_YUV420P, 320, 240}, {AV_PIX_FMT_YUV420P, 320, 240}, {AV_PIX_FMT_YUV422P, 320, 240},
        {AV_PIX_FMT_YUV422P, 320, 240}, {AV_PIX_FMT_NV12, 320, 240},    {AV_PIX_FMT_YUV420P, 175, 99},
        {AV_PIX_FMT_YUVJ420P, 175, 99}, {AV_PIX_FMT_YUV444P, 640, 480}, {AV_PIX_FMT_YUV444P, 640, 480},
    };
    playback::I420Packer packer;
    const Step *previous = nullptr;
    const uint8_t *previousData = nullptr;
    int seed = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(s.format)) + " " + std::to_string(s.width));
        AVFramePtr frame = Pattern(s.format, s.width, s.height, seed += 11);
        ASSERT_TRUE(frame);
        const std::span<const uint8_t> packed = packer.Pack(*frame);
        const bool is420 = s.format == AV_PIX_FMT_YUV420P || s.format == AV_PIX_FMT_YUVJ420P;
        const std::vector<uint8_t> expected = is420 ? VisibleBytes(*frame) : FreshI420(*frame);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(packed.size(), expected.size());
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), expected.begin()));
        if (previous && previous->width == s.width && previous->height == s.height) {
            EXPECT_EQ(packed.data(), previousData) << "a new buffer for a picture of the same size";
        }
        previous = &s;
        previousData = packed.data();
    }
    AVFramePtr empty = MakeFrame();
    EXPECT_TRUE(packer.Pack(*empty).empty());
}

}  // namespace
}  // namespace playback_test
