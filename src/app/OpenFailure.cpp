#include "OpenFailure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "RealPlayCore.h"
#include "playback/include/playext.h"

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

bool ContainerHead(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[3 * 188] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got < 12)
        return false;
    const auto is = [&](size_t at, const char *text, size_t length) {
        return at + length <= static_cast<size_t>(got) && std::memcmp(head + at, text, length) == 0;
    };
    // MP4/MOV: the first box's size (0: to the end, 1: a 64-bit size
    // follows, else at least its own 8 bytes) and one of their top types.
    const uint32_t boxSize = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    if (boxSize == 0 || boxSize == 1 || boxSize >= 8)
        for (const char *type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"})
            if (is(4, type, 4))
                return true;
    if (is(0, "\x1a\x45\xdf\xa3", 4))  // EBML: Matroska, WebM
        return true;
    if (is(0, "RIFF", 4) && is(8, "AVI ", 4))
        return true;
    if (is(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8))  // ASF's header object
        return true;
    if (is(0, "FLV\x01", 4))
        return true;
    if (is(0, "\x00\x00\x01\xba", 4))  // an MPEG program stream's pack header
        return true;
    if (is(0, "\x00\x00\x00\x01", 4)) {
        // A raw H.264 stream opening with a parameter set or a delimiter,
        // or an H.265 one opening with its video parameter set or a delimiter.
        const int h264 = head[4] & 0x1F;
        const int h265 = (head[4] >> 1) & 0x3F;
        if ((head[4] & 0x80) == 0 && (h264 == 7 || h264 == 9 || ((h265 == 32 || h265 == 35) && head[5] == 0x01)))
            return true;
    }
    return got == static_cast<ssize_t>(sizeof head) && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47;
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
    facts.containerHead = facts.size > 0 && !facts.recordingHead && ContainerHead(path);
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
    return facts.recordingHead || facts.containerHead ? OpenFailure::Damaged : OpenFailure::Unknown;
}

std::optional<LibraryFailure> AskLibraryFailure(const PLAYEXT_TABLE *table, int32_t port)
{
    constexpr size_t kEnd = offsetof(PLAYEXT_TABLE, GetLastFailure) + sizeof(PLAYEXT_TABLE::GetLastFailure);
    if (!table || table->version < 2 || table->size < kEnd || !table->GetLastFailure)
        return std::nullopt;
    LibraryFailure failure;
    char text[256] = {};
    if (!table->GetLastFailure(port, &failure.code, text, sizeof text) || failure.code == PLAYEXT_FAILURE_NONE)
        return std::nullopt;
    text[sizeof text - 1] = '\0';
    failure.text = text;
    return failure;
}

OpenFailure ClassifyOpenFailure(const PathFacts &facts, const std::optional<LibraryFailure> &library)
{
    const OpenFailure byPath = ClassifyOpenFailure(facts);
    if (!library || (byPath != OpenFailure::Unknown && byPath != OpenFailure::Damaged))
        return byPath;
    switch (library->code) {
    case PLAYEXT_FAILURE_DAMAGED: return OpenFailure::Damaged;
    case PLAYEXT_FAILURE_TRUNCATED: return OpenFailure::Truncated;
    case PLAYEXT_FAILURE_UNREADABLE: return OpenFailure::Unreadable;
    case PLAYEXT_FAILURE_EMPTY: return OpenFailure::Zeros;
    case PLAYEXT_FAILURE_NO_VIDEO: return OpenFailure::NoVideo;
    case PLAYEXT_FAILURE_NO_DECODER: return OpenFailure::NoDecoder;
    case PLAYEXT_FAILURE_TIMEOUT: return OpenFailure::TimedOut;
    default: return byPath;  // "not a recording I know", or a code of no open
    }
}

OpenFailureText DescribeOpenFailure(OpenFailure failure, const std::string &path, int openError,
                                    const std::string &libraryText)
{
    // The library's words, where it gave them, before the path.
    const std::string said = libraryText.empty() ? std::string() : " (" + libraryText + ")";
    switch (failure) {
    case OpenFailure::Missing: return {"No such file", "Nothing at " + path};
    case OpenFailure::Folder: return {"A folder", "A folder, not a recording: " + path};
    case OpenFailure::NotAFile: return {"Not a file", "A device, pipe or socket, not a recording: " + path};
    case OpenFailure::Unreadable: {
        const std::string why = openError != 0     ? std::string(std::strerror(openError))
                                : !said.empty() ? libraryText
                                                : "no permission";
        return {"Cannot read", "The file cannot be read (" + why + "): " + path};
    }
    case OpenFailure::Empty: return {"Empty file", "The file is empty: " + path};
    case OpenFailure::Unknown: return {"Unknown file", "Not a recording the player knows: " + path};
    case OpenFailure::Damaged:
        return {"Damaged file", "A recording, but damaged before its first picture" + said + ": " + path};
    case OpenFailure::Truncated:
        return {"Damaged file", "A recording, but cut short before its first picture" + said + ": " + path};
    case OpenFailure::Zeros: return {"Empty file", "Nothing was recorded into the file (only zeros): " + path};
    case OpenFailure::NoVideo: return {"No video", "A file with no video in it" + said + ": " + path};
    case OpenFailure::NoDecoder:
        return {"Cannot decode", "Its video is in a coding the player cannot decode" + said + ": " + path};
    case OpenFailure::TimedOut:
        return {"Took too long", "Its first picture did not come in time" + said + ": " + path};
    }
    return {"Not opened", path};
}

OpenFailureText DescribeOpenFailure(const PathFacts &facts, const std::optional<LibraryFailure> &library,
                                    const std::string &path)
{
    const OpenFailure byPath = ClassifyOpenFailure(facts);
    const OpenFailure told = ClassifyOpenFailure(facts, library);
    const bool libraryTold = library && (told != byPath || library->code == PLAYEXT_FAILURE_DAMAGED);
    return DescribeOpenFailure(told, path, facts.openError, libraryTold ? library->text : std::string());
}
