// The index thread on its own, without a pipeline: a short file read to
// the end, what is published while a long one is read, a reading cancelled
// midway (closing never waits for the rest of the file), and a question the
// index has not reached yet, given up after its bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FrameIndexer.h"
#include "LongRecordings.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using playback::FrameIndex;
using playback::FrameIndexer;

constexpr auto kCallBound = 500ms;  // generous: only a call that waits for the reading goes over it

bool Never(const FrameIndex &) { return false; }

// The reader format the registry picks for a file, as the pipeline opens it.
const playback::ContainerFormat *FormatOf(const std::string &path, int series)
{
    return playback::ReaderRegistry::Instance().OpenFile(path, series).format;
}

// What the index thread told at its end.
struct DoneTold {
    std::atomic<int> calls{0};
    std::atomic<bool> built{false};
    std::atomic<bool> onIndexThread{false};
    FrameIndexer::Done For(const FrameIndexer &indexer)
    {
        return [this, &indexer](bool b) {
            built = b;
            onIndexThread = indexer.OnThread();
            ++calls;
        };
    }
};

TEST(FrameIndexerTest, ReadsAShortFileToTheEnd)
{
    const std::string path = Fixture("plain.mp4");  // 50 frames, a key frame every 25
    ASSERT_FALSE(path.empty());
    const playback::ContainerFormat *format = FormatOf(path, playback::kAnySeries);
    ASSERT_TRUE(format);
    FrameIndexer indexer;
    DoneTold told;
    indexer.Start(path, format, -1, told.For(indexer));
    const auto index = indexer.Settling(Never);
    ASSERT_TRUE(index) << "a predicate that is never met waits for the whole index";
    EXPECT_TRUE(indexer.Finished());
    EXPECT_EQ(indexer.IfReady(), index);
    EXPECT_EQ(index->FrameCount(), 50);
    ASSERT_EQ(index->KeyFrames().size(), 2u);
    EXPECT_EQ(index->KeyFrames()[1].frameNumber, 25);
    bool complete = false;
    EXPECT_EQ(indexer.Latest(&complete), index);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(indexer.WaitFinished(0ms));
    bool late = false;
    EXPECT_EQ(indexer.Settling(Never, 1ms, &late), index);
    EXPECT_FALSE(late) << "a complete index answers at once";
    indexer.Join();  // the end is told before the thread ends
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_TRUE(told.built.load());
    EXPECT_TRUE(told.onIndexThread.load());
}

// Where no index can come, every question is settled at once, with none.
TEST(FrameIndexerTest, NoIndexSettlesEveryQuestionAtOnce)
{
    const std::string path = Fixture("plain.mp4");
    ASSERT_FALSE(path.empty());
    const playback::ContainerFormat *format = FormatOf(path, playback::kAnySeries);
    ASSERT_TRUE(format);
    struct Case {
        const char *what;
        std::string path;  // empty: a stream (MarkNone)
        int channel;
    };
    const Case cases[] = {
        {"a stream", "", -1},
        {"a file that is gone", FixtureFolder() + "/no-such-recording.mp4", -1},
        {"a camera the file does not have", path, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameIndexer indexer;
        DoneTold told;
        if (c.path.empty())
            indexer.MarkNone();
        else
            indexer.Start(c.path, format, c.channel, told.For(indexer));
        bool late = false;
        EXPECT_EQ(indexer.Settling(Never), nullptr);
        EXPECT_EQ(indexer.Settling(Never, 1ms, &late), nullptr);
        EXPECT_FALSE(late) << "no index will come: that is an answer, not a bound running out";
        EXPECT_TRUE(indexer.Finished());
        EXPECT_EQ(indexer.IfReady(), nullptr);
        indexer.Join();
        EXPECT_EQ(told.calls.load(), c.path.empty() ? 0 : 1);
        EXPECT_FALSE(told.built.load());
    }
}

// While a long recording is read, the part read so far answers questions
// about its start; the complete index agrees with it there.
TEST(FrameIndexerTest, PublishesThePartReadSoFar)
{
    ASSERT_FALSE(LongRecording().empty()) << "could not make the 30-minute recording";
    FrameIndexer indexer;
    DoneTold told;
    indexer.Start(LongRecording(), FormatOf(LongRecording(), 0), -1, told.For(indexer));
    const auto soFar = indexer.Settling([](const FrameIndex &index) { return index.KeyFrames().size() > 4; });
    ASSERT_TRUE(soFar);
    ASSERT_GT(soFar->KeyFrames().size(), 4u);
    const bool partial = soFar->FrameCount() < kLongClipFrames * kLongRepeats;
    if (!partial) {
        EXPECT_EQ(indexer.IfReady(), soFar) << "the whole recording settles it only once read";
    }
    std::printf("settled by %s index of %lld frames\n", partial ? "a partial" : "the complete",
                static_cast<long long>(soFar->FrameCount()));

    const auto complete = indexer.Settling(Never);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->FrameCount(), kLongClipFrames * kLongRepeats);
    EXPECT_EQ(static_cast<int64_t>(complete->KeyFrames().size()), kLongClipFrames * kLongRepeats / 50);
    const auto &keys = soFar->KeyFrames();
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].byteOffset, complete->KeyFrames().at(i).byteOffset);
        EXPECT_EQ(keys[i].frameNumber, complete->KeyFrames().at(i).frameNumber);
    }
    indexer.Join();
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_TRUE(told.built.load());
}

// Cancelled midway through a long recording: a waiter without a bound is
// woken, the thread ends without reading the rest, and no index is told.
TEST(FrameIndexerTest, ACancelledReadingEndsAtOnce)
{
    ASSERT_FALSE(LongRecording().empty()) << "could not make the 30-minute recording";
    DoneTold told;
    auto indexer = std::make_unique<FrameIndexer>();
    indexer->Start(LongRecording(), FormatOf(LongRecording(), 0), -1, told.For(*indexer));
    ASSERT_TRUE(indexer->Settling([](const FrameIndex &index) { return index.KeyFrames().size() > 2; }));
    bool complete = true;
    indexer->Latest(&complete);
    ASSERT_FALSE(complete) << "read to the end already: nothing below would be cancelled";

    std::shared_ptr<const FrameIndex> waited;
    std::thread waiter([&] { waited = indexer->Settling(Never); });
    std::this_thread::sleep_for(20ms);  // the waiter is (most likely) waiting by now; either way it must return
    const auto start = Clock::now();
    indexer->Cancel();
    waiter.join();
    EXPECT_EQ(waited, nullptr) << "a cancelled reading settles nothing";
    EXPECT_EQ(indexer->IfReady(), nullptr);
    indexer.reset();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, kCallBound) << "closing waited for the reading";
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_FALSE(told.built.load());
}

// A question the index has not reached yet is given up after its bound,
// and the reading goes on meanwhile.
TEST(FrameIndexerTest, AQuestionNotReachedYetGivesUpAfterItsBound)
{
    ASSERT_FALSE(LongRecording().empty()) << "could not make the 30-minute recording";
    FrameIndexer indexer;
    indexer.Start(LongRecording(), FormatOf(LongRecording(), 0), -1, {});
    struct Case {
        std::chrono::milliseconds bound;
    };
    for (const Case c : {Case{1ms}, Case{50ms}}) {
        SCOPED_TRACE(c.bound.count());
        bool late = false;
        const auto start = Clock::now();
        const auto answer = indexer.Settling(Never, c.bound, &late);
        const auto took = Clock::now() - start;
        if (answer) {
            EXPECT_FALSE(late);
            EXPECT_EQ(answer, indexer.IfReady()) << "only the complete index settles this question";
        } else {
            EXPECT_TRUE(late) << "null while the reading goes on means the bound ran out";
            EXPECT_GE(took, c.bound) << "gave up before its bound";
        }
        EXPECT_LT(took, c.bound + kCallBound) << "waited for the index instead of its bound";
    }
    const auto complete = indexer.Settling(Never);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->FrameCount(), kLongClipFrames * kLongRepeats);
}

}  // namespace
}  // namespace playback_test
