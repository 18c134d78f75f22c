// Where a recording's frames, lengths and time stamps sit, per container.
// The layout is read from a good recording (as mkrecording writes it) by
// following its own lengths; it is what the damage makers aim at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// A number inside a frame header.
struct Field {
    size_t offset = 0;  // absolute, in the file
    int width = 0;      // bytes: 2 or 4 (5 for an MPEG time stamp)
    bool bigEndian = false;
};

enum class TimeKind {
    Milliseconds,  // a plain count of milliseconds (width 2 or 4)
    PackedDate,    // a packed date and time: one hour is bit 12
    MpegTicks,     // a 33-bit 90 kHz PES time stamp in its 5-byte form
};

struct TimeField {
    Field field;
    TimeKind kind = TimeKind::Milliseconds;
};

// One run of bytes the container treats as a whole: a frame record, a block,
// a program-stream pack.
struct Unit {
    size_t offset = 0;
    size_t size = 0;
    int frame = -1;      // the video frame it belongs to (file order), -1 for other units
    bool key = false;    // the first unit of a key frame
    std::vector<Field> lengths;
    std::vector<TimeField> times;
    size_t headerSize = 0;  // bytes of the unit's own header (0: unknown)
};

struct Layout {
    std::string series;       // hik, dah, hxv, xmv, tan or "other"
    size_t headLength = 0;    // file head before the first unit
    size_t bodyEnd = 0;       // end of the units (an index may follow)
    std::vector<Unit> units;
    int videoFrames = 0;
};

// The layout of `bytes`; a file of no known container gets series "other"
// and no units.
Layout ReadLayout(const std::vector<uint8_t> &bytes);

// Video frames whose every unit lies wholly before `offset`.
int FramesBefore(const Layout &layout, size_t offset);

// Puts back a header's own check after its fields were changed (tan's check
// byte, dah's header sum) so that the change is read as data, not as noise.
void FixUpHeader(const Layout &layout, std::vector<uint8_t> &bytes, size_t unitOffset);

uint64_t ReadNumber(const std::vector<uint8_t> &bytes, const Field &field);
void WriteNumber(std::vector<uint8_t> &bytes, const Field &field, uint64_t value);
uint64_t ReadTime(const std::vector<uint8_t> &bytes, const TimeField &time);
void WriteTime(std::vector<uint8_t> &bytes, const TimeField &time, uint64_t value);
// The largest value the field holds (wrapping past it starts again at 0).
uint64_t TimeLimit(const TimeField &time);
// One second in the field's own unit.
uint64_t TimeSecond(const TimeField &time);

}  // namespace corpus
