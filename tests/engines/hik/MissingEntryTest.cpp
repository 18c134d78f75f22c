// The hik engine against a PlayM4 library that lacks one entry point. The
// binding leaves that entry null without a report; the engine never calls it
// and goes on with the others. One program per variant (HIK_FAKE_VARIANT),
// since the library is bound once per program.
#include "HikFixture.h"

using namespace hik;

namespace {

class HikMissingEntry : public ::testing::Test {
public:
    void SetUp() override
    {
        fake_ = &BindFake(HIK_FAKE_VARIANT);
        fake_->Reset();
        engine_ = std::make_unique<THikRPC>();
        engine_->FOnStateChange = [this](TRPCBase *, TPlayState state) { events_.push_back(state); };
    }

    void TearDown() override
    {
        engine_.reset();
        fake_->Reset();
    }

    FakeLibrary *fake_ = nullptr;
    std::unique_ptr<THikRPC> engine_;
    std::vector<TPlayState> events_;
};

}  // namespace

#if defined(HIK_MISSING_OPENFILE)

TEST_F(HikMissingEntry, TheBindingLeavesOnlyThatEntryNull)
{
    EXPECT_NE(AllRealPlayApi::PlayM4Handle, 0u);
    EXPECT_EQ(AllRealPlayApi::PlayM4_OpenFile, nullptr);
    EXPECT_NE(AllRealPlayApi::PlayM4_CloseFile, nullptr);
    EXPECT_NE(AllRealPlayApi::PlayM4_GetPort, nullptr);
}

TEST_F(HikMissingEntry, OpenFileFailsWithoutCallingTheMissingEntry)
{
    fake_->SetOutInts("PlayM4_GetPort", {3});
    EXPECT_FALSE(engine_->OpenFile("recording.mp4"));
    EXPECT_TRUE(CallsAre(fake_->Calls(), {C("GetPort", {kAny}), C("SetFileRefCallBack", {3, kAny, kAny}),
                                          C("SetFileEndCallback", {3, kAny, kAny})}));
    EXPECT_EQ(events_, std::vector<TPlayState>{psOpen});
    EXPECT_FALSE(engine_->FOpened);
    EXPECT_TRUE(engine_->FPortAllocated);

    // The port is still held, so the engine releases it when destroyed.
    fake_->Reset();
    engine_.reset();
    EXPECT_TRUE(CallsAre(fake_->Calls(), {C("Stop", {3}), C("CloseFile", {3}), C("CloseStream", {3}),
                                          C("FreePort", {3})}));
}

TEST_F(HikMissingEntry, ProbesStillCloseTheProbePort)
{
    EXPECT_EQ(engine_->ProbeFileTime("other.mp4"), 0u);
    EXPECT_EQ(engine_->QueryFileTime("other.mp4"), 0u);
    EXPECT_TRUE(CallsAre(fake_->Calls(), {C("CloseFile", {92})}));
}

#elif defined(HIK_MISSING_GETPORT)

TEST_F(HikMissingEntry, WithoutGetPortTheCallersNumberIsUsedAndNeverHeld)
{
    EXPECT_EQ(AllRealPlayApi::PlayM4_GetPort, nullptr);
    engine_->SetPort(0);
    EXPECT_EQ(engine_->FPort, 0);
    EXPECT_FALSE(engine_->FPortAllocated);
    EXPECT_TRUE(CallsAre(fake_->Calls(), {}));

    EXPECT_TRUE(engine_->OpenFile("recording.mp4"));
    EXPECT_TRUE(CallsAre(fake_->Calls(), {C("SetFileRefCallBack", {0, kAny, kAny}),
                                          C("SetFileEndCallback", {0, kAny, kAny}), C("OpenFile", {0, kAny}),
                                          C("SetPicQuality", {0, -1})}));
    ASSERT_TRUE(engine_->Play());
    fake_->Reset();
    // Without a held port Stop refuses; CloseFile closes but hands nothing back.
    EXPECT_FALSE(engine_->Stop());
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_TRUE(CallsAre(fake_->Calls(), {C("StopSound"), C("Stop", {0}), C("CloseFile", {0})}));
    fake_->Reset();
    engine_.reset();
    EXPECT_TRUE(CallsAre(fake_->Calls(), {}));
}

#else
#error "HIK_MISSING_OPENFILE or HIK_MISSING_GETPORT must be defined"
#endif
