// Shared fixture of the hik engine suites: the engine runs against the fake
// PlayM4 library, bound through the real binding unit and platform loader,
// and every test compares the calls the fake recorded with the expected ones.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AllRealPlayApi.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "RecordingWindow.h"
#include "hikRPCore.h"

namespace hik {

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

// --- Call sequences ------------------------------------------------------------

// An argument whose value the test cannot know (an engine's own buffer).
constexpr int64_t kAny = INT64_MIN;

struct ExpectedCall {
    std::string name;
    std::vector<int64_t> args;
};

inline ExpectedCall C(const std::string &suffix, std::vector<int64_t> args = {})
{
    return {"PlayM4_" + suffix, std::move(args)};
}

inline int64_t Ptr(const void *pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

template <typename F>
int64_t FunctionPtr(F *function)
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

// --- Files -----------------------------------------------------------------------

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hik_XXXXXX").string();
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

inline bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

// A recording of `size` bytes whose every byte tells its offset apart.
inline std::string MakeRecordingBytes(size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 251));
    return bytes;
}

// A 28-byte key-frame record whose first field is `offset`.
inline std::vector<uint8_t> FramePosRecord(int32_t offset, uint32_t frameNum = 0, uint32_t frameTime = 0)
{
    std::vector<uint8_t> record(PLAYM4_FRAME_POS_SIZE, 0);
    std::memcpy(record.data(), &offset, 4);
    std::memcpy(record.data() + 4, &frameNum, 4);
    std::memcpy(record.data() + 8, &frameTime, 4);
    return record;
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
