// Damaged recordings of every series, made by mkcorpus from good ones, each
// driven through the engine the window would choose with its real library:
// open, play to the end at 16x, pause, seek, step both ways, snapshot, clip,
// close. No call may crash or hang (the watchdog ends the program naming the
// call); a file with nothing playable is refused; what is intact before the
// damage is counted; no file is changed by being played.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>

#include "CorpusSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corpustest {
namespace {

struct SeriesCase {
    const char *series;
    const char *other;  // whose head goes on this series' body
};

int EnvNumber(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

void PrintTo(const SeriesCase &param, std::ostream *out) { *out << param.series << " with a head of " << param.other; }

class DamagedCorpus : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(DamagedCorpus, EveryFilePlaysWhatIsIntactOrFailsCleanly)
{
    const SeriesCase param = GetParam();
    TempFolder folder(std::string("corpus_") + param.series);
    TempFolder scratch("corpus_out");
    const std::string good = folder.File(std::string("good.") + param.series);
    const std::string other = folder.File(std::string("other.") + param.other);
    ASSERT_TRUE(MakeRecording(param.series, good));
    ASSERT_TRUE(MakeRecording(param.other, other, 10));
    // A longer hunt: PLAYER_CORPUS_SEED and PLAYER_CORPUS_FLIPS change the corpus.
    const int seed = EnvNumber("PLAYER_CORPUS_SEED", 14);
    const int flips = EnvNumber("PLAYER_CORPUS_FLIPS", 6);
    const std::vector<CorpusEntry> corpus = MakeCorpus(good, other, folder.Path() + "/damaged", seed, flips, /*cuts=*/6);
    ASSERT_GE(corpus.size(), 40u) << "mkcorpus made too few files";

    // The bytes of every recording before the run.
    std::map<std::string, uint64_t> before;
    for (const auto &entry : fs::recursive_directory_iterator(folder.Path()))
        if (entry.is_regular_file())
            before[entry.path().string()] = FileHash(entry.path().string());

    Watchdog dog;
    // The good recording plays whole: the yardstick for the damaged ones.
    const Outcome whole = Exercise(good, scratch.Path(), dog);
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(whole.frames, 40u);
    EXPECT_TRUE(whole.reachedEnd);
    EXPECT_TRUE(whole.snapshot);

    int opened = 0, ended = 0;
    std::map<std::string, int> kinds;
    for (const CorpusEntry &entry : corpus) {
        SCOPED_TRACE(fs::path(entry.path).filename().string() + " (" + entry.kind + ")");
        ++kinds[entry.kind];
        const Outcome outcome = Exercise(entry.path, scratch.Path(), dog);
        if (entry.mustFail) {
            EXPECT_FALSE(outcome.opened) << "nothing in the file can play, yet it opened";
        }
        if (entry.minFrames > 0) {
            EXPECT_TRUE(outcome.opened) << entry.minFrames << " whole frames before the damage";
            EXPECT_GE(static_cast<int>(outcome.frames), entry.minFrames) << "frames before the damage were lost";
        }
        if (outcome.opened && outcome.frames > 0) {
            EXPECT_TRUE(outcome.reachedEnd) << "played at 16x without reaching the end";
        }
        opened += outcome.opened;
        ended += outcome.reachedEnd;
    }
    std::string summary;
    for (const auto &[kind, count] : kinds)
        summary += " " + kind + ":" + std::to_string(count);
    std::printf("%s: %zu damaged files, %d opened, %d played to the end;%s\n", param.series, corpus.size(), opened,
                ended, summary.c_str());

    for (const auto &[path, hash] : before)
        EXPECT_EQ(FileHash(path), hash) << path << " was changed";
}

INSTANTIATE_TEST_SUITE_P(Series, DamagedCorpus,
                         ::testing::Values(SeriesCase{"hik", "dah"}, SeriesCase{"dah", "xmv"}, SeriesCase{"hxv", "tan"},
                                           SeriesCase{"xmv", "hik"}, SeriesCase{"tan", "hxv"}),
                         [](const auto &info) { return std::string(info.param.series); });

}  // namespace
}  // namespace corpustest
