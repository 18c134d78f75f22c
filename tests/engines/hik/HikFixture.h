// Shared fixture of the hik engine suites: the engine runs against the fake
// PlayM4 library, bound through the real binding unit and platform loader,
// and every test compares the calls the fake recorded with the expected ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../EngineTestSupport.h"
#include "AllRealPlayApi.h"
#include "DynamicLibrary.h"
#include "hikRPCore.h"

namespace hik {

using enginetest::CallsAre;
using enginetest::ExpectedCall;
using enginetest::FileExists;
using enginetest::FunctionPtr;
using enginetest::kAny;
using enginetest::MakeRecordingBytes;
using enginetest::Ptr;
using enginetest::ReadFile;
using enginetest::TempFolder;
using enginetest::WriteFile;

// --- Binding ----------------------------------------------------------------------

// Points the loader at `variant` of the fakes and binds PlayM4 once for the
// program, as the program's entry does at start.
inline FakeLibrary &BindFake(const std::string &variant)
{
    static FakeLibrary *fake = [&variant] {
        SetLibraryFolder(std::string(FAKELIB_DIR) + "/" + variant);
        if (!AllRealPlayApi::LoadRealPlayApi())
            throw std::runtime_error("the fake PlayM4 library of variant " + variant + " did not load");
        return new FakeLibrary(AllRealPlayApi::PlayM4Handle);  // lives for the whole program
    }();
    return *fake;
}

// --- Call sequences and files ------------------------------------------------------

inline ExpectedCall C(const std::string &suffix, std::vector<int64_t> args = {})
{
    return {"PlayM4_" + suffix, std::move(args)};
}

// A 28-byte key-frame record whose first field is `offset`.
inline std::vector<uint8_t> FramePosRecord(int32_t offset, uint32_t frameNum = 0, uint32_t frameTime = 0)
{
    return enginetest::KeyFrameRecordBytes(PLAYM4_FRAME_POS_SIZE, offset, frameNum, frameTime);
}

// --- The fixture -------------------------------------------------------------------

// The port the fake hands out unless a test scripts another.
constexpr int32_t kHandedPort = 3;

// Public members, so that table rows (lambdas) can drive the fixture.
class HikEngineTest : public ::testing::Test {
public:
    void SetUp() override
    {
        fake_ = &BindFake("full");
        fake_->Reset();
        engine_ = std::make_unique<THikRPC>();
        constructionCalls_ = fake_->Calls();
        engine_->FVideoWnd = video_.Handle();
        engine_->FOnStateChange = [this](TRPCBase *sender, TPlayState state) {
            EXPECT_EQ(sender, engine_.get());
            events_.push_back(state);
        };
    }

    void TearDown() override
    {
        engine_.reset();
        fake_->Reset();
    }

    // Binds the engine as the window does: a port from the library (3).
    void TakePort(int32_t port = kHandedPort)
    {
        fake_->SetOutInts("PlayM4_GetPort", {port});
        engine_->SetPort(0);
        ASSERT_TRUE(engine_->FPortAllocated);
        Forget();
        fake_->SetOutInts("PlayM4_GetPort", {port});
    }

    // Opens a file through the fake (which answers true) on port 3 and
    // forgets the calls and events it made.
    void OpenQuietly(const std::string &name = "recording.mp4")
    {
        fake_->SetOutInts("PlayM4_GetPort", {kHandedPort});
        ASSERT_TRUE(engine_->OpenFile(name));
        ASSERT_TRUE(engine_->FPortAllocated);
        Forget();
        fake_->SetOutInts("PlayM4_GetPort", {kHandedPort});
    }

    // Forgets calls, scripts, events and window activity.
    void Forget()
    {
        fake_->Reset();
        events_.clear();
        video_.Clear();
    }

    std::vector<FakeCall> Calls() const { return fake_->Calls(); }

    // The calls after the first `mark` ones: for tests that must keep the
    // callbacks the fake holds, which Forget would drop with the calls.
    std::vector<FakeCall> CallsSince(size_t mark) const
    {
        const std::vector<FakeCall> calls = fake_->Calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end()};
    }

    FakeLibrary *fake_ = nullptr;
    RecordingWindow video_{640, 480};
    std::unique_ptr<THikRPC> engine_;
    std::vector<FakeCall> constructionCalls_;
    std::vector<TPlayState> events_;
};

}  // namespace hik
