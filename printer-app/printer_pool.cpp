#include "printer-app/printer_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/text/utf16.h"
#include "printer-app/job_counts.h"
#include "printer-app/job_presets.h"
#include "printer-app/job_queue.h"
#include "printer-app/lasting_text.h"
#include "printer-app/pool_handoffs.h"
#include "printer-app/print_units.h"
#include "printer-app/printer_state.h"
#include "printer-app/state_store.h"
#include "printer-app/status_poll.h"
#include "printer-app/vendor_attributes.h"

extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int jobId, const char* username,
                                        const char* format, const char* jobName, ipp_t* attributes);
extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename);

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where a second name of each member's document is kept: the framework
// removes the document as the job completes, and a server killed before
// that end was saved finds the job still printing and its document gone
// (PAPPL 1.3.1 then loads the printer's jobs as not active: none of them
// would ever print). The names go once the job's end is saved.
constexpr char kKeptCopies[] = "pool-kept";
// The documents PrepareSpool put back: of member jobs that had ended.
std::set<std::string> endedBeforeLoad;

// How often the pools look for waiting jobs and free members.
constexpr auto kLookAgain = 200ms;
// How long a member rests after a job of the pool ended before its status
// is read for the next one: the printer reports what the job used.
constexpr auto kSettle = 500ms;
// How often a job that did not print on a member is handed on.
constexpr int kMaxAttempts = 3;

// The reasons that keep a member from taking a job.
constexpr pappl_preason_t kUnavailableReasons = kStatusReasons;

// The job attributes a member's job takes from the pool's: what the job
// asks for of the printer (as a client or a CUPS queue names it).
constexpr const char* kStandardAttributes[] = {
    "copies",
    "media",
    "media-col",
    "orientation-requested",
    "print-quality",
    "print-scaling",
    "finishings",
    "finishings-col",
    "print-color-mode",
    "landscape",
    "PageSize",
    "cupsPrintQuality",
    "cupsFinishingTemplate",
    "ColorModel",
    kPresetAttribute,
};

std::atomic<PrinterPools*> installed{nullptr};

pappl_printer_t* PrinterNamed(pappl_system_t* system, const std::string& name) {
    return papplSystemFindPrinter(system, ("/ipp/print/" + name).c_str(), 0, nullptr);
}

bool HasEnded(pappl_job_t* job) {
    return papplJobGetState(job) >= IPP_JSTATE_CANCELED || papplJobIsCanceled(job);
}

int MediaSheets(pappl_job_t* job) {
    ipp_attribute_t* sheets = papplJobGetAttribute(job, "job-media-sheets-completed");
    return sheets ? ippGetInteger(sheets, 0) : 0;
}

// The member's "RemainPaper" says it has no prints left (a member that
// reports nothing may print).
bool ReportsNoPrintsLeft(const std::string& name) {
    bool reported = false;
    for (const PrintUnitLevel& unit : PrintUnitLevels(ReadRemainPaper(name))) {
        if (unit.capacity > 0 && unit.remaining > 0) return false;
        reported |= unit.capacity > 0;
    }
    return reported;
}

// What the member's status channel reports now is an error.
bool ReportsError(const std::string& name) {
    BidiStatus status{};
    if (!ReadPrinterStatus(Utf8ToUtf16(name), 0, status)) return false;
    std::optional<pappl_preason_t> reasons = ReasonsForStatus(status.ErrorCode);
    return reasons && (*reasons & kUnavailableReasons) != 0;
}

cups_option_t* HandedOptions(pappl_job_t* job, int& count) {
    cups_option_t* options = nullptr;
    count = 0;
    auto hand = [&](const char* name) {
        ipp_attribute_t* attribute = papplJobGetAttribute(job, name);
        if (!attribute) return;
        char text[8192];
        ippAttributeString(attribute, text, sizeof text);
        count = cupsAddOption(name, text, count, &options);
    };
    for (const char* name : kStandardAttributes) hand(name);
    for (const VendorAttribute& attribute : VendorAttributes()) hand(attribute.name);
    return options;
}

void KeepSecondName(const fs::path& copy) {
    std::error_code ec;
    const fs::path kept = copy.parent_path() / kKeptCopies;
    fs::create_directories(kept, ec);
    fs::create_hard_link(copy, kept / copy.filename(), ec);
    if (ec) fs::copy_file(copy, kept / copy.filename(), fs::copy_options::overwrite_existing, ec);
}

// The member's job, made as a Print-Job makes it: PAPPL 1.3.1's
// papplJobCreateWithFile drops the options it is given (the copies and the
// media among them).
pappl_job_t* CreateMemberJob(pappl_printer_t* member, pappl_job_t* job, const fs::path& copy) {
    int count = 0;
    cups_option_t* options = HandedOptions(job, count);
    ipp_t* attributes = ippNew();
    cupsEncodeOptions2(attributes, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    const std::string name = papplJobGetName(job) ? papplJobGetName(job) : "";
    ippAddString(attributes, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    pappl_job_t* handed = _papplJobCreate(
        member, 0, LastingText(papplJobGetUsername(job) ? papplJobGetUsername(job) : ""),
        LastingText(papplJobGetFormat(job) ? papplJobGetFormat(job) : ""), LastingText(name),
        attributes);
    ippDelete(attributes);
    if (handed) _papplJobSubmitFile(handed, copy.c_str());
    return handed;
}

pappl_job_t* ActivePoolJob(pappl_system_t* system, int poolId, int jobId) {
    pappl_printer_t* pool = papplSystemFindPrinter(system, nullptr, poolId, nullptr);
    pappl_job_t* job = pool && IsPoolPrinter(pool) ? papplPrinterFindJob(pool, jobId) : nullptr;
    return job && papplJobGetState(job) < IPP_JSTATE_CANCELED ? job : nullptr;
}

// Every job of every printer that is not a pool.
template <typename Visit>
void ForEachMemberJob(pappl_system_t* system, Visit visit) {
    struct Walk {
        Visit& visit;
    } walk{visit};
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            if (IsPoolPrinter(printer)) return;
            papplPrinterIterateAllJobs(
                printer, [](pappl_job_t* job, void* data) { static_cast<Walk*>(data)->visit(job); },
                data, 1, 0);
        },
        &walk);
}

bool PoolDeviceOpen(pappl_device_t*, const char*, const char*) {
    return true;
}

void PoolDeviceClose(pappl_device_t*) {}

ssize_t PoolDeviceWrite(pappl_device_t* device, const void*, size_t) {
    papplDeviceError(device, "A pool prints on its members only.");
    return -1;
}

}  // namespace

std::vector<std::string> PoolMembersOf(const char* uri) {
    std::vector<std::string> members;
    const std::string prefix = std::string(kPoolScheme) + ":";
    if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) return members;
    std::string list = uri + prefix.size();
    list.erase(0, list.find_first_not_of('/'));
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = std::min(list.find(',', at), list.size());
        if (end > at) members.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return members;
}

bool IsPoolPrinter(pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    const std::size_t length = std::strlen(kPoolScheme);
    return uri && std::strncmp(uri, kPoolScheme, length) == 0 && uri[length] == ':';
}

void AddPoolDeviceScheme() {
    papplDeviceAddScheme(kPoolScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, PoolDeviceOpen,
                         PoolDeviceClose, nullptr, PoolDeviceWrite, nullptr, nullptr);
}

PrinterPools::PrinterPools(pappl_system_t* system, fs::path spool, fs::path record)
    : system_(system), spool_(std::move(spool)), record_(std::move(record)) {
    Restore();
    PrinterPools* none = nullptr;
    [[maybe_unused]] bool first = installed.compare_exchange_strong(none, this);
    assert(first && "one set of pools per process");
    dispatcher_ = std::thread(&PrinterPools::Run, this);
}

PrinterPools::~PrinterPools() {
    installed = nullptr;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        quitChanged_.notify_all();
    }
    dispatcher_.join();
}

PrinterPools* PrinterPools::Installed() {
    return installed;
}

void PrinterPools::Run() {
    std::unique_lock lock(mutex_);
    while (!quitChanged_.wait_for(lock, kLookAgain, [&] { return quit_; })) {
        lock.unlock();
        std::vector<int> pools;
        if (papplSystemIsRunning(system_)) {
            papplSystemIteratePrinters(
                system_,
                [](pappl_printer_t* printer, void* data) {
                    if (IsPoolPrinter(printer) && !papplPrinterIsDeleted(printer))
                        static_cast<std::vector<int>*>(data)->push_back(papplPrinterGetID(printer));
                },
                &pools);
        }
        for (int id : pools) Dispatch(id);
        lock.lock();
    }
}

void PrinterPools::Dispatch(int poolId) {
    // A server that stops hands nothing on: the jobs wait for its next start.
    if (JobQueue* queue = JobQueue::Installed(); !queue || queue->Stopping()) return;
    pappl_printer_t* pool = papplSystemFindPrinter(system_, nullptr, poolId, nullptr);
    if (!pool) return;
    SaveHandoffs();
    FollowHandoffs(pool);
    ForgetEndedJobs(pool);
    // The pool's waiting jobs, oldest first.
    struct Waiting {
        std::vector<int> ids;
        PrinterPools* pools;
        int poolId;
    } waiting{{}, this, poolId};
    papplPrinterIterateActiveJobs(
        pool,
        [](pappl_job_t* job, void* data) {
            auto& w = *static_cast<Waiting*>(data);
            if (papplJobGetState(job) != IPP_JSTATE_PENDING || papplJobIsCanceled(job)) return;
            w.ids.push_back(papplJobGetID(job));
        },
        &waiting, 1, 0);
    std::sort(waiting.ids.begin(), waiting.ids.end());
    const std::vector<std::string> members = PoolMembersOf(papplPrinterGetDeviceURI(pool));
    for (int id : waiting.ids) {
        {
            std::lock_guard lock(mutex_);
            const JobKey key{poolId, id};
            if (handoffs_.count(key) || outcomes_.count(key) || recorded_.count(key)) continue;
        }
        pappl_job_t* job = papplPrinterFindJob(pool, id);
        const char* file = job ? papplJobGetFilename(job) : nullptr;
        if (!file || access(file, R_OK) != 0) continue;  // its document is still arriving
        pappl_printer_t* chosen = nullptr;
        for (const std::string& name : members) {
            pappl_printer_t* member = PrinterNamed(system_, name);
            if (member && MemberIsFree(pool, member)) {
                chosen = member;
                break;
            }
        }
        if (!chosen) return;  // the jobs wait for a member
        HandOff(pool, job, chosen);
    }
}

bool PrinterPools::MemberIsFree(pappl_printer_t* pool, pappl_printer_t* member) {
    if (member == pool || IsPoolPrinter(member) || papplPrinterIsDeleted(member) ||
        papplPrinterGetState(member) == IPP_PSTATE_STOPPED ||
        !papplPrinterIsAcceptingJobs(member) || papplPrinterGetNumberOfActiveJobs(member) > 0 ||
        (papplPrinterGetReasons(member) & kUnavailableReasons) != 0) {
        return false;
    }
    const int id = papplPrinterGetID(member);
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, handoff] : handoffs_) {
            if (handoff.memberId == id) return false;
        }
        auto ended = memberEnded_.find(id);
        if (ended != memberEnded_.end() && Clock::now() < ended->second + kSettle) return false;
    }
    const std::string name = papplPrinterGetName(member);
    return !ReportsNoPrintsLeft(name) && !ReportsError(name);
}

void PrinterPools::HandOff(pappl_printer_t* pool, pappl_job_t* job, pappl_printer_t* member) {
    const JobKey key{papplPrinterGetID(pool), papplJobGetID(job)};
    const std::string name = papplPrinterGetName(member);
    int attempt = 0;
    {
        std::lock_guard lock(mutex_);
        attempt = ++attempts_[key];
        // Known before the member's job exists: it waits until it is saved.
        handoffs_[key] = {papplPrinterGetID(member), 0, attempt, name, false};
    }
    const fs::path source = papplJobGetFilename(job);
    const fs::path copy =
        spool_ / PoolCopyName(key.first, key.second, attempt, source.extension().string());
    std::error_code ec;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    pappl_job_t* handed = nullptr;
    if (ec) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot copy the document for %s: %s", name.c_str(),
                    ec.message().c_str());
    } else {
        KeepSecondName(copy);
        handed = CreateMemberJob(member, job, copy);
        if (!handed) {
            fs::remove(copy, ec);
            fs::remove(copy.parent_path() / kKeptCopies / copy.filename(), ec);
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s did not take the job.", name.c_str());
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (!handed) {
            handoffs_.erase(key);
            return;
        }
        handoffs_[key].memberJobId = papplJobGetID(handed);
    }
    papplJobSetMessage(job, "Printing on %s.", name.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Handed to %s as its job %d.", name.c_str(),
                papplJobGetID(handed));
    SaveHandoffs();
}

// The member's jobs of new hand-overs start once the state holds them (a
// member's job lost with an unsaved state never printed, so its pool job is
// handed on again) and the record names them (a member's job that ended has
// no document left to say which pool job it was).
void PrinterPools::SaveHandoffs() {
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(handoffs_.begin(), handoffs_.end(), [](const auto& entry) {
                return !entry.second.saved && entry.second.memberJobId != 0;
            })) {
            return;
        }
    }
    StateStore* store = StateStore::Installed();
    if (store && !store->Save()) return;  // tried again on the next round
    std::vector<JobKey> confirmed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, handoff] : handoffs_) {
            if (handoff.saved || handoff.memberJobId == 0) continue;
            recorded_[key] = handoff;
            confirmed.push_back(key);
        }
    }
    if (!WriteRecord()) return;
    {
        std::lock_guard lock(mutex_);
        for (const JobKey& key : confirmed) {
            if (auto found = handoffs_.find(key); found != handoffs_.end())
                found->second.saved = true;
        }
    }
    if (JobQueue* queue = JobQueue::Installed()) queue->Wake();
}

bool PrinterPools::WriteRecord() {
    std::vector<PoolHandoff> lines;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, h] : recorded_)
            lines.push_back({key.first, key.second, h.memberId, h.memberJobId, h.attempt});
    }
    std::string error;
    if (WriteHandoffRecord(record_, lines, error)) return true;
    papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    return false;
}

// A hand-over leaves the record only once its pool job's end is in the saved
// state: else a restart finds the pool's job waiting and no word of the
// member's job that printed it.
void PrinterPools::ForgetEndedJobs(pappl_printer_t* pool) {
    const int poolId = papplPrinterGetID(pool);
    std::vector<JobKey> followed, ended;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, handoff] : recorded_) {
            if (key.first == poolId && !handoffs_.count(key) && !outcomes_.count(key))
                followed.push_back(key);
        }
    }
    for (const JobKey& key : followed) {
        pappl_job_t* job = papplPrinterFindJob(pool, key.second);
        if (!job || papplJobGetState(job) >= IPP_JSTATE_CANCELED) ended.push_back(key);
    }
    // The second names of member jobs no longer followed: they have ended.
    std::vector<fs::path> endedCopies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool_ / kKeptCopies, ec)) {
        const std::optional<PoolHandoff> copy = PoolCopyOf(entry.path());
        std::lock_guard lock(mutex_);
        auto known = copy ? handoffs_.find({copy->poolId, copy->jobId}) : handoffs_.end();
        if (known == handoffs_.end() || known->second.attempt != copy->attempt)
            endedCopies.push_back(entry.path());
    }
    if (ended.empty() && endedCopies.empty()) return;
    // Saved whatever the count of changes says: the job's end may be in
    // memory before the framework counts it as a change.
    StateStore* store = StateStore::Installed();
    if (store && !store->Save()) return;
    for (const fs::path& copy : endedCopies) fs::remove(copy, ec);
    if (ended.empty()) return;
    {
        std::lock_guard lock(mutex_);
        for (const JobKey& key : ended) recorded_.erase(key);
    }
    WriteRecord();
}

void PrinterPools::PrepareSpool(const fs::path& spool) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool / kKeptCopies, ec)) {
        const fs::path document = spool / entry.path().filename();
        std::error_code linkError;
        if (!PoolCopyOf(document) || fs::exists(document, linkError)) continue;
        fs::create_hard_link(entry.path(), document, linkError);
        if (!linkError) endedBeforeLoad.insert(document.filename().string());
    }
}

// Their documents were back for the load only: without one, the job queue
// ends each of them instead of printing it again.
void PrinterPools::NoteEndedUnsaved() {
    ForEachMemberJob(system_, [&](pappl_job_t* memberJob) {
        const char* file = papplJobGetFilename(memberJob);
        const std::optional<PoolHandoff> copy = file ? PoolCopyOf(file) : std::nullopt;
        if (!copy || !endedBeforeLoad.count(fs::path(file).filename().string()) ||
            papplJobGetState(memberJob) >= IPP_JSTATE_CANCELED) {
            return;
        }
        std::error_code ec;
        fs::remove(file, ec);
        endedUnsaved_.insert({copy->poolId, copy->jobId});
    });
    endedBeforeLoad.clear();
}

void PrinterPools::FollowHandoffs(pappl_printer_t* pool) {
    const int poolId = papplPrinterGetID(pool);
    std::vector<std::pair<JobKey, Handoff>> handed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : handoffs_) {
            if (entry.first.first == poolId && entry.second.saved) handed.push_back(entry);
        }
    }
    bool ended = false, retried = false;
    for (const auto& [key, handoff] : handed) {
        pappl_job_t* job = papplPrinterFindJob(pool, key.second);
        pappl_printer_t* member =
            papplSystemFindPrinter(system_, nullptr, handoff.memberId, nullptr);
        pappl_job_t* memberJob =
            member ? papplPrinterFindJob(member, handoff.memberJobId) : nullptr;
        if (!job || HasEnded(job)) {
            // Canceled at the pool: the member's job goes too.
            if (memberJob && !HasEnded(memberJob)) papplJobCancel(memberJob);
            std::lock_guard lock(mutex_);
            handoffs_.erase(key);
            attempts_.erase(key);
            continue;
        }
        Outcome outcome;
        outcome.member = handoff.member;
        if (memberJob) {
            if (papplJobGetState(memberJob) < IPP_JSTATE_CANCELED) continue;
            outcome.state = papplJobGetState(memberJob);
            outcome.photos = papplJobGetImpressionsCompleted(memberJob);
            outcome.sheets = MediaSheets(memberJob);
            const char* message = papplJobGetMessage(memberJob);
            outcome.message = message ? message : "";
        } else {
            outcome.unknown = true;
        }
        std::lock_guard lock(mutex_);
        if (endedUnsaved_.erase(key) > 0) outcome.unknown = true;
        if (outcome.unknown) outcome.state = IPP_JSTATE_ABORTED;
        handoffs_.erase(key);
        memberEnded_[handoff.memberId] = Clock::now();
        const bool printedNothing = outcome.state == IPP_JSTATE_ABORTED && outcome.photos == 0 &&
                                    outcome.sheets == 0 && !outcome.unknown;
        if (printedNothing && attempts_[key] < kMaxAttempts) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Not printed on %s (%s): it waits for another.",
                        handoff.member.c_str(), outcome.message.c_str());
            recorded_.erase(key);
            retried = true;
            continue;
        }
        attempts_.erase(key);
        outcomes_[key] = std::move(outcome);
        ended = true;
    }
    if (retried) WriteRecord();
    if (JobQueue* queue = JobQueue::Installed(); ended && queue) queue->Wake();
}

bool PrinterPools::MayStart(pappl_job_t* job) {
    const char* file = papplJobGetFilename(job);
    const std::optional<PoolHandoff> copy = file ? PoolCopyOf(file) : std::nullopt;
    if (!copy) return true;
    std::lock_guard lock(mutex_);
    auto found = handoffs_.find({copy->poolId, copy->jobId});
    return found == handoffs_.end() || found->second.attempt != copy->attempt ||
           found->second.saved;
}

void PrinterPools::Restore() {
    NoteEndedUnsaved();
    RestoreFromRecord();
    RestoreFromCopies();
    RemoveStrayCopies();
    WriteRecord();
}

// The hand-overs whose pool job had not ended in the saved state.
void PrinterPools::RestoreFromRecord() {
    for (const PoolHandoff& h : ReadHandoffRecord(record_)) {
        if (!ActivePoolJob(system_, h.poolId, h.jobId)) continue;
        pappl_printer_t* member = papplSystemFindPrinter(system_, nullptr, h.memberId, nullptr);
        const std::string name = member ? papplPrinterGetName(member) : "its printer";
        const Handoff handoff{h.memberId, h.memberJobId, h.attempt, name, true};
        const JobKey key{h.poolId, h.jobId};
        handoffs_[key] = recorded_[key] = handoff;
        attempts_[key] = h.attempt;
    }
}

// A member's job the saved state holds, which the record had no word of
// yet: it never started, and follows as any other.
void PrinterPools::RestoreFromCopies() {
    std::vector<std::pair<int, int>> orphans;  // member printer id, job id
    ForEachMemberJob(system_, [&](pappl_job_t* memberJob) {
        const char* file = papplJobGetFilename(memberJob);
        std::optional<PoolHandoff> copy = file ? PoolCopyOf(file) : std::nullopt;
        if (!copy || papplJobGetState(memberJob) >= IPP_JSTATE_CANCELED) return;
        const JobKey key{copy->poolId, copy->jobId};
        auto known = handoffs_.find(key);
        if (known != handoffs_.end() && known->second.attempt >= copy->attempt) return;
        if (!ActivePoolJob(system_, copy->poolId, copy->jobId)) {
            orphans.emplace_back(papplPrinterGetID(papplJobGetPrinter(memberJob)),
                                 papplJobGetID(memberJob));
            return;
        }
        pappl_printer_t* member = papplJobGetPrinter(memberJob);
        const Handoff handoff{papplPrinterGetID(member), papplJobGetID(memberJob), copy->attempt,
                              papplPrinterGetName(member), true};
        handoffs_[key] = recorded_[key] = handoff;
        attempts_[key] = copy->attempt;
    });
    // Its pool job ended: canceled at the pool before the member had it.
    for (const auto& [memberId, jobId] : orphans) {
        pappl_printer_t* member = papplSystemFindPrinter(system_, nullptr, memberId, nullptr);
        if (pappl_job_t* job = member ? papplPrinterFindJob(member, jobId) : nullptr)
            papplJobCancel(job);
    }
}

// Copies for member jobs a killed server never made.
void PrinterPools::RemoveStrayCopies() {
    std::vector<std::string> used;
    ForEachMemberJob(system_, [&](pappl_job_t* job) {
        if (const char* file = papplJobGetFilename(job)) used.push_back(fs::path(file).filename());
    });
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool_, ec)) {
        const std::string name = entry.path().filename().string();
        if (PoolCopyOf(name) && std::find(used.begin(), used.end(), name) == used.end())
            fs::remove(entry.path(), ec);
    }
}

std::optional<int> PrinterPools::ReadyJob(pappl_printer_t* printer) {
    if (!IsPoolPrinter(printer)) return std::nullopt;
    const int poolId = papplPrinterGetID(printer);
    // A job a stopped server left ending ends now.
    int leftOver = 0;
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            int& found = *static_cast<int*>(data);
            if (papplJobGetState(job) == IPP_JSTATE_PROCESSING && found == 0)
                found = papplJobGetID(job);
        },
        &leftOver, 1, 0);
    std::lock_guard lock(mutex_);
    // One whose member's job is followed again ends once that has ended.
    if (leftOver != 0 && !handoffs_.count({poolId, leftOver})) return leftOver;
    auto ready = outcomes_.lower_bound({poolId, 0});
    return ready != outcomes_.end() && ready->first.first == poolId ? ready->first.second : 0;
}

std::optional<bool> PrinterPools::FinishJob(pappl_job_t* job) {
    pappl_printer_t* pool = papplJobGetPrinter(job);
    if (!IsPoolPrinter(pool)) return std::nullopt;
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(mutex_);
        auto found = outcomes_.find({papplPrinterGetID(pool), papplJobGetID(job)});
        if (found != outcomes_.end()) {
            outcome = std::move(found->second);
            outcomes_.erase(found);
        }
    }
    if (!outcome) {
        // Handed on before the server stopped, or never kept as a file: it
        // may have printed, so it is not handed on again.
        papplJobSetMessage(job, "%s",
                           papplJobGetFilename(job)
                               ? "The server stopped while a printer of the pool had this job: it "
                                 "is not handed on again."
                               : "A pool takes documents it can keep, not raster streams.");
        return false;
    }
    ReportPrints(job, outcome->photos, outcome->sheets);
    switch (outcome->state) {
        case IPP_JSTATE_COMPLETED:
            papplJobSetMessage(job, "Printed on %s.", outcome->member.c_str());
            return true;
        case IPP_JSTATE_CANCELED:
            papplJobSetMessage(job, "Canceled on %s.", outcome->member.c_str());
            papplJobCancel(job);
            return false;
        default:
            if (outcome->unknown) {
                papplJobSetMessage(job,
                                   "The server stopped as %s ended this job: whether it printed "
                                   "is not known, so it is not printed again.",
                                   outcome->member.c_str());
            } else {
                papplJobSetMessage(job, "Not printed on %s: %s", outcome->member.c_str(),
                                   outcome->message.c_str());
            }
            return false;
    }
}
