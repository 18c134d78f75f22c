// The stepped scaler against swscale's one-step scale to BGRA, and the exact
// 2:1 plane reduction against a plain reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "FFmpegPtr.h"
#include "PictureScaler.h"
#include "PlaneHalving.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace playback_test {
namespace {

using playback::AVFramePtr;
using playback::PictureScaler;
using playback::PictureSettings;
using playback::PlanesView;

// Each output sample must equal the sum of its 2×2 source block plus 2, divided by 4, so halves
// round up: 10,10,11,11 gives 44/4 = 11, and 10,10,10,11 gives 43/4 = 10. An odd last column or
// row is dropped, so 3×3 yields one sample from its top-left block, and 1×4 yields none.
TEST(HalvePlaneTest, EverySampleIsTheRoundedMeanOfItsBlock)
{
    struct Case {
        int width, height, extraStride;
    };
    // A fixed seed makes a failing case repeat with the same bytes.
    std::mt19937 random(7);
    // Widths around the 16-sample vector steps, odd sides, padded strides.
    for (const Case c : {Case{2, 2, 0}, Case{3, 3, 0}, Case{1, 4, 0}, Case{31, 5, 3}, Case{32, 2, 0},
                         Case{33, 4, 7}, Case{34, 6, 0}, Case{64, 4, 64}, Case{97, 9, 1}, Case{1920, 4, 64}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " +" << c.extraStride);
        const int stride = c.width + c.extraStride;
        std::vector<uint8_t> src(static_cast<size_t>(stride) * c.height);
        for (auto &v : src)
            v = static_cast<uint8_t>(random());
        // Five spare bytes per output row must keep kGuard, which catches a write past ow. When
        // width is 1, ow is 0 and every byte of the row is a guard.
        const int ow = c.width / 2, oh = c.height / 2, outStride = ow + 5;
        constexpr uint8_t kGuard = 0xA5;
        // One byte past the last row is checked at the end, to catch writes past the final output
        // row.
        std::vector<uint8_t> out(static_cast<size_t>(outStride) * std::max(oh, 1) + 1, kGuard);
        playback::HalvePlane(src.data(), stride, c.width, c.height, out.data(), outStride);
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                const uint8_t *a = &src[static_cast<size_t>(2 * y) * stride + 2 * x];
                // This is the plain reference: the block's top-left sample is at (2x, 2y), and its
                // lower pair is one source stride further on.
                const int want = (a[0] + a[1] + a[stride] + a[stride + 1] + 2) / 4;
                ASSERT_EQ(out[static_cast<size_t>(y) * outStride + x], want) << "at " << x << "," << y;
            }
            for (int x = ow; x < outStride; ++x)
                ASSERT_EQ(out[static_cast<size_t>(y) * outStride + x], kGuard) << "wrote past the row";
        }
        EXPECT_EQ(out.back(), kGuard);
    }
}

// A picture with smooth content and detail at a few pixels' period, as a
// camera's picture has, in any 8-bit planar YUV format.
AVFramePtr MakePicture(int width, int height, AVPixelFormat format, AVColorRange range = AVCOL_RANGE_MPEG,
                       AVColorSpace space = AVCOL_SPC_UNSPECIFIED)
{
    AVFramePtr frame = playback::MakeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    frame->color_range = range;
    frame->colorspace = space;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 3; ++p) {
        const int sx = p ? d->log2_chroma_w : 0, sy = p ? d->log2_chroma_h : 0;
        const int pw = AV_CEIL_RSHIFT(width, sx), ph = AV_CEIL_RSHIFT(height, sy);
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                // Coordinates are taken in luma positions (x << sx), so each chroma pattern
                // follows the picture's position whatever the subsampling.
                const double fx = static_cast<double>(x << sx), fy = static_cast<double>(y << sy);
                // Luma ramps from 40 to about 190 across the width, plus or minus 30, so it stays
                // within 10..220. Chroma is 128 plus or minus 50, with a period that differs per
                // plane. No value can overflow uint8_t.
                const double v = p == 0 ? 40 + 150.0 * fx / width + 30 * std::sin(fx / 9) * std::cos(fy / 7)
                                        : 128 + 50 * std::sin(fx / (40.0 + 30 * p)) * std::cos(fy / 50);
                frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return frame;
}

// swscale's one-step bicubic scale to BGRA, the reference picture.
std::vector<uint8_t> OneStep(const AVFrame &frame, const PlanesView &part, int dw, int dh,
                             const playback::ColorAdjust &color = {}, int flags = SWS_BICUBIC)
{
    // Only the region described by `part` is scaled, using its width, height, planes and strides,
    // so the reference can be made for a sub-rectangle as well as for the whole frame.
    playback::SwsContextPtr sws(sws_getContext(part.width, part.height, static_cast<AVPixelFormat>(frame.format), dw,
                                               dh, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
    EXPECT_TRUE(sws);
    if (!sws)
        return {};
    // YUVJ420P is treated as full range even when the frame's range tag says otherwise.
    const bool full = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P;
    // BT.709 coefficients are used only when the frame is tagged BT.709. Every other space gets
    // swscale's default.
    const int space = frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // The setting maps to a 16.16 gain where 64 is unity. 64 gives (100·65536+50)/100 = 65536. 128
    // gives 131072, which is 2.0. 0 gives 0. 20 gives (−68+100)·65536/100 ≈ 20972, about 0.32,
    // because the integer division truncates −68.75.
    const auto gain = [](int v) { return ((((v - 64) * 100 / 64) + 100) * (1 << 16) + 50) / 100; };
    // The output is RGB with default coefficients and full range. Brightness uses the same scale
    // as the gain but without the +100 offset, so 64 adds nothing.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), full ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             (((color.brightness - 64) * 100 / 64) * (1 << 16) + 50) / 100, gain(color.contrast),
                             gain(color.saturation));
    // Spare bytes past the picture are dropped afterwards, so the comparison covers exactly dw×dh
    // tightly packed BGRA pixels.
    std::vector<uint8_t> out(static_cast<size_t>(dw) * 4 * dh + 64);
    uint8_t *dst[4] = {out.data()};
    int strides[4] = {dw * 4};
    EXPECT_GT(sws_scale(sws.get(), part.planes, part.strides, 0, part.height, dst, strides), 0);
    out.resize(static_cast<size_t>(dw) * 4 * dh);
    return out;
}

// The output has the same packed layout as OneStep's, so the two vectors compare byte for byte. A
// false return from Scale fails the test.
std::vector<uint8_t> Stepped(PictureScaler &scaler, const AVFrame &frame, const PlanesView &part, int dw, int dh,
                             const PictureSettings &settings)
{
    std::vector<uint8_t> out(static_cast<size_t>(dw) * 4 * dh + 64);
    EXPECT_TRUE(scaler.Scale(frame, part, dw, dh, settings, out.data(), dw * 4));
    out.resize(static_cast<size_t>(dw) * 4 * dh);
    return out;
}

// Peak signal to noise ratio over the colour channels, in dB.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
        ++n;
    }
    // Identical pictures return 99 rather than dividing by a zero error.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// In BGRA, channel 0 is blue, 1 is green and 2 is red.
double MeanOfChannel(const std::vector<uint8_t> &bgra, int channel)
{
    double sum = 0;
    for (size_t i = static_cast<size_t>(channel); i < bgra.size(); i += 4)
        sum += bgra[i];
    return sum / static_cast<double>(bgra.size() / 4);
}

TEST(PictureScalerTest, MatchesTheOneStepScaleAtEverySize)
{
    struct Case {
        int width, height;
        AVPixelFormat format;
        int dw, dh;
    };
    // 1080p into the designed panel (halved once), 4K (halved twice), a
    // picture drawn at its own size, an enlargement, sides that cannot be
    // halved, and formats that take the one-step path.
    const Case cases[] = {
        {1920, 1080, AV_PIX_FMT_YUV420P, 608, 342},  {3840, 2160, AV_PIX_FMT_YUV420P, 608, 342},
        {704, 576, AV_PIX_FMT_YUV420P, 704, 576},    {352, 288, AV_PIX_FMT_YUV420P, 608, 498},
        {1918, 1078, AV_PIX_FMT_YUV420P, 606, 340},  {704, 576, AV_PIX_FMT_YUVJ420P, 300, 244},
        {1920, 1080, AV_PIX_FMT_YUV422P, 608, 342},  {1280, 720, AV_PIX_FMT_YUV444P, 640, 360},
    };
    // Reusing one scaler means each case also checks that a change of size or format is picked up
    // from the previous one.
    PictureScaler scaler;  // one scaler through every size, as a port whose stream changes size
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << av_get_pix_fmt_name(c.format)
                                        << " -> " << c.dw << "x" << c.dh);
        const AVFramePtr frame = MakePicture(c.width, c.height, c.format);
        ASSERT_TRUE(frame);
        const PlanesView part = playback::PlanesOf(*frame);
        // The high-quality path must stay within about 5 levels RMS of swscale's bicubic one-step
        // scale.
        EXPECT_GT(Psnr(Stepped(scaler, *frame, part, c.dw, c.dh, {}), OneStep(*frame, part, c.dw, c.dh)), 34.0);
        PictureSettings fast;  // fast bilinear, no halving: against swscale's own fast one-step scale
        fast.highQuality = false;
        EXPECT_GT(Psnr(Stepped(scaler, *frame, part, c.dw, c.dh, fast),
                       OneStep(*frame, part, c.dw, c.dh, {}, SWS_FAST_BILINEAR)),
                  30.0);
    }
}

TEST(PictureScalerTest, DrawsTheGivenPartOfThePicture)
{
    const AVFramePtr frame = MakePicture(1920, 1080, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(frame);
    // The right-hand lower quarter, as a display region selects it.
    PlanesView part;
    part.width = 960;
    part.height = 540;
    for (int i = 0; i < 3; ++i) {
        const int shift = i ? 1 : 0;
        // For 4:2:0, chroma offsets are halved: the chroma planes start 270 rows and 480 columns
        // in, while luma starts 540 rows and 960 columns in.
        part.planes[i] = frame->data[i] + (540 >> shift) * frame->linesize[i] + (960 >> shift);
        part.strides[i] = frame->linesize[i];
    }
    PictureScaler scaler;
    const auto stepped = Stepped(scaler, *frame, part, 400, 226, {});
    EXPECT_GT(Psnr(stepped, OneStep(*frame, part, 400, 226)), 34.0);
    // The result must be far from a scale of the whole frame. Without this check, a scaler that
    // ignored the plane offsets could still pass.
    EXPECT_LT(Psnr(stepped, OneStep(*frame, playback::PlanesOf(*frame), 400, 226)), 25.0) << "drew the whole picture";
}

TEST(PictureScalerTest, AppliesTheColourOfThePictureAndTheSettings)
{
    struct Case {
        AVColorRange range;
        AVColorSpace space;
        playback::ColorAdjust color;
    };
    // Since 64 maps to unity, the later cases raise one setting, lower or double others, and set
    // one to zero against the neutral first two.
    const Case cases[] = {
        {AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, {}},
        {AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, {}},
        {AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, {110, 64, 64, 64}},
        {AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, {64, 20, 128, 64}},
        {AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, {64, 64, 0, 64}},
    };
    // A shared scaler must rebuild its colour conversion when only the range, space or adjustments
    // change, not the size.
    PictureScaler scaler;  // one scaler, so that each case also changes the colour of the last
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " space " << c.space << " b/c/s "
                                        << c.color.brightness << "/" << c.color.contrast << "/"
                                        << c.color.saturation);
        const AVFramePtr frame = MakePicture(1920, 1080, AV_PIX_FMT_YUV420P, c.range, c.space);
        ASSERT_TRUE(frame);
        PictureSettings settings;
        settings.color = c.color;
        // Both pictures are scaled with the same ColorAdjust, so any difference comes from the
        // path rather than the settings.
        const auto stepped = Stepped(scaler, *frame, playback::PlanesOf(*frame), 608, 342, settings);
        const auto reference = OneStep(*frame, playback::PlanesOf(*frame), 608, 342, c.color);
        EXPECT_GT(Psnr(stepped, reference), 34.0);
        // swscale's unscaled and scaled conversions of full range round
        // differently, by about a level.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(MeanOfChannel(stepped, channel), MeanOfChannel(reference, channel), 1.5);
    }
}

// With zero saturation, blue, green and red of each pixel must agree within 2 levels. Comparing
// the B–G and G–R pairs bounds B–R at 4.
TEST(PictureScalerTest, NoSaturationDrawsGrey)
{
    const AVFramePtr frame = MakePicture(1920, 1080, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(frame);
    PictureSettings settings;
    settings.color.saturation = 0;
    PictureScaler scaler;
    const auto grey = Stepped(scaler, *frame, playback::PlanesOf(*frame), 608, 342, settings);
    int largestSpread = 0;
    for (size_t i = 0; i + 3 < grey.size(); i += 4)
        largestSpread = std::max({largestSpread, std::abs(grey[i] - grey[i + 1]), std::abs(grey[i + 1] - grey[i + 2])});
    EXPECT_LE(largestSpread, 2);
}

}  // namespace
}  // namespace playback_test
