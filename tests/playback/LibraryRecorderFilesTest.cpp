// Recordings as recorders leave them: a short recording followed by
// gigabytes of zeros, as a copy of a recorder's pre-allocated file is (a
// sparse file here, no disk). Every library opens every series' file at
// once and answers its length and frame count right away, from its frames,
// not from the zeros.
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using LibraryRecorderFilesTest = LibraryTest;

constexpr auto kHang = 10s;  // a bound that only catches a scan through the zeros
constexpr int kFrames = 75;  // 3 s at 25 fps

// A recording of `series` by mkrecording, 75 pictures at 25 fps.
std::string Recording(const std::string &series)
{
    const std::string path = FixtureFolder() + "/recorder-" + series + ".rec";
    if (std::filesystem::exists(path))
        return path;
    const int rc = RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series " + series +
                              " --synthetic --frames " + std::to_string(kFrames) +
                              " --fps 25 --size 160x120 --gop 25 '" + path + "' >/dev/null 2>&1");
    return rc == 0 ? path : std::string();
}

TEST_P(LibraryRecorderFilesTest, ARecordingFollowedByGigabytesOfZerosOpensAtOnceWithItsLength)
{
    for (const char *series : {"hik", "dah", "xmv", "tan", "hxv"}) {
        SCOPED_TRACE(series);
        const std::string path = Recording(series);
        ASSERT_FALSE(path.empty());
        const std::string padded = path + ".padded";
        std::filesystem::copy_file(path, padded, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(::truncate(padded.c_str(), int64_t(8) << 30), 0);

        const int32_t port = NewPort();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(lib().OpenFile(port, padded.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHang);
        EXPECT_EQ(lib().GetFileTime(port), 3u);
        EXPECT_EQ(lib().GetFileTotalFrames(port), uint32_t(kFrames));
        EXPECT_TRUE(lib().CloseFile(port));
        std::filesystem::remove(padded);
    }
}

INSTANTIATE_LIBRARY_TESTS(LibraryRecorderFilesTest);

}  // namespace
}  // namespace playback_test
