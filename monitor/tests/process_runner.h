// Runs the real programs for end-to-end tests: each with its own
// environment, its output in a file, and every wait bounded.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

class ProcessRunner {
  public:
    explicit ProcessRunner(std::map<std::string, std::string> env) : env_(std::move(env)) {}
    ~ProcessRunner() {
        for (pid_t pid : started_) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts `args` with stdout and stderr going to `output`.
    pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& output) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            std::string key = entry.substr(0, entry.find('='));
            if (!env_.count(key)) envStrings.push_back(entry);
        }
        for (const auto& [key, value] : env_) {
            if (!value.empty()) envStrings.push_back(key + "=" + value);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            FILE* out = std::fopen(output.c_str(), "w");
            if (out) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        started_.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when the process did not end within `limitMs`.
    int Wait(pid_t pid, int limitMs) {
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limitMs);
        if (!ended) return -1;
        std::erase(started_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs to the end (at most 20 s); the exit code, output in `output`.
    int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
        auto file = std::filesystem::temp_directory_path() /
                    ("svr47-run-" + std::to_string(getpid()) + "-" + std::to_string(runs_++));
        int code = Wait(Start(args, file), 20000);
        if (output) *output = Read(file);
        std::filesystem::remove(file);
        return code;
    }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::map<std::string, std::string> env_;
    std::vector<pid_t> started_;
    int runs_ = 0;
};

// User plus system processor time of a process, in clock ticks.
inline long long CpuTicks(pid_t pid) {
    std::string stat = ProcessRunner::Read("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}
