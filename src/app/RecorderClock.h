// The recorder's clock as the window shows it, and the times "Go to…" takes.
//
// Clock values are milliseconds since 1970-01-01 00:00:00 of the recorder's
// own local time read as if it were UTC: shown as the recorder wrote them,
// with no time zone applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CivilTime {
    int year, month, day, hour, minute, second, millisecond;
};

// Milliseconds since 1970 to the calendar and back (proleptic Gregorian).
CivilTime ClockToCivil(int64_t clockMs);
int64_t CivilToClock(const CivilTime &time);

// "yyyy-MM-dd HH:mm:ss.zzz".
std::string ClockText(int64_t clockMs);

// Milliseconds played as "hh:mm:ss.zzz" (hours not limited to 24).
std::string PlayedText(int64_t playedMs);

struct ClockRange {
    int64_t firstMs;
    int64_t lastMs;
};

struct GoToTarget {
    enum class Kind { Played, Clock };
    Kind kind;
    int64_t ms;  // played milliseconds, or the recorder's clock
};

struct GoToParse {
    std::optional<GoToTarget> target;
    std::string error;  // why the text was refused, when no target
};

// What "Go to…" understands:
//   played time:  ss, mm:ss, hh:mm:ss, each optionally .m to .mmm (minutes
//                 may exceed 59 in mm:ss); a leading "+" is allowed.
//   recorder time (only when `clock` is known): yyyy-MM-dd HH:mm:ss[.zzz]
//                 (a "T" may stand for the space), or @HH:mm:ss[.zzz] meaning
//                 that time of day on the recording's date(s): the first day
//                 of the recording at which it lies within its clock range.
// Three fields without "@" or a date are always a played time, with or
// without a clock, so that the same text always means the same thing.
GoToParse ParseGoToTarget(std::string_view text, const std::optional<ClockRange> &clock);
