// Picture files of decoded frames at their full size: JPEG through
// libjpeg-turbo, and uncompressed 32-bit BMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FFmpegPtr.h"

namespace playback {

// quality 1..100 (clamped). False when the picture cannot be converted.
bool EncodeJpeg(const AVFrame &frame, int quality, std::vector<uint8_t> &out);
bool EncodeBmp(const AVFrame &frame, std::vector<uint8_t> &out);
// A BMP file image of a tightly packed BGRA picture.
std::vector<uint8_t> BmpFromBgra(const uint8_t *bgra, int width, int height, int stride);
// I420 (Y, U, V planes, chroma at half size) to BGRA; false when `size` is
// too small for the dimensions.
bool I420ToBgra(const uint8_t *i420, size_t size, int width, int height, std::vector<uint8_t> &bgra);

}  // namespace playback
