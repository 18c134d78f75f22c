// The synthetic test pattern: pictures that show their frame number as large
// digits and as a frame stamp (FrameStamp.h) over moving content, and a tone
// of 1 kHz with a short click at the start of every second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A BGRA picture owning its pixels; rows are `stride` bytes apart.
struct BgraPicture {
    BgraPicture(int w, int h) : width(w), height(h), stride(w * 4), pixels(size_t(stride) * size_t(h)) {}
    int width;
    int height;
    int stride;
    std::vector<uint8_t> pixels;
};

// Paints frame `frameNumber` of the pattern into `picture`.
void RenderSyntheticPicture(BgraPicture &picture, int frameNumber);

// Fills `count` samples per channel (interleaved, 16-bit) of the tone,
// starting at sample `firstSample` of the timeline.
void RenderSyntheticTone(int16_t *samples, int count, int64_t firstSample, int sampleRate,
                         int channels);
