// Runs a scenario in a forked child process and hands back the text it
// answers; a crash or an escaped exception is a report too. The binding
// units bind once per program, so every scenario that binds needs a fresh
// process. Used by the binding suites and the engine suites alike.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

inline std::string RunInChild(const std::function<std::string()> &scenario)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        close(channel[0]);
        std::string report;
        try {
            report = scenario();
        } catch (const std::exception &e) {
            report = std::string("unexpected exception: ") + e.what();
        }
        size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = write(channel[1], report.data() + written, report.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        _exit(0);  // no static destructors, no test framework teardown
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " [child ended abnormally]";
    return report;
}
