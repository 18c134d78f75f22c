// The reader side of a pipeline: one thread reads the container in file
// order and fills the bounded video queue (it waits while that is full) and
// the audio queue (which drops its oldest packets instead, so that sound
// never holds up pictures). A seek is a request that the thread carries out
// between two packets, as ffplay's read thread does: the next packets come
// from the requested key frame and carry the request's serial. At the end
// of the file (or after a seek it could not do) a null packet tells the
// decoder that nothing follows; the thread then sleeps until the next seek.
//
// Thread-safety: Seek, Quit and OnThread from any thread; Start once; Join
// from the owner after Quit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ContainerReader.h"
#include "FrameIndex.h"
#include "PacketQueue.h"

namespace playback {

class DemuxerThread {
public:
    DemuxerThread(PacketQueue &video, PacketQueue &audio) : video_(video), audio_(audio) {}
    ~DemuxerThread();
    DemuxerThread(const DemuxerThread &) = delete;
    DemuxerThread &operator=(const DemuxerThread &) = delete;

    // Starts the thread. `open` runs on it first and answers the reader to
    // read (a stream's container is opened there, as its data arrives), or
    // null, which ends the thread.
    void Start(std::function<ContainerReader *()> open);
    // Reading goes on at `key` (its byte offset, or its time stamps when the
    // offset is -1); the packets from there carry `serial`.
    void Seek(const KeyFrame &key, int serial);
    void Quit();
    void Join();
    bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct SeekRequest {
        KeyFrame key;
        int serial;
    };
    void Run(const std::function<ContainerReader *()> &open);

    PacketQueue &video_;
    PacketQueue &audio_;

    // Requests (mutex_).
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<SeekRequest> request_;
    std::atomic<bool> seekPending_{false};  // lets a push waiting for room give up
    std::atomic<bool> quit_{false};

    std::thread thread_;
};

}  // namespace playback
