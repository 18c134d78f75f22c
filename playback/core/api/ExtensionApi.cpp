// The recorder's clock and the cameras of a recording, as the libraries'
// extension table (playext.h) offers them: written once over the ports,
// with the same locks and last errors as the other entry points.
#include <algorithm>
#include <chrono>
#include <string>

#include "PortApi.h"

namespace playback::api {

namespace {

// How long a seek to a clock waits for the frame index to be complete, as a
// key-frame search waits for its part of it.
constexpr std::chrono::milliseconds kClockSeekBound{1000};

}  // namespace

bool PortApi::PictureClock(int32_t port, int64_t *clockMs)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!clockMs)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        if (!pl.CurrentPicture())
            return p.Result(false, PLAYAPI_ERR_NO_PICTURE);
        const int64_t clock = pl.PictureClockMs();
        if (clock < 0)
            return p.Result(false, PLAYAPI_ERR_NOT_SUPPORTED);
        *clockMs = clock;
        return true;
    });
}

bool PortApi::ClockRange(int32_t port, int64_t *firstMs, int64_t *lastMs)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!firstMs || !lastMs)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        int64_t first = -1, last = -1;
        if (!pl.ClockRange(&first, &last))
            return p.Result(false, PLAYAPI_ERR_NOT_SUPPORTED);
        *firstMs = first;
        *lastMs = last;
        return true;
    });
}

// The last frame whose clock is at or before the target, by the complete
// index (waited for a short while: it is usually complete long before a
// user asks), landed on as a seek to that frame number lands.
bool PortApi::SeekToClock(int32_t port, int64_t clockMs)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        if (pl.IsStream())
            return Fail(p, PLAYAPI_ERR_NOT_SUPPORTED, "seek to clock", {FailureCode::NotSeekable, "a stream"});
        bool late = false;
        const auto index = pl.IndexSettling([](const FrameIndex &) { return false; }, kClockSeekBound, &late);
        if (!index)
            return late ? Fail(p, PLAYAPI_ERR_NOT_READY, "seek to clock", {FailureCode::NotReady, ""})
                        : Fail(p, PLAYAPI_ERR_ORDER, "seek to clock",
                               {FailureCode::NotSeekable, "the recording could not be indexed"});
        if (!index->HasClock())
            return Fail(p, PLAYAPI_ERR_NOT_SUPPORTED, "seek to clock",
                        {FailureCode::NotSeekable, "the recording carries no recorder's clock"});
        const int64_t frame = index->FrameAtOrBeforeClock(clockMs);
        if (frame < 0)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek to clock",
                        {FailureCode::OutOfRange, "before the recording's first picture"});
        Failure why;
        if (!pl.SeekToFrame(frame, &why))
            return Fail(p, PLAYAPI_ERR_ORDER, "seek to clock", std::move(why));
        return p.Result(true, 0);
    });
}

bool PortApi::CameraCount(int32_t port, int32_t *count)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!count)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        *count = static_cast<int32_t>(std::max<size_t>(pl.Cameras().size(), 1));
        return true;
    });
}

bool PortApi::Camera(int32_t port, int32_t *camera)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!camera)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        *camera = pl.Camera();
        return true;
    });
}

// Opens the recording again on the chosen camera (its reader, its index),
// keeping the port's settings, and shows its first picture paused in the
// window the port played into, if it did.
bool PortApi::SelectCamera(int32_t port, int32_t camera)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        if (pl.IsStream())
            return p.Result(false, PLAYAPI_ERR_NOT_SUPPORTED);
        const size_t cameras = std::max<size_t>(pl.Cameras().size(), 1);
        if (camera < 0 || static_cast<size_t>(camera) >= cameras)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        const std::string path = pl.Path();
        const int previous = pl.Camera();
        // Only a window this file was played into: an older file's may be gone.
        pf_window *window = pl.PlayWindow();
        p.Close();
        int error = PLAYAPI_NOERROR;
        Failure why;
        auto pipeline = Pipeline::OpenFile(path, series_, &p, &error, &why, camera);
        if (!pipeline) {
            // The port keeps playing what it played, when that still opens.
            int ignored = PLAYAPI_NOERROR;
            if (auto again = Pipeline::OpenFile(path, series_, &p, &ignored, nullptr, previous)) {
                ApplyPortSettings(p, *again);
                p.Attach(std::move(again));
            }
            return Fail(p, error, "open camera " + std::to_string(camera) + " of " + path, std::move(why));
        }
        ApplyPortSettings(p, *pipeline);
        p.Attach(std::move(pipeline));
        Pipeline &opened = *p.Open();
        bool ok = true;
        if (window)
            ok = opened.Play(window) && opened.Pause(true) && opened.SeekToFrame(0);
        else
            ok = opened.Pause(true);
        return p.Result(ok, PLAYAPI_ERR_ORDER);
    });
}

}  // namespace playback::api
