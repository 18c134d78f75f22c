// A pf_window without a GUI: records what is done to it, for tests and for
// headless use of the playback libraries. Every operation is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "WinTypes.h"
#include "WindowHandleBase.h"

class RecordingWindow : public WindowHandleBase {
public:
    struct Message {
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
        std::thread::id thread;  // the thread that posted it
    };
    struct Picture {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> bgra;  // width * 4 bytes per row, no padding
    };

    explicit RecordingWindow(int32_t clientWidth = 640, int32_t clientHeight = 480);

    void SetClientSize(int32_t width, int32_t height);
    std::vector<Message> Messages() const;
    int MessageCount(UINT msg) const;
    // Waits until at least `count` messages numbered `msg` were posted.
    bool WaitForMessages(UINT msg, int count, std::chrono::milliseconds timeout) const;
    int Invalidations(bool withErase) const;
    int PresentCount() const;
    Picture LastPicture() const;
    // Waits until more than `seen` pictures were presented.
    bool WaitForPresent(int seen, std::chrono::milliseconds timeout) const;
    void Clear();

private:
    // The window handle's operations (WindowHandleBase).
    void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
    void Invalidate(bool erase) override;
    pf_rect ClientRect() override;
    void Present(const pf_picture &picture) override;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int32_t width_;
    int32_t height_;
    std::vector<Message> messages_;
    int invalidations_ = 0;
    int erasingInvalidations_ = 0;
    int presents_ = 0;
    Picture last_;
};
