// The series-10 container: "HXVS" (H.264) or "HXVT" (H.265) files made of
// "HXVF" video blocks (one NAL unit each), "HXAF" G.711 A-law blocks and the
// "HXFI" key-frame index at the end (README.md has the layout). Our own
// reader: FFmpeg 5.1 has none for it.
//
// Every block is checked before it is believed: a known tag, a byte count
// within limits and within the file, video data starting with a start code,
// and a block that ends where another block (or the data) ends; a block that
// has another block's header inside its claimed data was cut short and is
// dropped. Anything else is skipped up to the next valid tag. Time stamps
// that jump back are moved on so that times keep rising, and the move is
// remembered by file offset so that a seek replays it exactly.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>

#include "ContainerReader.h"
#include "Diagnostics.h"
#include "HxvLayout.h"
#include "KeyFrameSearch.h"
#include "RecordingEnd.h"

namespace playback {
namespace {

using namespace hxv;

// Tunables.
constexpr uint32_t kMaxVideoBlockBytes = 16u << 20;  // one NAL unit
constexpr uint32_t kMaxAudioBlockBytes = 1u << 20;
constexpr size_t kMaxAccessUnitBytes = 64u << 20;   // NAL units of one time joined
constexpr size_t kReadChunk = 64 * 1024;
constexpr int kRateProbeFrames = 100;          // video frames looked at to learn the rate
constexpr int64_t kRateProbeFileBytes = 4 << 20;
constexpr int64_t kRateProbeStreamBytes = 128 * 1024;  // as much as the generic reader probes
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
constexpr uint8_t kNoNalHeader = 0;

struct Block {
    int64_t pos = 0;
    BlockHeader header;
    uint8_t nalHeader = kNoNalHeader;  // video: the byte after the start code
    int64_t dataPos() const { return pos + int64_t(kBlockHeaderLength); }
    int64_t end() const { return dataPos() + header.bytes; }
};

// One unit handed out: a whole access unit or one audio block.
struct Unit {
    StreamKind kind = StreamKind::Video;
    int64_t offset = 0;
    int64_t timeMs = 0;
    int64_t durationMs = 0;
    bool key = false;
    std::vector<uint8_t> data;
};

AVRational RateFromInterval(double msPerFrame)
{
    const double fps = 1000.0 / msPerFrame;
    // Recorders use the usual rates; millisecond times only approximate them.
    for (int k = 1; k <= 240; ++k) {
        if (std::abs(fps - k) <= k * 0.0005)
            return {k, 1};
        const double ntsc = k * 1000.0 / 1001.0;
        if (k % 6 == 0 && std::abs(fps - ntsc) <= ntsc * 0.0003)
            return {k * 1000, 1001};
    }
    return av_d2q(fps, 100000);
}

class HxvReader final : public ContainerReader {
public:
    explicit HxvReader(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), seekable_(source_->Seekable()), fileSize_(source_->Size())
    {
        dataEnd_ = fileSize_ >= 0 ? fileSize_ : std::numeric_limits<int64_t>::max();
    }

    bool Open()
    {
        if (const size_t got = Load(0, kHeadLength); got < kHeadLength || !ParseFileHead(At(0), kHeadLength, head_))
            return Refuse(WhyNoHead(got));
        if (seekable_) {
            // Blocks are looked for only before the zeros a recorder's
            // pre-allocated file ends in. A file that ends with its index
            // block ends in the zeros of the table's unused entries: it is
            // not searched.
            if (!IndexBlockAt(fileSize_ - int64_t(kIndexBlockLength)))
                paddingFrom_ = FindDataEnd(*source_, int64_t(kHeadLength));
            ReadIndexTable();
        }
        if (!LearnStreams())
            return false;
        if (seekable_)
            MeasureLength();
        Rewind();
        return true;
    }

    // Why Open answered false.
    const Failure &Refusal() const { return refusal_; }

    const StreamInfo &Info() const override { return info_; }

    ReadStatus Read(MediaPacket &out) override
    {
        Unit u;
        if (!NextUnit(u, true))
            return ReadStatus::End;
        AVPacketPtr pkt = MakePacket();
        if (!pkt || av_new_packet(pkt.get(), int(u.data.size())) < 0)
            return ReadStatus::Error;
        std::memcpy(pkt->data, u.data.data(), u.data.size());
        pkt->pts = pkt->dts = u.timeMs;
        pkt->duration = u.durationMs;
        pkt->pos = u.offset;
        if (u.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        out.packet = std::move(pkt);
        out.kind = u.kind;
        out.byteOffset = u.offset;
        out.key = u.key;
        out.wallClockMs = -1;  // the container keeps no wall-clock time
        return ReadStatus::Packet;
    }

    bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t) override
    {
        if (!seekable_)
            return false;
        if (byteOffset < 0 && pts != AV_NOPTS_VALUE) {
            if (table_.empty())
                return SeekToTime(pts);
            // Only a time: the recorder's table knows where its key frames
            // are (the first one when the time lies before it). The frame
            // keeps its own time, not the one asked for.
            const TableEntry *key = &table_.front();
            for (const TableEntry &e : table_)
                if (KeyTime(e) <= pts)
                    key = &e;
            byteOffset = key->offset;
            pts = KeyTime(*key);
        }
        if (byteOffset < int64_t(kHeadLength) || byteOffset + int64_t(kBlockHeaderLength) > dataEnd_)
            return false;
        if (Load(byteOffset, kBlockHeaderLength) < kBlockHeaderLength)
            return false;
        const BlockHeader h = ParseBlockHeader(At(byteOffset));
        if (h.tag != kTagVideo)
            return false;
        Rewind(byteOffset);
        // The time we handed out for this frame fixes the shift exactly.
        seekTime_ = pts != AV_NOPTS_VALUE ? pts : kNoTime;
        return true;
    }

    int64_t HeadLength() const override { return int64_t(kHeadLength); }

    // With a key-frame table that matched the file, the frames are listed by
    // hopping from header to header; without one, the index reads every packet.
    bool ListVideoFrames(std::vector<IndexedFrame> &frames, const std::atomic<bool> &cancel) override
    {
        if (!seekable_ || table_.empty())
            return false;
        Rewind();
        Unit u;
        while (!cancel.load(std::memory_order_relaxed) && NextUnit(u, false))
            if (u.kind == StreamKind::Video)
                frames.push_back({u.timeMs, u.timeMs, u.offset, u.key});
        Rewind();
        return true;
    }

private:
    struct TableEntry {
        int64_t offset;
        uint32_t relativeMs;
    };

    // The time reading gives the key frame a table entry names.
    int64_t KeyTime(const TableEntry &e) const
    {
        return int64_t(e.relativeMs) + firstVideoRaw_ + ShiftBefore(videoShifts_, e.offset);
    }

    // ---- Seeking by time without the table (KeyFrameSearch.h) -------------

    // Goes to the last key frame at or before `pts`, found with a few small
    // reads; its time is the one its blocks carry (moved on by the jumps
    // back reading has met before it), as reading from the start gives.
    bool SeekToTime(int64_t pts)
    {
        if (!firstVideo_)
            return false;
        quiet_ = probing_ = true;
        sourceFailed_ = false;
        const std::optional<SeenFrame> found = FindKeyFrameAtOrBefore(
            [this](int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink) {
                return WalkFrames(from, to, atFrame, sink);
            },
            *firstVideo_, ScanEnd(), pts);
        quiet_ = probing_ = false;
        if (!found)
            return false;
        Rewind(found->offset);
        seekTime_ = found->time;
        return true;
    }

    // Reads the blocks from `from` (anywhere: the next believable block is
    // looked for as after damage) and tells `sink` of the pictures that
    // start before `to`. The first one met after `from` may have lost its
    // first blocks (parameter sets) to the place the walk began: it is no
    // key frame to go back to, unless a frame starts at `from`.
    bool WalkFrames(int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink)
    {
        Rewind(from);
        walkEnd_ = to;
        bool whole = atFrame;
        Unit u;
        while (NextUnit(u, false)) {
            if (u.offset >= to)
                break;
            if (u.kind != StreamKind::Video)
                continue;
            const SeenFrame f{u.offset, u.timeMs, u.timeMs, u.key, whole};
            whole = true;
            if (!sink(f))
                break;
        }
        walkEnd_ = std::numeric_limits<int64_t>::max();
        return !sourceFailed_;
    }

    // ---- Input window over the source -------------------------------------

    // Makes bytes [pos, pos + n) available as far as the data goes and answers
    // how many are (0 past the end, or when a stream cannot go back).
    size_t Load(int64_t pos, size_t n)
    {
        const int64_t bufEnd = bufStart_ + int64_t(buf_.size());
        if (pos < bufStart_ || (pos > bufEnd && seekable_)) {
            if (!seekable_ || source_->Seek(pos, SEEK_SET) != pos) {
                sourceFailed_ = seekable_;
                return 0;
            }
            buf_.clear();
            bufStart_ = pos;
            atEnd_ = false;
        }
        while (!atEnd_ && bufStart_ + int64_t(buf_.size()) < pos + int64_t(n)) {
            DropBefore(pos);
            const size_t want = std::max(kReadChunk, size_t(pos + int64_t(n) - bufStart_) - buf_.size());
            const size_t old = buf_.size();
            buf_.resize(old + want);
            const int got = source_->Read(buf_.data() + old, int(std::min<size_t>(want, 1u << 30)));
            buf_.resize(old + size_t(std::max(got, 0)));
            if (got <= 0)
                atEnd_ = true;
            if (got < 0)
                sourceFailed_ = true;
        }
        const int64_t have = bufStart_ + int64_t(buf_.size()) - pos;
        return have <= 0 || pos < bufStart_ ? 0 : size_t(std::min<int64_t>(have, int64_t(n)));
    }

    const uint8_t *At(int64_t pos) const { return buf_.data() + (pos - bufStart_); }

    // Lets the window go up to `pos` before more is read (so that the
    // bytes moved are few), but keeps the block being looked at (its data
    // is read after its end was checked) and, while the rate is being
    // learnt, a stream's start (reading begins there again).
    void DropBefore(int64_t pos)
    {
        const int64_t keep = std::min({pos, holdFrom_, keepFrom_});
        if (keep <= bufStart_ || buf_.empty())
            return;
        const size_t drop = size_t(std::min<int64_t>(keep - bufStart_, int64_t(buf_.size())));
        buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(drop));
        bufStart_ += int64_t(drop);
    }

    // ---- Blocks ------------------------------------------------------------

    static bool IsBlockTag(uint32_t tag) { return tag == kTagVideo || tag == kTagAudio; }

    // A header at `pos` we may believe, before looking at where it ends.
    bool PlausibleAt(int64_t pos, Block &b)
    {
        const size_t got = Load(pos, kBlockHeaderLength + 5);
        if (got < kBlockHeaderLength)
            return false;
        b.pos = pos;
        b.header = ParseBlockHeader(At(pos));
        const BlockHeader &h = b.header;
        if (h.tag == kTagVideo) {
            if (h.bytes < 4 || h.bytes > kMaxVideoBlockBytes)
                return false;
            const uint8_t *data = At(pos) + kBlockHeaderLength;
            const size_t dataGot = std::min<size_t>(got - kBlockHeaderLength, h.bytes);
            const size_t sc = StartCodeLength(data, dataGot);
            if (sc == 0 || sc >= dataGot)
                return false;
            b.nalHeader = data[sc];
        } else if (h.tag == kTagAudio) {
            if (h.bytes <= kAudioPrefixBytes || h.bytes > kMaxAudioBlockBytes)
                return false;
        } else {
            return false;
        }
        if (b.end() > dataEnd_)
            return false;  // runs past the end of the data
        // A stream's length is unknown: the whole block must be there.
        if (fileSize_ < 0 && Load(pos, kBlockHeaderLength + h.bytes) < kBlockHeaderLength + h.bytes)
            return false;
        return true;
    }

    // No block starts at or after this offset.
    int64_t ScanEnd() const { return std::min(dataEnd_, paddingFrom_); }

    // Whether the data goes on with a block (or ends) at `pos`.
    bool BoundaryAt(int64_t pos)
    {
        if (pos == dataEnd_ || pos >= paddingFrom_)
            return true;
        const size_t got = Load(pos, 4);
        if (got == 0)
            return atEnd_;
        if (got < 4)
            return false;
        const uint32_t tag = ReadLE32(At(pos));
        return IsBlockTag(tag) || tag == kTagIndex;
    }

    // The first position in [from, limit) where a believable block (or the
    // index's tag) starts; -1 when there is none. Skipping garbage lets the
    // window go; looking inside a block keeps the block.
    int64_t FindBlock(int64_t from, int64_t limit, bool keepBlock)
    {
        for (int64_t pos = from; pos < limit;) {
            if (!keepBlock)
                holdFrom_ = pos;
            const size_t got = Load(pos, kReadChunk + 3);
            if (got < 4)
                return -1;
            const size_t span = std::min<size_t>(got - 3, size_t(limit - pos));
            std::optional<int64_t> found;
            // memchr looks for the 'H': runs without one (zeros) go at memory speed.
            for (size_t i = FindByte(At(pos), 0, span, 'H'); i < span; i = FindByte(At(pos), i + 1, span, 'H')) {
                const uint32_t tag = ReadLE32(At(pos) + i);
                if (tag == kTagIndex || IsBlockTag(tag)) {
                    found = pos + int64_t(i);
                    break;
                }
            }
            if (!found) {
                pos += int64_t(span);
                continue;
            }
            // Checking the candidate moves the window: look at it, then go on.
            Block b;
            if (Load(*found, 4) == 4 && (ReadLE32(At(*found)) == kTagIndex || PlausibleAt(*found, b)))
                return *found;
            pos = *found + 1;
        }
        return -1;
    }

    // The next block at or after pos_ that passes the checks; pos_ moves past it.
    bool NextBlock(Block &b)
    {
        for (;;) {
            holdFrom_ = pos_;
            if (pos_ >= ScanEnd())
                return false;
            const size_t got = Load(pos_, kBlockHeaderLength);
            if (got < kBlockHeaderLength) {
                if (got > 0)
                    Once(tailReported_, "hxv: the last %zu bytes are not a whole block: the recording ends before them", got);
                return false;
            }
            if (ReadLE32(At(pos_)) == kTagIndex)
                return false;  // the index, or what is left of it, ends the media
            if (PlausibleAt(pos_, b)) {
                if (BoundaryAt(b.end())) {
                    pos_ = b.end();
                    return true;
                }
                // Another block inside this one's claimed data: this one was
                // cut short. Otherwise garbage follows a whole block.
                const int64_t inside = FindBlock(b.pos + 1, b.end(), true);
                if (inside < 0) {
                    pos_ = b.end();
                    return true;
                }
                Once(cutReported_, "hxv: the block at byte %lld is cut short by the next one: dropped",
                     static_cast<long long>(b.pos));
                pos_ = inside;
                continue;
            }
            const int64_t next = FindBlock(pos_ + 1, std::min(ScanEnd(), walkEnd_), false);
            if (next < 0) {
                Once(garbageReported_, "hxv: no valid block after byte %lld: the recording ends there",
                     static_cast<long long>(pos_));
                return false;
            }
            Once(garbageReported_, "hxv: skipped %lld unreadable bytes at byte %lld",
                 static_cast<long long>(next - pos_), static_cast<long long>(pos_));
            pos_ = next;
        }
    }

    bool LoadData(int64_t pos, size_t size, std::vector<uint8_t> &out)
    {
        if (Load(pos, size) < size)
            return false;
        out.insert(out.end(), At(pos), At(pos) + size);
        return true;
    }

    // ---- Units: access units and audio blocks, with rising times ----------

    // The shift in force just before `offset`: the last change before it.
    static int64_t ShiftBefore(const std::map<int64_t, int64_t> &changes, int64_t offset)
    {
        const auto it = changes.lower_bound(offset);
        return it == changes.begin() ? 0 : std::prev(it)->second;
    }

    int64_t VideoTime(int64_t offset, uint32_t raw)
    {
        if (probing_)
            return int64_t(raw) + ShiftBefore(videoShifts_, offset);  // a seek's search learns no moves
        if (seekTime_ != kNoTime) {
            videoShift_ = seekTime_ - int64_t(raw);
            seekTime_ = kNoTime;
        } else if (const auto it = videoShifts_.find(offset); it != videoShifts_.end()) {
            videoShift_ = it->second;  // learnt before: replay it
        } else if (const int64_t t = raw + videoShift_; lastVideoMs_ != kNoTime && t <= lastVideoMs_) {
            videoShift_ += lastVideoMs_ + frameStepMs_ - t;
            videoShifts_[offset] = videoShift_;
            Once(jumpReported_, "hxv: time stamps jump back at byte %lld: later frames follow on",
                 static_cast<long long>(offset));
        }
        lastVideoMs_ = raw + videoShift_;
        return lastVideoMs_;
    }

    int64_t AudioTime(int64_t offset, uint32_t raw, int64_t durationMs)
    {
        if (probing_)
            return int64_t(raw) + ShiftBefore(audioShifts_, offset);
        if (const auto it = audioShifts_.find(offset); it != audioShifts_.end()) {
            audioShift_ = it->second;
        } else if (const int64_t t = raw + audioShift_; lastAudioMs_ != kNoTime && t < lastAudioMs_) {
            audioShift_ += lastAudioEndMs_ - t;
            audioShifts_[offset] = audioShift_;
        }
        lastAudioMs_ = raw + audioShift_;
        lastAudioEndMs_ = lastAudioMs_ + durationMs;
        return lastAudioMs_;
    }

    // An access unit being gathered from its video blocks.
    struct Gathering {
        Unit unit;
        bool open = false;
        bool flagged = false;       // a block is flagged as a key frame
        bool randomAccess = false;  // a NAL unit a decoder can start from
        bool picture = false;       // a picture's NAL unit (not only parameter sets)
        uint32_t raw = 0;           // the blocks' time
    };

    // The next unit: a whole access unit, or a sound block (one found inside
    // an access unit is handed out after it). Without `withData`, only
    // where and when.
    bool NextUnit(Unit &u, bool withData)
    {
        if (TakeQueued(u))
            return true;
        Gathering g;
        for (;;) {
            Block b;
            if (lookahead_) {
                b = *lookahead_;
                lookahead_.reset();
            } else if (!NextBlock(b)) {
                break;
            }
            if (b.header.tag == kTagVideo) {
                if (!Gather(g, b, withData))
                    break;
                continue;
            }
            std::optional<Unit> sound = SoundUnit(b, withData);
            if (!sound)
                break;
            if (!g.open) {
                u = std::move(*sound);
                return true;
            }
            queued_.push_back(std::move(*sound));  // handed out after the frame it sits in
        }
        // Parameter sets at the end with no picture after them are no frame.
        if (g.open && (!g.picture || (withData && g.unit.data.empty())))
            g.open = false;
        if (!g.open)
            return TakeQueued(u);
        u = std::move(g.unit);
        u.kind = StreamKind::Video;
        u.timeMs = VideoTime(u.offset, g.raw);
        u.durationMs = frameStepMs_;
        // The flag alone could name a picture no decoder starts from.
        u.key = g.flagged && g.randomAccess;
        return true;
    }

    bool TakeQueued(Unit &u)
    {
        if (queued_.empty())
            return false;
        u = std::move(queued_.front());
        queued_.pop_front();
        return true;
    }

    // Adds a video block to the access unit; false when the unit is whole
    // (the block begins the next one and waits for it) or the source gives
    // no more.
    bool Gather(Gathering &g, const Block &b, bool withData)
    {
        if (g.open && g.unit.data.size() + b.header.bytes > kMaxAccessUnitBytes) {
            Once(hugeReported_, "hxv: a frame of more than %zu bytes at byte %lld: dropped", kMaxAccessUnitBytes,
                 static_cast<long long>(g.unit.offset));
            g = Gathering{};
        }
        // Parameter sets with a time of their own go with the picture after them.
        if (g.open && b.header.timeMs != g.raw && g.picture) {
            lookahead_ = b;
            return false;
        }
        g.raw = b.header.timeMs;
        if (!g.open) {
            g.open = true;
            g.unit = Unit{};
            g.unit.offset = b.pos;
        }
        g.picture |= IsPictureNal(head_.codec, b.nalHeader);
        g.flagged |= (b.header.flags & kFlagKeyFrame) != 0;
        g.randomAccess |= IsRandomAccessNal(head_.codec, b.nalHeader);
        if (withData && !LoadData(b.dataPos(), b.header.bytes, g.unit.data)) {
            pos_ = dataEnd_;  // the source gives no more: stop here
            return false;
        }
        return true;
    }

    // The sound of an audio block; nothing when the source gives no more.
    std::optional<Unit> SoundUnit(const Block &b, bool withData)
    {
        Unit a;
        a.kind = StreamKind::Audio;
        a.offset = b.pos;
        const uint32_t samples = b.header.bytes - uint32_t(kAudioPrefixBytes);
        a.durationMs = int64_t(samples) * 1000 / kAudioSampleRate;
        a.timeMs = AudioTime(b.pos, b.header.timeMs, a.durationMs);
        a.key = true;
        if (withData && !LoadData(b.dataPos() + int64_t(kAudioPrefixBytes), samples, a.data)) {
            pos_ = dataEnd_;
            return std::nullopt;
        }
        return a;
    }

    void Rewind(int64_t pos = int64_t(kHeadLength))
    {
        pos_ = pos;
        lookahead_.reset();
        queued_.clear();
        videoShift_ = ShiftBefore(videoShifts_, pos);
        audioShift_ = ShiftBefore(audioShifts_, pos);
        lastVideoMs_ = lastAudioMs_ = lastAudioEndMs_ = kNoTime;
        seekTime_ = kNoTime;
    }

    // ---- Opening -----------------------------------------------------------

    // Whether a whole index block starts at `pos`.
    bool IndexBlockAt(int64_t pos)
    {
        if (pos < int64_t(kHeadLength) || pos + int64_t(kIndexBlockLength) > fileSize_ ||
            Load(pos, kBlockHeaderLength) < kBlockHeaderLength)
            return false;
        const BlockHeader h = ParseBlockHeader(At(pos));
        return h.tag == kTagIndex && h.bytes == kIndexTableBytes;
    }

    // Where the index block starts: 200,016 bytes before the end of the
    // file, or, in a file that ends in zeros, the block that holds the
    // data's last bytes (the table's unused entries are zeros as well).
    std::optional<int64_t> FindIndexBlock()
    {
        if (const int64_t atEnd = fileSize_ - int64_t(kIndexBlockLength); IndexBlockAt(atEnd))
            return atEnd;
        if (paddingFrom_ >= fileSize_)
            return std::nullopt;
        const int64_t from = std::max<int64_t>(kHeadLength, paddingFrom_ - int64_t(kIndexBlockLength));
        const size_t got = Load(from, size_t(paddingFrom_ - from));
        std::vector<int64_t> tags;  // checking one moves the window: collect them first
        for (size_t i = FindByte(At(from), 0, got, 'H'); i + 4 <= got; i = FindByte(At(from), i + 1, got, 'H'))
            if (ReadLE32(At(from) + i) == kTagIndex)
                tags.push_back(from + int64_t(i));
        for (const int64_t pos : tags)
            if (pos + int64_t(kIndexBlockLength) >= paddingFrom_ && IndexBlockAt(pos))
                return pos;
        return std::nullopt;
    }

    void ReadIndexTable()
    {
        if (fileSize_ < int64_t(kHeadLength + kIndexBlockLength))
            return;
        const std::optional<int64_t> found = FindIndexBlock();
        if (!found)
            return;  // no index, or a cut-off one: the scan stops at its tag
        const int64_t start = *found;
        const BlockHeader h = ParseBlockHeader(At(start));
        dataEnd_ = start;
        std::vector<uint8_t> table;
        if (!LoadData(start + int64_t(kBlockHeaderLength), kIndexTableBytes, table))
            return;
        std::vector<TableEntry> entries;
        const char *why = nullptr;
        int64_t firstRaw = -1;
        uint32_t previous = 0;
        bool ended = false;
        for (size_t i = 0; i < kIndexEntries && !why; ++i) {
            const uint32_t offset = ReadLE32(&table[i * kIndexEntryBytes]);
            const uint32_t time = ReadLE32(&table[i * kIndexEntryBytes + 4]);
            if (offset == 0) {
                ended = true;
                break;
            }
            if (offset < kHeadLength || int64_t(offset) + int64_t(kBlockHeaderLength) > start) {
                why = "an offset outside the data";
            } else if (Load(offset, kBlockHeaderLength) < kBlockHeaderLength ||
                       ParseBlockHeader(At(offset)).tag != kTagVideo) {
                why = "an offset that is not a video block";
            } else if (!(ParseBlockHeader(At(offset)).flags & kFlagKeyFrame)) {
                why = "a frame that is not a key frame";
            } else if (!entries.empty() && time == previous) {
                continue;  // another block of the same key frame
            } else if (!entries.empty() && time < previous) {
                why = "times that do not rise";
            } else {
                const uint32_t blockTime = ParseBlockHeader(At(offset)).timeMs;
                if (firstRaw < 0)
                    firstRaw = int64_t(blockTime) - time;
                if (int64_t(blockTime) - firstRaw != int64_t(time))
                    why = "a time that differs from its block's";
                else
                    entries.push_back({offset, time});
            }
            previous = time;
        }
        if (!why && !ended)
            why = "no end mark";
        if (!why && entries.empty())
            why = "no entries";
        if (why) {
            Diagnose("hxv: key-frame index ignored (%s): the frames are found by scanning", why);
            return;
        }
        table_ = std::move(entries);
        firstVideoRaw_ = firstRaw;
        indexDurationMs_ = h.timeMs;
    }

    // Codec parameters from the head, the frame rate from the first frames'
    // times, and whether there is sound.
    bool LearnStreams()
    {
        if (!seekable_)
            keepFrom_ = 0;
        Rewind();
        const int64_t limit = seekable_ ? kRateProbeFileBytes : kRateProbeStreamBytes;
        std::vector<int64_t> times;
        bool audio = false;
        Unit u;
        while (int(times.size()) < kRateProbeFrames && pos_ < int64_t(kHeadLength) + limit && NextUnit(u, false)) {
            if (u.kind == StreamKind::Audio) {
                audio = true;
                continue;
            }
            if (!times.empty() && u.timeMs <= times.back())
                break;
            times.push_back(u.timeMs);
            if (times.size() == 1) {
                info_.startPts = u.timeMs;
                firstVideo_ = SeenFrame{u.offset, u.timeMs, u.timeMs, u.key, true};
            }
        }
        keepFrom_ = std::numeric_limits<int64_t>::max();
        if (times.empty())
            return Refuse(audio ? Failure{FailureCode::NoVideo, "only sound blocks"} : WhyNoVideoBlock(limit));
        if (times.size() >= 2) {
            std::vector<int64_t> steps;
            for (size_t i = 1; i < times.size(); ++i)
                steps.push_back(times[i] - times[i - 1]);
            std::nth_element(steps.begin(), steps.begin() + ptrdiff_t(steps.size() / 2), steps.end());
            const int64_t median = steps[steps.size() / 2];
            // The mean over the run, unless gaps (lost frames) make it useless.
            const double mean = double(times.back() - times.front()) / double(times.size() - 1);
            info_.frameRate = RateFromInterval(std::abs(mean - double(median)) <= 1.0 ? mean : double(median));
            if (info_.frameRate.num <= 0 || av_q2d(info_.frameRate) < 0.1 || av_q2d(info_.frameRate) > 1000)
                info_.frameRate = {25, 1};
        }
        frameStepMs_ = std::max<int64_t>(1, int64_t(std::llround(1000.0 / av_q2d(info_.frameRate))));

        info_.video.reset(avcodec_parameters_alloc());
        if (!info_.video)
            return Refuse({FailureCode::Unreadable, "out of memory"});
        AVCodecParameters *v = info_.video.get();
        v->codec_type = AVMEDIA_TYPE_VIDEO;
        v->codec_id = head_.codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        v->width = int(head_.width);
        v->height = int(head_.height);
        info_.videoTimeBase = {1, 1000};
        info_.timestamps = true;
        if (!table_.empty())
            info_.durationUs = int64_t(indexDurationMs_) * 1000;
        if (audio) {
            info_.audio.reset(avcodec_parameters_alloc());
            if (!info_.audio)
                return Refuse({FailureCode::Unreadable, "out of memory"});
            AVCodecParameters *a = info_.audio.get();
            a->codec_type = AVMEDIA_TYPE_AUDIO;
            a->codec_id = AV_CODEC_ID_PCM_ALAW;
            a->sample_rate = kAudioSampleRate;
            av_channel_layout_default(&a->ch_layout, 1);
            a->bits_per_coded_sample = 8;
            a->block_align = 1;
            a->bit_rate = int64_t(kAudioSampleRate) * 8;
            info_.audioTimeBase = {1, 1000};
        }
        return true;
    }

    bool Refuse(Failure why)
    {
        refusal_ = std::move(why);
        return false;
    }

    // Why the first `got` bytes are no head of this container.
    Failure WhyNoHead(size_t got) const
    {
        if (sourceFailed_)
            return {FailureCode::Unreadable, "a read failed"};
        if (!HasHxvMagic(At(0), got))
            return {FailureCode::NotARecording, "no HXVS/HXVT head"};
        if (got < kHeadLength)
            return {FailureCode::Truncated, "the file ends inside its head"};
        return {FailureCode::Damaged, "its head gives no picture size of 16..16384"};
    }

    // Why no video block was found within `limit` bytes after the head: a
    // read failed, the data ends there (nothing, or nothing but zeros, or a
    // first block cut short by the end), or the bytes are damaged.
    Failure WhyNoVideoBlock(int64_t limit)
    {
        if (sourceFailed_)
            return {FailureCode::Unreadable, "a read failed"};
        const int64_t head = int64_t(kHeadLength);
        if (OnlyZerosFrom(*source_, head))
            return {FailureCode::Truncated, "nothing after its head"};
        const size_t got = Load(head, kBlockHeaderLength);
        if (got >= 4 && IsBlockTag(ReadLE32(At(head))) &&
            (got < kBlockHeaderLength ||
             head + int64_t(kBlockHeaderLength) + int64_t(ParseBlockHeader(At(head)).bytes) > dataEnd_))
            return {FailureCode::Truncated, "its first block is cut short"};
        if (fileSize_ >= 0 && fileSize_ <= head + limit)
            return {FailureCode::Damaged, "no video block"};
        return MakeFailure(FailureCode::Damaged, "no video block in the first %lld MiB",
                           static_cast<long long>(limit >> 20));
    }

    // The length, as the index will count it, from the first frame to the
    // last picture in a window before the end of the data (read as reading
    // reads it, damage skipped quietly; a window without a picture is
    // widened, up to a bound). Times that jump back are not followed here:
    // the index corrects the length of such a file. Without a picture near
    // the end, the recorder's index block gives the length.
    void MeasureLength()
    {
        quiet_ = true;
        std::optional<int64_t> last;
        for (const int64_t window : kTailWindows) {
            const int64_t from = std::max<int64_t>(kHeadLength, ScanEnd() - window);
            last = LastPictureTime(from);
            if (last || from == int64_t(kHeadLength))
                break;
        }
        quiet_ = false;
        if (last && info_.startPts != AV_NOPTS_VALUE && *last >= info_.startPts)
            info_.durationUs = LengthUs(info_, info_.startPts, *last);
    }

    // The time of the last block of a picture from `from` on.
    std::optional<int64_t> LastPictureTime(int64_t from)
    {
        Rewind(from);
        std::optional<int64_t> last;
        Block b;
        while (NextBlock(b))
            if (b.header.tag == kTagVideo && IsPictureNal(head_.codec, b.nalHeader))
                last = b.header.timeMs;
        return last;
    }

    __attribute__((format(printf, 3, 4))) void Once(bool &said, const char *format, ...)
    {
        if (said || quiet_ || !DiagnosticsEnabled())
            return;
        said = true;
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        Diagnose("%s", line);
    }

    // The source and the window read from it (the reading thread's).
    std::unique_ptr<ByteSource> source_;
    const bool seekable_;
    const int64_t fileSize_;  // -1 for a stream
    std::vector<uint8_t> buf_;
    int64_t bufStart_ = 0;
    bool atEnd_ = false;
    bool sourceFailed_ = false;  // a read or seek failed (not the end of the data)
    int64_t keepFrom_ = std::numeric_limits<int64_t>::max();
    int64_t holdFrom_ = 0;  // start of the block being looked at or handed out

    // What the file is.
    FileHead head_;
    StreamInfo info_;
    int64_t dataEnd_ = 0;  // where the blocks end: the index, the file's end
    int64_t paddingFrom_ = std::numeric_limits<int64_t>::max();  // where the trailing zeros of a file begin
    std::vector<TableEntry> table_;  // first block of each key frame, when the table matched
    int64_t firstVideoRaw_ = 0;
    uint32_t indexDurationMs_ = 0;
    int64_t frameStepMs_ = 40;
    std::optional<SeenFrame> firstVideo_;  // the first picture

    // Where reading is.
    int64_t pos_ = int64_t(kHeadLength);
    std::optional<Block> lookahead_;  // the first block of the next access unit
    std::deque<Unit> queued_;         // audio found inside an access unit
    int64_t videoShift_ = 0;
    int64_t audioShift_ = 0;
    int64_t lastVideoMs_ = kNoTime;
    int64_t lastAudioMs_ = kNoTime;
    int64_t lastAudioEndMs_ = kNoTime;
    int64_t seekTime_ = kNoTime;  // the time of the frame a seek went to
    // Where times were moved on, learnt on the way: the shift from the block
    // at this offset on.
    std::map<int64_t, int64_t> videoShifts_;
    std::map<int64_t, int64_t> audioShifts_;

    // Each kind of damage is reported once.
    bool tailReported_ = false;
    bool cutReported_ = false;
    bool garbageReported_ = false;
    bool jumpReported_ = false;
    bool hugeReported_ = false;
    Failure refusal_;  // why Open answered false
    bool quiet_ = false;  // damage met while measuring the length is not reported
    bool probing_ = false;  // a seek's search: times are read, no moves of them learnt
    // A seek's search looks past damage for no block beyond this (the
    // blocks of a frame that starts before it are read on).
    int64_t walkEnd_ = std::numeric_limits<int64_t>::max();
};

int ProbeHxv(const uint8_t *data, size_t size, const std::string &)
{
    if (!HasHxvMagic(data, size))
        return 0;
    FileHead head;
    if (!ParseFileHead(data, size, head))
        return 60;
    if (size >= kHeadLength + 4) {
        const uint32_t tag = ReadLE32(data + kHeadLength);
        if (tag == kTagVideo || tag == kTagAudio)
            return 100;
    }
    return 90;
}

std::unique_ptr<ContainerReader> OpenHxv(std::unique_ptr<ByteSource> source, Failure *why)
{
    return MakeOpenedReader<HxvReader>(std::move(source), why);
}

}  // namespace

extern constinit const ContainerFormat kHxvFormat{"hxv", 10, &ProbeHxv, &OpenHxv};

}  // namespace playback
