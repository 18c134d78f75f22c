/*
 * Writes an output file so that the target name only ever shows a finished file. Create makes a
 * hidden temporary in the target's folder, FileWriter wraps a descriptor in an AVIOContext for
 * libavformat to write through, and Commit syncs the temporary and puts it under the target name.
 * Discard, also run by the destructor, closes the temporary and removes it unless Commit
 * succeeded. FileWriter's buffer must be flushed by Close before Commit syncs and closes the
 * descriptor, or its last bytes are lost.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace player_export {
namespace {

// realpath resolves links and "..", so "a/../x.mp4" and "x.mp4" come out equal. When the folder is
// missing too, only the lexical absolute form is left.
std::string Canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    // A file not yet there: its folder's canonical path and its name.
    const std::filesystem::path p(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    if (realpath(folder.c_str(), resolved))
        return (std::filesystem::path(resolved) / p.filename()).string();
    return std::filesystem::absolute(p).lexically_normal().string();
}

// A bare name such as "clip.mp4" gives ".", the working folder.
std::string FolderOf(const std::string &path)
{
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

Failure CannotWrite(const std::string &what, int error)
{
    return {kCannotWrite, "Cannot write " + what + ": " + std::strerror(error)};
}

}  // namespace

bool NamesSameFile(const std::string &input, const std::string &output)
{
    struct stat in {}, out {};
    // Matching device and inode catches hard links and links to the input. The canonical
    // comparison covers an output that does not exist yet, where stat fails.
    if (stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return true;
    return Canonical(input) == Canonical(output);
}

Failure CheckOutputTarget(const std::string &input, const std::string &output, bool overwrite)
{
    if (NamesSameFile(input, output))
        return {kBadArguments, "The output " + output + " is the input itself: choose another name"};
    struct stat st {};
    // lstat does not follow a link, so a link at the output name counts as an existing file and is
    // refused unless -y is given.
    if (lstat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {kCannotWrite, "Cannot write " + output + ": it is a folder"};
        if (!overwrite)
            return {kCannotWrite, "Cannot write " + output + ": it exists (-y replaces it)"};
    }
    return {};
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard()
{
    // Calling this again does nothing more, because fd_ is set to -1 and temporary_ is cleared.
    // After a commit, committed_ keeps the name from being unlinked.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

Failure OutputFile::Create(const std::string &target)
{
    target_ = target;
    const std::filesystem::path p(target);
    const std::string folder = FolderOf(target);
    // The temporary, e.g. ".clip.mp4.part-XXXXXX", sits in the target's folder so that link and
    // rename stay on one file system, and its leading dot hides it.
    std::string pattern = (std::filesystem::path(folder) / ("." + p.filename().string() + ".part-XXXXXX")).string();
    // mkostemp replaces the six X's in place, so it needs a writable, NUL-ended copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return CannotWrite("in " + folder, errno);
    temporary_ = name.data();
    // mkostemp creates the file with mode 0600, so it is widened to 0644 less the umask, as for an
    // ordinary new file: umask 022 gives 0644 and 077 gives 0600. The umask can only be read by
    // setting it, so it is briefly 0 for the whole process and then restored.
    fchmod(fd_, 0644 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }());
    return {};
}

Failure OutputFile::Commit(bool overwrite)
{
    if (fd_ < 0)
        return {kInternal, "no file to keep"};
    // Syncing before the name changes keeps the target name from ever pointing at data that has
    // not reached the disk.
    if (fsync(fd_) != 0)
        return CannotWrite(target_, errno);
    close(fd_);
    fd_ = -1;
    if (overwrite) {
        // rename replaces any file already at the target in one step.
        if (rename(temporary_.c_str(), target_.c_str()) != 0)
            return CannotWrite(target_, errno);
    } else {
        // Never over a file that appeared meanwhile: a link fails when the
        // name is taken. File systems without links get a checked rename.
        if (link(temporary_.c_str(), target_.c_str()) == 0) {
            // After the link, both names refer to the data, and removing the temporary leaves only
            // the target.
            unlink(temporary_.c_str());
        } else {
            const int error = errno;
            struct stat st {};
            // The temporary is kept here, and Discard removes it later.
            if (error == EEXIST || lstat(target_.c_str(), &st) == 0)
                return {kCannotWrite, "Cannot write " + target_ + ": it exists (-y replaces it)"};
            if (rename(temporary_.c_str(), target_.c_str()) != 0)
                return CannotWrite(target_, errno);
        }
    }
    // Once set, committed_ stops Discard from unlinking the temporary's name. A folder that cannot
    // be opened or synced does not fail the commit.
    committed_ = true;
    // The rename itself reaches the disk with the folder.
    if (const int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {};
}

FileWriter::~FileWriter()
{
    if (io_) {
        // The buffer is freed through io_->buffer because libavformat may replace the buffer it
        // was given.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

AVIOContext *FileWriter::Open(int fd)
{
    fd_ = fd;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        return nullptr;
    // The context is write-only (no read callback) and owns the buffer from here on; the
    // descriptor stays open after Close.
    io_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &FileWriter::Write, &FileWriter::Seek);
    if (!io_)
        av_free(buffer);
    return io_;
}

int FileWriter::Close()
{
    if (!io_)
        return 0;
    avio_flush(io_);
    // io_->error holds a failure from any earlier Write, so a failed write is reported here even
    // after the flush.
    const int error = io_->error;
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    return error < 0 ? error : 0;
}

int FileWriter::Write(void *opaque, uint8_t *data, int size)
{
    auto *w = static_cast<FileWriter *>(opaque);
    // write may take fewer bytes than asked, so the loop repeats until all are written. A return
    // of 0 is reported as EIO rather than retried forever.
    for (int done = 0; done < size;) {
        const ssize_t n = ::write(w->fd_, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += static_cast<int>(n);
    }
    // position_ is where the next byte goes, and end_ is the furthest offset reached. When the
    // muxer seeks back to rewrite a header, position_ drops below end_ while end_ keeps the file's
    // size.
    w->position_ += size;
    w->end_ = std::max(w->end_, w->position_);
    // Each time the data past writtenBackTo_ reaches kWriteBackChunk, writing that range to disk
    // is started, which leaves less for the fsync in Commit.
    if (w->end_ - w->writtenBackTo_ >= kWriteBackChunk) {
        // Started, not waited for: the copy goes on while the disk writes.
        sync_file_range(w->fd_, w->writtenBackTo_, w->end_ - w->writtenBackTo_, SYNC_FILE_RANGE_WRITE);
        w->writtenBackTo_ = w->end_;
    }
    return size;
}

int64_t FileWriter::Seek(void *opaque, int64_t offset, int whence)
{
    auto *w = static_cast<FileWriter *>(opaque);
    // An AVSEEK_SIZE request is answered with end_ and does not move the file position.
    if (whence & AVSEEK_SIZE)
        return w->end_;
    // With AVSEEK_FORCE removed, only the plain SEEK_SET, SEEK_CUR or SEEK_END remains for lseek.
    // position_ follows the new offset so that Write keeps end_ right.
    const off_t at = ::lseek(w->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    w->position_ = at;
    return at;
}

}  // namespace player_export
