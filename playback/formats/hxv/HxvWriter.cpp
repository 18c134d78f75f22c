/*
 * Writes a recording as tagged blocks: a serialized file head, then one block per non-empty Annex
 * B NAL unit of each video packet and one per audio packet, and, if enabled, a fixed-size
 * key-frame index block at close. Open resets all per-file state and writes the head, and
 * WriteVideo and WriteAudio must come between Open and Close. position_ counts the bytes written
 * so far, so index entries can hold the file offset of each key-frame block. Only the first
 * failure message is kept, and after one Close writes no index but still flushes and closes.
 */
#include "HxvWriter.h"

#include <limits>

namespace hxv {
namespace {

// What we put in front of the A-law bytes of an audio block: a start code
// and a type byte, as recorders do. Readers skip these four bytes.
constexpr uint8_t kAudioPrefix[kAudioPrefixBytes] = {0x00, 0x00, 0x01, 0xC0};

// Index offsets are 32-bit, so key-frame blocks starting past this are left out of the index.
constexpr uint64_t kMaxIndexedOffset = std::numeric_limits<uint32_t>::max();

}  // namespace

HxvWriter::~HxvWriter()
{
    // Closing here still writes the index, but the result is lost.
    if (file_)
        Close();
}

bool HxvWriter::Fail(const std::string &why)
{
    // Keeps the first error, since later failures are usually consequences of it; returning false
    // lets callers write return Fail(...).
    if (error_.empty())
        error_ = why;
    return false;
}

bool HxvWriter::Open(const std::string &path, const WriterSettings &settings)
{
    if (file_)
        return Fail("writer already open");
    const FileHead &h = settings.head;
    if (h.width < kMinPictureSide || h.width > kMaxPictureSide || h.height < kMinPictureSide ||
        h.height > kMaxPictureSide)
        return Fail("picture size outside 16..16384");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail("cannot create " + path);
    settings_ = settings;
    // Clears any error from an earlier file only once the new one exists.
    error_.clear();
    index_.clear();
    indexFull_ = false;
    firstVideoMs_ = lastVideoMs_ = -1;
    videoFrames_ = keyFrames_ = 0;
    position_ = 0;
    const std::vector<uint8_t> head = SerializeFileHead(h);
    if (std::fwrite(head.data(), 1, head.size(), file_.get()) != head.size())
        return Fail("cannot write " + path);
    position_ = head.size();
    return true;
}

bool HxvWriter::WriteBlock(uint32_t tag, uint32_t timeMs, uint32_t flags, const uint8_t *prefix,
                           size_t prefixSize, const uint8_t *data, size_t size)
{
    // Written as a subtraction so the check cannot overflow while confirming the header plus
    // payload fits the 32-bit length.
    if (size + prefixSize > std::numeric_limits<uint32_t>::max() - kBlockHeaderLength)
        return Fail("block too large");
    block_.clear();
    AppendBlockHeader(block_, {tag, uint32_t(prefixSize + size), timeMs, flags});
    block_.insert(block_.end(), prefix, prefix + prefixSize);
    block_.insert(block_.end(), data, data + size);
    if (std::fwrite(block_.data(), 1, block_.size(), file_.get()) != block_.size())
        return Fail("cannot write the recording");
    // Advances only after a complete write, so it stays equal to the next block's offset.
    position_ += block_.size();
    return true;
}

bool HxvWriter::WriteVideo(const uint8_t *data, size_t size, int64_t timeMs, bool keyFrame)
{
    if (!file_)
        return Fail("writer not open");
    if (timeMs < 0 || timeMs > std::numeric_limits<uint32_t>::max())
        return Fail("video time outside 0..2^32-1 ms");
    // Equal times are rejected too: 40 after 40 fails.
    if (lastVideoMs_ >= 0 && timeMs <= lastVideoMs_)
        return Fail("video times must rise: the container has one time per frame (no B-frames)");
    const std::vector<NalSpan> nals = SplitAnnexB(data, size);
    bool any = false;
    for (const NalSpan &nal : nals) {
        // nal.size includes the start code, so a span no longer than its start code carries no
        // payload.
        if (nal.size <= StartCodeLength(data + nal.offset, nal.size))
            continue;  // a start code with nothing after it
        if (firstVideoMs_ < 0)
            firstVideoMs_ = timeMs;
        // The index names every block of a key frame, all with its time.
        if (keyFrame && settings_.keyFrameIndex && !indexFull_) {
            // The +1 keeps one slot free for the zero terminator; once full the flag stays set for
            // the rest of the file.
            if (index_.size() + 1 >= kIndexEntries || position_ > kMaxIndexedOffset)
                indexFull_ = true;  // the table keeps its zero end; later key frames are found by scanning
            else
                index_.push_back({uint32_t(position_), uint32_t(timeMs - firstVideoMs_)});
        }
        // A failure here leaves earlier NAL blocks of this packet in the file without counting the
        // frame.
        if (!WriteBlock(kTagVideo, uint32_t(timeMs), keyFrame ? kFlagKeyFrame : 0, nullptr, 0,
                        data + nal.offset, nal.size))
            return false;
        any = true;
    }
    if (!any)
        return Fail("a video packet without NAL units");
    lastVideoMs_ = timeMs;
    ++videoFrames_;
    if (keyFrame)
        ++keyFrames_;
    return true;
}

bool HxvWriter::WriteAudio(const uint8_t *data, size_t size, int64_t timeMs)
{
    if (!file_)
        return Fail("writer not open");
    if (timeMs < 0 || timeMs > std::numeric_limits<uint32_t>::max())
        return Fail("audio time outside 0..2^32-1 ms");
    // Empty audio is dropped but reported as success.
    if (size == 0)
        return true;
    return WriteBlock(kTagAudio, uint32_t(timeMs), 0, kAudioPrefix, sizeof kAudioPrefix, data, size);
}

bool HxvWriter::WriteIndex()
{
    std::vector<uint8_t> table;
    table.reserve(kIndexBlockLength);
    const uint32_t duration =
        firstVideoMs_ < 0 ? 0 : uint32_t(lastVideoMs_ - firstVideoMs_ + settings_.frameDurationMs);
    AppendBlockHeader(table, {kTagIndex, uint32_t(kIndexTableBytes), duration, 0});
    for (const IndexEntry &e : index_) {
        AppendLE32(table, e.offset);
        AppendLE32(table, e.timeMs);
    }
    table.resize(kIndexBlockLength, 0);  // the zero offset that ends the table, and padding
    if (std::fwrite(table.data(), 1, table.size(), file_.get()) != table.size())
        return Fail("cannot write the key-frame index");
    return true;
}

bool HxvWriter::Close()
{
    if (!file_)
        return Fail("writer not open");
    bool ok = error_.empty();
    // An earlier error skips the index, because position_ and index_ may not match the file.
    if (ok && settings_.keyFrameIndex)
        ok = WriteIndex();
    if (std::fflush(file_.get()) != 0)
        ok = Fail("cannot write the recording");
    // release() hands the FILE to fclose and leaves file_ null, so the destructor does not close
    // it again.
    if (std::fclose(file_.release()) != 0)
        ok = Fail("cannot close the recording");
    return ok;
}

}  // namespace hxv
