/*
 * Checks the player's standalone helpers against tables of inputs and expected outputs. They cover
 * duration text in several styles, state captions, the play state shown at a given speed, window
 * titles, snapshot file names and creation of directory paths. Each row puts its input in the
 * failure message, so a mismatch names its case. The directory test works under a temporary folder
 * named with the process id and removes it at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "MainRoutines.h"

namespace fs = std::filesystem;

TEST(SecondsToText, Styles)
{
    // Worked values: 3725 s is 1 h 2 min 5 s, and 90061 s is 86400 + 3661, one day and 01:01:01.
    // Style 2 drops zero hours and minutes but keeps the seconds even at zero. Styles 0 and 1
    // agree, and style 3 gives empty text.
    const struct {
        uint32_t seconds;
        uint8_t style;
        const char *text;
    } cases[] = {
        {0, 1, "00:00:00"},
        {0, 2, "0秒"},
        {3725, 1, "01:02:05"},
        {3725, 0, "01:02:05"},
        {3725, 2, "1小时2分钟5秒"},
        {65, 1, "00:01:05"},
        {600, 1, "00:10:00"},
        {90061, 1, "1Day  01:01:01"},
        {90061, 2, "1 天1小时1分钟1秒"},
        {86400, 1, "1Day  00:00:00"},
        {86400, 2, "1 天0秒"},
        {3600, 2, "1小时0秒"},
        {59, 2, "59秒"},
        {360000, 1, "4Day  04:00:00"},
        // 16-bit hours: 65536 hours wrap to 0 hours.
        {65536u * 3600u + 61u, 1, "00:01:01"},
        {5, 3, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecondsToText(c.seconds, c.style), c.text) << c.seconds << " style " << int(c.style);
}

TEST(StateText, Codes)
{
    const char *texts[] = {"Open...", "Play", "Pause", "Fast", "Slow", "Stop", "Buffer...", "None"};
    for (int code = 0; code < 8; ++code)
        EXPECT_EQ(StateText(static_cast<uint8_t>(code)), texts[code]);
    // An unknown code gives the same text as code 7.
    EXPECT_EQ(StateText(255), "None");
}

TEST(ShownPlayState, FastAndSlowOnlyWhileTheirSpeedIsInForce)
{
    // In this table only a speed of 0 turns Fast or Slow into Play. The other speeds, whatever
    // their sign, leave the state as given, and the remaining states ignore the speed.
    const struct {
        TPlayState state;
        int32_t speed;
        TPlayState shown;
    } cases[] = {
        {psSlow, 0, psPlay},   // 16x, then slower four times: normal speed again
        {psFast, 0, psPlay},   // 1/2x, then faster once
        {psFast, 1, psFast},   {psFast, 4, psFast},  {psSlow, -1, psSlow}, {psSlow, -4, psSlow},
        {psSlow, 2, psSlow},   // still faster than normal, but slowing: the engine's word stands
        {psPlay, 0, psPlay},   {psPause, 0, psPause}, {psPause, 3, psPause}, {psStop, 0, psStop},
        {psOpen, 0, psOpen},   {psBuffer, 0, psBuffer},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownPlayState(c.state, c.speed), c.shown) << int(c.state) << " at " << c.speed;
}

TEST(WindowTitle, TheCaptionThenTheRecordingsFileName)
{
    // An empty path gives the bare caption. Any other path gives the caption, " - " and everything
    // after the last slash, with spaces, dashes and non-ASCII text kept.
    const struct {
        const char *recording;
        const char *title;
    } cases[] = {
        {"", "Player"},
        {"/home/u/rec.dav", "Player - rec.dav"},
        {"rec.dav", "Player - rec.dav"},
        {"/a b/Cam 1 - 2026.mp4", "Player - Cam 1 - 2026.mp4"},
        {"/x/no-extension", "Player - no-extension"},
        {"/x/录像.dav", "Player - 录像.dav"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowTitle(c.recording), c.title) << c.recording;
}

TEST(SnapshotFileName, ZeroPadded)
{
    // Each field is zero-padded to two digits, and the time uses dashes rather than colons.
    EXPECT_EQ(SnapshotFileName(2009, 3, 7, 14, 5, 9), "2009-03-07 14-05-09.jpg");
    EXPECT_EQ(SnapshotFileName(2026, 12, 31, 0, 0, 0), "2026-12-31 00-00-00.jpg");
}

TEST(MakeDirPath, CreatesEveryLevelAndIgnoresFailures)
{
    const fs::path base = fs::temp_directory_path() / ("mkdirpath_" + std::to_string(getpid()));
    fs::remove_all(base);
    MakeDirPath((base / "video" / "Snapshot").string());
    EXPECT_TRUE(fs::is_directory(base / "video" / "Snapshot"));
    MakeDirPath((base / "video" / "Snapshot").string());  // existing: passes over
    EXPECT_TRUE(fs::is_directory(base / "video" / "Snapshot"));
    // A trailing slash still creates the last level.
    MakeDirPath((base / "trail").string() + "/");
    EXPECT_TRUE(fs::is_directory(base / "trail"));
    MakeDirPath("");
    // A relative path is made under the working directory, which is why it is removed afterwards.
    MakeDirPath("relative_should_not_matter_here_" + std::to_string(getpid()));
    fs::remove("relative_should_not_matter_here_" + std::to_string(getpid()));
    // Under a file: every level fails quietly.
    const fs::path file = base / "file";
    { std::FILE *f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    MakeDirPath((file / "sub").string());
    EXPECT_FALSE(fs::exists(file / "sub"));
    fs::remove_all(base);
}
