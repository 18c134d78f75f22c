/*
 * Turns --from and --to text into a played or clock bound by handing it to the Go to parser and
 * mapping that parser's clock kind to RangeBound::Kind::Clock and every other kind to Played.
 * ParseRangeBound first tries the recording's own clock range, then the whole of its first
 * calendar day. CreationTimeText formats a clock time for the written file's creation_time.
 */
#include "TimeRange.h"

#include <cstdio>

#include "RecorderClock.h"

namespace player_export {
namespace {

constexpr int64_t kDayMs = 86400000;

// Floors towards minus infinity, so times before the epoch still land on their own day: -1 gives
// (-1 - 86400000 + 1) / 86400000 = -1, that is -86400000, where plain division would give 0.
int64_t DayStart(int64_t ms) { return (ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs) * kDayMs; }

BoundParse FromGoTo(const GoToParse &parsed)
{
    if (!parsed.target)
        return {std::nullopt, parsed.error};
    const RangeBound::Kind kind =
        parsed.target->kind == GoToTarget::Kind::Clock ? RangeBound::Kind::Clock : RangeBound::Kind::Played;
    return {RangeBound{kind, parsed.target->ms}, {}};
}

}  // namespace

BoundParse ParseRangeBound(const std::string &text, int64_t firstClockMs, int64_t lastClockMs)
{
    // With no clock known the parser gets no clock range to read times of day against.
    if (firstClockMs < 0 || lastClockMs < 0)
        return FromGoTo(ParseGoToTarget(text, std::nullopt));
    const GoToParse within = ParseGoToTarget(text, ClockRange{firstClockMs, lastClockMs});
    if (within.target)
        return FromGoTo(within);
    // A time of day outside the clock's range: on the recording's first date
    // (a range may begin before the first picture or end after the last).
    const int64_t day = DayStart(firstClockMs);
    const GoToParse firstDate = ParseGoToTarget(text, ClockRange{day, day + kDayMs - 1});
    // When both attempts fail, the error from the recording's own range is the one reported.
    return FromGoTo(firstDate.target ? firstDate : within);
}

bool LooksLikeTime(const std::string &text, std::string &error)
{
    // A clock covering day zero lets time-of-day text be checked before any recording is read.
    const int64_t day = 0;
    const BoundParse parsed = ParseRangeBound(text, day, day + kDayMs - 1);
    error = parsed.error;
    return parsed.bound.has_value();
}

std::string CreationTimeText(int64_t clockMs)
{
    const CivilTime t = ClockToCivil(clockMs);
    char text[64];
    // The three zeros stretch milliseconds to six fractional digits.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d000Z", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

}  // namespace player_export
