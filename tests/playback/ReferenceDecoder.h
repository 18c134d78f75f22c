// The reference: every frame of a recording as FFmpeg itself decodes it, in
// presentation order, with its time, converted to BGRA at full size. The
// libraries' pictures are compared against these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace playback_test {

struct ReferenceFrame {
    int64_t timeUs = 0;  // from the first frame's time
    std::vector<uint8_t> bgra;
};

struct ReferenceVideo {
    int width = 0;
    int height = 0;
    std::vector<ReferenceFrame> frames;
    // The frame FFmpeg shows at time t: the last one starting at or before t.
    int FrameAt(int64_t timeUs) const;
    // The frame most like `bgra` (same size), and its PSNR in dB.
    int BestMatch(const std::vector<uint8_t> &bgra, double *psnr = nullptr) const;
};

ReferenceVideo DecodeReference(const std::string &path);

// PSNR in dB of two BGRA pictures of the same size, over B, G and R.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);
// Decodes a JPEG file image to BGRA; false when it is not a JPEG.
bool DecodeJpeg(const uint8_t *data, size_t size, std::vector<uint8_t> &bgra, int *width, int *height);

}  // namespace playback_test
