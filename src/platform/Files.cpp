/*
 * SharedReadFile wraps a read-only descriptor, reading in a loop and refusing folders. CreatedFile
 * writes to a hidden temporary file beside the target. Close renames it over the target only when
 * every write and the close succeeded, and unlinks it otherwise; Discard and the destructor drop
 * an unfinished file. The free functions test, create and compare paths with stat, mkdir, realpath
 * and std::filesystem.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

SharedReadFile::~SharedReadFile() { Close(); }

bool SharedReadFile::Open(const std::string &path)
{
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st{};
    // A folder can be opened for reading but is not a file, so it is refused and the descriptor
    // closed.
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return false;
    }
    return true;
}

int64_t SharedReadFile::Read(void *buffer, int64_t count)
{
    if (fd_ < 0 || count < 0)
        return -1;
    int64_t total = 0;
    auto *out = static_cast<char *>(buffer);
    while (total < count) {
        const ssize_t n = ::read(fd_, out + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failure after some bytes were read answers those bytes rather than losing them;
            // only a failure with nothing read answers -1.
            return total > 0 ? total : -1;
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

bool SharedReadFile::Seek(int64_t offset)
{
    return fd_ >= 0 && offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

int64_t SharedReadFile::Size() const
{
    struct stat st{};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

void SharedReadFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// A file never closed was not finished: it is dropped, never put in place.
CreatedFile::~CreatedFile() { Discard(); }

bool CreatedFile::Create(const std::string &path)
{
    Close();
    if (path.empty())
        return false;
    // A name of our own beside the target, so that the rename stays within
    // one file system; O_EXCL never takes over a file that is already there.
    static std::atomic<unsigned> counter{0};
    // Each try takes a new counter value; only a name clash (EEXIST) tries again, up to 100 times,
    // and any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A short hidden name: the target's own name may already be as long
        // as a name can be.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // A path with no folder, such as "out.bin", puts the temporary file in ".".
        std::string temporary = ((folder.empty() ? std::filesystem::path(".") : folder) /
                                 (".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                                    .string();
        fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            target_ = path;
            temporary_ = std::move(temporary);
            failed_ = false;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CreatedFile::Write(const void *buffer, int64_t count)
{
    if (fd_ < 0 || count < 0 || failed_)
        return false;
    const auto *in = static_cast<const char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // failed_ makes every later Write refuse and makes Close unlink instead of renaming,
            // so nothing partial is put in place.
            failed_ = true;
            return false;
        }
        done += n;
    }
    return true;
}

bool CreatedFile::Close()
{
    if (fd_ < 0)
        return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // The rename runs only when the close succeeded and no write failed; on any failure the
    // temporary file is removed and the target keeps its old content.
    if (!closed || failed_ || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

void CreatedFile::Discard()
{
    // With nothing open, as after Close, nothing is unlinked, so the destructor leaves a renamed
    // file alone.
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

bool DirectoryExists(const std::string &path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const std::string &path)
{
    return !path.empty() && ::mkdir(path.c_str(), 0755) == 0;
}

std::string CanonicalPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool SameFile(const std::string &recording, const std::string &target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // equivalent needs both paths to exist; its error is ignored, and the test falls through to
    // comparing the resolved names.
    if (fs::equivalent(recording, target, error))
        return true;
    // Not both existing: compare what the names lead to.
    std::error_code first, second;
    const fs::path a = fs::weakly_canonical(recording, first);
    const fs::path b = fs::weakly_canonical(target, second);
    return !first && !second && a == b;
}
