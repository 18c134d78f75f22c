// Support of the HX and TA engine suites: the engines run against the fake
// playback libraries, loaded through the real binding units, and the tests
// compare the calls the fake recorded with the expected sequence.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "../EngineTestSupport.h"
#include "DynamicLibrary.h"
#include "HXRPCore.h"
#include "TARPCore.h"

namespace hxta {

using enginetest::CallsAre;
using enginetest::ExpectedCall;
using enginetest::FunctionPtr;
using enginetest::kAny;
using enginetest::Ptr;
using enginetest::ReadFile;
using enginetest::TempFolder;
using enginetest::WriteFile;

// The port the fixture gives each engine, so that "the engine's port" can be
// told apart from the library's default port 0 and the probe port 92.
constexpr int32_t kTestPort = 3;

// --- What each engine's library looks like -----------------------------------

struct HXTraits {
    using Engine = THXRPC;
    static constexpr const char *kPrefix = "HXPlay_";
    static HMODULE Handle() { return HXPLAY::HXPlayHandle; }
};

struct TATraits {
    using Engine = TTARPC;
    static constexpr const char *kPrefix = "TAPlay_";
    static HMODULE Handle() { return TAPLAY::TAPlayHandle; }
};

// The fake behind an engine's binding unit. The first call points the loader
// at the fakes and creates one engine, which binds the library.
template <typename Traits>
FakeLibrary &FakeFor()
{
    static FakeLibrary *fake = [] {
        SetLibraryFolder(std::string(FAKELIB_DIR) + "/full");
        { typename Traits::Engine binder; }
        return new FakeLibrary(Traits::Handle());  // kept for the whole program
    }();
    return *fake;
}

// A recording of `size` bytes in which every stretch tells its offset apart.
inline std::string RecordingBytes(size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((i * 13 + i / 256) & 0xFF));
    return bytes;
}

// A 32-byte key-frame record whose first field is `offset`.
inline std::vector<uint8_t> KeyFrameRecord(int32_t offset) { return enginetest::KeyFrameRecordBytes(32, offset); }

// --- The fixture ----------------------------------------------------------------------

template <typename Traits>
class EngineTest : public enginetest::FakeEngineTest<Traits> {
protected:
    void SetUp() override
    {
        this->CreateEngine(FakeFor<Traits>());
        this->engine_->SetPort(kTestPort);
        this->WatchEngine();
        this->fake_->Reset();
    }

    // Opens a file through the fake (which answers true) and forgets the
    // calls, events and window activity it caused.
    void OpenQuietly(const std::string &name = "recording.bin")
    {
        ASSERT_TRUE(this->engine_->OpenFile(name));
        this->Forget();
    }

    // Opens a file and forgets the events and window activity it caused,
    // but not the fake's record: it keeps the registered callbacks.
    void OpenKeepingCallbacks(const std::string &name = "recording.bin")
    {
        ASSERT_TRUE(this->engine_->OpenFile(name));
        this->events_.clear();
        this->window_.Clear();
    }
};

using BothEngines = ::testing::Types<HXTraits, TATraits>;

class EngineName {
public:
    template <typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, HXTraits> ? "HX" : "TA";
    }
};

}  // namespace hxta
