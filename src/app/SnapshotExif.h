// The moment a snapshot shows, written into the snapshot's JPEG bytes: an
// EXIF segment (APP1) with DateTimeOriginal and SubSecTimeOriginal from the
// recorder's clock when it is known, and the recording's file name, frame
// number and played time as the EXIF UserComment and as a JPEG comment (COM).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SnapshotMoment {
    std::optional<int64_t> clockMs;  // the recorder's clock of the picture, when known
    std::string recording;           // the recording's file name (without its folder)
    uint32_t frame = 0;              // the frame number shown
    int64_t playedMs = 0;            // the played time
};

// "a.dav, frame 123, played 00:01:05.000".
std::string SnapshotComment(const SnapshotMoment &moment);

// The APP1 segment (marker included) and the COM segment (marker included).
std::string ExifSegment(const SnapshotMoment &moment);
std::string CommentSegment(const std::string &comment);

// Inserts both segments into `jpeg` right after its start (after SOI, and
// after a JFIF APP0 segment that follows it). False, `jpeg` unchanged, when
// the bytes are no JPEG.
bool AddSnapshotMoment(std::string &jpeg, const SnapshotMoment &moment);

// The same on a file, rewritten through a temporary file beside it. False
// when the file cannot be read, is no JPEG, or cannot be replaced.
bool AddSnapshotMomentToFile(const std::string &path, const SnapshotMoment &moment);
