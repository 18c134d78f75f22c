/*
 * Holds the window's one key table and answers questions about it. CommandForKey matches a key
 * press against the table, BarKey tells which keys a focused bar keeps, and KeysHelpText formats
 * the table for the usage text. The table is built once, on the first call, as a function-local
 * static and returned by reference, so every caller sees the same entries in the same order.
 */
#include "KeyCommands.h"

#include <cstdio>

const std::vector<KeyBinding> &KeyBindings()
{
    // Order matters: CommandForKey returns the first match, so a repeated key and modifier pair
    // would never be reached. FullScreen and Quit each have two entries, and each entry prints as
    // its own help line.
    static const std::vector<KeyBinding> bindings = {
        {Qt::Key_Space, Qt::NoModifier, KeyCommand::PlayPause, "Space", "play / pause"},
        {Qt::Key_Left, Qt::NoModifier, KeyCommand::SeekBack, "Left", "5 seconds back"},
        {Qt::Key_Right, Qt::NoModifier, KeyCommand::SeekForward, "Right", "5 seconds forward"},
        {Qt::Key_Period, Qt::NoModifier, KeyCommand::FrameForward, ".", "one frame forward (pauses)"},
        {Qt::Key_Comma, Qt::NoModifier, KeyCommand::FrameBack, ",", "one frame back (pauses)"},
        {Qt::Key_BracketRight, Qt::NoModifier, KeyCommand::Faster, "]", "faster"},
        {Qt::Key_BracketLeft, Qt::NoModifier, KeyCommand::Slower, "[", "slower"},
        {Qt::Key_F, Qt::NoModifier, KeyCommand::FullScreen, "f", "full screen on / off"},
        {Qt::Key_F11, Qt::NoModifier, KeyCommand::FullScreen, "F11", "full screen on / off"},
        {Qt::Key_Escape, Qt::NoModifier, KeyCommand::LeaveFullScreen, "Esc", "leave full screen"},
        {Qt::Key_M, Qt::NoModifier, KeyCommand::Sound, "m", "sound on / off"},
        {Qt::Key_Up, Qt::NoModifier, KeyCommand::VolumeUp, "Up", "volume +5 (also the mouse wheel)"},
        {Qt::Key_Down, Qt::NoModifier, KeyCommand::VolumeDown, "Down", "volume -5"},
        {Qt::Key_S, Qt::NoModifier, KeyCommand::Snapshot, "s", "snapshot"},
        {Qt::Key_O, Qt::ControlModifier, KeyCommand::Open, "Ctrl+O", "open a recording"},
        {Qt::Key_T, Qt::NoModifier, KeyCommand::RecorderTime, "t", "recorder time over the video on / off"},
        {Qt::Key_G, Qt::ControlModifier, KeyCommand::GoTo, "Ctrl+G", "go to a played or recorder time"},
        {Qt::Key_Q, Qt::NoModifier, KeyCommand::Quit, "q", "quit"},
        {Qt::Key_Q, Qt::ControlModifier, KeyCommand::Quit, "Ctrl+Q", "quit"},
    };
    return bindings;
}

std::optional<KeyCommand> CommandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift, keypad and group-switch bits are cleared before the exact comparison. For example,
    // Ctrl+Shift+O reduces to ControlModifier and matches "Ctrl+O", while Alt+Space keeps Alt and
    // matches nothing.
    const Qt::KeyboardModifiers relevant =
        modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    for (const KeyBinding &binding : KeyBindings())
        if (binding.key == key && binding.modifiers == relevant)
            return binding.command;
    return std::nullopt;
}

bool BarKey(int key)
{
    // Up and Down also appear in the table, so while a bar has focus the bar keeps them instead of
    // the volume commands.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

std::string KeysHelpText()
{
    std::string text;
    for (const KeyBinding &binding : KeyBindings()) {
        char line[128];
        // "%-8s" pads the key text to 8 columns. snprintf cuts off any line longer than 127
        // characters instead of writing past the buffer.
        std::snprintf(line, sizeof line, "  %-8s %s\n", binding.keyText, binding.description);
        text += line;
    }
    return text;
}
