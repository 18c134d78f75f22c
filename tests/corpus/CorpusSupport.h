// What the corpus suites share: a watchdog that turns a hung call into a
// failed test, file hashes, generated recordings and corpora, and one file
// driven through the engine the window would choose, with its real library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RealPlayCore.h"
#include "RecordingWindow.h"

namespace corpustest {

// Ends the program with a message naming the call when a call armed with
// Guard takes longer than its bound: a hang fails the test instead of CI.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void Arm(const std::string &what, std::chrono::milliseconds bound);
    void Disarm();

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_{};
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Runs `call` with the watchdog armed for `bound`.
template <typename Call>
auto Guarded(Watchdog &dog, const std::string &what, Call &&call,
             std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    struct Disarm {
        Watchdog &dog;
        ~Disarm() { dog.Disarm(); }
    };
    dog.Arm(what, bound);
    Disarm disarm{dog};
    return call();
}

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string &prefix);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// FNV-1a over the file's bytes, with its size folded in; 0 when unreadable.
uint64_t FileHash(const std::string &path);
std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// A short synthetic recording of `series` (hik, dah, hxv, xmv, tan) written
// by mkrecording; false when the tool failed.
bool MakeRecording(const std::string &series, const std::string &path, int frames = 40,
                   const std::string &size = "160x120");

struct CorpusEntry {
    std::string path;
    std::string kind;
    bool mustFail = false;
    int minFrames = 0;
};

// Runs mkcorpus on `recording` (with `other`'s head for the swapped-head
// variant) into `folder` and answers the files it listed.
std::vector<CorpusEntry> MakeCorpus(const std::string &recording, const std::string &other, const std::string &folder,
                                    int seed, int flips, int cuts);

// What a file came to in the engine.
struct Outcome {
    bool opened = false;
    uint32_t frames = 0;
    bool reachedEnd = false;
    bool snapshot = false;  // CatchPic answered true
};

// Does with `path` what a user does in the window: the series from the file's
// first bytes, its engine on port 0 with the real library, open, play at 16x
// to the end (bounded), pause, seek, step forward and back, snapshot into
// `scratch`, save a clip into `scratch`, close. Every call is guarded by
// `dog`; gtest failures are added for false successes (a snapshot or clip
// answered true without its file, a file written when false was answered, a
// call that answered true on a file that did not open).
Outcome Exercise(const std::string &path, const std::string &scratch, Watchdog &dog);

}  // namespace corpustest
