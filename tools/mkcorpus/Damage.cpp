/*
 * Builds the damaged copies of one good recording. Maker reads the recording's layout once and
 * splits its video units into key and non-key index lists. Make then runs the damage families in a
 * fixed order; each takes a fresh copy of the good bytes, changes it, and appends a Variant named
 * after its kind with a running number. Only Flips and Garbage draw from the seeded generator, so
 * moving them, or changing how many values they draw, changes the random bytes of every later
 * variant. Each variant's minFrames comes from Intact at its first damaged offset.
 */
#include "Damage.h"

#include <algorithm>
#include <map>
#include <random>

namespace corpus {

namespace {

class Maker {
public:
    // good_ only refers to the caller's bytes, so a Maker must not outlive them. Units with a
    // negative frame, such as audio, go into neither list. A key unit goes only into keys_, so
    // videos_ holds the non-key video units.
    Maker(const std::vector<uint8_t> &recording, const DamageOptions &options)
        : good_(recording), layout_(ReadLayout(recording)), options_(options), random_(options.seed)
    {
        for (size_t i = 0; i < layout_.units.size(); ++i)
            if (layout_.units[i].frame >= 0)
                (layout_.units[i].key ? keys_ : videos_).push_back(i);
    }

    std::vector<Variant> Make()
    {
        // Together with the head cuts, these are the only variants expected to fail. The
        // two-byte-or-more prefix cases are all Any.
        Add("empty", {}, Expect::Fail, 0);
        // The min keeps the end iterator inside an empty recording, which yields a second empty
        // file.
        Add("one-byte", std::vector<uint8_t>(good_.begin(), good_.begin() + std::min<size_t>(1, good_.size())),
            Expect::Fail, 0);
        Cuts();
        Flips();
        Lengths();
        Frames();
        Garbage();
        Times();
        OtherHead();
        return std::move(variants_);
    }

private:
    // Video frames whole before `offset`, less one (see Variant::minFrames).
    int Intact(size_t offset) const { return std::max(0, FramesBefore(layout_, offset) - 1); }

    void Add(const std::string &kind, std::vector<uint8_t> bytes, Expect expect, int minFrames)
    {
        // Numbers are counted per kind string across all families and start at 1. For example, the
        // three cuts inside the head become "cut-head-1" to "cut-head-3", and Frames' several
        // "remove" variants continue one shared count.
        const int number = ++counts_[kind];
        variants_.push_back({kind + "-" + std::to_string(number), kind, std::move(bytes), expect, minFrames});
    }

    // An empty or reversed range returns from without drawing, so it consumes no generator value.
    size_t Pick(size_t from, size_t to)  // [from, to)
    {
        if (to <= from)
            return from;
        return from + static_cast<size_t>(random_() % (to - from));  // the same with every library
    }

    // A key frame (or another video unit) near `fraction` of them; any unit
    // when the file has none of that kind (callers make sure there are units).
    size_t VideoUnitNear(double fraction, bool key) const
    {
        // Falls back from the wanted list to the other video list. When both lists are empty, it
        // falls back to any unit by position, e.g. 10 units at fraction 0.75 give unit 7.
        const std::vector<size_t> &wanted = key ? keys_ : videos_;
        const std::vector<size_t> &list = !wanted.empty() ? wanted : key ? videos_ : keys_;
        if (list.empty()) {
            const size_t count = layout_.units.size();
            return count == 0 ? 0 : std::min(count - 1, static_cast<size_t>(fraction * static_cast<double>(count)));
        }
        // Scaling by size-1 maps 0.0 to the first entry and 1.0 to the last. For example, 5 keys
        // at 0.75 give at = 3.
        const auto at = static_cast<size_t>(fraction * static_cast<double>(list.size() - 1));
        return list[std::min(at, list.size() - 1)];
    }

    std::vector<uint8_t> Prefix(size_t size) const
    {
        // A size past the end is clamped, so the result is the whole file.
        return std::vector<uint8_t>(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(std::min(size, good_.size())));
    }

    void Cuts()
    {
        // Inside the file head (or the first header): nothing can play.
        const size_t head = layout_.headLength ? layout_.headLength
                                               : (layout_.units.empty() ? 0 : layout_.units[0].headerSize);
        // Needs at least 4 bytes so that the two cuts are non-empty and different. A head of 4
        // gives prefixes of 2 and 3 bytes.
        if (head >= 4) {
            Add("cut-head", Prefix(head / 2), Expect::Fail, 0);
            Add("cut-head", Prefix(head - 1), Expect::Fail, 0);
        }
        // Right after the head: no frame yet.
        if (layout_.headLength > 0)
            Add("cut-head", Prefix(layout_.headLength), Expect::Any, 0);
        if (layout_.units.empty()) {
            // With no units found, the cuts are spread evenly. For example, cuts=6 cuts at
            // size*1/7 up to size*6/7.
            for (int i = 1; i <= options_.cuts; ++i) {
                const size_t at = good_.size() * static_cast<size_t>(i) / static_cast<size_t>(options_.cuts + 1);
                Add("cut", Prefix(at), Expect::Any, 0);
            }
            return;
        }
        // In the middle of frames and headers spread over the file, most of
        // them in the second half.
        for (int i = 0; i < options_.cuts; ++i) {
            // For cuts=6, the fraction runs from 0.15+0.8/7 ≈ 0.26 to 0.15+4.8/7 ≈ 0.84, so most
            // points fall past the middle.
            const double fraction = 0.15 + 0.8 * (i + 1) / (options_.cuts + 1);
            const Unit &unit = layout_.units[VideoUnitNear(fraction, false)];
            // Alternately inside the payload and inside the header.
            const size_t into = i % 2 == 0 ? unit.size / 2 : std::max<size_t>(1, unit.headerSize / 2);
            Add("cut", Prefix(unit.offset + into), Expect::Any, Intact(unit.offset + into));
        }
        // On a unit boundary in the second half: everything before is whole.
        const Unit &boundary = layout_.units[VideoUnitNear(0.75, true)];
        Add("cut", Prefix(boundary.offset), Expect::Any, Intact(boundary.offset));
        // Inside a trailing index.
        if (layout_.bodyEnd < good_.size()) {
            const size_t at = layout_.bodyEnd + (good_.size() - layout_.bodyEnd) / 3;
            Add("cut-index", Prefix(at), Expect::Any, Intact(layout_.bodyEnd));
            // This point may lie past the end of the file. Prefix clamps it, giving the whole
            // file.
            Add("cut-index", Prefix(layout_.bodyEnd + 8), Expect::Any, Intact(layout_.bodyEnd));
        }
    }

    void Flips()
    {
        // The number of flipped bytes cycles 1, 4, 32, 256 over the variants.
        const int counts[] = {1, 4, 32, 256};
        for (int i = 0; i < options_.flips; ++i) {
            std::vector<uint8_t> bytes = good_;
            if (bytes.empty())
                return;
            const int n = counts[i % 4];
            size_t first = bytes.size();
            // Every second variant spares the head, to reach the frames.
            const size_t from = i % 2 == 0 ? 0 : std::min(layout_.headLength, bytes.size() - 1);
            for (int k = 0; k < n; ++k) {
                const size_t at = Pick(from, bytes.size());
                // The XOR mask is drawn from 1..255, so each pick changes the byte it lands on.
                bytes[at] ^= static_cast<uint8_t>(Pick(1, 256));
                // The lowest touched offset decides how many frames are promised whole.
                first = std::min(first, at);
            }
            Add("flip", std::move(bytes), Expect::Any, Intact(first));
        }
    }

    void SetLength(const std::string &kind, size_t unitIndex, size_t field, uint64_t value)
    {
        // A unit or length field that does not exist adds no variant.
        if (unitIndex >= layout_.units.size() || field >= layout_.units[unitIndex].lengths.size())
            return;
        const Unit &unit = layout_.units[unitIndex];
        std::vector<uint8_t> bytes = good_;
        WriteNumber(bytes, unit.lengths[field], value);
        // Refreshes the check byte for series that have one. Without this, the header would be
        // rejected on its checksum before the bad length is ever read.
        FixUpHeader(layout_, bytes, unit.offset);
        Add(kind, std::move(bytes), Expect::Any, Intact(unit.offset));
    }

    void Lengths()
    {
        if (layout_.units.empty())
            return;
        for (double fraction : {0.0, 0.6}) {
            for (bool key : {true, false}) {
                const size_t index = VideoUnitNear(fraction, key);
                if (index >= layout_.units.size())
                    continue;
                const Unit &unit = layout_.units[index];
                const Field &field = unit.lengths.empty() ? Field{} : unit.lengths[0];
                if (unit.lengths.empty())
                    continue;
                // Largest value the field can hold: width 2 gives 65535, width 4 gives 4294967295.
                const uint64_t max = field.width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * field.width)) - 1;
                // Past the end: just beyond what is left of the file.
                SetLength("length-past-end", index, 0, std::min<uint64_t>(max, good_.size() - unit.offset + 7));
                SetLength("length-huge", index, 0, max);
                // Sets only the top bit. For a 4-byte field this is 0x80000000.
                SetLength("length-huge", index, 0, max / 2 + 1);
                SetLength("length-zero", index, 0, 0);
            }
        }
        // Audio units too: the first one found.
        for (size_t i = 0; i < layout_.units.size(); ++i)
            if (layout_.units[i].frame < 0 && !layout_.units[i].lengths.empty()) {
                // WriteNumber keeps only the field's low bytes. A 2-byte audio length therefore
                // becomes 0xFFFF.
                SetLength("length-huge", i, 0, 0xFFFFFFFFu);
                break;
            }
    }

    // The bytes of the good file with unit `index` replaced by `middle`.
    std::vector<uint8_t> Splice(size_t offset, size_t removed, const std::vector<uint8_t> &middle) const
    {
        // With removed 0 this is a pure insertion before offset. With an empty middle it is a pure
        // deletion.
        std::vector<uint8_t> bytes(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(offset));
        bytes.insert(bytes.end(), middle.begin(), middle.end());
        bytes.insert(bytes.end(), good_.begin() + static_cast<std::ptrdiff_t>(offset + removed), good_.end());
        return bytes;
    }

    std::vector<uint8_t> UnitBytes(const Unit &unit) const
    {
        return std::vector<uint8_t>(good_.begin() + static_cast<std::ptrdiff_t>(unit.offset),
                                    good_.begin() + static_cast<std::ptrdiff_t>(unit.offset + unit.size));
    }

    void Frames()
    {
        // The later steps need at least two non-key video units. The videos_[0] read near the end
        // also relies on this check.
        if (videos_.size() < 2)
            return;
        for (double fraction : {0.3, 0.7}) {
            const Unit &unit = layout_.units[VideoUnitNear(fraction, false)];
            Add("duplicate", Splice(unit.offset, 0, UnitBytes(unit)), Expect::Any, Intact(unit.offset));
            Add("remove", Splice(unit.offset, unit.size, {}), Expect::Any, Intact(unit.offset));
            // Swapped with the unit after it.
            const size_t index = static_cast<size_t>(&unit - layout_.units.data());
            if (index + 1 < layout_.units.size()) {
                const Unit &next = layout_.units[index + 1];
                std::vector<uint8_t> swapped = UnitBytes(next);
                const std::vector<uint8_t> first = UnitBytes(unit);
                swapped.insert(swapped.end(), first.begin(), first.end());
                // The pair is replaced by next followed by unit, so the total length stays the
                // same.
                Add("reorder", Splice(unit.offset, unit.size + next.size, swapped), Expect::Any, Intact(unit.offset));
            }
        }
        // A key frame removed, and one repeated far from its place.
        if (keys_.size() >= 2) {
            // Removes the middle key frame. It then copies the first key frame in front of a unit
            // near 0.9.
            const Unit &key = layout_.units[keys_[keys_.size() / 2]];
            Add("remove", Splice(key.offset, key.size, {}), Expect::Any, Intact(key.offset));
            const Unit &late = layout_.units[VideoUnitNear(0.9, false)];
            Add("duplicate", Splice(late.offset, 0, UnitBytes(layout_.units[keys_[0]])), Expect::Any,
                Intact(late.offset));
        }
        // Every second video frame left out.
        std::vector<uint8_t> thinned(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(layout_.headLength));
        for (const Unit &unit : layout_.units)
            if (unit.frame < 0 || unit.key || unit.frame % 2 == 0) {
                const std::vector<uint8_t> bytes = UnitBytes(unit);
                thinned.insert(thinned.end(), bytes.begin(), bytes.end());
            }
        thinned.insert(thinned.end(), good_.begin() + static_cast<std::ptrdiff_t>(layout_.bodyEnd), good_.end());
        const Unit &firstRemoved = layout_.units[videos_[0]];
        Add("remove", std::move(thinned), Expect::Any, Intact(firstRemoved.offset));
    }

    void Garbage()
    {
        if (layout_.units.empty())
            return;
        const size_t sizes[] = {1, 64, 4096};
        int n = 0;
        for (size_t size : sizes) {
            // Positions by n: 0.2 on a non-key unit, 0.5 on a key unit, 0.8 on a non-key unit.
            const Unit &unit = layout_.units[VideoUnitNear(0.2 + 0.3 * n, n % 2 == 1)];
            ++n;
            // Draws 1, 64 and 4096 generator values in turn, one per noise byte.
            std::vector<uint8_t> noise(size);
            for (uint8_t &byte : noise)
                byte = static_cast<uint8_t>(Pick(0, 256));
            Add("garbage", Splice(unit.offset, 0, noise), Expect::Any, Intact(unit.offset));
        }
        // Noise made of the container's own header starts: every scan that
        // looks for a header finds a false one.
        const Unit &unit = layout_.units[VideoUnitNear(0.5, false)];
        std::vector<uint8_t> lookalikes;
        for (int i = 0; i < 64; ++i) {
            // Copies half the chosen unit's header, but at least 4 bytes. This is repeated 64
            // times, each copy followed by one random byte.
            const std::vector<uint8_t> header(good_.begin() + static_cast<std::ptrdiff_t>(unit.offset),
                                              good_.begin() + static_cast<std::ptrdiff_t>(
                                                                  unit.offset + std::max<size_t>(4, unit.headerSize / 2)));
            lookalikes.insert(lookalikes.end(), header.begin(), header.end());
            lookalikes.push_back(static_cast<uint8_t>(Pick(0, 256)));
        }
        Add("garbage", Splice(unit.offset, 0, lookalikes), Expect::Any, Intact(unit.offset));
        // Space a recorder set aside and never filled: zeros from the middle
        // of a frame to the end of the file.
        const Unit &last = layout_.units[VideoUnitNear(0.6, false)];
        std::vector<uint8_t> zeroed = good_;
        std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(last.offset + last.size / 2), zeroed.end(), 0);
        Add("zeroed", std::move(zeroed), Expect::Any, Intact(last.offset + last.size / 2));
    }

    // Applies `change` to every time field of the units from `from` on.
    template <typename Change>
    void ChangeTimes(const std::string &kind, size_t from, size_t to, Change change)
    {
        // to is exclusive and clamped to the unit count. Each touched unit gets its check byte
        // refreshed. No variant is added when none of the units in range has a time field.
        std::vector<uint8_t> bytes = good_;
        bool changed = false;
        for (size_t i = from; i < to && i < layout_.units.size(); ++i) {
            for (const TimeField &time : layout_.units[i].times) {
                WriteTime(bytes, time, change(time, ReadTime(good_, time)));
                changed = true;
            }
            FixUpHeader(layout_, bytes, layout_.units[i].offset);
        }
        if (changed && from < layout_.units.size())
            Add(kind, std::move(bytes), Expect::Any, Intact(layout_.units[from].offset));
    }

    void Times()
    {
        const size_t count = layout_.units.size();
        if (count < 4)
            return;
        auto unitAt = [&](double fraction) { return std::min(count - 1, VideoUnitNear(fraction, false)); };
        auto hourBack = [](const TimeField &t, uint64_t v) {
            // The step is one hour in the field's units. For PackedDate it is 1<<12 of the raw
            // value. Otherwise it is 3600 times ticks per second: 324000000 for MpegTicks and
            // 3600000 for Milliseconds.
            const uint64_t step = t.kind == TimeKind::PackedDate ? uint64_t{1} << 12 : 3600 * TimeSecond(t);
            // Subtracts the step modulo limit+1 by adding its complement and masking, so the
            // unsigned value never goes below 0. Example for a 2-byte millisecond field: 3600000
            // mod 65536 = 61056, and v=100 gives (100+65536-61056)&65535 = 4580.
            return (v + TimeLimit(t) + 1 - step % (TimeLimit(t) + 1)) & TimeLimit(t);
        };
        auto hourOn = [](const TimeField &t, uint64_t v) {
            const uint64_t step = t.kind == TimeKind::PackedDate ? uint64_t{1} << 12 : 3600 * TimeSecond(t);
            return (v + step) & TimeLimit(t);
        };
        // One unit's time thrown back or forward, the rest as they were.
        ChangeTimes("time-back", unitAt(0.5), unitAt(0.5) + 1, hourBack);
        ChangeTimes("time-forward", unitAt(0.5), unitAt(0.5) + 1, hourOn);
        // From the middle on the clock was set back, or forward.
        ChangeTimes("time-back", unitAt(0.4), count, hourBack);
        ChangeTimes("time-forward", unitAt(0.4), count, hourOn);
        // Back and forth from frame to frame.
        {
            std::vector<uint8_t> bytes = good_;
            const size_t from = unitAt(0.3);
            // From about 0.3 on, odd-indexed units go an hour back and even-indexed units go an
            // hour forward.
            for (size_t i = from; i < count; ++i) {
                for (const TimeField &time : layout_.units[i].times)
                    WriteTime(bytes, time, (i % 2 ? hourBack : hourOn)(time, ReadTime(good_, time)));
                FixUpHeader(layout_, bytes, layout_.units[i].offset);
            }
            Add("time-jitter", std::move(bytes), Expect::Any, Intact(layout_.units[from].offset));
        }
        // The clock runs over its largest value in the middle of the file
        // and starts again from 0.
        {
            // Shifts every non-date time so that the first time field of the middle unit becomes
            // 0. With a 4-byte field and mid = 5000, shift = 2^32-5000, and earlier units end up
            // near the top of the range. If the middle unit has no time field, mid is 0 and the
            // shift of limit+1 masks back to the same value.
            const size_t middle = unitAt(0.5);
            std::vector<uint8_t> bytes = good_;
            bool changed = false;
            for (size_t i = 0; i < count; ++i)
                for (const TimeField &time : layout_.units[i].times) {
                    if (time.kind == TimeKind::PackedDate)
                        continue;
                    const TimeField *pivot = layout_.units[middle].times.empty() ? nullptr
                                                                                 : &layout_.units[middle].times[0];
                    const uint64_t mid = pivot ? ReadTime(good_, *pivot) : 0;
                    const uint64_t shift = TimeLimit(time) - mid + 1;  // the middle lands on 0
                    WriteTime(bytes, time, (ReadTime(good_, time) + shift) & TimeLimit(time));
                    changed = true;
                }
            // Refreshes the check byte of every unit, since times may have changed anywhere in the
            // file.
            for (const Unit &unit : layout_.units)
                FixUpHeader(layout_, bytes, unit.offset);
            if (changed)
                Add("time-wrap", std::move(bytes), Expect::Any, Intact(layout_.units[0].offset));
        }
    }

    void OtherHead()
    {
        if (options_.otherHead.empty())
            return;
        // Keeps this recording's body from headLength on, but with the other recording's head.
        // When there is no head length, the whole file follows the foreign head.
        std::vector<uint8_t> bytes = options_.otherHead;
        bytes.insert(bytes.end(), good_.begin() + static_cast<std::ptrdiff_t>(std::min(layout_.headLength, good_.size())),
                     good_.end());
        Add("head-of-" + options_.otherSeries, std::move(bytes), Expect::Any, 0);
    }

    const std::vector<uint8_t> &good_;
    Layout layout_;
    DamageOptions options_;
    std::mt19937_64 random_;
    std::vector<size_t> keys_, videos_;  // unit indexes: key frames, other video frames
    std::vector<Variant> variants_;
    std::map<std::string, int> counts_;
};

}  // namespace

// The Maker is a temporary, so its reference to recording is only held for the length of the call.
std::vector<Variant> MakeVariants(const std::vector<uint8_t> &recording, const DamageOptions &options)
{
    return Maker(recording, options).Make();
}

}  // namespace corpus
