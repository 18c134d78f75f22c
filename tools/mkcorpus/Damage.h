// The damaged variants of one good recording. Every variant is made from
// the recording's bytes by one kind of damage at spots chosen by a seeded
// generator, so the same recording and seed always give the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingLayout.h"

namespace corpus {

enum class Expect {
    Fail,  // nothing playable: opening must answer false
    Any,   // may open or not; what plays must play without harm
};

struct Variant {
    std::string name;  // unique within the recording: kind and a number
    std::string kind;  // cut, flip, length-past-end, length-huge, duplicate, ...
    std::vector<uint8_t> bytes;
    Expect expect = Expect::Any;
    // Video frames wholly before the first damaged byte, less one for a
    // reader that cannot tell the last of them is whole: at least these must
    // be counted or shown when the file opens. 0 when nothing is promised.
    int minFrames = 0;
};

struct DamageOptions {
    uint64_t seed = 1;
    int flips = 6;  // variants with bytes flipped at random spots
    int cuts = 6;   // variants cut at spread points (besides the head cuts)
    // The head of another recording, put on this one's body; empty: none.
    std::vector<uint8_t> otherHead;
    std::string otherSeries;
};

std::vector<Variant> MakeVariants(const std::vector<uint8_t> &recording, const DamageOptions &options);

}  // namespace corpus
