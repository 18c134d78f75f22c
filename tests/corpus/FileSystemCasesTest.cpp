// Files that are no recording at all or that change under the player: a
// folder, a file the player may not read, and recordings that grow and
// shrink while they play. Each goes through the engine the window would
// choose, every call under the watchdog.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "CorpusSupport.h"
#include "RecordingLayout.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corpustest {
namespace {

TEST(FileSystemCases, AFolderIsRefused)
{
    TempFolder folder("corpus_folder");
    TempFolder scratch("corpus_out");
    const std::string named = folder.File("looks-like.hik");  // a folder with a recording's name
    fs::create_directory(named);
    Watchdog dog;
    for (const std::string &path : {folder.Path(), named}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Exercise(path, scratch.Path(), dog).opened);
    }
}

TEST(FileSystemCases, AFileThatCannotBeReadIsRefused)
{
    TempFolder folder("corpus_unreadable");
    TempFolder scratch("corpus_out");
    const std::string path = folder.File("locked.dah");
    ASSERT_TRUE(MakeRecording("dah", path, 10));
    const uint64_t hash = FileHash(path);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (geteuid() != 0) {
        Watchdog dog;
        EXPECT_FALSE(Exercise(path, scratch.Path(), dog).opened);
    } else {
        // Root reads any file: the player runs in a child that gave root up
        // for the unprivileged "nobody" (65534), which may use both folders.
        ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0777), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0 || access(path.c_str(), R_OK) == 0)
                _exit(77);
            Watchdog dog;  // a hang ends the child with 3
            const bool opened = Exercise(path, scratch.Path(), dog).opened;
            _exit(opened ? 1 : ::testing::Test::HasFailure() ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "running as root and cannot become an unprivileged user: permissions do not stop reads";
        ASSERT_TRUE(WIFEXITED(status)) << "the player died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file opened; 2: a call answered as if it had; 3: a call hung";
    }
    ASSERT_EQ(chmod(path.c_str(), S_IRUSR | S_IWUSR), 0);
    EXPECT_EQ(FileHash(path), hash);
}

class ChangingFile : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        good_ = folder_.File(std::string("good.") + GetParam());
        ASSERT_TRUE(MakeRecording(GetParam(), good_, 50));
        bytes_ = ReadBytes(good_);
    }

    TempFolder folder_{"corpus_changing"};
    TempFolder scratch_{"corpus_out"};
    std::string good_;
    std::vector<uint8_t> bytes_;
};

// The first third is there when the player opens the file; the rest comes
// in small pieces while it plays, as from a recorder still writing it.
TEST_P(ChangingFile, AGrowingFilePlaysWhatWasThereWhenOpened)
{
    const size_t start = bytes_.size() / 3;
    const int whole = corpus::FramesBefore(corpus::ReadLayout(bytes_), start);
    ASSERT_GT(whole, 2);
    const std::string path = folder_.File(std::string("growing.") + GetParam());
    WriteBytes(path, std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start)));

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        FILE *file = std::fopen(path.c_str(), "ab");
        for (size_t at = start; file && at < bytes_.size() && !stop; at += 2048) {
            std::fwrite(bytes_.data() + at, 1, std::min<size_t>(2048, bytes_.size() - at), file);
            std::fflush(file);
            std::this_thread::sleep_for(3ms);
        }
        if (file)
            std::fclose(file);
    });
    Watchdog dog;
    const Outcome outcome = Exercise(path, scratch_.Path(), dog);
    stop = true;
    writer.join();
    EXPECT_TRUE(outcome.opened);
    EXPECT_GE(static_cast<int>(outcome.frames), whole - 1) << "frames there at the open were lost";
    EXPECT_TRUE(outcome.reachedEnd);
}

// The whole file is there when the player opens it; then it is cut shorter
// and shorter down to a third while it plays.
TEST_P(ChangingFile, AShrinkingFileNeitherHangsNorCrashes)
{
    const std::string path = folder_.File(std::string("shrinking.") + GetParam());
    WriteBytes(path, bytes_);
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        for (size_t size = bytes_.size(); size > bytes_.size() / 3 && !stop; size -= std::min<size_t>(size, 2048)) {
            if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
                break;
            std::this_thread::sleep_for(3ms);
        }
    });
    Watchdog dog;
    const Outcome outcome = Exercise(path, scratch_.Path(), dog);
    stop = true;
    cutter.join();
    // The cut may come before the open finished; either way the calls
    // answered (the watchdog saw to that) and whatever opened had frames.
    if (outcome.opened) {
        EXPECT_GT(outcome.frames, 0u);
    }
    // Played again once it stopped changing: what is left plays.
    const Outcome again = Exercise(path, scratch_.Path(), dog);
    EXPECT_TRUE(again.opened);
    EXPECT_TRUE(again.reachedEnd);
}

INSTANTIATE_TEST_SUITE_P(Series, ChangingFile, ::testing::Values("hik", "dah", "hxv", "xmv", "tan"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace corpustest
