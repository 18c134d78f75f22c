/*
 * Converts between milliseconds since 1970-01-01 and calendar fields, formats clock and played
 * times, and parses typed text into a go-to target. ParseGoToTarget trims the text and takes an
 * optional '+' (played) or '@' (time of day) prefix. A text containing '-' is then read as a full
 * date and time. An '@' time is placed on a day inside the recording's ClockRange, and anything
 * else is a played offset. Parsing is built from Number, Split and TimeFields. Clock values come
 * from CivilToClock, and refusals carry a readable reason.
 */
#include "RecorderClock.h"

#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Milliseconds in one day; it splits clock values into day numbers and time of day.
constexpr int64_t kDayMs = 86400000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Counting the year from March puts the leap day at the end of the year. Tracing 1970-01-01:
    // y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468=0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: day 0 gives 1970-01-01 and day -1 gives 1969-12-31.
void CivilFromDays(int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Rounds toward negative infinity, where plain '/' rounds toward zero. FloorDiv(-1, kDayMs) is
    // -1, so a millisecond before 1970 falls on 1969-12-31 rather than on day 0.
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is leap and 1900 is not. The month must be 1..12, which
    // ParseGoToTarget checks before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A run of digits (at most `maxDigits`, at least one) as a number.
bool Number(std::string_view text, size_t maxDigits, int64_t &value)
{
    // Signs, spaces and empty runs are refused. The digit limit keeps the value small: nine digits
    // stay far below int64 overflow.
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // Adjacent or trailing separators give empty parts ("1::2" gives "1", "", "2"), which
        // Number then refuses.
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// "h:m:s[.f]", "m:s[.f]" or "s[.f]": the fields and the milliseconds.
bool TimeFields(std::string_view text, std::vector<int64_t> &fields, int64_t &ms)
{
    ms = 0;
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        int64_t value = 0;
        if (!Number(fraction, 3, value))
            return false;
        // Pads the fraction to milliseconds: ".5" gives 500 and ".05" gives 50. More than three
        // digits were already refused.
        for (size_t i = fraction.size(); i < 3; ++i)
            value *= 10;
        ms = value;
        text = text.substr(0, dot);
    }
    fields.clear();
    for (std::string_view part : Split(text, ':')) {
        int64_t value = 0;
        if (!Number(part, 9, value))
            return false;
        fields.push_back(value);
    }
    // "1:2:3:4" is refused here. Range checks on the fields are left to the caller.
    return fields.size() >= 1 && fields.size() <= 3;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

GoToParse Refused(std::string error) { return {std::nullopt, std::move(error)}; }

GoToParse Target(GoToTarget::Kind kind, int64_t ms) { return {GoToTarget{kind, ms}, {}}; }

const char kNoClock[] = "This recording has no recorder time; give a played time such as 1:05 or 0:01:05.500";

}  // namespace

CivilTime ClockToCivil(int64_t clockMs)
{
    // With floor division the remainder stays in [0, kDayMs), so negative clocks still give valid
    // hours and minutes.
    const int64_t days = FloorDiv(clockMs, kDayMs);
    int64_t rest = clockMs - days * kDayMs;
    CivilTime time{};
    CivilFromDays(days, time.year, time.month, time.day);
    time.hour = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    time.minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    time.second = static_cast<int>(rest / 1000);
    time.millisecond = static_cast<int>(rest % 1000);
    return time;
}

int64_t CivilToClock(const CivilTime &t)
{
    // Fields are not checked; ParseGoToTarget validates them before calling.
    return DaysFromCivil(t.year, t.month, t.day) * kDayMs + t.hour * 3600000LL + t.minute * 60000LL +
           t.second * 1000LL + t.millisecond;
}

std::string ClockText(int64_t clockMs)
{
    const CivilTime t = ClockToCivil(clockMs);
    char text[48];
    // For example, 0 gives "1970-01-01 00:00:00.000".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string PlayedText(int64_t playedMs)
{
    if (playedMs < 0)
        playedMs = 0;
    char text[48];
    // Hours do not wrap into days: 90061500 ms gives "25:01:01.500". Negative input was clamped to
    // zero above.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(playedMs / 3600000),
                  static_cast<long long>(playedMs / 60000 % 60), static_cast<long long>(playedMs / 1000 % 60),
                  static_cast<long long>(playedMs % 1000));
    return text;
}

GoToParse ParseGoToTarget(std::string_view text, const std::optional<ClockRange> &clock)
{
    text = Trim(text);
    if (text.empty())
        return Refused("No time given");
    bool forcePlayed = false;
    bool timeOfDay = false;
    if (text.front() == '+') {
        forcePlayed = true;
        text = Trim(text.substr(1));
    } else if (text.front() == '@') {
        timeOfDay = true;
        text = Trim(text.substr(1));
    }

    // A date first: yyyy-MM-dd, then a space or "T", then the time of day.
    const size_t dash = text.find('-');
    // Any '-' chooses the date form, so a '+' or '@' prefix cannot be combined with one.
    if (dash != std::string_view::npos) {
        if (forcePlayed || timeOfDay)
            return Refused(forcePlayed ? "A played time has no date" : "A time of day has no date");
        if (!clock)
            return Refused(kNoClock);
        const size_t gap = text.find_first_of(" T");
        if (gap == std::string_view::npos)
            return Refused("A date needs a time too: yyyy-MM-dd HH:mm:ss");
        const std::vector<std::string_view> date = Split(text.substr(0, gap), '-');
        int64_t year = 0, month = 0, day = 0;
        // The year must be exactly four digits and at least 1970. The day is checked against its
        // month's length, so 2023-02-29 is refused.
        if (date.size() != 3 || !Number(date[0], 4, year) || date[0].size() != 4 || !Number(date[1], 2, month) ||
            !Number(date[2], 2, day) || year < 1970 || month < 1 || month > 12 || day < 1 ||
            day > DaysInMonth(static_cast<int>(year), static_cast<int>(month)))
            return Refused("Not a date: " + std::string(text.substr(0, gap)));
        std::vector<int64_t> fields;
        int64_t ms = 0;
        // A date needs all three time fields, each within its range; for example "2024-01-02
        // 10:05" is refused.
        if (!TimeFields(Trim(text.substr(gap + 1)), fields, ms) || fields.size() != 3 || fields[0] > 23 ||
            fields[1] > 59 || fields[2] > 59)
            return Refused("Not a time of day: " + std::string(Trim(text.substr(gap + 1))));
        const CivilTime civil{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                              static_cast<int>(fields[0]), static_cast<int>(fields[1]), static_cast<int>(fields[2]),
                              static_cast<int>(ms)};
        return Target(GoToTarget::Kind::Clock, CivilToClock(civil));
    }

    std::vector<int64_t> fields;
    int64_t ms = 0;
    if (!TimeFields(text, fields, ms))
        return Refused("Not a time: " + std::string(text));

    if (timeOfDay) {
        // A time of day on the recording's date(s).
        if (!clock)
            return Refused(kNoClock);
        if (fields.size() != 3 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59)
            return Refused("Not a time of day: " + std::string(text));
        // Milliseconds since midnight of the requested time.
        const int64_t timeOfDay = fields[0] * 3600000 + fields[1] * 60000 + fields[2] * 1000 + ms;
        const int64_t firstDay = FloorDiv(clock->firstMs, kDayMs);
        const int64_t lastDay = FloorDiv(clock->lastMs, kDayMs);
        // Takes the first day in the range on which that time falls within it. For a range from
        // 23:00 on day D to 01:00 on D+1, "@00:30" misses D (before the start) and matches D+1.
        for (int64_t day = firstDay; day <= lastDay; ++day) {
            const int64_t at = day * kDayMs + timeOfDay;
            if (at >= clock->firstMs && at <= clock->lastMs)
                return Target(GoToTarget::Kind::Clock, at);
        }
        return Refused("The recording's time runs from " + ClockText(clock->firstMs) + " to " +
                       ClockText(clock->lastMs));
    }

    // A played time: the last field is seconds, the one before minutes.
    int64_t played = 0;
    // The first field is unbounded up to nine digits, and later fields must be at most 59. "90"
    // gives 90000, "1:05" gives 65000, and "1:05.5" gives 65500.
    if (fields.size() == 1) {
        played = fields[0] * 1000;
    } else if (fields.size() == 2) {
        if (fields[1] > 59)
            return Refused("Not a time: " + std::string(text));
        played = fields[0] * 60000 + fields[1] * 1000;
    } else {
        if (fields[1] > 59 || fields[2] > 59)
            return Refused("Not a time: " + std::string(text));
        played = fields[0] * 3600000 + fields[1] * 60000 + fields[2] * 1000;
    }
    return Target(GoToTarget::Kind::Played, played + ms);
}
