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

class RecordingWindow {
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
    RecordingWindow(const RecordingWindow &) = delete;
    RecordingWindow &operator=(const RecordingWindow &) = delete;

    HWND Handle() { return &window_; }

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
    static int32_t PostMessage(pf_window *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    static void Invalidate(pf_window *w, int32_t erase);
    static int32_t ClientRect(pf_window *w, pf_rect *out);
    static void Present(pf_window *w, const pf_picture *picture);
    static const pf_window_ops kOps;

    pf_window window_;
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
