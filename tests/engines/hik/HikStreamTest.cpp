// The hik engine's stream operations: opening with its retry on a busy port,
// closing, feeding data with its retries, and emptying the source buffer.
#include <chrono>

#include "HikFixture.h"

using namespace hik;

namespace {

// A 40-byte stream head with only its first four bytes set; OpenStream must pass its address and
// length through unchanged.
const uint8_t kHead[40] = {'I', 'M', 'K', 'H'};

}  // namespace

// --- OpenStream ------------------------------------------------------------------------

TEST_F(HikEngineTest, OpenStreamHandsTheDeviceAndBufferSizeToTheLibrary)
{
    // A successful open makes three calls in order: SetDDrawDevice with device 0, OpenStream with
    // the head and a source buffer of 1000000 bytes, then SetDisplayBuf with 1, and it sets
    // FOpened.
    TakePort();
    EXPECT_TRUE(engine_->OpenStream(kHead, 40));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {3, 0}), C("OpenStream", {3, Ptr(kHead), 40, 1000000}),
                                   C("SetDisplayBuf", {3, 1})}));
    EXPECT_TRUE(engine_->FOpened);
    EXPECT_TRUE(events_.empty());
}

// When OpenStream is refused the engine asks GetLastError; only on error 2, and only if a stream
// of its own is already open, does it close that stream and open once more. A refused close stops
// the retry, and SetDisplayBuf follows whatever the outcome.
TEST_F(HikEngineTest, OpenStreamRetriesOnlyAfterClosingABusyHeldPort)
{
    const ExpectedCall ddraw = C("SetDDrawDevice", {3, 0});
    const ExpectedCall open = C("OpenStream", {3, Ptr(kHead), 40, 1000000});
    const ExpectedCall lastError = C("GetLastError", {3});
    const ExpectedCall close = C("CloseStream", {3});
    const ExpectedCall displayBuf = C("SetDisplayBuf", {3, 1});
    const struct {
        const char *what;
        bool streamOpenBefore;
        std::vector<int64_t> openAnswers;
        int64_t lastErrorAnswer;
        int64_t closeAnswer;
        bool opened;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"busy, nothing open: no second open", false, {0}, 2, 1, false, {ddraw, open, lastError, displayBuf}},
        {"busy, a stream open: closed and opened again", true, {0, 1}, 2, 1, true,
         {ddraw, open, lastError, close, open, displayBuf}},
        {"busy, second open refused too", true, {0, 0}, 2, 1, false,
         {ddraw, open, lastError, close, open, displayBuf}},
        {"busy, close refused: no second open", true, {0}, 2, 0, false, {ddraw, open, lastError, close, displayBuf}},
        {"another error: no close", true, {0}, 3, 1, false, {ddraw, open, lastError, displayBuf}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine per case, so FOpened from the previous case cannot change which branch is
        // taken.
        engine_ = std::make_unique<THikRPC>();
        TakePort();
        if (c.streamOpenBefore) {
            ASSERT_TRUE(engine_->OpenStream(kHead, 40));
        }
        Forget();
        // Queued answers are used one per call in order, so {0, 1} refuses the first open and
        // accepts the retry.
        fake_->QueueResults("PlayM4_OpenStream", c.openAnswers);
        fake_->SetResult("PlayM4_GetLastError", c.lastErrorAnswer);
        fake_->SetResult("PlayM4_CloseStream", c.closeAnswer);

        EXPECT_EQ(engine_->OpenStream(kHead, 40), c.opened);
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
        EXPECT_EQ(engine_->FOpened, c.opened);
    }
}

// A negative size is rejected before any library call and leaves FOpened false.
TEST_F(HikEngineTest, OpenStreamWithANegativeSizeAsksNothing)
{
    TakePort();
    EXPECT_FALSE(engine_->OpenStream(kHead, -1));
    EXPECT_TRUE(CallsAre(Calls(), {}));
    EXPECT_FALSE(engine_->FOpened);
}

// --- CloseStream -------------------------------------------------------------------------

TEST_F(HikEngineTest, CloseStreamOnlyWhenOpenAndHeld)
{
    // The library is asked only when a stream is open; FOpened is cleared whatever it answers, and
    // the port stays held because closing a stream does not free it.
    const struct {
        const char *what;
        bool open;
        int64_t answer;
        bool closed;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"open, accepted", true, 1, true, {C("CloseStream", {3})}},
        {"open, refused", true, 0, false, {C("CloseStream", {3})}},
        {"nothing open", false, 1, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine_ = std::make_unique<THikRPC>();
        TakePort();
        if (c.open) {
            ASSERT_TRUE(engine_->OpenStream(kHead, 40));
        }
        Forget();
        fake_->SetResult("PlayM4_CloseStream", c.answer);
        EXPECT_EQ(engine_->CloseStream(), c.closed);
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
        EXPECT_FALSE(engine_->FOpened);  // cleared in every case
        EXPECT_TRUE(engine_->FPortAllocated);
    }
}

// --- InputData ------------------------------------------------------------------------------

TEST_F(HikEngineTest, InputDataOffersABlockAtMostSixTimes)
{
    const uint8_t block[188] = {0x47};
    const struct {
        const char *what;
        std::vector<int64_t> answers;  // then refusals
        int offers;
    } cases[] = {
        {"taken at once", {1}, 1},
        {"taken at the third offer", {0, 0, 1}, 3},
        {"taken at the sixth offer", {0, 0, 0, 0, 0, 1}, 6},
        {"always refused: dropped", {}, 6},
    };
    TakePort();
    ASSERT_TRUE(engine_->OpenStream(kHead, 40));
    // Each block is offered until the library takes it, at most six times; after six refusals it
    // is dropped without a report.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        // Once the queued answers run out the fake falls back to this 0, so every later offer is
        // refused.
        fake_->SetResult("PlayM4_InputData", 0);
        fake_->QueueResults("PlayM4_InputData", c.answers);
        // Timing the call lets the test check the pauses taken between offers.
        const auto start = std::chrono::steady_clock::now();
        engine_->InputData(block, sizeof block);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(CallsAre(Calls(), std::vector<ExpectedCall>(static_cast<size_t>(c.offers),
                                                                C("InputData", {3, Ptr(block), 188}))));
        // One sleep of at least 1 ms between two offers.
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.offers - 1));
    }
}

// Without an open stream InputData makes no call; once a stream is open, a negative size still
// makes none.
TEST_F(HikEngineTest, InputDataOffersNothingWithoutAnOpenStream)
{
    const uint8_t block[16] = {};
    TakePort();
    engine_->InputData(block, sizeof block);
    ASSERT_TRUE(engine_->OpenStream(kHead, 40));
    Forget();
    engine_->InputData(block, -1);  // a negative size never reaches the library
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

// --- ResetSourceBuffer -------------------------------------------------------------------------

TEST_F(HikEngineTest, ResetSourceBufferResetsWhileDataRemains)
{
    const ExpectedCall remain = C("GetSourceBufferRemain", {3});
    const ExpectedCall reset = C("ResetSourceBuffer", {3});
    // ResetSourceBuffer asks how much data remains and resets while any is left, asking again
    // after each reset. It answers false if the buffer was empty at the first look or a reset was
    // refused, and true when every reset it made was accepted.
    const struct {
        const char *what;
        std::vector<int64_t> remains;
        std::vector<int64_t> resets;
        bool answer;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"empty at once", {0}, {}, false, {remain}},
        {"two resets", {100, 50, 0}, {1, 1}, true, {remain, reset, remain, reset, remain}},
        {"a refused reset stops", {100, 50, 0}, {1, 0}, false, {remain, reset, remain, reset}},
    };
    TakePort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        fake_->QueueResults("PlayM4_GetSourceBufferRemain", c.remains);
        fake_->QueueResults("PlayM4_ResetSourceBuffer", c.resets);
        EXPECT_EQ(engine_->ResetSourceBuffer(), c.answer);
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
    }
}

TEST_F(HikEngineTest, ResetSourceBufferGivesUpOnALibraryThatNeverEmpties)
{
    // A buffer that never empties ends the loop after 1000 rounds of one query and one reset, and
    // the answer is still true.
    TakePort();
    fake_->SetResult("PlayM4_GetSourceBufferRemain", 4096);
    EXPECT_TRUE(engine_->ResetSourceBuffer());
    EXPECT_EQ(fake_->Count("PlayM4_ResetSourceBuffer"), 1000);
    EXPECT_EQ(fake_->Count("PlayM4_GetSourceBufferRemain"), 1000);
}
