// Recordings of the hxv series through the whole player: an "HXVS" file
// (H.264) goes to the HX engine and libHXPLAY.so, an "HXVT" file (H.265) to
// the hik engine and libPlayM4.so (its head is not in the series catalogue);
// both play with picture and sound, step and seek to the numbered frame,
// snapshot it, and cut clips that open again. The files are written by
// mkrecording, with the key-frame index and without it.
#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "EndToEndSupport.h"
#include "FrameStamp.h"
#include "HXRPCore.h"
#include "Main.h"
#include "ReaderRegistry.h"
#include "hikRPCore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 75;  // 3 s at 25 fps, key frames 0, 25, 50
constexpr int kWidth = 352;
constexpr int kHeight = 288;

struct HxvCase {
    const char *name;
    const char *file;
    const char *options;
    bool hxEngine;  // HXVS: the HX engine; HXVT: the hik engine
};

// What our reader finds in a file: video frames in file order by the
// stamps decoded from them, and the sound's samples.
struct FileFacts {
    bool opened = false;
    std::vector<int> stamps;
    int64_t audioSamples = 0;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
};

FileFacts ReadWithReader(const std::string &path)
{
    FileFacts facts;
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 10);
    if (!opened)
        return facts;
    facts.opened = true;
    const auto &info = opened.reader->Info();
    if (info.audio)
        facts.audioCodec = info.audio->codec_id;
    const AVCodec *codec = avcodec_find_decoder(info.video->codec_id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, info.video.get());
    avcodec_open2(ctx, codec, nullptr);
    AVFrame *frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            std::vector<uint8_t> bgra(size_t(frame->width) * size_t(frame->height) * 4);
            SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                             frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr);
            uint8_t *dst[1] = {bgra.data()};
            const int stride[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            facts.stamps.push_back(ReadFrameStamp(bgra.data(), frame->width, frame->height, stride[0]));
            av_frame_unref(frame);
        }
    };
    playback::MediaPacket packet;
    while (opened.reader->Read(packet) == playback::ReadStatus::Packet) {
        if (packet.kind == playback::StreamKind::Audio) {
            facts.audioSamples += packet.packet->size;
            continue;
        }
        if (avcodec_send_packet(ctx, packet.packet.get()) >= 0)
            drain();
    }
    if (avcodec_send_packet(ctx, nullptr) >= 0)
        drain();
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return facts;
}

std::vector<int> Numbers(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

class HxvEndToEnd : public ::testing::TestWithParam<HxvCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_hxv_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // The case's recording, written once per program.
    static std::string Recording(const HxvCase &c)
    {
        const std::string path = (dir_ / c.file).string();
        if (!fs::exists(path)) {
            const std::string command = std::string(MKRECORDING_PATH) + " --series hxv --synthetic --frames " +
                                        std::to_string(kFrames) + " --fps 25 --size 352x288 --gop 25 " +
                                        c.options + " " + path + " > /dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        return path;
    }

    static fs::path dir_;
};

fs::path HxvEndToEnd::dir_;

bool InExpectedEngine(TfrmMain &window, const HxvCase &c)
{
    return c.hxEngine ? dynamic_cast<THXRPC *>(window.FEngine.get()) != nullptr
                      : dynamic_cast<THikRPC *>(window.FEngine.get()) != nullptr;
}

TEST_P(HxvEndToEnd, PlaysStepsSeeksAndSnapshotsTheNumberedFrames)
{
    const HxvCase &c = GetParam();
    const std::string recording = Recording(c);
    // Sound: A-law, exactly as long as the pictures.
    const FileFacts facts = ReadWithReader(recording);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.audioCodec, AV_CODEC_ID_PCM_ALAW);
    EXPECT_EQ(facts.audioSamples, int64_t(kFrames) * 320);

    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording));
    ASSERT_TRUE(InExpectedEngine(window, c));
    EXPECT_EQ(window.lbState->text(), "Play");
    // The sound is switched on through the library (the port's audio
    // output itself is not observable from here).
    EXPECT_TRUE(window.FEngine->SetSound(true));
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
        << "no pictures presented";
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), uint32_t(kFrames));
    EXPECT_EQ(window.FEngine->GetFileTime(), 3u);
    EXPECT_EQ(window.FEngine->GetFrameRate(), 25u);
    int32_t width = 0, height = 0;
    EXPECT_TRUE(window.FEngine->GetPictureSize(width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    window.btnPlay->Click();  // pause
    EXPECT_EQ(window.lbState->text(), "Pause");
    const int paused = ShownStamp(window);
    ASSERT_GE(paused, 0) << "the panel shows a stamped frame";
    ASSERT_LT(paused, kFrames - 3);
    EXPECT_EQ(static_cast<int>(window.FEngine->GetCurrentFrameNum()), paused);
    window.btnFramePrev->Click();  // one frame forward
    EXPECT_EQ(ShownStamp(window), paused + 1);
    window.btnFramePrev->Click();
    EXPECT_EQ(ShownStamp(window), paused + 2);
    window.btnFrameBack->Click();  // one frame back
    EXPECT_EQ(ShownStamp(window), paused + 1);

    // Second 2 through the seek bar (position 67 of 100 in a 3 s recording)
    // is frame 50, a key frame; second 1 is frame 25.
    window.tbProcess->SetPosition(67);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 2u);
    EXPECT_EQ(ShownStamp(window), 50);
    window.tbProcess->SetPosition(34);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 1u);
    EXPECT_EQ(ShownStamp(window), 25);
    // A frame between key frames, by number.
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(37));
    EXPECT_EQ(ShownStamp(window), 37);
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), 36);

    const std::string snapshot = TakeSnapshot(window);
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written";
    const QImage jpeg(QString::fromStdString(snapshot));
    EXPECT_EQ(jpeg.size(), QSize(kWidth, kHeight)) << "snapshots are at full picture size";
    EXPECT_EQ(StampOf(jpeg), 36);
    fs::remove(snapshot);

    window.btnStop->Click();
    EXPECT_EQ(window.lbState->text(), "Stop");
}

TEST_P(HxvEndToEnd, SaveClipHoldsTheFramesBetweenItsKeyFrames)
{
    const HxvCase &c = GetParam();
    const std::string recording = Recording(c);
    const std::vector<uint8_t> before = [&] {
        std::vector<uint8_t> b(fs::file_size(recording));
        FILE *f = std::fopen(recording.c_str(), "rb");
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        std::fclose(f);
        return b;
    }();
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording));
    ASSERT_TRUE(InExpectedEngine(window, c));
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 2; }));
    window.btnPlay->Click();  // pause

    // From the key frame at second 1 (frame 25) up to the one at second 2
    // (frame 50): frames 25..49.
    const std::string clip = (dir_ / (std::string("clip-") + c.name + (c.hxEngine ? ".264" : ".265"))).string();
    ASSERT_TRUE(window.FEngine->SaveClip(clip, 1, 2));
    const FileFacts facts = ReadWithReader(clip);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.stamps, Numbers(25, 50));
    EXPECT_EQ(facts.audioCodec, AV_CODEC_ID_PCM_ALAW);
    EXPECT_GT(facts.audioSamples, 0);
    window.btnStop->Click();

    // The clip opens in the player again, in the same engine.
    TfrmMain again;
    again.show();
    ASSERT_TRUE(again.OpenRecording(clip));
    ASSERT_TRUE(InExpectedEngine(again, c));
    EXPECT_EQ(again.FEngine->GetFileTotalFrames(), 25u);
    ASSERT_TRUE(WaitFor([&] { return again.pnShow->WindowHandle().PresentCount() > 2; }));
    again.btnPlay->Click();  // pause
    ASSERT_TRUE(again.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(again), 25);
    again.btnStop->Click();

    // The recording itself is untouched.
    FILE *f = std::fopen(recording.c_str(), "rb");
    std::vector<uint8_t> after(before.size() + 1);
    EXPECT_EQ(std::fread(after.data(), 1, after.size(), f), before.size());
    std::fclose(f);
    after.resize(before.size());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HxvEndToEnd,
    ::testing::Values(HxvCase{"HxvsWithIndex", "indexed.264", "", true},
                      HxvCase{"HxvsWithoutIndex", "plain.264", "--no-index", true},
                      HxvCase{"HxvtWithIndex", "indexed.265", "--codec hevc", false},
                      HxvCase{"HxvtWithoutIndex", "plain.265", "--codec hevc --no-index", false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
