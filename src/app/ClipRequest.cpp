#include "ClipRequest.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr int64_t kClipSeconds = 10;
}

ClipSeconds DefaultClipRange(uint32_t played, uint32_t total)
{
    const int64_t length = std::min<int64_t>(kClipSeconds, total);
    int64_t start = std::max<int64_t>(0, static_cast<int64_t>(played) - kClipSeconds / 2);
    start = std::min<int64_t>(start, static_cast<int64_t>(total) - length);
    const int64_t end = start + length;
    return {static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX))};
}

bool ValidClipRange(const ClipSeconds &range, uint32_t total)
{
    return range.start >= 0 && range.start < range.end && static_cast<uint32_t>(range.end) <= total;
}

std::string SuggestedClipPath(const std::string &recording, const ClipSeconds &range)
{
    const fs::path source(recording);
    const std::string name = source.stem().string() + " " + std::to_string(range.start) + "-" +
                             std::to_string(range.end) + "s" + source.extension().string();
    return (source.parent_path() / name).string();
}
