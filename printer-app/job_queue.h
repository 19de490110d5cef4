// One job at a time on each printer, in the order the jobs arrived (job id
// order), whatever PAPPL does underneath.
//
// PAPPL 1.3.1 checks whether a printer is busy before it takes the
// printer's lock and marks it busy only later, in the job's own thread:
// jobs that arrived together started together, printed into one device at
// once, and the first to end closed the device under the others. It also
// starts the newest pending job first, and after a restart it starts
// nothing until a new job arrives.
//
// Here the application decides. PAPPL's job threads only report that a job
// is ready (pappl_overrides.cpp); one scheduler starts, on each idle printer
// that is not paused, the oldest job that is ready:
// - a pending job;
// - a job a stopped server left processing: it prints again from its kept
//   document, or ends aborted with a message when none was kept;
// - a raster document whose client waits to send it (PAPPL prints those
//   while they arrive, in the client's thread: the client waits here for its
//   turn instead of being told the printer is busy).
// A job whose document is still arriving is not ready: later jobs may pass
// it. A pool's job is ready once a member has ended it (printer_pool.h).
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

class JobQueue {
  public:
    // The real job run of the framework, which the scheduler calls.
    using JobProcess = void* (*)(pappl_job_t*);

    JobQueue(pappl_system_t* system, JobProcess process);
    // Stops the scheduler; waits for the jobs it started.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // The queue of the running server, for the framework's own code; null
    // before the server is set up.
    static JobQueue* Installed();

    // A job may be ready, a printer idle or resumed.
    void Wake();
    // Starts no more jobs (the ones waiting stay queued for the next start)
    // and waits up to `limit` for the ones printing; true when none prints.
    bool Stop(std::chrono::milliseconds limit);
    // Whether the server stops: a job waiting for another prints now.
    bool Stopping();

    // In the client's thread of a raster job: waits for the job's turn on
    // its printer. False when the job ended (canceled) before, or the server
    // stops; then there is no turn to end.
    bool AwaitRasterTurn(pappl_job_t* job);
    void EndRasterTurn(pappl_job_t* job);

  private:
    struct PrinterTurns {
        bool busy = false;      // a job of the printer prints
        int granted = 0;        // the raster job whose turn has come
        std::set<int> waiting;  // raster jobs whose clients wait
    };

    void Run();
    void Schedule(pappl_printer_t* printer);
    void RunJob(int printerId, pappl_job_t* job);
    void EndTurn(int printerId);

    pappl_system_t* system_;
    JobProcess process_;
    std::mutex mutex_;
    std::condition_variable changed_;      // for the scheduler
    std::condition_variable turnChanged_;  // for raster clients and Stop
    bool woken_ = false;
    bool stopping_ = false;
    bool quit_ = false;
    int running_ = 0;  // job runs started and not ended
    std::map<int, PrinterTurns> printers_;
    std::thread scheduler_;
};
