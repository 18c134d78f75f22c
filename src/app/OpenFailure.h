// Why a recording did not open, as the status line tells it.
//
// The reason comes first from what the window can see of the path: whether
// something is there, whether it is a folder or a plain file, whether it
// can be read, its size, and whether its first bytes are the head of a
// recording of one of the series the player plays, or of a container the
// playback libraries read (MP4, Matroska, AVI, ...). For a readable file
// with bytes in it, the library that refused it may know more, and says so
// through its extension table (GetLastFailure, playext.h version 2): cut
// short or damaged before its first picture, only zeros, no video, a coding
// it cannot decode, a first picture that did not come in time. Without that
// (an older library, or one that gave no reason), a file with such a head
// that the engine refused is damaged before its first picture; any other
// refused file is not a recording the player knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PLAYEXT_TABLE;

enum class OpenFailure {
    Missing,     // nothing at the path
    Folder,      // a folder
    NotAFile,    // a device, pipe or socket: never read (reading could wait for ever)
    Unreadable,  // a file this process may not read
    Empty,       // a file of 0 bytes
    Unknown,     // not a recording the player knows
    Damaged,     // a recording's or a known container's head, refused before its first picture
    // Only where the library tells more:
    Truncated,   // a recording cut short before its first picture (shown as damaged)
    Zeros,       // nothing but zeros (shown as empty)
    NoVideo,     // a container with no video in it
    NoDecoder,   // video in a coding the library cannot decode
    TimedOut,    // its first picture did not come in time
};

// What the library that refused a file said about it (its extension table's
// last failure of the port): a PLAYEXT_FAILURE_* code and a short text.
struct LibraryFailure {
    int32_t code = 0;
    std::string text;
};

// The last failure on `port`, when `table` is new enough to tell one
// (version 2, and the member within the table the library built) and a
// failure is recorded; nothing otherwise.
std::optional<LibraryFailure> AskLibraryFailure(const PLAYEXT_TABLE *table, int32_t port);

// What the window sees of a path. `openError` is the errno of opening it for
// reading (0 when it opened, or when it was not tried).
struct PathFacts {
    bool exists = false;
    bool folder = false;
    bool regular = false;
    bool readable = false;
    int openError = 0;
    uintmax_t size = 0;
    bool recordingHead = false;
    bool containerHead = false;
};

// Looks at the path: its kind and size; a plain file is also opened for
// reading and its first bytes are read. Nothing else is ever opened, so a
// pipe or a device never makes the caller wait.
PathFacts InspectPath(const std::string &path);

// True when the first bytes of the file are a whole head of one of the
// series that have a playback library of their own (hik, dah, hxv, xmv,
// tan), as the recording sniffer reads them.
bool RecordingHead(const std::string &path);

// True when the first bytes of the file are the head of a container the
// playback libraries read through libavformat: MP4/MOV (a first box of
// theirs: `ftyp`, `moov`, `mdat`, ...), Matroska/WebM (the EBML magic),
// AVI ("RIFF" ... "AVI "), ASF, FLV, an MPEG program stream (a pack
// header), an MPEG transport stream (three packets' sync bytes), or a raw
// H.264/H.265 stream (a start code, then a parameter set or delimiter).
bool ContainerHead(const std::string &path);

// True when the path must not be given to the sniffer or an engine at all:
// something is there that is neither a plain file nor a folder (a pipe
// would hold the first read until a writer comes; a device may never end).
// Asks the file system for the path's kind only.
bool NeverOpened(const std::string &path);

// The reason for a refused open, from the facts.
OpenFailure ClassifyOpenFailure(const PathFacts &facts);
// The same, where the facts leave it open (a readable file with bytes) told
// by the library's reason when it gives one that says more than "not a
// recording I know".
OpenFailure ClassifyOpenFailure(const PathFacts &facts, const std::optional<LibraryFailure> &library);

// The status text of a reason, short enough for the status line ("Empty
// file"), and its detail for the tooltip, which names the path and, when
// given, the library's own words (`libraryText`).
struct OpenFailureText {
    std::string text;
    std::string detail;
};
OpenFailureText DescribeOpenFailure(OpenFailure failure, const std::string &path, int openError = 0,
                                    const std::string &libraryText = {});
// The reason for a refused open of `path` and its texts, from the facts and
// the library's reason (its words in the detail when its reason is the one
// told).
OpenFailureText DescribeOpenFailure(const PathFacts &facts, const std::optional<LibraryFailure> &library,
                                    const std::string &path);
