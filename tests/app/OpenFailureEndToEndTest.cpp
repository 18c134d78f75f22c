// The whole player, with the real playback libraries, given what users drop
// on it that is no playable recording: each refusal says why in the status
// line (the path in its tooltip), the transport shows that nothing plays,
// the title is the caption alone, and the same window then plays a good
// recording.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "EndToEndSupport.h"
#include "Main.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes with no pattern and no zero in their first four (no head cut short).
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x >> 24);
    }
    for (size_t i = 0; i < 4 && i < size; ++i)
        bytes[i] = static_cast<char>(0xA0 + i);
    return bytes;
}

class OpenFailureEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_e2e_failures_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        for (const char *series : {"dah", "hik", "xmv"}) {
            const std::string path = (dir_ / (std::string("rec.") + series)).string();
            const std::string command = std::string(MKRECORDING_PATH) + " --series " + series +
                                        " --synthetic --frames 50 --fps 25 --size 176x144 --gop 25 " + path +
                                        " > /dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << series;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string File(const std::string &name) { return (dir_ / name).string(); }

    static fs::path dir_;
};

fs::path OpenFailureEndToEnd::dir_;

}  // namespace

TEST_F(OpenFailureEndToEnd, EachRefusalSaysWhyAndTheWindowStaysUsable)
{
    // A recording's head with nothing behind it that holds a picture.
    const std::string dah = Bytes(File("rec.dah"));
    const std::string hik = Bytes(File("rec.hik"));
    const std::string xmv = Bytes(File("rec.xmv"));
    ASSERT_GT(dah.size(), 4096u);
    WriteBytes(File("damaged.dav"), dah.substr(0, 64) + std::string(60000, '\x5a'));
    WriteBytes(File("damaged.264"), hik.substr(0, 40) + Noise(60000).substr(4));
    WriteBytes(File("head-only.xmv"), xmv.substr(0, 32));
    // Containers libavformat reads, with nothing playable after their head.
    WriteBytes(File("damaged.mp4"), std::string("\0\0\0\x20" "ftypisom\0\0\x02\0" "isomiso2avc1mp41", 32) +
                                         Noise(60000).substr(4));
    WriteBytes(File("damaged.mkv"), std::string("\x1a\x45\xdf\xa3", 4) + Noise(60000).substr(4));
    WriteBytes(File("notes.txt"), "Camera 3, north gate.\nExported 2026-01-05.\n");
    WriteBytes(File("noise.dav"), Noise(200000));
    // Heads the sniffer sends to the xm engine, though they are no xmv file.
    WriteBytes(File("two.bin"), std::string("2\0", 2) + Noise(4096));
    WriteBytes(File("empty.dav"), "");
    fs::create_directories(dir_ / "folder.dav");
    ASSERT_EQ(::mkfifo(File("pipe.dav").c_str(), 0600), 0);
    // Where the library knows more than the path shows: a recorder's file
    // nothing was written into, sound without video, and an AVI whose video
    // is named by a FourCC no decoder is known by.
    WriteBytes(File("zeros.dav"), std::string(300000, '\0'));
    ASSERT_EQ(std::system((std::string(FFMPEG_PATH) + " -nostdin -v error -y -f lavfi -i sine=d=1 '" +
                           File("sound.wav") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((std::string(FFMPEG_PATH) + " -nostdin -v error -y -f lavfi -i "
                                                      "testsrc2=size=176x144:rate=25 -t 1 -c:v mpeg4 '" +
                           File("coding.avi") + "'")
                              .c_str()),
              0);
    std::string avi = Bytes(File("coding.avi"));
    for (size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at))
        avi.replace(at, 4, "QQQQ");
    WriteBytes(File("unknown-coding.avi"), avi);

    const struct {
        std::string path;
        const char *status;
        const char *detailHas = "";  // besides the path
    } cases[] = {
        {File("notes.txt"), "Unknown file"},
        {File("noise.dav"), "Unknown file"},
        {File("two.bin"), "Unknown file"},
        {File("empty.dav"), "Empty file"},
        {File("missing.dav"), "No such file"},
        {File("folder.dav"), "A folder"},
        {File("pipe.dav"), "Not a file"},
        {File("damaged.dav"), "Damaged file", "(dah: "},
        {File("damaged.264"), "Damaged file", "(hik: "},
        {File("head-only.xmv"), "Damaged file", "cut short before its first picture (xmv: nothing after its head)"},
        {File("damaged.mp4"), "Damaged file"},
        {File("damaged.mkv"), "Damaged file"},
        {File("zeros.dav"), "Empty file", "only zeros"},
        {File("sound.wav"), "No video", "none of them video"},
        {File("unknown-coding.avi"), "Cannot decode", "no decoder"},
    };
    TfrmMain window;
    window.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(window.OpenRecording(File("rec.dah")));
        ASSERT_EQ(window.windowTitle(), "Player - rec.dah");
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(window.OpenRecording(c.path));
        EXPECT_LT(took.elapsed(), 5000) << "refused without a long wait";
        EXPECT_FALSE(window.FEngine->FOpened);
        EXPECT_EQ(window.lbState->text().toStdString(), c.status);
        EXPECT_TRUE(window.lbState->toolTip().contains(QString::fromStdString(c.path)))
            << window.lbState->toolTip().toStdString();
        EXPECT_TRUE(window.lbState->toolTip().contains(QString::fromStdString(c.detailHas)))
            << window.lbState->toolTip().toStdString();
        EXPECT_LE(window.lbState->fontMetrics().horizontalAdvance(window.lbState->text()), window.lbState->width())
            << "the status text is whole";
        EXPECT_EQ(window.lbPlayTime->text(), "-:-:-");
        EXPECT_EQ(window.actPlay->Tag, 0);
        EXPECT_EQ(window.btnPlay->Hint(), "Play");
        EXPECT_FALSE(window.tmrPerSecond->isActive());
        EXPECT_TRUE(window.imgFlag->isVisibleTo(&window));
        EXPECT_EQ(window.windowTitle(), "Player");
        window.tmrPerSecondTimer();  // a second passes: the reason is still shown
        EXPECT_EQ(window.lbState->text().toStdString(), c.status);
    }
    // The same window plays a good recording afterwards.
    ASSERT_TRUE(window.OpenRecording(File("rec.xmv")));
    EXPECT_EQ(window.lbState->text(), "Play");
    EXPECT_EQ(window.windowTitle(), "Player - rec.xmv");
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 1; }));
}

TEST_F(OpenFailureEndToEnd, AFileThatMayNotBeReadSaysSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop reading (OpenFailureTest covers the reason)";
    const std::string locked = File("locked.dav");
    fs::copy_file(File("rec.dah"), locked, fs::copy_options::overwrite_existing);
    fs::permissions(locked, fs::perms::none);
    TfrmMain window;
    window.show();
    EXPECT_FALSE(window.OpenRecording(locked));
    EXPECT_EQ(window.lbState->text(), "Cannot read");
    EXPECT_TRUE(window.lbState->toolTip().contains("Permission denied")) << window.lbState->toolTip().toStdString();
    fs::permissions(locked, fs::perms::owner_all);
}
