// Small routines of the main window's unit: folder creation along a path,
// duration texts and the play-state texts.
#pragma once

#include <cstdint>
#include <string>

#include "RealPlayCore.h"

// Asks the file system to create every directory along `path`, from the
// first; existing ones and failures pass silently.
void MakeDirPath(const std::string &path);

// Duration text of `seconds` in style 0 or 1 ("01:02:05", "1Day  01:01:01")
// or style 2 ("1小时2分钟5秒"); other styles answer an empty text.
std::string SecondsToText(uint32_t seconds, uint8_t style);

// Status text of a play state: "Open...", "Play", ..., "None" for unknown codes.
std::string StateText(uint8_t state);

// The play state the status names for an engine's state and speed level.
// The engine keeps psFast or psSlow after the level came back to normal
// (16x, then four times slower); the recording then plays at normal speed,
// so the status names it as after Play.
TPlayState ShownPlayState(TPlayState state, int32_t speed);

// The window's caption.
constexpr const char *kCaption = "Player";
// The window's title: the caption alone when no recording is open (an empty
// name), else the caption, " - " and the recording's file name without its
// folders.
std::string WindowTitle(const std::string &recording);

// "YYYY-MM-DD HH-MM-SS.jpg" of the given local time.
std::string SnapshotFileName(int year, int month, int day, int hour, int minute, int second);
