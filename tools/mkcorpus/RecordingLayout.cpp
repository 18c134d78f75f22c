/*
 * Reads a recording into a Layout. The first bytes choose one of five series readers. Each reader
 * walks the body unit by unit, recording for each unit its offset, size, header size and key flag,
 * plus where its length and time fields lie. A reader stops at the first unit it cannot read and
 * sets bodyEnd there. NumberFrames then gives each video unit its frame number. The remaining
 * functions serve the damage maker: FramesBefore counts whole frames before an offset, FixUpHeader
 * refreshes a header's check byte after edits, and Read/Write Number and Time access fields by
 * their recorded position, width and byte order.
 */
#include "RecordingLayout.h"

#include <algorithm>
#include <cstring>

namespace corpus {

namespace {

// Returns false when the text would run past the end of b.
bool Starts(const std::vector<uint8_t> &b, size_t at, const char *text)
{
    const size_t n = std::strlen(text);
    return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

// Needs four bytes present and checks the 00 00 01 prefix; the fourth byte is left to the caller
// to check.
bool StartCode(const std::vector<uint8_t> &b, size_t at)
{
    return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
}

// Assembles width bytes little-endian. There is no bounds check, so callers make sure the bytes
// exist.
uint32_t Le(const std::vector<uint8_t> &b, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | b[at + static_cast<size_t>(i)];
    return value;
}

uint32_t Be16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }

// Counts video frames: units carrying the start of a new picture get the
// next number, the units after it (until the next picture) the same one.
void NumberFrames(Layout &layout, const std::vector<bool> &pictureStart, const std::vector<bool> &video)
{
    // Starting at -1 gives the first picture start frame 0. Video units seen before any picture
    // start get -1 and are not counted. videoFrames equals the number of picture starts.
    int frame = -1;
    for (size_t i = 0; i < layout.units.size(); ++i) {
        if (pictureStart[i])
            ++frame;
        layout.units[i].frame = video[i] ? frame : -1;
    }
    layout.videoFrames = frame + 1;
}

// A 40-byte head, then an MPEG program stream: one pack per video access
// unit or audio frame; a key frame's pack repeats the system header.
void ReadHik(const std::vector<uint8_t> &b, Layout &layout)
{
    layout.headLength = 40;
    std::vector<size_t> packs;
    // Every byte offset is tested, so a pack start code that happens to sit inside payload data
    // also starts a unit.
    for (size_t at = layout.headLength; at + 4 <= b.size(); ++at)
        if (StartCode(b, at) && b[at + 3] == 0xBA)
            packs.push_back(at);
    std::vector<bool> pictureStart, video;
    for (size_t i = 0; i < packs.size(); ++i) {
        Unit unit;
        unit.offset = packs[i];
        // Each unit runs to the next pack start, and the last one runs to the end of the file.
        unit.size = (i + 1 < packs.size() ? packs[i + 1] : b.size()) - unit.offset;
        const size_t end = unit.offset + unit.size;
        bool picture = false, isVideo = false;
        // The MPEG-2 pack header is 14 bytes, followed by as many stuffing bytes as the low 3 bits
        // of its byte 13 give.
        size_t at = unit.offset + 14;
        if (at <= end && unit.offset + 14 <= b.size())
            at += b[unit.offset + 13] & 7u;  // pack stuffing
        unit.headerSize = at - unit.offset;
        // Walks the packets in the pack: start code, id, 16-bit length, then skips 6+length bytes.
        // The walk stops at the first position that is not a start code.
        while (at + 6 <= end && StartCode(b, at)) {
            const uint8_t id = b[at + 3];
            const size_t length = Be16(b, at + 4);
            if (id == 0xBB)
                unit.key = true;
            if (id == 0xE0 || id == 0xC0) {
                // The 2-byte big-endian packet length sits right after the stream id.
                unit.lengths.push_back({at + 4, 2, true});
                // A PTS is recorded when the flag bit at at+7 is set. Its five bytes begin at
                // at+9.
                const bool hasPts = at + 14 <= end && (b[at + 7] & 0x80) != 0;
                if (hasPts)
                    unit.times.push_back({{at + 9, 5, true}, TimeKind::MpegTicks});
                if (id == 0xE0) {
                    isVideo = true;
                    // A video pack that carries a PTS starts a new picture. Video packs without
                    // one continue the previous picture.
                    picture = picture || hasPts;
                }
            }
            at += 6 + length;
        }
        unit.key = unit.key && isVideo;
        pictureStart.push_back(picture);
        video.push_back(isVideo);
        layout.units.push_back(unit);
    }
    // This series has no trailing index here, so the body runs to the end of the file.
    layout.bodyEnd = b.size();
    NumberFrames(layout, pictureStart, video);
}

// Frames of a 24-byte header (length at 12), extensions, payload and an
// 8-byte trailer repeating the length.
void ReadDah(const std::vector<uint8_t> &b, Layout &layout)
{
    std::vector<bool> pictureStart, video;
    size_t at = 0;
    while (at + 24 <= b.size() && Starts(b, at, "DHAV")) {
        const size_t length = Le(b, at + 12, 4);
        // The length covers the whole frame, at least the 24-byte header plus the 8-byte trailer.
        // A shorter length, or one that overruns the file, ends the body.
        if (length < 32 || at + length > b.size())
            break;
        Unit unit;
        unit.offset = at;
        unit.size = length;
        unit.headerSize = 24;
        unit.key = b[at + 4] == 0xFD;
        unit.lengths = {{at + 12, 4, false}, {at + length - 4, 4, false}};
        // Two time fields: a 2-byte millisecond count at 20 and a 4-byte packed date at 16.
        unit.times = {{{at + 20, 2, false}, TimeKind::Milliseconds}, {{at + 16, 4, false}, TimeKind::PackedDate}};
        // Every video frame is one unit and starts its own picture. 0xFD marks the key frames.
        const bool isVideo = b[at + 4] == 0xFD || b[at + 4] == 0xFC;
        pictureStart.push_back(isVideo);
        video.push_back(isVideo);
        layout.units.push_back(unit);
        at += length;
    }
    layout.bodyEnd = at;
    NumberFrames(layout, pictureStart, video);
}

// A 16-byte head, then blocks of a 16-byte header (count at 4, time at 8)
// and their data; one video frame is the run of video blocks with one time.
// A key-frame index block may end the file.
void ReadHxv(const std::vector<uint8_t> &b, Layout &layout)
{
    layout.headLength = 16;
    std::vector<bool> pictureStart, video;
    size_t at = 16;
    // Consecutive video blocks with the same time form one frame. The block that brings a new time
    // starts the frame, and only that block can be a key, when its word at offset 12 is 1.
    int64_t lastVideoTime = -1;
    while (at + 16 <= b.size()) {
        const bool isVideo = Starts(b, at, "HXVF");
        if (!isVideo && !Starts(b, at, "HXAF"))
            break;  // the index, or the end of what we understand
        const size_t count = Le(b, at + 4, 4);
        if (at + 16 + count > b.size())
            break;
        Unit unit;
        unit.offset = at;
        unit.size = 16 + count;
        unit.headerSize = 16;
        unit.lengths = {{at + 4, 4, false}};
        unit.times = {{{at + 8, 4, false}, TimeKind::Milliseconds}};
        const int64_t time = Le(b, at + 8, 4);
        const bool start = isVideo && time != lastVideoTime;
        unit.key = start && Le(b, at + 12, 4) == 1;
        if (isVideo)
            lastVideoTime = time;
        pictureStart.push_back(start);
        video.push_back(isVideo);
        layout.units.push_back(unit);
        at += unit.size;
    }
    layout.bodyEnd = at;
    NumberFrames(layout, pictureStart, video);
}

// A 32-byte head, then records behind big-endian start codes: key frames and
// pictures (16-byte header, length at 12), other frames (8, length at 4),
// audio and information (8, 16-bit length at 6).
void ReadXmv(const std::vector<uint8_t> &b, Layout &layout)
{
    layout.headLength = 32;
    std::vector<bool> pictureStart, video;
    size_t at = 32;
    while (at + 8 <= b.size() && StartCode(b, at)) {
        const uint8_t code = b[at + 3];
        Unit unit;
        unit.offset = at;
        size_t payload = 0;
        bool isVideo = false;
        // Records 0xFC and 0xFE carry a 16-byte header with length and packed date. Only 0xFC
        // counts as video, and it is always a key.
        if (code == 0xFC || code == 0xFE) {
            if (at + 16 > b.size())
                break;
            unit.headerSize = 16;
            payload = Le(b, at + 12, 4);
            unit.lengths = {{at + 12, 4, false}};
            unit.times = {{{at + 8, 4, false}, TimeKind::PackedDate}};
            unit.key = code == 0xFC;
            isVideo = code == 0xFC;
        } else if (code == 0xFD) {
            unit.headerSize = 8;
            payload = Le(b, at + 4, 4);
            unit.lengths = {{at + 4, 4, false}};
            isVideo = true;
        } else if (code == 0xFA || code == 0xF9) {
            unit.headerSize = 8;
            payload = Le(b, at + 6, 2);
            unit.lengths = {{at + 6, 2, false}};
        } else {
            break;
        }
        // A record whose payload overruns the file ends the body before it.
        unit.size = unit.headerSize + payload;
        if (at + unit.size > b.size())
            break;
        pictureStart.push_back(isVideo);
        video.push_back(isVideo);
        layout.units.push_back(unit);
        at += unit.size;
    }
    layout.bodyEnd = at;
    NumberFrames(layout, pictureStart, video);
}

// Records of a 16-byte header (length at 8, time at 12, check byte at 5);
// the first one, with its 32-byte payload, is the file head.
void ReadTan(const std::vector<uint8_t> &b, Layout &layout)
{
    // The head is the first record: its 16-byte header plus the 32-byte payload.
    layout.headLength = 48;
    std::vector<bool> pictureStart, video;
    size_t at = 48;
    while (at + 16 <= b.size() && StartCode(b, at) && b[at + 3] == 0xB6) {
        const size_t length = Le(b, at + 8, 4);
        if (at + 16 + length > b.size())
            break;
        Unit unit;
        unit.offset = at;
        unit.size = 16 + length;
        unit.headerSize = 16;
        unit.lengths = {{at + 8, 4, false}};
        unit.times = {{{at + 12, 4, false}, TimeKind::Milliseconds}};
        // Byte 4 of the header decides the kind: 0x49 is a key video record, 0x50 other video,
        // anything else not video.
        const bool isVideo = b[at + 4] == 0x49 || b[at + 4] == 0x50;
        unit.key = b[at + 4] == 0x49;
        pictureStart.push_back(isVideo);
        video.push_back(isVideo);
        layout.units.push_back(unit);
        at += unit.size;
    }
    layout.bodyEnd = at;
    NumberFrames(layout, pictureStart, video);
}

}  // namespace

Layout ReadLayout(const std::vector<uint8_t> &bytes)
{
    Layout layout;
    // Unknown files get series "other", no units, and bodyEnd at the file size.
    if (Starts(bytes, 0, "IMKH") || Starts(bytes, 0, "4HKH")) {
        layout.series = "hik";
        ReadHik(bytes, layout);
    } else if (Starts(bytes, 0, "DHAV")) {
        layout.series = "dah";
        ReadDah(bytes, layout);
    } else if (Starts(bytes, 0, "HXVS") || Starts(bytes, 0, "HXVT")) {
        layout.series = "hxv";
        ReadHxv(bytes, layout);
    } else if (Starts(bytes, 0, "XMAV") || Starts(bytes, 0, "264D")) {
        layout.series = "xmv";
        ReadXmv(bytes, layout);
    } else if (StartCode(bytes, 0) && bytes[3] == 0xB6 && bytes.size() > 4 && bytes[4] == 0x48) {
        layout.series = "tan";
        ReadTan(bytes, layout);
    } else {
        layout.series = "other";
        layout.bodyEnd = bytes.size();
    }
    return layout;
}

// Each frame ends where its last unit ends. Frames are counted in number order until the first one
// that ends past offset. Example: frame ends 100, 250, 400 with offset 300 give 2.
int FramesBefore(const Layout &layout, size_t offset)
{
    // A frame is whole when its last unit ends at or before the offset.
    std::vector<size_t> frameEnd(static_cast<size_t>(layout.videoFrames), 0);
    for (const Unit &unit : layout.units)
        if (unit.frame >= 0)
            frameEnd[static_cast<size_t>(unit.frame)] =
                std::max(frameEnd[static_cast<size_t>(unit.frame)], unit.offset + unit.size);
    int whole = 0;
    for (size_t end : frameEnd) {
        if (end > offset)
            break;
        ++whole;
    }
    return whole;
}

void FixUpHeader(const Layout &layout, std::vector<uint8_t> &bytes, size_t unitOffset)
{
    // For this series, check byte 5 is the low byte of the sum of the other 15 header bytes, XOR
    // 0x5A. For example, a sum of 0x1234 gives 0x34^0x5A = 0x6E.
    if (layout.series == "tan" && unitOffset + 16 <= bytes.size()) {
        unsigned sum = 0;
        for (size_t i = 0; i < 16; ++i)
            if (i != 5)
                sum += bytes[unitOffset + i];
        bytes[unitOffset + 5] = static_cast<uint8_t>((sum & 0xFF) ^ 0x5A);
    } else if (layout.series == "dah" && unitOffset + 24 <= bytes.size()) {
        unsigned sum = 0;
        for (size_t i = 0; i < 23; ++i)
            sum += bytes[unitOffset + i];
        bytes[unitOffset + 23] = static_cast<uint8_t>(sum & 0xFF);
    }
}

uint64_t ReadNumber(const std::vector<uint8_t> &bytes, const Field &field)
{
    uint64_t value = 0;
    for (int i = 0; i < field.width; ++i) {
        // The index walks the bytes most significant first in either byte order. Bytes past the
        // end read as 0.
        const size_t at = field.offset + static_cast<size_t>(field.bigEndian ? i : field.width - 1 - i);
        value = value << 8 | (at < bytes.size() ? bytes[at] : 0);
    }
    return value;
}

void WriteNumber(std::vector<uint8_t> &bytes, const Field &field, uint64_t value)
{
    for (int i = 0; i < field.width; ++i) {
        // Byte i takes bits 8i..8i+7 of value. Bits above the field's width are dropped, and
        // positions past the end are skipped.
        const size_t at = field.offset + static_cast<size_t>(field.bigEndian ? field.width - 1 - i : i);
        if (at < bytes.size())
            bytes[at] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t ReadTime(const std::vector<uint8_t> &bytes, const TimeField &time)
{
    if (time.kind != TimeKind::MpegTicks)
        return ReadNumber(bytes, time.field);
    const size_t at = time.field.offset;
    if (at + 5 > bytes.size())
        return 0;
    // Rebuilds the 33-bit MPEG timestamp: 3 bits from the first byte, then two 15-bit parts, each
    // spread over two bytes around a marker bit.
    return (uint64_t{bytes[at]} >> 1 & 7) << 30 | uint64_t{bytes[at + 1]} << 22 | (uint64_t{bytes[at + 2]} >> 1) << 15 |
           uint64_t{bytes[at + 3]} << 7 | uint64_t{bytes[at + 4]} >> 1;
}

void WriteTime(std::vector<uint8_t> &bytes, const TimeField &time, uint64_t value)
{
    if (time.kind != TimeKind::MpegTicks) {
        WriteNumber(bytes, time.field, value);
        return;
    }
    const size_t at = time.field.offset;
    if (at + 5 > bytes.size())
        return;
    // Values wider than 33 bits wrap, matching TimeLimit for this kind.
    value &= (uint64_t{1} << 33) - 1;
    // Keeps the 4-bit prefix; the marker bits stay set.
    bytes[at] = static_cast<uint8_t>((bytes[at] & 0xF0) | (value >> 29 & 0x0E) | 1);
    bytes[at + 1] = static_cast<uint8_t>(value >> 22);
    bytes[at + 2] = static_cast<uint8_t>((value >> 14 & 0xFE) | 1);
    bytes[at + 3] = static_cast<uint8_t>(value >> 7);
    bytes[at + 4] = static_cast<uint8_t>((value << 1 & 0xFE) | 1);
}

// The largest raw value: 2^33-1 for MpegTicks, otherwise all ones over the field's width.
uint64_t TimeLimit(const TimeField &time)
{
    if (time.kind == TimeKind::MpegTicks)
        return (uint64_t{1} << 33) - 1;
    return time.field.width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * time.field.width)) - 1;
}

// Raw units per second, which Damage multiplies by 3600 for its hour steps.
uint64_t TimeSecond(const TimeField &time)
{
    switch (time.kind) {
    case TimeKind::MpegTicks: return 90000;
    case TimeKind::PackedDate: return 1;  // the second field is the lowest
    case TimeKind::Milliseconds: break;
    }
    return 1000;
}

}  // namespace corpus
