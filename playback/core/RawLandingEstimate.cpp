#include "RawLandingEstimate.h"

#include <algorithm>
#include <cmath>

#include "RawPictures.h"

namespace playback {

int64_t RawAim(const KeyFrame &anchor, int64_t target, double least, int64_t dataEnd)
{
    return std::clamp<int64_t>(anchor.byteOffset + std::llround(double(target - anchor.frameNumber) * least),
                               anchor.byteOffset, std::max(anchor.byteOffset, dataEnd - 1));
}

int64_t RawNumber(const KeyFrame &anchor, int64_t offset, double bytesPerPicture, int64_t target)
{
    const auto counted = static_cast<int64_t>(double(offset - anchor.byteOffset) / bytesPerPicture);
    return std::clamp<int64_t>(anchor.frameNumber + counted, anchor.frameNumber, target);
}

std::optional<RawLandingEstimate::Key> RawLandingEstimate::WalkBack(ByteSource &source, const RawStream &stream,
                                                                     int64_t target) const
{
    if (!estimate_ || target >= estimate_->key.number)
        return std::nullopt;
    Key back = estimate_->key;
    while (back.number > target && estimate_->key.offset - back.offset < kRawKeyLookBack) {
        const auto key = FindKeyPictureAtOrBefore(source, stream.codec, stream.dataStart - 1, back.slice - 1);
        const int64_t between = key ? CountPictures(source, stream.codec, key->slice, back.slice) : -1;
        if (between <= 0)
            break;
        back = Key{key->offset, key->slice, back.number - between};
    }
    if (back.number > target)
        return std::nullopt;
    return back;
}

RawLandingEstimate::Ahead RawLandingEstimate::PlanAhead(ByteSource &source, const RawStream &stream,
                                                        const KeyFrame &anchor, int64_t target)
{
    using Kind = Ahead::Kind;
    if (target <= anchor.frameNumber)
        return {Kind::Anchor};
    const int64_t aim = RawAim(anchor, target, stream.least, stream.dataEnd);
    const auto key = FindKeyPictureAtOrBefore(source, stream.codec, anchor.byteOffset, aim);
    if (!key) {
        if (aim - anchor.byteOffset >= kRawKeyLookBack)
            return {Kind::Unknown};
        return {Kind::Anchor};  // none after the anchor up to the target's place
    }
    const int64_t number = RawNumber(anchor, key->offset, std::max(stream.most, stream.bytesPerPicture), target);
    return {Kind::Key, Key{key->offset, key->slice, number}};
}

std::optional<int64_t> RawLandingEstimate::Settle(const FrameIndex *index, bool complete)
{
    if (!estimate_)
        return std::nullopt;
    if (!index) {
        if (complete)
            estimate_.reset();  // no index will come: the numbers stay estimates
        return std::nullopt;
    }
    // A raw stream's key frames in number order are in file order.
    const auto &keys = index->KeyFrames();
    // libavformat's offset of a packet may leave out the zero byte of a
    // four-byte start code, which the search counted.
    const auto it = std::lower_bound(keys.begin(), keys.end(), estimate_->key.offset - 4,
                                     [](const KeyFrame &k, int64_t offset) { return k.byteOffset < offset; });
    if (it == keys.end() || it->byteOffset > estimate_->key.slice) {
        if (complete || it != keys.end())
            estimate_.reset();  // the index has no key frame there (damage): the numbers stay estimates
        return std::nullopt;
    }
    const int64_t by = it->frameNumber - estimate_->key.number;
    shift_ = Shift{estimate_->firstSerial, by};
    estimate_.reset();
    return by;
}

}  // namespace playback
