// What only the XM engine does: a refused file gets no end-of-file message,
// and the library writes the snapshot itself. Where its call orders and ports
// depart from the DH engine's is in DialectTest.cpp.
#include "EngineFixture.h"

using namespace dhxm;

namespace {

class XMEngine : public EngineTest<XMTraits> {};

}  // namespace

TEST_F(XMEngine, ARefusedFileGetsNoEndOfFileMessage)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    fake_->SetResult(N("OpenFile"), 0);
    EXPECT_FALSE(engine_->OpenFile("bad.264"));
    fake_->FireFileEnd(0);
    EXPECT_EQ(window_.MessageCount(WM_PLAYEND), 0);
}

TEST_F(XMEngine, CatchPicAnswersWhatTheLibraryAnswers)
{
    for (const int64_t answer : {int64_t{1}, int64_t{0}, int64_t{0x200}}) {
        Forget();
        fake_->SetResult(N("CatchPic"), answer);
        EXPECT_EQ(engine_->CatchPic("/snapshots/2024-01-02 03-04-05.jpg"), (answer & 0xFF) != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("CatchPic", {0, kAny})}));
        EXPECT_EQ(Calls()[0].text, "/snapshots/2024-01-02 03-04-05.jpg");
    }
}
