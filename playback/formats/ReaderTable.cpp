#include "ReaderTable.h"

namespace playback {

// Each reader defines its entry in its own folder. A new container: a
// folder, its add_subdirectory line in CMakeLists.txt, and one line here.
extern const ContainerFormat kHikFormat;     // hik/HikReader.cpp
extern const ContainerFormat kHxvFormat;     // hxv/HxvReader.cpp
extern const ContainerFormat kDahFormat;     // dah/DahReader.cpp
extern const ContainerFormat kXmvFormat;     // xmv/XmvReader.cpp
extern const ContainerFormat kTanFormat;     // tan/TanReader.cpp
extern const ContainerFormat kFFmpegFormat;  // ffmpeg/FFmpegReader.cpp

namespace {

constexpr const ContainerFormat *kReaders[] = {
    &kHikFormat,
    &kHxvFormat,
    &kDahFormat,
    &kXmvFormat,
    &kTanFormat,
    &kFFmpegFormat,  // generic: whatever libavformat opens, always last
};

}  // namespace

std::span<const ContainerFormat *const> ReaderTable() { return kReaders; }

}  // namespace playback
