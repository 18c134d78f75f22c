// The C window handle (pf_window) served by a C++ object: every operation of
// the handle calls the object's member of the same name. The Qt side
// (QtWindowHandle) and the recording window (RecordingWindow) are both built
// on it, so the table of operations and the checks of what a library hands
// in are written once.
#pragma once

#include "WinTypes.h"

class WindowHandleBase {
public:
    WindowHandleBase(const WindowHandleBase &) = delete;
    WindowHandleBase &operator=(const WindowHandleBase &) = delete;

    // The handle the engines and libraries are given; stable for the object's life.
    HWND Handle() { return &window_; }

protected:
    WindowHandleBase();
    virtual ~WindowHandleBase() = default;

    // The operations, called from any thread (pf_window.h).
    virtual void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    virtual void Invalidate(bool erase) = 0;
    // The client area, left = top = 0.
    virtual pf_rect ClientRect() = 0;
    // Only pictures that can be read come here: pixels present, a positive
    // size, and rows at least width * 4 bytes apart.
    virtual void Present(const pf_picture &picture) = 0;

private:
    friend struct WindowHandleOps;  // the C side of the operations
    static const pf_window_ops kOps;
    pf_window window_;
};
