/*
 * Tests the file layer. SharedReadFile reads a file that another writer keeps appending to.
 * CreatedFile writes elsewhere first and puts the result under the target name only on a
 * successful Close, so a discarded, abandoned or failed write leaves the older file and no
 * leftovers. Each test works in a folder named after the process id, made in SetUp and removed in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Files.h"

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("pf_files_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FilesTest, ReadWhileAnotherWriterAppends)
{
    const std::string path = (dir_ / "a.bin").string();
    std::ofstream(path, std::ios::binary) << "HXVS1234";
    SharedReadFile reader(path);
    ASSERT_TRUE(reader.IsOpen());
    // The append happens after the reader opened, so the later Size of 12 (8 written plus 4
    // appended) shows that the reader sees the growth.
    std::ofstream writer(path, std::ios::binary | std::ios::app);
    writer << "more";
    writer.flush();
    char buffer[16] = {};
    EXPECT_EQ(reader.Read(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "HXVS12");
    EXPECT_EQ(reader.Size(), 12);
    EXPECT_TRUE(reader.Seek(8));
    // After seeking to 8, only the 4 appended bytes remain, and a further read at the end answers
    // 0.
    EXPECT_EQ(reader.Read(buffer, 16), 4);
    EXPECT_EQ(reader.Read(buffer, 16), 0);
}

TEST_F(FilesTest, MissingFileAndDirectoryDoNotOpen)
{
    SharedReadFile reader;
    EXPECT_FALSE(reader.Open((dir_ / "missing").string()));
    EXPECT_FALSE(reader.Open(dir_.string()));
    // A reader whose opens all failed answers -1 from Read rather than 0, telling failure apart
    // from end of file.
    EXPECT_EQ(reader.Read(nullptr, 1), -1);
}

TEST_F(FilesTest, CreateOverwritesAndFoldersAreMade)
{
    const std::string path = (dir_ / "out.bin").string();
    std::ofstream(path) << "old content that is long";
    {
        CreatedFile out(path);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.Write("new", 3));
        EXPECT_TRUE(out.Close());
    }
    EXPECT_EQ(fs::file_size(path), 3u);
    const std::string sub = (dir_ / "Snapshot").string();
    EXPECT_FALSE(DirectoryExists(sub));
    EXPECT_TRUE(CreateDirectory(sub));
    EXPECT_TRUE(DirectoryExists(sub));
    // Creating a folder that already exists answers false.
    EXPECT_FALSE(CreateDirectory(sub));
    EXPECT_FALSE(CreateDirectory(""));
    EXPECT_FALSE(CreatedFile((dir_ / "no" / "such" / "x").string()).IsOpen());
}

namespace {

std::string Contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the entries directly in dir. The tests expect 1, showing that nothing but the target is
// there.
size_t Entries(const fs::path &dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

}  // namespace

// A write that fails half-way (here: past the process's file size limit, as
// on a full disk) leaves neither a part of the new file nor a loss of the
// old one; nothing appears under the target's name before Close.
TEST_F(FilesTest, AFailedWriteLeavesNoPartAndKeepsTheOlderFile)
{
    const fs::path path = dir_ / "snapshot.jpg";
    std::ofstream(path) << "older";
    {
        CreatedFile out(path.string());
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.Write("new", 3));
        EXPECT_EQ(Contents(path), "older") << "the target changed before Close";
        out.Discard();
        EXPECT_FALSE(out.Close());
    }
    EXPECT_EQ(Contents(path), "older");
    EXPECT_EQ(Entries(dir_), 1u);

    // A writer that gives up without Close (an early return) finished
    // nothing: what it wrote is dropped.
    {
        CreatedFile out(path.string());
        EXPECT_TRUE(out.Write("half", 4));
    }
    EXPECT_EQ(Contents(path), "older");
    EXPECT_EQ(Entries(dir_), 1u);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that writing past the size limit makes the write fail with an error
    // instead of ending the process.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A 1000-byte limit makes both 5000-byte writes fail part-way, once over an existing target
    // and once for a new one.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = true, closed = true, fresh = true;
    {
        const std::string big(5000, 'x');
        CreatedFile out(path.string());
        written = out.Write(big.data(), static_cast<int64_t>(big.size()));
        closed = out.Close();
        CreatedFile other((dir_ / "new.jpg").string());
        fresh = other.Write(big.data(), static_cast<int64_t>(big.size())) && other.Close();
    }
    // The old limit and handler are restored before the expectations run, so later tests write
    // normally.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(Contents(path), "older");
    EXPECT_FALSE(fs::exists(dir_ / "new.jpg"));
    EXPECT_EQ(Entries(dir_), 1u) << "a temporary file was left behind";
}

TEST_F(FilesTest, ATargetThatIsAFolderIsRefusedWithoutLeftovers)
{
    fs::create_directory(dir_ / "folder");
    CreatedFile out((dir_ / "folder").string());
    ASSERT_TRUE(out.IsOpen());  // the bytes go elsewhere first
    EXPECT_TRUE(out.Write("data", 4));
    EXPECT_FALSE(out.Close());
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_EQ(Entries(dir_), 1u);
}

TEST_F(FilesTest, ATargetWithTheLongestNamePossibleIsWritten)
{
    // 255 bytes is the longest file name common Linux file systems allow, so the target's name
    // sits at that limit.
    const fs::path path = dir_ / std::string(255, 'n');
    CreatedFile out(path.string());
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.Write("data", 4));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(Contents(path), "data");
    EXPECT_EQ(Entries(dir_), 1u);
}
