// The assertion failure that a binding unit raises when its library lacks a
// checked entry point. It is left to propagate to the application's handler
// of unhandled exceptions, which reports it.
#pragma once

#include <stdexcept>
#include <string>

class EAssertionFailed : public std::runtime_error {
public:
    // what() is "%s (%s, line %d)" built from "Assertion failure", the
    // binding unit's source path (e.g. "lib\HXPLAY") and the line number.
    EAssertionFailed(std::string sourcePath, int line);

    const std::string &SourcePath() const { return FSourcePath; }
    int Line() const { return FLine; }

private:
    std::string FSourcePath;
    int FLine;
};

// The text of an assertion failure, as what() gives it.
std::string AssertionFailureText(const std::string &sourcePath, int line);
