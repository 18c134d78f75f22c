// What only the DH engine does: its call orders, its port handling, its
// snapshot through a JPEG buffer.
#include "EngineFixture.h"

using namespace dhxm;

namespace {

class DHEngine : public EngineTest<DHTraits> {
protected:
    int64_t FileRefProc() const { return Ptr(reinterpret_cast<void *>(&TDHRPC::FileRefProc)); }
    int64_t FileEndProc() const { return Ptr(reinterpret_cast<void *>(&TDHRPC::FileEndProc)); }
    int64_t Self() const { return Ptr(engine_.get()); }
};

}  // namespace

TEST_F(DHEngine, DestructionStopsClosesAndReleasesInThisOrder)
{
    engine_->SetPort(3);
    engine_.reset();
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {3}), C("CloseFile", {3}), C("CloseStream", {3}), C("RealeseDDraw")}));
}

TEST_F(DHEngine, PortsNinetyNineAndHundredAreMoved)
{
    const struct {
        int32_t given, stored;
    } cases[] = {{100, 500}, {99, 499}, {98, 98}, {101, 101}, {0, 0}, {500, 500}, {-1, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(engine_->SetPort(c.given), 0);
        EXPECT_EQ(engine_->FPort, c.stored) << c.given;
    }
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

TEST_F(DHEngine, LibraryLoadedIsTheBasesAnswer)
{
    EXPECT_FALSE(engine_->LibraryLoaded());
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

TEST_F(DHEngine, OpenFileCallSequence)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        Forget();
        fake_->SetResult(N("OpenFile"), accepted ? 1 : 0);
        EXPECT_EQ(engine_->OpenFile("/records/dah.dav"), accepted);
        std::vector<ExpectedCall> expected = {
            C("StopSound"),
            C("Stop", {0}),
            C("CloseFile", {0}),
            C("SetFileRefCallBack", {0, FileRefProc(), Self()}),
            C("SetFileEndCallBack", {0, FileEndProc(), Self()}),
            C("OpenFile", {0, kAny}),
        };
        if (accepted)
            expected.push_back(C("SetPicQuality", {0, 1}));
        expected.push_back(C("GetLastError", {0}));
        EXPECT_TRUE(CallsAre(Calls(), expected));
        EXPECT_EQ(Calls()[5].text, "/records/dah.dav");
        EXPECT_EQ(engine_->FOpened, accepted);
    }
}

TEST_F(DHEngine, CloseFileStopsBeforeClosing)
{
    EXPECT_TRUE(engine_->CloseFile(false));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {0}), C("CloseFile", {0})}));
}

TEST_F(DHEngine, PictureQualityFollowsTheArgument)
{
    EXPECT_TRUE(engine_->SetPicQuality(true));
    EXPECT_TRUE(engine_->SetPicQuality(false));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetPicQuality", {0, 1}), C("SetPicQuality", {0, 0})}));
}

TEST_F(DHEngine, CloseStreamClosesOnlyAnOpenStream)
{
    EXPECT_TRUE(engine_->CloseStream());
    EXPECT_TRUE(CallsAre(Calls(), {}));

    const uint8_t head[4] = {};
    for (const int64_t answer : {1, 0}) {
        ASSERT_TRUE(engine_->OpenStream(head, 4));
        Forget();
        fake_->SetResult(N("CloseStream"), answer);
        EXPECT_EQ(engine_->CloseStream(), answer != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("CloseStream", {0})}));
        EXPECT_FALSE(engine_->FOpened);  // cleared in every case
        fake_->Reset();
    }
}

TEST_F(DHEngine, OpenStreamOnABusyPortClosesAndRetriesOnce)
{
    const uint8_t head[40] = {};
    const ExpectedCall open = C("OpenStream", {0, Ptr(head), 40, 500000});
    // Nothing open: the close answers true without asking, the second open is made.
    fake_->QueueResults(N("OpenStream"), {0, 1});
    fake_->SetResult(N("GetLastError"), 2);
    EXPECT_TRUE(engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {0, 0}), open, C("GetLastError", {0}), open}));
    EXPECT_TRUE(engine_->FOpened);

    // A stream is open and the library refuses to close it: no second open.
    Forget();
    fake_->SetResult(N("OpenStream"), 0);
    fake_->SetResult(N("GetLastError"), 2);
    fake_->SetResult(N("CloseStream"), 0);
    EXPECT_FALSE(engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {0, 0}), open, C("GetLastError", {0}), C("CloseStream", {0})}));
    EXPECT_FALSE(engine_->FOpened);

    // The second open is refused too: no third.
    Forget();
    fake_->SetResult(N("OpenStream"), 0);
    fake_->SetResult(N("GetLastError"), 2);
    EXPECT_FALSE(engine_->OpenStream(head, 40));
    EXPECT_EQ(fake_->Count(N("OpenStream")), 2);
}

// --- Snapshots ---------------------------------------------------------------------------

class DHSnapshot : public DHEngine {
protected:
    void SetUp() override
    {
        DHEngine::SetUp();
        fake_->SetOutInts(N("GetPictureSize"), {64, 64});  // a buffer of 64 * 64 * 3 / 2 = 6144 bytes
    }
    static std::vector<uint8_t> Jpeg(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        return bytes;
    }
    TempFolder folder_;
};

TEST_F(DHSnapshot, OnlyAPictureAboveOneKilobyteIsWritten)
{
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
    EXPECT_FALSE(engine_->CatchPic(folder_.File("no such folder/snap.jpg")));
}
