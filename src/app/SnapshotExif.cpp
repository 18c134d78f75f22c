#include "SnapshotExif.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "RecorderClock.h"

namespace {

// A segment's content is at most this long (its 16-bit length counts itself).
constexpr size_t kMaxSegmentContent = 65533;
// The comment is cut to this many bytes: a long path stays within a segment.
constexpr size_t kMaxComment = 2000;

enum : uint16_t { kTypeAscii = 2, kTypeLong = 4, kTypeUndefined = 7 };

struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    std::string value;  // the value's bytes (little-endian); count follows from type
};

void Put16(std::string &out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Long(uint32_t v)
{
    std::string out;
    Put32(out, v);
    return out;
}

// One IFD at `offset` from the TIFF header: entries (sorted by tag), no
// next IFD, then the values longer than four bytes, each at an even offset.
std::string Ifd(std::vector<IfdEntry> entries, uint32_t offset)
{
    std::string ifd, data;
    const uint32_t dataStart = offset + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    Put16(ifd, static_cast<uint16_t>(entries.size()));
    for (const IfdEntry &entry : entries) {
        Put16(ifd, entry.tag);
        Put16(ifd, entry.type);
        const uint32_t count = entry.type == kTypeLong ? static_cast<uint32_t>(entry.value.size() / 4)
                                                       : static_cast<uint32_t>(entry.value.size());
        Put32(ifd, count);
        if (entry.value.size() <= 4) {
            std::string inline4 = entry.value;
            inline4.resize(4, '\0');
            ifd += inline4;
        } else {
            Put32(ifd, dataStart + static_cast<uint32_t>(data.size()));
            data += entry.value;
            if (data.size() % 2 != 0)
                data.push_back('\0');
        }
    }
    Put32(ifd, 0);  // no next IFD
    return ifd + data;
}

std::string Segment(uint8_t marker, const std::string &content)
{
    std::string segment;
    segment.push_back(static_cast<char>(0xFF));
    segment.push_back(static_cast<char>(marker));
    const size_t length = content.size() + 2;
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length & 0xFF));
    return segment + content;
}

bool IsAscii(const std::string &text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string CutComment(std::string comment)
{
    if (comment.size() > kMaxComment)
        comment.resize(kMaxComment);
    return comment;
}

}  // namespace

std::string SnapshotComment(const SnapshotMoment &moment)
{
    return moment.recording + ", frame " + std::to_string(moment.frame) + ", played " + PlayedText(moment.playedMs);
}

std::string ExifSegment(const SnapshotMoment &moment)
{
    const std::string comment = CutComment(SnapshotComment(moment));
    // UserComment: an 8-byte character code, then the text (UTF-8 bytes go
    // with the "undefined" code).
    const std::string code = IsAscii(comment) ? std::string("ASCII\0\0\0", 8) : std::string(8, '\0');

    std::vector<IfdEntry> exif;
    exif.push_back({0x9000, kTypeUndefined, "0230"});  // ExifVersion
    if (moment.clockMs) {
        const CivilTime t = ClockToCivil(*moment.clockMs);
        char date[24];
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        exif.push_back({0x9003, kTypeAscii, std::string(date, 20)});  // DateTimeOriginal, with its zero
        char subsec[8];
        std::snprintf(subsec, sizeof subsec, "%03d", t.millisecond);
        exif.push_back({0x9286, kTypeUndefined, code + comment});     // UserComment
        exif.push_back({0x9291, kTypeAscii, std::string(subsec, 4)});  // SubSecTimeOriginal
    } else {
        exif.push_back({0x9286, kTypeUndefined, code + comment});
    }

    // TIFF header (little-endian), IFD0 at 8 with the one Exif IFD pointer,
    // the Exif IFD right after it.
    constexpr uint32_t kIfd0Offset = 8;
    constexpr uint32_t kExifOffset = kIfd0Offset + 2 + 12 + 4;
    std::string tiff = "II";
    Put16(tiff, 42);
    Put32(tiff, kIfd0Offset);
    tiff += Ifd({{0x8769, kTypeLong, Long(kExifOffset)}}, kIfd0Offset);
    tiff += Ifd(exif, kExifOffset);
    return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

std::string CommentSegment(const std::string &comment)
{
    std::string content = CutComment(comment);
    if (content.size() > kMaxSegmentContent)
        content.resize(kMaxSegmentContent);
    return Segment(0xFE, content);
}

bool AddSnapshotMoment(std::string &jpeg, const SnapshotMoment &moment)
{
    auto byte = [&jpeg](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    size_t at = 2;
    // A JFIF APP0 stays first, as its readers expect.
    if (jpeg.size() >= 6 && byte(2) == 0xFF && byte(3) == 0xE0) {
        const size_t length = (static_cast<size_t>(byte(4)) << 8) | byte(5);
        if (length < 2 || 4 + length > jpeg.size())
            return false;
        at = 4 + length;
    }
    jpeg.insert(at, ExifSegment(moment) + CommentSegment(SnapshotComment(moment)));
    return true;
}

bool AddSnapshotMomentToFile(const std::string &path, const SnapshotMoment &moment)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (!AddSnapshotMoment(bytes, moment))
        return false;
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
