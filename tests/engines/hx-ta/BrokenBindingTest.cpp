// The HX and TA engines when their library lacks a checked entry point, and
// when the library turns up after a failed load. A binding unit binds once
// per program, so every scenario runs in a forked child process that answers
// a report: empty when everything held, else what went wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../../../src/lib/AssertionFailure.h"
#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "../../lib/ChildProcess.h"
#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "HXRPCore.h"
#include "TARPCore.h"

namespace {

// Collects mismatches as text.
class Report {
public:
    template <typename A, typename B>
    void Equal(const char *what, const A &actual, const B &expected)
    {
        if (!(actual == expected)) {
            out_ << what << ": got " << actual << ", expected " << expected << "; ";
        }
    }
    void True(const char *what, bool condition)
    {
        if (!condition)
            out_ << what << " failed; ";
    }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

std::string CallList(const std::vector<FakeCall> &calls)
{
    std::string text;
    for (const FakeCall &call : calls) {
        text += call.name + "(";
        for (size_t i = 0; i < call.args.size(); ++i)
            text += (i ? "," : "") + std::to_string(call.args[i]);
        text += ") ";
    }
    return text;
}

std::string Variant(const char *name) { return std::string(FAKELIB_DIR) + "/" + name; }

TEST(BrokenBinding, HXEngineWithoutOpenFile)
{
    const std::string report = RunInChild([] {
        Report r;
        SetLibraryFolder(Variant("hx-no-openfile"));
        try {
            THXRPC engine;
            return std::string("no assertion failure");
        } catch (const EAssertionFailed &failure) {
            r.Equal("path", failure.SourcePath(), std::string("lib\\HXPLAY"));
            r.Equal("line", failure.Line(), 551);
        }
        r.True("loaded flag", HXPLAY::HXPlayLoaded);
        FakeLibrary fake(HXPLAY::HXPlayHandle);
        // The half-built engine released its (absent) port through the two
        // entries bound before the missing one, and called nothing else.
        r.Equal("teardown calls", CallList(fake.Calls()), std::string("HXPlay_RealeseDDrawEx(-1) "));
        fake.Reset();

        // Later engines bind nothing more and call no null entry point.
        {
            THXRPC engine;
            engine.SetPort(0);
            DebugCapture debug;
            r.True("open refused", !engine.OpenFile("a.hxv"));
            r.Equal("error code line", debug.Lines().size(), size_t{1});
            r.True("play refused", !engine.Play());
            r.Equal("volume", engine.GetVolume(), uint16_t{0});
        }
        r.Equal("calls of a later engine", CallList(fake.Calls()),
                std::string("HXPlay_InitDDrawEx(0) HXPlay_RealeseDDrawEx(0) "));
        return r.Text();
    });
    EXPECT_EQ(report, "");
}

TEST(BrokenBinding, TAEngineWithoutOpenFile)
{
    const std::string report = RunInChild([] {
        Report r;
        SetLibraryFolder(Variant("ta-no-openfile"));
        try {
            TTARPC engine;
            return std::string("no assertion failure");
        } catch (const EAssertionFailed &failure) {
            r.Equal("path", failure.SourcePath(), std::string("lib\\TAPLAY"));
            r.Equal("line", failure.Line(), 556);
        }
        r.True("loaded flag", TAPLAY::TAPlayLoaded);
        FakeLibrary fake(TAPLAY::TAPlayHandle);
        // The binding stopped before the display was prepared; the teardown
        // reaches only the entries bound before the missing one.
        r.Equal("teardown calls", CallList(fake.Calls()), std::string("TAPlay_RealeseDDraw() "));
        fake.Reset();

        {
            TTARPC engine;
            r.True("library reported bound", engine.LibraryLoaded());
            r.True("open refused", !engine.OpenFile("a.tan"));
            r.True("stop refused", !engine.Stop());
            r.True("close of nothing succeeds", engine.CloseFile(true));
        }
        r.Equal("calls of a later engine", CallList(fake.Calls()),
                std::string("TAPlay_InitDDraw(0) TAPlay_RealeseDDraw() "));
        return r.Text();
    });
    EXPECT_EQ(report, "");
}

TEST(BrokenBinding, TAEngineWithoutTheUncheckedEntryBindsSilently)
{
    const std::string report = RunInChild([] {
        Report r;
        SetLibraryFolder(Variant("ta-no-realesesdk"));
        TTARPC engine;
        r.True("loaded", engine.LibraryLoaded());
        r.True("open works", engine.OpenFile("a.tan"));
        return r.Text();
    });
    EXPECT_EQ(report, "");
}

TEST(BrokenBinding, ALibraryThatTurnsUpLaterIsBoundByTheNextEngine)
{
    const std::string report = RunInChild([] {
        Report r;
        SetLibraryFolder(Variant("none"));
        TTARPC ta;
        { THXRPC hx; }
        r.True("hx missing", !HXPLAY::HXPlayLoaded);
        r.True("ta missing", !ta.LibraryLoaded() && !TAPLAY::TAPlayLoaded);

        SetLibraryFolder(Variant("full"));
        r.True("ta bound by LibraryLoaded", ta.LibraryLoaded() && TAPLAY::TAPlayLoaded);
        THXRPC hx;
        r.True("hx bound by the next engine", HXPLAY::HXPlayLoaded);
        return r.Text();
    });
    EXPECT_EQ(report, "");
}

}  // namespace
