#include "ClipCopy.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <random>
#include <vector>

#include "ClipRemux.h"
#include "ClipSource.h"
#include "Files.h"

namespace fs = std::filesystem;

namespace {

thread_local ClipReport lastReport;

bool Fail(ClipFailure failure, std::string detail = {})
{
    lastReport.failure = failure;
    lastReport.detail = std::move(detail);
    return false;
}

// A new report for the clip of `range`.
void Begin(const ClipRange &range) { lastReport = {range, ClipFailure::None, {}}; }

// Copies up to `count` bytes from the current position of `in`; stops early
// at the end of the recording or on a read error. False when a write fails.
bool CopyBytes(SharedReadFile &in, CreatedFile &out, int64_t count, std::vector<char> &buffer)
{
    const auto chunkSize = static_cast<int64_t>(buffer.size());
    while (count > 0) {
        const int64_t got = in.Read(buffer.data(), std::min(count, chunkSize));
        if (got <= 0)
            return true;  // end of the recording or unreadable: what was there is copied
        if (!out.Write(buffer.data(), got))
            return false;
        count -= got;
    }
    return true;
}

// A clip is written under a hidden name of its own beside the target and
// takes the target's name only once it is known to open again; until then
// an older file of that name stays as it was. The name keeps the target's
// extension (readers take it as a hint) and stays short (the target's own
// name may already be as long as a name can be).
class StagedClip {
public:
    explicit StagedClip(const std::string &target) : target_(target)
    {
        static std::atomic<unsigned> counter{0};
        static const unsigned long long token = std::random_device{}();
        const fs::path path(target);
        std::string extension = path.extension().string();
        const bool plain = extension.size() <= 12 && std::all_of(extension.begin() + (extension.empty() ? 0 : 1),
                                                                 extension.end(), [](unsigned char c) {
                                                                     return std::isalnum(c) != 0;
                                                                 });
        if (!plain)
            extension.clear();
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        path_ = (folder / (".clip-" + std::to_string(token % 1000000) + "-" + std::to_string(counter++) + extension))
                    .string();
    }
    ~StagedClip()
    {
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    StagedClip(const StagedClip &) = delete;
    StagedClip &operator=(const StagedClip &) = delete;

    const std::string &Path() const { return path_; }
    bool Commit(std::string &error)
    {
        std::error_code failed;
        fs::rename(path_, target_, failed);
        committed_ = !failed;
        error = failed.message();
        return committed_;
    }

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

}  // namespace

const ClipReport &LastClipReport() { return lastReport; }

void ClearLastClipReport() { lastReport = {}; }

bool CopyClipBytes(const std::string &recording, const std::string &target, const ClipRange &range,
                   int64_t bufferSize)
{
    Begin(range);
    if (bufferSize <= 0 || target.empty())
        return Fail(ClipFailure::TargetUnwritable, "no file name");
    SharedReadFile in;
    if (!in.Open(recording))
        return Fail(ClipFailure::RecordingUnreadable);
    // Writing the target replaces it: never let that be the recording, under
    // any name (a hard link too).
    if (SameFile(recording, target))
        return Fail(ClipFailure::TargetIsRecording);

    CreatedFile out;
    if (!out.Create(target))
        return Fail(ClipFailure::TargetUnwritable, "it cannot be created");
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    bool ok = CopyBytes(in, out, std::max<int64_t>(range.headLength, 0), buffer);
    const int64_t remaining = range.endOffset - range.startOffset;
    if (ok && remaining > 0 && range.startOffset >= 0 && in.Seek(range.startOffset))
        ok = CopyBytes(in, out, remaining, buffer);
    if (!out.Close() || !ok)
        return Fail(ClipFailure::TargetUnwritable, "writing it failed");
    return true;
}

bool CopyClip(const std::string &recording, const std::string &target, const ClipRange &range,
              int64_t bufferSize)
{
    Begin(range);
    if (bufferSize <= 0 || target.empty())
        return Fail(ClipFailure::TargetUnwritable, "no file name");
    if (!SharedReadFile(recording).IsOpen())
        return Fail(ClipFailure::RecordingUnreadable);
    if (SameFile(recording, target))
        return Fail(ClipFailure::TargetIsRecording);
    std::error_code ignored;
    if (fs::is_directory(target, ignored))
        return Fail(ClipFailure::TargetUnwritable, "it is a folder");
    const RecordingKind kind = IdentifyRecording(recording);
    if (kind.container == RecordingContainer::Unreadable)
        return Fail(ClipFailure::RecordingUnreadable, "no reader opens it");
    if (range.endOffset <= range.startOffset)
        return Fail(ClipFailure::NoPicture);

    StagedClip staged(target);
    std::string why;
    if (kind.container == RecordingContainer::FFmpeg) {
        const RemuxOutcome written = RemuxClip(recording, staged.Path(), range.startOffset, range.endOffset);
        if (written.failure != ClipFailure::None)
            return Fail(written.failure, written.detail);
        if (!RemuxedClipReopens(staged.Path(), recording, why))
            return Fail(ClipFailure::DoesNotReopen, why);
    } else {
        // The recording's own head, and only as much of it as the library
        // names: a recording without a head gets none, whatever its
        // library's containers usually begin with.
        ClipRange bytes = range;
        bytes.headLength = std::clamp<int64_t>(range.headLength, 0, kind.headLength);
        bytes.startOffset = std::max(range.startOffset, bytes.headLength);  // never the head twice
        if (bytes.endOffset <= bytes.startOffset)
            return Fail(ClipFailure::NoPicture);
        const bool copied = CopyClipBytes(recording, staged.Path(), bytes, bufferSize);
        lastReport.range = range;  // the report keeps what the engine asked for
        if (!copied)
            return false;
        if (!SeriesClipReopens(staged.Path(), kind, why))
            return Fail(ClipFailure::DoesNotReopen, why);
    }
    if (!staged.Commit(why))
        return Fail(ClipFailure::TargetUnwritable, why);
    return true;
}
