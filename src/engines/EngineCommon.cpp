/*
 * Out-of-line helpers from EngineCommon.h: converting a successful colour read to percent, scaling
 * a region by picture-to-client ratios, and building a clip range from key-frame file offsets.
 */
#include "EngineCommon.h"

#include "EngineConversions.h"

bool ColoursToPercentIfRead(bool read, int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    if (read) {
        brightness = ColourLibraryToPercent(brightness);
        contrast = ColourLibraryToPercent(contrast);
        saturation = ColourLibraryToPercent(saturation);
        hue = ColourLibraryToPercent(hue);
    }
    return read;
}

bool ScaleRegionToPicture(pf_rect &rect, int32_t pictureWidth, int32_t pictureHeight, const pf_rect &client)
{
    const int32_t clientWidth = client.right - client.left;
    const int32_t clientHeight = client.bottom - client.top;
    // Guards the divisions below. For example, a 640x480 client and a 1280x960 picture give
    // factors 2.0 and 2.0.
    if (clientWidth <= 0 || clientHeight <= 0)
        return false;
    ScaleRect(rect, static_cast<double>(pictureWidth) / clientWidth, static_cast<double>(pictureHeight) / clientHeight);
    return true;
}

ClipRange KeyFrameClipRange(uint32_t headLength, bool startFound, int32_t startFilePos, int32_t endFilePos)
{
    ClipRange range;
    range.headLength = headLength;
    // headLength is stored first so the fallback start can read it back.
    range.startOffset = startFound ? startFilePos : range.headLength;
    range.endOffset = endFilePos;
    return range;
}
