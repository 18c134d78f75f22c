/*
 * Implements Port's pipeline swap and close, its failure record, its settings, and the notices its
 * pipeline's threads raise. The pipeline pointer changes only under pipelineMutex_, and the old
 * pipeline is destroyed after that lock is released. Settings sit under settingsMutex_. The notice
 * handlers copy what they need under that lock and call out after releasing it, so a callback may
 * call the setters without deadlocking.
 */
#include "Port.h"

#include <utility>

namespace playback {

void Port::Attach(std::unique_ptr<Pipeline> pipeline)
{
    // The replaced pipeline is moved here and destroyed at function end, after the query lock is
    // released, so joining its threads never holds up queries.
    std::unique_ptr<Pipeline> previous;
    {
        std::lock_guard lock(pipelineMutex_);
        previous = std::exchange(pipeline_, std::move(pipeline));
    }
}

void Port::Close()
{
    // Shutdown runs before the query lock is taken: a query blocked inside the pipeline holds that
    // lock, and it releases it only once Shutdown makes it return.
    if (pipeline_)
        pipeline_->Shutdown();  // a query waiting inside the pipeline returns now
    std::unique_ptr<Pipeline> closing;
    {
        std::lock_guard lock(pipelineMutex_);
        closing = std::move(pipeline_);
    }
    closing.reset();  // joins its threads, without holding the query lock
}

void Port::SetFailure(Failure failure)
{
    std::lock_guard lock(failureMutex_);
    failure_ = std::move(failure);
}

Failure Port::LastFailure() const
{
    std::lock_guard lock(failureMutex_);
    return failure_;
}

void Port::ResetSettings()
{
    std::lock_guard lock(settingsMutex_);
    // Colour, region, quality, quarter and the draw and display callbacks all go back to
    // PictureSettings defaults.
    picture_ = PictureSettings{};
    fileEnd_ = nullptr;
    indexReady_ = nullptr;
    endWindow_ = nullptr;
    endMessage_ = 0;
    // Full volume, matching the member's initial value.
    volume_ = 0xFFFF;
}

void Port::SetFileEndCallback(std::function<void()> callback)
{
    std::lock_guard lock(settingsMutex_);
    fileEnd_ = std::move(callback);
}

void Port::SetFileEndMessage(pf_window *window, uint32_t message)
{
    std::lock_guard lock(settingsMutex_);
    endWindow_ = window;
    endMessage_ = message;
}

void Port::SetIndexCallback(std::function<void()> callback)
{
    std::lock_guard lock(settingsMutex_);
    indexReady_ = std::move(callback);
}

void Port::SetColor(const ColorAdjust &color)
{
    std::lock_guard lock(settingsMutex_);
    picture_.color = color;
}

ColorAdjust Port::Color() const
{
    std::lock_guard lock(settingsMutex_);
    return picture_.color;
}

void Port::SetRegion(std::optional<pf_rect> region)
{
    std::lock_guard lock(settingsMutex_);
    picture_.region = region;
}

void Port::SetHighQuality(bool high)
{
    std::lock_guard lock(settingsMutex_);
    picture_.highQuality = high;
}

void Port::SetQuarter(bool quarter)
{
    std::lock_guard lock(settingsMutex_);
    picture_.quarter = quarter;
}

bool Port::Quarter() const
{
    std::lock_guard lock(settingsMutex_);
    return picture_.quarter;
}

void Port::SetDrawCallback(decltype(PictureSettings::draw) draw)
{
    std::lock_guard lock(settingsMutex_);
    picture_.draw = std::move(draw);
}

void Port::SetDisplayCallback(decltype(PictureSettings::display) display)
{
    std::lock_guard lock(settingsMutex_);
    picture_.display = std::move(display);
}

void Port::SetVolume(uint16_t volume)
{
    std::lock_guard lock(settingsMutex_);
    volume_ = volume;
}

uint16_t Port::Volume() const
{
    std::lock_guard lock(settingsMutex_);
    return volume_;
}

void Port::OnFileEnd()
{
    std::function<void()> callback;
    pf_window *window = nullptr;
    uint32_t message = 0;
    {
        std::lock_guard lock(settingsMutex_);
        // The copies let the notice go out without holding settingsMutex_. A message of 0 counts
        // as no message, and the port number travels as its first parameter.
        callback = fileEnd_;
        window = endWindow_;
        message = endMessage_;
    }
    // One notice per end: the callback when there is one, else the message.
    if (callback)
        callback();
    else if (window && message != 0)
        pf_post_message(window, message, static_cast<uintptr_t>(number_), 0);
}

void Port::OnIndexReady()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(settingsMutex_);
        // The callback is copied so that it runs outside the lock.
        callback = indexReady_;
    }
    if (callback)
        callback();
}

// The pipeline's threads get a copy, so they never hold the settings lock while drawing.
PictureSettings Port::CurrentSettings()
{
    std::lock_guard lock(settingsMutex_);
    return picture_;
}

}  // namespace playback
