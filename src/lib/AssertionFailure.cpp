/*
 * Builds the assertion-failure text and the exception that carries its source path and line.
 */
#include "AssertionFailure.h"

#include <cstdio>

std::string AssertionFailureText(const std::string &sourcePath, int line)
{
    static constexpr const char *kFormat = "%s (%s, line %d)";
    static constexpr const char *kMessage = "Assertion failure";
    const int length = std::snprintf(nullptr, 0, kFormat, kMessage, sourcePath.c_str(), line);
    // A formatting error falls back to the bare message.
    if (length <= 0)
        return kMessage;
    std::string text(static_cast<size_t>(length), '\0');
    // Writes the terminating zero over the string's own terminator.
    std::snprintf(text.data(), text.size() + 1, kFormat, kMessage, sourcePath.c_str(), line);
    return text;
}

// The base is initialised first, so sourcePath is read for the text before it is moved into
// FSourcePath.
EAssertionFailed::EAssertionFailed(std::string sourcePath, int line)
    : std::runtime_error(AssertionFailureText(sourcePath, line)), FSourcePath(std::move(sourcePath)), FLine(line)
{
}
