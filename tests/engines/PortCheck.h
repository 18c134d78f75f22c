// Checks that an engine drives the playback port it was given: which entry
// points of a library take a port is read from the library's header (every
// entry whose first parameter is `int32_t port`), and every recorded call of
// such an entry must carry the expected port as its first argument.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FakeCall.h"

namespace enginetest {

// The header text with its comments dropped and every run of white space
// made one blank, so that each declaration reads on one line.
inline std::string DeclarationText(const std::string &headerPath)
{
    std::ifstream in(headerPath, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            out.push_back(' ');
        } else if (text.compare(i, 2, "//") == 0) {
            const size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
        } else {
            const char c = text[i++];
            const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (!blank)
                out.push_back(c);
            else if (!out.empty() && out.back() != ' ')
                out.push_back(' ');
        }
    }
    return out;
}

// The names of the library's entry points whose first parameter is the
// playback port. Empty when the header cannot be read.
inline std::set<std::string> PortTakingEntries(const std::string &headerPath)
{
    const std::string text = DeclarationText(headerPath);
    const std::string marker = "PLAYBACK_EXPORT ";
    std::set<std::string> names;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t api = text.find(" PLAYAPI ", at);
        const size_t open = text.find('(', at);
        if (api == std::string::npos || open == std::string::npos || api > open)
            continue;
        std::string name = text.substr(api + 9, open - (api + 9));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        size_t first = open + 1;
        while (first < text.size() && text[first] == ' ')
            ++first;
        const std::string parameter = "int32_t port";
        if (text.compare(first, parameter.size(), parameter) != 0)
            continue;
        const char after = first + parameter.size() < text.size() ? text[first + parameter.size()] : ')';
        if (after == ',' || after == ')' || after == ' ')
            names.insert(name);
    }
    return names;
}

// Every call of a port-taking entry among `calls` carries `port` first.
// Also fails when none of the calls takes a port: such an operation would
// show nothing about its port.
inline ::testing::AssertionResult EveryPortCallCarries(const std::vector<FakeCall> &calls,
                                                       const std::set<std::string> &portEntries, int64_t port)
{
    std::string wrong;
    int portCalls = 0;
    for (const FakeCall &call : calls) {
        if (!portEntries.count(call.name))
            continue;
        ++portCalls;
        if (call.args.empty() || call.args[0] != port)
            wrong += "  " + call.name + " on port " + (call.args.empty() ? "?" : std::to_string(call.args[0])) + "\n";
    }
    if (portCalls == 0)
        return ::testing::AssertionFailure() << "no call took a port; calls: " << calls.size();
    if (!wrong.empty())
        return ::testing::AssertionFailure() << "calls not on port " << port << ":\n" << wrong;
    return ::testing::AssertionSuccess();
}

// Each of `entries` was called at least once.
inline ::testing::AssertionResult CallsInclude(const std::vector<FakeCall> &calls,
                                               const std::vector<std::string> &entries)
{
    std::string missing;
    for (const std::string &entry : entries) {
        bool found = false;
        for (const FakeCall &call : calls)
            found = found || call.name == entry;
        if (!found)
            missing += " " + entry;
    }
    if (!missing.empty())
        return ::testing::AssertionFailure() << "not called:" << missing;
    return ::testing::AssertionSuccess();
}

}  // namespace enginetest
