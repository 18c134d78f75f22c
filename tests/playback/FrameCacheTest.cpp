// The video thread's frame cache keeps the current group of pictures up to
// the picture on display and what was decoded after it, within its bound
// (and, while playing, only a few pictures behind the one on display).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameCache.h"

namespace playback_test {
namespace {

using playback::CachedFrame;
using playback::FrameCache;

// The frame numbers the cache holds.
std::vector<int64_t> Numbers(const FrameCache &cache)
{
    std::vector<int64_t> numbers;
    for (size_t i = 0; i < cache.size(); ++i)
        numbers.push_back(cache[i].number);
    return numbers;
}

TEST(FrameCacheTest, KeepsTheGroupOfThePictureOnDisplayWithinItsBound)
{
    struct Case {
        const char *what;
        std::string keys;  // one picture each, numbered from 0: K key, P other
        size_t bytesEach;
        size_t bound;
        int64_t shown;  // the picture on display, -1: none yet
        std::vector<int64_t> kept;
        size_t maxBehind = SIZE_MAX;  // pictures kept behind the one on display
    };
    const Case cases[] = {
        {"nothing shown: everything stays", "KPPKPP", 1, 100, -1, {0, 1, 2, 3, 4, 5}},
        {"nothing shown, a long group over the bound: the oldest go", "KPPPPPPP", 10, 35, -1, {5, 6, 7}},
        {"nothing shown, one picture over the bound: it stays", "K", 50, 35, -1, {0}},
        {"first group shown: everything stays", "KPPKPP", 1, 100, 2, {0, 1, 2, 3, 4, 5}},
        {"second group shown: the first goes", "KPPKPP", 1, 100, 4, {3, 4, 5}},
        {"key frame shown: the group before goes", "KPPKPP", 1, 100, 3, {3, 4, 5}},
        {"no key frame in the cache: only the bound", "PPPPPP", 10, 35, 4, {3, 4, 5}},
        {"over the bound: the oldest go, never the shown one", "KPPPPP", 10, 15, 3, {3, 4, 5}},
        {"playing: two behind the shown one, all ahead", "KPPPPPP", 1, 100, 4, {2, 3, 4, 5, 6}, 2},
        {"playing: none behind", "KPPPPP", 1, 100, 3, {3, 4, 5}, 0},
        {"playing: fewer behind than allowed stay", "KPPKPP", 1, 100, 4, {3, 4, 5}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameCache cache(c.bound);
        cache.SetMaxBehind(c.maxBehind);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            CachedFrame frame;
            frame.number = static_cast<int64_t>(i);
            frame.key = c.keys[i] == 'K';
            frame.bytes = c.bytesEach;
            cache.Append(std::move(frame));
            if (c.shown == static_cast<int64_t>(i))
                cache.Show(cache.size() - 1);
        }
        EXPECT_EQ(Numbers(cache), c.kept);
        if (c.shown >= 0) {
            ASSERT_TRUE(cache.Position());
            EXPECT_EQ(cache.Current().number, c.shown);
            EXPECT_EQ(cache.Ahead(), c.keys.size() - 1 - static_cast<size_t>(c.shown));
            EXPECT_EQ(cache.Find(c.shown), cache.Position());
        }
    }
    FrameCache cache(100);
    cache.Append(CachedFrame{nullptr, 7, 0, 1, true, 0});
    cache.Show(0);
    cache.Clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(cache.Position());
    EXPECT_FALSE(cache.Find(7));
}

}  // namespace
}  // namespace playback_test
