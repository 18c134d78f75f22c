// What only the DH engine does: its snapshot through a JPEG buffer of its
// own. Where its call orders and ports depart from the XM engine's is in
// DialectTest.cpp.
#include "EngineFixture.h"

using namespace dhxm;

// --- Snapshots ---------------------------------------------------------------------------

class DHSnapshot : public EngineTest<DHTraits> {
protected:
    // The base SetUp has to run first, since it is what leaves fake_ pointing at a fake that the
    // next line configures.
    void SetUp() override
    {
        EngineTest<DHTraits>::SetUp();
        fake_->SetOutInts(N("GetPictureSize"), {64, 64});  // a buffer of 64 * 64 * 3 / 2 = 6144 bytes
    }
    // The same size always gives the same bytes, so a test can rebuild the expected picture and
    // compare a written file byte for byte.
    static std::vector<uint8_t> Jpeg(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        return bytes;
    }
    // Each test gets a folder of its own, which is removed with its files when the fixture goes
    // away.
    TempFolder folder_;
};

TEST_F(DHSnapshot, OnlyAPictureAboveOneKilobyteIsWritten)
{
    // The sizes straddle a one-kilobyte limit: 1024 bytes is refused, 1025 is written, and 6144
    // fills the whole buffer the engine offers.
    const struct {
        size_t jpegSize;
        bool written;
    } cases[] = {{0, false}, {1024, false}, {1025, true}, {6144, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jpegSize);
        const std::string name = folder_.File("snap" + std::to_string(c.jpegSize) + ".jpg");
        fake_->Reset();
        fake_->SetOutInts(N("GetPictureSize"), {64, 64});
        fake_->SetOutBytes(N("GetPicJPEG"), Jpeg(c.jpegSize));
        EXPECT_EQ(engine_->CatchPic(name), c.written);
        // Every case fetches the picture on port 0 with the 6144-byte buffer and quality 90, so
        // the size limit is applied to what GetPicJPEG hands back.
        EXPECT_TRUE(CallsAre(Calls(), {C("GetPictureSize", {0, kAny, kAny}), C("GetPicJPEG", {0, kAny, 6144, kAny, 90})}));
        EXPECT_EQ(FileExists(name), c.written);
        if (c.written) {
            const std::vector<uint8_t> expected = Jpeg(c.jpegSize);
            EXPECT_EQ(ReadFile(name), std::string(expected.begin(), expected.end()));
        }
    }
}

TEST_F(DHSnapshot, ReplacesAnOlderFileOfTheSameName)
{
    const std::string name = folder_.File("snap.jpg");
    // The old file is larger than the new picture, so reading back exactly 2000 bytes also shows
    // the old file was cut off rather than overwritten in place.
    WriteFile(name, std::string(5000, 'x'));
    fake_->SetOutBytes(N("GetPicJPEG"), Jpeg(2000));
    EXPECT_TRUE(engine_->CatchPic(name));
    const std::vector<uint8_t> expected = Jpeg(2000);
    EXPECT_EQ(ReadFile(name), std::string(expected.begin(), expected.end()));
}

TEST_F(DHSnapshot, NeverReplacesTheRecordingBeingPlayed)
{
    const std::string recording = folder_.File("rec.dav");
    WriteFile(recording, "the recording");
    std::filesystem::create_hard_link(recording, folder_.File("hard.dav"));
    engine_->FFileName = recording;  // as a successful OpenFile leaves it
    fake_->SetOutBytes(N("GetPicJPEG"), Jpeg(2000));
    // The same file is named directly, through a "." step and through a hard link, and each name
    // must be refused before the library is asked anything.
    for (const std::string &name : {recording, folder_.Path() + "/./rec.dav", folder_.File("hard.dav")}) {
        SCOPED_TRACE(name);
        fake_->Reset();
        EXPECT_FALSE(engine_->CatchPic(name));
        EXPECT_TRUE(CallsAre(Calls(), {}));
        EXPECT_EQ(ReadFile(recording), "the recording");
    }
}

TEST_F(DHSnapshot, RefusedJpegWritesNothing)
{
    const std::string name = folder_.File("snap.jpg");
    // The fake refuses yet still supplies bytes, so nothing may be written on the strength of the
    // bytes alone.
    fake_->SetResult(N("GetPicJPEG"), 0);
    fake_->SetOutBytes(N("GetPicJPEG"), Jpeg(2000));
    EXPECT_FALSE(engine_->CatchPic(name));
    EXPECT_FALSE(FileExists(name));
}

TEST_F(DHSnapshot, UnknownOrNonsensicalPictureSizeAsksForNoJpeg)
{
    const struct {
        const char *what;
        int64_t sizeAnswer;
        std::vector<int32_t> size;
    } cases[] = {
        {"size unknown", 0, {64, 64}},
        {"empty picture", 1, {0, 64}},
        {"negative width", 1, {-64, 64}},
        {"larger than a 32-bit buffer size", 1, {100000, 100000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_->Reset();
        fake_->SetResult(N("GetPictureSize"), c.sizeAnswer);
        fake_->SetOutInts(N("GetPictureSize"), c.size);
        const std::string name = folder_.File("snap.jpg");
        EXPECT_FALSE(engine_->CatchPic(name));
        EXPECT_TRUE(CallsAre(Calls(), {C("GetPictureSize", {0, kAny, kAny})}));
        EXPECT_FALSE(FileExists(name));
    }
}

TEST_F(DHSnapshot, AFileThatCannotBeCreatedIsAFailure)
{
    fake_->SetOutBytes(N("GetPicJPEG"), Jpeg(2000));
    // The named subfolder does not exist, so CatchPic has to fail even though a valid picture is
    // available.
    EXPECT_FALSE(engine_->CatchPic(folder_.File("no such folder/snap.jpg")));
}
