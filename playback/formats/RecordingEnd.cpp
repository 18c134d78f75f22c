#include "RecordingEnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace playback {
namespace {

// Tunables of the search for the trailing zeros.
constexpr int64_t kBlock = 64 << 10;  // bytes looked at per probe
constexpr int kEvenSamples = 8;       // probes spread evenly over the supposed padding
constexpr int kMaxRounds = 4;         // searches again after a probe found data in it

enum class Look { Zero, Data, Failed };

// Reads blocks of a seekable source at absolute offsets.
class BlockProbe {
public:
    BlockProbe(ByteSource &source, int64_t size) : source_(source), size_(size), buffer_(size_t(kBlock)) {}

    // Whether [at, at + kBlock) (cut at the end of the file) holds only zeros.
    Look At(int64_t at)
    {
        const size_t n = Load(at, kBlock);
        if (n == 0 && at < size_)
            return Look::Failed;
        return AllZero(buffer_.data(), n) ? Look::Zero : Look::Data;
    }

    // The offset just past the last byte in [from, to) that is not zero;
    // `from` when there is none; nothing when the source fails.
    std::optional<int64_t> LastDataEnd(int64_t from, int64_t to)
    {
        const size_t want = size_t(std::clamp<int64_t>(to - from, 0, kBlock));
        if (want == 0)
            return from;
        const size_t n = Load(from, int64_t(want));
        if (n < want)
            return std::nullopt;
        for (size_t i = n; i > 0; --i)
            if (buffer_[i - 1] != 0)
                return from + int64_t(i);
        return from;
    }

private:
    // Reads up to `want` bytes at `at` (fewer only at the end of the file);
    // 0 when the source fails.
    size_t Load(int64_t at, int64_t want)
    {
        want = std::min(want, size_ - at);
        if (want <= 0 || source_.Seek(at, SEEK_SET) != at)
            return 0;
        size_t got = 0;
        while (got < size_t(want)) {
            const int n = source_.Read(buffer_.data() + got, int(size_t(want) - got));
            if (n <= 0)
                return n < 0 ? 0 : got;
            got += size_t(n);
        }
        return got;
    }

    ByteSource &source_;
    const int64_t size_;
    std::vector<uint8_t> buffer_;
};

// The first probe after `zeroFrom` (the block there is known to be zero)
// that finds data before `tail`: blocks at doubling distances after
// `zeroFrom`, where data resumes after a short gap, and before `tail`,
// where data lies just before the last block, and blocks spread evenly,
// where it lies anywhere. Nothing when every probe finds zeros; -1 when
// the source fails.
std::optional<int64_t> DataAfter(BlockProbe &probe, int64_t zeroFrom, int64_t tail)
{
    std::vector<int64_t> probes;
    for (int64_t step = kBlock; zeroFrom + step < tail; step *= 2) {
        probes.push_back(zeroFrom + step);
        probes.push_back(tail - step);
    }
    for (int i = 1; i <= kEvenSamples; ++i)
        probes.push_back(zeroFrom + (tail - zeroFrom) * i / (kEvenSamples + 1));
    std::sort(probes.begin(), probes.end());
    for (const int64_t at : probes) {
        if (at <= zeroFrom || at >= tail)
            continue;
        const Look look = probe.At(at);
        if (look == Look::Failed)
            return -1;
        if (look == Look::Data)
            return at;
    }
    return std::nullopt;
}

// Where the trailing zeros begin, given data at `lo` and zeros in the last
// block (at `tail`). `size` when the source fails or the data keeps
// showing up beyond every end found.
int64_t TrailingZerosStart(BlockProbe &probe, int64_t lo, int64_t tail, int64_t size)
{
    for (int round = 0; round < kMaxRounds; ++round) {
        // Invariant: the block at `hi` holds only zeros, data lies at or after `lo`.
        int64_t hi = tail;
        while (hi - lo > kBlock) {
            const int64_t mid = lo + (hi - lo) / 2;
            const Look look = probe.At(mid);
            if (look == Look::Failed)
                return size;
            (look == Look::Zero ? hi : lo) = mid;
        }
        const std::optional<int64_t> end = probe.LastDataEnd(lo, hi);
        if (!end)
            return size;
        const std::optional<int64_t> beyond = DataAfter(probe, hi, tail);
        if (!beyond)
            return *end;
        if (*beyond < 0)
            return size;
        lo = *beyond;  // zeros in the middle of the data: look again after them
    }
    return size;
}

// A view of a source's first bytes.
class LimitedSource final : public ByteSource {
public:
    LimitedSource(std::unique_ptr<ByteSource> source, int64_t end)
        : source_(std::move(source)), end_(end), pos_(std::max<int64_t>(0, source_->Seek(0, SEEK_CUR)))
    {
    }

    int Read(uint8_t *buffer, int size) override
    {
        const int64_t left = end_ - pos_;
        if (size <= 0 || left <= 0)
            return 0;
        const int n = source_->Read(buffer, int(std::min<int64_t>(size, left)));
        if (n > 0)
            pos_ += n;
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? end_ : 0;
        if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0)
            return -1;
        const int64_t at = source_->Seek(base + offset, SEEK_SET);
        if (at >= 0)
            pos_ = at;
        return at;
    }
    int64_t Size() const override { return end_; }
    bool Seekable() const override { return source_->Seekable(); }

private:
    std::unique_ptr<ByteSource> source_;
    const int64_t end_;
    int64_t pos_;
};

}  // namespace

bool AllZero(const uint8_t *data, size_t size)
{
    // Compared with itself one byte on: memcmp's speed, no buffer of zeros.
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

size_t FindByte(const uint8_t *data, size_t from, size_t size, uint8_t byte)
{
    if (from >= size)
        return size;
    const void *hit = std::memchr(data + from, byte, size - from);
    return hit ? size_t(static_cast<const uint8_t *>(hit) - data) : size;
}

int64_t FindDataEnd(ByteSource &source, int64_t dataStart)
{
    const int64_t size = source.Size();
    if (!source.Seekable() || size < 0)
        return size;
    dataStart = std::clamp<int64_t>(dataStart, 0, size);
    const int64_t tail = std::max(dataStart, size - kBlock);
    if (tail <= dataStart)
        return size;
    const int64_t restore = source.Seek(0, SEEK_CUR);
    if (restore < 0)
        return size;
    BlockProbe probe(source, size);
    const int64_t end = probe.At(tail) == Look::Zero ? TrailingZerosStart(probe, dataStart, tail, size) : size;
    source.Seek(restore, SEEK_SET);
    return end;
}

bool OnlyZerosFrom(ByteSource &source, int64_t from)
{
    const int64_t size = source.Size();
    if (!source.Seekable() || size < 0)
        return false;
    if (from >= size)
        return true;
    const int64_t restore = source.Seek(0, SEEK_CUR);
    BlockProbe probe(source, size);
    // FindDataEnd never looks at the data's first block: it is read here.
    bool zeros = restore >= 0 && probe.At(from) == Look::Zero;
    if (zeros && size - from > kBlock)
        zeros = FindDataEnd(source, from) <= from;
    source.Seek(restore, SEEK_SET);
    return zeros;
}

int64_t FrameDurationUs(AVRational frameRate)
{
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(frameRate), AVRational{1, 1000000}));
}

int64_t LengthUs(const StreamInfo &info, int64_t firstPts, int64_t lastPts)
{
    return av_rescale_q(lastPts - firstPts, info.videoTimeBase, AVRational{1, 1000000}) +
           FrameDurationUs(info.frameRate);
}

std::unique_ptr<ByteSource> LimitSource(std::unique_ptr<ByteSource> source, int64_t end)
{
    if (!source)
        return nullptr;
    return std::make_unique<LimitedSource>(std::move(source), end);
}

}  // namespace playback
