// Why a call failed, through the extension table (GetLastFailure): every
// library answers the reason of a refused OpenFile (whatever series the
// file is of), of a seek outside the recording and of a snapshot that does
// not fit, and forgets it when the port opens again; with PLAYER_DEBUG, the
// failure is one line of its debug output.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using LibraryFailureTest = LibraryTest;

struct Reason {
    bool answered = false;
    int32_t code = -1;
    std::string text;
};

Reason LastFailure(const PLAYEXT_TABLE &table, int32_t port)
{
    Reason r;
    char text[256];
    std::memset(text, 'x', sizeof text);
    r.answered = table.GetLastFailure(port, &r.code, text, sizeof text) != 0;
    r.text = std::string(text, strnlen(text, sizeof text));
    EXPECT_LT(r.text.size(), sizeof text) << "the text is ended within the buffer";
    return r;
}

// Files no reader plays, each with the reason every library gives.
struct RefusedFile {
    std::string what;
    std::string path;
    int32_t code;
};

std::vector<RefusedFile> RefusedFiles()
{
    const std::vector<uint8_t> dah = ReadAll(Fixture("series1.dav"));
    const std::vector<uint8_t> xmv = ReadAll(Fixture("series18.xmv"));
    const std::vector<uint8_t> hik = ReadAll(Fixture("series0.mpg"));
    EXPECT_GT(dah.size(), 4096u);
    EXPECT_GT(xmv.size(), 4096u);
    EXPECT_GT(hik.size(), 4096u);
    // The first DHAV frame's header, then bytes that are no frame.
    std::vector<uint8_t> damagedDah(dah.begin(), dah.begin() + 64);
    damagedDah.resize(60000, 0x5a);
    std::vector<uint8_t> hikHeadOnly(hik.begin(), hik.begin() + 40);
    const std::string wav = FixtureFolder() + "/failure-sound-only.wav";
    EXPECT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f lavfi -i sine=d=1 '" + wav + "'"),
              0);
    return {
        {"a text", WriteFixture("failure-notes.txt", std::vector<uint8_t>(3000, 'a')), PLAYEXT_FAILURE_NOT_A_RECORDING},
        {"no bytes", WriteFixture("failure-empty.dav", {}), PLAYEXT_FAILURE_EMPTY},
        {"nothing but zeros", WriteFixture("failure-zeros.dav", std::vector<uint8_t>(200000, 0)), PLAYEXT_FAILURE_EMPTY},
        {"nothing there", FixtureFolder() + "/failure-missing.dav", PLAYEXT_FAILURE_UNREADABLE},
        {"a folder", FixtureFolder(), PLAYEXT_FAILURE_UNREADABLE},
        {"a DHAV head, then damage", WriteFixture("failure-damaged.dav", damagedDah), PLAYEXT_FAILURE_DAMAGED},
        {"an xmv head only", WriteFixture("failure-head.xmv", {xmv.begin(), xmv.begin() + 32}),
         PLAYEXT_FAILURE_TRUNCATED},
        {"a hik head only", WriteFixture("failure-head.mpg", hikHeadOnly), PLAYEXT_FAILURE_TRUNCATED},
        {"sound only", wav, PLAYEXT_FAILURE_NO_VIDEO},
    };
}

TEST_P(LibraryFailureTest, ARefusedOpenSaysWhyThroughTheExtensionTable)
{
    const PLAYEXT_TABLE *table = lib().extension;
    ASSERT_TRUE(table);
    ASSERT_GE(table->version, 2u);
    ASSERT_GE(table->size, offsetof(PLAYEXT_TABLE, GetLastFailure) + sizeof(table->GetLastFailure));
    ASSERT_TRUE(table->GetLastFailure);
    const int32_t port = NewPort();
    EXPECT_EQ(LastFailure(*table, port).code, PLAYEXT_FAILURE_NONE) << "nothing failed on a new port";
    for (const RefusedFile &f : RefusedFiles()) {
        SCOPED_TRACE(f.what);
        EXPECT_FALSE(lib().OpenFile(port, f.path.c_str()));
        const uint32_t error = lib().GetLastError(port);
        EXPECT_NE(error, 0u);
        const Reason r = LastFailure(*table, port);
        EXPECT_TRUE(r.answered);
        EXPECT_EQ(r.code, f.code) << r.text;
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(lib().GetLastError(port), error) << "asking changes no last error";
        // A small buffer gets the text's start, ended.
        int32_t code = -1;
        char small[8];
        std::memset(small, 'x', sizeof small);
        EXPECT_TRUE(table->GetLastFailure(port, &code, small, sizeof small));
        EXPECT_EQ(code, f.code);
        EXPECT_EQ(std::string(small), r.text.substr(0, sizeof small - 1));
    }
    // The code alone; and nothing for a bad port or no code.
    int32_t code = -1;
    EXPECT_TRUE(table->GetLastFailure(port, &code, nullptr, 0));
    EXPECT_EQ(code, PLAYEXT_FAILURE_NO_VIDEO);
    EXPECT_FALSE(table->GetLastFailure(PLAYAPI_PORT_COUNT, &code, nullptr, 0));
    EXPECT_FALSE(table->GetLastFailure(port, nullptr, nullptr, 0));
    // A new open forgets the old failure.
    ASSERT_TRUE(lib().OpenFile(port, Fixture("series1.dav").c_str()));
    EXPECT_EQ(LastFailure(*table, port).code, PLAYEXT_FAILURE_NONE);
    EXPECT_EQ(LastFailure(*table, port).text, "");
}

TEST_P(LibraryFailureTest, ARefusedSeekOrSnapshotSaysWhy)
{
    const PLAYEXT_TABLE *table = lib().extension;
    ASSERT_TRUE(table && table->GetLastFailure);
    const int32_t port = OpenOn(Fixture("series1.dav"));
    EXPECT_FALSE(lib().SetCurrentFrameNum(port, 100000));
    EXPECT_EQ(LastFailure(*table, port).code, PLAYEXT_FAILURE_OUT_OF_RANGE);
    EXPECT_FALSE(lib().SetPlayedTimeEx(port, 3600000));
    EXPECT_EQ(LastFailure(*table, port).code, PLAYEXT_FAILURE_OUT_OF_RANGE);
    uint8_t tiny[16];
    uint32_t written = 0;
    EXPECT_FALSE(lib().GetJpeg(port, tiny, sizeof tiny, &written));
    const Reason r = LastFailure(*table, port);
    EXPECT_EQ(r.code, PLAYEXT_FAILURE_BUFFER_TOO_SMALL) << r.text;
    EXPECT_NE(r.text.find(std::to_string(written)), std::string::npos) << "says how many bytes: " << r.text;
    // A seek that lands leaves the last failure as it was: it is the last
    // failure, not the last call.
    EXPECT_TRUE(lib().SetCurrentFrameNum(port, 10));
    EXPECT_EQ(LastFailure(*table, port).code, PLAYEXT_FAILURE_BUFFER_TOO_SMALL);
}

// With PLAYER_DEBUG, each refused open, seek or snapshot is told in one
// line of the library's debug output (the reason is not repeated by the
// reader, the registry and the pipeline on its way up). In a fresh run of
// this program, so that the library reads PLAYER_DEBUG when it first writes.
TEST_P(LibraryFailureTest, WithPlayerDebugEachFailureIsOneLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> damaged = ReadAll(Fixture("series1.dav"));
    ASSERT_GT(damaged.size(), 4096u);
    damaged.resize(64);
    damaged.resize(60000, 0x5a);
    const std::string path = WriteFixture("failure-debug.dav", damaged);
    // The child writes its own copy of the file (each run has its fixture folder).
    // The child writes its own copy of the file (each run has its fixture
    // folder): the lines are known by the file's name.
    const auto oneLineEach = [](const std::string &err) {
        const struct {
            const char *reason;  // its own words, which nothing else says
            const char *line;    // the one line that tells it
        } failures[] = {
            {"no whole frame", "/failure-debug.dav failed: damaged before its first picture (dah: no whole frame)"},
            {"frame 100000 of", "seek failed: outside the recording (frame 100000 of "},
            {" bytes for 16)", "snapshot failed: the buffer is too small ("},
        };
        for (const auto &f : failures) {
            std::istringstream lines(err);
            int reasons = 0, told = 0;
            for (std::string line; std::getline(lines, line);) {
                reasons += line.find(f.reason) != std::string::npos ? 1 : 0;
                told += line.rfind("playback: port ", 0) == 0 && line.find(f.line) != std::string::npos ? 1 : 0;
            }
            if (reasons != 1 || told != 1)
                return false;
        }
        return true;
    };
    EXPECT_EXIT(
        {
            setenv("PLAYER_DEBUG", "1", 1);
            const int32_t port = NewPort();
            bool ok = !lib().OpenFile(port, path.c_str());
            ok = ok && lib().OpenFile(port, Fixture("series1.dav").c_str());
            ok = ok && !lib().SetCurrentFrameNum(port, 100000);
            uint8_t tiny[16];
            uint32_t written = 0;
            ok = ok && !lib().GetJpeg(port, tiny, sizeof tiny, &written);
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Truly(oneLineEach));
}

INSTANTIATE_LIBRARY_TESTS(LibraryFailureTest);

}  // namespace
}  // namespace playback_test
