#include "ReaderRegistry.h"

#include <algorithm>
#include <cstdlib>

#include "FFmpegReader.h"
#include "HikSeriesFormat.h"

namespace playback {

namespace {
constexpr int kProbeBytes = 4096;
}

ReaderRegistry &ReaderRegistry::Instance()
{
    static ReaderRegistry registry;
    return registry;
}

ReaderRegistry::ReaderRegistry()
{
    // Recordings are often damaged: FFmpeg's complaints about them go to
    // stderr only when debugging.
    av_log_set_level(std::getenv("PLAYER_DEBUG") ? AV_LOG_WARNING : AV_LOG_QUIET);
    formats_.push_back(&HikSeriesFormat());
}

void ReaderRegistry::Register(const ContainerFormat &format)
{
    std::lock_guard lock(mutex_);
    for (const ContainerFormat *known : formats_)
        if (known->name == format.name)
            return;
    formats_.push_back(&format);
}

std::vector<const ContainerFormat *> ReaderRegistry::Formats() const
{
    std::lock_guard lock(mutex_);
    return formats_;
}

std::vector<const ContainerFormat *> ReaderRegistry::Candidates(const uint8_t *data, size_t size,
                                                                const std::string &fileName,
                                                                int preferredSeries) const
{
    struct Scored {
        const ContainerFormat *format;
        int score;
        bool preferred;
    };
    std::vector<Scored> scored;
    for (const ContainerFormat *format : Formats()) {
        const int score = format->probe ? format->probe(data, size, fileName) : 0;
        if (score > 0)
            scored.push_back({format, score, format->series == preferredSeries});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.preferred != b.preferred)
            return a.preferred;
        return a.score > b.score;
    });
    std::vector<const ContainerFormat *> result;
    for (const Scored &s : scored)
        result.push_back(s.format);
    result.push_back(&FFmpegContainerFormat());
    return result;
}

OpenedReader ReaderRegistry::OpenFile(const std::string &path, int preferredSeries) const
{
    uint8_t head[kProbeBytes];
    const int size = ReadFileStart(path, head, kProbeBytes);
    if (size <= 0)
        return {};  // missing, unreadable or empty: nothing to play
    for (const ContainerFormat *format : Candidates(head, static_cast<size_t>(size), path, preferredSeries)) {
        auto source = OpenFileSource(path);
        if (!source)
            return {};
        if (auto reader = format->open(std::move(source)))
            return {std::move(reader), format};
    }
    return {};
}

OpenedReader ReaderRegistry::OpenStream(std::unique_ptr<ByteSource> source, const uint8_t *head,
                                        size_t headSize, int preferredSeries) const
{
    const auto candidates = Candidates(head, headSize, std::string(), preferredSeries);
    const ContainerFormat *format = candidates.front();
    if (auto reader = format->open(std::move(source)))
        return {std::move(reader), format};
    return {};
}

}  // namespace playback
