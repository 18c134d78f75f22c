// What the video thread does with the picture it puts on display: hands it
// to the display callback (I420, every picture, for callers that draw or
// record themselves) and draws it into the port's window through
// VideoOutput. While playing fast it draws at most about 60 pictures a
// second, scaled cheaply, since nobody can see more; the callback still
// gets every picture.
//
// Thread: the video thread, except the window, which the command that
// starts playing sets and any thread may read.
#pragma once

#include <atomic>
#include <chrono>

#include "FFmpegPtr.h"
#include "PictureSettings.h"
#include "VideoOutput.h"
#include "playback/include/pf_window.h"

namespace playback {

class Presenter {
public:
    using WallClock = std::chrono::steady_clock;
    static constexpr auto kMinFastInterval = std::chrono::microseconds(1'000'000 / 60);

    void SetWindow(pf_window *window) { window_ = window; }

    // `frame` (shown at `timeUs`) is now the picture on display: the
    // display callback gets it, and the window too when `draw`.
    void Show(const AVFrame &frame, int64_t timeUs, PictureSettings settings, bool draw, bool fast);
    // Draws the picture on display again (a new window, colour or region).
    void Redraw(const AVFrame &frame, const PictureSettings &settings);
    // The picture on display is not drawn yet (stopped, or not drawn while fast).
    void Forget() { drawn_ = false; }
    bool Drawn() const { return drawn_; }
    // While playing fast: whether enough time went by since the last picture
    // was drawn to draw another.
    bool DueToDraw(bool fast) const { return !fast || WallClock::now() - lastDrawn_ >= kMinFastInterval; }

private:
    void Draw(const AVFrame &frame, const PictureSettings &settings);

    std::atomic<pf_window *> window_{nullptr};
    VideoOutput output_;
    I420Packer i420_;  // the display callback's copy, one buffer for every picture
    bool drawn_ = false;  // the picture on display has been drawn
    bool announcedFirst_ = false;  // the first picture drawn was reported
    WallClock::time_point lastDrawn_{};
};

}  // namespace playback
