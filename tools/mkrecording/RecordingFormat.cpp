/*
 * Maps codec kinds to the short lower-case names used in messages. Any video kind other than H.265
 * or MPEG-4 reads as h264, and any unlisted audio kind reads as none.
 */
#include "RecordingFormat.h"

const char *NameOf(VideoCodecKind codec)
{
    return codec == VideoCodecKind::H265 ? "hevc" : codec == VideoCodecKind::Mpeg4 ? "mpeg4" : "h264";
}

const char *NameOf(AudioCodecKind codec)
{
    switch (codec) {
    case AudioCodecKind::G711ALaw: return "alaw";
    case AudioCodecKind::G711MuLaw: return "mulaw";
    case AudioCodecKind::AAC: return "aac";
    default: return "none";
    }
}
