/*
 * Tests the clip copiers on a 10000-byte file in a per-process temporary folder. CopyClipBytes
 * writes the recording's first head bytes, then the bytes from start up to end. CopyClip runs the
 * same refusals before writing. Each call leaves its outcome in LastClipReport, which stays until
 * ClearLastClipReport resets it. The cases check the bytes written, the reason given on failure,
 * and that the recording and any older target survive a refusal.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ClipCopy.h"

namespace fs = std::filesystem;

namespace {

class ClipCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("clip_copy_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        source_ = (dir_ / "rec.dav").string();
        for (int i = 0; i < 10000; ++i)
            content_.push_back(static_cast<char>(i * 7 + i / 256));
        std::ofstream(source_, std::ios::binary).write(content_.data(), static_cast<std::streamsize>(content_.size()));
        target_ = (dir_ / "clip.dav").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::string source_, target_, content_;
};

}  // namespace

TEST_F(ClipCopyTest, HeadThenRangeAcrossBufferSizes)
{
    const struct {
        // ClipRange is {head length, start, end}, with end exclusive: {40, 1000, 5000} gives bytes
        // 0 to 39, then 1000 to 4999, read in buffer-sized chunks.
        ClipRange range;
        int64_t buffer;
        std::string expected;
        const char *what;
    } cases[] = {
        {{40, 1000, 5000}, 2048, content_.substr(0, 40) + content_.substr(1000, 4000), "several chunks"},
        {{40, 1000, 3048}, 2048, content_.substr(0, 40) + content_.substr(1000, 2048), "exactly one chunk"},
        {{40, 1000, 1001}, 20480, content_.substr(0, 40) + content_.substr(1000, 1), "one byte"},
        {{3000, 0, 100}, 2048, content_.substr(0, 3000) + content_.substr(0, 100), "head longer than the buffer"},
        {{40, 5000, 5000}, 2048, content_.substr(0, 40), "empty range: head only"},
        {{40, 6000, 5000}, 2048, content_.substr(0, 40), "end before start: head only"},
        {{40, 9000, 20000}, 2048, content_.substr(0, 40) + content_.substr(9000), "range past the end"},
        {{40, 20000, 30000}, 2048, content_.substr(0, 40), "range beyond the file"},
        {{0, 0, 10000}, 2048, content_, "whole file, no head"},
        {{-5, -10, 10}, 2048, "", "negative counts copy nothing"},
    };
    // Out-of-range counts are clamped rather than refused: an end past 10000 stops at the file's
    // end, and an empty or negative range still succeeds with only the head, or nothing.
    for (const auto &c : cases) {
        // The same target is reused, so each call replaces the previous case's output.
        EXPECT_TRUE(CopyClipBytes(source_, target_, c.range, c.buffer)) << c.what;
        EXPECT_EQ(LastClipReport().failure, ClipFailure::None) << c.what;
        EXPECT_EQ(Read(target_), c.expected) << c.what;
    }
    EXPECT_EQ(Read(source_), content_);
}

TEST_F(ClipCopyTest, FailuresTouchNothingAndSayWhy)
{
    // Both the byte copy and the whole clip writer: the same checks come first.
    for (const auto copy : {&CopyClipBytes, &CopyClip}) {
        // A missing recording is refused before the target is opened, so no target file is left
        // behind.
        EXPECT_FALSE(copy((dir_ / "missing").string(), target_, {40, 0, 100}, 2048));
        EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
        EXPECT_FALSE(fs::exists(target_));
        EXPECT_FALSE(copy(source_, (dir_ / "no" / "dir" / "x").string(), {40, 0, 100}, 2048));
        EXPECT_NE(LastClipReport().failure, ClipFailure::None);
        // A zero buffer size is refused too, again without creating the target.
        EXPECT_FALSE(copy(source_, target_, {40, 0, 100}, 0));
        EXPECT_FALSE(fs::exists(target_));
        // The report keeps the last failure until it is cleared.
        ClearLastClipReport();
        EXPECT_EQ(LastClipReport().failure, ClipFailure::None);
    }
    // For a missing folder the byte copy reports TargetUnwritable; the loop above asks only that
    // some failure be reported.
    EXPECT_FALSE(CopyClipBytes(source_, (dir_ / "no" / "dir" / "x").string(), {40, 0, 100}, 2048));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetUnwritable);
}

TEST_F(ClipCopyTest, NeverOverwritesTheRecordingItself)
{
    fs::create_symlink(source_, dir_ / "link.dav");
    // A hard link has a path of its own, but it is the same file.
    fs::create_hard_link(source_, dir_ / "hard.dav");
    for (const auto copy : {&CopyClipBytes, &CopyClip}) {
        // Each target names the recording: directly, through '.', a symbolic link, a '..' step, or
        // a hard link.
        for (const fs::path &target : {fs::path(source_), dir_ / "." / "rec.dav", dir_ / "link.dav",
                                       dir_ / "sub" / ".." / "rec.dav", dir_ / "hard.dav"}) {
            EXPECT_FALSE(copy(source_, target.string(), {40, 0, 100}, 2048)) << target;
            EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetIsRecording) << target;
        }
    }
    EXPECT_EQ(Read(source_), content_);
    EXPECT_EQ(Read((dir_ / "hard.dav").string()), content_);
}

TEST_F(ClipCopyTest, ReplacesAnExistingTarget)
{
    std::ofstream(target_) << std::string(50000, 'x');
    // A longer older target is truncated, not written over in place, so only the 10 head bytes
    // remain.
    EXPECT_TRUE(CopyClipBytes(source_, target_, {10, 0, 0}, 2048));
    EXPECT_EQ(Read(target_), content_.substr(0, 10));
}

// Bytes no reader opens: no clip of them is written, and an older file of
// the target's name stays as it was.
TEST_F(ClipCopyTest, ARecordingNoReaderOpensGivesNoClip)
{
    std::ofstream(target_) << "an older file";
    // CopyClip refuses the same bytes that CopyClipBytes copies, because it must read them as a
    // recording.
    EXPECT_FALSE(CopyClip(source_, target_, {40, 1000, 5000}, 2048));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
    EXPECT_EQ(Read(target_), "an older file");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"clip.dav", "rec.dav"})) << "nothing else was left behind";
}
