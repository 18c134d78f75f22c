// Files and folders: reading a file while others may read and write it,
// creating or overwriting a file, folder test and creation.
#pragma once

#include <cstdint>
#include <string>

// A file opened for reading only; others may read and write it meanwhile.
// Never changes the file. Closed by the destructor.
class SharedReadFile {
public:
    SharedReadFile() = default;
    explicit SharedReadFile(const std::string &path) { Open(path); }
    ~SharedReadFile();
    SharedReadFile(const SharedReadFile &) = delete;
    SharedReadFile &operator=(const SharedReadFile &) = delete;

    bool Open(const std::string &path);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to `count` bytes; answers the bytes read, 0 at the end, -1 on error.
    int64_t Read(void *buffer, int64_t count);
    bool Seek(int64_t offset);  // from the start
    int64_t Size() const;       // -1 when unknown
    void Close();

private:
    int fd_ = -1;
};

// A file written whole or not at all: the bytes go to a new file of a
// temporary name in the target's folder, which Close() renames over the
// target only when every write succeeded (a file never closed is dropped). A failed write
// leaves no half-written file, and an older file of the target's name stays
// as it was until the new one is complete.
class CreatedFile {
public:
    CreatedFile() = default;
    explicit CreatedFile(const std::string &path) { Create(path); }
    ~CreatedFile();
    CreatedFile(const CreatedFile &) = delete;
    CreatedFile &operator=(const CreatedFile &) = delete;

    bool Create(const std::string &path);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all `count` bytes; answers false on any failure, after which
    // the file is discarded.
    bool Write(const void *buffer, int64_t count);
    // Puts the file in place; false (and nothing in place) when a write or
    // the close failed.
    bool Close();
    // Drops what was written; the target is not touched.
    void Discard();

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string target_;
    std::string temporary_;
};

bool DirectoryExists(const std::string &path);
// Creates one directory; false when it exists already or cannot be made.
bool CreateDirectory(const std::string &path);
// The canonical path of an existing file, or empty.
std::string CanonicalPath(const std::string &path);
// True when `target` names the file `recording` is: the same file through
// another spelling ("./", "..", a symbolic link, a hard link). Writing there
// would destroy the recording.
bool SameFile(const std::string &recording, const std::string &target);
