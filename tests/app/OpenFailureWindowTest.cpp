// Why a recording did not open, in the status line: what the path shows,
// and, where the library that refused the file says more through its
// extension table (GetLastFailure), the library's reason. The engines run on
// the fake libraries; the table is a fake of this file's own, given to the
// engine the window holds after the refusal, as a library of ours hands it
// out.
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FakeLibrary.h"
#include "HXPLAYBinding.h"
#include "Main.h"
#include "WindowTestSupport.h"
#include "playback/include/playext.h"

namespace fs = std::filesystem;

namespace {

// What the fake table answers, and the port it was asked about.
struct FakeFailure {
    int32_t code = PLAYEXT_FAILURE_NONE;
    std::string text;
    int32_t askedPort = -1;
    int asked = 0;
} fake;

int32_t PLAYAPI GetLastFailure(int32_t port, int32_t *code, char *text, int32_t size)
{
    fake.askedPort = port;
    ++fake.asked;
    *code = fake.code;
    if (text && size > 0) {
        const size_t n = std::min(fake.text.size(), static_cast<size_t>(size) - 1);
        std::memcpy(text, fake.text.data(), n);
        text[n] = '\0';
    }
    return 1;
}

const PLAYEXT_TABLE kTable = {PLAYEXT_VERSION, sizeof(PLAYEXT_TABLE), nullptr, nullptr, nullptr,
                              nullptr,         nullptr,               nullptr, GetLastFailure};
// An older library's table: version 1, built without the member.
const PLAYEXT_TABLE kVersionOneTable = {1,       offsetof(PLAYEXT_TABLE, GetLastFailure), nullptr, nullptr, nullptr,
                                        nullptr, nullptr,                                 nullptr, GetLastFailure};
// Version 2 said, but a table too small to hold the member.
const PLAYEXT_TABLE kShortTable = {2,       offsetof(PLAYEXT_TABLE, GetLastFailure), nullptr, nullptr, nullptr,
                                   nullptr, nullptr,                                 nullptr, GetLastFailure};

class OpenFailureWindowTest : public FakeHxWindowTest {
protected:
    OpenFailureWindowTest() : FakeHxWindowTest("open_failure_window") {}
    void SetUp() override
    {
        fs::create_directories(dir_ / "folder.dav");
        fake = FakeFailure{};
        hx.Reset();
        window = std::make_unique<TfrmMain>();
        window->show();
        hxv_ = (dir_ / "a.hxv").string();
        WriteHxvRecording(hxv_);  // a recording's head: the path alone says "damaged"
        text_ = Write("notes.txt", "Camera 3, north gate.\n");
        zeros_ = Write("zeros.dav", std::string(5000, '\0'));
    }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Status() const { return window->lbState->text().toStdString(); }
    std::string Detail() const { return window->lbState->toolTip().toStdString(); }

    std::string hxv_, text_, zeros_;
};

}  // namespace

TEST_F(OpenFailureWindowTest, TheLibrarysReasonTellsWhatThePathCannot)
{
    const std::string missing = (dir_ / "missing.dav").string();
    const std::string folder = (dir_ / "folder.dav").string();
    const struct {
        const char *what;
        std::string path;
        int32_t code;
        std::string text;
        const char *status;
        const char *detailHas;  // besides the path
    } cases[] = {
        // New distinctions, where the library knows more.
        {"timed out", hxv_, PLAYEXT_FAILURE_TIMEOUT, "no picture within 10 s of opening", "Took too long",
         "did not come in time (no picture within 10 s"},
        {"no decoder", hxv_, PLAYEXT_FAILURE_NO_DECODER, "dah: video coding 0x77", "Cannot decode", "0x77"},
        {"no video", text_, PLAYEXT_FAILURE_NO_VIDEO, "ffmpeg: libavformat (wav) found 1 stream(s), none of them video",
         "No video", "none of them video"},
        {"cut short", hxv_, PLAYEXT_FAILURE_TRUNCATED, "hxv: nothing after its head", "Damaged file",
         "cut short before its first picture (hxv: nothing after its head)"},
        {"damaged", hxv_, PLAYEXT_FAILURE_DAMAGED, "hxv: no video block", "Damaged file",
         "damaged before its first picture (hxv: no video block)"},
        {"damaged without a head the window knows", text_, PLAYEXT_FAILURE_DAMAGED, "xmv: no key picture",
         "Damaged file", "xmv: no key picture"},
        {"only zeros", zeros_, PLAYEXT_FAILURE_EMPTY, "the file holds nothing but zeros", "Empty file", "only zeros"},
        {"a read that failed", text_, PLAYEXT_FAILURE_UNREADABLE, "dah: a read failed", "Cannot read",
         "a read failed"},
        // The texts that already apply stay.
        {"not a recording", text_, PLAYEXT_FAILURE_NOT_A_RECORDING, "ffmpeg: libavformat knows no container in it",
         "Unknown file", "Not a recording"},
        {"not a recording, with a recording's head", hxv_, PLAYEXT_FAILURE_NOT_A_RECORDING, "ffmpeg: ...",
         "Damaged file", "damaged before its first picture: "},
        {"no failure recorded", text_, PLAYEXT_FAILURE_NONE, "", "Unknown file", "Not a recording"},
        {"a seek's reason", text_, PLAYEXT_FAILURE_OUT_OF_RANGE, "frame 9 of 5", "Unknown file", "Not a recording"},
        {"a code of a newer library", hxv_, 99, "something new", "Damaged file", "damaged before its first picture"},
        // The path's facts come first where they tell.
        {"nothing there", missing, PLAYEXT_FAILURE_DAMAGED, "x", "No such file", "Nothing at"},
        {"a folder", folder, PLAYEXT_FAILURE_UNREADABLE, "x", "A folder", "A folder"},
    };
    window->FEngine->FExtensions = &kTable;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.code = c.code;
        fake.text = c.text;
        fake.asked = 0;
        window->ShowOpenFailure(c.path);
        EXPECT_EQ(Status(), c.status);
        EXPECT_TRUE(TextFits(window->lbState)) << "the status text is whole";
        EXPECT_NE(Detail().find(c.path), std::string::npos) << Detail();
        EXPECT_NE(Detail().find(c.detailHas), std::string::npos) << Detail();
        EXPECT_EQ(fake.asked, 1);
        EXPECT_EQ(fake.askedPort, window->FEngine->FPort);
    }
}

TEST_F(OpenFailureWindowTest, ALibraryWithoutTheReasonLeavesThePathFacts)
{
    fake.code = PLAYEXT_FAILURE_TIMEOUT;
    fake.text = "no picture within 10 s of opening";
    for (const PLAYEXT_TABLE *table : {static_cast<const PLAYEXT_TABLE *>(nullptr), &kVersionOneTable, &kShortTable}) {
        SCOPED_TRACE(table ? "version " + std::to_string(table->version) : std::string("no table"));
        window->FEngine->FExtensions = table;
        window->ShowOpenFailure(hxv_);
        EXPECT_EQ(Status(), "Damaged file");
        window->ShowOpenFailure(text_);
        EXPECT_EQ(Status(), "Unknown file");
        EXPECT_EQ(fake.asked, 0) << "a member outside the table is never called";
    }
}

TEST_F(OpenFailureWindowTest, ARefusedOpenShowsTheLibrarysReasonWithTheTransportIdle)
{
    hx.SetResult("HXPlay_OpenFile", 0);
    EXPECT_FALSE(window->OpenRecording(hxv_));
    EXPECT_EQ(Status(), "Damaged file") << "the fakes offer no table: the path's facts";
    // The library that refused the file hands out the table.
    fake.code = PLAYEXT_FAILURE_TIMEOUT;
    fake.text = "no picture within 10 s of opening";
    window->FEngine->FExtensions = &kTable;
    window->ShowOpenFailure(hxv_);
    EXPECT_EQ(Status(), "Took too long");
    EXPECT_EQ(fake.askedPort, window->FEngine->FPort);
    EXPECT_FALSE(window->FEngine->FOpened);
    EXPECT_EQ(window->lbPlayTime->text(), "-:-:-");
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_FALSE(window->tmrPerSecond->isActive());
    window->tmrPerSecondTimer();  // a second passes: the reason is still shown
    EXPECT_EQ(Status(), "Took too long");
    // A pipe never reaches a library: its last failure is not asked.
    const std::string pipe = (dir_ / "pipe.dav").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fake.asked = 0;
    window->ShowOpenFailure(pipe);
    EXPECT_EQ(Status(), "Not a file");
    EXPECT_EQ(fake.asked, 0);
}

int main(int argc, char **argv) { return RunFakeHxWindowSuites(argc, argv); }
