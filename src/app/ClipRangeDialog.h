// The "Save clip…" dialog's first step: start and end of the clip in whole
// seconds of the recording.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

#include "ClipRequest.h"

// Asks for a range within 0..`total`, starting from `proposed`. Answers the
// chosen range, or nothing when the user cancels. The dialog only lets the
// user confirm a range with its end after its start.
std::optional<ClipSeconds> AskClipRange(QWidget *parent, const ClipSeconds &proposed, uint32_t total);
