// Stream mode on any bytes: the path OpenStream + InputData take through the
// core. The head handed to OpenStream picks the reader (only the best
// candidate is tried, as a stream cannot be read twice); the rest arrives
// in blocks of sizes taken from the input into the bounded stream buffer,
// whose reads then come back short at every block boundary. The stream ends
// when the caller has nothing more to give, as CloseStream ends it.
//
// Input: byte 0 picks the head length, bytes 1..4 the block sizes (used in
// turn), the rest is the stream.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "ReaderRegistry.h"
#include "StreamBuffer.h"

namespace {

// The buffer's smallest size in stream mode (the library clamps the
// caller's pool size to at least this).
constexpr size_t kBufferCapacity = 64 * 1024;

// The reader's view of the stream buffer: when the buffer runs dry, the
// caller's next block is pushed (as InputData would while the reader waits),
// and once every block was given, the stream is closed.
class FedStream final : public playback::ByteSource {
public:
    FedStream(playback::StreamBuffer &buffer, const uint8_t *data, size_t size, const uint8_t sizes[4])
        : buffer_(buffer), data_(data), size_(size)
    {
        for (int i = 0; i < 4; ++i)
            blocks_[i] = 1 + static_cast<size_t>(sizes[i]) * sizes[i];  // 1 .. 65026 bytes
    }
    int Read(uint8_t *out, int size) override
    {
        if (buffer_.Remaining() == 0) {
            if (offset_ >= size_)
                return -1;  // closed: what CloseStream's abort answers
            while (offset_ < size_) {
                const size_t n = std::min({blocks_[next_ % 4], size_ - offset_, buffer_.Capacity()});
                if (!buffer_.Push(data_ + offset_, n))
                    break;  // full: the reader drains it first
                offset_ += n;
                ++next_;
            }
        }
        return buffer_.Read(out, size);
    }
    int64_t Seek(int64_t offset, int whence) override { return buffer_.Seek(offset, whence); }
    int64_t Size() const override { return buffer_.Size(); }
    bool Seekable() const override { return buffer_.Seekable(); }

private:
    playback::StreamBuffer &buffer_;
    const uint8_t *data_;
    size_t size_;
    size_t offset_ = 0;
    size_t blocks_[4];
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    // Head lengths the libraries use (0, 16, 32, 40, 48) and a few others.
    static constexpr size_t kHeads[8] = {0, 16, 32, 40, 48, 6, 64, 1024};
    const uint8_t *payload = data + 5;
    const size_t payloadSize = size - 5;
    const size_t headSize = std::min(kHeads[data[0] % 8], payloadSize);
    // The preferred series of each library: hik, dah, hxv, xmv, tan.
    static constexpr int kSeries[5] = {0, 1, 10, 18, 28};
    const int series = kSeries[(data[0] / 8) % 5];

    playback::StreamBuffer buffer(kBufferCapacity + headSize);
    if (headSize > 0 && !buffer.Push(payload, headSize))
        fuzz::Fail("the stream buffer refused the head");
    auto source = std::make_unique<FedStream>(buffer, payload + headSize, payloadSize - headSize, data + 1);
    playback::OpenedReader opened =
        playback::ReaderRegistry::Instance().OpenStream(std::move(source), payload, headSize, series);
    if (!opened)
        return 0;
    if (!opened.reader->Info().video)
        fuzz::Fail("an open reader has no video stream");
    fuzz::ReadToEnd(*opened.reader, size, nullptr);
    return 0;
}
