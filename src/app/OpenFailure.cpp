#include "OpenFailure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "RealPlayCore.h"

namespace fs = std::filesystem;

namespace {

// The sniffer's answer for a file it does not identify, outside the catalogue.
constexpr int32_t kUnidentified = kSeriesCount;

}  // namespace

bool RecordingHead(const std::string &path)
{
    // Read through a descriptor that never blocks: the caller checked that
    // this is a plain file, but it may have been replaced since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[6] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got < static_cast<ssize_t>(sizeof head))
        return false;
    switch (DetectSeries(path, kUnidentified + 1, 0)) {
    case kSeriesTan:
        // Its head is a byte pattern with zeros in it (00 00 01 B6 48).
        return true;
    case kSeriesHik:
    case kSeriesDah:
    case kSeriesHxv:
    case kSeriesXmv:
        // The sniffer also matches a head cut short by a zero byte against
        // any part of a series' heads ("2" is taken for xmv): only a whole
        // four-character head says that the file was written as a recording.
        return std::none_of(head, head + 4, [](unsigned char b) { return b == 0; });
    default:
        return false;
    }
}

PathFacts InspectPath(const std::string &path)
{
    PathFacts facts;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);  // follows symbolic links
    facts.exists = fs::exists(status);
    if (!facts.exists)
        return facts;
    facts.folder = fs::is_directory(status);
    facts.regular = fs::is_regular_file(status);
    if (!facts.regular)
        return facts;
    facts.size = fs::file_size(path, error);
    if (error)
        facts.size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        facts.openError = errno;
        return facts;
    }
    ::close(fd);
    facts.readable = true;
    facts.recordingHead = facts.size > 0 && RecordingHead(path);
    return facts;
}

bool NeverOpened(const std::string &path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::exists(status) && !fs::is_directory(status) && !fs::is_regular_file(status);
}

OpenFailure ClassifyOpenFailure(const PathFacts &facts)
{
    if (!facts.exists)
        return OpenFailure::Missing;
    if (facts.folder)
        return OpenFailure::Folder;
    if (!facts.regular)
        return OpenFailure::NotAFile;
    if (!facts.readable)
        return OpenFailure::Unreadable;
    if (facts.size == 0)
        return OpenFailure::Empty;
    return facts.recordingHead ? OpenFailure::Damaged : OpenFailure::Unknown;
}

OpenFailureText DescribeOpenFailure(OpenFailure failure, const std::string &path, int openError)
{
    switch (failure) {
    case OpenFailure::Missing: return {"No such file", "Nothing at " + path};
    case OpenFailure::Folder: return {"A folder", "A folder, not a recording: " + path};
    case OpenFailure::NotAFile: return {"Not a file", "A device, pipe or socket, not a recording: " + path};
    case OpenFailure::Unreadable: {
        const std::string why = openError != 0 ? std::string(std::strerror(openError)) : "no permission";
        return {"Cannot read", "The file cannot be read (" + why + "): " + path};
    }
    case OpenFailure::Empty: return {"Empty file", "The file is empty: " + path};
    case OpenFailure::Unknown: return {"Unknown file", "Not a recording the player knows: " + path};
    case OpenFailure::Damaged:
        return {"Damaged file", "A recording, but damaged before its first picture: " + path};
    }
    return {"Not opened", path};
}
