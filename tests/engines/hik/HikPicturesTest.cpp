// The hik engine's snapshots, clips and display region.
#include "ClipCopy.h"
#include "HikFixture.h"

using namespace hik;

namespace {

// Fills `size` bytes with i * 13 + 1, cut to a byte, so each position differs from its neighbours
// and a written file can be compared byte for byte with a second call of the same size.
std::vector<uint8_t> JpegBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    // Sizes 0 and 1 skip the two fixed leading bytes, so the short cases write nothing out of
    // range.
    if (size >= 2) {
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
    }
    return bytes;
}

}  // namespace

// --- CatchPic ------------------------------------------------------------------------------

TEST_F(HikEngineTest, CatchPicWritesJpegsLargerThan1024Bytes)
{
    // The engine offers the library a buffer of width * height * 8 + 54 bytes and writes the file
    // only when the JPEG it gets back is longer than 1024 bytes: 1024 is refused, 1025 written,
    // and 2102 fills the buffer exactly.
    TempFolder folder;
    TakePort();
    // 16 x 16 pixels: a buffer of 16 * 16 * 8 + 54 = 2102 bytes.
    const struct {
        size_t jpegSize;
        bool written;
    } cases[] = {{1024, false}, {1025, true}, {2102, true}, {100, false}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jpegSize);
        const std::string name = folder.File("snap" + std::to_string(c.jpegSize) + ".jpg");
        // Forget drops the scripts with the calls, so each case scripts the picture size and the
        // JPEG again; the port taken above stays with the engine.
        Forget();
        fake_->SetOutInts("PlayM4_GetPictureSize", {16, 16});
        fake_->SetOutBytes("PlayM4_GetJPEG", JpegBytes(c.jpegSize));
        EXPECT_EQ(engine_->CatchPic(name), c.written);
        // The third argument of GetJPEG is the buffer size, 2102 for a 16 x 16 picture; the
        // pointer arguments are not compared.
        EXPECT_TRUE(CallsAre(Calls(), {C("GetPictureSize", {3, kAny, kAny}), C("GetJPEG", {3, kAny, 2102, kAny})}));
        EXPECT_EQ(FileExists(name), c.written);
        if (c.written) {
            const std::vector<uint8_t> expected = JpegBytes(c.jpegSize);
            EXPECT_EQ(ReadFile(name), std::string(expected.begin(), expected.end()));
        }
    }
}

TEST_F(HikEngineTest, CatchPicReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string name = folder.File("snap.jpg");
    // The old file is longer than the new JPEG, so a size of 1500 afterwards shows the file was
    // truncated, not overwritten in place.
    WriteFile(name, std::string(5000, 'x'));
    TakePort();
    fake_->SetOutInts("PlayM4_GetPictureSize", {704, 576});
    fake_->SetOutBytes("PlayM4_GetJPEG", JpegBytes(1500));
    EXPECT_TRUE(engine_->CatchPic(name));
    EXPECT_EQ(ReadFile(name).size(), 1500u);
    // 704 x 576 x 8 + 54 bytes offered to the library.
    EXPECT_TRUE(CallsAre(Calls(), {C("GetPictureSize", {3, kAny, kAny}), C("GetJPEG", {3, kAny, 3244086, kAny})}));
}

// The played recording is refused under three names for the same file, and the refusal comes
// before any library call.
TEST_F(HikEngineTest, CatchPicNeverReplacesTheRecordingBeingPlayed)
{
    TempFolder folder;
    const std::string recording = folder.File("rec.mp4");
    WriteFile(recording, "the recording");
    // The hard link gives the recording a second name that no comparison of path strings would
    // match.
    std::filesystem::create_hard_link(recording, folder.File("hard.mp4"));
    TakePort();
    // Setting the name directly keeps the port from TakePort and leaves no open calls in the
    // record.
    engine_->FFileName = recording;  // as a successful OpenFile leaves it
    for (const std::string &name : {recording, folder.Path() + "/./rec.mp4", folder.File("hard.mp4")}) {
        SCOPED_TRACE(name);
        Forget();
        fake_->SetOutInts("PlayM4_GetPictureSize", {704, 576});
        fake_->SetOutBytes("PlayM4_GetJPEG", JpegBytes(1500));
        EXPECT_FALSE(engine_->CatchPic(name));
        EXPECT_TRUE(CallsAre(Calls(), {}));
        EXPECT_EQ(ReadFile(recording), "the recording");
    }
}

// Each case stops at the step it names. A negative or oversized picture size ends the snapshot
// before GetJPEG is asked; a refused or too long JPEG ends it after.
TEST_F(HikEngineTest, CatchPicFailuresWriteNoFile)
{
    TempFolder folder;
    const std::string name = folder.File("snap.jpg");
    const struct {
        const char *what;
        std::function<void(FakeLibrary &)> script;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"picture size unknown", [](FakeLibrary &f) { f.SetResult("PlayM4_GetPictureSize", 0); },
         {C("GetPictureSize", {3, kAny, kAny})}},
        {"no picture size written", [](FakeLibrary &) {}, {C("GetPictureSize", {3, kAny, kAny})}},
        {"negative picture size", [](FakeLibrary &f) { f.SetOutInts("PlayM4_GetPictureSize", {-16, 16}); },
         {C("GetPictureSize", {3, kAny, kAny})}},
        {"picture too large for one buffer",
         [](FakeLibrary &f) { f.SetOutInts("PlayM4_GetPictureSize", {100000, 100000}); },
         {C("GetPictureSize", {3, kAny, kAny})}},
        {"JPEG refused",
         [](FakeLibrary &f) {
             // The fake holds bytes to hand back, yet the call answers 0; the bytes must not reach
             // a file.
             f.SetOutInts("PlayM4_GetPictureSize", {16, 16});
             f.SetOutBytes("PlayM4_GetJPEG", JpegBytes(2000));
             f.SetResult("PlayM4_GetJPEG", 0);
         },
         {C("GetPictureSize", {3, kAny, kAny}), C("GetJPEG", {3, kAny, 2102, kAny})}},
        {"JPEG length beyond the buffer",
         [](FakeLibrary &f) {
             // 3000 bytes do not fit the 2102-byte buffer offered for 16 x 16, so the engine
             // refuses the length.
             f.SetOutInts("PlayM4_GetPictureSize", {16, 16});
             f.SetOutBytes("PlayM4_GetJPEG", JpegBytes(3000));
         },
         {C("GetPictureSize", {3, kAny, kAny}), C("GetJPEG", {3, kAny, 2102, kAny})}},
    };
    // The port is taken once; Forget in the loop clears only the fake's calls and scripts, so
    // every case still expects port 3.
    TakePort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        c.script(*fake_);
        EXPECT_FALSE(engine_->CatchPic(name));
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
        // Every case uses the same name, so this also shows that no earlier case left a file
        // behind.
        EXPECT_FALSE(FileExists(name));
    }
}

// The library answers succeed here, so only the creation of the file in a folder that does not
// exist fails.
TEST_F(HikEngineTest, CatchPicReportsAFileThatCannotBeCreated)
{
    TempFolder folder;
    TakePort();
    fake_->SetOutInts("PlayM4_GetPictureSize", {16, 16});
    fake_->SetOutBytes("PlayM4_GetJPEG", JpegBytes(1500));
    EXPECT_FALSE(engine_->CatchPic(folder.File("missing-folder/snap.jpg")));
}

// --- SaveClip -----------------------------------------------------------------------------------

class HikClipTest : public HikEngineTest {
public:
    // Writes a 100000-byte recording and opens it, so the engine's file name points at a real file
    // for the clip copy to read and to compare clip targets with.
    void SetUp() override
    {
        HikEngineTest::SetUp();
        recording_ = folder_.File("recording.mp4");
        content_ = MakeRecordingBytes(100000);
        WriteFile(recording_, content_);
        OpenQuietly(recording_);
    }

    // Only the head length and each record's offset reach the clip range; the frame numbers and
    // times are filled so that the records are complete.
    void ScriptKeyFrames(int32_t start, int32_t end, uint32_t headLength = 40)
    {
        fake_->SetResult("PlayM4_GetFileHeadLength", headLength);
        fake_->SetOutBytes("PlayM4_GetKeyFramePos", FramePosRecord(start, 10, 1000));
        fake_->SetOutBytes("PlayM4_GetNextKeyFramePos", FramePosRecord(end, 90, 9000));
    }

    TempFolder folder_;
    std::string recording_;
    std::string content_;
};

// The engine hands the shared clip copy the head length and the two key
// frames' offsets its library names (ClipCopyTest and ClipSaveTest test what
// the copy makes of them). The recording here is numbered bytes, which no
// reader opens: the copy refuses it, and says so.
TEST_F(HikClipTest, HandsTheHeadAndTheKeyFrameRangeToTheClipCopy)
{
    // The engine passes each range on unchanged, even a start after the end or an end past the
    // file, and leaves judging them to the copy.
    const struct {
        const char *what;
        int32_t start;
        int32_t end;
        uint32_t head;
    } cases[] = {
        {"a range", 1000, 5000, 40},
        {"a head longer than the buffer", 30000, 31000, 25000},
        {"end before start", 5000, 1000, 40},
        {"end past the recording", 90000, 150000, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clip = folder_.File("clip.mp4");
        Forget();
        ScriptKeyFrames(c.start, c.end, c.head);
        ClearLastClipReport();
        // The clip's times reach the key-frame calls multiplied by 1000 (12 becomes 12000, 34
        // becomes 34000), and the head length is asked only after both key frames are found.
        EXPECT_FALSE(engine_->SaveClip(clip, 12, 34));
        EXPECT_TRUE(CallsAre(Calls(), {C("GetKeyFramePos", {3, 12000, 2, kAny}),
                                       C("GetNextKeyFramePos", {3, 34000, 2, kAny}), C("GetFileHeadLength")}));
        EXPECT_EQ(LastClipReport().range, (ClipRange{c.head, c.start, c.end}));
        EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
        EXPECT_FALSE(FileExists(clip));
    }
    // No case, however odd its range, changed the recording.
    EXPECT_EQ(ReadFile(recording_), content_);
}

// A missing end key frame ends SaveClip before the head length is asked and before the copy runs,
// so the report keeps the None left by the clear.
TEST_F(HikClipTest, WithoutAnEndKeyFrameNothingIsTouched)
{
    const std::string clip = folder_.File("clip.mp4");
    ScriptKeyFrames(1000, 5000);
    fake_->SetResult("PlayM4_GetNextKeyFramePos", 0);
    ClearLastClipReport();
    EXPECT_FALSE(engine_->SaveClip(clip, 1, 2));
    EXPECT_TRUE(CallsAre(Calls(), {C("GetKeyFramePos", {3, 1000, 2, kAny}),
                                   C("GetNextKeyFramePos", {3, 2000, 2, kAny})}));
    EXPECT_FALSE(FileExists(clip));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::None) << "no copy was asked for";
}

// With no start key frame the head length, 40, stands in for the start offset; only the range is
// checked here, not the answer.
TEST_F(HikClipTest, WithoutAStartKeyFrameTheClipStartsAfterTheHead)
{
    ScriptKeyFrames(1000, 5000);
    fake_->SetResult("PlayM4_GetKeyFramePos", 0);
    engine_->SaveClip(folder_.File("clip.mp4"), 1, 2);
    EXPECT_EQ(LastClipReport().range, (ClipRange{40, 40, 5000}));
}

// The key frames are scripted once for all three saves below, which run in turn without Forget.
TEST_F(HikClipTest, FailuresOfTheCopyAnswerFalse)
{
    ScriptKeyFrames(1000, 5000);
    // Onto the recording itself: refused, the recording unchanged.
    EXPECT_FALSE(engine_->SaveClip(recording_, 1, 2));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetIsRecording);
    EXPECT_EQ(ReadFile(recording_), content_);
    // A clip file that cannot be created.
    EXPECT_FALSE(engine_->SaveClip(folder_.File("missing-folder/clip.mp4"), 1, 2));
    // A recording that has gone.
    std::filesystem::remove(recording_);
    // With the recording removed the copy cannot read it and creates no clip.
    EXPECT_FALSE(engine_->SaveClip(folder_.File("clip.mp4"), 1, 2));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
    EXPECT_FALSE(FileExists(folder_.File("clip.mp4")));
}

// --- SetDisplayRegion -------------------------------------------------------------------------

TEST_F(HikEngineTest, SwitchingTheRegionOffPassesNoRectangle)
{
    // Switching the region off skips the picture size, passes no rectangle and leaves the caller's
    // rectangle untouched.
    TakePort();
    for (const int64_t answer : {1, 0}) {
        SCOPED_TRACE(answer);
        Forget();
        fake_->SetResult("PlayM4_SetDisplayRegion", answer);
        pf_rect rect{1, 2, 3, 4};
        // The answer follows SetDisplayRegion's result, 1 or 0, although RefreshPlay is called
        // after it.
        EXPECT_EQ(engine_->SetDisplayRegion(&rect, false), answer != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {3, 0, 0, Ptr(video_.Handle()), 1}),
                                       C("RefreshPlay", {3})}));
        EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
                  (std::vector<int32_t>{1, 2, 3, 4}));
    }
}

// Each coordinate is scaled by picture size over the 640 x 480 client area and rounded half to
// even: 704/640 takes 10 and 20 to 11 and 22, 576/480 takes 20 and 30 to 24 and 36, and halving
// takes 1, 3, 5, 7 to 0.5, 1.5, 2.5, 3.5, rounded to 0, 2, 2, 4.
TEST_F(HikEngineTest, TheRegionIsScaledToPicturePixels)
{
    const struct {
        const char *what;
        int32_t pictureWidth, pictureHeight;
        pf_rect rect;
        std::vector<int32_t> expected;
    } cases[] = {
        {"a rectangle 10 pixels wide", 704, 576, {10, 20, 20, 30}, {11, 24, 22, 36}},
        {"halves to the even neighbour", 320, 240, {1, 3, 5, 7}, {0, 2, 2, 4}},
        {"the whole window", 1280, 960, {0, 0, 640, 480}, {0, 0, 1280, 960}},
    };
    TakePort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        fake_->SetOutInts("PlayM4_GetPictureSize", {c.pictureWidth, c.pictureHeight});
        pf_rect rect = c.rect;
        EXPECT_TRUE(engine_->SetDisplayRegion(&rect, true));
        EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}), c.expected);
        EXPECT_TRUE(CallsAre(Calls(), {C("GetPictureSize", {3, kAny, kAny}),
                                       C("SetDisplayRegion", {3, 0, Ptr(&rect), Ptr(video_.Handle()), 1}),
                                       C("RefreshPlay", {3})}));
        // The rectangle the fake recorded at the time of the call matches, so the library received
        // the scaled values, not only the caller afterwards.
        EXPECT_EQ(Calls()[1].rect, c.expected);
    }
}

// A refused region still gets one RefreshPlay before the false is answered.
TEST_F(HikEngineTest, TheRegionCallsResultIsAnsweredAfterTheRefresh)
{
    TakePort();
    fake_->SetOutInts("PlayM4_GetPictureSize", {704, 576});
    fake_->SetResult("PlayM4_SetDisplayRegion", 0);
    pf_rect rect{10, 10, 100, 100};
    EXPECT_FALSE(engine_->SetDisplayRegion(&rect, true));
    EXPECT_EQ(fake_->Count("PlayM4_RefreshPlay"), 1);
}

// Without a picture size, a client area of nonzero width and height, or a video window, the engine
// stops after GetPictureSize and leaves the rectangle as it was.
TEST_F(HikEngineTest, TheRegionCannotBeScaledWithoutSizes)
{
    const struct {
        const char *what;
        bool pictureSizeKnown;
        int32_t clientWidth, clientHeight;
        bool withVideoWindow;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"picture size unknown", false, 640, 480, true, {C("GetPictureSize", {3, kAny, kAny})}},
        {"client area without width", true, 0, 480, true, {C("GetPictureSize", {3, kAny, kAny})}},
        {"client area without height", true, 640, 0, true, {C("GetPictureSize", {3, kAny, kAny})}},
        {"no video window", true, 640, 480, false, {C("GetPictureSize", {3, kAny, kAny})}},
    };
    TakePort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        // The client size and window set here stay for later cases, so every case sets both again.
        video_.SetClientSize(c.clientWidth, c.clientHeight);
        engine_->FVideoWnd = c.withVideoWindow ? video_.Handle() : nullptr;
        if (c.pictureSizeKnown)
            fake_->SetOutInts("PlayM4_GetPictureSize", {704, 576});
        else
            fake_->SetResult("PlayM4_GetPictureSize", 0);
        pf_rect rect{10, 20, 30, 40};
        EXPECT_FALSE(engine_->SetDisplayRegion(&rect, true));
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
        EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
                  (std::vector<int32_t>{10, 20, 30, 40}));
    }
    Forget();
    // A null rectangle is refused before any library call.
    EXPECT_FALSE(engine_->SetDisplayRegion(nullptr, true));
    EXPECT_TRUE(CallsAre(Calls(), {}));
}
