// How the server ends: on SIGTERM or SIGINT, and when asked to shut down
// (the `shutdown` sub-command, IPP Shutdown-All-Printers), within seconds
// whatever it is doing.
//
// PAPPL 1.3.1 ends its loop only once no job is left pending or printing,
// or a minute after it was asked: a queue of jobs, or a job a crash left
// processing, kept it running. Here no job starts any more, the print in
// progress has a few seconds to finish, the state is saved (the jobs still
// queued print at the next start; a print cut short prints again from its
// kept document) and the process ends.
//
// The same thread retries a save of the state that failed, every few
// seconds.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <functional>
#include <thread>

class JobQueue;
class StateStore;

class ServiceStop {
  public:
    // `beforeExit` ends what the server started outside PAPPL.
    ServiceStop(pappl_system_t* system, JobQueue& queue, StateStore& store,
                std::function<void()> beforeExit);
    ~ServiceStop();
    ServiceStop(const ServiceStop&) = delete;
    ServiceStop& operator=(const ServiceStop&) = delete;

    // Keeps SIGTERM and SIGINT for the server's own stop: called in the
    // thread that sets the server up, before it starts any other thread
    // (each thread started later inherits it).
    static void KeepStopSignals();
    // Asks the running server to stop; false when there is none.
    static bool Request();
    // Whether the server is stopping: it takes no new jobs (they would print
    // only at its next start, while a client counts them as sent).
    static bool Stopping();

  private:
    void Watch();
    [[noreturn]] void StopNow(const char* why);

    pappl_system_t* system_;
    JobQueue& queue_;
    StateStore& store_;
    std::function<void()> beforeExit_;
    std::atomic<bool> quit_{false};
    std::thread watcher_;
};
