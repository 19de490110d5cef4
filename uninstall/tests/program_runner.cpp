/*
 * Runs a child program with its output on a pipe and collects that output and the exit code under
 * a time limit. The constructor forks and executes, Wait drains the pipe to its end and then reaps
 * the child, and the destructor kills and reaps a child nobody waited for. A positive pid_ marks a
 * child still to be reaped, and a non-negative outputFd_ a pipe still open.
 */
#include "uninstall/tests/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment,
                               Gathered gathered) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Drops inherited variables that the caller sets, so each name occurs once and the
        // caller's value counts.
        if (!environment.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    // The arrays point into entries and argv, so neither may change from here until execve.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec shuts both original ends in the new program; the copies made by dup2 do not
    // inherit the flag and stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        if (gathered == Gathered::OutputAndErrors) dup2(pipeFds[1], STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        // Skips the exit handlers and stream buffers copied from the parent.
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of output.
    close(pipeFds[1]);
    if (pid_ < 0) {
        close(pipeFds[0]);
        return;
    }
    outputFd_ = pipeFds[0];
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outputFd_ >= 0) close(outputFd_);
}

ProgramRun RunningProgram::Wait(int timeoutSeconds) {
    ProgramRun run;
    if (pid_ <= 0) return run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    while (outputFd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd fd{outputFd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(outputFd_);
            outputFd_ = -1;
        } else {
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            run.output = output_;
            return run;
        }
        usleep(10000);
    }
    // Keeps the destructor from signalling a process id that may since belong to another process.
    pid_ = -1;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = output_;
    return run;
}

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment, int timeoutSeconds,
                      Gathered gathered) {
    RunningProgram program(argv, environment, gathered);
    return program.Wait(timeoutSeconds);
}
