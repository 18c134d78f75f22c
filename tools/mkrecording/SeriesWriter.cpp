/*
 * Keeps the table of series short names and their writer factories, and answers what each series
 * supports. SupportOfSeries and MakeSeriesWriter share one lookup over that table, while the codec
 * and clock checks compare names directly.
 */
#include "SeriesWriter.h"

std::unique_ptr<SeriesWriter> MakeHikSeriesWriter();  // HikSeriesWriter.cpp
std::unique_ptr<SeriesWriter> MakeHxvSeriesWriter();  // HxvSeriesWriter.cpp
std::unique_ptr<SeriesWriter> MakeDahSeriesWriter();  // DahSeriesWriter.cpp
std::unique_ptr<SeriesWriter> MakeXmvSeriesWriter();  // XmvSeriesWriter.cpp
std::unique_ptr<SeriesWriter> MakeTanSeriesWriter();  // TanSeriesWriter.cpp

namespace {

struct SeriesEntry {
    const char *name;
    std::unique_ptr<SeriesWriter> (*make)();  // null: not written yet
};

// The series with a container of their own; writers are added here.
const SeriesEntry kSeries[] = {
    {"hik", &MakeHikSeriesWriter},
    {"dah", &MakeDahSeriesWriter},
    {"hxv", &MakeHxvSeriesWriter},
    {"xmv", &MakeXmvSeriesWriter},
    {"tan", &MakeTanSeriesWriter},
};

// Linear search by exact, case-sensitive name; null when no entry matches.
const SeriesEntry *Find(const std::string &series)
{
    for (const auto &entry : kSeries)
        if (series == entry.name)
            return &entry;
    return nullptr;
}

}  // namespace

SeriesSupport SupportOfSeries(const std::string &series)
{
    const SeriesEntry *entry = Find(series);
    if (!entry)
        return SeriesSupport::Unknown;
    // Known name with a null factory gives NotYet; an unknown name gives Unknown.
    return entry->make ? SeriesSupport::Supported : SeriesSupport::NotYet;
}

std::unique_ptr<SeriesWriter> MakeSeriesWriter(const std::string &series)
{
    const SeriesEntry *entry = Find(series);
    // Null both for an unknown name and for an entry without a factory.
    return entry && entry->make ? entry->make() : nullptr;
}

// Only tan refuses H.265. Every other name, unknown ones included, refuses only MPEG-4 part 2. So
// ("tan", Mpeg4) gives true and ("hik", Mpeg4) gives false.
bool SeriesCarriesVideo(const std::string &series, VideoCodecKind codec)
{
    if (series == "tan")
        return codec != VideoCodecKind::H265;
    return codec != VideoCodecKind::Mpeg4;
}

bool SeriesCarriesClock(const std::string &series)
{
    return series == "dah" || series == "xmv" || series == "tan";
}

std::vector<std::string> SeriesNamesForWriters()
{
    std::vector<std::string> names;
    for (const auto &entry : kSeries)
        names.emplace_back(entry.name);
    return names;
}
