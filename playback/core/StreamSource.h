// The data of a stream-mode port: the bounded buffer the caller pushes
// blocks into (InputData) and the recording's file head, which the reader
// sees first. The reader is opened from them on the demuxer's thread, as
// the data arrives (OpenReader blocks until enough of it came or the
// buffer is aborted).
//
// It knows nothing of the pipeline that owns it: the pipeline adopts the
// reader OpenReader answers.
//
// Thread-safety: Push, Remaining, Reset, Abort and the low-water calls
// from any thread; OpenReader from the one reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ReaderRegistry.h"
#include "StreamBuffer.h"

namespace playback {

class StreamSource {
public:
    // `head`, when given, is the first data in the buffer; the buffer holds
    // `bufferSize` bytes beyond it.
    StreamSource(const uint8_t *head, size_t headSize, size_t bufferSize);
    StreamSource(const StreamSource &) = delete;
    StreamSource &operator=(const StreamSource &) = delete;

    // Opens the container of the data pushed so far, the series' reader
    // first; the reader reads the buffer, which stays this source's.
    OpenedReader OpenReader(int preferredSeries);

    bool Push(const uint8_t *data, size_t size) { return buffer_.Push(data, size); }
    size_t Remaining() const { return buffer_.Remaining(); }
    void Reset() { buffer_.Reset(); }
    void Abort() { buffer_.Abort(); }
    void SetLowWater(size_t threshold, std::function<void(size_t remaining)> notice)
    {
        buffer_.SetLowWater(threshold, std::move(notice));
    }
    void RearmLowWater() { buffer_.RearmLowWater(); }

private:
    StreamBuffer buffer_;
    std::vector<uint8_t> head_;
};

}  // namespace playback
