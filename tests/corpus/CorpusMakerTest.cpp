// mkcorpus's own workings: it finds every frame of a good recording of each
// series, the same seed gives the same files, and each damage lands where
// its name says (a cut is a prefix, a length is set past the end, a frame is
// removed, the promised whole frames lie before the damage).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CorpusSupport.h"
#include "Damage.h"
#include "RecordingLayout.h"

namespace corpustest {
namespace {

// Runs once per series. SetUp has the recording tool write a 30-frame recording of that series
// into a temporary folder, reads it back and parses its layout; it fails the test if the tool
// fails.
class CorpusMaker : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        const std::string path = folder_.File(std::string("good.") + GetParam());
        ASSERT_TRUE(MakeRecording(GetParam(), path, 30));
        good_ = ReadBytes(path);
        layout_ = corpus::ReadLayout(good_);
    }
    // The folder and every file in it are removed when the fixture is destroyed.
    TempFolder folder_{"corpus_maker"};
    std::vector<uint8_t> good_;
    corpus::Layout layout_;
};

TEST_P(CorpusMaker, FindsEveryFrameOfAGoodRecording)
{
    EXPECT_EQ(layout_.series, GetParam());
    EXPECT_EQ(layout_.videoFrames, 30);
    ASSERT_FALSE(layout_.units.empty());
    // The units follow one another from the head to the end of the body.
    size_t at = layout_.headLength;
    // The recording is made with a key frame every 10 frames, so 30 frames hold 3 keys.
    int keys = 0;
    for (const corpus::Unit &unit : layout_.units) {
        EXPECT_EQ(unit.offset, at);
        at = unit.offset + unit.size;
        keys += unit.key;
        // A unit with frame < 0 holds no frame. Every unit that holds one must list its length
        // fields.
        if (unit.frame >= 0) {
            EXPECT_FALSE(unit.lengths.empty()) << "a frame without its length at " << unit.offset;
        }
    }
    EXPECT_EQ(at, layout_.bodyEnd);
    EXPECT_EQ(keys, 3) << "a key frame every 10 frames";
    // FramesBefore counts the whole frames lying before an offset: all 30 before the body's end,
    // and none before the head's end.
    EXPECT_EQ(corpus::FramesBefore(layout_, layout_.bodyEnd), 30);
    EXPECT_EQ(corpus::FramesBefore(layout_, layout_.headLength), 0);
}

TEST_P(CorpusMaker, TheSameSeedGivesTheSameFilesAndAnotherSeedOthers)
{
    corpus::DamageOptions options;
    options.seed = 5;
    // MakeVariants is called twice with seed 5 and once with seed 6. The two seed-5 results must
    // match in name and bytes; the seed-6 result must differ in at least one file, compared by
    // index.
    const auto first = corpus::MakeVariants(good_, options);
    const auto again = corpus::MakeVariants(good_, options);
    options.seed = 6;
    const auto other = corpus::MakeVariants(good_, options);
    ASSERT_EQ(first.size(), again.size());
    bool differs = false;
    std::set<std::string> names;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, again[i].name);
        EXPECT_TRUE(first[i].bytes == again[i].bytes) << first[i].name;
        differs = differs || first[i].bytes != other[i].bytes;
        // Names must be unique, and no variant may equal the good recording.
        EXPECT_TRUE(names.insert(first[i].name).second) << "two files named " << first[i].name;
        EXPECT_TRUE(first[i].bytes != good_) << first[i].name << " is the good recording";
    }
    EXPECT_TRUE(differs) << "the seed changes nothing";
}

TEST_P(CorpusMaker, EachDamageIsWhatItsNameSays)
{
    std::set<std::string> kinds;
    for (const corpus::Variant &variant : corpus::MakeVariants(good_, {})) {
        SCOPED_TRACE(variant.name);
        kinds.insert(variant.kind);
        // Whatever is promised to play lies intact in the damaged file.
        if (variant.minFrames > 0) {
            EXPECT_LT(variant.minFrames, layout_.videoFrames);
            // same is the length of the prefix shared with the good recording. Every promised
            // frame must lie wholly inside it.
            size_t same = 0;
            while (same < variant.bytes.size() && same < good_.size() && variant.bytes[same] == good_[same])
                ++same;
            EXPECT_GE(corpus::FramesBefore(layout_, same), variant.minFrames);
        }
        // rfind at position 0 tests for the prefix "cut", so both cut and cut-head must be strict
        // prefixes of the good bytes.
        if (variant.kind.rfind("cut", 0) == 0) {
            ASSERT_LT(variant.bytes.size(), good_.size());
            EXPECT_TRUE(std::equal(variant.bytes.begin(), variant.bytes.end(), good_.begin()));
        }
        // These kinds destroy the head or everything, so they promise no frames.
        if (variant.kind == "empty" || variant.kind == "one-byte" || variant.kind == "cut-head") {
            EXPECT_EQ(variant.minFrames, 0);
        }
        if (variant.kind == "length-past-end" || variant.kind == "length-huge") {
            // Same size; the change is in one unit's header, its length among it.
            ASSERT_EQ(variant.bytes.size(), good_.size());
            // first is the offset of the first differing byte. It must fall between a unit's start
            // and four bytes past its first length field, and that length must read differently
            // from the good file's.
            const size_t first = static_cast<size_t>(
                std::mismatch(variant.bytes.begin(), variant.bytes.end(), good_.begin()).first - variant.bytes.begin());
            const auto unit = std::find_if(layout_.units.begin(), layout_.units.end(), [&](const corpus::Unit &u) {
                return !u.lengths.empty() && first >= u.offset && first <= u.lengths[0].offset + 4;
            });
            ASSERT_NE(unit, layout_.units.end()) << "changed at " << first;
            EXPECT_NE(corpus::ReadNumber(variant.bytes, unit->lengths[0]), corpus::ReadNumber(good_, unit->lengths[0]));
        }
        if (variant.kind == "remove") {
            // Removing a frame shortens the file; duplicating one or adding garbage lengthens it.
            EXPECT_LT(variant.bytes.size(), good_.size());
        }
        if (variant.kind == "duplicate" || variant.kind == "garbage") {
            EXPECT_GT(variant.bytes.size(), good_.size());
        }
    }
    // All sixteen kinds must come out of MakeVariants with default options.
    for (const char *kind : {"empty", "one-byte", "cut-head", "cut", "flip", "length-past-end", "length-huge",
                             "length-zero", "duplicate", "reorder", "remove", "garbage", "time-back",
                             "time-forward", "time-jitter", "zeroed"})
        EXPECT_TRUE(kinds.count(kind)) << "no " << kind << " variant";
}

// The last argument names each instance after its series.
INSTANTIATE_TEST_SUITE_P(Series, CorpusMaker, ::testing::Values("hik", "dah", "hxv", "xmv", "tan"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace corpustest
