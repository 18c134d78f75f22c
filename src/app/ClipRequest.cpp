/*
 * Proposes, checks and names a clip's time range in whole seconds, and turns the engine's answer
 * into the status line's text and tool tip. SaveClipThrough refuses a target that is the recording
 * itself before the engine is asked. Otherwise it clears the last clip report, has the engine
 * save, then reads the report back. ClipOutcomeMessage maps that report's failure reason to a
 * message. Messages quote a range as "start-end s" and add a bracketed detail only when one is
 * given.
 */
#include "ClipRequest.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr int64_t kClipSeconds = 10;

std::string Seconds(const ClipSeconds &range)
{
    return std::to_string(range.start) + "-" + std::to_string(range.end) + " s";
}

// The text, with the detail in brackets when there is one.
std::string WithDetail(std::string text, const std::string &detail)
{
    return detail.empty() ? text : text + " (" + detail + ")";
}
}  // namespace

ClipSeconds DefaultClipRange(uint32_t played, uint32_t total)
{
    const int64_t length = std::min<int64_t>(kClipSeconds, total);
    // Centre on the played second, then pull the start back so the range ends by `total`: played
    // 98 of 100 gives 93, clamped to 90, so 90-100; played 3 gives 0-10; a total of 4 gives 0-4; a
    // total of 0 gives 0-0.
    int64_t start = std::max<int64_t>(0, static_cast<int64_t>(played) - kClipSeconds / 2);
    start = std::min<int64_t>(start, static_cast<int64_t>(total) - length);
    const int64_t end = start + length;
    // Both ends are clamped because a `total` near the uint32_t maximum would not fit int32_t.
    return {static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX))};
}

bool ValidClipRange(const ClipSeconds &range, uint32_t total)
{
    // start < end with start >= 0 makes end positive, so the cast of end to uint32_t is exact.
    return range.start >= 0 && range.start < range.end && static_cast<uint32_t>(range.end) <= total;
}

std::string SuggestedClipPath(const std::string &recording, const ClipSeconds &range)
{
    const fs::path source(recording);
    // Example: "/rec/cam1.mp4" with 5-15 becomes "/rec/cam1 5-15s.mp4" in the same folder.
    const std::string name = source.stem().string() + " " + std::to_string(range.start) + "-" +
                             std::to_string(range.end) + "s" + source.extension().string();
    return (source.parent_path() / name).string();
}

ClipMessage RangeRefusedMessage(const ClipSeconds &range, uint32_t total)
{
    return {"Clip refused: bad range", "A clip needs an end after its start, within the recording (0-" +
                                           std::to_string(total) + " s); " + Seconds(range) + " is not"};
}

ClipMessage SaveClipThrough(TRPCBase &engine, const std::string &target, const ClipSeconds &range)
{
    // Asked before the engine is: a clip under the recording's own name
    // would replace the recording.
    if (SameFile(engine.FFileName, target))
        return ClipOutcomeMessage(false, ClipFailure::TargetIsRecording, {}, target, range);
    // Cleared first so that the report read after SaveClip belongs to this call.
    ClearLastClipReport();
    const bool saved = engine.SaveClip(target, range.start, range.end);
    const ClipReport &report = LastClipReport();
    return ClipOutcomeMessage(saved, report.failure, report.detail, target, range);
}

ClipMessage ClipOutcomeMessage(bool saved, ClipFailure failure, const std::string &detail,
                               const std::string &target, const ClipSeconds &range)
{
    if (saved)
        return {"Clip saved", "Clip saved to " + target};
    switch (failure) {
    case ClipFailure::TargetIsRecording:
        return {"Would overwrite recording", "The clip would overwrite the recording itself: " + target};
    case ClipFailure::NoPicture:
        return {"Clip refused: no picture", "No picture of the recording lies in " + Seconds(range)};
    case ClipFailure::ContainerNotWritable:
        return {"Clip: format not writable",
                WithDetail("A clip of this recording cannot be written in its format", detail)};
    case ClipFailure::TargetUnwritable:
        return {"Clip failed: cannot write", WithDetail("The clip could not be written to " + target, detail)};
    case ClipFailure::DoesNotReopen:
        return {"Clip failed: does not play",
                WithDetail("The clip written to " + target + " did not open again, so it was not kept",
                           detail)};
    case ClipFailure::RecordingUnreadable:
        return {"Clip failed: unreadable",
                WithDetail("The recording could not be read again to cut the clip", detail)};
    case ClipFailure::None:
        break;
    }
    // Reached for ClipFailure::None, a false answer with no reason, which is read as no key frame
    // for the range.
    return {"Clip failed: no key frame", "The recording's key frames for " + Seconds(range) +
                                             " were not found (it may still be being read: try again shortly)"};
}
