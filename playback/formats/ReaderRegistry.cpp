#include "ReaderRegistry.h"

#include <algorithm>

#include "Diagnostics.h"
#include "ReaderTable.h"
#include "RecordingEnd.h"

namespace playback {

namespace {
constexpr int kProbeBytes = 4096;

// For the debug sink: the format's name as a C string.
std::string Name(const ContainerFormat &format) { return std::string(format.name); }

// The reason told for a file no reader opens: the first refusal of a reader
// that knew the bytes (a series reader whose head matched, libavformat that
// recognised a container) says more than any "not mine"; a reader that gave
// no reason did not know them.
void Keep(Failure &told, const ContainerFormat &format, Failure why)
{
    if (!why)
        why.code = FailureCode::NotARecording;
    why.text = Name(format) + (why.text.empty() ? "" : ": " + why.text);
    if (!told || (told.code == FailureCode::NotARecording && why.code != FailureCode::NotARecording))
        told = std::move(why);
}

// True when the file holds nothing but zeros (a recorder's pre-allocated
// file nothing was written into); `head` holds its first `size` bytes.
bool OnlyZeros(const std::string &path, const uint8_t *head, int size, const std::atomic<bool> *cancel)
{
    if (!AllZero(head, static_cast<size_t>(size)))
        return false;
    auto source = OpenFileSource(path, cancel);
    return source && OnlyZerosFrom(*source, 0);
}

OpenedReader Refused(Failure failure)
{
    OpenedReader refused;
    refused.failure = std::move(failure);
    return refused;
}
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
    if (size < 0)
        return Refused(WhyUnopenable(path));
    if (size == 0)
        return Refused({FailureCode::Empty, "the file has no bytes"});
    Failure told;
    for (const ContainerFormat *format : Candidates(head, static_cast<size_t>(size), path, preferredSeries)) {
        auto source = OpenFileSource(path, cancel);
        if (!source)
            return Refused(WhyUnopenable(path));
        Diagnose("%s: trying reader %s", path.c_str(), Name(*format).c_str());
        Failure why;
        if (auto reader = format->open(std::move(source), &why)) {
            Diagnose("%s: opened by reader %s", path.c_str(), Name(*format).c_str());
            return {std::move(reader), format, {}};
        }
        Keep(told, *format, std::move(why));
    }
    if (told.code == FailureCode::NotARecording && OnlyZeros(path, head, size, cancel))
        told = {FailureCode::Empty, "the file holds nothing but zeros"};
    return Refused(std::move(told));
}

OpenedReader ReaderRegistry::OpenStream(std::unique_ptr<ByteSource> source, const uint8_t *head,
                                        size_t headSize, int preferredSeries) const
{
    const auto candidates = Candidates(head, headSize, std::string(), preferredSeries);
    const ContainerFormat *format = candidates.front();
    Diagnose("stream: trying reader %s", Name(*format).c_str());
    Failure why;
    if (auto reader = format->open(std::move(source), &why)) {
        Diagnose("stream: opened by reader %s", Name(*format).c_str());
        return {std::move(reader), format, {}};
    }
    // Nobody above tells a stream's failure: it comes on the reading thread.
    Diagnose("stream: reader %s cannot read it: %s", Name(*format).c_str(), Describe(why).c_str());
    Failure told;
    Keep(told, *format, std::move(why));
    return Refused(std::move(told));
}

}  // namespace playback
