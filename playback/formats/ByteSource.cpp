/*
 * Opens recordings as byte sources through POSIX calls. OpenFileSource opens a path read-only,
 * accepts only regular files, and wraps the descriptor in FileSource. FileSource reads, seeks and
 * reports a size fixed when it is built. Once the optional cancel flag is set, every read and seek
 * fails. ReadFileStart fills a probe buffer from a file's start, and WhyUnopenable re-examines a
 * refused path to give a reason.
 */
#include "ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace playback {
namespace {

// Plain POSIX file: opened read-only, so a recording is never changed.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, const std::atomic<bool> *cancel) : fd_(fd), cancel_(cancel)
    {
        struct stat st {};
        // size_ stays -1 unless fstat succeeds on a regular file, and then Seekable answers false.
        if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
    }
    // The source owns the descriptor and closes it once; copying is deleted so that no copy closes
    // it again.
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    int Read(uint8_t *buffer, int size) override
    {
        if (Cancelled())
            return -1;
        if (size <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
            // A read interrupted by a signal is retried rather than reported as an error.
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 ? -1 : static_cast<int>(n);
        }
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        if (Cancelled())
            return -1;
        const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
        return pos < 0 ? -1 : static_cast<int64_t>(pos);
    }
    int64_t Size() const override { return size_; }
    bool Seekable() const override { return size_ >= 0; }

private:
    bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    int fd_;
    const std::atomic<bool> *cancel_;
    int64_t size_ = -1;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string &path, const std::atomic<bool> *cancel)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // no folders, pipes or devices
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, cancel);
}

int ReadFileStart(const std::string &path, uint8_t *buffer, int size)
{
    auto source = OpenFileSource(path);
    if (!source)
        return -1;
    int total = 0;
    // read may return fewer bytes than asked, so this loops until the buffer is full, the end is
    // reached or an error occurs. A 100-byte file read with size 512 answers 100.
    while (total < size) {
        const int n = source->Read(buffer + total, size - total);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

Failure WhyUnopenable(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {FailureCode::Unreadable, std::strerror(errno)};
    if (S_ISDIR(st.st_mode))
        return {FailureCode::Unreadable, "a folder, not a file"};
    if (!S_ISREG(st.st_mode))
        return {FailureCode::Unreadable, "not a plain file"};
    // Never blocks: the path is a plain file, unless it was replaced since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {FailureCode::Unreadable, std::strerror(errno)};
    ::close(fd);
    // The open succeeded this time, so nothing seen here explains the refusal.
    return {FailureCode::Unreadable, "it cannot be read"};
}

}  // namespace playback
