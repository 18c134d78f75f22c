// The callbacks the hik engine hands to its library: the end of a file and
// the completed file index, both called on a thread of the library.
//
// The fake keeps the registrations only until it is reset, so these tests
// open the file without Forget and read the calls made after a mark.
#include <thread>

#include "DebugOutput.h"
#include "HikFixture.h"

using namespace hik;

namespace {

class HikCallbackTest : public HikEngineTest {
public:
    void SetUp() override
    {
        HikEngineTest::SetUp();
        engine_->SetNotifyMessage(mainWindow_.Handle(), WM_PLAYEND);
        fake_->SetOutInts("PlayM4_GetPort", {kHandedPort});
        ASSERT_TRUE(engine_->OpenFile("recording.mp4"));
        ASSERT_TRUE(engine_->Play());
        events_.clear();
        mark_ = Calls().size();
    }

    RecordingWindow mainWindow_;
    size_t mark_ = 0;
};

}  // namespace

TEST_F(HikCallbackTest, EndOfFilePostsTheMessageWithTheEnginesPort)
{
    std::vector<TRPCBase *> fileEnds;
    engine_->FOnFileEnd = [&fileEnds](TRPCBase *sender) { fileEnds.push_back(sender); };

    // The library names another port; the engine posts its own.
    ASSERT_EQ(fake_->FireFileEnd(77), 1);
    ASSERT_TRUE(mainWindow_.WaitForMessages(WM_PLAYEND, 1, std::chrono::seconds(5)));
    const auto messages = mainWindow_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, WM_PLAYEND);
    EXPECT_EQ(messages[0].wparam, static_cast<WPARAM>(kHandedPort));
    EXPECT_EQ(messages[0].lparam, 0);
    EXPECT_EQ(messages[0].thread, fake_->LastCallbackThread());
    EXPECT_NE(messages[0].thread, std::this_thread::get_id());
    EXPECT_EQ(fileEnds, std::vector<TRPCBase *>{engine_.get()});

    // Nothing else changes: no state, no event, no library call.
    EXPECT_EQ(engine_->FPlayState, psPlay);
    EXPECT_TRUE(engine_->FOpened);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(CallsAre(CallsSince(mark_), {}));
    EXPECT_TRUE(video_.Messages().empty());
}

TEST_F(HikCallbackTest, EndOfFileWithoutAFileEndEventStillPosts)
{
    engine_->SetNotifyMessage(mainWindow_.Handle(), 4000);
    EXPECT_EQ(fake_->FireFileEnd(kHandedPort), 1);
    EXPECT_EQ(fake_->FireFileEnd(kHandedPort), 1);
    EXPECT_EQ(mainWindow_.MessageCount(4000), 2);  // Fire waits for the callback
    EXPECT_EQ(mainWindow_.MessageCount(WM_PLAYEND), 0);
}

TEST_F(HikCallbackTest, FileIndexCallbackWritesOneDebugLinePerCall)
{
    DebugCapture capture;
    ASSERT_EQ(fake_->FireFileRef(kHandedPort), 1);
    ASSERT_EQ(fake_->FireFileRef(kHandedPort), 1);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"FileIndex Created.", "FileIndex Created."}));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(mainWindow_.Messages().empty());
    EXPECT_TRUE(CallsAre(CallsSince(mark_), {}));
}

TEST_F(HikCallbackTest, ANewOpenRegistersTheCallbacksAgainOnTheNewPort)
{
    // Closing hands port 3 back; the next open takes port 5 and registers
    // the engine's callbacks for it before the library opens the file.
    fake_->SetOutInts("PlayM4_GetPort", {5});
    fake_->SetResult("PlayM4_OpenFile", 0);
    EXPECT_FALSE(engine_->OpenFile("bad.mp4"));
    EXPECT_EQ(fake_->FireFileEnd(5), 1);
    ASSERT_TRUE(mainWindow_.WaitForMessages(WM_PLAYEND, 1, std::chrono::seconds(5)));
    EXPECT_EQ(mainWindow_.Messages()[0].wparam, 5u);
}
