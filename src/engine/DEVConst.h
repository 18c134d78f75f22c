// The catalogue of device series: fixed indices and their texts.
#pragma once

#include <array>
#include <cstdint>

// Index of a device series in the catalogue, 0 to 37.
using TDeviceSeries = uint8_t;

constexpr int kSeriesCount = 38;

// Names of the series, as the catalogue spells them ("sereis" included).
extern const std::array<const char *, kSeriesCount> SeriesNames;
// Accepted four-character file heads of each series, joined by '_'; empty
// entries never match.
extern const std::array<const char *, kSeriesCount> SeriesMagic;
extern const std::array<const char *, 4> DeviceTypeNames;
extern const std::array<const char *, 3> ConnectTypeNames;

// Series served by an engine of their own.
constexpr TDeviceSeries kSeriesHik = 0;
constexpr TDeviceSeries kSeriesDah = 1;
constexpr TDeviceSeries kSeriesHxv = 10;
constexpr TDeviceSeries kSeriesXmv = 18;
constexpr TDeviceSeries kSeriesTan = 28;
