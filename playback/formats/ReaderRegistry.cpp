#include "ReaderRegistry.h"

#include <algorithm>

#include "Diagnostics.h"
#include "ReaderTable.h"

namespace playback {

namespace {
constexpr int kProbeBytes = 4096;

// For the debug sink: the format's name as a C string.
std::string Name(const ContainerFormat &format) { return std::string(format.name); }
}  // namespace

ReaderRegistry &ReaderRegistry::Instance()
{
    static ReaderRegistry registry;
    return registry;
}

ReaderRegistry::ReaderRegistry() { ConfigureFFmpegLog(); }

std::vector<const ContainerFormat *> ReaderRegistry::Formats() const
{
    const auto table = ReaderTable();
    return {table.begin(), table.end()};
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
    std::vector<const ContainerFormat *> generic;
    for (const ContainerFormat *format : ReaderTable()) {
        if (format->series == kAnySeries) {
            generic.push_back(format);
            continue;
        }
        const int score = format->probe ? std::clamp(format->probe(data, size, fileName), 0, 100) : 0;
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
    result.insert(result.end(), generic.begin(), generic.end());
    return result;
}

OpenedReader ReaderRegistry::OpenFile(const std::string &path, int preferredSeries,
                                      const std::atomic<bool> *cancel) const
{
    uint8_t head[kProbeBytes];
    const int size = ReadFileStart(path, head, kProbeBytes);
    if (size <= 0) {
        Diagnose("%s: %s", path.c_str(), size < 0 ? "cannot be read" : "is empty");
        return {};
    }
    for (const ContainerFormat *format : Candidates(head, static_cast<size_t>(size), path, preferredSeries)) {
        auto source = OpenFileSource(path, cancel);
        if (!source) {
            Diagnose("%s: cannot be opened", path.c_str());
            return {};
        }
        Diagnose("%s: trying reader %s", path.c_str(), Name(*format).c_str());
        if (auto reader = format->open(std::move(source))) {
            Diagnose("%s: opened by reader %s", path.c_str(), Name(*format).c_str());
            return {std::move(reader), format};
        }
    }
    Diagnose("%s: no reader opens it", path.c_str());
    return {};
}

OpenedReader ReaderRegistry::OpenStream(std::unique_ptr<ByteSource> source, const uint8_t *head,
                                        size_t headSize, int preferredSeries) const
{
    const auto candidates = Candidates(head, headSize, std::string(), preferredSeries);
    const ContainerFormat *format = candidates.front();
    Diagnose("stream: trying reader %s", Name(*format).c_str());
    if (auto reader = format->open(std::move(source))) {
        Diagnose("stream: opened by reader %s", Name(*format).c_str());
        return {std::move(reader), format};
    }
    Diagnose("stream: reader %s cannot read it", Name(*format).c_str());
    return {};
}

}  // namespace playback
