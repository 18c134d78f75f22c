// The window's keys: one table from key to command, which the window runs
// through the same handlers as its buttons, and which --help prints.
#pragma once

#include <Qt>

#include <optional>
#include <string>
#include <vector>

enum class KeyCommand {
    PlayPause,    // the play button
    SeekBack,     // 5 s back
    SeekForward,  // 5 s forward
    FrameForward, // the frame-forward button
    FrameBack,    // the frame-back button
    Faster,       // the fast button
    Slower,       // the slow button
    FullScreen,   // the full-screen toggle (as a double-click on the video)
    LeaveFullScreen,
    Sound,        // the sound button
    VolumeUp,     // the volume bar +5
    VolumeDown,   // the volume bar -5
    Snapshot,     // the snapshot button
    Open,         // the open button
    RecorderTime, // the recorder's time over the video on / off
    GoTo,         // "Go to…": a played time or a recorder time
    Quit,         // closes the window
};

struct KeyBinding {
    int key;                        // Qt::Key
    Qt::KeyboardModifiers modifiers; // Qt::NoModifier or Qt::ControlModifier
    KeyCommand command;
    const char *keyText;            // as the usage prints it
    const char *description;
};

// Seconds the seek keys move, and volume steps of the keys and of one wheel notch.
constexpr int kSeekKeySeconds = 5;
constexpr int kVolumeStep = 5;

const std::vector<KeyBinding> &KeyBindings();

// The command of a key press. Shift and the keypad flag are ignored (they
// depend on the keyboard layout); Alt and Meta never match, Control only
// where the table asks for it.
std::optional<KeyCommand> CommandForKey(int key, Qt::KeyboardModifiers modifiers);

// The keys a focused seek bar or volume bar keeps: the arrows, Home, End,
// Page Up and Page Down. Every other key is the window's wherever the focus is.
bool BarKey(int key);

// The key table as text lines for the usage: "  Space        play / pause".
std::string KeysHelpText();
