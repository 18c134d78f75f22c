#include "PortApi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "PictureEncoder.h"

namespace playback::api {

namespace {

constexpr size_t kMinStreamBuffer = 64 * 1024;
constexpr size_t kMaxStreamBuffer = 256 * 1024 * 1024;
constexpr int32_t kMaxBmpSide = 16384;
// How long a key-frame search waits for the index to read far enough.
constexpr std::chrono::milliseconds kKeyFrameSearchBound{1000};

// Writes the picture under a temporary name beside the target and renames
// it over the target once it is complete: a write that fails (a full disk)
// leaves no part of a picture, and an older file of that name as it was.
bool WriteFile(const char *fileName, const std::vector<uint8_t> &bytes)
{
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // A short hidden name: the target's own name may already be as long
        // as a name can be.
        const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
        temporary = ((folder.empty() ? std::filesystem::path(".") : folder) /
                     (".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                        .string();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), fileName) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// True when `target` names the file `recording` is, under any spelling (a
// link, "..", a hard link): a picture written there would replace it.
bool SameFile(const std::string &recording, const char *target)
{
    if (recording.empty())
        return false;
    std::error_code error;
    if (std::filesystem::equivalent(recording, target, error))
        return true;
    std::error_code first, second;
    const auto a = std::filesystem::weakly_canonical(recording, first);
    const auto b = std::filesystem::weakly_canonical(target, second);
    return !first && !second && a == b;
}

bool Encode(const AVFrame &picture, PictureFormat format, int quality, std::vector<uint8_t> &image)
{
    return format == PictureFormat::Jpeg ? EncodeJpeg(picture, quality, image) : EncodeBmp(picture, image);
}

// A rectangle in client pixels of a window showing the whole picture
// (scaled keeping its aspect, centred) as a rectangle of the picture.
std::optional<pf_rect> ClientToPicture(const pf_rect &rect, pf_window *window, int pictureWidth, int pictureHeight)
{
    pf_rect client{};
    if (!window || !pf_client_rect(window, &client))
        return std::nullopt;
    const double cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw <= 0 || ch <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    const double scale = std::min(cw / pictureWidth, ch / pictureHeight);
    const double offsetX = (cw - pictureWidth * scale) / 2, offsetY = (ch - pictureHeight * scale) / 2;
    // Clamped to the picture before rounding: the rectangle is the caller's.
    auto x = [&](int v) {
        return static_cast<int32_t>(std::lround(std::clamp((v - offsetX) / scale, 0.0, 1.0 * pictureWidth)));
    };
    auto y = [&](int v) {
        return static_cast<int32_t>(std::lround(std::clamp((v - offsetY) / scale, 0.0, 1.0 * pictureHeight)));
    };
    const pf_rect picture{x(rect.left), y(rect.top), x(rect.right), y(rect.bottom)};
    if (picture.right <= picture.left || picture.bottom <= picture.top)
        return std::nullopt;
    return picture;
}

}  // namespace

void KeptValues::Reset()
{
    streamOpenMode = 0;
    displayBufferFrames = 15;
    throwBFrames = 0;
    overlay = false;
    colorKey = 0;
    timerType = 2;
    decodeCallbackStreams = 3;
    playWindow = nullptr;
}

KeptValues *PortApi::Kept(int32_t number)
{
    return ports_.Get(number) ? &kept_[static_cast<size_t>(number)] : nullptr;
}

bool PortApi::Accept(int32_t port, bool ok, int errorWhenFalse)
{
    return WithPort(port, false, [&](Port &p) { return p.Result(ok, errorWhenFalse); });
}

uint32_t PortApi::LastError(int32_t port)
{
    Port *p = ports_.Get(port);
    return p ? static_cast<uint32_t>(p->LastError()) : PLAYAPI_ERR_PARAMETER;
}

bool PortApi::GetPort(int32_t *port)
{
    if (!port)
        return false;
    int number = -1;
    if (!ports_.Allocate(&number))
        return false;
    *port = number;
    return true;
}

bool PortApi::Fail(Port &port, int error, const std::string &what, Failure why)
{
    Diagnose("port %d: %s failed: %s", port.Number(), what.c_str(), Describe(why).c_str());
    port.SetFailure(std::move(why));
    return port.Result(false, error);
}

bool PortApi::FreePort(int32_t port)
{
    if (!ports_.Release(port))
        return false;
    kept_[static_cast<size_t>(port)].Reset();
    return true;
}

// Settings that outlive an open file are handed to a new pipeline.
void PortApi::ApplyPortSettings(Port &port, Pipeline &pipeline)
{
    pipeline.SetVolume(port.Volume());
    if (ports_.SoundPort() == port.Number())
        pipeline.SetSound(true);
}

bool PortApi::OpenFile(int32_t port, const char *fileName)
{
    return WithPort(port, false, [&](Port &p) {
        p.Close();  // whatever was open on the port
        p.SetFailure({});  // a failure of what was open is no longer asked about
        if (!fileName || !*fileName)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "open", {FailureCode::BadArgument, "no file name"});
        int error = PLAYAPI_NOERROR;
        Failure why;
        auto pipeline = Pipeline::OpenFile(fileName, series_, &p, &error, &why);
        if (!pipeline)
            return Fail(p, error, std::string("open ") + fileName, std::move(why));
        ApplyPortSettings(p, *pipeline);
        p.Attach(std::move(pipeline));
        return p.Result(true, 0);
    });
}

bool PortApi::CloseFile(int32_t port)
{
    return WithPort(port, false, [&](Port &p) {
        if (!p.Open() || p.Open()->IsStream())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        p.Close();
        return p.Result(true, 0);
    });
}

bool PortApi::OpenStream(int32_t port, const uint8_t *head, uint32_t headSize, uint32_t bufferSize)
{
    return WithPort(port, false, [&](Port &p) {
        if (p.Open())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        if (!head && headSize > 0)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        const size_t buffer = std::clamp<size_t>(bufferSize, kMinStreamBuffer, kMaxStreamBuffer);
        p.SetFailure({});
        auto pipeline = Pipeline::OpenStream(head, headSize, buffer, series_, &p);
        ApplyPortSettings(p, *pipeline);
        p.Attach(std::move(pipeline));
        return p.Result(true, 0);
    });
}

bool PortApi::CloseStream(int32_t port)
{
    return WithPort(port, false, [&](Port &p) {
        if (!p.Open() || !p.Open()->IsStream())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        p.Close();
        return p.Result(true, 0);
    });
}

bool PortApi::InputData(int32_t port, const uint8_t *data, uint32_t size)
{
    // Data may come from a feeding thread while a step waits for it.
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        if (!data || size == 0)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        return p.Result(pl.InputData(data, size), PLAYAPI_ERR_BUFFER);
    });
}

uint32_t PortApi::SourceRemaining(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) {
        return static_cast<uint32_t>(std::min<size_t>(pl.SourceRemaining(), UINT32_MAX));
    });
}

bool PortApi::ResetSource(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        pl.ResetSource();
        return p.Result(true, 0);
    });
}

bool PortApi::RearmSourceLowWater(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) {
        pl.RearmSourceLowWater();
        return p.Result(true, 0);
    });
}

bool PortApi::SetSourceLowWater(int32_t port, uint32_t threshold, std::function<void(uint32_t remaining)> notice)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return p.Result(false, PLAYAPI_ERR_ORDER);
        std::function<void(size_t)> call;
        if (notice)
            call = [notice = std::move(notice)](size_t remaining) {
                notice(static_cast<uint32_t>(std::min<size_t>(remaining, UINT32_MAX)));
            };
        pl.SetSourceLowWater(threshold, std::move(call));
        return p.Result(true, 0);
    });
}

bool PortApi::Play(int32_t port, pf_window *window)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        kept_[static_cast<size_t>(port)].playWindow = window;
        return p.Result(pl.Play(window), PLAYAPI_ERR_ORDER);
    });
}

bool PortApi::Stop(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) { return p.Result(pl.Stop(), PLAYAPI_ERR_ORDER); });
}

bool PortApi::Pause(int32_t port, bool pause)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) { return p.Result(pl.Pause(pause), PLAYAPI_ERR_ORDER); });
}

bool PortApi::Fast(int32_t port)
{
    return WithOpen(port, false, [](Port &, Pipeline &pl) {
        pl.Faster();
        return true;
    });
}

bool PortApi::Slow(int32_t port)
{
    return WithOpen(port, false, [](Port &, Pipeline &pl) {
        pl.Slower();
        return true;
    });
}

bool PortApi::StepForward(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) { return p.Result(pl.StepForward(), PLAYAPI_ERR_ORDER); });
}

bool PortApi::StepBack(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) { return p.Result(pl.StepBack(), PLAYAPI_ERR_ORDER); });
}

bool PortApi::Refresh(int32_t port)
{
    return WithOpen(port, false, [](Port &p, Pipeline &pl) { return p.Result(pl.Refresh(), PLAYAPI_ERR_NO_PICTURE); });
}

void PortApi::SetSoundOn(int32_t port, bool on)
{
    WithPort(port, 0, [on](Port &p) {
        if (p.Open())
            p.Open()->SetSound(on);
        return 1;
    });
}

bool PortApi::PlaySound(int32_t port)
{
    if (!ports_.Get(port))
        return false;
    // One port is heard at a time: the previous one falls silent.
    const int previous = ports_.SoundPort();
    if (previous >= 0 && previous != port)
        SetSoundOn(previous, false);
    ports_.SetSoundPort(port);
    return WithPort(port, false, [](Port &p) {
        if (p.Open())
            p.Open()->SetSound(true);
        return p.Result(true, 0);
    });
}

bool PortApi::StopSound()
{
    const int previous = ports_.SoundPort();
    ports_.SetSoundPort(-1);
    if (previous >= 0)
        SetSoundOn(previous, false);
    return true;
}

bool PortApi::SoundOn(int32_t port) { return ports_.Get(port) && ports_.SoundPort() == port; }

bool PortApi::SetVolume(int32_t port, uint32_t volume)
{
    return WithPort(port, false, [&](Port &p) {
        const auto v = static_cast<uint16_t>(std::min<uint32_t>(volume, 0xFFFF));
        p.SetVolume(v);
        if (p.Open())
            p.Open()->SetVolume(v);
        return p.Result(true, 0);
    });
}

uint32_t PortApi::Volume(int32_t port)
{
    return WithSettings(port, 0u, [](Port &p) { return static_cast<uint32_t>(p.Volume()); });
}

uint32_t PortApi::TotalFrames(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) {
        const int64_t frames = pl.FrameCount();
        return frames > 0 ? static_cast<uint32_t>(frames) : 0u;
    });
}

uint32_t PortApi::FrameRate(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(std::lround(pl.FrameRate())); });
}

uint32_t PortApi::FileSeconds(int32_t port, uint32_t unknown)
{
    return WithQuery(port, unknown, [&](Port &, Pipeline &pl) {
        const int64_t ms = pl.DurationMs();
        return ms < 0 ? unknown : static_cast<uint32_t>(ms / 1000);
    });
}

uint32_t PortApi::PlayedSeconds(int32_t port, uint32_t unknown)
{
    return WithQuery(port, unknown, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(pl.PlayedMs() / 1000); });
}

uint32_t PortApi::PlayedMs(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(pl.PlayedMs()); });
}

uint32_t PortApi::CurrentFrame(int32_t port, uint32_t unknown)
{
    return WithQuery(port, unknown, [&](Port &, Pipeline &pl) {
        const int64_t frame = pl.CurrentFrame();
        return frame < 0 ? unknown : static_cast<uint32_t>(frame);
    });
}

float PortApi::PlayedFraction(int32_t port)
{
    return WithQuery(port, 0.0f, [](Port &, Pipeline &pl) {
        const int64_t frames = pl.FrameCount();
        const int64_t frame = pl.CurrentFrame();
        if (frames <= 1 || frame < 0)
            return 0.0f;
        return std::clamp(static_cast<float>(frame) / static_cast<float>(frames - 1), 0.0f, 1.0f);
    });
}

bool PortApi::PictureSize(int32_t port, int32_t *width, int32_t *height)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!width || !height)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        int w = 0, h = 0;
        if (!pl.PictureSize(&w, &h))
            return p.Result(false, PLAYAPI_ERR_NO_PICTURE);
        *width = w;
        *height = h;
        return true;
    });
}

bool PortApi::SeekRelative(int32_t port, float position)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        if (!(position >= 0.0f && position <= 1.0f))
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek",
                        MakeFailure(FailureCode::OutOfRange, "position %g", position));
        const int64_t frames = pl.FrameCount();
        if (frames <= 0)
            return Fail(p, PLAYAPI_ERR_ORDER, "seek", {FailureCode::NotSeekable, "its frame count is not known"});
        const auto frame = std::min<int64_t>(frames - 1, static_cast<int64_t>(position * static_cast<double>(frames)));
        Failure why;
        if (!pl.SeekToFrame(frame, &why))
            return Fail(p, PLAYAPI_ERR_ORDER, "seek", std::move(why));
        return p.Result(true, 0);
    });
}

bool PortApi::SeekFrame(int32_t port, uint32_t frame)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        const int64_t frames = pl.FrameCount();
        if (frames <= 0)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek", {FailureCode::NotSeekable, "its frame count is not known"});
        if (static_cast<int64_t>(frame) >= frames)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek",
                        MakeFailure(FailureCode::OutOfRange, "frame %u of %lld", frame,
                                    static_cast<long long>(frames)));
        Failure why;
        if (!pl.SeekToFrame(frame, &why))
            return Fail(p, PLAYAPI_ERR_ORDER, "seek", std::move(why));
        return p.Result(true, 0);
    });
}

bool PortApi::SeekMs(int32_t port, uint32_t ms)
{
    return WithOpen(port, false, [&](Port &p, Pipeline &pl) {
        const int64_t duration = pl.DurationMs();
        if (duration < 0)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek", {FailureCode::NotSeekable, "its length is not known"});
        if (static_cast<int64_t>(ms) > duration)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "seek",
                        MakeFailure(FailureCode::OutOfRange, "%u ms of %lld", ms, static_cast<long long>(duration)));
        Failure why;
        if (!pl.SeekToTimeMs(ms, &why))
            return Fail(p, PLAYAPI_ERR_ORDER, "seek", std::move(why));
        return p.Result(true, 0);
    });
}

// The picture on display as a JPEG or BMP image; false (with the port's
// error set) for a bad quality, no picture yet, or a failed encoding.
bool PortApi::EncodeCurrentPicture(Port &p, Pipeline &pl, PictureFormat format, int quality,
                                   std::vector<uint8_t> &image)
{
    if (format == PictureFormat::Jpeg && (quality < 1 || quality > 100))
        return Fail(p, PLAYAPI_ERR_PARAMETER, "snapshot", MakeFailure(FailureCode::BadArgument, "quality %d", quality));
    auto picture = pl.CurrentPicture();
    if (!picture)
        return Fail(p, PLAYAPI_ERR_NO_PICTURE, "snapshot", {FailureCode::NoPicture, ""});
    if (!Encode(*picture, format, quality, image))
        return Fail(p, PLAYAPI_ERR_DECODE, "snapshot",
                    MakeFailure(FailureCode::EncodeFailed, "%s of %dx%d",
                                format == PictureFormat::Jpeg ? "JPEG" : "BMP", picture->width, picture->height));
    return true;
}

bool PortApi::PictureImage(int32_t port, PictureFormat format, int quality, uint8_t *buffer, uint32_t bufferSize,
                           uint32_t *written)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!buffer)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "snapshot", {FailureCode::BadArgument, "no buffer"});
        std::vector<uint8_t> image;
        if (!EncodeCurrentPicture(p, pl, format, quality, image))
            return false;
        // Its length always, the bytes only when they fit.
        if (written)
            *written = static_cast<uint32_t>(image.size());
        if (image.size() > bufferSize)
            return Fail(p, PLAYAPI_ERR_BUFFER, "snapshot",
                        MakeFailure(FailureCode::BufferTooSmall, "%zu bytes for %u", image.size(), bufferSize));
        std::memcpy(buffer, image.data(), image.size());
        return true;
    });
}

bool PortApi::PictureFile(int32_t port, const char *fileName, PictureFormat format, int quality)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!fileName || !*fileName)
            return Fail(p, PLAYAPI_ERR_PARAMETER, "snapshot", {FailureCode::BadArgument, "no file name"});
        // A snapshot never replaces the recording it is taken from.
        if (SameFile(pl.Path(), fileName))
            return Fail(p, PLAYAPI_ERR_PARAMETER, "snapshot",
                        {FailureCode::BadArgument, std::string(fileName) + " is the recording itself"});
        std::vector<uint8_t> image;
        if (!EncodeCurrentPicture(p, pl, format, quality, image))
            return false;
        if (!WriteFile(fileName, image))
            return Fail(p, PLAYAPI_ERR_OPEN_FILE, "snapshot",
                        MakeFailure(FailureCode::WriteFailed, "%s: %s", fileName, std::strerror(errno)));
        return p.Result(true, 0);
    });
}

bool PortApi::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                               const char *fileName)
{
    if (!buffer || size <= 0 || width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
        !fileName)
        return false;
    std::vector<uint8_t> image;
    if (type == PLAYAPI_FRAME_I420) {
        std::vector<uint8_t> bgra;
        if (!I420ToBgra(buffer, static_cast<size_t>(size), width, height, bgra))
            return false;
        image = BmpFromBgra(bgra.data(), width, height, width * 4);
    } else if (type == PLAYAPI_FRAME_BGRA32) {
        if (static_cast<int64_t>(size) < static_cast<int64_t>(width) * height * 4)
            return false;
        image = BmpFromBgra(buffer, width, height, width * 4);
    } else {
        return false;
    }
    return WriteFile(fileName, image);
}

namespace {

// The key frame a search asks for in `index`: by time or frame number, the
// last one at or before the value or (`next`) the first one at or after it.
const KeyFrame *SearchKeyFrame(const FrameIndex &index, uint32_t value, uint32_t type, bool next)
{
    if (type == PLAYAPI_BY_FRAME_TIME) {
        const int64_t us = static_cast<int64_t>(value) * 1000;
        return next ? index.KeyFrameAtOrAfterTime(us) : index.KeyFrameAtOrBeforeTime(us);
    }
    if (next) {
        for (const auto &k : index.KeyFrames())
            if (k.frameNumber >= static_cast<int64_t>(value))
                return &k;
        return nullptr;
    }
    return value < index.FrameCount() ? index.KeyFrameForFrame(value) : nullptr;
}

// Whether the index of the part read so far already gives the final answer:
// everything before its last key frame is settled, that key frame's own
// group may still grow.
bool SearchSettled(const FrameIndex &soFar, uint32_t value, uint32_t type, bool next)
{
    if (soFar.KeyFrames().empty())
        return false;
    const KeyFrame &last = soFar.KeyFrames().back();
    const int64_t asked = type == PLAYAPI_BY_FRAME_TIME ? static_cast<int64_t>(value) * 1000 : value;
    const int64_t settled = type == PLAYAPI_BY_FRAME_TIME ? last.timeUs : last.frameNumber;
    if (!next)
        return asked < settled;
    const KeyFrame *key = SearchKeyFrame(soFar, value, type, next);
    return key && key != &last;
}

// How far past the last frame handed out the reading for the end of a
// recording's data may go: room for the largest frame a reader hands out,
// and a bound on the padding crossed (recorders pre-allocate their files
// and a copy often ends in a long run of zeros).
constexpr int64_t kDataEndLookahead = 16 * 1024 * 1024;

// A file read only up to a limit the caller moves on.
class BoundedSource final : public ByteSource {
public:
    explicit BoundedSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const int64_t room = limit_ - position_;
        if (room <= 0 || size <= 0)
            return 0;
        const int n = inner_->Read(buffer, static_cast<int>(std::min<int64_t>(size, room)));
        if (n > 0)
            position_ += n;
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t to = inner_->Seek(offset, whence);
        if (to >= 0)
            position_ = to;
        return to;
    }
    int64_t Size() const override { return inner_->Size(); }
    bool Seekable() const override { return inner_->Seekable(); }
    int64_t Position() const { return position_; }
    void SetLimit(int64_t limit) { limit_ = limit; }

private:
    std::unique_ptr<ByteSource> inner_;
    int64_t position_ = 0;
    int64_t limit_ = INT64_MAX;
};

// Zero bytes kept at the end of a recording's data when a long run of them
// follows it: a record may end in a few zero bytes of its own (a length
// field, padding), never in this many.
constexpr int64_t kZeroRunKept = 4096;

// `end` moved back over a run of zero bytes that ends there, keeping
// kZeroRunKept of it; never below `floor`.
int64_t BeforeZeroRun(const std::string &path, int64_t floor, int64_t end)
{
    auto file = OpenFileSource(path);
    std::vector<uint8_t> chunk(64 * 1024);
    for (int64_t at = end; file && at > floor;) {
        const int64_t from = std::max(floor, at - static_cast<int64_t>(chunk.size()));
        const int want = static_cast<int>(at - from);
        int got = 0;
        if (file->Seek(from, SEEK_SET) != from)
            return end;
        for (int n = 0; got < want && (n = file->Read(chunk.data() + got, want - got)) > 0;)
            got += n;
        if (got != want)
            return end;
        for (int i = want; i > 0; --i)
            if (chunk[static_cast<size_t>(i - 1)] != 0)
                return std::min(end, from + i + kZeroRunKept);
        at = from;
    }
    return file ? std::min(end, floor + kZeroRunKept) : end;
}

// Where the recording's data ends: how far its reader had read when it
// handed out the last frame after the last key frame (a read chunk past
// that frame, or, where a parser holds a frame back until it sees the next,
// up to kDataEndLookahead), less a run of zeros read past, never past the
// end of the file. The file's size when it cannot be read again from that
// key frame; -1 when it cannot be opened.
int64_t RecordingDataEnd(const Pipeline &pl, const KeyFrame &lastKey)
{
    const ContainerFormat *format = pl.Format();
    auto file = OpenFileSource(pl.Path());
    if (!format || !format->open || !file)
        return -1;
    const int64_t size = file->Size();
    auto bounded = std::make_unique<BoundedSource>(std::move(file));
    BoundedSource &source = *bounded;
    auto reader = format->open(std::move(bounded), nullptr);
    if (!reader || !reader->SeekToKeyFrame(lastKey.byteOffset, lastKey.pts, lastKey.dts))
        return size;
    int64_t end = lastKey.byteOffset + 1;
    int64_t lastStart = lastKey.byteOffset;
    source.SetLimit(std::max(source.Position(), lastKey.byteOffset) + kDataEndLookahead);
    MediaPacket packet;
    while (reader->Read(packet) == ReadStatus::Packet) {
        end = std::max(end, source.Position());
        lastStart = std::max(lastStart, packet.byteOffset);
        source.SetLimit(source.Position() + kDataEndLookahead);
    }
    if (size >= 0)
        end = std::min(end, size);
    return BeforeZeroRun(pl.Path(), lastStart + 1, end);
}

// A search for the key frame after a point within the recording but past its
// last key frame answers the recording's end: the offset just past its data,
// its frame count and its length. A clip ending in the last group of
// pictures thus runs to the end of the recording. `index` is complete.
bool RecordingEnd(const Pipeline &pl, const FrameIndex &index, uint32_t value, uint32_t type,
                  KeyFrameRecord *record)
{
    const bool byTime = type == PLAYAPI_BY_FRAME_TIME;
    const int64_t asked = byTime ? static_cast<int64_t>(value) * 1000 : value;
    if (index.KeyFrames().empty() || asked > (byTime ? index.DurationUs() : index.FrameCount()))
        return false;
    const int64_t dataEnd = RecordingDataEnd(pl, index.KeyFrames().back());
    if (dataEnd <= index.KeyFrames().back().byteOffset || dataEnd > INT32_MAX)
        return false;
    record->filePos = static_cast<int32_t>(dataEnd);
    record->frameNum = static_cast<uint32_t>(index.FrameCount());
    record->frameTime = static_cast<uint32_t>(index.DurationUs() / 1000);
    return true;
}

}  // namespace

// Answers from the part of the index read so far when that settles it, so
// that a search near the start of a long recording does not wait for the
// whole file to be read. The window calls this on its own thread: a search
// the reading has not reached within a short bound is refused as not ready
// (a large file on a slow disk), never waited for without end.
bool PortApi::FindKeyFrame(int32_t port, uint32_t value, uint32_t type, bool next, KeyFrameRecord *record)
{
    return WithQuery(port, false, [&](Port &p, Pipeline &pl) {
        if (!record || (type != PLAYAPI_BY_FRAME_NUM && type != PLAYAPI_BY_FRAME_TIME))
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        bool late = false;
        auto index = pl.IndexSettling(
            [&](const FrameIndex &soFar) { return SearchSettled(soFar, value, type, next); }, kKeyFrameSearchBound,
            &late);
        if (!index)
            return p.Result(false, late ? PLAYAPI_ERR_NOT_READY : PLAYAPI_ERR_ORDER);
        const KeyFrame *key = SearchKeyFrame(*index, value, type, next);
        if (!key && next)  // past the last key frame: the index is complete
            return p.Result(RecordingEnd(pl, *index, value, type, record), PLAYAPI_ERR_PARAMETER);
        // A key frame whose offset does not fit the record's field is not found.
        if (!key || key->byteOffset < 0 || key->byteOffset > INT32_MAX)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        record->filePos = static_cast<int32_t>(key->byteOffset);
        record->frameNum = static_cast<uint32_t>(key->frameNumber);
        record->frameTime = static_cast<uint32_t>(key->timeUs / 1000);
        return p.Result(true, 0);
    });
}

bool PortApi::LastFailure(int32_t port, int32_t *code, char *text, int32_t size)
{
    Port *p = ports_.Get(port);
    if (!p || !code)
        return false;
    const Failure failure = p->LastFailure();
    *code = static_cast<int32_t>(failure.code);
    if (text && size > 0) {
        const std::string words = failure.text.empty() && failure ? FailureWords(failure.code) : failure.text;
        const size_t n = std::min(words.size(), static_cast<size_t>(size) - 1);
        std::memcpy(text, words.data(), n);
        text[n] = '\0';
    }
    return true;
}

bool PortApi::SetColor(int32_t port, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return WithPort(port, false, [&](Port &p) {
        for (int32_t v : {brightness, contrast, saturation, hue})
            if (v < 0 || v > 128)
                return p.Result(false, PLAYAPI_ERR_PARAMETER);
        p.SetColor(ColorAdjust{brightness, contrast, saturation, hue});
        if (Pipeline *pl = p.Open(); pl && !pl->IsStream())
            pl->Refresh();  // a paused picture shows the new colour at once
        return p.Result(true, 0);
    });
}

bool PortApi::GetColor(int32_t port, int32_t *brightness, int32_t *contrast, int32_t *saturation, int32_t *hue)
{
    return WithSettings(port, false, [&](Port &p) {
        if (!brightness || !contrast || !saturation || !hue)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        const ColorAdjust c = p.Color();
        *brightness = c.brightness;
        *contrast = c.contrast;
        *saturation = c.saturation;
        *hue = c.hue;
        return p.Result(true, 0);
    });
}

bool PortApi::SetRegion(int32_t port, const pf_rect *rect, pf_window *window, bool clientPixels)
{
    return WithPort(port, false, [&](Port &p) {
        if (!rect) {
            p.SetRegion(std::nullopt);
            return p.Result(true, 0);
        }
        if (rect->right <= rect->left || rect->bottom <= rect->top)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        if (!clientPixels) {
            p.SetRegion(*rect);
            return p.Result(true, 0);
        }
        int w = 0, h = 0;
        if (!p.Open() || !p.Open()->PictureSize(&w, &h))
            return p.Result(false, PLAYAPI_ERR_ORDER);
        const auto region = ClientToPicture(*rect, window ? window : kept_[static_cast<size_t>(port)].playWindow.load(),
                                            w, h);
        if (!region)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        p.SetRegion(*region);
        return p.Result(true, 0);
    });
}

bool PortApi::SetDisplayType(int32_t port, int32_t type)
{
    return WithPort(port, false, [&](Port &p) {
        if (type != PLAYAPI_DISPLAY_NORMAL && type != PLAYAPI_DISPLAY_QUARTER)
            return p.Result(false, PLAYAPI_ERR_PARAMETER);
        p.SetQuarter(type == PLAYAPI_DISPLAY_QUARTER);
        return p.Result(true, 0);
    });
}

int32_t PortApi::DisplayType(int32_t port)
{
    return WithSettings(port, 0, [](Port &p) { return p.Quarter() ? PLAYAPI_DISPLAY_QUARTER : PLAYAPI_DISPLAY_NORMAL; });
}

bool PortApi::SetHighQuality(int32_t port, bool high)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetHighQuality(high);
        return p.Result(true, 0);
    });
}

bool PortApi::HighQuality(int32_t port)
{
    return WithSettings(port, false, [](Port &p) { return p.CurrentSettings().highQuality; });
}

bool PortApi::SetFileEndCallback(int32_t port, std::function<void()> callback)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetFileEndCallback(std::move(callback));
        return p.Result(true, 0);
    });
}

bool PortApi::SetFileEndMessage(int32_t port, pf_window *window, uint32_t message)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetFileEndMessage(window, message);
        return p.Result(true, 0);
    });
}

bool PortApi::SetIndexCallback(int32_t port, std::function<void()> callback)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetIndexCallback(std::move(callback));
        return p.Result(true, 0);
    });
}

bool PortApi::SetDrawCallback(int32_t port, decltype(PictureSettings::draw) draw)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetDrawCallback(std::move(draw));
        return p.Result(true, 0);
    });
}

bool PortApi::SetDisplayCallback(int32_t port, decltype(PictureSettings::display) display)
{
    return WithPort(port, false, [&](Port &p) {
        p.SetDisplayCallback(std::move(display));
        return p.Result(true, 0);
    });
}

}  // namespace playback::api
