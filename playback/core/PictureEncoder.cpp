/*
 * Turns a decoded frame into a JPEG or BMP file image. The frame is first converted to BGRA with
 * ConvertToBgra, and both encoders read that result as rows of width*4 bytes. JPEG then goes
 * through a TurboJPEG handle, while BMP gets a 54-byte header followed by the rows bottom-up.
 * I420ToBgra copies a caller's planes into an FFmpeg frame and reuses the same conversion.
 */
#include "PictureEncoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "VideoOutput.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace playback {
namespace {

struct TjDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
struct TjBufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

// Little-endian, low byte first, as the BMP header fields are stored.
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t value)
{
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t value)
{
    Put16(v, at, value & 0xFFFF);
    Put16(v, at + 2, value >> 16);
}

}  // namespace

bool EncodeJpeg(const AVFrame &frame, int quality, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> bgra;
    if (!ConvertToBgra(frame, bgra))
        return false;
    // The handle, and later the output buffer, belong to unique_ptrs, so every return frees them.
    std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
    if (!tj)
        return false;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // For example, 0 becomes 1 and 150 becomes 100.
    quality = std::clamp(quality, 1, 100);
    // Full chroma at the top qualities: a snapshot should look like the frame.
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    // TJPF_BGRX ignores the fourth byte of each pixel, and the pitch of width*4 assumes rows with
    // no padding.
    const int rc = tjCompress2(tj.get(), bgra.data(), frame.width, frame.width * 4, frame.height, TJPF_BGRX,
                               &jpeg, &size, subsampling, quality, TJFLAG_ACCURATEDCT);
    // Taken before rc is checked, so a buffer TurboJPEG allocated is freed on failure too.
    std::unique_ptr<unsigned char, TjBufferDeleter> owned(jpeg);
    if (rc != 0 || !jpeg || size == 0)
        return false;
    out.assign(jpeg, jpeg + size);
    return true;
}

std::vector<uint8_t> BmpFromBgra(const uint8_t *bgra, int width, int height, int stride)
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    // 54 is the 14-byte file header plus the 40-byte info header. Zero-filling leaves compression,
    // resolution and palette counts at 0. For example, 640x480 gives 1,228,800 pixel bytes and a
    // file size of 1,228,854.
    std::vector<uint8_t> out(54 + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<uint32_t>(width));
    Put32(out, 22, static_cast<uint32_t>(height));  // positive: rows bottom-up
    Put16(out, 26, 1);
    Put16(out, 28, 32);
    Put32(out, 34, static_cast<uint32_t>(imageBytes));
    for (int y = 0; y < height; ++y) {
        // Source row y lands at row height-1-y. With 4-byte pixels, no row needs padding to a
        // multiple of 4.
        uint8_t *row = out.data() + 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row, bgra + static_cast<size_t>(y) * static_cast<size_t>(stride), rowBytes);
        for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = 0xFF;
    }
    return out;
}

bool EncodeBmp(const AVFrame &frame, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> bgra;
    if (!ConvertToBgra(frame, bgra))
        return false;
    out = BmpFromBgra(bgra.data(), frame.width, frame.height, frame.width * 4);
    return true;
}

bool I420ToBgra(const uint8_t *i420, size_t size, int width, int height, std::vector<uint8_t> &bgra)
{
    // Bounding each side at 16384 keeps width*height and the int strides within range.
    if (!i420 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    // Chroma sides round up for odd sizes: a 5x3 picture has 3x2 chroma, so need is 15 + 2*6 = 27
    // bytes.
    const size_t cw = static_cast<size_t>(width + 1) / 2, ch = static_cast<size_t>(height + 1) / 2;
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * cw * ch;
    if (size < need)
        return false;
    // Into a frame of FFmpeg's own padded planes: swscale may read past the
    // end of a row, which the caller's exact buffer does not allow.
    AVFramePtr frame = MakeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    if (!frame || av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // The planes lie back to back: Y of width*height bytes, then U of cw*ch bytes, then V.
    const uint8_t *src[3] = {i420, i420 + static_cast<size_t>(width) * height,
                             i420 + static_cast<size_t>(width) * height + cw * ch};
    const int srcStride[3] = {width, static_cast<int>(cw), static_cast<int>(cw)};
    av_image_copy_plane(frame->data[0], frame->linesize[0], src[0], srcStride[0], width, height);
    av_image_copy_plane(frame->data[1], frame->linesize[1], src[1], srcStride[1], static_cast<int>(cw),
                        static_cast<int>(ch));
    av_image_copy_plane(frame->data[2], frame->linesize[2], src[2], srcStride[2], static_cast<int>(cw),
                        static_cast<int>(ch));
    return ConvertToBgra(*frame, bgra);
}

}  // namespace playback
