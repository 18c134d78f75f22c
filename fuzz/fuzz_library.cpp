// A whole playback library on any bytes: the hik series' library (which also
// opens every container the readers know), its C entry points called
// in-process, no window and the dummy sound driver. Open the input as a
// file, play a few frames at 16x, step back and forward, seek, take JPEG and
// BMP snapshots into memory, close. Each call is bounded by the library's own
// waits; libFuzzer's -timeout catches a hang.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "playback/include/PlayM4.h"

namespace {

int32_t Port()
{
    static const int32_t port = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        int32_t p = -1;
        if (!PlayM4_GetPort(&p))
            fuzz::Fail("the library hands out no port");
        return p;
    }();
    return port;
}

// Waits (at most `limitMs`) until the port has shown `frames` frames.
void PlaySome(int32_t port, uint32_t frames, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const uint32_t shown = PlayM4_GetCurrentFrameNum(port);
        if (shown != 0xFFFFFFFFu && shown >= frames)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::ScratchFile file(".rec");
    const int32_t port = Port();
    if (!file.Write(data, size))
        fuzz::Fail("cannot write the scratch file");
    if (!PlayM4_OpenFile(port, file.Path().c_str()))
        return 0;

    const uint32_t total = PlayM4_GetFileTotalFrames(port);
    (void)PlayM4_GetFileTime(port);
    (void)PlayM4_GetCurrentFrameRate(port);
    int32_t width = 0, height = 0;
    const bool sized = PlayM4_GetPictureSize(port, &width, &height);

    PlayM4_Play(port, nullptr);
    for (int i = 0; i < 4; ++i)  // 1x -> 16x
        PlayM4_Fast(port);
    PlaySome(port, 3, 200);
    PlayM4_Pause(port, 1);
    PlayM4_OneByOneBack(port);
    PlayM4_OneByOne(port);
    PlayM4_SetPlayPos(port, 0.5f);
    if (total != 0xFFFFFFFFu && total > 0)
        PlayM4_SetCurrentFrameNum(port, total / 3);
    PlayM4_SetPlayedTimeEx(port, 40);
    PLAYM4_FRAME_POS pos{};
    PlayM4_GetKeyFramePos(port, 2, PLAYAPI_BY_FRAME_NUM, &pos);
    PlayM4_GetNextKeyFramePos(port, 1, PLAYAPI_BY_FRAME_NUM, &pos);

    // Snapshots into memory: BMP needs 4 bytes a pixel at most, plus its head.
    static std::vector<uint8_t> image;
    // Bounded: a picture too large for it is a refused snapshot, also a path.
    const size_t need = sized && width > 0 && height > 0 && width <= 16384 && height <= 16384
                            ? static_cast<size_t>(width) * static_cast<size_t>(height) * 4 + 1024
                            : 1024 * 1024;
    image.resize(std::min<size_t>(need, 64 * 1024 * 1024));
    uint32_t written = 0;
    PlayM4_GetJPEG(port, image.data(), static_cast<uint32_t>(image.size()), &written);
    PlayM4_GetBMP(port, image.data(), static_cast<uint32_t>(image.size()), &written);
    PlayM4_GetJPEG(port, image.data(), 16, &written);  // a buffer too small

    PlayM4_Stop(port);
    PlayM4_CloseFile(port);
    return 0;
}
