#include "ClipCopy.h"

#include <algorithm>
#include <vector>

#include "Files.h"

namespace {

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

}  // namespace

bool CopyClip(const std::string &recording, const std::string &target, const ClipRange &range,
              int64_t bufferSize)
{
    if (bufferSize <= 0 || target.empty())
        return false;
    SharedReadFile in;
    if (!in.Open(recording))
        return false;
    // Writing the target replaces it: never let that be the recording, under
    // any name (a hard link too).
    if (SameFile(recording, target))
        return false;

    CreatedFile out;
    if (!out.Create(target))
        return false;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    bool ok = CopyBytes(in, out, std::max<int64_t>(range.headLength, 0), buffer);
    const int64_t remaining = range.endOffset - range.startOffset;
    if (ok && remaining > 0 && range.startOffset >= 0 && in.Seek(range.startOffset))
        ok = CopyBytes(in, out, remaining, buffer);
    return out.Close() && ok;
}
