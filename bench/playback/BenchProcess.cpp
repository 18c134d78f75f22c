/*
 * Starts programs as child processes, each in its own process group, and measures them. RunProcess
 * blocks in wait4 while a watchdog thread kills the group once the timeout passes; wall time, CPU
 * time and peak memory come from the kernel's accounting at reaping. RunSampled lets the child run
 * for a fixed time, reads its CPU time and peak memory from /proc while it is still alive, then
 * ends it with SIGTERM and, after a grace time, with SIGKILL. Both can send the child's stdout and
 * stderr into one mkstemp file, which TakeOutput reads back and removes once the child is reaped.
 * FindProgram searches PATH for an executable regular file.
 */
#include "BenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// What a child wrote to its captured output file; the file is closed and removed.
std::string TakeOutput(int fd, const char *path)
{
    close(fd);
    // The file is read again by name, so it must not be unlinked before this point; the descriptor
    // closed above was kept only so the file stayed open while the child wrote to it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &args, double timeoutSeconds, bool capture,
                         const std::vector<std::pair<std::string, std::string>> &env)
{
    ProcessResult result;
    // mkstemp replaces the six X's in place, so the array must be writable; the same array is
    // later the path given to TakeOutput or unlink.
    char outputPath[] = "/tmp/player-bench-out-XXXXXX";
    int outputFd = -1;
    if (capture) {
        outputFd = mkstemp(outputPath);
        // Without a temporary file the child is never started, and the result keeps started false.
        if (outputFd < 0)
            return result;
    }
    // execvp takes a null-terminated array of char pointers; these point into the strings of
    // `args`, which the caller holds for the whole call.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // Taken before fork, so the wall time includes fork and exec as well.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that a timeout ends what it started too
        const int out = capture ? outputFd : open("/dev/null", O_WRONLY);
        const int in = open("/dev/null", O_RDONLY);
        // stdin comes from /dev/null, so a child that reads input gets end-of-file and does not
        // block; stdout and stderr share one file and keep the order of their writes.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Set in the child after fork, so only the child's environment changes; the overwrite flag
        // 1 replaces any value it inherited.
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        // _exit skips the atexit handlers and the stdio buffers copied from the parent; the caller
        // sees 127 as the exit code when exec failed.
        _exit(127);
    }
    // fork failed: the temporary file is removed and the result keeps started false.
    if (pid < 0) {
        if (capture) {
            close(outputFd);
            unlink(outputPath);
        }
        return result;
    }
    result.started = true;

    // `done` is guarded by `mutex`; `result.timedOut` is written only by the watchdog and read by
    // the caller only after join.
    std::mutex mutex;
    std::condition_variable reaped;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns false only when the time ran out with `done` still
        // false; the group is killed first, then the pid itself, which reaches the child even if
        // it does not yet lead a group of its own.
        if (!reaped.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return done; })) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
    });
    int status = 0;
    rusage usage{};
    // Retried on EINTR so that a signal delivered to this process cannot end the wait before the
    // child is reaped; wait4 fills `usage` for the child and for the descendants it reaped.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Read before the watchdog is joined, so the join does not count toward the wall time.
    const auto end = std::chrono::steady_clock::now();
    {
        // `done` is set under the lock before the notify, so the watchdog either finds it in its
        // predicate or is woken; without this it would wait out the whole timeout and then kill an
        // already reaped pid.
        std::lock_guard lock(mutex);
        done = true;
    }
    reaped.notify_all();
    watchdog.join();
    kill(-pid, SIGKILL);  // anything it left behind in its group

    result.wallSeconds = std::chrono::duration<double>(end - start).count();
    // Microseconds are turned into seconds for each part: utime 1 s 500000 µs plus stime 0 s
    // 250000 µs gives 1.75.
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                        usage.ru_stime.tv_usec / 1e6;
    // ru_maxrss is counted in kilobytes on Linux.
    result.maxRssKb = usage.ru_maxrss;
    // A child ended by a signal, including the watchdog's SIGKILL, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (capture) {
        result.output = TakeOutput(outputFd, outputPath);
    }
    return result;
}

namespace {

// utime + stime of a live process, in seconds (fields 14 and 15 of
// /proc/PID/stat, counted after the command's closing parenthesis).
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name can itself contain spaces or parentheses, so the fields are counted from
    // the last ')' rather than by splitting the whole line.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // close + 2 skips ") ", so the first token read is the state, field 3; the loop numbers the
    // tokens from 3 on.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    // Converts clock ticks to seconds: 250 ticks at 100 ticks per second gives 2.5 s. A process
    // that is already gone leaves `text` empty, so rfind finds nothing and the result is -1.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident size so far (VmHWM), in MB.
double ProcessPeakMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // A line reads like "VmHWM:   102400 kB": atof skips the blanks after the six-character prefix
    // and stops at " kB", so 102400 becomes 100 MB. Without such a line the result is -1.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

}  // namespace

SampledProcess RunSampled(const std::vector<std::string> &args, double seconds, double graceSeconds,
                          double warmSeconds, const std::function<void(int pid)> &atSample)
{
    SampledProcess result;
    char outputPath[] = "/tmp/player-bench-out-XXXXXX";
    // Unlike RunProcess, the output is always captured here.
    const int outputFd = mkstemp(outputPath);
    if (outputFd < 0)
        return result;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outputFd, 1);
        dup2(outputFd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        close(outputFd);
        unlink(outputPath);
        return result;
    }
    result.started = true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Both deadlines are measured from the same start; a warm time past `seconds` is never
    // reached, because the loop ends at sampleAt.
    const auto sampleAt = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto warmAt = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmSeconds));
    // With warmSeconds at or below 0 no warm read is made, and warmCpuSeconds keeps its -1.
    bool warmRead = warmSeconds <= 0;
    int status = 0;
    bool reaped = false;
    while (Clock::now() < sampleAt) {
        // Non-blocking check: a child that has already exited is reaped here, and nothing is read
        // from its /proc entries.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        if (!warmRead && Clock::now() >= warmAt) {
            result.warmCpuSeconds = ProcessCpuSeconds(pid);
            warmRead = true;
        }
        // Sleeps until the next deadline but never longer than 20 ms, so an early exit is seen
        // within about 20 ms. With warm at 4 s and the sample at 12 s, the target before 4 s is
        // the warm time.
        Clock::time_point next = warmRead ? sampleAt : std::min(sampleAt, warmAt);
        std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
    }
    if (reaped) {
        result.endedEarly = true;
    } else {
        // The child is alive and not yet reaped, so its /proc entries still exist.
        result.cpuSeconds = ProcessCpuSeconds(pid);
        result.peakMb = ProcessPeakMb(pid);
        // Called before SIGTERM, so the child's windows are still up for the callback to inspect.
        if (atSample)
            atSample(pid);
        const auto term = Clock::now();
        // SIGTERM goes to the child alone, so it can close in its own way; its group is killed
        // only after the grace time.
        kill(pid, SIGTERM);
        const auto giveUp =
            term + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds));
        while (!reaped && Clock::now() < giveUp) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                reaped = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The blocking waitpid reaps the child after SIGKILL, so `status` is always filled on this
        // path.
        if (!reaped) {
            result.killed = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Counts from just before SIGTERM, and includes the SIGKILL path when the child had to be
        // killed.
        result.closeSeconds = std::chrono::duration<double>(Clock::now() - term).count();
    }
    kill(-pid, SIGKILL);  // anything it left behind in its group
    // A child that ended because of SIGTERM or SIGKILL, rather than by exiting, gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = TakeOutput(outputFd, outputPath);
    return result;
}

std::string FindProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    // Without PATH in the environment only these two folders are searched.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry stands for the current folder, as it does for a shell.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        // Only an executable regular file counts, so a folder with the execute bit set is passed
        // over; the first match in PATH order wins.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
