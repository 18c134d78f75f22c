// --from / --to: a played time or a time of the recorder's clock, read with
// the same parser as the window's "Go to…" (RecorderClock.h), so that the same
// text means the same moment in both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace player_export {

struct RangeBound {
    enum class Kind { Played, Clock };
    Kind kind = Kind::Played;
    int64_t ms = 0;  // played milliseconds from the first picture, or the recorder's clock
};

struct BoundParse {
    std::optional<RangeBound> bound;
    std::string error;  // why the text was refused
};

// Reads `text` for a recording whose clock runs from `firstClockMs` to
// `lastClockMs` (both -1 when it has none). `@HH:mm:ss` is that time on the
// first date of the recording at which it lies within the clock's range, as
// the window reads it, and otherwise on the recording's first date.
BoundParse ParseRangeBound(const std::string &text, int64_t firstClockMs, int64_t lastClockMs);

// Whether the text could name a time at all (checked before any file is
// opened, so a typo fails fast): as ParseRangeBound with a clock known.
bool LooksLikeTime(const std::string &text, std::string &error);

// "yyyy-MM-ddTHH:mm:ss.zzz000Z": the clock as written by the recorder, for
// the creation_time of the written file.
std::string CreationTimeText(int64_t clockMs);

}  // namespace player_export
