// What only libHXPLAY.so does, as the HX engine calls it: the display region
// in client pixels with a disable switch, CatchPic writing the JPEG file, the
// 16-bit file-end message, 0 for unknown answers, per-port display set-up,
// and an AVI recording played with picture and sound.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

// Shorthand so that each call below reads as hx().HXPlay_...; it only forwards to HxPlay().
HxPlayApi &hx() { return HxPlay(); }

// The region is given in the window's client pixels, not in picture pixels: the 320x240 picture
// fills a 640x480 window, so a 320x480 region is the picture's left half drawn at full height. A
// non-zero disable, or no rectangle, shows the whole picture again.
TEST_F(HxPlayTest, DisplayRegionIsInClientPixelsAndItsSwitchDisables)
{
    const int32_t port = OpenOn(Fixture("series0.mpg"));  // 320x240
    RecordingWindow &window = NewWindow(640, 480);         // the picture fills it at twice its size
    // Play, then pause, and wait for the first present, so that LastPicture has a picture and each
    // RefreshPlay below redraws that same paused picture under the new region.
    ASSERT_TRUE(hx().HXPlay_Play(port, window.Handle()));
    ASSERT_TRUE(hx().HXPlay_Pause(port, 1));
    ASSERT_TRUE(window.WaitForPresent(0, 5s));
    // The left half of the window is the left half of the picture: a
    // portrait area, drawn at the window's full height.
    const pf_rect leftHalf{0, 0, 320, 480};
    struct Case {
        const pf_rect *rect;
        pf_window *window;
        int32_t disable;
        int32_t expectWidth, expectHeight;
    };
    // Worked sizes: the left half region draws 320x480; every disabled case and the null rectangle
    // draw the full 640x480, whichever window is named.
    for (const Case c : {Case{&leftHalf, nullptr, 0, 320, 480},           // the play window
                         Case{&leftHalf, window.Handle(), -1, 640, 480},  // disabled: the whole picture
                         Case{&leftHalf, window.Handle(), 0, 320, 480},   // the given window
                         Case{&leftHalf, nullptr, 1, 640, 480},           // any non-zero disables
                         Case{nullptr, nullptr, 0, 640, 480}}) {          // no rectangle: the whole picture
        SCOPED_TRACE(testing::Message() << "disable " << c.disable << (c.rect ? "" : ", no rect"));
        // Each case sets the region and refreshes before reading back, so the size seen is the one
        // drawn under this case's settings, not the previous case's.
        ASSERT_TRUE(hx().HXPlay_SetDisplayRegion(port, 0, c.rect, c.window, c.disable));
        ASSERT_TRUE(hx().HXPlay_RefreshPlay(port));
        const auto picture = window.LastPicture();
        EXPECT_EQ(picture.width, c.expectWidth);
        EXPECT_EQ(picture.height, c.expectHeight);
    }
    // Empty rectangles, and rectangles wholly outside the picture, are refused.
    for (const pf_rect bad : {pf_rect{100, 100, 100, 200}, pf_rect{0, 0, -5, 10}, pf_rect{700, 0, 900, 480},
                              pf_rect{INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1}}) {
        // The four are a zero-width rectangle (left equals right), one whose right lies left of
        // its left, one starting past the 640-pixel client width, and a 1x1 one far in negative
        // space; each must leave PLAYAPI_ERR_PARAMETER as the port's last error right after its
        // own call.
        EXPECT_FALSE(hx().HXPlay_SetDisplayRegion(port, 0, &bad, nullptr, 0));
        EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
    }
    // A huge one is the whole picture.
    const pf_rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Clipped to the client area rather than refused, so the refresh draws the full 640 pixels
    // wide.
    ASSERT_TRUE(hx().HXPlay_SetDisplayRegion(port, 0, &huge, nullptr, 0));
    ASSERT_TRUE(hx().HXPlay_RefreshPlay(port));
    EXPECT_EQ(window.LastPicture().width, 640);
}

// The picture written for frame 30 is decoded back and compared with an independent decode of the
// same frame; above 30 dB allows for the JPEG's own loss. The second half checks the
// explicit-format variant, then the refusals, each with its own last error.
TEST_F(HxPlayTest, CatchPicWritesThePictureOnDisplayAsAFile)
{
    const std::string path = Fixture("mpeg4.avi");
    const ReferenceVideo reference = DecodeReference(path);
    // At least 40 frames, so frame 30 lies well inside the recording.
    ASSERT_GE(reference.frames.size(), 40u);
    const int32_t port = OpenOn(path);
    ASSERT_TRUE(hx().HXPlay_SetCurrentFrameNum(port, 30));
    const std::string jpegFile = FixtureFolder() + "/catch.jpg";
    ASSERT_TRUE(hx().HXPlay_CatchPic(port, jpegFile.c_str()));
    const std::vector<uint8_t> jpeg = ReadAll(jpegFile);
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), bgra, &w, &h));
    EXPECT_EQ(w, reference.width);
    EXPECT_EQ(h, reference.height);
    EXPECT_GT(Psnr(bgra, reference.frames[30].bgra), 30.0);

    const std::string bmpFile = FixtureFolder() + "/catch.bmp";
    ASSERT_TRUE(hx().HXPlay_CatchPicEx(port, bmpFile.c_str(), PLAYAPI_PICTURE_BMP));
    const std::vector<uint8_t> bmp = ReadAll(bmpFile);
    // A 54-byte header, then 4 bytes per pixel with no row padding: 320x240, for example, gives
    // 307254 bytes.
    ASSERT_EQ(bmp.size(), static_cast<size_t>(reference.width) * reference.height * 4 + 54);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    ASSERT_TRUE(hx().HXPlay_CatchPicEx(port, jpegFile.c_str(), PLAYAPI_PICTURE_JPEG));
    // A JPEG file starts with its start-of-image marker, whose first byte is 0xFF.
    EXPECT_EQ(ReadAll(jpegFile)[0], 0xFF);

    EXPECT_FALSE(hx().HXPlay_CatchPicEx(port, jpegFile.c_str(), 7));
    EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
    EXPECT_FALSE(hx().HXPlay_CatchPic(port, "/nonexistent-folder/catch.jpg"));
    EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_OPEN_FILE));
    EXPECT_FALSE(hx().HXPlay_CatchPic(port, nullptr));
    ASSERT_TRUE(hx().HXPlay_CloseFile(port));
    // After CloseFile there is no picture to catch, which is a call out of order, not a bad
    // parameter.
    EXPECT_FALSE(hx().HXPlay_CatchPic(port, jpegFile.c_str()));  // nothing open
    EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
}

// A picture file that cannot be written whole (here: past the process's
// file size limit, as on a full disk) is no file at all, and an older file
// of that name is kept.
TEST_F(HxPlayTest, ACatchPicThatFailsHalfWayLeavesNoPartAndKeepsTheOlderFile)
{
    const int32_t port = OpenOn(Fixture("mpeg4.avi"));
    ASSERT_TRUE(hx().HXPlay_SetCurrentFrameNum(port, 30));
    const std::string folder = FixtureFolder() + "/catch-limit";
    std::filesystem::create_directories(folder);
    const std::string older = folder + "/older.jpg";
    std::ofstream(older) << "older";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // test process.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;  // every picture of this recording is larger
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool overOlder = hx().HXPlay_CatchPic(port, older.c_str());
    const bool fresh = hx().HXPlay_CatchPicEx(port, (folder + "/new.bmp").c_str(), PLAYAPI_PICTURE_BMP);
    // The limit and handler are put back at once, before any check, so gtest's own output and
    // later tests never run under the 1000-byte limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(overOlder);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_OPEN_FILE));
    const std::vector<uint8_t> kept = ReadAll(older);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older");
    // Exactly one entry, older.jpg itself: neither new.bmp nor any temporary part of either
    // picture may remain.
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a part of a picture was left behind";
    std::filesystem::remove_all(folder);
}

// Three names for the one file: its path, the same path with a "." component, and a hard link
// whose name shares nothing with it. All three must be refused, so the library must tell the
// recording apart by the file itself, not by how its name is spelled.
TEST_F(HxPlayTest, CatchPicNeverReplacesTheRecordingItShows)
{
    const std::string recording = Fixture("mpeg4.avi");
    const std::vector<uint8_t> bytes = ReadAll(recording);
    const int32_t port = OpenOn(recording);
    ASSERT_TRUE(hx().HXPlay_SetCurrentFrameNum(port, 30));
    const std::filesystem::path file(recording);
    const std::string hard = FixtureFolder() + "/hard-link-of-mpeg4.avi";
    std::filesystem::create_hard_link(recording, hard);
    for (const std::string &name :
         {recording, (file.parent_path() / "." / file.filename()).string(), hard}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(hx().HXPlay_CatchPic(port, name.c_str()));
        EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
        EXPECT_FALSE(hx().HXPlay_CatchPicEx(port, name.c_str(), PLAYAPI_PICTURE_BMP));
        // Compared against the bytes read before the port was opened, after every attempt, so the
        // first name that overwrote the file is the one reported.
        EXPECT_TRUE(ReadAll(recording) == bytes) << "the recording was changed";
    }
    std::filesystem::remove(hard);
}

// Starting five frames before the end makes the end arrive within the 10 s wait; the extra 200 ms
// then catches a second post of the same message.
TEST_F(HxPlayTest, FileEndMessageIsPostedWithThePort)
{
    // As the HX engine opens a file: both callbacks registered first, the
    // end callback removed here so that the library posts the message.
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(hx().HXPlay_SetFileEndCallBack(port, nullptr, nullptr));
    ASSERT_TRUE(hx().HXPlay_OpenFile(port, Fixture("mpeg4.avi").c_str()));
    // SetFileEndMsg takes a 16-bit message number, hence the cast.
    ASSERT_TRUE(hx().HXPlay_SetFileEndMsg(port, window.Handle(), static_cast<uint16_t>(WM_PLAYEND)));
    ASSERT_TRUE(hx().HXPlay_SetCurrentFrameNum(port, hx().HXPlay_GetFileTotalFrames(port) - 5));
    ASSERT_TRUE(hx().HXPlay_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, 10s));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(window.MessageCount(WM_PLAYEND), 1);
    // wparam carries the port number so that one window can serve several ports; lparam stays 0.
    EXPECT_EQ(window.Messages().back().wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(window.Messages().back().lparam, 0);
}

// A fresh port with nothing open, and port -1, both answer 0 for every frame or time question; the
// head length and version answer without a port.
TEST_F(HxPlayTest, UnknownAnswersAreZero)
{
    const int32_t port = NewPort();
    EXPECT_EQ(hx().HXPlay_GetFileTime(port), 0u);
    EXPECT_EQ(hx().HXPlay_GetPlayedTime(port), 0u);
    EXPECT_EQ(hx().HXPlay_GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(hx().HXPlay_GetFileTotalFrames(port), 0u);
    EXPECT_EQ(hx().HXPlay_GetPlayedFrames(port), 0u);
    EXPECT_EQ(hx().HXPlay_GetPlayPos(port), 0.0f);
    EXPECT_EQ(hx().HXPlay_GetFileTime(-1), 0u);
    EXPECT_EQ(hx().HXPlay_GetFileHeadLength(), 16u);
    EXPECT_EQ(hx().HXPlay_GetSdkVersion(), 0x00010000u);
}

// Display set-up is accepted on port 0 and the probe port and refused on -1 and on
// PLAYAPI_PORT_COUNT, one past the last port.
TEST_F(HxPlayTest, DisplaySetUpIsPerPort)
{
    EXPECT_TRUE(hx().HXPlay_InitDDrawEx(0));
    EXPECT_TRUE(hx().HXPlay_RealeseDDrawEx(0));
    EXPECT_TRUE(hx().HXPlay_InitDDrawEx(PLAYAPI_PROBE_PORT));
    EXPECT_TRUE(hx().HXPlay_RealeseDDrawEx(PLAYAPI_PROBE_PORT));
    for (int32_t bad : {-1, PLAYAPI_PORT_COUNT}) {  // the engine releases port -1 before it has one
        EXPECT_FALSE(hx().HXPlay_InitDDrawEx(bad));
        EXPECT_FALSE(hx().HXPlay_RealeseDDrawEx(bad));
    }
    EXPECT_EQ(hx().HXPlay_GetDDrawDeviceTotalNums(), 1u);
    char description[4] = {}, driver[64] = {};
    EXPECT_TRUE(hx().HXPlay_GetDDrawDeviceInfo(0, description, sizeof description, driver, sizeof driver));
    // A four-byte buffer receives three characters and the terminator, however long the
    // description is.
    EXPECT_EQ(std::string(description).size(), 3u);  // cut to the buffer, terminated
    // There is one device, so index 1 is out of range.
    EXPECT_FALSE(hx().HXPlay_GetDDrawDeviceInfo(1, description, sizeof description, driver, sizeof driver));
}

TEST_F(HxPlayTest, AnAviPlaysWithPictureAndSound)
{
    const int32_t port = OpenOn(Fixture("mpeg4.avi"));
    RecordingWindow &window = NewWindow(320, 240);
    // The volume goes in as 40000 and comes back in the low 16 bits of GetVolume.
    ASSERT_TRUE(hx().HXPlay_SetVolume(port, 40000));
    ASSERT_TRUE(hx().HXPlay_PlaySound(port));
    ASSERT_TRUE(hx().HXPlay_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForPresent(10, 5s));
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Polls until a second has played or 5 s have passed, so the position and frame checks below
    // run on a recording that has really advanced.
    while (hx().HXPlay_GetPlayedTimeEx(port) < 1000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(hx().HXPlay_GetPlayedTimeEx(port), 1000u);
    const float position = hx().HXPlay_GetPlayPos(port);
    EXPECT_GT(position, 0.2f);
    EXPECT_LT(position, 1.0f);
    EXPECT_GE(hx().HXPlay_GetPlayedFrames(port), 25u);
    EXPECT_EQ(hx().HXPlay_GetVolume(port) & 0xFFFF, 40000u);
    // The port had the sound: sharing it off answers true once.
    EXPECT_TRUE(hx().HXPlay_StopSoundShare(port));
    EXPECT_FALSE(hx().HXPlay_StopSoundShare(port));
    ASSERT_TRUE(hx().HXPlay_Pause(port, 1));
    const uint32_t held = hx().HXPlay_GetCurrentFrameNum(port);
    // Two steps forward and one back leave the port one frame past the held one.
    ASSERT_TRUE(hx().HXPlay_OneByOne(port));
    ASSERT_TRUE(hx().HXPlay_OneByOne(port));
    ASSERT_TRUE(hx().HXPlay_BackOne(port));
    EXPECT_EQ(hx().HXPlay_GetCurrentFrameNum(port), held + 1);
    char container[64] = {};
    int32_t length = 0;
    ASSERT_TRUE(hx().HXPlay_QueryInfo(port, 3, container, sizeof container, &length));
    // The reported length counts the characters written, without the terminator.
    EXPECT_EQ(static_cast<size_t>(length), std::string(container).size());
    EXPECT_GT(length, 0);
}

// Entry points the engine never calls still keep what is set and answer it back; decoding-only
// opens reach the same pipeline; the rest answer 0 with PLAYAPI_ERR_NOT_SUPPORTED.
TEST_F(HxPlayTest, EntryPointsNoEngineCallsAnswerSensibly)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    // Kept and answered back.
    ASSERT_TRUE(hx().HXPlay_SetOverlayMode(port, -1, 0x00FF00FF));
    EXPECT_TRUE(hx().HXPlay_GetOverlayMode(port));
    EXPECT_EQ(hx().HXPlay_GetColorKey(port), 0x00FF00FFu);
    ASSERT_TRUE(hx().HXPlay_SetPicQuality(port, 0));
    int32_t high = -1;
    ASSERT_TRUE(hx().HXPlay_GetPictureQuality(port, &high));
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(hx().HXPlay_SetPicQuality(port, 1));
    ASSERT_TRUE(hx().HXPlay_SetTimerType(port, 1, 0));
    uint32_t timer = 0, reserved = 7;
    ASSERT_TRUE(hx().HXPlay_GetTimerType(port, &timer, &reserved));
    EXPECT_EQ(timer, 1u);
    // The reserved value is written as 0 even though it came in as 7.
    EXPECT_EQ(reserved, 0u);
    EXPECT_FALSE(hx().HXPlay_SetDecCBStream(port, 4));
    EXPECT_TRUE(hx().HXPlay_SetDecCBStream(port, 1));
    // Decoding-only opens are the same pipeline.
    ASSERT_TRUE(hx().HXPlay_DestroyFile(port));
    ASSERT_TRUE(hx().HXPlay_CreateFile(port, Fixture("plain.mp4").c_str()));
    EXPECT_EQ(hx().HXPlay_GetFileTotalFrames(port), 50u);
    // What this library does not do is refused as not supported.
    uint32_t found = 0, size = 0;
    // Each call runs while the array is built, in order, so the last error checked after the loop
    // is the one left by the last call, ChangeRate.
    const struct {
        const char *what;
        int32_t result;
    } refused[] = {
        {"Back", hx().HXPlay_Back(port)},
        {"GetRefValue", hx().HXPlay_GetRefValue(port, nullptr, &size)},
        {"OpenStreamEx", hx().HXPlay_OpenStreamEx(port, nullptr, 0, 0)},
        {"InputVideoData", hx().HXPlay_InputVideoData(port, nullptr, 0)},
        {"AdjustWaveAudio", hx().HXPlay_AdjustWaveAudio(port, 10)},
        {"GetMDPosition", hx().HXPlay_GetMDPosition(port, 1, 0, &found)},
        {"StartDataRecord", hx().HXPlay_StartDataRecord(port, "/tmp/x", 0)},
        {"ChangeRate", hx().HXPlay_ChangeRate(port, 50)},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(r.result, 0) << r.what;
    }
    EXPECT_EQ(hx().HXPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
    // A process-wide call without a port, answered false.
    EXPECT_FALSE(hx().HXPlay_CloseAudioRecord());
}

}  // namespace
}  // namespace playback_test
