/*
 * Gathers what the player's own readers and frame index report about one recording, and renders it
 * as indented text or as one JSON object. ReadRecordingInfo fills the caller's struct step by step
 * and stops at the first failure, leaving the fields already set. Both renderers only read the
 * struct: a clockStartMs below zero means no clock, and an empty camera list means one camera.
 */
#include "RecordingInfo.h"

#include <sys/stat.h>

#include <cstdio>

#include "ExportJob.h"
#include "FrameIndex.h"
#include "Progress.h"
#include "ReaderRegistry.h"
#include "RecorderClock.h"

using namespace playback;

namespace player_export {

Failure ReadRecordingInfo(const std::string &path, const std::atomic<bool> &cancel, RecordingInfo &info)
{
    if (Failure f = CheckInput(path))
        return f;
    info.path = path;
    struct stat st {};
    // A failed stat leaves sizeBytes as it was, and the read goes on.
    if (stat(path.c_str(), &st) == 0)
        info.sizeBytes = st.st_size;
    OpenedReader opened = ReaderRegistry::Instance().OpenFile(path, kAnySeries, &cancel);
    // Tested before the null check so that a cancelled open reports Cancelled rather than
    // Unreadable.
    if (cancel.load())
        return {kCancelled, "Cancelled"};
    if (!opened)
        return {kUnreadable, "Cannot read: not a recording the player knows"};
    info.container = std::string(opened.format->name);
    info.cameras = opened.reader->Cameras();
    const StreamInfo &s = opened.reader->Info();
    if (!s.video)
        return {kNothingPlayable, "Nothing playable: the recording has no pictures"};
    info.videoCodec = avcodec_get_name(s.video->codec_id);
    info.width = s.video->width;
    info.height = s.video->height;
    if (s.audio) {
        info.audioCodec = avcodec_get_name(s.audio->codec_id);
        info.sampleRate = s.audio->sample_rate;
        info.channels = s.audio->ch_layout.nb_channels;
    }
    info.frameRate = av_q2d(s.frameRate);
    const int64_t firstClock = s.firstClockMs, lastClock = s.lastClockMs;
    // Building the index reads the pictures and is the long step. The picture count and the length
    // come from it, not from the container's header.
    const std::optional<FrameIndex> index = BuildFrameIndex(*opened.reader, cancel);
    if (cancel.load())
        return {kCancelled, "Cancelled"};
    if (!index)
        return {kNothingPlayable, "Nothing playable: no picture could be read"};
    info.frames = index->FrameCount();
    info.lengthMs = index->DurationUs() / 1000;
    // The index's clock is used when it has one; otherwise the stream's first and last clock times
    // are kept.
    info.clockStartMs = index->HasClock() ? index->FirstClockMs() : firstClock;
    info.clockEndMs = index->HasClock() ? index->LastClockMs() : lastClock;
    return {};
}

std::string InfoText(const RecordingInfo &i)
{
    std::string text = i.path + "\n";
    char line[256];
    const auto add = [&](const char *name, const std::string &value) { text += std::string("  ") + name + value + "\n"; };
    add("container:  ", i.container);
    std::snprintf(line, sizeof line, "%s %dx%d, %.3f frames/s", i.videoCodec.c_str(), i.width, i.height, i.frameRate);
    add("pictures:   ", line);
    if (i.audioCodec.empty()) {
        add("sound:      ", "none");
    } else {
        // "channel" only for exactly one; any other count, zero included, reads "channels".
        std::snprintf(line, sizeof line, "%s %d Hz, %d channel%s", i.audioCodec.c_str(), i.sampleRate, i.channels,
                      i.channels == 1 ? "" : "s");
        add("sound:      ", line);
    }
    add("size:       ", std::to_string(i.sizeBytes) + " bytes");
    add("frames:     ", std::to_string(i.frames));
    add("length:     ", PlayedText(i.lengthMs));
    if (i.clockStartMs >= 0)
        add("clock:      ", ClockText(i.clockStartMs) + " to " + ClockText(i.clockEndMs));
    else
        add("clock:      ", "none");
    // Example: cameras {1, 3} gives "2 (channels 1 3)", and an empty list gives just "1".
    std::string cameras = std::to_string(i.cameras.empty() ? 1 : i.cameras.size());
    if (!i.cameras.empty()) {
        cameras += " (channels";
        for (const int c : i.cameras)
            cameras += " " + std::to_string(c);
        cameras += ")";
    }
    add("cameras:    ", cameras);
    return text;
}

std::string InfoJson(const RecordingInfo &i)
{
    char number[64];
    std::string j = "{\"input\":" + JsonString(i.path) + ",\"container\":" + JsonString(i.container);
    j += ",\"video\":{\"codec\":" + JsonString(i.videoCodec) + ",\"width\":" + std::to_string(i.width) +
         ",\"height\":" + std::to_string(i.height) + "}";
    if (i.audioCodec.empty())
        j += ",\"audio\":null";
    else
        j += ",\"audio\":{\"codec\":" + JsonString(i.audioCodec) + ",\"sample_rate\":" + std::to_string(i.sampleRate) +
             ",\"channels\":" + std::to_string(i.channels) + "}";
    // Three decimals, as in the text form, e.g. 25.000.
    std::snprintf(number, sizeof number, "%.3f", i.frameRate);
    j += ",\"size_bytes\":" + std::to_string(i.sizeBytes) + ",\"frames\":" + std::to_string(i.frames) +
         ",\"frame_rate\":" + number + ",\"length_ms\":" + std::to_string(i.lengthMs);
    if (i.clockStartMs >= 0)
        j += ",\"clock_start\":" + JsonString(ClockText(i.clockStartMs)) +
             ",\"clock_end\":" + JsonString(ClockText(i.clockEndMs)) +
             ",\"clock_start_ms\":" + std::to_string(i.clockStartMs) +
             ",\"clock_end_ms\":" + std::to_string(i.clockEndMs);
    else
        j += ",\"clock_start\":null,\"clock_end\":null";
    // camera_channels is an empty array for a single unnamed camera, while cameras still says 1.
    j += ",\"cameras\":" + std::to_string(i.cameras.empty() ? 1 : i.cameras.size()) + ",\"camera_channels\":[";
    for (size_t k = 0; k < i.cameras.size(); ++k)
        j += (k ? "," : "") + std::to_string(i.cameras[k]);
    return j + "]}";
}

}  // namespace player_export
