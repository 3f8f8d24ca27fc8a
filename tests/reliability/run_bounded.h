// Runs a piece of work in a child process, within a time bound, and reports
// how it ended and the most memory it held: a crash, a hang or a runaway
// allocation in the plug-in ends the child, never the test program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace reliability {

struct BoundedRun {
    bool finished = false;  // within the time bound
    int exitCode = -1;      // when it exited
    int signal = 0;         // when a signal ended it
    double seconds = 0.0;
    double peakMb = 0.0;  // the child's peak resident memory

    std::string describe() const {
        if (!finished) return "did not finish in time (hang)";
        if (signal != 0) return "ended by signal " + std::to_string(signal);
        return "exit code " + std::to_string(exitCode);
    }
};

// Work returns the child's exit code (0 for success); an exception out of
// it exits with 99.
template <typename Work>
BoundedRun runBounded(double timeBoundSeconds, Work&& work) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        int code = 99;
        try {
            code = work();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(code);
    }
    BoundedRun run;
    if (child < 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == child) {
            run.finished = true;
            break;
        }
        if (run.seconds > timeBoundSeconds) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

}  // namespace reliability
