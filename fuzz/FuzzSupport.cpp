/*
 * Implements the shared fuzz helpers. MemorySource serves reads and seeks from the caller's
 * buffer. ScratchFile rewrites one per-process file for each input and unlinks it when destroyed.
 * RunReader drives one container format through probing, opening, a full read, frame listing,
 * key-frame seeks and index queries. It keeps every packet from that first read and replays them
 * through ReplayReader, so BuildFrameIndex sees the same stream. Fail aborts so the fuzzer keeps
 * the input.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FrameIndex.h"

namespace fuzz {

int MemorySource::Read(uint8_t *buffer, int size)
{
    // A position at or past the end reads nothing, so a seek beyond the end gives end of input
    // rather than an error.
    if (size <= 0 || position_ >= size_)
        return 0;
    // Copies only what remains: with size_ 10, position_ 8 and a request of 4, n is 2.
    const int64_t n = std::min<int64_t>(size, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

int64_t MemorySource::Seek(int64_t offset, int whence)
{
    int64_t base = 0;
    // The base comes from whence; any other whence value is refused with -1.
    if (whence == SEEK_CUR)
        base = position_;
    else if (whence == SEEK_END)
        base = size_;
    else if (whence != SEEK_SET)
        return -1;
    // Like a file: no position before the start; past the end reads nothing.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    position_ = base + offset;
    return position_;
}

ScratchFile::ScratchFile(const char *suffix)
{
    // The pid in the name gives each parallel fuzzing process its own file; the suffix keeps the
    // harnesses apart.
    path_ = "/dev/shm/player-fuzz-" + std::to_string(::getpid()) + suffix;
}

ScratchFile::~ScratchFile() { ::unlink(path_.c_str()); }

bool ScratchFile::Write(const uint8_t *data, size_t size)
{
    // O_TRUNC drops the previous input's bytes, so a shorter input leaves no stale tail.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // Loops because write may take only part of the buffer; a zero or error return stops it, and
    // Write then answers false.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

namespace {

// The index's view of what the first reading handed out: the same stream
// information, the same packets in the same order, and the same frame list
// when the container lists its frames. Building the index from it costs no
// second open (for libavformat's containers, the larger part of a run).
class ReplayReader final : public playback::ContainerReader {
public:
    // Keeps references to info and packets, so both must outlive the reader; RunReader's locals
    // do.
    ReplayReader(const playback::StreamInfo &info, const std::vector<playback::MediaPacket> &packets,
                 const std::vector<playback::IndexedFrame> *listed)
        : info_(info), packets_(packets), listed_(listed)
    {
    }
    const playback::StreamInfo &Info() const override { return info_; }
    playback::ReadStatus Read(playback::MediaPacket &out) override
    {
        if (next_ >= packets_.size())
            return playback::ReadStatus::End;
        const playback::MediaPacket &in = packets_[next_++];
        // Clones each packet, so the caller owns what it gets and the kept vector stays unchanged;
        // a failed clone answers Error.
        out.packet.reset(av_packet_clone(in.packet.get()));
        if (!out.packet)
            return playback::ReadStatus::Error;
        out.kind = in.kind;
        out.byteOffset = in.byteOffset;
        out.key = in.key;
        out.wallClockMs = in.wallClockMs;
        return playback::ReadStatus::Packet;
    }
    // Refuses every seek and reports no head, so the index comes from a straight replay.
    bool SeekToKeyFrame(int64_t, int64_t, int64_t) override { return false; }
    int64_t HeadLength() const override { return 0; }
    bool ListVideoFrames(std::vector<playback::IndexedFrame> &frames, const std::atomic<bool> &) override
    {
        if (!listed_)
            return false;
        frames = *listed_;
        return true;
    }

private:
    const playback::StreamInfo &info_;
    const std::vector<playback::MediaPacket> &packets_;
    const std::vector<playback::IndexedFrame> *listed_;
    size_t next_ = 0;
};

}  // namespace

int64_t ReadToEnd(playback::ContainerReader &reader, size_t inputSize, std::vector<playback::MediaPacket> *kept)
{
    int64_t count = 0;
    // Answers how many packets came before the first non-Packet status, stopping at kMaxPackets.
    for (; count < kMaxPackets; ++count) {
        playback::MediaPacket packet;
        const playback::ReadStatus status = reader.Read(packet);
        if (status != playback::ReadStatus::Packet)
            return count;
        if (!packet.packet)
            Fail("Read answered a packet without data");
        if (kept)
            kept->push_back(std::move(packet));
    }
    // Reaching the bound is a finding only for a small input: a 100-byte input yielding 100000
    // packets aborts, while a 200000-byte one returns the count.
    if (inputSize < static_cast<size_t>(kMaxPackets))
        Fail("the reader does not end: more packets than input bytes");
    return count;
}

void RunReader(const playback::ContainerFormat &format, const uint8_t *data, size_t size)
{
    if (format.probe) {
        // The probe sees at most 4096 bytes; its score is not used.
        const int score = format.probe(data, std::min<size_t>(size, 4096), "fuzz.bin");
        (void)score;
    }
    auto reader = format.open(std::make_unique<MemorySource>(data, size), nullptr);
    if (!reader)
        return;
    const playback::StreamInfo &info = reader->Info();
    if (!info.video)
        Fail("an open reader has no video stream");
    (void)reader->HeadLength();

    std::vector<playback::MediaPacket> packets;
    ReadToEnd(*reader, size, &packets);
    std::vector<playback::IndexedFrame> keys;
    for (const playback::MediaPacket &p : packets)
        if (p.key && p.kind == playback::StreamKind::Video && keys.size() < 256)
            keys.push_back({p.packet->pts, p.packet->dts, p.byteOffset, true});

    // The container's own list of frames, where it has one.
    std::vector<playback::IndexedFrame> listed;
    std::atomic<bool> cancel{false};
    const bool lists = reader->ListVideoFrames(listed, cancel);

    // Back to a few key frames (first, middle, last), as seeking does, and on
    // by time only, as a seek before the index is complete does.
    if (!keys.empty()) {
        // With 5 keys this visits 0, 2 and 4; with one key it visits the same frame three times.
        for (size_t i : {size_t{0}, keys.size() / 2, keys.size() - 1}) {
            const playback::IndexedFrame &key = keys[i];
            if (!reader->SeekToKeyFrame(key.byteOffset, key.pts, key.dts))
                continue;
            playback::MediaPacket packet;
            for (int n = 0; n < 8 && reader->Read(packet) == playback::ReadStatus::Packet; ++n) {
                if (!packet.packet)
                    Fail("Read answered a packet without data");
            }
        }
        // A byte offset of -1 asks for a seek by time only; a successful one is read to the end
        // again.
        if (reader->SeekToKeyFrame(-1, keys.back().pts, keys.back().dts))
            ReadToEnd(*reader, size, nullptr);
    }

    // The index from what was read (or listed), and the player's questions.
    ReplayReader replay(info, packets, lists ? &listed : nullptr);
    const auto index = playback::BuildFrameIndex(replay, cancel);
    if (!index)
        return;
    const int64_t frames = index->FrameCount();
    const int64_t duration = index->DurationUs();
    // Asks about one frame past the end and, for an empty index, frame -1; the times go below zero
    // and past the duration, to probe the edges.
    for (int64_t frame : {int64_t{0}, frames / 2, frames - 1, frames}) {
        (void)index->FrameTimeUs(frame);
        (void)index->KeyFrameForFrame(frame);
    }
    for (int64_t t : {int64_t{-1}, int64_t{0}, duration / 3, duration, duration + 1000000}) {
        (void)index->FrameAtTime(t);
        (void)index->NearestFrame(t);
        (void)index->KeyFrameAtOrBeforeTime(t);
        (void)index->KeyFrameAtOrAfterTime(t);
    }
}

}  // namespace fuzz
