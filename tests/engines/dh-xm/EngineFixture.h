// Shared fixture of the DH and XM engine suites: the engines run against the
// fake playback libraries, loaded through the real binding units, and every
// test compares the calls the fake recorded with the expected sequence.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../src/lib/DHPLAY.h"
#include "../../../src/lib/XMPLAY.h"
#include "DHRPCore.h"
#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "RecordingWindow.h"
#include "XMRPCore.h"

namespace dhxm {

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

// --- Call sequences ------------------------------------------------------------

// An argument whose value the test cannot know (an engine's own buffer).
constexpr int64_t kAny = INT64_MIN;

struct ExpectedCall {
    std::string name;
    std::vector<int64_t> args;
};

inline int64_t Ptr(const void *pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

inline std::string Render(const std::string &name, const std::vector<int64_t> &args)
{
    std::ostringstream out;
    out << name << '(';
    for (size_t i = 0; i < args.size(); ++i)
        out << (i ? "," : "") << (args[i] == kAny ? std::string("*") : std::to_string(args[i]));
    out << ')';
    return out.str();
}

inline std::string Render(const std::vector<FakeCall> &calls)
{
    std::string text;
    for (const FakeCall &call : calls)
        text += "  " + Render(call.name, call.args) + "\n";
    return text.empty() ? "  (none)\n" : text;
}

inline std::string Render(const std::vector<ExpectedCall> &calls)
{
    std::string text;
    for (const ExpectedCall &call : calls)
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
                                         << Render(expected) << "actual calls:\n"
                                         << Render(actual);
}

// --- Files -----------------------------------------------------------------------

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dhxm_XXXXXX").string();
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
    const std::string &Path() const { return path_; }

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

inline bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

// A recording of `size` bytes whose every byte tells its offset apart.
inline std::string MakeRecordingBytes(size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 251));
    return bytes;
}

// A 32-byte key-frame record whose first field is `offset`.
inline std::vector<uint8_t> FramePosRecord(int32_t offset, uint32_t frameNum = 0, uint32_t frameTime = 0)
{
    std::vector<uint8_t> record(32, 0);
    std::memcpy(record.data(), &offset, 4);
    std::memcpy(record.data() + 4, &frameNum, 4);
    std::memcpy(record.data() + 8, &frameTime, 4);
    return record;
}

// --- The fixture -------------------------------------------------------------------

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
        fake_->Reset();
        engine_->FVideoWnd = window_.Handle();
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

    // Opens a file through the fake (which answers true) and forgets the
    // calls and events it made.
    void OpenQuietly(const std::string &name = "recording.dav")
    {
        ASSERT_TRUE(engine_->OpenFile(name));
        Forget();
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
