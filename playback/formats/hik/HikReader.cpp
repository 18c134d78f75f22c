// The series-0 container: a 40-byte head ("IMKH" or "4HKH") followed by an
// MPEG program stream, read with libavformat's "mpeg" demuxer.
#include "ContainerReader.h"
#include "FFmpegReader.h"
#include "HikHead.h"

namespace playback {
namespace {

int ProbeHik(const uint8_t *data, size_t size, const std::string &)
{
    if (!hik::HasHikMagic(data, size))
        return 0;
    // A head of our own layout is certain; another writer's head with the
    // same magic is still very likely this container.
    return hik::ParseHikHead(data, size) ? 100 : 90;
}

std::unique_ptr<ContainerReader> OpenHik(std::unique_ptr<ByteSource> source, Failure *why)
{
    FFmpegReaderOptions options;
    options.forcedFormat = "mpeg";
    options.headLength = static_cast<int64_t>(hik::kHikHeadLength);
    return OpenFFmpegReader(std::move(source), options, why);
}

}  // namespace

extern constinit const ContainerFormat kHikFormat{"hik", 0, &ProbeHik, &OpenHik};

}  // namespace playback
