// SaveClip through each engine and its real playback library, on recordings
// made at test time: the five series' containers (mkrecording's synthetic
// pattern, whose pictures carry their frame number) and MP4, MKV, AVI and
// MPEG-TS made by ffmpeg. A clip reopens with the readers the libraries use
// (or libavformat for FFmpeg's containers), as the same container; it holds
// exactly the recording's video packets from the key frame at or before its
// start up to the first key frame at or after its end (or the recording's
// last frame); a clip over the recording itself or to a place that cannot
// be written is refused with its reason.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AllRealPlayApi.h"
#include "ClipCopy.h"
#include "EngineFactory.h"
#include "FFmpegPtr.h"
#include "FrameStamp.h"
#include "ReaderRegistry.h"
#include "RealPlayCore.h"
#include "RecordingWindow.h"

namespace fs = std::filesystem;
using namespace playback;

namespace {

std::string Quote(const std::string &s) { return "'" + s + "'"; }

std::vector<char> Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

uint64_t Hash(const uint8_t *data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// One recording of the suite: how it is made, how long it is and where its
// key frames are (every `keySeconds`), and what reads it.
struct Recording {
    std::string name;     // file name, with its extension
    std::string command;  // makes it at $OUT
    int seconds = 0;
    int keySeconds = 0;
    bool series = true;   // read by our readers (else by libavformat)
    bool stamped = true;  // pictures carry their frame number
};

const std::string kMk = std::string(MKRECORDING_PATH) + " --synthetic --size 320x240 --fps 25 --gop 50 --frames 250 ";
const std::string kFf = std::string(FFMPEG_PATH) + " -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 "
                                                   "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 ";
const std::string kX264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -bf 2 ";

std::vector<Recording> Recordings()
{
    return {
        {"hik.mpg", kMk + "--series hik $OUT", 10, 2},
        {"dah.dav", kMk + "--series dah $OUT", 10, 2},
        {"hxv.hxv", kMk + "--series hxv $OUT", 10, 2},
        {"xmv.xmv", kMk + "--series xmv $OUT", 10, 2},
        {"tan.tan", kMk + "--series tan $OUT", 10, 2},
        // Long in time, small in bytes: an hour at one picture a second.
        {"hour.dav",
         std::string(MKRECORDING_PATH) +
             " --synthetic --size 320x240 --fps 1 --gop 10 --frames 3600 --audio none --series dah $OUT",
         3600, 10},
        {"bframes.mp4", kFf + kX264 + "-c:a aac -b:a 32k $OUT", 10, 2, false, false},
        {"bframes.mkv", kFf + kX264 + "-c:a aac -b:a 32k $OUT", 10, 2, false, false},
        {"bframes.ts", kFf + kX264 + "-c:a aac -b:a 32k $OUT", 10, 2, false, false},
        {"mpeg4.avi", kFf + "-c:v mpeg4 -q:v 5 -g 50 -bf 0 -c:a pcm_alaw $OUT", 10, 2, false, false},
        {"hour.mp4",
         std::string(FFMPEG_PATH) + " -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=1 -t 3600 " +
             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 $OUT",
         3600, 10, false, false},
    };
}

void PrintTo(const Recording &recording, std::ostream *out) { *out << recording.name; }

// The folder of this run's recordings and clips; made once per program.
class Fixtures {
public:
    static Fixtures &Get()
    {
        static Fixtures fixtures;
        return fixtures;
    }
    const fs::path &Folder() const { return folder_; }
    // Makes (once) and answers the recording's path; empty when it failed.
    std::string Path(const Recording &recording)
    {
        const fs::path path = folder_ / recording.name;
        if (!fs::exists(path)) {
            std::string command = recording.command;
            command.replace(command.find("$OUT"), 4, Quote(path.string()));
            if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
                return {};
        }
        return path.string();
    }
    ~Fixtures()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    Fixtures()
    {
        folder_ = fs::temp_directory_path() / ("clip_save_" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    fs::path folder_;
};

// A recording's or a clip's video as it reads: each packet in file order
// (its data's hash, its time from the first picture, whether it is a key
// frame), the frame numbers stamped on its pictures in the order they show,
// and whether it has sound.
struct Video {
    std::string container;
    std::vector<uint64_t> hashes;
    std::vector<int64_t> timesUs;
    std::vector<bool> keys;
    std::vector<int> stamps;
    bool sound = false;
    double firstSeconds = 0;  // the container's time of its first picture
};

class StampReader {
public:
    explicit StampReader(const AVCodecParameters *video)
    {
        const AVCodec *codec = video ? avcodec_find_decoder(video->codec_id) : nullptr;
        if (!codec)
            return;
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), video) < 0 ||
            avcodec_open2(decoder_.get(), codec, nullptr) < 0)
            decoder_.reset();
    }
    void Feed(const AVPacket *packet, std::vector<int> &stamps)
    {
        if (!decoder_)
            return;
        avcodec_send_packet(decoder_.get(), packet);
        AVFramePtr frame = MakeFrame();
        while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
            std::vector<uint8_t> bgra(static_cast<size_t>(frame->width) * frame->height * 4);
            SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t *planes[1] = {bgra.data()};
            const int strides[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(sws);
            stamps.push_back(ReadFrameStamp(bgra.data(), frame->width, frame->height, frame->width * 4));
        }
    }

private:
    AVCodecContextPtr decoder_;
};

void Collect(Video &video, const AVPacket &packet, AVRational base, bool key)
{
    video.hashes.push_back(Hash(packet.data, static_cast<size_t>(packet.size)));
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    video.timesUs.push_back(ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, base, AV_TIME_BASE_Q));
    video.keys.push_back(key);
}

void TimesFromFirstPicture(Video &video)
{
    int64_t first = INT64_MAX;
    for (int64_t t : video.timesUs)
        if (t != AV_NOPTS_VALUE)
            first = std::min(first, t);
    for (int64_t &t : video.timesUs)
        t = t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : t - first;
    video.firstSeconds = first == INT64_MAX ? 0 : first / 1e6;
}

// Read as the playback libraries read it.
Video ReadWithOurReaders(const std::string &path, bool stamped)
{
    Video video;
    const OpenedReader opened = ReaderRegistry::Instance().OpenFile(path, kAnySeries);
    if (!opened)
        return video;
    video.container = std::string(opened.format->name);
    video.sound = opened.reader->Info().audio != nullptr;
    StampReader stamps(stamped ? opened.reader->Info().video.get() : nullptr);
    MediaPacket packet;
    while (opened.reader->Read(packet) == ReadStatus::Packet) {
        if (packet.kind != StreamKind::Video)
            continue;
        Collect(video, *packet.packet, opened.reader->Info().videoTimeBase, packet.key);
        stamps.Feed(packet.packet.get(), video.stamps);
    }
    stamps.Feed(nullptr, video.stamps);
    TimesFromFirstPicture(video);
    return video;
}

// Read by libavformat itself.
Video ReadWithLibavformat(const std::string &path)
{
    Video video;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return video;
    AVFormatInputPtr format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return video;
    video.container = raw->iformat->name;
    const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    video.sound = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (stream < 0)
        return video;
    AVPacketPtr packet = MakePacket();
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == stream)
            Collect(video, *packet, raw->streams[stream]->time_base, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet.get());
    }
    TimesFromFirstPicture(video);
    if (raw->start_time != AV_NOPTS_VALUE)
        video.firstSeconds = raw->start_time / 1e6;
    return video;
}

Video ReadVideo(const std::string &path, const Recording &recording)
{
    return recording.series ? ReadWithOurReaders(path, recording.stamped) : ReadWithLibavformat(path);
}

// An engine with `path` open, bound as the window binds it.
class OpenEngine {
public:
    explicit OpenEngine(const std::string &path) : engine_(NewEngineForSeries(DetectSeries(path, 0, 0)))
    {
        engine_->FVideoWnd = panel_.Handle();
        engine_->SetPort(0);
        opened_ = engine_->OpenFile(path);
    }
    ~OpenEngine() { engine_->CloseFile(true); }
    bool Opened() const { return opened_; }
    TRPCBase &operator*() { return *engine_; }
    TRPCBase *operator->() { return engine_.get(); }

private:
    RecordingWindow panel_{320, 240};
    std::unique_ptr<TRPCBase> engine_;
    bool opened_ = false;
};

std::string FailureText()
{
    const ClipReport &report = LastClipReport();
    return "failure " + std::to_string(static_cast<int>(report.failure)) + " (" + report.detail + ")";
}

class ClipSaveTest : public ::testing::TestWithParam<Recording> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllRealPlayApi::LoadRealPlayApi()); }
    static void TearDownTestSuite() { AllRealPlayApi::FreeRealPlayApi(); }
};

}  // namespace

TEST_P(ClipSaveTest, AClipReopensWithThePacketsFromTheKeyFrameBeforeItsStartToItsEnd)
{
    const Recording &recording = GetParam();
    const std::string path = Fixtures::Get().Path(recording);
    ASSERT_FALSE(path.empty()) << "could not make " << recording.name;
    // The recording's packets; its pictures need no decoding (their numbers are known).
    const Video original =
        recording.series ? ReadWithOurReaders(path, /*stamped=*/false) : ReadWithLibavformat(path);
    ASSERT_FALSE(original.hashes.empty());
    const int keyPictures = recording.keySeconds * static_cast<int>(original.hashes.size()) / recording.seconds;

    struct Range {
        int start, end;
        const char *what;
    };
    const int s = recording.seconds, k = recording.keySeconds;
    const Range ranges[] = {
        {s / 2 - k / 2 - 1, s / 2 + 1, "the middle"},
        {s - k - 1, s - 1, "a range ending in the last group of pictures"},
        {s - 3, s, "a range ending at the end"},
        {0, s, "the whole recording"},
    };
    OpenEngine engine(path);
    ASSERT_TRUE(engine.Opened());
    for (const Range &range : ranges) {
        SCOPED_TRACE(testing::Message() << recording.name << ", " << range.what << ": " << range.start << "-"
                                        << range.end << " s");
        const std::string clip =
            (Fixtures::Get().Folder() / ("clip " + std::to_string(range.start) + "-" + std::to_string(range.end) +
                                         " " + recording.name))
                .string();
        ClearLastClipReport();
        ASSERT_TRUE(engine->SaveClip(clip, range.start, range.end)) << FailureText();
        EXPECT_EQ(LastClipReport().failure, ClipFailure::None);

        // The key frames the clip must run between, in the recording's
        // packets (file order): the last at or before the start, the first
        // at or after the end (none: to the end).
        size_t first = 0, last = original.hashes.size();
        for (size_t i = 0; i < original.hashes.size(); ++i) {
            if (!original.keys[i])
                continue;
            if (original.timesUs[i] <= range.start * int64_t{1000000})
                first = i;
            if (original.timesUs[i] >= range.end * int64_t{1000000} && last == original.hashes.size())
                last = i;
        }
        const Video got = ReadVideo(clip, recording);
        EXPECT_EQ(got.container, original.container) << "the clip is a file of the recording's container";
        EXPECT_EQ(got.sound, original.sound);
        const std::vector<uint64_t> expected(original.hashes.begin() + static_cast<ptrdiff_t>(first),
                                             original.hashes.begin() + static_cast<ptrdiff_t>(last));
        EXPECT_EQ(got.hashes.size(), expected.size());
        EXPECT_TRUE(got.hashes == expected) << "the clip holds other pictures than packets " << first << " to "
                                            << last - 1 << " of the recording";
        if (recording.stamped) {
            // Frame numbers count pictures from 0; key frames every keyPictures.
            ASSERT_FALSE(got.stamps.empty()) << "no picture of the clip decodes";
            const int firstFrame = range.start / k * keyPictures;
            const int lastFrame = std::min<int>((range.end + k - 1) / k * keyPictures,
                                                static_cast<int>(original.hashes.size())) - 1;
            EXPECT_EQ(got.stamps.front(), firstFrame) << "the first picture is the key frame at or before the start";
            EXPECT_EQ(got.stamps.back(), lastFrame) << "the last picture is the one before the key frame at or after "
                                                       "the end, or the recording's last";
            EXPECT_EQ(got.stamps.size(), static_cast<size_t>(lastFrame - firstFrame + 1));
        } else if (range.start >= 2 * k) {
            EXPECT_LT(got.firstSeconds, 1.0) << "the clip's time counts from its own start";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ClipSaveTest, ::testing::ValuesIn(Recordings()),
                         [](const testing::TestParamInfo<Recording> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

namespace {

class ClipRefusalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllRealPlayApi::LoadRealPlayApi()); }
    static void TearDownTestSuite() { AllRealPlayApi::FreeRealPlayApi(); }

    static std::string Made(const std::string &name)
    {
        for (const Recording &r : Recordings())
            if (r.name == name)
                return Fixtures::Get().Path(r);
        return {};
    }
    static std::vector<std::string> Listing(const fs::path &folder)
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

// Recordings that begin straight with their records (no "XMAV" head) get no
// head in front of their clips: the clip is the recording's own bytes from
// one key frame to another, and it plays again.
TEST_F(ClipRefusalTest, AHeadlessXmvRecordingsClipHasNoInventedHead)
{
    const std::string headed = Made("xmv.xmv");
    ASSERT_FALSE(headed.empty());
    // Without the 32-byte head and the sound before the first key frame.
    const std::vector<char> all = Bytes(headed);
    const char keyFrame[] = {0, 0, 1, '\xFC'};
    const auto first = std::search(all.begin() + 32, all.end(), keyFrame, keyFrame + 4);
    ASSERT_NE(first, all.end());
    const std::string headless = (Fixtures::Get().Folder() / "headless.xmv").string();
    std::ofstream(headless, std::ios::binary).write(&*first, static_cast<std::streamsize>(all.end() - first));
    const std::vector<char> recording = Bytes(headless);

    OpenEngine engine(headless);
    ASSERT_TRUE(engine.Opened());
    for (const auto &[start, end] : {std::pair{3, 5}, std::pair{7, 9}}) {
        SCOPED_TRACE(testing::Message() << start << "-" << end << " s");
        const std::string clip = (Fixtures::Get().Folder() / "headless clip.xmv").string();
        ASSERT_TRUE(engine->SaveClip(clip, start, end)) << FailureText();
        const std::vector<char> bytes = Bytes(clip);
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(std::string(bytes.data(), 4), std::string("\0\0\1\xFC", 4)) << "the clip begins with a key frame";
        const auto at = std::search(recording.begin(), recording.end(), bytes.begin(), bytes.end());
        EXPECT_NE(at, recording.end()) << "the clip is a stretch of the recording, nothing added";
        if (end == 9) {
            EXPECT_EQ(at + static_cast<ptrdiff_t>(bytes.size()), recording.end()) << "and runs to its end";
        }
        const Video video = ReadWithOurReaders(clip, true);
        ASSERT_FALSE(video.stamps.empty());
        EXPECT_EQ(video.stamps.front(), start / 2 * 50);
    }
}

// The clip would replace the recording: refused with that reason, under
// every name of the recording, and the recording stays as it was.
TEST_F(ClipRefusalTest, AClipOverTheRecordingItselfIsRefusedWithItsReason)
{
    for (const char *name : {"dah.dav", "bframes.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = Made(name);
        ASSERT_FALSE(path.empty());
        const std::vector<char> before = Bytes(path);
        const fs::path link = Fixtures::Get().Folder() / (std::string("link to ") + name);
        fs::remove(link);
        fs::create_symlink(path, link);
        OpenEngine engine(path);
        ASSERT_TRUE(engine.Opened());
        for (const std::string &target : {path, link.string()}) {
            ClearLastClipReport();
            EXPECT_FALSE(engine->SaveClip(target, 2, 6)) << target;
            EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetIsRecording) << target;
        }
        EXPECT_TRUE(Bytes(path) == before) << "the recording was changed";
    }
}

// A place where no file can be written: refused with that reason, and no
// file of the clip is left anywhere.
TEST_F(ClipRefusalTest, ATargetThatCannotBeWrittenGivesItsReason)
{
    const fs::path folder = Fixtures::Get().Folder() / "targets";
    fs::create_directories(folder / "a folder");
    for (const char *name : {"tan.tan", "bframes.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = Made(name);
        ASSERT_FALSE(path.empty());
        OpenEngine engine(path);
        ASSERT_TRUE(engine.Opened());
        for (const fs::path &target : {folder / "missing" / "clip", folder / "a folder"}) {
            ClearLastClipReport();
            EXPECT_FALSE(engine->SaveClip(target.string(), 2, 6)) << target;
            EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetUnwritable) << target << ": " << FailureText();
        }
        EXPECT_EQ(Listing(folder), (std::vector<std::string>{"a folder"}));
        EXPECT_TRUE(Listing(folder / "a folder").empty());
    }
}

// A container libavformat reads but the clip writer does not write (a
// YUV4MPEG stream of raw pictures): refused with that reason, no file.
TEST_F(ClipRefusalTest, AContainerThatCannotBeWrittenIsRefused)
{
    const std::string path = (Fixtures::Get().Folder() / "raw.y4m").string();
    ASSERT_EQ(std::system((std::string(FFMPEG_PATH) + " -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 " +
                           "-t 6 -pix_fmt yuv420p " + Quote(path) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    OpenEngine engine(path);
    ASSERT_TRUE(engine.Opened());
    const std::string clip = (Fixtures::Get().Folder() / "raw clip.y4m").string();
    ClearLastClipReport();
    EXPECT_FALSE(engine->SaveClip(clip, 1, 3));
    EXPECT_EQ(LastClipReport().failure, ClipFailure::ContainerNotWritable) << FailureText();
    EXPECT_FALSE(fs::exists(clip));
}
