// The temporary files of the process (outputs written under a temporary
// name until they are committed, see OutputFile), and their removal when a
// termination signal ends the process.
//
// While a TemporariesRemovedOnSignals scope lives, SIGINT, SIGTERM and SIGHUP
// (those the process does not ignore) are taken by a thread of their own,
// never by a handler: that thread removes every listed file and then ends the
// process by the same signal, as if it had not been caught. The list is
// guarded by one lock; whoever holds it (to create a temporary file, to
// commit files by rename, to remove one) holds the cleanup off, so a signal
// finds every step either done or not begun. Nothing that may block for long
// (opening a pipe, writing, syncing) is done under the lock.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <string>
#include <thread>

namespace temporary_files {

// Held while temporary files are created, committed or removed.
std::unique_lock<std::mutex> Lock();
// Lists a temporary file that exists from now on.
void Add(const std::unique_lock<std::mutex>& held, const std::string& path);
// Drops a temporary file from the list (renamed or removed).
void Forget(const std::unique_lock<std::mutex>& held, const std::string& path);

}  // namespace temporary_files

class TemporariesRemovedOnSignals {
  public:
    // Built before the process starts any other thread, so that every thread
    // inherits the blocked signals. Also ignores SIGPIPE while it lives: a
    // closed pipe then fails the write that meets it instead of ending the
    // process before its files are cleaned up.
    TemporariesRemovedOnSignals();
    // Signals that arrived and were not taken are delivered after the scope,
    // by their default action.
    ~TemporariesRemovedOnSignals();
    TemporariesRemovedOnSignals(const TemporariesRemovedOnSignals&) = delete;
    TemporariesRemovedOnSignals& operator=(const TemporariesRemovedOnSignals&) = delete;

  private:
    void Watch();

    sigset_t taken_{};
    sigset_t previousMask_{};
    struct sigaction previousPipe_ {};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};
