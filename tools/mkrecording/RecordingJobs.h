// The two jobs of mkrecording: write the synthetic pattern, or convert a
// video file. Both answer false with a reason in `error` on failure, and
// never leave a half-written file behind.
#pragma once

#include <string>

#include "MkRecordingOptions.h"

struct RecordingSummary {
    int videoFrames = 0;
    RecordingFormat format;
    bool videoCopied = false;  // conversion copied the input's video stream
};

bool WriteSyntheticRecording(const MkRecordingOptions &options, RecordingSummary &summary,
                             std::string &error);
bool ConvertRecording(const MkRecordingOptions &options, RecordingSummary &summary,
                      std::string &error);

// One line describing a written recording.
std::string DescribeRecording(const std::string &path, const RecordingSummary &summary);
