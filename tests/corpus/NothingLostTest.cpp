// Nothing the player does loses a recording: SaveClip onto the recording it
// plays is refused under every spelling of its name (the same path, a
// symbolic link, "./" and "..", a hard link); a snapshot never replaces the
// recording; a clip or snapshot that fails half-way leaves no file behind
// and keeps an older file of that name as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "CorpusSupport.h"
#include "EngineFactory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corpustest {
namespace {

std::set<std::string> Listing(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

// Files written by this process may not grow beyond `bytes` while it lives:
// every write past that fails, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, previous_);
    }
    bool Set() const { return set_; }

private:
    rlimit old_{};
    sighandler_t previous_ = SIG_DFL;
    bool set_ = false;
};

class NothingLost : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        recording_ = folder_.File(std::string("recording.") + GetParam());
        ASSERT_TRUE(MakeRecording(GetParam(), recording_, 50, "320x240"));
        hash_ = FileHash(recording_);
        engine_ = NewEngineForSeries(DetectSeries(recording_, 0, 0));
        engine_->FVideoWnd = panel_.Handle();
        engine_->SetPort(0);
        ASSERT_TRUE(Guarded(dog_, "OpenFile", [&] { return engine_->OpenFile(recording_); }));
        // Paused on a picture in the middle, where a snapshot has something to show.
        Guarded(dog_, "Play", [&] { return engine_->Play(); });
        Guarded(dog_, "Pause", [&] { return engine_->Pause(true); });
        Guarded(dog_, "SetCurrentFrameNum", [&] { return engine_->SetCurrentFrameNum(25); });
    }
    void TearDown() override
    {
        if (engine_)
            Guarded(dog_, "CloseFile", [&] { return engine_->CloseFile(true); });
        engine_.reset();
    }

    // The recording under every other name that leads to it.
    std::vector<std::string> Spellings()
    {
        const fs::path folder(folder_.Path());
        const std::string name = fs::path(recording_).filename().string();
        fs::create_directories(folder / "sub");
        fs::create_symlink(recording_, folder / "link");
        fs::create_hard_link(recording_, folder / "hard");
        return {recording_,
                (folder / "." / name).string(),
                (folder / "sub" / ".." / name).string(),
                (folder / "link").string(),
                (folder / "hard").string(),
                fs::relative(recording_).string()};
    }

    TempFolder folder_{"nothing_lost"};
    Watchdog dog_;
    RecordingWindow panel_{320, 240};
    std::string recording_;
    uint64_t hash_ = 0;
    std::unique_ptr<TRPCBase> engine_;
};

TEST_P(NothingLost, SaveClipOntoTheRecordingIsRefusedUnderEveryName)
{
    for (const std::string &target : Spellings()) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(Guarded(dog_, "SaveClip", [&] { return engine_->SaveClip(target, 0, 1); }));
        EXPECT_EQ(FileHash(recording_), hash_) << "the recording was changed";
        EXPECT_EQ(FileHash(target), hash_) << "the name no longer leads to the recording";
    }
    // Anywhere else the clip is written: the refusals above were no accident.
    const std::string clip = folder_.File("clip");
    EXPECT_TRUE(Guarded(dog_, "SaveClip", [&] { return engine_->SaveClip(clip, 0, 1); }));
    EXPECT_GT(fs::file_size(clip), 0u);
}

TEST_P(NothingLost, ASnapshotNeverReplacesTheRecording)
{
    for (const std::string &target : Spellings()) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(Guarded(dog_, "CatchPic", [&] { return engine_->CatchPic(target); }));
        EXPECT_EQ(FileHash(recording_), hash_) << "the recording was changed";
        EXPECT_EQ(FileHash(target), hash_) << "the name no longer leads to the recording";
    }
    const std::string snapshot = folder_.File("snapshot.jpg");
    EXPECT_TRUE(Guarded(dog_, "CatchPic", [&] { return engine_->CatchPic(snapshot); }));
    EXPECT_GT(fs::file_size(snapshot), 1024u);
}

TEST_P(NothingLost, AFailedClipOrSnapshotLeavesNoFileAndKeepsAnOlderOne)
{
    const std::string older = folder_.File("older.jpg");
    std::ofstream(older) << "an older file of that name";
    const uint64_t olderHash = FileHash(older);
    const std::string missingFolder = folder_.File("missing/clip");
    const std::set<std::string> before = Listing(folder_.Path());
    bool clip = true, clipOverOlder = true, snapshot = true, snapshotOverOlder = true, clipNowhere = true,
         snapshotNowhere = true;
    {
        // Every picture and clip of this recording is larger than 1500 bytes
        // (a snapshot must be over 1024), so each write stops half-way.
        FileSizeLimit limit(1500);
        ASSERT_TRUE(limit.Set());
        clip = Guarded(dog_, "SaveClip", [&] { return engine_->SaveClip(folder_.File("clip"), 0, 1); });
        clipOverOlder = Guarded(dog_, "SaveClip", [&] { return engine_->SaveClip(older, 0, 1); });
        snapshot = Guarded(dog_, "CatchPic", [&] { return engine_->CatchPic(folder_.File("snapshot.jpg")); });
        snapshotOverOlder = Guarded(dog_, "CatchPic", [&] { return engine_->CatchPic(older); });
    }
    clipNowhere = Guarded(dog_, "SaveClip", [&] { return engine_->SaveClip(missingFolder, 0, 1); });
    snapshotNowhere = Guarded(dog_, "CatchPic", [&] { return engine_->CatchPic(missingFolder); });
    EXPECT_FALSE(clip);
    EXPECT_FALSE(clipOverOlder);
    EXPECT_FALSE(snapshot);
    EXPECT_FALSE(snapshotOverOlder);
    EXPECT_FALSE(clipNowhere);
    EXPECT_FALSE(snapshotNowhere);
    EXPECT_EQ(Listing(folder_.Path()), before) << "a half-written file was left behind";
    EXPECT_EQ(FileHash(older), olderHash) << "the older file was lost";
    EXPECT_EQ(FileHash(recording_), hash_);
}

INSTANTIATE_TEST_SUITE_P(Series, NothingLost, ::testing::Values("hik", "dah", "hxv", "xmv", "tan"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace corpustest
