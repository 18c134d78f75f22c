// The sound thread of a port starts once, whichever thread asks first: in
// stream mode the reader's thread and the opening thread may both ask at the
// same moment, and a second std::thread assigned over a running one ends the
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "AudioPlayer.h"
#include "PacketQueue.h"
#include "PlaybackClock.h"

namespace playback_test {
namespace {

using playback::AudioPlayer;
using playback::PacketQueue;
using playback::PlaybackClock;
using playback::StreamInfo;

StreamInfo ALawSound()
{
    StreamInfo info;
    info.audio.reset(avcodec_parameters_alloc());
    info.audio->codec_type = AVMEDIA_TYPE_AUDIO;
    info.audio->codec_id = AV_CODEC_ID_PCM_ALAW;
    info.audio->sample_rate = 8000;
    av_channel_layout_default(&info.audio->ch_layout, 1);
    info.audioTimeBase = {1, 8000};
    return info;
}

TEST(AudioPlayerTest, StartedFromManyThreadsAtOnceStartsOneThread)
{
    const StreamInfo info = ALawSound();
    constexpr int kCallers = 4;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        PacketQueue packets(1 << 20, 100);
        PlaybackClock clock;
        AudioPlayer player(packets, clock);
        std::barrier ready(kCallers);
        std::atomic<int> started{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i)
            callers.emplace_back([&] {
                ready.arrive_and_wait();
                if (player.Start(info, [] { return int64_t{0}; }))
                    ++started;
            });
        for (std::thread &t : callers)
            t.join();
        ASSERT_EQ(started.load(), 1) << "round " << round;
        player.Quit();
        player.Join();
    }
}

TEST(AudioPlayerTest, NoThreadWithoutSoundOrAfterQuit)
{
    PacketQueue packets(1 << 20, 100);
    PlaybackClock clock;
    {
        AudioPlayer player(packets, clock);
        EXPECT_FALSE(player.Start(StreamInfo{}, [] { return int64_t{0}; })) << "no sound stream";
    }
    const StreamInfo info = ALawSound();
    AudioPlayer player(packets, clock);
    player.Quit();
    EXPECT_FALSE(player.Start(info, [] { return int64_t{0}; })) << "a closing port starts nothing";
    player.Join();
}

}  // namespace
}  // namespace playback_test
