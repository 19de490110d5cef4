// Runs a program of the build as a child process with extra environment
// values, gathers its standard output (and its error output when asked), and
// ends it when it outlives its time.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1: it did not end by itself in time
    std::string output;
};

enum class Gathered { Output, OutputAndErrors };

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment, int timeoutSeconds,
                      Gathered gathered = Gathered::Output);

// A started program that runs beside the test.
class RunningProgram {
  public:
    RunningProgram(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& environment,
                   Gathered gathered = Gathered::Output);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    // Waits for the end; -1 (after ending it) when it outlives the time.
    ProgramRun Wait(int timeoutSeconds);

  private:
    int pid_ = -1;
    int outputFd_ = -1;
    std::string output_;
};
