/*
 * Turns photos that arrive in a printer's folder into print jobs, and moves each photo to a done
 * or failed folder once its job has ended. One thread does the work in rounds: it reads inotify
 * events into candidates, matches the watches to the printers' settings, takes the candidates that
 * are complete and quiet, and follows the jobs made from them. An entry ties a photo, by device
 * and inode, to its spool copy and its job. The entries are saved to disk before a job is created,
 * so that a restart neither loses nor repeats a photo. Recover has to run before Start, since a
 * photo is recognised as already taken by its entry. The watches and entries are shared with
 * callers on other threads under mutex_.
 */
#include "printer-app/hot_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "printer-app/atomic_file.h"
#include "printer-app/evening_settings.h"
#include "printer-app/hot_folder_files.h"
#include "printer-app/printed_jobs.h"
#include "printer-app/state_store.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Set by the constructor and cleared first in the destructor. Atomic because Installed() reads it
// without mutex_.
std::atomic<HotFolders*> installed{nullptr};

// How long a photo written in place is left alone after its last write
// before it is taken as complete.
constexpr auto kQuietTime = 1s;
// How long the watcher sleeps when nothing happens.
constexpr int kPollMilliseconds = 200;
// How often a refused folder is looked at again.
constexpr auto kRecheck = 2s;
// A rename into the folder brings a whole file, a close after writing ends one, and the other two
// show a writer at work or a new link. Removals are not reported, so a candidate may be gone by
// the time Take opens it.
constexpr uint32_t kEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE;

// A name the folder's photos may have: no hidden file, no line or field
// break (the entries are lines of tab-separated fields).
bool IsPhotoName(const std::string& name) {
    // The leading dot also rules out "." and "..", which readdir returns. The done and failed
    // folders lie inside the watched folder, so making them raises events here too.
    return !name.empty() && name.front() != '.' && name != kDoneFolder && name != kFailedFolder &&
           name.find_first_of("\t\n") == std::string::npos;
}

// PAPPL 1.3.1 keeps the job name and user name given to
// papplJobCreateWithFile as the job's own, unowned: they must outlive the
// job, so they are kept for the server's life (one copy of each name).
const char* Kept(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> kept;
    std::lock_guard lock(mutex);
    // A std::set does not move its elements when others are inserted, and nothing is erased, so
    // the pointer stays good. A name already present gives the pointer to the earlier copy.
    return kept.insert(text).first->c_str();
}

const char* OwnerName() {
    const passwd* owner = getpwuid(geteuid());
    // getpwuid may reuse its buffer on the next call, so the name has to be copied. A user without
    // a passwd entry is named by number.
    return Kept(owner ? owner->pw_name : std::to_string(geteuid()));
}

// Null when either the printer or the job is gone. Jobs are looked up by id every round, so no job
// pointer is held while PAPPL may delete the job.
pappl_job_t* FindJob(pappl_system_t* system, int printerId, int jobId) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
    return printer ? papplPrinterFindJob(printer, jobId) : nullptr;
}

// The job of a printer whose document is `copy`; 0 for none.
int JobPrintingFrom(pappl_system_t* system, int printerId, const std::string& copy) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
    if (!printer) return 0;
    // PAPPL takes a plain function pointer, so the lambda can capture nothing: what it looks for
    // and what it finds travel through the data pointer.
    struct Search {
        const std::string& copy;
        int found = 0;
    } search{copy};
    papplPrinterIterateAllJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            auto& s = *static_cast<Search*>(data);
            const char* file = papplJobGetFilename(job);
            if (file && s.copy == file) s.found = papplJobGetID(job);
        },
        &search, 1, 0);
    return search.found;
}

// The text that goes with a photo moved to the failed folder. A canceled job with the message "no
// paper" gives "the job was canceled: no paper"; an otherwise failed job without a message gets
// the general sentence.
std::string FailureReason(pappl_job_t* job) {
    const char* message = papplJobGetMessage(job);
    std::string reason = message && *message ? message : "";
    if (papplJobGetState(job) == IPP_JSTATE_CANCELED) {
        return reason.empty() ? "the job was canceled" : "the job was canceled: " + reason;
    }
    return reason.empty() ? "the job ended without a print" : reason;
}

}  // namespace

// Members are initialised in the order of their declaration, so stateFolder_ must be declared
// before entriesFile_, which is built from it.
HotFolders::HotFolders(pappl_system_t* system, fs::path stateFolder)
    : system_(system),
      stateFolder_(std::move(stateFolder)),
      entriesFile_(stateFolder_ / "hot-folder-jobs") {
    // Non-blocking, because ReadEvents reads until nothing is left: a blocking read would then
    // hang the thread while it holds mutex_.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    installed = this;
}

HotFolders::~HotFolders() {
    installed = nullptr;
    quit_ = true;
    // The watches below are freed without mutex_, which is only right once the thread has ended.
    // It sees quit_ after at most one poll timeout and the round under way. Without a successful
    // Start there is nothing to join.
    if (thread_.joinable()) thread_.join();
    for (auto& [id, watch] : watches_) Unwatch(watch);
    if (inotify_ >= 0) close(inotify_);
}

HotFolders* HotFolders::Installed() {
    return installed;
}

void HotFolders::LoadEntries() {
    std::ifstream in(entriesFile_);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // The fields are printer id, job id, device, inode, folder, copy and name, in the order
        // WriteEntries puts them. A line with more or fewer is skipped.
        if (fields.size() != 7) continue;
        Entry entry;
        entry.printerId = std::atoi(fields[0].c_str());
        entry.jobId = std::atoi(fields[1].c_str());
        entry.device = static_cast<dev_t>(std::strtoull(fields[2].c_str(), nullptr, 10));
        entry.inode = static_cast<ino_t>(std::strtoull(fields[3].c_str(), nullptr, 10));
        entry.folder = fields[4];
        entry.copy = fields[5];
        entry.name = fields[6];
        entries_.push_back(entry);
    }
}

// Writes the whole list anew, so the file holds what entries_ holds at this moment. Called with
// mutex_ held. The order of the fields must stay that of LoadEntries.
bool HotFolders::WriteEntries(std::string& error) {
    std::string text;
    for (const Entry& e : entries_) {
        text += std::to_string(e.printerId) + "\t" + std::to_string(e.jobId) + "\t" +
                std::to_string(e.device) + "\t" + std::to_string(e.inode) + "\t" + e.folder + "\t" +
                e.copy + "\t" + e.name + "\n";
    }
    return WriteFileAtomically(
        entriesFile_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

void HotFolders::Recover() {
    std::lock_guard lock(mutex_);
    LoadEntries();
    std::erase_if(entries_, [&](Entry& entry) {
        // Job id 0 means the server ended after Take saved the entry but before it saved the job's
        // id. The job may exist all the same, and is then found by the copy it prints from.
        if (entry.jobId == 0) entry.jobId = JobPrintingFrom(system_, entry.printerId, entry.copy);
        const bool known =
            entry.jobId != 0 && FindJob(system_, entry.printerId, entry.jobId) != nullptr;
        // A copy no job prints from was made by a server killed before it
        // created the job: the photo, still in its folder, is taken again.
        if (!known && entry.copy.rfind((stateFolder_ / "spool").string(), 0) == 0)
            unlink(entry.copy.c_str());
        // Entries of jobs PAPPL no longer knows are dropped; the others are followed to their end
        // by FollowJobs.
        return !known;
    });
    std::string error;
    if (!WriteEntries(error)) papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

void HotFolders::Start() {
    if (inotify_ < 0) {
        papplLog(system_, PAPPL_LOGLEVEL_ERROR, "Hot folders are not watched: %s",
                 std::strerror(errno));
        return;
    }
    thread_ = std::thread(&HotFolders::Run, this);
}

// The pairs are (printer id, job id). Take sets an entry's job id under the same lock that it adds
// the entry with, so the passing id 0 is not seen here.
std::set<std::pair<int, int>> HotFolders::JobIds() {
    std::lock_guard lock(mutex_);
    std::set<std::pair<int, int>> ids;
    for (const Entry& entry : entries_) ids.insert({entry.printerId, entry.jobId});
    return ids;
}

HotFolderStatus HotFolders::Status(int printerId) {
    std::lock_guard lock(mutex_);
    HotFolderStatus status;
    // Uses find, not [], since [] would add an empty watch for a printer that has no hot folder.
    if (auto found = watches_.find(printerId); found != watches_.end()) {
        status.folder = found->second.folder;
        status.problem = found->second.problem;
    }
    for (const Entry& entry : entries_) status.photosPrinting += entry.printerId == printerId;
    return status;
}

void HotFolders::Run() {
    while (!quit_) {
        pollfd watched{inotify_, POLLIN, 0};
        // The timeout matters as much as the events: the end of a quiet time, a changed setting
        // and an ended job raise none. The lock is taken after the sleep, so that other threads do
        // not wait for it.
        poll(&watched, 1, kPollMilliseconds);
        std::lock_guard lock(mutex_);
        // Events are read even when the round stops at the next check: left in the queue, they
        // would make poll return at once each time.
        ReadEvents();
        // Jobs made before the system runs would be filed as ended by it.
        if (!papplSystemIsRunning(system_) || papplSystemIsShutdown(system_)) continue;
        Reconcile();
        TakeReady();
        FollowJobs();
    }
}

void HotFolders::ReadEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    const auto now = Clock::now();
    for (ssize_t got; (got = read(inotify_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Records vary in length: the name follows the fixed part, padded to event->len bytes.
            at += sizeof(inotify_event) + event->len;
            if (event->len == 0) continue;
            auto watch = std::find_if(watches_.begin(), watches_.end(),
                                      [&](const auto& w) { return w.second.wd == event->wd; });
            // Events of a watch just removed can still be in the queue; they match no watch and
            // are dropped.
            if (watch == watches_.end()) continue;
            const std::string name = event->name;
            if (!IsPhotoName(name)) continue;
            Candidate& file = watch->second.files[name];
            // A photo keeps its place in the order from when it was first seen.
            if (file.order == 0) file.order = ++arrivals_;
            if (event->mask & IN_MOVED_TO) {
                // Dated back by the full quiet time, so that TakeReady may take the photo in this
                // same round.
                file.quietSince = now - kQuietTime;
                file.complete = true;
            } else if (event->mask & IN_CLOSE_WRITE) {
                // A program may open the file again right after closing it, so the quiet time
                // still has to pass.
                file.quietSince = now;
                file.complete = true;
            } else {
                // A write after a close leaves the photo complete but starts its quiet time again:
                // closed at 10.0 s and written at 10.6 s, it is not taken before 11.6 s.
                file.quietSince = now;
                // A link is complete when made (and is never read).
                struct stat info {};
                // Making a symbolic link raises no close event, so without this it would never
                // count as complete and Take would never move it to the failed folder.
                if (event->mask & IN_CREATE)
                    file.complete =
                        fstatat(watch->second.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(info.st_mode);
            }
        }
    }
}

// The watches follow the printers' settings.
void HotFolders::Reconcile() {
    std::map<int, std::string> wanted;
    papplSystemIteratePrinters(
        system_,
        [](pappl_printer_t* printer, void* data) {
            // Without a store, or for a deleted printer, nothing is wanted, and the loop below
            // drops the watch.
            EveningStore* store = EveningStore::Installed();
            if (!store || papplPrinterIsDeleted(printer)) return;
            const int id = papplPrinterGetID(printer);
            const std::string folder = store->Of(id).hotFolder;
            if (!folder.empty()) (*static_cast<std::map<int, std::string>*>(data))[id] = folder;
        },
        &wanted);
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (!wanted.contains(it->first)) {
            Unwatch(it->second);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    const auto now = Clock::now();
    for (const auto& [id, folder] : wanted) {
        // A new printer gets an empty watch here; its empty folder name differs from the wanted
        // one, so it is set up at once. A folder with a problem is tried again every two seconds.
        Watch& watch = watches_[id];
        if (watch.folder != folder || (!watch.problem.empty() && now - watch.checked >= kRecheck))
            Rewatch(id, watch, folder);
    }
}

// Can be called repeatedly, as both descriptors become -1. The folder and problem are kept,
// because Rewatch compares them with the new ones.
void HotFolders::Unwatch(Watch& watch) {
    if (watch.wd >= 0) inotify_rm_watch(inotify_, watch.wd);
    if (watch.fd >= 0) close(watch.fd);
    watch.wd = watch.fd = -1;
    watch.files.clear();
}

void HotFolders::Rewatch(int printerId, Watch& watch, const std::string& folder) {
    Unwatch(watch);
    // Worked out before folder and problem are overwritten. A folder that still has a problem at a
    // retry is not logged again every two seconds.
    const bool told = watch.folder == folder && !watch.problem.empty();
    watch.folder = folder;
    watch.checked = Clock::now();
    watch.problem = HotFolderProblem(folder);
    if (watch.problem.empty()) {
        // The path may come to name something else after the check above, so the check is repeated
        // on the opened descriptor.
        watch.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        watch.problem =
            watch.fd < 0 ? HotFolderProblem(folder) : OpenFolderProblem(watch.fd, folder);
    }
    if (watch.problem.empty()) {
        // The folder opened, not whatever its path names later.
        const std::string self = "/proc/self/fd/" + std::to_string(watch.fd);
        watch.wd = inotify_add_watch(inotify_, self.c_str(), kEvents | IN_ONLYDIR);
        if (watch.wd < 0)
            watch.problem =
                "the hot folder " + folder + " cannot be watched: " + std::strerror(errno);
    }
    pappl_printer_t* printer = papplSystemFindPrinter(system_, nullptr, printerId, nullptr);
    if (!watch.problem.empty()) {
        if (watch.fd >= 0) close(watch.fd);
        // With -1 here TakeReady passes over the watch, and the problem text makes Reconcile try
        // again later.
        watch.fd = -1;
        if (printer && !told)
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s: no photo is taken from it",
                            watch.problem.c_str());
        return;
    }
    if (printer)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Watching the hot folder %s.",
                        folder.c_str());
    // Scanned only after the watch is in place: a photo arriving in between is then seen by the
    // listing, by an event or by both. Both lead to one candidate, as files is keyed by name.
    Scan(watch);
}

// The photos already there, oldest first; one written just now is left
// its quiet time.
void HotFolders::Scan(Watch& watch) {
    // A descriptor of its own, since closedir closes it, while watch.fd must stay open for the
    // watch's life.
    const int listing = openat(watch.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) close(listing);
        return;
    }
    struct Found {
        timespec written;
        std::string name;
    };
    std::vector<Found> found;
    while (dirent* entry = readdir(entries)) {
        struct stat info {};
        // Links are not followed and not left out: Take moves them to the failed folder with a
        // reason.
        if (!IsPhotoName(entry->d_name) ||
            fstatat(watch.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(info.st_mode)) {
            continue;
        }
        found.push_back({info.st_mtim, entry->d_name});
    }
    closedir(entries);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
        if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec < b.written.tv_nsec;
        return a.name < b.name;
    });
    const auto now = Clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    for (const Found& file : found) {
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::seconds(file.written.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(file.written.tv_nsec)));
        // Turns a wall-clock file time into an age on the steady clock, held between 0 and 1 s. A
        // photo written 0.3 s ago waits another 0.7 s, one from last week is ready now, and one
        // dated in the future waits the full second.
        const auto age = std::clamp(std::chrono::duration_cast<Clock::duration>(wallNow - written),
                                    Clock::duration::zero(), Clock::duration(kQuietTime));
        Candidate& candidate = watch.files[file.name];
        // Counted as complete because its close may have come before the watch; if it is still
        // being written, the next write event restarts the quiet time.
        candidate = {now - age, true, candidate.order ? candidate.order : ++arrivals_};
    }
}

// The photos that are complete, in the order they arrived: one that is
// complete but not yet quiet holds up those behind it (for a moment); one
// still being written does not.
void HotFolders::TakeReady() {
    struct Ready {
        unsigned long order;
        int printerId;
        std::string name;
    };
    std::vector<Ready> ready;
    const auto now = Clock::now();
    for (auto& [id, watch] : watches_) {
        if (watch.fd < 0) continue;
        // Checked every round, as the folder's owner or permissions can change after it was
        // opened. Its candidates are kept, and the problem text has Reconcile set up the watch
        // again.
        if (std::string problem = OpenFolderProblem(watch.fd, watch.folder); !problem.empty()) {
            watch.problem = problem;
            watch.checked = now;
            continue;
        }
        std::vector<std::pair<unsigned long, std::string>> complete;
        for (const auto& [name, file] : watch.files) {
            if (file.complete) complete.emplace_back(file.order, name);
        }
        std::sort(complete.begin(), complete.end());
        for (const auto& [order, name] : complete) {
            // Stops rather than skips: if the first photo was closed 0.4 s ago, a second one moved
            // in behind it waits the remaining 0.6 s too, and the order holds.
            if (now - watch.files[name].quietSince < kQuietTime) break;
            ready.push_back({order, id, name});
            watch.files.erase(name);
        }
    }
    // arrivals_ counts across all folders, so this puts photos of different printers into one
    // order of arrival.
    std::sort(ready.begin(), ready.end(),
              [](const Ready& a, const Ready& b) { return a.order < b.order; });
    // Done after the loops above, because Take puts a photo it could not copy back among the
    // watch's files.
    for (const Ready& photo : ready) Take(photo.printerId, watches_[photo.printerId], photo.name);
}

void HotFolders::Take(int printerId, Watch& watch, const std::string& name) {
    pappl_printer_t* printer = papplSystemFindPrinter(system_, nullptr, printerId, nullptr);
    if (!printer) return;
    // O_NONBLOCK keeps a named pipe in the folder from blocking the thread at open. O_NOFOLLOW
    // makes a link fail with ELOOP; after another failure, such as a photo already removed, the
    // candidate is simply dropped.
    const int photo =
        openat(watch.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (photo < 0) {
        if (errno == ELOOP) {
            MoveToFailed(watch.fd, name, "a link: the hot folder follows none, it was not read");
        }
        return;
    }
    struct stat info {};
    fstat(photo, &info);
    // A photo stays in the folder while its job prints, so a new event or a new scan can bring it
    // up again; its entry keeps it from printing twice.
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.device == info.st_dev && e.inode == info.st_ino && e.folder == watch.folder;
    });
    const char* format = S_ISREG(info.st_mode) && !known ? SniffFormat(photo) : nullptr;
    if (S_ISREG(info.st_mode) && !known && !format) {
        close(photo);
        MoveToFailed(watch.fd, name, "not a JPEG, PNG or TIFF photo");
        return;
    }
    // What has no format at this point is a photo already entered or something other than a
    // regular file. It stays where it is.
    if (!format) {
        close(photo);
        return;
    }
    const std::string copy = CopyIntoSpool(photo, stateFolder_ / "spool", format);
    close(photo);
    std::string error;
    if (copy.empty()) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                        "The photo %s could not be copied into the spool: it is tried again.",
                        name.c_str());
        // Goes to the back of the order with a new quiet time, so the next try comes a second
        // later and does not hold up the others.
        watch.files[name] = {Clock::now(), true, ++arrivals_};
        return;
    }
    // Saved with job id 0 before the job exists. If the server is killed after creating the job,
    // Recover finds it by the copy; without the entry the photo would be printed again.
    entries_.push_back({printerId, 0, info.st_dev, info.st_ino, watch.folder, copy, name});
    if (!WriteEntries(error)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s: the photo %s is tried again.",
                        error.c_str(), name.c_str());
        entries_.pop_back();
        unlink(copy.c_str());
        watch.files[name] = {Clock::now(), true, ++arrivals_};
        return;
    }
    pappl_job_t* job =
        papplJobCreateWithFile(printer, OwnerName(), format, Kept(name), 0, nullptr, copy.c_str());
    if (!job) {
        entries_.pop_back();
        unlink(copy.c_str());
        WriteEntries(error);
        // Moved away rather than tried again, as a printer that refuses the job would otherwise be
        // offered it without end.
        MoveToFailed(watch.fd, name, "the printer did not take the job");
        return;
    }
    entries_.back().jobId = papplJobGetID(job);
    // Only a warning, since the job already exists: the file still holds the entry with id 0, from
    // which Recover can find the job.
    if (!WriteEntries(error)) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", error.c_str());
    if (StateStore* store = StateStore::Installed()) store->Save();
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "From the hot folder %s.", watch.folder.c_str());
}

void HotFolders::FollowJobs() {
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const Entry& entry) { return Follow(entry); });
    std::string error;
    // Runs several times a second, so the file is written only when an entry has gone.
    if (entries_.size() != before && !WriteEntries(error))
        papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

// Moves the photo of a job that ended; true when its entry is done with.
bool HotFolders::Follow(const Entry& entry) {
    pappl_job_t* job = entry.jobId ? FindJob(system_, entry.printerId, entry.jobId) : nullptr;
    if (!job) return true;  // its printer was deleted: the photo stays
    const ipp_jstate_t state = papplJobGetState(job);
    // The IPP states are ordered: canceled, aborted and completed are the highest, so anything
    // lower is still waiting, printing or stopped.
    if (state < IPP_JSTATE_CANCELED) return false;
    // Opened by the entry's own path, since the printer may have been given another folder while
    // the job printed.
    const int folder = open(entry.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return true;
    struct stat info {};
    // A photo written over the one that printed is another photo.
    const bool same = fstatat(folder, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      info.st_dev == entry.device && info.st_ino == entry.inode;
    // A job that printed before a kill may have come back ended without its
    // document: its mark says it printed.
    PrintedJobs* marks = PrintedJobs::Installed();
    const bool printed = state == IPP_JSTATE_COMPLETED ||
                         (marks && marks->Find(entry.printerId, entry.jobId).has_value());
    if (same && printed) {
        const int done = OpenSubFolder(folder, kDoneFolder);
        if (done >= 0) {
            MoveInto(folder, entry.name, done);
            fsync(done);
            close(done);
        }
    } else if (same) {
        MoveToFailed(folder, entry.name, FailureReason(job));
    }
    // Both folders are flushed before FollowJobs drops the entry from the file. Otherwise a power
    // cut could bring the photo back into the folder without an entry, and it would print again.
    fsync(folder);
    close(folder);
    return true;
}
