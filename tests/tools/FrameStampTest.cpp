/*
 * Checks that a frame number drawn by RenderSyntheticPicture is read back by ReadFrameStamp, as
 * drawn, after swscale scales it into a letterboxed window, and with padded rows. The same reader
 * must answer -1 for pictures without a stamp, for a damaged stamp and for bad arguments.
 * Letterboxed() plays the part of a window: it scales, then centres the result on black. A last
 * test checks RenderSyntheticTone's level, its pitch, its click each second, its stereo copy and
 * how its timeline continues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "FrameStamp.h"
#include "SyntheticSource.h"

namespace {

// `src` scaled to fit `w` x `h` with its aspect kept, centred on black, as the
// video output shows a picture in a window.
BgraPicture Letterboxed(const BgraPicture &src, int w, int h, int flags)
{
    // The smaller ratio keeps the whole picture inside the window. For 352x288 into 608x377,
    // 377/288 ≈ 1.309 wins over 608/352 ≈ 1.727, giving 460x377 with x0 = 74.
    const double scale = std::min(double(w) / src.width, double(h) / src.height);
    // Each side is kept at 2 pixels or more.
    const int sw = std::max(2, int(src.width * scale)), sh = std::max(2, int(src.height * scale));
    BgraPicture scaled(sw, sh);
    SwsContext *sws = sws_getContext(src.width, src.height, AV_PIX_FMT_BGRA, sw, sh,
                                     AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    const uint8_t *in[1] = {src.pixels.data()};
    uint8_t *out[1] = {scaled.pixels.data()};
    sws_scale(sws, in, &src.stride, 0, src.height, out, &scaled.stride);
    sws_freeContext(sws);
    BgraPicture box(w, h);
    // The box starts all black, so the bars around the picture are black.
    std::fill(box.pixels.begin(), box.pixels.end(), 0);
    const int x0 = (w - sw) / 2, y0 = (h - sh) / 2;
    // Rows are copied one at a time because the scaled picture and the box have different strides;
    // each pixel is 4 bytes.
    for (int y = 0; y < sh; ++y)
        std::copy_n(scaled.pixels.data() + size_t(y) * size_t(scaled.stride), size_t(sw) * 4,
                    box.pixels.data() + size_t(y + y0) * size_t(box.stride) + size_t(x0) * 4);
    return box;
}

TEST(FrameStamp, ReadsBackWhatWasDrawn)
{
    BgraPicture pic(352, 288);
    // The numbers include both ends, 0 and kMaxFrameStamp.
    for (int n : {0, 1, 2, 37, 255, 1000, 65535, 123456, kMaxFrameStamp}) {
        RenderSyntheticPicture(pic, n);
        EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), n);
    }
}

TEST(FrameStamp, SurvivesScalingIntoOtherWindowSizes)
{
    struct Case {
        // Covers shrinking, enlarging, a changed aspect ratio with bars, and a 1:1 point copy.
        int srcW, srcH, dstW, dstH, flags;
    } cases[] = {
        {352, 288, 608, 377, SWS_BILINEAR}, {704, 576, 608, 377, SWS_BICUBIC},
        {704, 576, 320, 240, SWS_AREA},     {352, 288, 1920, 1080, SWS_BILINEAR},
        {1280, 720, 640, 480, SWS_FAST_BILINEAR}, {176, 144, 176, 144, SWS_POINT},
    };
    for (const Case &c : cases) {
        BgraPicture pic(c.srcW, c.srcH);
        for (int n : {7, 4242}) {
            RenderSyntheticPicture(pic, n);
            const BgraPicture shown = Letterboxed(pic, c.dstW, c.dstH, c.flags);
            EXPECT_EQ(ReadFrameStamp(shown.pixels.data(), shown.width, shown.height, shown.stride), n)
                << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;
        }
    }
}

TEST(FrameStamp, ReadsAPictureWithPaddedRows)
{
    BgraPicture pic(400, 300);
    RenderSyntheticPicture(pic, 99);
    // Each row gets 64 extra bytes of 0x5A filler, so the reader must step by the stride it is
    // given, not width × 4.
    const int stride = pic.stride + 64;
    std::vector<uint8_t> padded(size_t(stride) * size_t(pic.height), 0x5A);
    for (int y = 0; y < pic.height; ++y)
        std::copy_n(pic.pixels.data() + size_t(y) * size_t(pic.stride), size_t(pic.stride),
                    padded.data() + size_t(y) * size_t(stride));
    EXPECT_EQ(ReadFrameStamp(padded.data(), pic.width, pic.height, stride), 99);
}

TEST(FrameStamp, AnswersMinusOneWithoutAStamp)
{
    BgraPicture pic(352, 288);
    // All black, all white, random bytes and plain bars must each give -1.
    std::fill(pic.pixels.begin(), pic.pixels.end(), 0);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), -1);
    std::fill(pic.pixels.begin(), pic.pixels.end(), 255);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), -1);
    std::mt19937 random(7);
    for (auto &b : pic.pixels)
        b = uint8_t(random() & 0xFF);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), -1);
    // Bars without the stamp's structure.
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            std::fill_n(pic.pixels.data() + size_t(y) * size_t(pic.stride) + size_t(x) * 4, 4,
                        uint8_t((x / 6) % 2 ? 255 : 0));
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), -1);
}

TEST(FrameStamp, RejectsDamagedStampsAndBadArguments)
{
    BgraPicture pic(352, 288);
    RenderSyntheticPicture(pic, 321);
    // Paint over the middle of the code on every row: Manchester pairs break.
    for (int y = 0; y < pic.height; ++y)
        std::fill_n(pic.pixels.data() + size_t(y) * size_t(pic.stride) + 170 * 4, 12 * 4, 0);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), pic.width, pic.height, pic.stride), -1);
    // A null buffer, a stride shorter than a row, a 20x20 picture and a zero height must each give
    // -1.
    EXPECT_EQ(ReadFrameStamp(nullptr, 352, 288, 352 * 4), -1);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), 352, 288, 100), -1);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), 20, 20, 80), -1);
    EXPECT_EQ(ReadFrameStamp(pic.pixels.data(), 352, 0, 352 * 4), -1);
}

TEST(SyntheticTone, IsAToneWithAClickEverySecond)
{
    const int rate = 8000;
    std::vector<int16_t> s(size_t(rate) * 2);
    // Arguments are: buffer, frames, starting frame, rate and channels. Here there is one channel
    // of 2 s.
    RenderSyntheticTone(s.data(), rate * 2, 0, rate, 1);
    auto peak = [&](int from, int to) {
        int p = 0;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::abs(int(s[size_t(i)])));
        return p;
    };
    // 29000 is close to the full scale of 32767; the tone between clicks is 0.3 × 32767 ≈ 9830.
    EXPECT_GT(peak(0, 40), 29000);            // click
    EXPECT_GT(peak(rate, rate + 40), 29000);  // next second's click
    EXPECT_NEAR(peak(100, rate - 100), 9830, 50);  // 0.3 of full scale
    // 1 kHz at 8 kHz: period of 8 samples.
    EXPECT_NEAR(s[100], s[108], 2);
    EXPECT_NEAR(s[102], -s[106], 2);
    // Stereo channels carry the same sound; a later start continues the timeline.
    std::vector<int16_t> st(200), later(100);
    RenderSyntheticTone(st.data(), 100, 0, rate, 2);
    RenderSyntheticTone(later.data(), 50, 50, rate, 2);
    // later starts at frame 50. In the interleaved stereo buffer, frame 50's first channel is
    // st[100] and its second is st[101].
    EXPECT_EQ(st[100], later[0]);
    EXPECT_EQ(st[100], st[101]);
}

}  // namespace
