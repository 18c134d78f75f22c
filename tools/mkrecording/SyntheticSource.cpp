/*
 * Paints each pattern frame in BGRA, with the layers in a fixed order: a textured background over
 * the whole picture, a bouncing box, the frame number as seven-segment digits on a black panel,
 * and then the frame stamp. All of them depend only on the frame number and the picture size, so
 * the same frame always looks the same. The tone is a function of the absolute sample index, so it
 * continues seamlessly across calls.
 */
#include "SyntheticSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "FrameStamp.h"

namespace {

struct Colour {
    uint8_t b, g, r;
};

void FillRect(BgraPicture &pic, int x0, int y0, int x1, int y1, Colour c)
{
    // Clipping lets callers pass rectangles partly outside the picture. An empty or inverted
    // rectangle paints nothing.
    x0 = std::clamp(x0, 0, pic.width);
    x1 = std::clamp(x1, 0, pic.width);
    y0 = std::clamp(y0, 0, pic.height);
    y1 = std::clamp(y1, 0, pic.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t *p = pic.pixels.data() + size_t(y) * size_t(pic.stride) + size_t(x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    }
}

// A colour field that scrolls diagonally with fine texture: real work for
// the encoder's motion search in every frame.
void PaintBackground(BgraPicture &pic, int frame)
{
    // The texture moves 3 pixels right and 1.5 down per frame (shift / 2 truncates).
    const int shift = frame * 3;
    for (int y = 0; y < pic.height; ++y) {
        uint8_t *p = pic.pixels.data() + size_t(y) * size_t(pic.stride);
        for (int x = 0; x < pic.width; ++x, p += 4) {
            const int u = x + shift, v = y + shift / 2;
            p[0] = uint8_t(64 + ((u * 2) & 127));
            p[1] = uint8_t(48 + ((v * 3) & 127));
            // Bit 4 of u ^ v gives a checkerboard of 16-pixel squares in the red channel.
            p[2] = uint8_t(((u ^ v) & 16) ? 170 : 90);
            p[3] = 255;
        }
    }
}

// Seven-segment digits: segments a..g as bits 0..6.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void PaintDigit(BgraPicture &pic, int digit, int x, int y, int w, int h, Colour c)
{
    // Stroke thickness is at least 2 pixels. The middle bar is centred on mid and uses t - t / 2
    // below it, so an odd t still gives t rows.
    const int t = std::max(2, w / 5);  // stroke thickness
    const int mid = y + h / 2;
    const uint8_t s = kSegments[digit];
    if (s & 0x01) FillRect(pic, x, y, x + w, y + t, c);                          // a
    if (s & 0x02) FillRect(pic, x + w - t, y, x + w, mid, c);                    // b
    if (s & 0x04) FillRect(pic, x + w - t, mid, x + w, y + h, c);                // c
    if (s & 0x08) FillRect(pic, x, y + h - t, x + w, y + h, c);                  // d
    if (s & 0x10) FillRect(pic, x, mid, x + t, y + h, c);                        // e
    if (s & 0x20) FillRect(pic, x, y, x + t, mid, c);                            // f
    if (s & 0x40) FillRect(pic, x, mid - t / 2, x + w, mid + t - t / 2, c);      // g
}

void PaintNumber(BgraPicture &pic, int number)
{
    std::string text = std::to_string(number);
    // Numbers are padded to at least four digits; longer numbers keep all their digits and get
    // narrower.
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    const int h = pic.height * 28 / 100;
    // At 704x576: h = 161, w = min(80, 563 / 4 * 3 / 4 = 105) = 80, gap = 26, total = 398, x0 =
    // 153, y0 = 126.
    const int w = std::min(h / 2, pic.width * 8 / 10 / int(text.size()) * 3 / 4);
    const int gap = w / 3;
    const int total = int(text.size()) * (w + gap) - gap;
    const int x0 = (pic.width - total) / 2;
    const int y0 = pic.height * 22 / 100;
    FillRect(pic, x0 - gap, y0 - gap, x0 + total + gap, y0 + h + gap, {0, 0, 0});
    for (size_t i = 0; i < text.size(); ++i)
        PaintDigit(pic, text[i] - '0', x0 + int(i) * (w + gap), y0, w, h, {255, 255, 255});
}

// A box bouncing across the lower part of the picture.
void PaintMovingBox(BgraPicture &pic, int frame)
{
    const int side = std::max(8, pic.height / 6);
    const int spanX = std::max(1, pic.width - side);
    const int spanY = std::max(1, pic.height * 40 / 100 - side);
    // A triangle wave in each axis. At 704x576: side = 96 and spanX = 608, so frame 100 gives px =
    // 700 and x = 1216 - 700 = 516. The y range is 334 to 468, so the box stays inside the
    // picture.
    const int px = (frame * 7) % (2 * spanX), py = (frame * 5) % (2 * spanY);
    const int x = px < spanX ? px : 2 * spanX - px;
    const int y = pic.height * 58 / 100 + (py < spanY ? py : 2 * spanY - py);
    FillRect(pic, x, y, x + side, y + side, {40, 200, 250});
}

}  // namespace

void RenderSyntheticPicture(BgraPicture &picture, int frameNumber)
{
    PaintBackground(picture, frameNumber);
    PaintMovingBox(picture, frameNumber);
    PaintNumber(picture, frameNumber);
    DrawFrameStamp(picture.pixels.data(), picture.width, picture.height, picture.stride,
                   frameNumber);
}

void RenderSyntheticTone(int16_t *samples, int count, int64_t firstSample, int sampleRate,
                         int channels)
{
    constexpr double kToneHz = 1000.0;
    constexpr double kToneLevel = 0.3 * 32767;
    constexpr double kClickLevel = 0.9 * 32767;
    // 40 samples at 8 kHz, 80 at 16 kHz.
    const int64_t clickLength = sampleRate / 200;  // 5 ms
    for (int i = 0; i < count; ++i) {
        const int64_t n = firstSample + i;
        double value = kToneLevel * std::sin(2 * std::numbers::pi * kToneHz * double(n) / sampleRate);
        // During the first 5 ms of every second, the sine is replaced by a square wave with an
        // 8-sample period, which is 1 kHz at 8 kHz sampling.
        if (n % sampleRate < clickLength)
            value = (n % 8 < 4) ? kClickLevel : -kClickLevel;
        // Every channel receives the same sample value.
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(value));
    }
}
