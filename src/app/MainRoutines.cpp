/*
 * Creates each directory along a path, formats durations in one of three styles, names play
 * states, and builds the window title and a snapshot file name for the main window. The routines
 * share no state. SecondsToText picks its separators from a constant table indexed by the style.
 */
#include "MainRoutines.h"

#include <cstdio>
#include <filesystem>

#include "Files.h"

void MakeDirPath(const std::string &path)
{
    // The path is walked separator by separator; this platform's separator
    // is '/', so "/a/b" asks for "/", "/a/", "/a/b" in this order.
    std::string rest = path;
    std::string prefix;
    while (!rest.empty()) {
        const size_t p = rest.find('/');
        if (p != std::string::npos) {
            prefix += rest.substr(0, p + 1);
            rest.erase(0, p + 1);
        } else {
            prefix += rest;
            rest.clear();
        }
        // Each prefix gets its own CreateDirectory call. "/a/b/" asks for "/", "/a/" and "/a/b/",
        // with no extra call after the final separator; an empty path makes no call.
        CreateDirectory(prefix);
    }
}

namespace {

struct Separators {
    const char *day;
    const char *hour;
    const char *minute;
    const char *second;
};

// Indexed directly by style. Styles 0 and 1 share the same separators and differ in nothing this
// file shows.
constexpr Separators kSeparators[3] = {
    {"Day ", ":", ":", ""},
    {"Day ", ":", ":", ""},
    {"天", "小时", "分钟", "秒"},
};

std::string TwoDigits(unsigned value)
{
    char text[16];
    // A precision of 2 pads with zeros to at least two digits without cutting longer values: 5
    // gives "05", 123 gives "123".
    std::snprintf(text, sizeof text, "%.2d", static_cast<int>(value));
    return text;
}

}  // namespace

std::string SecondsToText(uint32_t seconds, uint8_t style)
{
    if (style > 2)
        return {};
    const Separators &sep = kSeparators[style];
    // Hours are held in 16 bits, as the original routine did.
    uint16_t h = static_cast<uint16_t>(seconds / 3600);
    const unsigned m = (seconds % 3600) / 60;
    const unsigned s = seconds % 60;
    std::string text;
    if (style <= 1) {
        if (h > 0) {
            // Whole days are split off only when there are hours. Tracing 90061 s: h=25, m=1, s=1;
            // d=1 gives "1Day  " (the separator's space plus the added one), then h=1, giving
            // "1Day  01:01:01".
            const unsigned d = h / 24u;
            if (d > 0)
                text = std::to_string(d) + sep.day + " ";
            h = static_cast<uint16_t>(h % 24u);
        }
        // A zero hour or minute uses the literal "00:", which is the same text TwoDigits(0) plus
        // ":" would give in styles 0 and 1.
        text += h > 0 ? TwoDigits(h) + sep.hour : std::string("00:");
        text += m > 0 ? TwoDigits(m) + sep.minute : std::string("00:");
        text += TwoDigits(s) + sep.second;
    } else {
        // Style 2 leaves out zero days, hours and minutes but always shows seconds. 3725 s gives
        // h=1, m=2, s=5, so "1小时2分钟5秒".
        if (h > 0) {
            const unsigned d = h / 24u;
            if (d > 0)
                text = std::to_string(d) + " " + sep.day;
            h = static_cast<uint16_t>(h % 24u);
            if (h > 0)
                text += std::to_string(h) + sep.hour;
        }
        if (m > 0)
            text += std::to_string(m) + sep.minute;
        text += std::to_string(s) + sep.second;
    }
    return text;
}

std::string StateText(uint8_t state)
{
    switch (state) {
    case psOpen: return "Open...";
    case psPlay: return "Play";
    case psPause: return "Pause";
    case psFast: return "Fast";
    case psSlow: return "Slow";
    case psStop: return "Stop";
    case psBuffer: return "Buffer...";
    default: return "None";
    }
}

TPlayState ShownPlayState(TPlayState state, int32_t speed)
{
    if ((state == psFast || state == psSlow) && speed == 0)
        return psPlay;
    return state;
}

std::string WindowTitle(const std::string &recording)
{
    const std::string name = std::filesystem::path(recording).filename().string();
    // filename() of an empty path, or of one ending in a separator, is empty, so only the caption
    // is shown.
    return name.empty() ? std::string(kCaption) : std::string(kCaption) + " - " + name;
}

std::string SnapshotFileName(int year, int month, int day, int hour, int minute, int second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d.jpg", year, month, day, hour, minute,
                  second);
    return text;
}
