// What only libDHPLAY.so does, as the DH engine calls it: a DHAV recording
// with exact counts, duration and 32-byte key-frame records, JPEG pictures
// at the quality of each call, CatchPic writing the file itself, and the
// file-end message handed over with SetFileEndMsg.
#include <chrono>
#include <cstring>
#include <thread>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

// Short accessor so each call below reads dh().PLAY_..., all going to the one DhPlayApi that
// DhPlay() returns.
DhPlayApi &dh() { return DhPlay(); }

// Byte offsets of the key pictures ("DHAV" and type 0xFD) of a DHAV file we wrote.
std::vector<int32_t> KeyPictureOffsets(const std::vector<uint8_t> &bytes)
{
    // Walks the file frame by frame, using the 32-bit length stored at byte 12 of each header to
    // jump to the next one, and collects the offsets of frames whose type byte is 0xFD.
    std::vector<int32_t> offsets;
    for (size_t at = 0; at + 24 <= bytes.size();) {
        uint32_t length = 0;
        std::memcpy(&length, &bytes[at + 12], 4);
        // Stops at the first block without the DHAV tag, or with a length under 32, so a zero
        // length can never stall the walk.
        if (std::memcmp(&bytes[at], "DHAV", 4) != 0 || length < 32)
            break;
        if (bytes[at + 4] == 0xFD)
            offsets.push_back(static_cast<int32_t>(at));
        at += length;
    }
    return offsets;
}

TEST_F(DhPlayTest, DhavOpensWithExactCountsDurationAndKeyFrameRecords)
{
    const std::string path = Fixture("series1.dav");  // 75 pictures, 25 fps, a key frame every 25
    ASSERT_FALSE(path.empty());
    const std::vector<int32_t> keys = KeyPictureOffsets(ReadAll(path));
    // Three key pictures, at frames 0, 25 and 50, follow from 75 pictures with a key frame every
    // 25.
    ASSERT_EQ(keys.size(), 3u);
    const int32_t port = OpenOn(path);
    EXPECT_EQ(dh().PLAY_GetFileTotalFrames(port), 75u);
    // The duration is in seconds: 75 pictures at 25 fps make 3.
    EXPECT_EQ(dh().PLAY_GetFileTime(port), 3u);
    EXPECT_EQ(dh().PLAY_GetCurrentFrameRate(port), 25u);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(dh().PLAY_GetPictureSize(port, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(dh().PLAY_GetFileHeadLength(), 0u) << "DHAV frames need no head in front of a clip";

    struct Case {
        uint32_t value, type;
        bool next;
        int key;  // expected key frame, -1: none, 3: the end of the recording
    };
    // Type 2 gives the value in milliseconds and type 1 gives a frame number, as the expected
    // frameNum and frameTime show. Without next, the search finds the key at or before the value:
    // 1500 ms gives the key at 1000 ms. With next, it finds the key at or after the value: 1500 ms
    // gives 2000 ms. Past the last key it gives the end, up to frame 75 or 3000 ms, and nothing
    // beyond that.
    for (const Case c : {Case{1500, 2, false, 1}, Case{1500, 2, true, 2}, Case{1000, 2, false, 1},
                         Case{1000, 2, true, 1}, Case{0, 2, false, 0}, Case{49, 1, false, 1}, Case{51, 1, true, 3},
                         Case{75, 1, true, 3}, Case{76, 1, true, -1}, Case{2500, 2, true, 3},
                         Case{3000, 2, true, 3}, Case{3001, 2, true, -1}}) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " type " << c.type << (c.next ? " next" : ""));
        DHPLAY_FRAME_POS pos;
        // Filling the struct with 0xA5 means the zero checks on reserved pass only if the library
        // writes every reserved word itself.
        std::memset(&pos, 0xA5, sizeof pos);
        const int32_t found = c.next ? dh().PLAY_GetNextKeyFramePos(port, c.value, c.type, &pos)
                                     : dh().PLAY_GetKeyFramePos(port, c.value, c.type, &pos);
        if (c.key < 0) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        // The end: just past the last frame, here the end of the file.
        EXPECT_EQ(pos.filePos, c.key < 3 ? keys[static_cast<size_t>(c.key)] : static_cast<int32_t>(ReadAll(path).size()));
        EXPECT_EQ(pos.frameNum, static_cast<uint32_t>(c.key * 25));
        EXPECT_EQ(pos.frameTime, static_cast<uint32_t>(c.key * 1000));
        for (const uint32_t r : pos.reserved)
            EXPECT_EQ(r, 0u);
    }
}

TEST_F(DhPlayTest, PicJpegTakesItsQualityPerCallAndCatchPicWritesTheFile)
{
    const std::string path = Fixture("series1.dav");
    const ReferenceVideo reference = DecodeReference(path);
    ASSERT_EQ(reference.frames.size(), 75u);
    const int32_t port = OpenOn(path);
    ASSERT_TRUE(dh().PLAY_SetCurrentFrameNum(port, 30));

    // That is 115200 bytes, the size of one 320x240 picture at 12 bits per pixel.
    std::vector<uint8_t> buffer(320 * 240 * 3 / 2);  // what the engine allocates
    uint32_t fine = 0, coarse = 0;
    ASSERT_TRUE(dh().PLAY_GetPicJPEG(port, buffer.data(), static_cast<uint32_t>(buffer.size()), &fine, 95));
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeJpeg(buffer.data(), fine, bgra, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The PSNR checks the picture against the reference decode, and the stamp read next proves
    // that it is frame 30 and not a neighbour.
    EXPECT_GT(Psnr(bgra, reference.frames[30].bgra), 30.0);
    EXPECT_EQ(ReadFrameStamp(bgra.data(), w, h, w * 4), 30);
    ASSERT_TRUE(dh().PLAY_GetPicJPEG(port, buffer.data(), static_cast<uint32_t>(buffer.size()), &coarse, 10));
    EXPECT_LT(coarse, fine) << "quality 10 makes a smaller picture than 95";
    EXPECT_GT(coarse, 1024u) << "the engine counts a picture of 1024 bytes or less as a failure";
    uint32_t size = 0;
    // At 100 bytes the buffer cannot hold any JPEG of this picture.
    EXPECT_FALSE(dh().PLAY_GetPicJPEG(port, buffer.data(), 100, &size, 90)) << "a buffer too small is refused";
    // Quality must be between 1 and 100, so 0 and 101 are both refused.
    for (const int32_t quality : {0, 101})
        EXPECT_FALSE(dh().PLAY_GetPicJPEG(port, buffer.data(), static_cast<uint32_t>(buffer.size()), &size, quality))
            << quality;

    const std::string jpegFile = FixtureFolder() + "/dh-catch.jpg";
    ASSERT_TRUE(dh().PLAY_CatchPic(port, jpegFile.c_str()));
    const std::vector<uint8_t> jpeg = ReadAll(jpegFile);
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), bgra, &w, &h));
    EXPECT_EQ(ReadFrameStamp(bgra.data(), w, h, w * 4), 30);
    EXPECT_FALSE(dh().PLAY_CatchPic(port, "/nonexistent-folder/catch.jpg"));
    // A failed CatchPic must leave PLAYAPI_ERR_OPEN_FILE as the port's last error.
    EXPECT_EQ(dh().PLAY_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_OPEN_FILE));
}

TEST_F(DhPlayTest, StepsBackExactlyOverKeyFrames)
{
    const int32_t port = OpenOn(Fixture("series1.dav"));
    // Stepping back from 27 to 22 crosses the key frame at 25, so the library must decode again
    // from the earlier key frame to reach 24 and below exactly.
    ASSERT_TRUE(dh().PLAY_SetCurrentFrameNum(port, 27));
    for (int expected = 26; expected >= 22; --expected) {
        ASSERT_TRUE(dh().PLAY_OneByOneBack(port));
        EXPECT_EQ(dh().PLAY_GetCurrentFrameNum(port), static_cast<uint32_t>(expected));
        const auto picture = Snapshot(port);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(ReadFrameStamp(picture.data(), 320, 240, 320 * 4), expected);
    }
}

TEST_F(DhPlayTest, FileEndMessageIsPostedWithThePort)
{
    // As the DH engine opens a file: both callbacks registered first; the end
    // callback removed here so that the library posts the message instead.
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(dh().PLAY_SetFileEndMsg(port, window.Handle(), WM_PLAYEND));  // accepted while nothing is open
    ASSERT_TRUE(dh().PLAY_SetFileEndCallBack(port, nullptr, nullptr));
    ASSERT_TRUE(dh().PLAY_OpenFile(port, Fixture("series1.dav").c_str()));
    // Starting at frame 70 leaves 5 frames, about 200 ms at 25 fps, so the end comes soon.
    ASSERT_TRUE(dh().PLAY_SetCurrentFrameNum(port, 70));
    ASSERT_TRUE(dh().PLAY_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, 10s));
    // The extra wait gives a second, duplicate message time to arrive before the count is checked.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(window.MessageCount(WM_PLAYEND), 1);
    // The message carries the port in wparam and zero in lparam.
    EXPECT_EQ(window.Messages().back().wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(window.Messages().back().lparam, 0);
}

TEST_F(DhPlayTest, DisplaySetUpAndUnknownAnswers)
{
    // Display set-up is accepted even with a null window.
    EXPECT_TRUE(dh().PLAY_InitDDraw(nullptr));
    EXPECT_TRUE(dh().PLAY_RealeseDDraw());
    const int32_t port = NewPort();
    // A port with nothing open answers zero to each query.
    EXPECT_EQ(dh().PLAY_GetFileTime(port), 0u);
    EXPECT_EQ(dh().PLAY_GetPlayedTime(port), 0u);
    EXPECT_EQ(dh().PLAY_GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(dh().PLAY_GetFileTotalFrames(port), 0u);
    EXPECT_EQ(dh().PLAY_GetSdkVersion(), 0x00010000u);
}

}  // namespace
}  // namespace playback_test
