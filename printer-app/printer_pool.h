// Several printers as one: a pool is a printer of the application whose
// device URI names its members, other printers of the application
// ("svr47-pool:/booth-a,booth-b"). Clients print to the pool; its jobs wait
// in the pool's queue, and each is handed, oldest first, to a member that
// is idle, accepting, not paused, reports no error and has prints left: a
// job of the member's own queue with a copy of the document and the
// attributes the pool's job named. A member takes one job of the pool at a
// time, and only after its status has been read again since its last one
// ended, so that a member that ran out, jammed or went offline gets no
// more: the jobs still waiting go to the others. A job a member ended
// without a print (its device failed) goes back to the pool for another
// member; anything else ends the pool's job as the member's job ended, with
// its counts: a job is never handed on once it may have printed.
//
// A hand-over outlives a crash or a kill at any point (pool_handoffs.h): the
// member's job starts only once it is in the saved state and in the pool's
// record, and the record keeps it until the pool's job has ended in the
// saved state. At the next start the pool follows the member's job again:
// one still waiting or printing goes on (one cut short prints again from the
// start), one that ended ends the pool's job as it ended, with its counts;
// one that had ended when the server stopped but whose end was not yet
// saved is not printed again, and the pool's job ends with a message that
// whether it printed is not known; one that is gone (a member job the state had
// not saved never started) leaves the pool's job to be handed on, one the
// record names but the member no longer has ends the pool's job with a
// message that whether it printed is not known.
//
// The pool's own queue stays the framework's: its job ends through the
// framework's run of a job (FinishJob), once its member's job has ended.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline constexpr char kPoolScheme[] = "svr47-pool";

// The members named by a pool's device URI, in order; empty for a URI of
// another scheme.
std::vector<std::string> PoolMembersOf(const char* deviceUri);
bool IsPoolPrinter(pappl_printer_t* printer);

// The pool's device, which nothing is written to.
void AddPoolDeviceScheme();

class PrinterPools {
  public:
    // `spool`: where the copies of the documents handed to members go;
    // `record`: the file of the hand-overs. Takes up the hand-overs a
    // server that stopped left.
    PrinterPools(pappl_system_t* system, std::filesystem::path spool, std::filesystem::path record);
    ~PrinterPools();
    PrinterPools(const PrinterPools&) = delete;
    PrinterPools& operator=(const PrinterPools&) = delete;

    static PrinterPools* Installed();
    // Before the state is loaded: gives the member jobs a stopped server
    // left unended their documents back.
    static void PrepareSpool(const std::filesystem::path& spool);

    // For the job queue: nothing for a printer that is not a pool; else the
    // id of the pool's oldest job that can end now (0: none).
    std::optional<int> ReadyJob(pappl_printer_t* printer);
    // In the run of a pool's job: ends it as its member's job ended. Nothing
    // for a job of another printer.
    std::optional<bool> FinishJob(pappl_job_t* job);
    // For the job queue: false for a member's job of a hand-over not yet
    // saved, which must not print before it is.
    bool MayStart(pappl_job_t* job);

  private:
    using Clock = std::chrono::steady_clock;
    using JobKey = std::pair<int, int>;  // printer id, job id
    struct Handoff {
        int memberId = 0;
        int memberJobId = 0;  // 0 while the member's job is being made
        int attempt = 0;
        std::string member;
        bool saved = false;  // in the saved state and the record
    };
    struct Outcome {
        ipp_jstate_t state = IPP_JSTATE_ABORTED;
        int photos = 0, sheets = 0;
        std::string member, message;
        bool unknown = false;  // whether the member printed it
    };

    void Run();
    void Dispatch(int poolId);
    void FollowHandoffs(pappl_printer_t* pool);
    bool MemberIsFree(pappl_printer_t* pool, pappl_printer_t* member);
    void HandOff(pappl_printer_t* pool, pappl_job_t* job, pappl_printer_t* member);
    void SaveHandoffs();
    void ForgetEndedJobs(pappl_printer_t* pool);
    bool WriteRecord();
    void Restore();
    void RestoreFromRecord();
    void RestoreFromCopies();
    void RemoveStrayCopies();
    void NoteEndedUnsaved();

    pappl_system_t* system_;
    std::filesystem::path spool_;
    std::filesystem::path record_;
    std::mutex mutex_;
    std::condition_variable quitChanged_;
    bool quit_ = false;
    std::map<JobKey, Handoff> handoffs_;  // followed now
    std::map<JobKey, Handoff> recorded_;  // in the record file
    // Member jobs a killed server had ended without saving their end: how
    // they ended is not known, so they are not printed again.
    std::set<JobKey> endedUnsaved_;
    std::map<JobKey, Outcome> outcomes_;
    std::map<JobKey, int> attempts_;
    std::map<int, Clock::time_point> memberEnded_;  // by member printer id
    std::thread dispatcher_;
};
