// The written file appears whole or not at all: it is written under a hidden
// temporary name in the target's folder (".<name>.part-XXXXXX"), flushed to
// the disk, and renamed over the target only when complete. Until Commit(),
// destroying the object removes the temporary file, whatever the failure.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "ExitCode.h"

namespace player_export {

// Whether `output` names the file `input` by any path or link: the same file
// (device and inode) when both exist, or the same canonical path.
bool NamesSameFile(const std::string &input, const std::string &output);

// The checks made before anything is read or written: the output is not the
// input (exit 2) and does not exist unless `overwrite` (exit 5), and is not a
// folder.
Failure CheckOutputTarget(const std::string &input, const std::string &output, bool overwrite);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates the temporary file beside `target` (exit 5 when the folder is
    // missing or not writable).
    Failure Create(const std::string &target);
    const std::string &TemporaryPath() const { return temporary_; }
    // The temporary file's descriptor (-1 before Create), written through
    // FileWriter; the file keeps it until Commit() or Discard().
    int Descriptor() const { return fd_; }
    // Flushes the temporary file to the disk and renames it over the target
    // (replacing an existing file only when `overwrite`).
    Failure Commit(bool overwrite);
    // Removes the temporary file now (also done by the destructor).
    void Discard();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// What the muxer writes through (an AVIOContext of its own): the temporary
// file's own descriptor, in large writes, with the disk's write-back
// started behind the data as it grows, so that the fsync before the rename
// finds little left to write (the data reaches the disk while the copy
// goes on, not all after it).
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Null when out of memory. The descriptor stays the caller's.
    AVIOContext *Open(int fd);
    // Writes out what the context still holds; the first write error (an
    // AVERROR) or 0. The context is freed.
    int Close();

    static constexpr int kBufferSize = 1 << 20;
    static constexpr int64_t kWriteBackChunk = 8 << 20;

private:
    static int Write(void *opaque, uint8_t *data, int size);
    static int64_t Seek(void *opaque, int64_t offset, int whence);

    AVIOContext *io_ = nullptr;
    int fd_ = -1;
    int64_t position_ = 0;
    int64_t end_ = 0;             // the file's length so far
    int64_t writtenBackTo_ = 0;   // write-back started for the bytes before
};

}  // namespace player_export
