#include "FrameIndexer.h"

namespace playback {

FrameIndexer::~FrameIndexer()
{
    Cancel();
    Join();
}

void FrameIndexer::Start(std::string path, const ContainerFormat *format, int channel, Done done,
                         ReaderReopen reopen)
{
    onDone_ = std::move(done);
    thread_ = std::thread(&FrameIndexer::Run, this, std::move(path), format, channel, std::move(reopen));
}

void FrameIndexer::MarkNone()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        finished_ = true;
    }
    changed_.notify_all();
}

void FrameIndexer::Cancel()
{
    cancel_ = true;
    {
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

void FrameIndexer::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void FrameIndexer::Run(std::string path, const ContainerFormat *format, int channel, ReaderReopen reopen)
{
    threadId_ = std::this_thread::get_id();
    std::shared_ptr<const FrameIndex> index;
    if (auto source = OpenFileSource(path, &cancel_)) {
        auto reader = reopen ? reopen(std::move(source)) : format->open(std::move(source), nullptr);
        if (!reader && reopen && !cancel_) {  // the shortcut failed: the usual way
            if (auto again = OpenFileSource(path, &cancel_))
                reader = format->open(std::move(again), nullptr);
        }
        if (reader && channel >= 0 && !reader->SelectCamera(channel))
            reader.reset();  // the index is of the camera played, or none
        if (reader) {
            const auto progress = [this](FrameIndex soFar) {
                Publish(std::make_shared<const FrameIndex>(std::move(soFar)));
            };
            if (auto built = BuildFrameIndex(*reader, cancel_, progress))
                index = std::make_shared<const FrameIndex>(std::move(*built));
        }
    }
    Finish(index);
}

void FrameIndexer::Publish(std::shared_ptr<const FrameIndex> partial)
{
    {
        std::lock_guard lock(mutex_);
        partial_ = std::move(partial);
    }
    changed_.notify_all();
}

void FrameIndexer::Finish(std::shared_ptr<const FrameIndex> index)
{
    const bool built = index && !cancel_;
    {
        std::lock_guard lock(mutex_);
        index_ = std::move(index);
        partial_.reset();
        done_ = true;
        finished_ = true;
    }
    changed_.notify_all();
    if (onDone_)
        onDone_(built);
}

std::shared_ptr<const FrameIndex> FrameIndexer::IfReady() const
{
    std::lock_guard lock(mutex_);
    return index_;
}

std::shared_ptr<const FrameIndex> FrameIndexer::Latest(bool *complete) const
{
    std::lock_guard lock(mutex_);
    *complete = done_;
    return done_ ? index_ : partial_;
}

std::shared_ptr<const FrameIndex> FrameIndexer::Settling(const std::function<bool(const FrameIndex &)> &settles,
                                                         std::chrono::milliseconds bound, bool *late) const
{
    const bool bounded = bound != std::chrono::milliseconds::max();
    const auto deadline = std::chrono::steady_clock::now() + (bounded ? bound : std::chrono::milliseconds(0));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done_ || cancel_)
            return index_;
        if (partial_ && settles(*partial_))
            return partial_;
        if (!bounded) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (done_ || (partial_ && settles(*partial_)))
                continue;
            if (late)
                *late = true;
            return nullptr;
        }
    }
}

bool FrameIndexer::WaitFinished(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done_ || cancel_.load(); });
}

}  // namespace playback
