#include "DemuxerThread.h"

namespace playback {

DemuxerThread::~DemuxerThread()
{
    Quit();
    Join();
}

void DemuxerThread::Start(std::function<ContainerReader *()> open)
{
    thread_ = std::thread([this, open = std::move(open)] { Run(open); });
}

void DemuxerThread::Seek(const KeyFrame &key, int serial)
{
    {
        std::lock_guard lock(mutex_);
        request_ = SeekRequest{key, serial};
        seekPending_ = true;
    }
    wake_.notify_all();
    video_.Wake();  // a push waiting for room gives up its stale packet
}

void DemuxerThread::Quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    video_.Wake();
}

void DemuxerThread::Join()
{
    if (thread_.joinable() && !OnThread())
        thread_.join();
}

void DemuxerThread::Run(const std::function<ContainerReader *()> &open)
{
    ContainerReader *reader = open();
    if (!reader)
        return;
    int serial = 0;
    bool atEnd = false;
    const auto stopPush = [this] { return quit_.load() || seekPending_.load(); };
    while (!quit_) {
        std::optional<SeekRequest> request;
        {
            std::unique_lock lock(mutex_);
            if (!request_ && atEnd) {
                wake_.wait(lock, [&] { return quit_.load() || request_.has_value(); });
                continue;
            }
            request.swap(request_);
            if (request)
                seekPending_ = false;
        }
        if (request) {
            serial = request->serial;
            video_.Flush();
            audio_.Flush();
            atEnd = !reader->SeekToKeyFrame(request->key.byteOffset, request->key.pts, request->key.dts);
            if (atEnd)  // the decoder must still learn that nothing follows
                video_.Push(QueuedPacket{nullptr, serial, -1}, stopPush);
            continue;
        }
        MediaPacket packet;
        if (reader->Read(packet) != ReadStatus::Packet) {
            video_.Push(QueuedPacket{nullptr, serial, -1}, stopPush);
            atEnd = true;
            continue;
        }
        QueuedPacket item{std::move(packet.packet), serial, packet.byteOffset, packet.wallClockMs};
        if (packet.kind == StreamKind::Video)
            video_.Push(std::move(item), stopPush);
        else
            audio_.PushDroppingOldest(std::move(item));
    }
}

}  // namespace playback
