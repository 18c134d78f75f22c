// One playback port of a library: the pipeline of what is open on it, the
// last error of the last call, and the settings that outlive an open file
// (callbacks, end message, colour, region, volume, ...), which the
// pipeline's threads read through PipelineEvents.
//
// Locks: every library call that acts on a port holds Lock() for its whole
// duration, which may include a bounded wait for the pipeline (a step, a
// seek). Queries hold QueryLock() instead, which only keeps the pipeline from
// being replaced or closed meanwhile, so that a query from a second thread
// never waits behind a command. The settings have their own lock so that
// the pipeline's threads never wait for a library call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Pipeline.h"
#include "PictureSettings.h"
#include "playback/include/pf_window.h"

namespace playback {

class Port final : public PipelineEvents {
public:
    explicit Port(int number) : number_(number) {}
    ~Port() override { Close(); }

    int Number() const { return number_; }
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(apiMutex_); }
    std::unique_lock<std::mutex> QueryLock() { return std::unique_lock(pipelineMutex_); }

    // Under Lock() or QueryLock(); the pipeline's query operations are safe
    // from any thread, its commands are for the holder of Lock().
    Pipeline *Open() const { return pipeline_.get(); }
    // Under Lock().
    void Attach(std::unique_ptr<Pipeline> pipeline);
    void Close();  // stops the pipeline's threads and joins them
    int LastError() const { return lastError_; }
    // Records the outcome of a call and answers `ok`.
    bool Result(bool ok, int errorWhenFalse)
    {
        lastError_ = ok ? 0 : errorWhenFalse;
        return ok;
    }
    void SetError(int error) { lastError_ = error; }
    // The reason of the last failed open, seek or snapshot (none since the
    // port's last open, or since it was handed out). Any thread: it has a
    // lock of its own, so asking never waits behind a command.
    void SetFailure(Failure failure);
    Failure LastFailure() const;

    // Settings, from any thread.
    void ResetSettings();  // a port handed back forgets its caller's registrations
    void SetFileEndCallback(std::function<void()> callback);
    void SetFileEndMessage(pf_window *window, uint32_t message);
    void SetIndexCallback(std::function<void()> callback);
    void SetColor(const ColorAdjust &color);
    ColorAdjust Color() const;
    void SetRegion(std::optional<pf_rect> region);
    void SetHighQuality(bool high);
    void SetQuarter(bool quarter);
    bool Quarter() const;
    void SetDrawCallback(decltype(PictureSettings::draw) draw);
    void SetDisplayCallback(decltype(PictureSettings::display) display);
    void SetVolume(uint16_t volume);
    uint16_t Volume() const;

    // PipelineEvents.
    void OnFileEnd() override;
    void OnIndexReady() override;
    PictureSettings CurrentSettings() override;

private:
    const int number_;
    std::mutex apiMutex_;
    std::mutex pipelineMutex_;  // held to replace pipeline_ and by queries
    std::unique_ptr<Pipeline> pipeline_;
    std::atomic<int> lastError_{0};
    mutable std::mutex failureMutex_;
    Failure failure_;

    mutable std::mutex settingsMutex_;
    PictureSettings picture_;
    std::function<void()> fileEnd_;
    std::function<void()> indexReady_;
    pf_window *endWindow_ = nullptr;
    uint32_t endMessage_ = 0;
    uint16_t volume_ = 0xFFFF;
};

}  // namespace playback
