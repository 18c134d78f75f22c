/*
 * Encodes MPEG-2 program stream headers field by field into a caller's vector, with the fixed
 * marker bits set between fields. Clock and timestamp values are masked to 33 bits and rates are
 * converted to 50-byte units. The program stream map is finished with a CRC computed over its own
 * bytes.
 */
#include "ProgramStream.h"

namespace hik {
namespace {

constexpr int64_t kTimestampMask = (int64_t(1) << 33) - 1;

void AppendStartCode(std::vector<uint8_t> &out, uint8_t id)
{
    // The id picks the packet: 0xBA pack, 0xBB system header, 0xBC map, or a stream id for PES.
    out.insert(out.end(), {0x00, 0x00, 0x01, id});
}

void AppendU16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A 33-bit timestamp in the 5-byte PES form, led by the 4-bit `prefix`.
void AppendTimestamp(std::vector<uint8_t> &out, uint8_t prefix, int64_t ts)
{
    // Bits 32..30 go after the prefix, then 29..15 and 14..0, each group followed by a marker bit
    // of 1. Example: ts 90000 with prefix 2 gives 21 00 05 BF 21.
    const uint64_t t = uint64_t(ts & kTimestampMask);
    out.push_back(uint8_t((prefix << 4) | ((t >> 29) & 0x0E) | 0x01));
    out.push_back(uint8_t(t >> 22));
    out.push_back(uint8_t(((t >> 14) & 0xFE) | 0x01));
    out.push_back(uint8_t(t >> 7));
    out.push_back(uint8_t(((t << 1) & 0xFE) | 0x01));
}

// Rates in the headers count units of 50 bytes per second, 22 bits wide.
uint32_t RateUnits(uint32_t bytesPerSecond)
{
    // Rounds up, then clamps to 1..0x3FFFFF. Example: 2500000 bytes per second gives 50000 units.
    const uint32_t units = (bytesPerSecond + 49) / 50;
    return units == 0 ? 1 : (units > 0x3FFFFF ? 0x3FFFFF : units);
}

}  // namespace

void AppendPackHeader(std::vector<uint8_t> &out, int64_t scr, uint32_t muxRateBytesPerSecond)
{
    // A negative clock is written as 0.
    const uint64_t s = uint64_t((scr < 0 ? 0 : scr) & kTimestampMask);
    // The 27 MHz extension of the clock is always zero.
    const uint32_t ext = 0;
    const uint32_t mux = RateUnits(muxRateBytesPerSecond);
    AppendStartCode(out, 0xBA);
    // 0x40 holds the '01' that marks an MPEG-2 pack and 0x04 is a marker; SCR bits 32..30 go under
    // 0x38 and bits 29..28 under 0x03.
    out.push_back(uint8_t(0x44 | ((s >> 27) & 0x38) | ((s >> 28) & 0x03)));
    out.push_back(uint8_t(s >> 20));
    out.push_back(uint8_t(((s >> 12) & 0xF8) | 0x04 | ((s >> 13) & 0x03)));
    out.push_back(uint8_t(s >> 5));
    out.push_back(uint8_t(((s << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03)));
    out.push_back(uint8_t(((ext << 1) & 0xFE) | 0x01));
    // The 22-bit mux rate is spread over three bytes and ends with two marker bits.
    out.push_back(uint8_t(mux >> 14));
    out.push_back(uint8_t(mux >> 6));
    out.push_back(uint8_t(((mux << 2) & 0xFC) | 0x03));
    out.push_back(0xF8);  // reserved bits, no stuffing
}

void AppendSystemHeader(std::vector<uint8_t> &out, const std::vector<ElementaryStream> &streams,
                        uint32_t rateBoundBytesPerSecond)
{
    const uint32_t rate = RateUnits(rateBoundBytesPerSecond);
    uint32_t audio = 0, video = 0;
    // Any stream whose id is not the video id counts toward the audio bound.
    for (const auto &es : streams)
        (es.streamId == kVideoStreamId ? video : audio)++;
    AppendStartCode(out, 0xBB);
    // Six fixed bytes plus three per stream: 12 for video and audio.
    AppendU16(out, uint32_t(6 + 3 * streams.size()));
    // The 22-bit rate bound sits between a leading and a trailing marker bit.
    out.push_back(uint8_t(0x80 | (rate >> 15)));
    out.push_back(uint8_t(rate >> 7));
    out.push_back(uint8_t(((rate << 1) & 0xFE) | 0x01));
    out.push_back(uint8_t(audio << 2));        // audio bound, not fixed rate, not CSPS
    out.push_back(uint8_t(0xE0 | video));      // audio and video locked, marker, video bound
    out.push_back(0x7F);                       // no packet-rate restriction
    for (const auto &es : streams) {
        out.push_back(es.streamId);
        if (es.streamId == kVideoStreamId) {
            // Buffer bound in units of 1024 bytes: 1 MiB for video.
            out.push_back(uint8_t(0xE0 | (1024 >> 8)));
            out.push_back(uint8_t(1024 & 0xFF));
        } else {
            // Units of 128 bytes: 8 KiB for audio.
            out.push_back(uint8_t(0xC0 | (64 >> 8)));
            out.push_back(uint8_t(64 & 0xFF));
        }
    }
}

void AppendProgramStreamMap(std::vector<uint8_t> &out,
                            const std::vector<ElementaryStream> &streams, uint8_t version)
{
    // The CRC covers the map from its own start code onward, not earlier bytes in `out`.
    const size_t start = out.size();
    const uint32_t esMapLength = uint32_t(4 * streams.size());
    AppendStartCode(out, 0xBC);
    // Example: with two streams, esMapLength is 8 and the length is 18 (2 flag bytes, 2 + 2 length
    // fields, 8 map bytes, 4 CRC bytes).
    AppendU16(out, 6 + esMapLength + 4);        // everything after this field, CRC included
    out.push_back(uint8_t(0x80 | 0x60 | (version & 0x1F)));  // current, reserved, version
    out.push_back(0xFF);                        // reserved, marker
    AppendU16(out, 0);                          // no program descriptors
    AppendU16(out, esMapLength);
    for (const auto &es : streams) {
        out.push_back(es.streamType);
        out.push_back(es.streamId);
        AppendU16(out, 0);                      // no stream descriptors
    }
    const uint32_t crc = MpegCrc32(out.data() + start, out.size() - start);
    // The CRC is stored big-endian, high half first.
    AppendU16(out, crc >> 16);
    AppendU16(out, crc & 0xFFFF);
}

void AppendPesPacket(std::vector<uint8_t> &out, uint8_t streamId, const uint8_t *data,
                     size_t size, int64_t pts, int64_t dts, bool dataAligned)
{
    const bool hasPts = pts != kNoTimestamp;
    // DTS is written only together with PTS, and only when the two differ.
    const bool hasDts = hasPts && dts != kNoTimestamp && dts != pts;
    const uint8_t headerDataLength = hasDts ? 10 : (hasPts ? 5 : 0);
    AppendStartCode(out, streamId);
    // kMaxPesPayload keeps this within 16 bits: 3 + 10 + 65522 = 65535.
    AppendU16(out, uint32_t(3 + headerDataLength + size));
    // 0x80 is the required '10'; 0x04 is the data-alignment indicator.
    out.push_back(uint8_t(0x80 | (dataAligned ? 0x04 : 0x00)));
    out.push_back(uint8_t(hasDts ? 0xC0 : (hasPts ? 0x80 : 0x00)));
    out.push_back(headerDataLength);
    if (hasPts)
        AppendTimestamp(out, hasDts ? 0x3 : 0x2, pts);
    if (hasDts)
        AppendTimestamp(out, 0x1, dts);
    out.insert(out.end(), data, data + size);
}

uint32_t MpegCrc32(const uint8_t *data, size_t size)
{
    // Processed most significant bit first, with no reflection and no final inversion.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

}  // namespace hik
