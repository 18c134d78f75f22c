// What only the XM engine does: its call orders (stop after close, stop on
// every stream close), the late end-of-file registration, port 100, the
// library's own snapshot and LibraryLoaded.
#include "EngineFixture.h"

using namespace dhxm;

namespace {

class XMEngine : public EngineTest<XMTraits> {
protected:
    int64_t FileRefProc() const { return Ptr(reinterpret_cast<void *>(&TXMRPC::FileRefProc)); }
    int64_t FileEndProc() const { return Ptr(reinterpret_cast<void *>(&TXMRPC::FileEndProc)); }
    int64_t Self() const { return Ptr(engine_.get()); }
};

}  // namespace

TEST_F(XMEngine, DestructionClosesStopsAndReleasesInThisOrder)
{
    engine_->SetPort(3);
    engine_.reset();
    EXPECT_TRUE(CallsAre(Calls(), {C("CloseFile", {3}), C("CloseStream", {3}), C("Stop", {3}), C("RealeseDDraw")}));
}

TEST_F(XMEngine, OnlyPortHundredIsMoved)
{
    const struct {
        int32_t given, stored;
    } cases[] = {{100, 500}, {99, 99}, {101, 101}, {0, 0}, {500, 500}, {-1, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(engine_->SetPort(c.given), 0);
        EXPECT_EQ(engine_->FPort, c.stored) << c.given;
    }
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

TEST_F(XMEngine, LibraryLoadedAnswersTheBinding)
{
    EXPECT_TRUE(engine_->LibraryLoaded());
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

TEST_F(XMEngine, OpenFileRegistersTheEndCallbackOnlyForAnAcceptedFile)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        Forget();
        fake_->SetResult(N("OpenFile"), accepted ? 1 : 0);
        EXPECT_EQ(engine_->OpenFile("/records/xm.264"), accepted);
        std::vector<ExpectedCall> expected = {
            C("StopSound"),
            C("CloseFile", {0}),
            C("Stop", {0}),
            C("SetFileRefCallBack", {0, FileRefProc(), Self()}),
            C("OpenFile", {0, kAny}),
        };
        if (accepted) {
            expected.push_back(C("SetFileEndCallBack", {0, FileEndProc(), Self()}));
            expected.push_back(C("SetPicQuality", {0, 1}));
        }
        expected.push_back(C("GetLastError", {0}));
        EXPECT_TRUE(CallsAre(Calls(), expected));
        EXPECT_EQ(Calls()[4].text, "/records/xm.264");
    }
}

TEST_F(XMEngine, ARefusedFileGetsNoEndOfFileMessage)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    fake_->SetResult(N("OpenFile"), 0);
    EXPECT_FALSE(engine_->OpenFile("bad.264"));
    fake_->FireFileEnd(0);
    EXPECT_EQ(window_.MessageCount(WM_PLAYEND), 0);
}

TEST_F(XMEngine, CloseFileStopsAfterClosing)
{
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("CloseFile", {0}), C("Stop", {0})}));
}

TEST_F(XMEngine, PictureQualityIsAlwaysHigh)
{
    EXPECT_TRUE(engine_->SetPicQuality(true));
    EXPECT_TRUE(engine_->SetPicQuality(false));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetPicQuality", {0, 1}), C("SetPicQuality", {0, 1})}));
}

TEST_F(XMEngine, CloseStreamAlwaysStops)
{
    EXPECT_TRUE(engine_->CloseStream());
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {0})}));
    EXPECT_FALSE(engine_->FOpened);

    const uint8_t head[4] = {};
    for (const int64_t answer : {1, 0}) {
        ASSERT_TRUE(engine_->OpenStream(head, 4));
        Forget();
        fake_->SetResult(N("CloseStream"), answer);
        EXPECT_EQ(engine_->CloseStream(), answer != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("CloseStream", {0}), C("Stop", {0})}));
        EXPECT_FALSE(engine_->FOpened);
        fake_->Reset();
    }
}

TEST_F(XMEngine, OpenStreamOnABusyPortStopsAndRetriesOnce)
{
    const uint8_t head[40] = {};
    const ExpectedCall open = C("OpenStream", {0, Ptr(head), 40, 2000000});
    fake_->QueueResults(N("OpenStream"), {0, 1});
    fake_->SetResult(N("GetLastError"), 2);
    EXPECT_TRUE(engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {0, 0}), open, C("GetLastError", {0}), C("Stop", {0}), open}));
    EXPECT_TRUE(engine_->FOpened);

    // An open stream the library will not close: stopped, but no second open.
    Forget();
    fake_->SetResult(N("OpenStream"), 0);
    fake_->SetResult(N("GetLastError"), 2);
    fake_->SetResult(N("CloseStream"), 0);
    EXPECT_FALSE(engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {0, 0}), open, C("GetLastError", {0}), C("CloseStream", {0}),
                                   C("Stop", {0})}));
    EXPECT_FALSE(engine_->FOpened);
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
