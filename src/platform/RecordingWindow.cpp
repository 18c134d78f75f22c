/*
 * Implements the recording window. The four handle operations arrive through WindowHandleBase's C
 * table from any thread: they append to a message list, count invalidations and presents, report
 * the stored client size, or keep a packed copy of the last picture. The accessors read these
 * records under the same mutex. The two wait methods block on a condition variable that only
 * PostMessage and Present notify. Clear resets every record but keeps the client size.
 */
#include "RecordingWindow.h"

#include <algorithm>
#include <cstring>

RecordingWindow::RecordingWindow(int32_t clientWidth, int32_t clientHeight)
    : width_(clientWidth), height_(clientHeight)
{
}

void RecordingWindow::SetClientSize(int32_t width, int32_t height)
{
    // Takes the lock because ClientRect may read the size at the same time from a library's
    // thread.
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

std::vector<RecordingWindow::Message> RecordingWindow::Messages() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can inspect it while other threads keep posting.
    return messages_;
}

int RecordingWindow::MessageCount(UINT msg) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(),
                                          [msg](const Message &m) { return m.msg == msg; }));
}

bool RecordingWindow::WaitForMessages(UINT msg, int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait and recounts the whole list on each wakeup,
    // so messages posted before the call count too. The call returns false if the timeout passes
    // with fewer than count matching messages.
    return changed_.wait_for(lock, timeout, [&] {
        return std::count_if(messages_.begin(), messages_.end(),
                             [msg](const Message &m) { return m.msg == msg; }) >= count;
    });
}

int RecordingWindow::Invalidations(bool withErase) const
{
    std::lock_guard lock(mutex_);
    return withErase ? erasingInvalidations_ : invalidations_;
}

int RecordingWindow::PresentCount() const
{
    std::lock_guard lock(mutex_);
    return presents_;
}

RecordingWindow::Picture RecordingWindow::LastPicture() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

bool RecordingWindow::WaitForPresent(int seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Callers pass a PresentCount() taken earlier; with seen = 2 the wait ends once the third
    // picture arrives. Invalidate never notifies, so invalidations do not wake this wait.
    return changed_.wait_for(lock, timeout, [&] { return presents_ > seen; });
}

void RecordingWindow::Clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
    invalidations_ = erasingInvalidations_ = presents_ = 0;
    last_ = Picture{};
}

void RecordingWindow::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({msg, wparam, lparam, std::this_thread::get_id()});
    }
    // Notifies after the lock is released, so woken waiters do not block on it at once.
    changed_.notify_all();
}

void RecordingWindow::Invalidate(bool erase)
{
    std::lock_guard lock(mutex_);
    ++invalidations_;
    if (erase)
        ++erasingInvalidations_;
}

pf_rect RecordingWindow::ClientRect()
{
    std::lock_guard lock(mutex_);
    return pf_rect{0, 0, width_, height_};
}

void RecordingWindow::Present(const pf_picture &picture)
{
    Picture copy;
    copy.width = picture.width;
    copy.height = picture.height;
    // Rows are packed: a 3 by 2 picture takes 3 * 4 * 2 = 24 bytes, whatever the source stride.
    copy.bgra.resize(static_cast<size_t>(picture.width) * 4 * static_cast<size_t>(picture.height));
    // Copying row by row drops the source's row padding. WindowHandleOps has already checked that
    // stride >= width * 4 and that the pixels are present. The copy is made before locking, so
    // readers are not held up by it.
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(copy.bgra.data() + static_cast<size_t>(y) * picture.width * 4,
                    picture.bgra + static_cast<size_t>(y) * picture.stride,
                    static_cast<size_t>(picture.width) * 4);
    {
        std::lock_guard lock(mutex_);
        last_ = std::move(copy);
        ++presents_;
    }
    changed_.notify_all();
}
