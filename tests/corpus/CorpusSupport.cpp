/*
 * Supports the corpus tests with a watchdog thread that ends the process when an armed deadline
 * passes, a temporary folder removed with its contents, and helpers for hashing, reading and
 * writing bytes. It runs the recording and corpus tools through the shell and parses the corpus
 * tools' listing. Exercise drives one file through a player engine in the order a window would use
 * it. Each engine call goes through Guarded with the shared Watchdog and a name of the file and
 * call. Along the way, Exercise checks that failed calls leave no files and that reported
 * successes come with real output.
 */
#include "CorpusSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "EngineFactory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corpustest {

// The watching thread starts at once and waits, unarmed, until Arm or destruction wakes it.
Watchdog::Watchdog() : thread_([this] { Watch(); }) {}

// stop_ is set under the lock so the thread cannot miss it between its check and its wait. The
// thread is then woken and joined.
Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Records what is being waited on and a deadline measured from now. It then wakes the thread so
// that it waits for this deadline instead of the old one, or none.
void Watchdog::Arm(const std::string &what, std::chrono::milliseconds bound)
{
    {
        std::lock_guard lock(mutex_);
        what_ = what;
        deadline_ = std::chrono::steady_clock::now() + bound;
        armed_ = true;
    }
    changed_.notify_all();
}

// Does not wake the thread. At the old deadline the thread finds armed_ false and goes back to
// waiting.
void Watchdog::Disarm()
{
    std::lock_guard lock(mutex_);
    armed_ = false;
}

// Armed, the thread waits until the deadline and ends the process only if the wait timed out, the
// watchdog is still armed, and the clock has really passed the deadline. A wake from Arm, Disarm
// or a spurious wake loops and re-checks against the current deadline.
void Watchdog::Watch()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            std::fprintf(stderr, "\nHANG: %s did not return in time\n", what_.c_str());
            // _Exit runs no cleanup, so stderr is flushed by hand first.
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
}

TempFolder::TempFolder(const std::string &prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place and creates the folder; if it fails, path_ stays empty.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempFolder::~TempFolder()
{
    // Every error goes into this code and is dropped, so the destructor never throws and skips
    // what it cannot reach.
    std::error_code ignored;
    // Whatever a test left unreadable is made removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

uint64_t FileHash(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    // Each byte is xor'ed in and then multiplied by the constant, and the byte count is mixed in
    // at the end. A file that cannot be opened hashes to 0.
    uint64_t hash = 1469598103934665603ull;
    uint64_t size = 0;
    char buffer[65536];
    // The loop also runs for the last, short read, where read fails but gcount still reports the
    // bytes it got.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<uint8_t>(buffer[i])) * 1099511628211ull;
            ++size;
        }
    }
    return (hash ^ size) * 1099511628211ull;
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Creates or truncates the file; write errors are not reported.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool MakeRecording(const std::string &series, const std::string &path, int frames, const std::string &size)
{
    // Records at 25 frames per second with a key frame every 10 frames and discards the tool's
    // output. Success needs exit status 0 and a non-empty file; file_size is asked only after the
    // tool succeeds.
    const std::string command = std::string(MKRECORDING_PATH) + " --series " + series +
                                " --synthetic --fps 25 --gop 10 --frames " + std::to_string(frames) + " --size " +
                                size + " '" + path + "' > /dev/null";
    return std::system(command.c_str()) == 0 && fs::file_size(path) > 0;
}

std::vector<CorpusEntry> MakeCorpus(const std::string &recording, const std::string &other, const std::string &folder,
                                    int seed, int flips, int cuts)
{
    // --other is passed only when another recording is given. If the tool fails, the result is an
    // empty list.
    std::string command = std::string(MKCORPUS_PATH) + " --seed " + std::to_string(seed) + " --flips " +
                          std::to_string(flips) + " --cuts " + std::to_string(cuts);
    if (!other.empty())
        command += " --other '" + other + "'";
    command += " '" + recording + "' '" + folder + "' > /dev/null";
    std::vector<CorpusEntry> entries;
    if (std::system(command.c_str()) != 0)
        return entries;
    std::ifstream list(folder + "/corpus.txt");
    std::string line;
    // Each line of corpus.txt gives a file's name, kind, expected outcome and minFrames. Only an
    // expected outcome of "fail" sets mustFail.
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        CorpusEntry entry;
        std::string name, expect;
        fields >> name >> entry.kind >> expect >> entry.minFrames;
        entry.path = folder + "/" + name;
        entry.mustFail = expect == "fail";
        entries.push_back(entry);
    }
    return entries;
}

namespace {

bool LooksLikeJpeg(const std::string &path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Requires more than four bytes, opening with the JPEG start marker FF D8.
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

}  // namespace

Outcome Exercise(const std::string &path, const std::string &scratch, Watchdog &dog)
{
    Outcome outcome;
    const std::string name = fs::path(path).filename().string();
    auto call = [&](const char *what, auto &&body) { return Guarded(dog, name + ": " + what, body); };

    // What the window does: the series from the first bytes, then its engine.
    const TDeviceSeries series = call("DetectSeries", [&] { return DetectSeries(path, 0, 0); });
    std::unique_ptr<TRPCBase> engine = call("engine", [&] { return NewEngineForSeries(series); });
    RecordingWindow panel(320, 240);
    RecordingWindow notify;
    // Pictures go to a 320 x 240 window, and the engine is given the second window's handle and
    // WM_PLAYEND as its notice, which the wait below counts.
    engine->FVideoWnd = panel.Handle();
    engine->SetPort(0);
    engine->SetNotifyMessage(notify.Handle(), WM_PLAYEND);

    const std::string snapshot = scratch + "/" + name + ".jpg";
    const std::string clip = scratch + "/" + name + ".clip";
    outcome.opened = call("OpenFile", [&] { return engine->OpenFile(path); });
    if (!outcome.opened) {
        // A clear failure: nothing answers as if a file were open.
        EXPECT_FALSE(engine->FOpened);
        EXPECT_FALSE(call("Play", [&] { return engine->Play(); }));
        EXPECT_EQ(call("GetFileTotalFrames", [&] { return engine->GetFileTotalFrames(); }), 0u);
        EXPECT_FALSE(call("CatchPic", [&] { return engine->CatchPic(snapshot); }));
        EXPECT_FALSE(fs::exists(snapshot)) << "a snapshot written for a file that did not open";
        // Even after a failed open the engine is closed, and the outcome records only that the
        // file did not open.
        call("CloseFile", [&] { return engine->CloseFile(true); });
        return outcome;
    }

    outcome.frames = call("GetFileTotalFrames", [&] { return engine->GetFileTotalFrames(); });
    const uint32_t seconds = call("GetFileTime", [&] { return engine->GetFileTime(); });
    const bool playing = call("Play", [&] { return engine->Play(); });
    call("SetSound", [&] { return engine->SetSound(true); });
    for (int i = 0; i < 4; ++i)
        call("Fast", [&] { return engine->Fast(); });  // four levels up: 16x
    // Only a file that started playing is waited on, for one WM_PLAYEND within 8 seconds.
    if (playing) {
        // A few seconds at 16x covers a minute of recording; ours are 2 s.
        outcome.reachedEnd = call("play to the end", [&] { return notify.WaitForMessages(WM_PLAYEND, 1, 8s); });
    }

    // Paused, the engine goes through seeks, frame steps both ways, a time past the end and back
    // to frame 0. The answers to these calls are not checked.
    call("Pause", [&] { return engine->Pause(true); });
    call("SetCurrentFrameNum", [&] { return engine->SetCurrentFrameNum(static_cast<int32_t>(outcome.frames / 2)); });
    for (int i = 0; i < 3; ++i)
        call("FrameStep", [&] { return engine->FrameStep(); });
    for (int i = 0; i < 4; ++i)
        call("FrameBack", [&] { return engine->FrameBack(); });
    call("SetPlayedTime", [&] { return engine->SetPlayedTime(static_cast<int32_t>(seconds / 2)); });
    call("SetPlayedTime", [&] { return engine->SetPlayedTime(static_cast<int32_t>(seconds + 10)); });
    call("SetCurrentFrameNum", [&] { return engine->SetCurrentFrameNum(0); });
    call("GetCurrentFrameNum", [&] { return engine->GetCurrentFrameNum(); });
    call("GetPlayedTime", [&] { return engine->GetPlayedTime(); });

    // A true answer must leave a JPEG at snapshot; a false one must leave no file at all.
    outcome.snapshot = call("CatchPic", [&] { return engine->CatchPic(snapshot); });
    if (outcome.snapshot) {
        EXPECT_TRUE(LooksLikeJpeg(snapshot)) << "CatchPic answered true without a picture in " << snapshot;
    } else {
        EXPECT_FALSE(fs::exists(snapshot)) << "CatchPic answered false but left " << snapshot;
    }
    // The clip spans 0 to the file's length in seconds, with at least 1, and a failed save must
    // leave no clip behind.
    const bool clipped =
        call("SaveClip", [&] { return engine->SaveClip(clip, 0, static_cast<int32_t>(std::max(seconds, 1u))); });
    if (!clipped) {
        EXPECT_FALSE(fs::exists(clip)) << "SaveClip answered false but left " << clip;
    }

    call("Stop", [&] { return engine->Stop(); });
    call("CloseFile", [&] { return engine->CloseFile(true); });
    // Destroying the engine is also guarded, as a call that may hang.
    call("engine end", [&] {
        engine.reset();
        return 0;
    });
    // The outputs are removed so that the scratch folder does not grow from file to file; removal
    // errors are ignored.
    std::error_code ignored;
    fs::remove(snapshot, ignored);
    fs::remove(clip, ignored);
    return outcome;
}

}  // namespace corpustest
