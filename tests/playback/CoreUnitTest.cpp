// The playback core's parts on their own: the frame index, the bounded
// queues and buffers, the clock, the reader registry and picture fitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "FFmpegReader.h"
#include "FrameIndex.h"
#include "FrameQueue.h"
#include "PacketQueue.h"
#include "PictureEncoder.h"
#include "PlaybackClock.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "StreamBuffer.h"
#include "VideoOutput.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using playback::FrameIndex;
using playback::KeyFrame;

// Frames at 40 ms, key frames every 25 frames at byte offsets 1000 * n.
FrameIndex MakeIndex(int frames)
{
    std::vector<int64_t> times;
    std::vector<KeyFrame> keys;
    for (int i = 0; i < frames; ++i) {
        times.push_back(i * 40000);
        if (i % 25 == 0)
            keys.push_back(KeyFrame{1000 * i, i * 3600, i * 3600, i, i * 40000});
    }
    return FrameIndex(times, keys, 0, 40000);
}

TEST(FrameIndexTest, AnswersFramesTimesAndKeyFrames)
{
    // With frames 40,000 µs apart, 75 frames put the last one at 2,960,000 µs, and the duration of
    // 3,000,000 includes that last frame's 40,000.
    const FrameIndex index = MakeIndex(75);
    EXPECT_EQ(index.FrameCount(), 75);
    EXPECT_EQ(index.DurationUs(), 3'000'000);
    struct Case {
        int64_t timeUs, atTime, nearest;
    };
    // FrameAtTime gives the frame whose interval holds the time, and NearestFrame the closest
    // start. For 1,230,000 / 40,000 = 30.75 the answers are 30 and 31; 39,999 gives 0 and 1. A
    // negative time clamps to frame 0, and a time past the end clamps to frame 74.
    for (const Case c : {Case{0, 0, 0}, Case{39999, 0, 1}, Case{40000, 1, 1}, Case{1'230'000, 30, 31},
                         Case{-5, 0, 0}, Case{9'000'000, 74, 74}}) {
        EXPECT_EQ(index.FrameAtTime(c.timeUs), c.atTime) << c.timeUs;
        EXPECT_EQ(index.NearestFrame(c.timeUs), c.nearest) << c.timeUs;
    }
    // Key frames sit at frames 0, 25 and 50. Each frame maps to the last key frame at or before
    // it, so 24 goes to 0 and 74 goes to 50.
    EXPECT_EQ(index.KeyFrameForFrame(0)->frameNumber, 0);
    EXPECT_EQ(index.KeyFrameForFrame(24)->frameNumber, 0);
    EXPECT_EQ(index.KeyFrameForFrame(25)->frameNumber, 25);
    EXPECT_EQ(index.KeyFrameForFrame(74)->frameNumber, 50);
    // 1,500,000 µs falls between the key frames at 1,000,000 (frame 25, offset 25,000) and
    // 2,000,000 (frame 50, offset 50,000). Before picks the first of these and after picks the
    // second.
    EXPECT_EQ(index.KeyFrameAtOrBeforeTime(1'500'000)->byteOffset, 25000);
    EXPECT_EQ(index.KeyFrameAtOrAfterTime(1'500'000)->byteOffset, 50000);
    // No key frame starts at or after 2,500,000, because the last one is at 2,000,000.
    EXPECT_EQ(index.KeyFrameAtOrAfterTime(2'500'000), nullptr);
    EXPECT_EQ(index.FrameTimeUs(1000), index.FrameTimeUs(74));  // clamped
}

TEST(FrameIndexTest, BuiltFromARecordingAgreesWithFfprobe)
{
    // Each fixture is indexed, and its frame count and key-frame byte offsets are compared one by
    // one with Probe and KeyFrameOffsets from the fixture helpers.
    for (const char *name : {"bframes.mp4", "program.mpg", "bframes.264", "series0.mpg"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        auto reader = playback::ReaderRegistry::Instance().OpenFile(path, 0);
        ASSERT_TRUE(reader);
        std::atomic<bool> cancel{false};
        // The open result converts to bool and carries the reader and, as the registry test uses
        // it, the chosen format.
        const auto index = playback::BuildFrameIndex(*reader.reader, cancel);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->FrameCount(), Probe(path).frames);
        const std::vector<int64_t> offsets = KeyFrameOffsets(path);
        ASSERT_EQ(index->KeyFrames().size(), offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(index->KeyFrames()[i].byteOffset, offsets[i]);
    }
}

TEST(FrameIndexTest, CancelledBuildAnswersNothing)
{
    auto reader = playback::ReaderRegistry::Instance().OpenFile(Fixture("plain.mp4"), -1);
    ASSERT_TRUE(reader);
    // The flag is set before the build starts, so the build gives up and yields an empty result.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(playback::BuildFrameIndex(*reader.reader, cancel));
}

TEST(ReaderRegistryTest, OwnSeriesFirstThenWhateverOpens)
{
    auto &registry = playback::ReaderRegistry::Instance();
    // Only the first eight bytes and the name are given to Candidates. The "hik" format must come
    // first and "ffmpeg" last, while an MP4 head puts "ffmpeg" at the front.
    const uint8_t hikHead[] = {'I', 'M', 'K', 'H', 0, 0, 0, 0};
    auto candidates = registry.Candidates(hikHead, sizeof hikHead, "x.mpg", 0);
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates.front()->name, "hik");
    EXPECT_EQ(candidates.back()->name, "ffmpeg");  // always the last resort
    const uint8_t mp4[] = {0, 0, 0, 0x20, 'f', 't', 'y', 'p'};
    candidates = registry.Candidates(mp4, sizeof mp4, "x.mp4", 0);
    EXPECT_EQ(candidates.front()->name, "ffmpeg");

    EXPECT_EQ(registry.OpenFile(Fixture("series0.mpg"), 0).format->name, "hik");
    EXPECT_EQ(registry.OpenFile(Fixture("series0.mpg"), 0).reader->HeadLength(), 40);
    EXPECT_EQ(registry.OpenFile(Fixture("bframes.mp4"), 0).format->name, "ffmpeg");
    // A missing path, a zero-length file and 5,000 bytes of text all fail to open, including with
    // the last-resort reader.
    EXPECT_FALSE(registry.OpenFile("/nonexistent", 0));
    EXPECT_FALSE(registry.OpenFile(WriteFixture("empty.bin", {}), 0));
    EXPECT_FALSE(registry.OpenFile(WriteFixture("text.txt", std::vector<uint8_t>(5000, 'a')), 0));
}

TEST(ReaderRegistryTest, TheOtherSeriesZeroMagicOpensAlike)
{
    std::vector<uint8_t> bytes = ReadAll(Fixture("series0.mpg"));
    ASSERT_GT(bytes.size(), 40u);
    // copy_n copies four characters without the terminator, so only the file's first four bytes
    // change. The index must still count the same frames as the unchanged fixture.
    std::copy_n("4HKH", 4, bytes.begin());
    const std::string path = WriteFixture("series0-4hkh.mpg", bytes);
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.format->name, "hik");
    std::atomic<bool> cancel{false};
    const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->FrameCount(), Probe(Fixture("series0.mpg")).frames);
}

TEST(StreamBufferTest, BoundedPushBlockingReadAndAbort)
{
    // Capacity 8,192: the first 5,000-byte push fits, and a second would make 10,000, so it is
    // refused and nothing of it is stored.
    playback::StreamBuffer buffer(8192);
    std::vector<uint8_t> block(5000, 7);
    EXPECT_TRUE(buffer.Push(block.data(), block.size()));
    EXPECT_FALSE(buffer.Push(block.data(), block.size()));  // would overflow: refused whole
    EXPECT_EQ(buffer.Remaining(), 5000u);
    uint8_t out[3000];
    EXPECT_EQ(buffer.Read(out, 3000), 3000);
    EXPECT_EQ(buffer.Seek(0, SEEK_CUR), 3000);
    // After reading 3,000, the 2,000 left plus 5,000 new make 7,000, which fits within 8,192.
    EXPECT_TRUE(buffer.Push(block.data(), block.size()));
    std::atomic<int> notices{0};
    buffer.SetLowWater(1000, [&](size_t) { ++notices; });
    buffer.Reset();
    EXPECT_EQ(buffer.Remaining(), 0u);

    std::atomic<int> result{1};
    // Reset left the buffer empty, so this Read blocks. The result is still 1 after 20 ms, and
    // only Abort releases it with a negative value. After that, pushes fail too.
    std::thread reader([&] { result = buffer.Read(out, 100); });  // waits for data
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), 1);
    buffer.Abort();
    reader.join();
    EXPECT_LT(result.load(), 0);
    EXPECT_FALSE(buffer.Push(block.data(), 10));
}

TEST(StreamBufferTest, LowWaterNoticeComesOnceUntilRearmed)
{
    playback::StreamBuffer buffer(1 << 16);
    std::vector<uint8_t> block(4000, 1);
    std::atomic<int> notices{0};
    buffer.SetLowWater(1000, [&](size_t remaining) {
        EXPECT_LE(remaining, 1000u);
        ++notices;
    });
    uint8_t out[4000];
    // Low water is 1,000. Reading 2,000 of 4,000 leaves 2,000 with no notice. Reading 1,500 more
    // leaves 500, which gives one notice. Reading the last 500 gives none, because the notice
    // stays spent until RearmLowWater. After rearming, 100 pushed and 10 read leave 90, which
    // gives the second notice.
    buffer.Push(block.data(), block.size());
    buffer.Read(out, 2000);
    EXPECT_EQ(notices, 0);
    buffer.Read(out, 1500);
    EXPECT_EQ(notices, 1);
    buffer.Read(out, 500);
    EXPECT_EQ(notices, 1);
    buffer.RearmLowWater();
    buffer.Push(block.data(), 100);
    buffer.Read(out, 10);
    EXPECT_EQ(notices, 2);
}

playback::QueuedPacket PacketOf(int size, int serial)
{
    playback::AVPacketPtr packet = playback::MakePacket();
    // av_new_packet gives the packet a payload of `size` bytes, which is what the byte bound
    // counts.
    av_new_packet(packet.get(), size);
    return playback::QueuedPacket{std::move(packet), serial, 0};
}

TEST(PacketQueueTest, BoundedByCountWithStopAndAbort)
{
    // Bounded at two packets, so the third push waits. Setting stop alone is not enough: Wake
    // makes the waiting push look at its predicate again and return false.
    playback::PacketQueue queue(1 << 20, 2);
    EXPECT_TRUE(queue.Push(PacketOf(10, 1)));
    EXPECT_TRUE(queue.Push(PacketOf(10, 1)));
    std::atomic<bool> stop{false};
    std::atomic<bool> pushed{true};
    std::thread producer([&] { pushed = queue.Push(PacketOf(10, 1), [&] { return stop.load(); }); });
    std::this_thread::sleep_for(20ms);
    stop = true;
    queue.Wake();
    producer.join();
    EXPECT_FALSE(pushed);  // gave up when told to stop
    playback::QueuedPacket out;
    EXPECT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.serial, 1);
    queue.Flush();
    EXPECT_EQ(queue.Bytes(), 0u);
    // On an empty queue, a stop predicate that is already true makes Pop return false at once
    // instead of waiting.
    EXPECT_FALSE(queue.Pop(out, [] { return true; }));
    queue.Abort();
    EXPECT_FALSE(queue.Pop(out));
}

TEST(PacketQueueTest, AudioQueueDropsTheOldestInsteadOfBlocking)
{
    // With room for three, pushing serials 1 to 5 drops 1 and 2, so the oldest left is 3.
    playback::PacketQueue queue(1 << 20, 3);
    for (int serial = 1; serial <= 5; ++serial)
        queue.PushDroppingOldest(PacketOf(10, serial));
    playback::QueuedPacket out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.serial, 3);
}

// A push that never waits: a full queue answers false at once.
bool TryPush(playback::PacketQueue &queue, int size, int serial)
{
    // The predicate is true from the start, so a full queue refuses at once instead of blocking
    // the test.
    return queue.Push(PacketOf(size, serial), [] { return true; });
}

TEST(PacketQueueTest, FullAtTheByteOrThePacketBound)
{
    struct Case {
        size_t maxBytes;
        size_t maxPackets;
        int size;
        int accepted;  // of 6 pushes
    };
    // The byte bound admits a packet while the queued bytes are under it. With 25 bytes and
    // 10-byte packets: 0, 10 and 20 are under, so three go in (30 bytes) and the fourth is
    // refused. With a bound of 10, only the first fits. Zero-byte packets are limited only by the
    // count.
    const Case cases[] = {
        {1 << 20, 2, 10, 2},  // packets
        {25, 100, 10, 3},     // bytes: room while under the bound, so one packet goes over it
        {10, 100, 10, 1},
        {25, 100, 0, 6},      // end markers weigh nothing
        {25, 4, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxBytes << " bytes, " << c.maxPackets << " packets of " << c.size);
        playback::PacketQueue queue(c.maxBytes, c.maxPackets);
        int accepted = 0;
        for (int serial = 1; serial <= 6; ++serial)
            accepted += TryPush(queue, c.size, serial) ? 1 : 0;
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(queue.Size(), size_t(c.accepted));
        EXPECT_EQ(queue.Bytes(), size_t(c.accepted * c.size));
        playback::QueuedPacket out;
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out.serial, 1);  // first in, first out
        EXPECT_EQ(queue.Bytes(), size_t((c.accepted - 1) * c.size));
        // After one pop, for example with the 10-byte bound, the queue is back at 0 bytes, so the
        // next push fits.
        EXPECT_TRUE(TryPush(queue, c.size, 7));  // a pop makes room
    }
}

TEST(PacketQueueTest, DroppingTheOldestKeepsTheByteBound)
{
    // Each push drops from the front while the bytes are at or over 25, then appends. The sixth
    // push finds 30 bytes, drops serial 3 to get 20 and adds serial 6, which leaves 4, 5 and 6.
    playback::PacketQueue queue(25, 100);
    for (int serial = 1; serial <= 6; ++serial)
        queue.PushDroppingOldest(PacketOf(10, serial));
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Bytes(), 30u);
    playback::QueuedPacket out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.serial, 4);
    queue.Abort();
    // After Abort, the drop-oldest push neither adds nor drops, so the two left after the pop
    // remain.
    queue.PushDroppingOldest(PacketOf(10, 7));  // ignored once aborted
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_FALSE(TryPush(queue, 10, 8));
}

playback::DecodedFrame PictureOf(int64_t number)
{
    playback::DecodedFrame item;
    item.number = number;
    return item;
}

TEST(FrameQueueTest, AFlushLetsAWaitingPushIn)
{
    playback::FrameQueue queue(2);
    const auto never = [] { return false; };
    EXPECT_TRUE(queue.Push(PictureOf(0), never));
    EXPECT_TRUE(queue.Push(PictureOf(1), never));
    std::atomic<bool> pushed{false};
    std::thread producer([&] { pushed = queue.Push(PictureOf(2), never); });  // waits for room
    std::this_thread::sleep_for(20ms);
    // Flush empties both queued pictures, which lets the blocked push of picture 2 in. It is then
    // the only one left.
    queue.Flush();
    producer.join();
    EXPECT_TRUE(pushed);
    playback::DecodedFrame out;
    ASSERT_TRUE(queue.Pop(out, never));
    EXPECT_EQ(out.number, 2);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(FrameQueueTest, AbortEndsAWaitingPopAndEveryLaterOne)
{
    playback::FrameQueue queue(2);
    const auto never = [] { return false; };
    std::atomic<int> popped{-1};
    std::thread consumer([&] {
        playback::DecodedFrame out;
        popped = queue.Pop(out, never) ? 1 : 0;  // waits for a picture
    });
    std::this_thread::sleep_for(20ms);
    // The consumer is blocked on an empty queue, and Abort returns it false. Every later Push and
    // Pop also fails.
    queue.Abort();
    consumer.join();
    EXPECT_EQ(popped, 0);
    EXPECT_FALSE(queue.Push(PictureOf(0), never));
    playback::DecodedFrame out;
    EXPECT_FALSE(queue.Pop(out, never));
}

TEST(FrameQueueTest, WakeMakesAWaiterCheckItsStopAgain)
{
    playback::FrameQueue queue(1);
    std::atomic<bool> stop{false};
    std::atomic<int> popped{-1};
    std::thread consumer([&] {
        playback::DecodedFrame out;
        popped = queue.Pop(out, [&] { return stop.load(); }) ? 1 : 0;
    });
    std::this_thread::sleep_for(20ms);
    stop = true;
    // Wake only makes the waiter re-evaluate stop. Unlike Abort, it leaves the queue accepting
    // pushes.
    queue.Wake();
    consumer.join();
    EXPECT_EQ(popped, 0);
    EXPECT_TRUE(queue.Push(PictureOf(0), [] { return false; }));  // not aborted: still in use
}

TEST(FrameQueueTest, ALoweredBoundKeepsWhatIsQueuedAndHoldsTheProducerBack)
{
    playback::FrameQueue queue(3);
    const auto never = [] { return false; };
    const auto now = [] { return true; };  // a push or wait that gives up at once when full
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.Push(PictureOf(i), never));
    // Lowering the bound to 1 drops none of the three queued pictures. The queue stays at its
    // bound, refusing pushes and room, until pops bring it from 3 down to 0.
    queue.SetMaxItems(1);
    EXPECT_EQ(queue.Size(), 3u);  // nothing queued is dropped
    playback::DecodedFrame out;
    for (int64_t expected = 0; expected < 3; ++expected) {
        EXPECT_TRUE(queue.AtBound());
        EXPECT_FALSE(queue.Push(PictureOf(9), now));
        EXPECT_FALSE(queue.WaitForRoom(now));
        ASSERT_TRUE(queue.Pop(out, never));
        EXPECT_EQ(out.number, expected);
    }
    EXPECT_TRUE(queue.WaitForRoom(now));  // empty: room for the one
    EXPECT_TRUE(queue.Push(PictureOf(3), now));
    EXPECT_FALSE(queue.Push(PictureOf(4), now));
    // Raising the bound to 3 with one picture queued gives room for exactly two more.
    queue.SetMaxItems(3);  // raised: room at once
    EXPECT_TRUE(queue.Push(PictureOf(4), now));
    EXPECT_TRUE(queue.Push(PictureOf(5), now));
    EXPECT_FALSE(queue.Push(PictureOf(6), now));
}

TEST(FrameQueueTest, WaitForRoomReturnsOncePoppedAndFailsWhenStoppedOrAborted)
{
    playback::FrameQueue queue(1);
    const auto never = [] { return false; };
    EXPECT_TRUE(queue.Push(PictureOf(0), never));
    std::atomic<int> room{-1};
    // The producer waits on a full one-picture queue. The Pop below frees the slot, so WaitForRoom
    // returns true without adding anything.
    std::thread producer([&] { room = queue.WaitForRoom(never) ? 1 : 0; });
    playback::DecodedFrame out;
    ASSERT_TRUE(queue.Pop(out, never));
    producer.join();
    EXPECT_EQ(room, 1);
    EXPECT_EQ(queue.Size(), 0u);  // waiting for room pushes nothing

    EXPECT_TRUE(queue.Push(PictureOf(1), never));
    std::atomic<bool> stop{false};
    std::thread stopped([&] { room = queue.WaitForRoom([&] { return stop.load(); }) ? 1 : 0; });
    stop = true;
    queue.Wake();
    stopped.join();
    EXPECT_EQ(room, 0);
    // Abort keeps the queued picture but makes WaitForRoom fail, even with a stop that never
    // fires.
    queue.Abort();
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_FALSE(queue.WaitForRoom(never));
}

TEST(PlaybackClockTest, RateAndPause)
{
    playback::PlaybackClock clock;
    clock.Set(1'000'000);
    // The clock starts paused: NowUs stays at the set value, and DueTime gives time_point::max, so
    // nothing is ever due.
    EXPECT_EQ(clock.NowUs(), 1'000'000);  // starts paused
    EXPECT_EQ(clock.DueTime(2'000'000), playback::PlaybackClock::WallClock::time_point::max());
    clock.SetRate(4.0);
    clock.SetPaused(false);
    // At rate 4, media time 400,000 µs ahead takes 400 / 4 = 100 ms of wall time. After 20 ms of
    // wall time, the clock has moved at least 20 × 4 = 80 ms.
    const auto due = clock.DueTime(1'400'000);  // 400 ms of media at 4x: 100 ms
    const auto wait = due - playback::PlaybackClock::WallClock::now();
    EXPECT_GT(wait, 50ms);
    EXPECT_LE(wait, 100ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(clock.NowUs(), 1'080'000);
}

TEST(VideoOutputTest, FitInsideKeepsTheAspect)
{
    struct Case {
        double aspect;
        int w, h, ew, eh;
    };
    // A 4:3 picture in 200×300 is limited by its width, so the height is 200 × 3 / 4 = 150. For
    // 16:9 in 400×400 the test expects height 224, not the 225 that 400 × 9 / 16 gives. An empty
    // area only has to yield a positive size.
    for (const Case c : {Case{4.0 / 3, 640, 480, 640, 480}, Case{4.0 / 3, 200, 300, 200, 150},
                         Case{16.0 / 9, 400, 400, 400, 224}, Case{4.0 / 3, 0, 0, 1, 1}}) {
        int w = 0, h = 0;
        playback::FitInside(c.aspect, c.w, c.h, &w, &h);
        if (c.w > 0) {
            EXPECT_EQ(w, c.ew);
            EXPECT_EQ(h, c.eh);
        } else {
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
        }
    }
}

TEST(PictureEncoderTest, BmpLayoutAndI420Checks)
{
    std::vector<uint8_t> bgra(4 * 3 * 4, 0x80);
    const auto bmp = playback::BmpFromBgra(bgra.data(), 4, 3, 16);
    // 54 header bytes plus 4 × 3 pixels of 4 bytes each make 48 bytes of pixel data.
    ASSERT_EQ(bmp.size(), 54u + 48u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[28], 32);  // bits per pixel
    std::vector<uint8_t> out;
    // A 4×4 I420 picture needs 16 luma bytes plus two 2×2 chroma planes, 24 bytes in all, and
    // converts to 4 × 4 × 4 = 64 BGRA bytes. One byte short, or a zero width, is refused.
    std::vector<uint8_t> i420(4 * 4 * 3 / 2, 128);
    EXPECT_TRUE(playback::I420ToBgra(i420.data(), i420.size(), 4, 4, out));
    EXPECT_EQ(out.size(), 64u);
    EXPECT_FALSE(playback::I420ToBgra(i420.data(), i420.size() - 1, 4, 4, out));
    EXPECT_FALSE(playback::I420ToBgra(i420.data(), i420.size(), 0, 4, out));
}

}  // namespace
}  // namespace playback_test
