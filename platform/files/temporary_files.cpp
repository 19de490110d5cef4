/*
 * Keeps a process-wide list of temporary files and deletes them when a termination signal ends the
 * process. Code that creates, renames or removes such a file holds Lock() across that step and the
 * matching Add or Forget. TemporariesRemovedOnSignals blocks the signals and lets a watcher thread
 * read them from a descriptor. Threads inherit the mask when they start, so the object has to
 * exist before other threads do.
 */
#include "platform/files/temporary_files.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace {

constexpr int kTakenSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TemporaryList {
    std::mutex lock;
    std::vector<std::string> paths;
};

// Never destroyed: a thread may still list or commit files while the
// process exits.
TemporaryList& List() {
    static auto* list = new TemporaryList;
    return *list;
}

bool TakesDefaultAction(int signal) {
    // A signal that is ignored or has a handler is not taken, so a SIGHUP ignored under nohup
    // stays ignored. SA_SIGINFO is tested first because the two handler fields may share storage.
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_DFL;
}

// Ends the process by `signal` with its default action, so that whoever
// waits for it sees the signal, as if it had never been caught.
[[noreturn]] void EndBy(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The watcher inherited a mask that blocks this signal; without unblocking it, raise would
    // leave it pending and the process would go on to _exit.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Reached if the signal did not end the process; SIGTERM, 15, then gives status 143.
    _exit(128 + signal);
}

}  // namespace

namespace temporary_files {

std::unique_lock<std::mutex> Lock() {
    return std::unique_lock<std::mutex>(List().lock);
}

// `held` proves that the caller has the lock. Only the assert reads it, hence maybe_unused for
// builds without asserts.
void Add([[maybe_unused]] const std::unique_lock<std::mutex>& held, const std::string& path) {
    assert(held.mutex() == &List().lock && held.owns_lock() &&
           "the list is changed under its lock");
    List().paths.push_back(path);
}

void Forget([[maybe_unused]] const std::unique_lock<std::mutex>& held, const std::string& path) {
    assert(held.mutex() == &List().lock && held.owns_lock() &&
           "the list is changed under its lock");
    std::vector<std::string>& paths = List().paths;
    auto listed = std::find(paths.begin(), paths.end(), path);
    if (listed != paths.end()) paths.erase(listed);
}

}  // namespace temporary_files

TemporariesRemovedOnSignals::TemporariesRemovedOnSignals() {
    sigemptyset(&taken_);
    for (int signal : kTakenSignals) {
        if (TakesDefaultAction(signal)) sigaddset(&taken_, signal);
    }
    // Blocking comes before the thread starts, so the watcher inherits the mask. An unblocked
    // signal would take its default action instead of waiting in the signalfd.
    pthread_sigmask(SIG_BLOCK, &taken_, &previousMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the
    // process past the cleanup.
    sigaction(SIGPIPE, &ignore, &previousPipe_);

    signalFd_ = signalfd(-1, &taken_, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && stopFd_ >= 0) {
        try {
            watcher_ = std::thread(&TemporariesRemovedOnSignals::Watch, this);
        } catch (const std::system_error&) {
        }
    }
    // Without a watcher the signals act as they did before.
    if (!watcher_.joinable()) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

TemporariesRemovedOnSignals::~TemporariesRemovedOnSignals() {
    if (watcher_.joinable()) {
        const std::uint64_t stop = 1;
        while (write(stopFd_, &stop, sizeof stop) < 0 && errno == EINTR) {
        }
        // Watch polls both descriptors, so it must have ended before they are closed.
        watcher_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TemporariesRemovedOnSignals::Watch() {
    pollfd watched[] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        signalfd_siginfo info{};
        // The signal is looked at before the stop request, so one that arrives together with it
        // still gets its cleanup.
        if ((watched[0].revents & POLLIN) &&
            read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            // The lock stays held until the process ends: nothing is created
            // or committed after the cleanup.
            auto held = temporary_files::Lock();
            for (const std::string& path : List().paths) unlink(path.c_str());
            EndBy(static_cast<int>(info.ssi_signo));
        }
        if (watched[1].revents & POLLIN) return;
    }
}
