// What the engine suites share: every suite runs an engine against a fake
// playback library and compares the calls the fake recorded with the
// expected sequence, and some tests copy clips through temporary files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeLibrary.h"
#include "RealPlayCore.h"
#include "RecordingWindow.h"

namespace enginetest {

// --- Call sequences ------------------------------------------------------------

// An argument whose value the test cannot know (an engine's own buffer).
constexpr int64_t kAny = INT64_MIN;

struct ExpectedCall {
    std::string name;
    std::vector<int64_t> args;
};

using CallList = std::vector<ExpectedCall>;

// The call of the library entry `suffix`, with the prefix of the library
// `Traits` describes.
template <typename Traits>
ExpectedCall EntryCall(const std::string &suffix, std::vector<int64_t> args = {})
{
    return {std::string(Traits::kPrefix) + suffix, std::move(args)};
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
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_XXXXXX").string();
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

// A key-frame record of `recordSize` bytes (the library's record size):
// file offset, frame number and frame time, the rest zero.
inline std::vector<uint8_t> KeyFrameRecordBytes(size_t recordSize, int32_t offset, uint32_t frameNum = 0,
                                                uint32_t frameTime = 0)
{
    std::vector<uint8_t> record(recordSize, 0);
    std::memcpy(record.data(), &offset, 4);
    std::memcpy(record.data() + 4, &frameNum, 4);
    std::memcpy(record.data() + 8, &frameTime, 4);
    return record;
}

// --- The fixture plumbing ------------------------------------------------------------

// An engine of `Traits::Engine` type driven against the fake behind its
// binding unit, with a recording window and the state events it reported.
// The suites' fixtures decide in SetUp what happens between creating the
// engine (CreateEngine) and watching it (WatchEngine).
template <typename Traits>
class FakeEngineTest : public ::testing::Test {
protected:
    using Engine = typename Traits::Engine;

    static std::string N(const std::string &suffix) { return std::string(Traits::kPrefix) + suffix; }
    static ExpectedCall C(const std::string &suffix, std::vector<int64_t> args = {})
    {
        return {N(suffix), std::move(args)};
    }

    // Creates the engine on a clean fake and keeps the calls its
    // construction made.
    void CreateEngine(FakeLibrary &fake)
    {
        fake_ = &fake;
        fake_->Reset();
        engine_ = std::make_unique<Engine>();
        constructionCalls_ = fake_->Calls();
    }

    // Gives the engine the test window and records its state events.
    void WatchEngine()
    {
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

}  // namespace enginetest
