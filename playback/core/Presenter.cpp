#include "Presenter.h"

#include "Diagnostics.h"

namespace playback {

void Presenter::Show(const AVFrame &frame, int64_t timeUs, PictureSettings settings, bool draw, bool fast)
{
    if (settings.display) {
        const std::span<const uint8_t> i420 = i420_.Pack(frame);
        if (!i420.empty())
            settings.display(i420.data(), static_cast<int>(i420.size()), frame.width, frame.height,
                             timeUs / 1000);
    }
    drawn_ = false;
    if (draw) {
        if (fast)
            settings.highQuality = false;  // pictures fly by: scale them cheaply
        Draw(frame, settings);
    }
}

void Presenter::Redraw(const AVFrame &frame, const PictureSettings &settings) { Draw(frame, settings); }

void Presenter::Draw(const AVFrame &frame, const PictureSettings &settings)
{
    pf_window *window = window_.load();
    output_.Present(window, frame, settings);
    // One line per opened file, so that a run with PLAYER_DEBUG set (and the
    // tests of the whole program) can tell that pictures really reach a window.
    if (window && !announcedFirst_) {
        announcedFirst_ = true;
        Diagnose("video: first picture drawn, %dx%d", frame.width, frame.height);
    }
    drawn_ = true;
    lastDrawn_ = WallClock::now();
}

}  // namespace playback
