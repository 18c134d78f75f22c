#include "BenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

ProcessResult RunProcess(const std::vector<std::string> &args, double timeoutSeconds, bool capture,
                         const std::vector<std::pair<std::string, std::string>> &env)
{
    ProcessResult result;
    char outputPath[] = "/tmp/player-bench-out-XXXXXX";
    int outputFd = -1;
    if (capture) {
        outputFd = mkstemp(outputPath);
        if (outputFd < 0)
            return result;
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that a timeout ends what it started too
        const int out = capture ? outputFd : open("/dev/null", O_WRONLY);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        if (capture) {
            close(outputFd);
            unlink(outputPath);
        }
        return result;
    }
    result.started = true;

    std::mutex mutex;
    std::condition_variable reaped;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!reaped.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return done; })) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
    });
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    reaped.notify_all();
    watchdog.join();
    kill(-pid, SIGKILL);  // anything it left behind in its group

    result.wallSeconds = std::chrono::duration<double>(end - start).count();
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                        usage.ru_stime.tv_usec / 1e6;
    result.maxRssKb = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (capture) {
        close(outputFd);
        std::ifstream in(outputPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        result.output = text.str();
        unlink(outputPath);
    }
    return result;
}

std::string FindProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
