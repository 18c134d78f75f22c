// A container writer for one device series. Each series has its own class
// behind this interface; MakeSeriesWriter picks it by the series' short name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordingFormat.h"

class SeriesWriter {
public:
    virtual ~SeriesWriter() = default;
    virtual bool Open(const std::string &path, const RecordingFormat &format) = 0;
    virtual bool WriteVideo(const EncodedPacket &packet) = 0;
    virtual bool WriteAudio(const EncodedPacket &packet) = 0;
    virtual bool Close() = 0;
    virtual std::string Error() const = 0;
};

enum class SeriesSupport { Supported, NotYet, Unknown };

// Whether `series` ("hik", "dah", "hxv", "xmv", "tan") can be written.
SeriesSupport SupportOfSeries(const std::string &series);
// The writer of `series`, or null when the series is not supported.
std::unique_ptr<SeriesWriter> MakeSeriesWriter(const std::string &series);
// Whether the container of `series` can carry `codec` (tan: no H.265; hik:
// no MPEG-4 part 2).
bool SeriesCarriesVideo(const std::string &series, VideoCodecKind codec);
// Whether the container of `series` carries the recorder's clock (dah, xmv,
// tan), which --clock sets.
bool SeriesCarriesClock(const std::string &series);
// Short names of all series that have a container of their own.
std::vector<std::string> SeriesNamesForWriters();
