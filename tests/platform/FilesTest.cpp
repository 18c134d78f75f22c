#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    std::ofstream writer(path, std::ios::binary | std::ios::app);
    writer << "more";
    writer.flush();
    char buffer[16] = {};
    EXPECT_EQ(reader.Read(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "HXVS12");
    EXPECT_EQ(reader.Size(), 12);
    EXPECT_TRUE(reader.Seek(8));
    EXPECT_EQ(reader.Read(buffer, 16), 4);
    EXPECT_EQ(reader.Read(buffer, 16), 0);
}

TEST_F(FilesTest, MissingFileAndDirectoryDoNotOpen)
{
    SharedReadFile reader;
    EXPECT_FALSE(reader.Open((dir_ / "missing").string()));
    EXPECT_FALSE(reader.Open(dir_.string()));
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
    }
    EXPECT_EQ(fs::file_size(path), 3u);
    const std::string sub = (dir_ / "Snapshot").string();
    EXPECT_FALSE(DirectoryExists(sub));
    EXPECT_TRUE(CreateDirectory(sub));
    EXPECT_TRUE(DirectoryExists(sub));
    EXPECT_FALSE(CreateDirectory(sub));
    EXPECT_FALSE(CreateDirectory(""));
    EXPECT_FALSE(CreatedFile((dir_ / "no" / "such" / "x").string()).IsOpen());
}
