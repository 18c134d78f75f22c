/*
 * Builds the frame list of an MP4/MOV video stream from the index libavformat filled in while
 * reading the head, and refuses the whole table at the first entry that breaks a rule.
 */
#include "SampleTable.h"

#include <cstring>

namespace playback {

std::vector<IndexedFrame> SampleTableFrames(const AVFormatContext &ctx, const AVStream &stream, int64_t dataEnd)
{
    // libavformat names its MP4 and MOV demuxer "mov,mp4,m4a,3gp,3g2,mj2".
    if (!ctx.iformat || std::strncmp(ctx.iformat->name, "mov,", 4) != 0)
        return {};
    auto *st = const_cast<AVStream *>(&stream);  // the index getters take a non-const stream
    const int count = avformat_index_get_entries_count(st);
    if (count <= 0 || stream.nb_frames != count)
        return {};
    std::vector<IndexedFrame> frames;
    frames.reserve(static_cast<size_t>(count));
    int64_t lastTime = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(st, i);
        // Writing the bound as pos > dataEnd - size avoids the overflow of pos + size: with
        // dataEnd 1000 and size 200, pos may reach 800.
        if (!e || (e->flags & AVINDEX_DISCARD_FRAME) || e->timestamp == AV_NOPTS_VALUE || e->timestamp <= lastTime ||
            e->pos < 0 || e->pos > dataEnd - e->size)
            return {};
        lastTime = e->timestamp;
        if (e->size == 0)
            continue;
        frames.push_back({e->timestamp, e->timestamp, e->pos, (e->flags & AVINDEX_KEYFRAME) != 0, -1});
    }
    return frames;
}

}  // namespace playback
