#include "printer-app/service_stop.h"

#include <signal.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "printer-app/file_device.h"
#include "printer-app/job_queue.h"
#include "printer-app/raster_reads.h"
#include "printer-app/state_store.h"

namespace {

using namespace std::chrono_literals;

// What the print in progress has to end before the server stops without it.
constexpr auto kFinishLimit = 5s;
constexpr long kWatchNanoseconds = 250'000'000;
// How often a save of the state that failed is tried again.
constexpr auto kSaveRetry = 5s;

std::atomic<bool> requested{false};
std::atomic<bool> stopping{false};
std::atomic<ServiceStop*> installed{nullptr};

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

ServiceStop::ServiceStop(pappl_system_t* system, JobQueue& queue, StateStore& store,
                         std::function<void()> beforeExit)
    : system_(system), queue_(queue), store_(store), beforeExit_(std::move(beforeExit)) {
    ServiceStop* none = nullptr;
    [[maybe_unused]] bool first = installed.compare_exchange_strong(none, this);
    assert(first && "one service stop per process");
    watcher_ = std::thread(&ServiceStop::Watch, this);
}

ServiceStop::~ServiceStop() {
    installed = nullptr;
    quit_ = true;
    watcher_.join();
}

void ServiceStop::KeepStopSignals() {
    sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool ServiceStop::Request() {
    if (!installed) return false;
    requested = true;
    return true;
}

bool ServiceStop::Stopping() {
    return stopping;
}

void ServiceStop::Watch() {
    const sigset_t signals = StopSignals();
    const timespec wait{0, kWatchNanoseconds};
    auto nextRetry = std::chrono::steady_clock::now() + kSaveRetry;
    while (!quit_) {
        siginfo_t info{};
        int signal = sigtimedwait(&signals, &info, &wait);
        if (signal == SIGTERM) StopNow("SIGTERM");
        if (signal == SIGINT) StopNow("SIGINT");
        if (requested) StopNow("a shutdown request");
        if (std::chrono::steady_clock::now() >= nextRetry) {
            store_.SaveIfChanged();
            nextRetry = std::chrono::steady_clock::now() + kSaveRetry;
        }
    }
}

void ServiceStop::StopNow(const char* why) {
    stopping = true;
    papplLog(system_, PAPPL_LOGLEVEL_INFO, "Stopping on %s.", why);
    // A raster document still arriving prints on as long as it arrives; one
    // whose client stalls ends now.
    StopRasterReads();
    if (!queue_.Stop(kFinishLimit)) {
        papplLog(
            system_, PAPPL_LOGLEVEL_WARN,
            "The print in progress stops here: it prints again at the next start from its kept "
            "document, or ends there when none was kept.");
    }
    store_.Save();
    DiscardUnfinishedFiles();
    if (beforeExit_) beforeExit_();
    papplLog(system_, PAPPL_LOGLEVEL_INFO, "Stopped.");
    std::fflush(nullptr);
    // PAPPL's own end of the loop would wait for the jobs still queued; they
    // are in the state file and print at the next start.
    _exit(0);
}
