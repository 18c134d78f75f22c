// The "Save clip…" and "Export…" dialogs: start and end in whole seconds
// of the recording, then the file to write to.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "ClipRequest.h"
#include "ExportRequest.h"

// Asks for a range within 0..`total`, starting from `proposed`. Answers the
// chosen range, or nothing when the user cancels. The dialog only lets the
// user confirm a range with its end after its start.
std::optional<ClipSeconds> AskClipRange(QWidget *parent, const ClipSeconds &proposed, uint32_t total,
                                        const QString &title = "Save clip");

// Asks where to save the clip, starting from `suggested`, and answers the
// chosen path (empty when the user cancels). The recording itself under
// any of its names is answered at once, with no question, so that the
// caller refuses it with its reason; any other existing file is only
// replaced when the user says so ("No" asks for another name).
std::string AskClipTarget(QWidget *parent, const std::string &suggested, const std::string &recording);

// Asks where to export, starting from `suggested`, offering MP4 and
// Matroska: the chosen path, its format (its extension, else the chosen
// filter's) and whether the user agreed to replace a file there; nothing
// when cancelled. The recording itself is answered at once, as above.
std::optional<ExportTarget> AskExportTarget(QWidget *parent, const std::string &suggested,
                                            const std::string &recording);
