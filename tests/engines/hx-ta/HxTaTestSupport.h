// Support of the HX and TA engine suites: the engines run against the fake
// playback libraries, loaded through the real binding units, and the tests
// compare the calls the fake recorded with the expected sequence.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../src/lib/HXPLAY.h"
#include "../../../src/lib/TAPLAY.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "HXRPCore.h"
#include "RecordingWindow.h"
#include "TARPCore.h"

namespace hxta {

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

// --- Call sequences ---------------------------------------------------------------

// An argument whose value the test cannot know (an engine's own record).
constexpr int64_t kAny = INT64_MIN;

struct ExpectedCall {
    std::string name;
    std::vector<int64_t> args;
};

inline int64_t Ptr(const void *pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

template <typename F>
int64_t FnPtr(F *function)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(function));
}

inline std::string Render(const std::string &name, const std::vector<int64_t> &args)
{
    std::ostringstream out;
    out << name << '(';
    for (size_t i = 0; i < args.size(); ++i)
        out << (i ? "," : "") << (args[i] == kAny ? std::string("*") : std::to_string(args[i]));
    out << ')';
    return out.str();
}

template <typename Call>
std::string RenderAll(const std::vector<Call> &calls)
{
    std::string text;
    for (const Call &call : calls)
        text += "  " + Render(call.name, call.args) + "\n";
    return text.empty() ? "  (none)\n" : text;
}

inline bool Matches(const FakeCall &actual, const ExpectedCall &expected)
{
    if (actual.name != expected.name || actual.args.size() != expected.args.size())
        return false;
    for (size_t i = 0; i < expected.args.size(); ++i)
        if (expected.args[i] != kAny && expected.args[i] != actual.args[i])
            return false;
    return true;
}

inline ::testing::AssertionResult CallsAre(const std::vector<FakeCall> &actual,
                                           const std::vector<ExpectedCall> &expected)
{
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = Matches(actual[i], expected[i]);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\nexpected calls:\n"
                                         << RenderAll(expected) << "actual calls:\n"
                                         << RenderAll(actual);
}

// --- Files -------------------------------------------------------------------------

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hxta_XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
inline std::vector<uint8_t> KeyFrameRecord(int32_t offset)
{
    std::vector<uint8_t> record(32, 0);
    std::memcpy(record.data(), &offset, sizeof offset);
    return record;
}

// --- The fixture ----------------------------------------------------------------------

template <typename Traits>
class EngineTest : public ::testing::Test {
protected:
    using Engine = typename Traits::Engine;

    static std::string N(const std::string &suffix) { return std::string(Traits::kPrefix) + suffix; }
    static ExpectedCall C(const std::string &suffix, std::vector<int64_t> args = {})
    {
        return {N(suffix), std::move(args)};
    }

    void SetUp() override
    {
        fake_ = &FakeFor<Traits>();
        fake_->Reset();
        engine_ = std::make_unique<Engine>();
        constructionCalls_ = fake_->Calls();
        engine_->SetPort(kTestPort);
        engine_->FVideoWnd = window_.Handle();
        engine_->FOnStateChange = [this](TRPCBase *sender, TPlayState state) {
            EXPECT_EQ(sender, engine_.get());
            events_.push_back(state);
        };
        fake_->Reset();
    }

    void TearDown() override
    {
        engine_.reset();
        fake_->Reset();
    }

    // Opens a file through the fake (which answers true) and forgets the
    // calls, events and window activity it caused.
    void OpenQuietly(const std::string &name = "recording.bin")
    {
        ASSERT_TRUE(engine_->OpenFile(name));
        Forget();
    }

    // Opens a file and forgets the events and window activity it caused,
    // but not the fake's record: it keeps the registered callbacks.
    void OpenKeepingCallbacks(const std::string &name = "recording.bin")
    {
        ASSERT_TRUE(engine_->OpenFile(name));
        events_.clear();
        window_.Clear();
    }

    void Forget()
    {
        fake_->Reset();
        events_.clear();
        window_.Clear();
    }

    std::vector<FakeCall> Calls() const { return fake_->Calls(); }

    FakeLibrary *fake_ = nullptr;
    RecordingWindow window_{640, 480};
    std::unique_ptr<Engine> engine_;
    std::vector<FakeCall> constructionCalls_;
    std::vector<TPlayState> events_;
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
