// Shared fixture of the DH and XM engine suites: the engines run against the
// fake playback libraries, loaded through the real binding units, and every
// test compares the calls the fake recorded with the expected sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "DHPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "../EngineTestSupport.h"
#include "DHRPCore.h"
#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "XMRPCore.h"

namespace dhxm {

using enginetest::CallsAre;
using enginetest::ExpectedCall;
using enginetest::FileExists;
using enginetest::kAny;
using enginetest::MakeRecordingBytes;
using enginetest::Ptr;
using enginetest::ReadFile;
using enginetest::TempFolder;
using enginetest::WriteFile;

// --- What each engine's library looks like ---------------------------------

struct DHTraits {
    using Engine = TDHRPC;
    static constexpr const char *kPrefix = "PLAY_";
    static constexpr int32_t kStreamBufSize = 500000;
    static constexpr TDeviceSeries kSeries = 1;
    static HMODULE Handle() { return DHPLAY::DHPlayHandle; }
    static bool Loaded() { return DHPLAY::DHPlayLoaded; }
};

struct XMTraits {
    using Engine = TXMRPC;
    static constexpr const char *kPrefix = "XMPlay_";
    static constexpr int32_t kStreamBufSize = 2000000;
    static constexpr TDeviceSeries kSeries = 18;
    static HMODULE Handle() { return XMPLAY::XMPlayHandle; }
    static bool Loaded() { return XMPLAY::XMPlayLoaded; }
};

// The fake behind an engine's binding unit. The first call points the
// loader at the fakes and creates one engine, which binds the library.
template <typename Traits>
FakeLibrary &FakeFor()
{
    static const std::unique_ptr<FakeLibrary> fake = [] {
        SetLibraryFolder(std::string(FAKELIB_DIR) + "/full");
        { typename Traits::Engine binder; }
        return std::make_unique<FakeLibrary>(Traits::Handle());
    }();
    return *fake;
}

// A 32-byte key-frame record whose first field is `offset`.
inline std::vector<uint8_t> FramePosRecord(int32_t offset, uint32_t frameNum = 0, uint32_t frameTime = 0)
{
    return enginetest::KeyFrameRecordBytes(32, offset, frameNum, frameTime);
}

// --- The fixture -------------------------------------------------------------------

template <typename Traits>
class EngineTest : public enginetest::FakeEngineTest<Traits> {
protected:
    void SetUp() override
    {
        this->CreateEngine(FakeFor<Traits>());
        this->fake_->Reset();
        this->WatchEngine();
    }

    // Opens a file through the fake (which answers true) and forgets the
    // calls and events it made.
    void OpenQuietly(const std::string &name = "recording.dav")
    {
        ASSERT_TRUE(this->engine_->OpenFile(name));
        this->Forget();
    }
};

using EngineTraits = ::testing::Types<DHTraits, XMTraits>;

class TraitsName {
public:
    template <typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, DHTraits> ? "DH" : "XM";
    }
};

}  // namespace dhxm
