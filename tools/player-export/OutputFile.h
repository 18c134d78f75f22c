// The written file appears whole or not at all: it is written under a hidden
// temporary name in the target's folder (".<name>.part-XXXXXX"), flushed to
// the disk, and renamed over the target only when complete. Until Commit(),
// destroying the object removes the temporary file, whatever the failure.
#pragma once

#include <string>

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

}  // namespace player_export
