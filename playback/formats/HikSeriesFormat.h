// The series-0 container: a 40-byte head ("IMKH" or "4HKH") followed by an
// MPEG program stream, read with libavformat's "mpeg" demuxer.
#pragma once

#include "ContainerReader.h"

namespace playback {

const ContainerFormat &HikSeriesFormat();

}  // namespace playback
