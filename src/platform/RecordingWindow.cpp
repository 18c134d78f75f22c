#include "RecordingWindow.h"

#include <algorithm>
#include <cstring>

const pf_window_ops RecordingWindow::kOps = {
    &RecordingWindow::PostMessage,
    &RecordingWindow::Invalidate,
    &RecordingWindow::ClientRect,
    &RecordingWindow::Present,
};

RecordingWindow::RecordingWindow(int32_t clientWidth, int32_t clientHeight)
    : window_{&kOps, this}, width_(clientWidth), height_(clientHeight)
{
}

void RecordingWindow::SetClientSize(int32_t width, int32_t height)
{
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

std::vector<RecordingWindow::Message> RecordingWindow::Messages() const
{
    std::lock_guard lock(mutex_);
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
    return changed_.wait_for(lock, timeout, [&] { return presents_ > seen; });
}

void RecordingWindow::Clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
    invalidations_ = erasingInvalidations_ = presents_ = 0;
    last_ = Picture{};
}

int32_t RecordingWindow::PostMessage(pf_window *w, uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    auto *self = static_cast<RecordingWindow *>(w->impl);
    {
        std::lock_guard lock(self->mutex_);
        self->messages_.push_back({msg, wparam, lparam, std::this_thread::get_id()});
    }
    self->changed_.notify_all();
    return 1;
}

void RecordingWindow::Invalidate(pf_window *w, int32_t erase)
{
    auto *self = static_cast<RecordingWindow *>(w->impl);
    std::lock_guard lock(self->mutex_);
    ++self->invalidations_;
    if (erase)
        ++self->erasingInvalidations_;
}

int32_t RecordingWindow::ClientRect(pf_window *w, pf_rect *out)
{
    auto *self = static_cast<RecordingWindow *>(w->impl);
    if (!out)
        return 0;
    std::lock_guard lock(self->mutex_);
    *out = pf_rect{0, 0, self->width_, self->height_};
    return 1;
}

void RecordingWindow::Present(pf_window *w, const pf_picture *picture)
{
    auto *self = static_cast<RecordingWindow *>(w->impl);
    if (!picture || !picture->bgra || picture->width <= 0 || picture->height <= 0 ||
        picture->stride < picture->width * 4)
        return;
    Picture copy;
    copy.width = picture->width;
    copy.height = picture->height;
    copy.bgra.resize(static_cast<size_t>(picture->width) * 4 * static_cast<size_t>(picture->height));
    for (int32_t y = 0; y < picture->height; ++y)
        std::memcpy(copy.bgra.data() + static_cast<size_t>(y) * picture->width * 4,
                    picture->bgra + static_cast<size_t>(y) * picture->stride,
                    static_cast<size_t>(picture->width) * 4);
    {
        std::lock_guard lock(self->mutex_);
        self->last_ = std::move(copy);
        ++self->presents_;
    }
    self->changed_.notify_all();
}
