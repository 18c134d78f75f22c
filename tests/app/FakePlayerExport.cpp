// A stand-in for the player-export program in the window's export tests:
// it speaks the program's JSON progress protocol on standard error and ends
// in the way a test asks, through its environment:
//
//   FAKE_EXPORT_DIR   a folder: "args" gets the arguments (one a line), then
//                     "pid" the process id; gate files are looked for there.
//   FAKE_EXPORT_MODE  exit      ends at once with FAKE_EXPORT_CODE: 0 writes
//                               the output and says "done"; else an error
//                               event "fake reason N"
//                     nofile    says "done" and ends with 0, writing nothing
//                     stepped   progress 0.1; 0.k when the file "step<k>"
//                               appears (k = 2, 3, ...); the output, "done"
//                               and 0 when "end" appears
//                     steady    progress every 50 ms until SIGTERM, then
//                               writes "terminated" and ends with 6
//                     stubborn  progress every 50 ms, SIGTERM ignored
//                     crash     progress 0.1, then SIGABRT (no core file; a
//                               sanitizer would turn SIGSEGV into an exit)
//                     hang      progress 0.1, then nothing ever
//                     garbage   once "go" appears: progress 0.5, junk lines
//                               (a 200-KB one among them), progress 0.6; an
//                               unended line once "end" appears, then ends
//                               with FAKE_EXPORT_CODE
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t terminated = 0;

void OnTerminate(int)
{
    terminated = 1;
}

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void Line(const std::string &text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void Progress(double fraction)
{
    char text[128];
    std::snprintf(text, sizeof text, "{\"event\":\"progress\",\"input\":\"in\",\"fraction\":%.3f,\"frames\":1}",
                  fraction);
    Line(text);
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for `name` in the folder; a test that never gives it ends us in 2 minutes.
bool WaitForFile(const fs::path &dir, const std::string &name)
{
    for (int i = 0; i < 24000; ++i) {
        if (fs::exists(dir / name))
            return true;
        Sleep(5);
    }
    return false;
}

int Done(const std::string &output)
{
    if (!output.empty())
        std::ofstream(output) << "exported";
    Progress(1.0);
    Line("{\"event\":\"done\",\"input\":\"in\",\"output\":\"" + output + "\",\"frames\":3}");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const fs::path dir = Env("FAKE_EXPORT_DIR");
    const std::string mode = Env("FAKE_EXPORT_MODE");
    const int code = std::atoi(Env("FAKE_EXPORT_CODE").c_str());
    std::string output;
    {
        std::ofstream args(dir / "args.part");
        for (int i = 1; i < argc; ++i) {
            args << argv[i] << "\n";
            if (std::string(argv[i]) == "-o" && i + 1 < argc)
                output = argv[i + 1];
        }
    }
    fs::rename(dir / "args.part", dir / "args");
    std::ofstream(dir / "pid.part") << getpid();
    fs::rename(dir / "pid.part", dir / "pid");

    if (mode == "exit") {
        if (code == 0)
            return Done(output);
        Line("{\"event\":\"error\",\"input\":\"in\",\"code\":" + std::to_string(code) +
             ",\"message\":\"fake reason " + std::to_string(code) + "\"}");
        return code;
    }
    if (mode == "nofile")
        return Done("");
    if (mode == "stepped") {
        Progress(0.1);
        for (int step = 2;; ++step) {
            for (;;) {
                if (fs::exists(dir / "end"))
                    return Done(output);
                if (fs::exists(dir / ("step" + std::to_string(step))))
                    break;
                Sleep(5);
            }
            Progress(step / 10.0);
        }
    }
    if (mode == "steady" || mode == "stubborn") {
        signal(SIGTERM, mode == "steady" ? OnTerminate : SIG_IGN);
        for (int i = 0; !terminated; ++i) {
            Progress((i % 100) / 100.0);
            Sleep(50);
        }
        std::ofstream(dir / "terminated") << "SIGTERM";
        Line("{\"event\":\"error\",\"input\":\"in\",\"code\":6,\"message\":\"Cancelled\"}");
        return 6;
    }
    if (mode == "crash") {
        Progress(0.1);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGABRT, SIG_DFL);
        raise(SIGABRT);
        return 1;
    }
    if (mode == "hang") {
        Progress(0.1);
        for (;;)
            pause();
    }
    if (mode == "garbage") {
        WaitForFile(dir, "go");
        Progress(0.5);
        static const char junk[] = "\x01\xff\xfe binary\0junk\n";
        std::fwrite(junk, 1, sizeof junk - 1, stderr);
        Line("not json at all");
        Line("[1,2,3]");
        Line("{\"event\":\"progress\",\"fraction\":\"abc\"}");
        Line("{\"event\":\"progress\",\"fraction\":7}");
        Line("{\"event\":\"progress\",\"fraction\":-1}");
        Line("{\"event\":\"progress\",\"fraction\":1e999}");
        Line("{\"event\":\"progress\"");
        // Good JSON, but far longer than any line of the protocol.
        Line("{\"event\":\"progress\",\"fraction\":0.9,\"pad\":\"" + std::string(200000, 'x') + "\"}");
        Line("{\"event\":\"surprise\",\"fraction\":0.8}");
        Progress(0.6);
        WaitForFile(dir, "end");
        std::fputs("{\"event\":\"error\",\"code\":1,\"message\":\"unended", stderr);
        std::fflush(stderr);
        return code;
    }
    Line("fake player-export: unknown FAKE_EXPORT_MODE '" + mode + "'");
    return 1;
}
