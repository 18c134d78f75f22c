// A 30-minute recording right after opening, while its index is still being
// built: transport calls, queries and closing answer at once, seeks by time
// and by frame land on the exact picture, and once the index is complete the
// answers are exact. The recording (LongRecordings.h) is a 20-second clip
// repeated 90 times, so frame n shows the clip's frame n % 500.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "LongRecordings.h"
#include "Pipeline.h"
#include "ReferenceDecoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using playback::Pipeline;

constexpr auto kCallBound = 500ms;  // generous: a call that waits for the index takes seconds
constexpr int64_t kClipFrames = kLongClipFrames;
constexpr int64_t kRepeats = kLongRepeats;
constexpr int64_t kFrameUs = kLongFrameUs;

class NullEvents final : public playback::PipelineEvents {
public:
    void OnFileEnd() override {}
    void OnIndexReady() override {}
    playback::PictureSettings CurrentSettings() override { return {}; }
};

template <typename Fn>
auto Timed(const char *what, Fn &&call)
{
    const auto start = Clock::now();
    auto result = call();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, kCallBound) << what << " took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    return result;
}

// The clip's frame the picture on display shows.
int ShownClipFrame(const Pipeline &pipeline, const ReferenceVideo &reference)
{
    const playback::AVFramePtr picture = pipeline.CurrentPicture();
    if (!picture)
        return -1;
    std::vector<uint8_t> bgra(static_cast<size_t>(picture->width) * picture->height * 4);
    SwsContext *sws = sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                     picture->width, picture->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    uint8_t *dst[1] = {bgra.data()};
    const int stride[1] = {picture->width * 4};
    sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, stride);
    sws_freeContext(sws);
    double psnr = 0;
    const int best = reference.BestMatch(bgra, &psnr);
    return psnr > 40 ? best : -1;
}

class PipelineLongRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (LongRecording().empty())
            FAIL() << "could not make the 30-minute recording";
    }
    NullEvents events_;
};

TEST_F(PipelineLongRecordingTest, CallsAnswerAtOnceWhileTheIndexIsBuilt)
{
    int error = 0;
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(LongRecording(), 0, &events_, &error);
    ASSERT_TRUE(pipeline) << error;
    EXPECT_EQ(pipeline->IndexIfReady(), nullptr) << "indexed already: nothing below waits for it";

    EXPECT_TRUE(Timed("Pause", [&] { return pipeline->Pause(true); }));
    EXPECT_TRUE(Timed("Stop", [&] { return pipeline->Stop(); }));
    EXPECT_EQ(Timed("CurrentFrame", [&] { return pipeline->CurrentFrame(); }), 0);
    EXPECT_EQ(Timed("PlayedMs", [&] { return pipeline->PlayedMs(); }), 0);
    // Estimates until the index is complete: the container's duration.
    EXPECT_NEAR(Timed("DurationMs", [&] { return pipeline->DurationMs(); }), 1'800'000, 1'000);
    EXPECT_NEAR(Timed("FrameCount", [&] { return pipeline->FrameCount(); }), kClipFrames * kRepeats, 25);
    EXPECT_TRUE(Timed("Play", [&] { return pipeline->Play(nullptr); }));
    EXPECT_TRUE(Timed("Pause", [&] { return pipeline->Pause(true); }));
    EXPECT_TRUE(Timed("Stop", [&] { return pipeline->Stop(); }));
    EXPECT_EQ(pipeline->CurrentFrame(), 0);

    const auto start = Clock::now();
    pipeline.reset();
    EXPECT_LT(Clock::now() - start, kCallBound) << "closing waited";
}

TEST_F(PipelineLongRecordingTest, SeeksLandExactlyBeforeAndAfterTheIndexIsComplete)
{
    const ReferenceVideo reference = DecodeReference(LongClip());
    ASSERT_EQ(static_cast<int64_t>(reference.frames.size()), kClipFrames);
    int error = 0;
    const auto opened = Clock::now();
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(LongRecording(), 0, &events_, &error);
    ASSERT_TRUE(pipeline) << error;
    EXPECT_EQ(pipeline->IndexIfReady(), nullptr) << "indexed already: the seeks below do not go by time";

    struct Case {
        const char *what;
        bool byTime;
        int64_t value;  // ms or frame
        int64_t frame;  // where it lands
    };
    const Case before[] = {
        {"by time, inside a group", true, 600'530, 15'013},  // the frame on display at that time
        {"by frame, on a key frame", false, 30'000, 30'000},
        {"by frame, late in a group", false, 44'949, 44'949},
        {"by time, near the start", true, 79, 1},
    };
    for (const Case &c : before) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Timed("seek", [&] {
            return c.byTime ? pipeline->SeekToTimeMs(c.value) : pipeline->SeekToFrame(c.value);
        }));
        EXPECT_EQ(pipeline->CurrentFrame(), c.frame);
        EXPECT_EQ(pipeline->PlayedMs(), c.frame * kFrameUs / 1000);
        EXPECT_EQ(ShownClipFrame(*pipeline, reference), c.frame % kClipFrames);
    }
    // A step back from a key frame goes to the previous group.
    ASSERT_TRUE(pipeline->SeekToFrame(30'000));
    EXPECT_TRUE(Timed("StepBack", [&] { return pipeline->StepBack(); }));
    EXPECT_EQ(pipeline->CurrentFrame(), 29'999);
    EXPECT_EQ(ShownClipFrame(*pipeline, reference), 29'999 % kClipFrames);

    const auto deadline = Clock::now() + 60s;
    while (!pipeline->IndexIfReady() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(pipeline->IndexIfReady()) << "the index never completed";
    std::printf("index complete %lld ms after opening began\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count()));
    EXPECT_EQ(pipeline->FrameCount(), kClipFrames * kRepeats);
    EXPECT_EQ(pipeline->DurationMs(), 1'800'000);
    for (const int64_t frame : {int64_t{44'996}, int64_t{12'345}, int64_t{0}}) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(pipeline->SeekToFrame(frame));
        EXPECT_EQ(pipeline->CurrentFrame(), frame);
        EXPECT_EQ(ShownClipFrame(*pipeline, reference), frame % kClipFrames);
    }
    EXPECT_TRUE(pipeline->SeekToTimeMs(1'234'567));
    EXPECT_EQ(pipeline->CurrentFrame(), 1'234'567 * 1000 / kFrameUs);
}

// A question the index has not reached yet is given up after its bound
// rather than waited for: the window asks on its own thread.
TEST_F(PipelineLongRecordingTest, AQuestionTheIndexHasNotReachedGivesUpAfterItsBound)
{
    int error = 0;
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(LongRecording(), 0, &events_, &error);
    ASSERT_TRUE(pipeline) << error;
    const auto never = [](const playback::FrameIndex &) { return false; };
    const auto start = Clock::now();
    bool late = false;
    const auto answer = pipeline->IndexSettling(never, 1ms, &late);
    const auto took = Clock::now() - start;
    if (answer) {
        EXPECT_FALSE(late);
        EXPECT_EQ(answer, pipeline->IndexIfReady()) << "only the complete index settles this question";
    } else {
        EXPECT_TRUE(late) << "null without the index done means the bound ran out";
    }
    EXPECT_LT(took, 2s) << "waited for the index instead of its bound";
    // Unbounded, the same question waits for the whole index.
    late = false;
    EXPECT_TRUE(pipeline->IndexSettling(never));
    EXPECT_TRUE(pipeline->IndexSettling(never, 1ms, &late));
    EXPECT_FALSE(late) << "a complete index answers at once";
}

// While the index is built, the part read so far is published: a question
// about the start of the recording is settled long before the end is read,
// and what the partial index answers is what the complete one answers.
TEST_F(PipelineLongRecordingTest, TheIndexReadSoFarAnswersForTheStartOfTheRecording)
{
    int error = 0;
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(LongRecording(), 0, &events_, &error);
    ASSERT_TRUE(pipeline) << error;
    // Settled once four groups (200 frames) are read.
    const auto soFar = pipeline->IndexSettling(
        [](const playback::FrameIndex &index) { return index.KeyFrames().size() > 4; });
    ASSERT_TRUE(soFar);
    const bool partial = pipeline->IndexIfReady() == nullptr || soFar->FrameCount() < kClipFrames * kRepeats;
    std::printf("answered from %s index of %lld frames\n", partial ? "a partial" : "the complete",
                static_cast<long long>(soFar->FrameCount()));

    const auto complete = pipeline->IndexSettling([](const playback::FrameIndex &) { return false; });
    ASSERT_TRUE(complete);
    EXPECT_NE(pipeline->IndexIfReady(), nullptr) << "a predicate that is never met waits for the whole index";
    EXPECT_EQ(complete->FrameCount(), kClipFrames * kRepeats);
    // Everything before the partial index's last key frame is final.
    const auto &keys = soFar->KeyFrames();
    ASSERT_GE(keys.size(), 5u);
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const playback::KeyFrame &want = complete->KeyFrames().at(i);
        EXPECT_EQ(keys[i].byteOffset, want.byteOffset);
        EXPECT_EQ(keys[i].frameNumber, want.frameNumber);
        EXPECT_EQ(keys[i].timeUs, want.timeUs);
    }
    for (int64_t frame = 0; frame < keys.back().frameNumber; frame += 7)
        EXPECT_EQ(soFar->FrameTimeUs(frame), complete->FrameTimeUs(frame)) << frame;
}

// A raw stream while its index is built: a target the part read so far
// has settled lands exactly through it; one beyond lands on a key picture
// at or before it, numbered at or below its true number, which the
// complete index then gives.
TEST_F(PipelineLongRecordingTest, ARawStreamLandsThroughTheIndexReadSoFarAndBeyondIt)
{
    ASSERT_FALSE(RawLongRecording().empty()) << "could not make the raw stream";
    const ReferenceVideo reference = DecodeReference(LongClip());
    ASSERT_EQ(static_cast<int64_t>(reference.frames.size()), kClipFrames);
    int error = 0;
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(RawLongRecording(), 0, &events_, &error);
    ASSERT_TRUE(pipeline) << error;
    const auto soFar = pipeline->IndexSettling(
        [](const playback::FrameIndex &index) { return index.KeyFrames().size() > 10; });
    ASSERT_TRUE(soFar);
    ASSERT_EQ(pipeline->IndexIfReady(), nullptr) << "indexed already: the seeks below would not go before it";

    // Settled: inside the sixth group, exactly.
    const int64_t settled = soFar->KeyFrames()[5].frameNumber + 17;
    EXPECT_TRUE(Timed("seek", [&] { return pipeline->SeekToFrame(settled); }));
    EXPECT_EQ(pipeline->CurrentFrame(), settled);
    EXPECT_EQ(ShownClipFrame(*pipeline, reference), settled % kClipFrames);

    // Beyond: the middle of the recording, by time.
    const int64_t targetMs = 1'000'820;  // frame 25,020, inside a group
    const int64_t target = targetMs * 1000 / kFrameUs;
    EXPECT_TRUE(Timed("seek", [&] { return pipeline->SeekToTimeMs(targetMs); }));
    const bool beforeIndex = pipeline->IndexIfReady() == nullptr;
    const int shown = ShownClipFrame(*pipeline, reference);
    const int64_t estimated = pipeline->CurrentFrame();
    EXPECT_EQ(shown % 50, 0) << "a key picture: " << shown;
    EXPECT_LE(estimated, target);

    const auto complete = pipeline->IndexSettling([](const playback::FrameIndex &) { return false; });
    ASSERT_TRUE(complete);
    // The video thread corrects the numbers as soon as it sees the index.
    const auto deadline = Clock::now() + 5s;
    while (pipeline->CurrentFrame() % kClipFrames != shown && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const int64_t exact = pipeline->CurrentFrame();
    EXPECT_EQ(exact % kClipFrames, shown) << "the true number";
    EXPECT_EQ(pipeline->PlayedMs(), exact * kFrameUs / 1000);
    EXPECT_LE(exact, target) << "a key picture at or before the target";
    EXPECT_LE(estimated, exact) << "the number before the index was above the true one";
    EXPECT_GT(exact, target - 1000) << "within 40 s of the target";
    std::printf("raw stream: %s the index, landed %lld frames before the target, numbered %lld (true %lld)\n",
                beforeIndex ? "before" : "after", static_cast<long long>(target - exact),
                static_cast<long long>(estimated), static_cast<long long>(exact));
}

}  // namespace
}  // namespace playback_test
