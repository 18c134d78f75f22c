/*
 * Draws a frame number as a one-row bar code into a BGRA picture and reads it back from a picture
 * that may have been coded, scaled or bordered. Drawing joins the number and a check nibble into a
 * 24-bit word, turns it into 56 black or white modules and paints them on a white band. Reading
 * turns sampled rows into luma and splits each row into dark runs. It tries each pair of runs
 * spaced like the two guards, decodes the modules between them, and lets the rows vote. Modules,
 * DecodeBetween and the module constants must describe the same layout.
 */
#include "FrameStamp.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr int kDataBits = 24;
constexpr int kGuardModules = 3;
// One white module, 48 data modules and one white module, which makes 50. With both 3-module
// guards the total is 56.
constexpr int kInnerModules = 1 + 2 * kDataBits + 1;  // between the guards
constexpr int kTotalModules = 2 * kGuardModules + kInnerModules;
constexpr double kCodeLeft = 0.05;   // fractions of the picture width
constexpr double kCodeRight = 0.95;
constexpr double kBandTop = 0.04;    // fractions of the picture height
constexpr double kBandBottom = 0.16;
constexpr int kBlackThreshold = 128;  // luma below this is black

// Weighted nibble sum: any single wrong nibble changes it.
int CheckValue(int number)
{
    // The weights 1, 3, 5, 7 and 9 are odd, so a change of d (1..15) in one nibble changes the sum
    // by an odd multiple of d, never 0 mod 16. Only the low 20 bits are weighed.
    int sum = 5;
    for (int i = 0; i < 5; ++i)
        sum += (2 * i + 1) * ((number >> (4 * i)) & 0xF);
    return sum & 0xF;
}

// The 56 modules of a number, true = black.
std::vector<bool> Modules(int number)
{
    // The 20-bit number sits above the 4-bit check value, giving the 24-bit word. The loop below
    // sends it most significant bit first.
    const uint32_t word = (uint32_t(number) << 4) | uint32_t(CheckValue(number));
    std::vector<bool> m(kGuardModules, true);
    m.push_back(false);
    // A 1 becomes black then white, and a 0 becomes white then black, so each bit has one black
    // and one white module whatever its value.
    for (int bit = kDataBits - 1; bit >= 0; --bit) {
        const bool one = (word >> bit) & 1;
        m.push_back(one);
        m.push_back(!one);
    }
    m.push_back(false);
    m.insert(m.end(), kGuardModules, true);
    return m;
}

// Paints columns x0..x1-1 of rows y0..y1-1 in the grey value with full alpha. It does no clipping,
// so callers keep the box inside the picture.
void Fill(uint8_t *bgra, int stride, int x0, int y0, int x1, int y1, uint8_t value)
{
    for (int y = y0; y < y1; ++y) {
        uint8_t *p = bgra + size_t(y) * size_t(stride) + size_t(x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    }
}

struct Run {
    int begin;
    int end;  // one past the last black pixel
};

// Tries to decode one row whose luma is `luma`, with `start` and `stop` as the
// candidate guards. Answers the number or -1.
int DecodeBetween(const std::vector<int> &luma, const Run &start, const Run &stop)
{
    // The space between the guards must hold exactly kInnerModules modules, e.g. 150 px between
    // the guards gives 3 px per module. Below 1.5 px the pair is rejected.
    const double unit = double(stop.begin - start.end) / kInnerModules;
    if (unit < 1.5)
        return -1;
    // Each guard must be about 3 units wide. The slack grows with the unit, plus one pixel for
    // edges rounded when drawn or scaled.
    const double tolerance = 0.3 * unit + 1.0;
    for (const Run &guard : {start, stop})
        if (std::abs(double(guard.end - guard.begin) / kGuardModules - unit) > tolerance)
            return -1;
    // Average the pixels of the middle half of each module (pixel x spans x..x+1);
    // narrow modules use the one pixel under their centre.
    const double half = std::max(0.0, unit / 4 - 0.5);
    // Averages the luma around the module's centre, clamped to the row. For example, a unit of 3
    // gives half = 0.25, and centre 10.5 samples only pixel 10. A module is black when its mean is
    // below the threshold.
    auto black = [&](int module) {
        const double centre = start.end + (module + 0.5) * unit;
        const int from = std::max(0, int(std::floor(centre - half)));
        const int to = std::min(int(luma.size()) - 1, int(std::floor(centre + half)));
        int sum = 0;
        for (int x = from; x <= to; ++x)
            sum += luma[size_t(x)];
        return sum < kBlackThreshold * (to - from + 1);
    };
    // The white modules inside each guard must read white, which rejects guards that ran into
    // nearby dark pixels.
    if (black(0) || black(kInnerModules - 1))
        return -1;
    uint32_t word = 0;
    for (int bit = 0; bit < kDataBits; ++bit) {
        const bool first = black(1 + 2 * bit);
        const bool second = black(2 + 2 * bit);
        if (first == second)
            return -1;  // not Manchester code
        // A black first half means a 1, as Modules draws it.
        word = (word << 1) | (first ? 1u : 0u);
    }
    const int number = int(word >> 4);
    // A word whose check nibble does not match its number is rejected, so a pair of runs that only
    // looks like guards rarely yields a number.
    return CheckValue(number) == int(word & 0xF) ? number : -1;
}

int DecodeRow(const std::vector<int> &luma)
{
    // Collects each run of pixels darker than the threshold as a half-open span [begin, end).
    std::vector<Run> runs;
    const int width = int(luma.size());
    for (int x = 0; x < width;) {
        if (luma[size_t(x)] >= kBlackThreshold) {
            ++x;
            continue;
        }
        const int begin = x;
        while (x < width && luma[size_t(x)] < kBlackThreshold)
            ++x;
        runs.push_back({begin, x});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        // Treats run i as a start guard: its width divided by 3 estimates the unit, which predicts
        // where the end guard begins. For example, a run over 30..40 gives 3.33 and a predicted
        // stop of 206.7, so runs beginning between 142.7 and 270.7 are tried. The runs are in
        // order, so the search stops past that window.
        const double guessUnit = double(runs[i].end - runs[i].begin) / kGuardModules;
        const double expectedStop = runs[i].end + kInnerModules * guessUnit;
        for (size_t j = i + 1; j < runs.size(); ++j) {
            if (runs[j].begin > expectedStop * 1.3 + 2)
                break;
            if (runs[j].begin < expectedStop * 0.7 - 2)
                continue;
            const int number = DecodeBetween(luma, runs[i], runs[j]);
            // The first pair that decodes answers the row.
            if (number >= 0)
                return number;
        }
    }
    return -1;
}

}  // namespace

void DrawFrameStamp(uint8_t *bgra, int width, int height, int stride, int frameNumber)
{
    // Does nothing for a missing picture, for pictures narrower than one pixel per module or lower
    // than 8 rows, and for numbers outside 0..kMaxFrameStamp.
    if (!bgra || width < kTotalModules || height < 8 || frameNumber < 0 ||
        frameNumber > kMaxFrameStamp)
        return;
    // The band covers 4% to 16% of the height and is at least 2 rows high. Its white spans 2% to
    // 98% of the width, wider than the code's 5% to 95%, so the guards stand on white.
    const int bandTop = int(height * kBandTop);
    const int bandBottom = std::max(bandTop + 2, int(height * kBandBottom));
    Fill(bgra, stride, int(width * 0.02), bandTop, int(width * 0.98), bandBottom, 255);
    const std::vector<bool> modules = Modules(frameNumber);
    const double left = width * kCodeLeft;
    const double unit = width * (kCodeRight - kCodeLeft) / kTotalModules;
    // The bars fill the middle two thirds of the band, e.g. band rows 23..92 give bars over rows
    // 34..81.
    const int codeTop = bandTop + (bandBottom - bandTop) / 6;
    const int codeBottom = bandBottom - (bandBottom - bandTop) / 6;
    for (int m = 0; m < kTotalModules; ++m) {
        if (!modules[size_t(m)])
            continue;
        // Each edge is rounded from the fractional unit, so module widths may differ by a pixel
        // while the code keeps its overall width.
        const int x0 = int(std::lround(left + m * unit));
        const int x1 = int(std::lround(left + (m + 1) * unit));
        Fill(bgra, stride, x0, codeTop, x1, codeBottom, 0);
    }
}

int ReadFrameStamp(const uint8_t *bgra, int width, int height, int stride)
{
    // The stride must hold width BGRA pixels per row, or the row reads below would run past it.
    if (!bgra || width < kTotalModules || height < 1 || stride < width * 4)
        return -1;
    // Every few rows votes; the stamp is many rows high, stray hits are rare.
    const int step = std::max(1, height / 200);
    std::map<int, int> votes;
    std::vector<int> luma(size_t(width), 0);
    for (int y = 0; y < height; y += step) {
        const uint8_t *p = bgra + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x, p += 4)
            luma[size_t(x)] = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
        const int number = DecodeRow(luma);
        if (number >= 0)
            ++votes[number];
    }
    // Keeps the top count and the runner-up. An equal count goes to the runner-up, so a tie for
    // first answers -1.
    int best = -1, bestVotes = 0, secondVotes = 0;
    for (const auto &[number, count] : votes) {
        if (count > bestVotes) {
            secondVotes = bestVotes;
            best = number;
            bestVotes = count;
        } else if (count > secondVotes) {
            secondVotes = count;
        }
    }
    // With four or more sampled rows, a number needs at least two votes, so one stray row cannot
    // decide. It must also beat every other number.
    const int needed = height / step >= 4 ? 2 : 1;
    return bestVotes >= needed && bestVotes > secondVotes ? best : -1;
}
