/*
 * Opens readers over a stream-mode port's buffer, with the file head pushed in first, through a
 * wrapper that forwards every call to the buffer. The reader owns only the wrapper, so the buffer
 * stays this source's.
 */
#include "StreamSource.h"

namespace playback {
namespace {

// The stream buffer stays the source's; the reader only borrows it.
class BorrowedSource final : public ByteSource {
public:
    explicit BorrowedSource(ByteSource &source) : source_(source) {}
    int Read(uint8_t *buffer, int size) override { return source_.Read(buffer, size); }
    int64_t Seek(int64_t offset, int whence) override { return source_.Seek(offset, whence); }
    int64_t Size() const override { return source_.Size(); }
    bool Seekable() const override { return source_.Seekable(); }

private:
    ByteSource &source_;
};

}  // namespace

// The capacity adds headSize so the head never takes room from the bufferSize bytes the caller can
// push.
StreamSource::StreamSource(const uint8_t *head, size_t headSize, size_t bufferSize) : buffer_(bufferSize + headSize)
{
    if (head && headSize > 0) {
        head_.assign(head, head + headSize);
        buffer_.Push(head, headSize);
    }
}

OpenedReader StreamSource::OpenReader(int preferredSeries)
{
    // The wrapper refers to buffer_, so a reader must not outlive this source.
    return ReaderRegistry::Instance().OpenStream(std::make_unique<BorrowedSource>(buffer_), head_.data(), head_.size(),
                                                 preferredSeries);
}

}  // namespace playback
