// The playback pipeline of one open port:
//
//   DemuxerThread --(video packets, bounded)--> VideoDecoder --(FrameQueue)--> video thread: commands, clock --> Presenter
//                 \-(audio packets, bounded)--> AudioPlayer --> SDL
//   index thread: reads the file once more to index every frame and key frame
//
// Every seek bumps a serial number; each stage drops packets and pictures of
// an older serial. Operations from the API thread are posted to the video
// thread as commands; steps and seeks wait (bounded) until their frame is on
// display, so that the next query sees it. Nothing waits for the index: until
// it is complete, seeks go by time stamps and frames are numbered by their
// time; queries answer from the container's duration and the frame rate.
// The video thread keeps the decoded frames of the current group of pictures
// (within a memory bound), which makes a step back exact and cheap;
// otherwise it seeks to the previous key frame and decodes forward.
//
// Thread-safety: the public operations are meant for one API thread at a
// time (the port's lock); queries may come from any thread. Destruction
// stops and joins every thread from any state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AudioPlayer.h"
#include "CommandReply.h"
#include "ContainerReader.h"
#include "DemuxerThread.h"
#include "FrameCache.h"
#include "FrameIndex.h"
#include "FrameIndexer.h"
#include "FrameQueue.h"
#include "PacketQueue.h"
#include "PictureSettings.h"
#include "PlaybackClock.h"
#include "RawLandingEstimate.h"
#include "SeekLanding.h"
#include "StreamSource.h"
#include "VideoDecoder.h"
#include "Presenter.h"
#include "playback/include/pf_window.h"

namespace playback {

// What the pipeline tells its port, on the pipeline's own threads.
class PipelineEvents {
public:
    virtual ~PipelineEvents() = default;
    virtual void OnFileEnd() = 0;                 // video thread, once per end
    virtual void OnIndexReady() = 0;              // index thread, once per file
    virtual PictureSettings CurrentSettings() = 0;  // video thread, per picture
};

class Pipeline {
public:
    // Pictures decoded ahead of the presenter, in the queue between the
    // decoder thread and the video thread (besides the next picture, which
    // the video thread holds until it is due, and those finished inside the
    // codec's frame threads). At 1x and slower a picture comes every 40 ms
    // or so and the codec's threads finish pictures far faster: one waiting
    // is enough, and every one more is a full-size picture (3 MB at 1080p)
    // held all the time. Fast play and landings decode flat out and the
    // presenter takes pictures in bursts: there the queue is deeper.
    static constexpr size_t kDecodedPictures = 1;
    static constexpr size_t kDecodedPicturesFlatOut = 3;
    static constexpr size_t kFrameCacheBytes = 160 * 1024 * 1024;  // decoded pictures kept for stepping back
    static constexpr size_t kFramesBehindWhilePlaying = 2;        // pictures kept behind the one shown while playing
    static constexpr int kMinRateLevel = -4;  // 1/16x
    static constexpr int kMaxRateLevel = 4;   // 16x

    // How long OpenFile waits for the first picture: a file whose data
    // decodes to nothing in this time is refused.
    static constexpr std::chrono::milliseconds kFirstPictureTimeout{10'000};

    // Opens a recording file: its series' reader first, then any reader.
    // Answers null, an error code (PLAYAPI_ERR_*) and the reason (`why`,
    // when given: the readers', or no decoder, no first picture in time,
    // no picture before the data ends) when nothing playable could be
    // opened.
    // `camera`: the position in the reader's Cameras() of the camera to
    // play (0, the first, by default); the index reads the same camera.
    static std::unique_ptr<Pipeline> OpenFile(const std::string &path, int preferredSeries,
                                              PipelineEvents *events, int *error, Failure *why = nullptr,
                                              int camera = 0,
                                              std::chrono::milliseconds firstPicture = kFirstPictureTimeout);
    // Opens a stream whose data comes through InputData; `head` is the
    // recording's file head (it is the first data the reader sees).
    static std::unique_ptr<Pipeline> OpenStream(const uint8_t *head, size_t headSize, size_t bufferSize,
                                                int preferredSeries, PipelineEvents *events);
    ~Pipeline();
    // Tells every thread to stop and wakes every waiter (queries answer at
    // once from then on); the destructor then joins. Any thread, repeatable.
    void Shutdown();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Transport. All answer false when the operation could not be done.
    bool Play(pf_window *window);
    bool Pause(bool pause);
    bool Stop();
    int Faster();  // the new rate level
    int Slower();
    int RateLevel() const { return rateLevel_.load(); }
    bool StepForward();
    bool StepBack();
    // False with the reason in `why`, when given: a stream, no index to go
    // by, no picture in time, or none there.
    bool SeekToFrame(int64_t frame, Failure *why = nullptr);
    bool SeekToTimeMs(int64_t ms, Failure *why = nullptr);
    bool Refresh();
    // How long a command waits for the video thread before it is withdrawn
    // and answers false (20 s unless set).
    void SetCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout_ = timeout; }

    // Sound: heard only while playing at normal speed.
    void SetSound(bool on);
    void SetVolume(uint16_t volume);

    // Queries.
    bool IsStream() const { return stream_ != nullptr; }
    bool AtEnd() const { return mode_.load() == Mode::Ended; }
    // Exact once the index is complete; until then estimated from the
    // container's duration and the frame rate. -1 when unknown. Never wait.
    int64_t FrameCount();
    int64_t DurationMs();
    int64_t PlayedMs() const;
    int64_t CurrentFrame() const;  // -1 before the first picture
    double FrameRate() const;
    bool PictureSize(int *width, int *height) const;
    AVFramePtr CurrentPicture() const;  // a reference to the picture on display
    // The recorder's clock of the picture on display: from the complete
    // index when it has clocks (the clock of the recording read from its
    // start, whatever seeks came since), else as the picture's packet
    // carried it; -1 when unknown or nothing is shown yet.
    int64_t PictureClockMs() const;
    // The clock of the first and of the last picture: from the complete
    // index, else as the reader found them at open; false when unknown.
    bool ClockRange(int64_t *firstMs, int64_t *lastMs) const;
    // The cameras of the recording (channel numbers, ascending; empty: one)
    // and the one played.
    std::vector<int> Cameras() const;
    int Camera() const { return camera_; }
    // The window this pipeline was last played into; null before any Play.
    pf_window *PlayWindow() const { return playWindow_.load(); }
    // The index when it is complete, else null; never waits.
    std::shared_ptr<const FrameIndex> IndexIfReady() const { return indexer_.IfReady(); }
    // An index that `settles` accepts: the part read so far while it is
    // built, as soon as it does (waiting until the reading gets that far,
    // at most `bound`), or the complete one; null for streams, unreadable
    // files and when the bound ran out first (then *late is set).
    std::shared_ptr<const FrameIndex> IndexSettling(
        const std::function<bool(const FrameIndex &)> &settles,
        std::chrono::milliseconds bound = std::chrono::milliseconds::max(), bool *late = nullptr) const
    {
        return indexer_.Settling(settles, bound, late);
    }
    int64_t HeadLength() const;
    const ContainerFormat *Format() const { return format_; }
    int DecodedFramesBuffered() const;

    // Stream mode.
    bool InputData(const uint8_t *data, size_t size);
    size_t SourceRemaining() const;
    void ResetSource();
    void SetSourceLowWater(size_t threshold, std::function<void(size_t remaining)> notice);
    void RearmSourceLowWater();

    // The recording file the pipeline reads; empty for a stream.
    const std::string &Path() const { return path_; }

private:
    enum class Mode { Idle, Playing, Paused, Ended };
    enum class CommandType { Play, Pause, Resume, Stop, Rate, StepForward, StepBack, SeekFrame, Refresh };
    struct Command {
        CommandType type;
        int64_t value = 0;
        pf_window *window = nullptr;
        std::shared_ptr<CommandReply> done;
    };
    using Frame = CachedFrame;
    enum class DecodeResult { Frame, End, Interrupted };

    Pipeline(PipelineEvents *events, int preferredSeries);
    void Start();

    // Posts a command and waits for its answer; false when it was answered
    // false or not in time (then `why`, when given, says which).
    bool Submit(CommandType type, int64_t value = 0, pf_window *window = nullptr, Failure *why = nullptr);
    // Why the first picture did not come (OpenFile): `answered` false when
    // the wait ran out.
    Failure WhyNoFirstPicture(bool answered, std::chrono::milliseconds waited) const;
    bool OnOwnThread() const;

    ContainerReader *OpenReader();
    void VideoThread();

    // Video thread.
    bool HandleCommands();
    void Handle(Command &command);  // one handler per command type:
    void OnPlay(Command &command);
    void OnPause(Command &command);
    void OnResume(Command &command);
    void OnStop(Command &command);
    void OnRate(Command &command);
    void OnRefresh(Command &command);
    void OnStepForward(Command &command);
    void OnStepBack(Command &command);
    void OnSeek(Command &command);
    void WaitForWork();
    bool WaitUntil(PlaybackClock::WallClock::time_point due);
    bool OpenVideoDecoder();
    DecodeResult DecodeNext(Frame &out);
    void AppendFrame(Frame frame);
    void ShowFrame(size_t position, bool present);
    void PresentCurrent();
    void PlayNext();
    void ContinueLanding();
    void CompleteLanding(bool ok);
    void StartSeek(int64_t target, std::shared_ptr<CommandReply> done);
    void StartTimeSeek(int64_t timeUs);
    bool BeginLanding(int64_t target, const LandingStart &start, const LandingFacts &facts);
    void RestartAt(const KeyFrame &key, bool untilKeyPacket);
    bool StartRawLanding(int64_t target, const LandingFacts &facts);
    void SettleEstimate();
    void Renumber(int64_t by);
    void ResumeLanding();
    bool StopSkipping();
    void SetMode(Mode mode);
    int64_t StartPts();
    int64_t FrameDurationUs() const;

    void StartSound();
    void OnIndexFinished(bool built);

    PipelineEvents *events_;
    const int preferredSeries_;
    int camera_ = 0;         // set once by OpenFile, before any thread starts
    int cameraChannel_ = -1;  // its channel, -1 for the reader's default
    std::string path_;  // set once by OpenFile, before any thread starts
    std::atomic<std::chrono::milliseconds> commandTimeout_{std::chrono::seconds(20)};

    // Declared before the reader, whose file reads it until the reader goes.
    std::atomic<bool> quit_{false};
    std::atomic<pf_window *> playWindow_{nullptr};

    // Set before the threads start (file) or on the demuxer's thread before
    // readerReady_ (stream); read-only afterwards.
    std::unique_ptr<StreamSource> stream_;  // null for a file; before the reader that reads it
    std::unique_ptr<ContainerReader> reader_;
    const ContainerFormat *format_ = nullptr;
    std::atomic<bool> readerReady_{false};
    std::atomic<bool> readerFailed_{false};
    std::atomic<bool> decoderRefused_{false};  // the video decoder did not open (video thread)

    PacketQueue videoQueue_;
    PacketQueue audioQueue_;

    // Commands to the video thread (mutex_).
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> commands_;
    std::atomic<bool> hasCommand_{false};

    // Shared state, written by the video thread.
    std::atomic<Mode> mode_{Mode::Idle};
    std::atomic<int> rateLevel_{0};
    std::atomic<int> serial_{0};
    PlaybackClock clock_;

    // The picture on display (pictureMutex_).
    mutable std::mutex pictureMutex_;
    AVFramePtr currentPicture_;
    int64_t currentNumber_ = -1;
    int64_t currentTimeUs_ = 0;
    int64_t currentClockMs_ = -1;
    int64_t maxNumberSeen_ = -1;
    std::atomic<int> framesBuffered_{0};

    // The index, read on its own thread (started by Start, joined by the
    // destructor); it wakes the video thread when it is done.
    FrameIndexer indexer_;

    // Video thread only.
    bool decoderOpen_ = false;
    Presenter presenter_;
    FrameCache frames_{kFrameCacheBytes};
    std::optional<Landing> landing_;
    bool endSeen_ = false;  // the decoder holds nothing more for this serial
    // The numbers of a raw stream landed on beyond the part of the index
    // read so far (see StartRawLanding).
    RawLandingEstimate raw_;
    std::unique_ptr<ByteSource> scanSource_;  // the file, for the searches of raw landings
    bool endFired_ = false;
    // A file's decoder holds after its opening picture until a picture
    // beyond the first one taken is wanted (DecodeNext).
    bool decoderHeld_ = false;
    bool tookPicture_ = false;

    AudioPlayer audioPlayer_{audioQueue_, clock_};  // its own thread

    FrameQueue frameQueue_{kDecodedPictures};  // deeper while decoding flat out (VideoThread)
    VideoDecoder decoder_{videoQueue_, frameQueue_};   // its own thread
    DemuxerThread demuxer_{videoQueue_, audioQueue_};  // its own thread
    // Started once, by Start, on the opening thread; joined by the destructor.
    std::thread videoThread_;
    std::atomic<std::thread::id> videoThreadId_{};
};

}  // namespace playback
