#include "Pipeline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ReaderRegistry.h"
#include "playback/include/playapi.h"

namespace playback {
namespace {

using WallClock = PlaybackClock::WallClock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Tunables.
// The reader keeps up to 4 s of video (at 25 fps) ahead of the decoder:
// enough to ride out a slow read, and what it holds is most of what a
// large recording's pictures add to the memory of playing it.
constexpr size_t kVideoQueueBytes = 24 * 1024 * 1024;
constexpr size_t kVideoQueuePackets = 40;
constexpr size_t kAudioQueueBytes = 4 * 1024 * 1024;
constexpr size_t kAudioQueuePackets = 3000;
constexpr int64_t kDiscontinuityUs = 5'000'000;     // a jump this big re-anchors the clock
constexpr auto kResyncLateness = milliseconds(1000);  // this late: the clock follows the frames
// A short file opens with its exact index (built in milliseconds, this
// bound only matters on a loaded machine); a longer one opens without it.
constexpr auto kIndexGraceOnOpen = milliseconds(2000);
constexpr uintmax_t kIndexAtOpenMaxBytes = 16 * 1024 * 1024;

double RateOf(int level) { return std::ldexp(1.0, level); }

// A wait that ran out, for a failure's text: "10 s", "200 ms".
std::string Waited(milliseconds wait)
{
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

}  // namespace

Pipeline::Pipeline(PipelineEvents *events, int preferredSeries)
    : events_(events), preferredSeries_(preferredSeries), videoQueue_(kVideoQueueBytes, kVideoQueuePackets),
      audioQueue_(kAudioQueueBytes, kAudioQueuePackets)
{
}

std::unique_ptr<Pipeline> Pipeline::OpenFile(const std::string &path, int preferredSeries, PipelineEvents *events,
                                             int *error, Failure *why, int camera,
                                             std::chrono::milliseconds firstPicture)
{
    *error = PLAYAPI_NOERROR;
    const auto refuse = [&](int code, Failure failure) {
        *error = code;
        RecordFailure(why, std::move(failure));
        return nullptr;
    };
    {
        uint8_t probe[1];
        if (ReadFileStart(path, probe, 1) < 0)
            return refuse(PLAYAPI_ERR_OPEN_FILE, WhyUnopenable(path));
    }
    // The pipeline exists first: its reader's file fails every read once the
    // pipeline shuts down, so that closing never waits for a long scan.
    std::unique_ptr<Pipeline> pipeline(new Pipeline(events, preferredSeries));
    OpenedReader opened = ReaderRegistry::Instance().OpenFile(path, preferredSeries, &pipeline->quit_);
    if (!opened)
        return refuse(PLAYAPI_ERR_FORMAT, std::move(opened.failure));
    // Camera 0 is the lowest channel, which a reader opens on unless told
    // otherwise; a file of several cameras is told which all the same.
    const std::vector<int> cameras = opened.reader->Cameras();
    if (camera < 0 || static_cast<size_t>(camera) >= std::max<size_t>(cameras.size(), 1))
        return refuse(PLAYAPI_ERR_PARAMETER, MakeFailure(FailureCode::BadArgument, "no camera %d", camera));
    if (cameras.size() > 1) {
        pipeline->cameraChannel_ = cameras[static_cast<size_t>(camera)];
        if (!opened.reader->SelectCamera(pipeline->cameraChannel_))
            return refuse(PLAYAPI_ERR_FORMAT, MakeFailure(FailureCode::Damaged, "camera %d cannot be read", camera));
    }
    pipeline->camera_ = camera;
    pipeline->path_ = path;
    pipeline->reader_ = std::move(opened.reader);
    pipeline->format_ = opened.format;
    pipeline->readerReady_ = true;
    // Taken before the demuxer's thread reads: the index opens the file
    // again from what this reader learnt, without probing it a second time.
    ReaderReopen reopen = pipeline->reader_->Reopener();
    // Show the first frame (without drawing it) before answering, so that a
    // file whose data cannot be decoded at all fails here, cleanly.
    auto first = std::make_shared<CommandReply>();
    pipeline->landing_ = Landing{0, false, first};
    // Nothing is decoded beyond that picture until more are wanted: the
    // picture is drawn at Play without decoding competing for the cores.
    pipeline->decoder_.HoldAfterFirstPicture();
    pipeline->decoderHeld_ = true;
    pipeline->Start();
    if (!first->Await(firstPicture))
        return refuse(PLAYAPI_ERR_FORMAT, pipeline->WhyNoFirstPicture(!first->Withdrawn(), firstPicture));
    // The index reads the whole file: started once the first picture is
    // there, so that it does not compete with the first picture for the
    // disk and the cores.
    pipeline->indexer_.Start(path, pipeline->format_, pipeline->cameraChannel_,
                             [p = pipeline.get()](bool built) { p->OnIndexFinished(built); }, std::move(reopen));
    // A short recording is indexed by now or very soon: its queries answer
    // exactly from the start. A long one opens without waiting for its scan.
    std::error_code sizeError;
    const uintmax_t bytes = std::filesystem::file_size(path, sizeError);
    if (!sizeError && bytes <= kIndexAtOpenMaxBytes) {
        pipeline->indexer_.WaitFinished(kIndexGraceOnOpen);
    }
    return pipeline;
}

// The reader opened the file, but no first picture came: the decoder did
// not open, the data ended before anything decoded, or the wait ran out.
Failure Pipeline::WhyNoFirstPicture(bool answered, std::chrono::milliseconds waited) const
{
    const char *format = reader_ && reader_->Info().video ? avcodec_get_name(reader_->Info().video->codec_id) : "?";
    if (!answered)
        return {FailureCode::Timeout, "no picture within " + Waited(waited) + " of opening"};
    if (decoderRefused_)
        return MakeFailure(FailureCode::NoDecoder, "libavcodec's %s decoder does not start", format);
    return MakeFailure(FailureCode::Damaged, "none of its %s pictures decodes", format);
}

std::unique_ptr<Pipeline> Pipeline::OpenStream(const uint8_t *head, size_t headSize, size_t bufferSize,
                                               int preferredSeries, PipelineEvents *events)
{
    std::unique_ptr<Pipeline> pipeline(new Pipeline(events, preferredSeries));
    pipeline->stream_ = std::make_unique<StreamSource>(head, headSize, bufferSize);
    pipeline->indexer_.MarkNone();  // streams have no index
    pipeline->Start();
    return pipeline;
}

void Pipeline::Start()
{
    // A file's reader is open before the threads start and its sound starts
    // here; a stream's reader opens on the demuxer's thread, which starts
    // the sound itself. Deciding before that thread exists keeps the start
    // on exactly one thread.
    const bool openedBeforeStart = readerReady_.load();
    demuxer_.Start([this] { return OpenReader(); });
    videoThread_ = std::thread(&Pipeline::VideoThread, this);
    if (openedBeforeStart)
        StartSound();
}

Pipeline::~Pipeline()
{
    Shutdown();
    demuxer_.Join();
    if (videoThread_.joinable())
        videoThread_.join();
    indexer_.Join();
    decoder_.Join();
    audioPlayer_.Join();
    // Waiters of commands that never ran learn that they failed.
    for (Command &c : commands_)
        if (c.done)
            c.done->Answer(false);
    if (landing_ && landing_->done)
        landing_->done->Answer(false);
}

void Pipeline::Shutdown()
{
    quit_ = true;
    indexer_.Cancel();
    if (stream_)
        stream_->Abort();
    videoQueue_.Abort();
    audioQueue_.Abort();
    frameQueue_.Abort();
    decoder_.Quit();
    audioPlayer_.Quit();
    {
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    demuxer_.Quit();
}

// ---------------------------------------------------------------- commands

bool Pipeline::OnOwnThread() const
{
    const auto self = std::this_thread::get_id();
    // The decoder and sound threads call nothing back. The ids are the
    // threads' own (set as they start), so that reading them never races
    // with Start assigning the std::thread objects.
    return self == videoThreadId_.load() || demuxer_.OnThread() || indexer_.OnThread();
}

bool Pipeline::Submit(CommandType type, int64_t value, pf_window *window, Failure *why)
{
    auto done = std::make_shared<CommandReply>();
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(Command{type, value, window, done});
        hasCommand_ = true;
    }
    wake_.notify_all();
    frameQueue_.Wake();
    // A callback calling back into the library must not wait for its own thread.
    if (OnOwnThread())
        return true;
    if (done->Await(commandTimeout_.load()))
        return true;
    if (why)
        *why = done->Withdrawn() ? Failure{FailureCode::Timeout, "no picture within " + Waited(commandTimeout_.load())}
                                 : Failure{FailureCode::Undecodable, ""};
    // Not answered in time (or answered false): a command still queued is
    // taken back; one under way sees the withdrawal and stops.
    std::lock_guard lock(mutex_);
    std::erase_if(commands_, [&](const Command &c) { return c.done == done; });
    hasCommand_ = !commands_.empty();
    return false;
}

bool Pipeline::Play(pf_window *window)
{
    if (window)
        playWindow_ = window;
    return Submit(CommandType::Play, 0, window);
}
bool Pipeline::Pause(bool pause) { return Submit(pause ? CommandType::Pause : CommandType::Resume); }
bool Pipeline::Stop() { return Submit(CommandType::Stop); }
bool Pipeline::StepForward() { return Submit(CommandType::StepForward); }
bool Pipeline::StepBack() { return Submit(CommandType::StepBack); }
bool Pipeline::Refresh() { return Submit(CommandType::Refresh); }

int Pipeline::Faster()
{
    const int level = std::min(rateLevel_.load() + 1, kMaxRateLevel);
    Submit(CommandType::Rate, level);
    return level;
}

int Pipeline::Slower()
{
    const int level = std::max(rateLevel_.load() - 1, kMinRateLevel);
    Submit(CommandType::Rate, level);
    return level;
}

bool Pipeline::SeekToFrame(int64_t frame, Failure *why)
{
    if (IsStream()) {
        RecordFailure(why, {FailureCode::NotSeekable, "a stream"});
        return false;
    }
    if (frame < 0) {
        RecordFailure(why, {FailureCode::OutOfRange, "a frame before the first"});
        return false;
    }
    return Submit(CommandType::SeekFrame, frame, nullptr, why);
}

bool Pipeline::SeekToTimeMs(int64_t ms, Failure *why)
{
    if (IsStream()) {
        RecordFailure(why, {FailureCode::NotSeekable, "a stream"});
        return false;
    }
    if (ms < 0) {
        RecordFailure(why, {FailureCode::OutOfRange, "a time before the start"});
        return false;
    }
    // Until the index is complete, frames are numbered by their time.
    if (auto index = IndexIfReady())
        return Submit(CommandType::SeekFrame, index->FrameAtTime(ms * 1000), nullptr, why);
    if (indexer_.Finished()) {
        RecordFailure(why, {FailureCode::NotSeekable, "the recording could not be indexed"});
        return false;
    }
    return Submit(CommandType::SeekFrame, ms * 1000 / FrameDurationUs(), nullptr, why);
}

void Pipeline::SetSound(bool on) { audioPlayer_.SetSound(on); }

void Pipeline::SetVolume(uint16_t volume) { audioPlayer_.SetVolume(volume); }

// Sound is timed against the video stream's first time.
void Pipeline::StartSound()
{
    audioPlayer_.Start(reader_->Info(), [this] {
        if (auto index = IndexIfReady())
            return index->StartPts();
        const int64_t start = reader_->Info().startPts;
        return start != AV_NOPTS_VALUE ? start : int64_t{0};
    });
}

// ----------------------------------------------------------------- queries

int64_t Pipeline::PictureClockMs() const
{
    int64_t number, clock;
    {
        std::lock_guard lock(pictureMutex_);
        if (!currentPicture_)
            return -1;
        number = currentNumber_;
        clock = currentClockMs_;
    }
    if (auto index = IndexIfReady(); index && index->HasClock())
        return index->FrameClockMs(number);
    return clock;
}

bool Pipeline::ClockRange(int64_t *firstMs, int64_t *lastMs) const
{
    int64_t first = -1, last = -1;
    if (auto index = IndexIfReady(); index && index->HasClock()) {
        first = index->FirstClockMs();
        last = index->LastClockMs();
    } else if (readerReady_ && reader_ && !readerFailed_) {
        first = reader_->Info().firstClockMs;
        last = reader_->Info().lastClockMs;
    }
    if (first < 0 || last < 0)
        return false;
    *firstMs = first;
    *lastMs = last;
    return true;
}

std::vector<int> Pipeline::Cameras() const
{
    if (!readerReady_ || !reader_ || readerFailed_)
        return {};
    return reader_->Cameras();
}

int64_t Pipeline::FrameCount()
{
    if (IsStream()) {
        std::lock_guard lock(pictureMutex_);
        return maxNumberSeen_ + 1;
    }
    if (auto index = IndexIfReady())
        return index->FrameCount();
    if (indexer_.Finished() || !readerReady_ || reader_->Info().durationUs <= 0)
        return -1;
    const int64_t estimate = (reader_->Info().durationUs + FrameDurationUs() / 2) / FrameDurationUs();
    std::lock_guard lock(pictureMutex_);
    return std::max(estimate, maxNumberSeen_ + 1);
}

int64_t Pipeline::DurationMs()
{
    if (!IsStream()) {
        if (auto index = IndexIfReady())
            return index->DurationUs() / 1000;
    }
    if (readerReady_ && reader_ && reader_->Info().durationUs > 0)
        return reader_->Info().durationUs / 1000;
    return -1;
}

int64_t Pipeline::PlayedMs() const
{
    std::lock_guard lock(pictureMutex_);
    return currentNumber_ < 0 ? 0 : currentTimeUs_ / 1000;
}

int64_t Pipeline::CurrentFrame() const
{
    std::lock_guard lock(pictureMutex_);
    return currentNumber_;
}

double Pipeline::FrameRate() const
{
    if (!readerReady_ || !reader_)
        return 0;
    return av_q2d(reader_->Info().frameRate);
}

bool Pipeline::PictureSize(int *width, int *height) const
{
    {
        std::lock_guard lock(pictureMutex_);
        if (currentPicture_) {
            *width = currentPicture_->width;
            *height = currentPicture_->height;
            return true;
        }
    }
    if (!readerReady_ || !reader_)
        return false;
    *width = reader_->Info().video->width;
    *height = reader_->Info().video->height;
    return *width > 0 && *height > 0;
}

AVFramePtr Pipeline::CurrentPicture() const
{
    std::lock_guard lock(pictureMutex_);
    return currentPicture_ ? RefFrame(currentPicture_.get()) : nullptr;
}

int64_t Pipeline::HeadLength() const { return readerReady_ && reader_ ? reader_->HeadLength() : 0; }

int Pipeline::DecodedFramesBuffered() const { return framesBuffered_.load(); }

bool Pipeline::InputData(const uint8_t *data, size_t size) { return stream_ && stream_->Push(data, size); }

size_t Pipeline::SourceRemaining() const { return stream_ ? stream_->Remaining() : 0; }

void Pipeline::ResetSource()
{
    if (stream_)
        stream_->Reset();
}

void Pipeline::SetSourceLowWater(size_t threshold, std::function<void(size_t remaining)> notice)
{
    if (stream_)
        stream_->SetLowWater(threshold, std::move(notice));
}

void Pipeline::RearmSourceLowWater()
{
    if (stream_)
        stream_->RearmLowWater();
}

// ------------------------------------------------------------ index thread

// The index is complete, or no index will come: a seek may be waiting for
// it on the video thread.
void Pipeline::OnIndexFinished(bool built)
{
    {
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    if (built)
        events_->OnIndexReady();
}

// ----------------------------------------------------------- reader thread

// On the demuxer's thread, before it reads: a stream's container is opened
// here, as its data arrives.
ContainerReader *Pipeline::OpenReader()
{
    if (!readerReady_) {
        OpenedReader opened = stream_->OpenReader(preferredSeries_);
        if (!opened) {
            readerFailed_ = true;
        } else {
            reader_ = std::move(opened.reader);
            format_ = opened.format;
            readerReady_ = true;
            StartSound();
        }
        {
            std::lock_guard lock(mutex_);
        }
        wake_.notify_all();
    }
    return readerFailed_ ? nullptr : reader_.get();
}

// ------------------------------------------------------------ video thread

void Pipeline::VideoThread()
{
    videoThreadId_ = std::this_thread::get_id();
    while (!quit_) {
        if (raw_.Estimating())
            SettleEstimate();
        if (HandleCommands())
            continue;
        decoder_.SetFastPlay(mode_ == Mode::Playing && rateLevel_ > 0 && !landing_);
        const bool flatOut = landing_ || (mode_ == Mode::Playing && rateLevel_ > 0);
        frameQueue_.SetMaxItems(flatOut ? kDecodedPicturesFlatOut : kDecodedPictures);
        if (!decoderOpen_) {
            if (readerReady_ && !readerFailed_ && OpenVideoDecoder())
                continue;
            if (readerReady_ || readerFailed_) {
                // Nothing can ever be decoded: fail what waits, keep answering.
                if (landing_)
                    CompleteLanding(false);
                readerFailed_ = true;
            }
            WaitForWork();
            continue;
        }
        if (landing_ && landing_->done && landing_->done->Withdrawn())
            landing_.reset();  // its caller gave up: do not go on decoding for it
        if (landing_ && landing_->awaitingIndex) {
            if (indexer_.Finished())
                ResumeLanding();
            else
                WaitForWork();
            continue;
        }
        if (landing_) {
            ContinueLanding();
            continue;
        }
        if (mode_ == Mode::Playing) {
            PlayNext();
            continue;
        }
        WaitForWork();
    }
}

bool Pipeline::OpenVideoDecoder()
{
    decoderOpen_ = decoder_.Start(reader_->Info(), [this] { return IndexIfReady(); }, clock_);
    if (!decoderOpen_) {
        decoderRefused_ = true;
        readerFailed_ = true;
    }
    return decoderOpen_;
}

void Pipeline::WaitForWork()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] {
        return quit_.load() || hasCommand_.load() || (!decoderOpen_ && readerReady_ && !readerFailed_) ||
               (landing_ && landing_->awaitingIndex && indexer_.Finished()) || (raw_.Estimating() && indexer_.Finished());
    });
}

// Waits until `due`; false when a command (or the end) came first.
bool Pipeline::WaitUntil(WallClock::time_point due)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, due, [&] { return quit_.load() || hasCommand_.load(); });
}

bool Pipeline::HandleCommands()
{
    std::deque<Command> pending;
    {
        std::lock_guard lock(mutex_);
        if (commands_.empty())
            return false;
        pending.swap(commands_);
        hasCommand_ = false;
    }
    for (Command &command : pending)
        Handle(command);
    return true;
}

void Pipeline::SetMode(Mode mode)
{
    {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }
    audioPlayer_.SetPlaying(mode == Mode::Playing);
    frames_.SetMaxBehind(mode == Mode::Playing ? kFramesBehindWhilePlaying : SIZE_MAX);
}

void Pipeline::Handle(Command &command)
{
    if (command.done->Withdrawn())
        return;  // its caller gave up waiting: it must not run late
    if (!decoderOpen_ && (readerFailed_ || command.type == CommandType::StepBack ||
                          command.type == CommandType::SeekFrame || command.type == CommandType::Refresh)) {
        // A stream whose data has not come yet: only the mode can change.
        if (readerFailed_ || command.type != CommandType::Refresh) {
            command.done->Answer(false);
            return;
        }
    }
    switch (command.type) {
    case CommandType::Play:
        return OnPlay(command);
    case CommandType::Pause:
        return OnPause(command);
    case CommandType::Resume:
        return OnResume(command);
    case CommandType::Stop:
        return OnStop(command);
    case CommandType::Rate:
        return OnRate(command);
    case CommandType::Refresh:
        return OnRefresh(command);
    case CommandType::StepForward:
        return OnStepForward(command);
    case CommandType::StepBack:
        return OnStepBack(command);
    case CommandType::SeekFrame:
        return OnSeek(command);
    }
}

void Pipeline::OnPlay(Command &command)
{
    if (command.window)
        presenter_.SetWindow(command.window);
    rateLevel_ = 0;
    audioPlayer_.SetRateLevel(0);
    clock_.SetRate(1.0);
    StopSkipping();
    const Mode before = mode_;
    if (before == Mode::Ended) {
        StartSeek(0, nullptr);  // playing again from the start
    }
    clock_.Set(currentTimeUs_);
    clock_.SetPaused(false);
    SetMode(Mode::Playing);
    if (!presenter_.Drawn())
        PresentCurrent();
    command.done->Answer(true);
}

void Pipeline::OnPause(Command &command)
{
    StopSkipping();
    if (mode_ == Mode::Playing || mode_ == Mode::Idle) {
        clock_.SetPaused(true);
        SetMode(Mode::Paused);
        if (!presenter_.Drawn())
            PresentCurrent();
    }
    command.done->Answer(true);
}

void Pipeline::OnResume(Command &command)
{
    if (mode_ == Mode::Paused) {
        clock_.Set(currentTimeUs_);
        clock_.SetPaused(false);
        SetMode(Mode::Playing);
    }
    command.done->Answer(true);
}

void Pipeline::OnStop(Command &command)
{
    StopSkipping();
    clock_.SetPaused(true);
    rateLevel_ = 0;
    audioPlayer_.SetRateLevel(0);
    clock_.SetRate(1.0);
    SetMode(Mode::Idle);
    presenter_.Forget();
    if (landing_)
        CompleteLanding(false);
    if (decoderOpen_ && !IsStream())
        StartSeek(0, command.done);  // back to the start, shown at the next Play
    else
        command.done->Answer(true);
}

void Pipeline::OnRate(Command &command)
{
    rateLevel_ = static_cast<int>(command.value);
    clock_.SetRate(RateOf(rateLevel_));
    if (rateLevel_ <= 0)
        StopSkipping();
    audioPlayer_.SetRateLevel(rateLevel_);
    command.done->Answer(true);
}

void Pipeline::OnRefresh(Command &command)
{
    PresentCurrent();
    command.done->Answer(currentPicture_ != nullptr || !decoderOpen_);
}

void Pipeline::OnStepForward(Command &command)
{
    clock_.SetPaused(true);
    SetMode(Mode::Paused);
    const bool broken = StopSkipping();
    if (landing_) {  // a step during a seek: land first, then step
        landing_->target += 1;
        auto previous = landing_->done;
        landing_->done = command.done;
        if (previous)
            previous->Answer(true);
        return;
    }
    if (const size_t next = frames_.Position() ? *frames_.Position() + 1 : 0; next < frames_.size()) {
        ShowFrame(next, true);
        command.done->Answer(true);
        return;
    }
    if (endSeen_) {
        command.done->Answer(false);
        return;
    }
    const int64_t current = frames_.Position() ? frames_.Current().number : -1;
    if (broken && current >= 0 && !IsStream()) {
        // Fast play dropped the references of what follows: decode it
        // again from its key frame.
        StartSeek(current + 1, command.done);
        return;
    }
    landing_ = Landing{current + 1, true, command.done};
}

void Pipeline::OnStepBack(Command &command)
{
    clock_.SetPaused(true);
    SetMode(Mode::Paused);
    StopSkipping();
    if (landing_)
        CompleteLanding(false);
    int64_t current;
    {
        std::lock_guard lock(pictureMutex_);
        current = currentNumber_;
    }
    if (current <= 0) {
        if (!presenter_.Drawn())
            PresentCurrent();
        command.done->Answer(false);
        return;
    }
    if (const auto pos = frames_.Position(); pos && *pos > 0 && frames_[*pos - 1].number == current - 1) {
        ShowFrame(*pos - 1, true);
        command.done->Answer(true);
        return;
    }
    StartSeek(current - 1, command.done);
}

void Pipeline::OnSeek(Command &command)
{
    if (mode_ != Mode::Playing)
        StopSkipping();
    if (mode_ == Mode::Ended || mode_ == Mode::Idle) {
        clock_.SetPaused(true);
        SetMode(Mode::Paused);
    }
    if (landing_)
        CompleteLanding(false);
    StartSeek(command.value, command.done);
}

// Shows frame `target`: from the decoded frames, by decoding on, or by a
// seek. Never waits: with the index complete the seek goes to the key frame
// of the target's group; before that it goes by time (the reader seeks by
// time stamps), or waits on this thread's loop for the index when the
// recording has no time stamps.
void Pipeline::StartSeek(int64_t target, std::shared_ptr<CommandReply> done)
{
    if (IsStream() || !decoderOpen_ || quit_) {
        if (done)
            done->Answer(false);
        return;
    }
    const auto index = IndexIfReady();
    if (index && index->FrameCount() == 0) {
        if (done)
            done->Answer(false);
        return;
    }
    if (index && raw_.Estimating())
        SettleEstimate();  // numbers first, then the target among them
    target = ClampTarget(target, index.get());
    // Already decoded: show it at once.
    if (const auto cached = frames_.Find(target)) {
        endFired_ = endFired_ && *cached + 1 == frames_.size() && endSeen_;
        ShowFrame(*cached, true);
        if (mode_ == Mode::Playing)
            clock_.Set(frames_.Current().timeUs);
        if (done)
            done->Answer(true);
        return;
    }
    endFired_ = false;
    decoder_.SetFastPlay(false);  // every frame up to the target is needed
    LandingFacts facts;
    facts.index = index.get();
    facts.indexFinished = indexer_.Finished();
    facts.current = frames_.Position() ? frames_.Current().number : -1;
    facts.canDecodeOn = facts.current >= 0 && target > facts.current && !endSeen_ && !StopSkipping();
    facts.frameUs = FrameDurationUs();
    facts.timestamps = reader_->Info().timestamps;
    facts.raw = reader_->Info().rawBytesPerPicture > 0;
    facts.firstKey = decoder_.FirstKey();
    landing_ = Landing{target, false, std::move(done)};
    if (!BeginLanding(target, PlanLanding(target, facts), facts)) {
        facts.raw = false;  // nothing to estimate with: as any other stream
        BeginLanding(target, PlanLanding(target, facts), facts);
    }
}

// Carries out the start of the landing under way; false when a raw
// landing could not be made.
bool Pipeline::BeginLanding(int64_t target, const LandingStart &start, const LandingFacts &facts)
{
    switch (start.kind) {
    case LandingStart::Kind::Fail:
        CompleteLanding(false);
        return true;
    case LandingStart::Kind::DecodeOn:
        return true;
    case LandingStart::Kind::Restart:
        RestartAt(start.key, false);
        return true;
    case LandingStart::Kind::Raw:
        return StartRawLanding(target, facts);
    case LandingStart::Kind::TimeSeek:
        StartTimeSeek(start.timeUs);
        return true;
    case LandingStart::Kind::AwaitIndex:
        landing_->awaitingIndex = true;
        return true;
    }
    return true;
}

// A raw stream before its index is complete: its pictures carry no times,
// and only counting them tells their numbers. A target the index read so
// far has settled lands exactly through it; a target before a key picture
// landed on by an estimate goes back from it counting pictures; any other
// lands by the stream's bytes, numbered by an estimate never above the true
// number (RawLandingEstimate), corrected once the index reaches it
// (SettleEstimate). False when there is nothing to estimate with (the
// landing waits for the index).
bool Pipeline::StartRawLanding(int64_t target, const LandingFacts &facts)
{
    const StreamInfo &info = reader_->Info();
    bool complete = false;
    std::shared_ptr<const FrameIndex> partial = indexer_.Latest(&complete);
    if (complete)
        partial.reset();
    if (info.rawBytesPerPicture > 0 && !path_.empty() && !scanSource_)
        scanSource_ = OpenFileSource(path_, &quit_);
    const RawStream stream{info.video->codec_id,   info.rawDataStart,           info.rawDataEnd,
                           info.rawBytesPerPicture, info.rawBytesPerPictureLeast, info.rawBytesPerPictureMost};
    if (scanSource_) {
        if (const auto back = raw_.WalkBack(*scanSource_, stream, target)) {
            RestartAt(back->Frame(FrameDurationUs()), false);
            raw_.Begin(serial_.load(), *back);
            return true;
        }
    }
    if (const auto through = PlanThroughPartial(target, partial.get(), facts, raw_.Estimating())) {
        if (through->kind == LandingStart::Kind::Restart)
            RestartAt(through->key, false);
        return true;
    }
    if (info.rawBytesPerPicture <= 0 || !scanSource_)
        return false;
    // The last key frame whose number is known: from the index read so
    // far, else the first one.
    KeyFrame anchor;
    if (partial && !partial->KeyFrames().empty())
        anchor = partial->KeyFrames().back();
    else if (const auto first = decoder_.FirstKey())
        anchor = *first;
    else
        return false;
    const RawLandingEstimate::Ahead ahead = RawLandingEstimate::PlanAhead(*scanSource_, stream, anchor, target);
    switch (ahead.kind) {
    case RawLandingEstimate::Ahead::Kind::Unknown:
        return false;
    case RawLandingEstimate::Ahead::Kind::Anchor:
        RestartAt(anchor, false);
        return true;
    case RawLandingEstimate::Ahead::Kind::Key:
        RestartAt(ahead.key.Frame(FrameDurationUs()), false);
        raw_.Begin(serial_.load(), ahead.key);
        landing_->target = ahead.key.number;
        return true;
    }
    return false;
}

// The index has reached the key picture a raw landing estimated the number
// of: every picture numbered from it gets its true number.
void Pipeline::SettleEstimate()
{
    bool complete = false;
    const std::shared_ptr<const FrameIndex> index = indexer_.Latest(&complete);
    if (const auto by = raw_.Settle(index.get(), complete))
        Renumber(*by);
}

void Pipeline::Renumber(int64_t by)
{
    if (by == 0)
        return;
    const int64_t frameUs = FrameDurationUs();
    frames_.Renumber(by, frameUs);
    if (landing_)
        landing_->target += by;
    {
        std::lock_guard lock(pictureMutex_);
        if (currentNumber_ >= 0) {
            currentNumber_ += by;
            currentTimeUs_ = currentNumber_ * frameUs;
        }
        maxNumberSeen_ = std::max(maxNumberSeen_ + by, currentNumber_);
    }
    if (frames_.Position() && mode_ == Mode::Playing)
        clock_.Set(frames_.Current().timeUs);
}

// The landing under way, by time: the reader goes to the last key frame
// before `timeUs` (as far as its time stamps tell) and decoding starts at
// the first key packet from there.
void Pipeline::StartTimeSeek(int64_t timeUs)
{
    KeyFrame key;
    key.timeUs = timeUs;
    key.frameNumber = timeUs / FrameDurationUs();
    key.pts = StartPts() + av_rescale_q(timeUs, AVRational{1, 1000000}, reader_->Info().videoTimeBase);
    RestartAt(key, true);
    landing_->SeekingByTime(timeUs);
}

// A landing that waited for the index starts again now that it is there.
void Pipeline::ResumeLanding()
{
    Landing parked = std::move(*landing_);
    landing_.reset();
    if (parked.done && parked.done->Withdrawn())
        return;
    if (!IndexIfReady()) {
        if (parked.done)
            parked.done->Answer(false);
        return;
    }
    StartSeek(parked.target, std::move(parked.done));
}

// Decoding restarts at `key`: a new serial first, then drop what is
// queued, then ask the reader; everything it queued before the request
// carries the old serial.
void Pipeline::RestartAt(const KeyFrame &key, bool untilKeyPacket)
{
    raw_.Forget();  // a raw landing sets its own estimate after this
    const int serial = serial_.load() + 1;
    {
        std::lock_guard lock(mutex_);
        serial_ = serial;
    }
    audioPlayer_.SetSerial(serial);
    decoder_.Restart(serial, untilKeyPacket, key.frameNumber);
    videoQueue_.Flush();
    audioQueue_.Flush();
    frameQueue_.Flush();
    demuxer_.Seek(key, serial);
    frames_.Clear();
    framesBuffered_ = 0;
    endSeen_ = false;
}

void Pipeline::CompleteLanding(bool ok)
{
    if (landing_ && landing_->done)
        landing_->done->Answer(ok);
    landing_.reset();
}

int64_t Pipeline::StartPts() { return decoder_.StartPts(); }

int64_t Pipeline::FrameDurationUs() const
{
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(reader_->Info().frameRate), AVRational{1, 1000000}));
}

// The next picture from the decoder thread for the current serial.
Pipeline::DecodeResult Pipeline::DecodeNext(Frame &out)
{
    if (decoderHeld_ && tookPicture_) {  // a picture beyond the opening one: the decoder goes on
        decoderHeld_ = false;
        decoder_.ReleaseHold();
    }
    const auto interrupted = [this] { return quit_.load() || hasCommand_.load(); };
    while (!endSeen_) {
        DecodedFrame item;
        if (!frameQueue_.Pop(item, interrupted))
            return DecodeResult::Interrupted;
        if (item.serial != serial_.load())
            continue;  // decoded before a seek
        if (item.end) {
            endSeen_ = true;
            break;
        }
        out = Frame{std::move(item.frame), item.number, item.timeUs, item.bytes, item.key, item.skips, item.wallClockMs};
        tookPicture_ = true;
        if (const auto by = raw_.ShiftFor(item.serial)) {  // numbered from an estimate since corrected
            out.number += *by;
            out.timeUs = out.number * FrameDurationUs();
        }
        return DecodeResult::Frame;
    }
    return DecodeResult::End;
}

void Pipeline::AppendFrame(Frame frame)
{
    frames_.Append(std::move(frame));
    framesBuffered_ = static_cast<int>(frames_.Ahead());
}

void Pipeline::ShowFrame(size_t position, bool present)
{
    frames_.Show(position);  // trims only pictures before this one
    const Frame &f = frames_.Current();
    {
        std::lock_guard lock(pictureMutex_);
        currentPicture_ = RefFrame(f.frame.get());
        currentNumber_ = f.number;
        currentTimeUs_ = f.timeUs;
        currentClockMs_ = f.wallClockMs;
        maxNumberSeen_ = std::max(maxNumberSeen_, f.number);
    }
    framesBuffered_ = static_cast<int>(frames_.Ahead());
    presenter_.Show(*f.frame, f.timeUs, events_->CurrentSettings(), present && mode_ != Mode::Idle, rateLevel_ > 1);
}

void Pipeline::PresentCurrent()
{
    if (!frames_.Position() || mode_ == Mode::Idle)
        return;
    presenter_.Redraw(*frames_.Current().frame, events_->CurrentSettings());
}

void Pipeline::ContinueLanding()
{
    Frame frame;
    const DecodeResult result = DecodeNext(frame);
    if (result == DecodeResult::Interrupted)
        return;
    if (landing_->done && landing_->done->Withdrawn()) {
        // Its caller gave up while this frame was decoded: keep the frame
        // for what comes next, show nothing.
        if (result == DecodeResult::Frame)
            AppendFrame(std::move(frame));
        landing_.reset();
        return;
    }
    const bool end = result == DecodeResult::End;
    int64_t lookBackUs = 0;
    switch (landing_->OnDecoded(end, end ? -1 : frame.number, !frames_.empty(), indexer_.Finished(),
                                FrameDurationUs(), &lookBackUs)) {
    case Landing::Step::AwaitIndex:
        return;
    case Landing::Step::LookBack:
        StartTimeSeek(lookBackUs);
        return;
    case Landing::Step::Fail:
        CompleteLanding(false);
        return;
    case Landing::Step::LandOnLast:
        ShowFrame(frames_.size() - 1, true);
        CompleteLanding(true);
        return;
    case Landing::Step::Continue:
        AppendFrame(std::move(frame));
        return;
    case Landing::Step::Land:
        AppendFrame(std::move(frame));
        ShowFrame(frames_.size() - 1, true);
        if (mode_ == Mode::Playing)
            clock_.Set(frames_.back().timeUs);
        CompleteLanding(true);
        return;
    }
}

void Pipeline::PlayNext()
{
    if (!frames_.Position() || *frames_.Position() + 1 >= frames_.size()) {
        Frame frame;
        const DecodeResult result = DecodeNext(frame);
        if (result == DecodeResult::Interrupted)
            return;
        if (result == DecodeResult::End) {
            if (endFired_ || !frames_.Position()) {
                SetMode(Mode::Ended);
                return;
            }
            // The last frame stays on display for its duration, then the end
            // is told once.
            const int64_t endUs = frames_.Current().timeUs + FrameDurationUs();
            if (!WaitUntil(clock_.DueTime(endUs)))
                return;
            endFired_ = true;
            clock_.SetPaused(true);
            SetMode(Mode::Ended);
            events_->OnFileEnd();
            return;
        }
        AppendFrame(std::move(frame));
        if (!frames_.Position()) {  // the first frame of a stream: the clock starts with it
            clock_.Set(frames_.front().timeUs);
            ShowFrame(0, true);
            return;
        }
    }
    const size_t pos = *frames_.Position();
    const Frame &current = frames_[pos];
    const Frame &next = frames_[pos + 1];
    const int64_t jump = next.timeUs - current.timeUs;
    if (jump < 0 || jump > kDiscontinuityUs)  // a recorder's time jump: carry on smoothly
        clock_.Set(next.timeUs - std::min<int64_t>(FrameDurationUs(), std::max<int64_t>(jump, 0)));
    const auto due = clock_.DueTime(next.timeUs);
    // How late the frame is once it is ready, before any wait: what tells
    // whether decoding keeps up.
    const auto lateness = std::chrono::duration_cast<microseconds>(WallClock::now() - due);
    if (lateness > kResyncLateness)  // a stall: the clock follows the frames, nothing is dropped for it
        clock_.Set(next.timeUs);
    else
        decoder_.PictureLate(lateness, rateLevel_ > 0, next.skips);
    if (lateness < microseconds(0) && !WaitUntil(due))
        return;
    const bool present = presenter_.DueToDraw(rateLevel_ > 0);
    ShowFrame(pos + 1, present);
}

// Leaving fast play: a skip under way stops at once when it has dropped
// nothing yet; otherwise it runs to the next key frame (the references of
// the frames before it are gone) and the answer is true.
bool Pipeline::StopSkipping() { return decoder_.StopSkipping(); }

}  // namespace playback
