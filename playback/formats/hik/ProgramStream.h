// Builders of MPEG program-stream packets (ISO/IEC 13818-1): pack header,
// system header, program stream map and PES packets. Each appends its bytes
// to `out`. Timestamps are 90 kHz ticks, kept to 33 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hik {

constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;
constexpr int64_t kNoTimestamp = -1;

// A PES packet carries at most 65535 bytes after its length field.
constexpr size_t kMaxPesPayload = 65535 - 3 - 10;

struct ElementaryStream {
    uint8_t streamId;    // kVideoStreamId or kAudioStreamId
    uint8_t streamType;  // e.g. 0x1B for H.264
};

// MPEG-2 pack header (14 bytes) with the system clock reference `scr`.
void AppendPackHeader(std::vector<uint8_t> &out, int64_t scr, uint32_t muxRateBytesPerSecond);

// System header listing the streams and their buffer bounds.
void AppendSystemHeader(std::vector<uint8_t> &out, const std::vector<ElementaryStream> &streams,
                        uint32_t rateBoundBytesPerSecond);

// Program stream map: which stream type each stream id carries. Ends with the
// map's CRC-32.
void AppendProgramStreamMap(std::vector<uint8_t> &out,
                            const std::vector<ElementaryStream> &streams, uint8_t version);

// One PES packet holding `size` bytes (at most kMaxPesPayload). `pts` and `dts`
// may be kNoTimestamp; DTS is written only when it differs from PTS.
void AppendPesPacket(std::vector<uint8_t> &out, uint8_t streamId, const uint8_t *data,
                     size_t size, int64_t pts, int64_t dts, bool dataAligned);

// The CRC-32 of MPEG systems (polynomial 0x04C11DB7, initial value all ones).
uint32_t MpegCrc32(const uint8_t *data, size_t size);

}  // namespace hik
