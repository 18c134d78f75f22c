// What opening a file costs beyond its first picture, and that it changes
// nothing else: the index's reader, opened again from what the playing
// reader learnt, has the same stream information and reads the same packets
// as a reader that probes the file afresh (a file whose streams changed
// since is learnt anew; containers whose streams are found only in their
// packets are probed again); and a decoder held after its first picture takes no
// more packets until it is released, a seek restarts it, or it is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ByteSource.h"
#include "PlaybackClock.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "VideoDecoder.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using playback::ContainerReader;
using playback::MediaPacket;
using playback::ReadStatus;
using playback::StreamInfo;
using playback::StreamKind;

struct PacketFacts {
    StreamKind kind;
    int64_t pts, dts, byteOffset, wallClockMs;
    bool key;
    int size;
    bool operator==(const PacketFacts &) const = default;
};

std::vector<PacketFacts> ReadEverything(ContainerReader &reader)
{
    std::vector<PacketFacts> all;
    MediaPacket p;
    while (reader.Read(p) == ReadStatus::Packet)
        all.push_back({p.kind, p.packet->pts, p.packet->dts, p.byteOffset, p.wallClockMs, p.key, p.packet->size});
    return all;
}

void ExpectSameInfo(const StreamInfo &a, const StreamInfo &b)
{
    ASSERT_TRUE(a.video && b.video);
    EXPECT_EQ(a.video->codec_id, b.video->codec_id);
    EXPECT_EQ(a.video->width, b.video->width);
    EXPECT_EQ(a.video->height, b.video->height);
    EXPECT_EQ(a.video->format, b.video->format);
    EXPECT_EQ(av_cmp_q(a.videoTimeBase, b.videoTimeBase), 0);
    EXPECT_EQ(av_cmp_q(a.frameRate, b.frameRate), 0);
    EXPECT_EQ(a.timestamps, b.timestamps);
    EXPECT_EQ(a.durationUs, b.durationUs);
    EXPECT_EQ(a.startPts, b.startPts);
    EXPECT_EQ(a.firstClockMs, b.firstClockMs);
    EXPECT_EQ(a.lastClockMs, b.lastClockMs);
    EXPECT_EQ(a.rawDataStart, b.rawDataStart);
    EXPECT_EQ(a.rawDataEnd, b.rawDataEnd);
    EXPECT_EQ(a.rawBytesPerPicture, b.rawBytesPerPicture);
    ASSERT_EQ(a.audio != nullptr, b.audio != nullptr);
    if (a.audio) {
        EXPECT_EQ(a.audio->codec_id, b.audio->codec_id);
        EXPECT_EQ(a.audio->sample_rate, b.audio->sample_rate);
        EXPECT_EQ(av_cmp_q(a.audioTimeBase, b.audioTimeBase), 0);
    }
}

// A fresh reader of `path` by the format the registry picked.
std::unique_ptr<ContainerReader> FreshReader(const playback::ContainerFormat &format, const std::string &path)
{
    return format.open(playback::OpenFileSource(path), nullptr);
}

TEST(OpeningTest, AReaderOpenedAgainReadsWhatAFreshOneReads)
{
    struct Case {
        const char *fixture;
        bool shortcut;  // the streams are known once the head is read (MPEG-PS finds them in its packets)
    };
    const Case cases[] = {
        {"plain.mp4", true},   {"bframes.mp4", true}, {"bframes.mkv", true},  {"mpeg4.avi", true},
        {"long.mp4", true},    {"bframes.ts", true},  {"program.mpg", false}, {"bframes.264", true},
        {"series0.mpg", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = Fixture(c.fixture);
        ASSERT_FALSE(path.empty());
        auto first = playback::ReaderRegistry::Instance().OpenFile(path, playback::kAnySeries);
        ASSERT_TRUE(first.reader);
        const playback::ReaderReopen reopen = first.reader->Reopener();
        EXPECT_EQ(static_cast<bool>(reopen), c.shortcut);
        if (!reopen)
            continue;
        auto fresh = FreshReader(*first.format, path);
        ASSERT_TRUE(fresh);
        first.reader.reset();  // the function outlives the reader it came from
        auto again = reopen(playback::OpenFileSource(path));
        ASSERT_TRUE(again);
        ExpectSameInfo(again->Info(), fresh->Info());
        EXPECT_EQ(again->HeadLength(), fresh->HeadLength());
        const auto expected = ReadEverything(*fresh);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ReadEverything(*again), expected);
    }
}

// The function is handed a file that is not the one learnt (a recording
// replaced since, with other streams): it reads that file as it is.
TEST(OpeningTest, AFileWhoseStreamsChangedIsLearntAnew)
{
    const std::string learnt = Fixture("plain.mp4");     // video only
    const std::string now = Fixture("bframes.mp4");      // video and sound
    ASSERT_FALSE(learnt.empty());
    ASSERT_FALSE(now.empty());
    auto first = playback::ReaderRegistry::Instance().OpenFile(learnt, playback::kAnySeries);
    ASSERT_TRUE(first.reader);
    const playback::ReaderReopen reopen = first.reader->Reopener();
    ASSERT_TRUE(reopen);
    auto again = reopen(playback::OpenFileSource(now));
    ASSERT_TRUE(again);
    auto fresh = FreshReader(*first.format, now);
    ASSERT_TRUE(fresh);
    ExpectSameInfo(again->Info(), fresh->Info());
    EXPECT_TRUE(again->Info().audio) << "the sound of the file as it is now";
    EXPECT_EQ(ReadEverything(*again), ReadEverything(*fresh));
    EXPECT_FALSE(reopen(nullptr)) << "no file, no reader";
}

// A decoder over every video packet of plain.mp4 (50 pictures), held after
// its first picture. A watchdog aborts the queues if a wait hangs, so that
// a broken hold fails the test instead of stopping it.
class HeldDecoder {
public:
    HeldDecoder() : watchdog_([this] { Watch(); })
    {
        reader_ = OpenPlain();
        if (!reader_ || !PushPackets(0))
            return;
        decoder_.HoldAfterFirstPicture();
        started_ = decoder_.Start(reader_->Info(), [] { return nullptr; }, clock_);
    }
    ~HeldDecoder()
    {
        decoder_.Quit();
        decoder_.Join();
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }

    bool Started() const { return started_; }
    playback::VideoDecoder &Decoder() { return decoder_; }
    playback::FrameQueue &Frames() { return frames_; }

    // Every video packet of the file (read from its start) for `serial`,
    // then the end.
    bool PushPackets(int serial)
    {
        auto reader = OpenPlain();
        if (!reader)
            return false;
        MediaPacket p;
        while (reader->Read(p) == ReadStatus::Packet)
            if (p.kind == StreamKind::Video)
                packets_.Push(playback::QueuedPacket{std::move(p.packet), serial, p.byteOffset, p.wallClockMs});
        return packets_.Push(playback::QueuedPacket{nullptr, serial, -1, -1});
    }

    // The pictures of `serial` up to its end entry; -1 when a wait hung.
    int PicturesUntilEnd(int serial)
    {
        int pictures = 0;
        for (;;) {
            playback::DecodedFrame item;
            if (!frames_.Pop(item))
                return -1;
            if (item.serial != serial)
                continue;
            if (item.end)
                return pictures;
            ++pictures;
        }
    }

private:
    static std::unique_ptr<ContainerReader> OpenPlain()
    {
        return playback::ReaderRegistry::Instance().OpenFile(Fixture("plain.mp4"), playback::kAnySeries).reader;
    }

    void Watch()
    {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, 30s, [&] { return done_; })) {
            frames_.Abort();
            packets_.Abort();
        }
    }

    playback::PacketQueue packets_{256 * 1024 * 1024, 4096};
    playback::FrameQueue frames_{3};
    playback::PlaybackClock clock_;
    std::unique_ptr<ContainerReader> reader_;
    playback::VideoDecoder decoder_{packets_, frames_};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watchdog_;
};

TEST(OpeningTest, AHeldDecoderTakesNoPacketAfterItsFirstPictureUntilReleasedRestartedOrClosed)
{
    enum class Then { Release, Restart, Close };
    for (const Then then : {Then::Release, Then::Restart, Then::Close}) {
        SCOPED_TRACE(static_cast<int>(then));
        HeldDecoder held;
        ASSERT_TRUE(held.Started());
        playback::DecodedFrame first;
        ASSERT_TRUE(held.Frames().Pop(first));
        EXPECT_FALSE(first.end);
        EXPECT_EQ(first.number, 0);
        // Time enough to fill the frame queue, were the decoder not held.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(held.Frames().Size(), 0u) << "decoded on past the first picture";
        switch (then) {
        case Then::Release:
            held.Decoder().ReleaseHold();
            EXPECT_EQ(held.PicturesUntilEnd(0), 49);
            break;
        case Then::Restart:
            held.Decoder().Restart(1, true, 0);
            ASSERT_TRUE(held.PushPackets(1));
            EXPECT_EQ(held.PicturesUntilEnd(1), 50);
            break;
        case Then::Close:
            break;  // the destructor quits and joins the held decoder
        }
    }
}

}  // namespace
}  // namespace playback_test
