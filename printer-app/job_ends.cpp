/*
 * Writes a row of the print record when a job ends, and tells the kept documents when a job starts
 * and ends. NoteJobUnit must have been called while the job's settings were at hand, because
 * JobEvent only looks the unit up. The units are shared between threads under one lock, and a
 * job's unit is dropped once its row is written.
 */
#include "printer-app/job_ends.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "printer-app/kept_documents.h"
#include "printer-app/print_record.h"
#include "printer-app/vendor_attributes.h"

namespace {

constexpr char kOutputPlace[] = "svr47-output-place";
constexpr char kAutoUnit[] = "auto";

// Zero when the job has no such attribute, as for a job that never reported a sheet.
int SheetsOf(pappl_job_t* job) {
    ipp_attribute_t* sheets = papplJobGetAttribute(job, "job-media-sheets-completed");
    return sheets ? ippGetInteger(sheets, 0) : 0;
}

JobOutcome OutcomeOf(pappl_job_t* job) {
    switch (papplJobGetState(job)) {
        case IPP_JSTATE_COMPLETED:
            return JobOutcome::Completed;
        case IPP_JSTATE_CANCELED:
            return JobOutcome::Canceled;
        default:
            return JobOutcome::Failed;
    }
}

// The unit each printing job's settings chose, noted when it started: the
// job's end is told inside PAPPL's locks of the job, where building its
// settings again would wait for the print host, whose job may be waiting for
// those locks.
std::mutex unitsLock;
// The values are not copies: each points to a keyword of the vendor attributes or to kAutoUnit,
// which must outlive the entry.
std::map<std::pair<int, int>, const char*> jobUnits;

// Job ids are counted per printer, so the printer's id is needed to tell two jobs apart.
std::pair<int, int> JobKey(pappl_job_t* job) {
    return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

void ForgetJobUnit(pappl_job_t* job) {
    std::lock_guard lock(unitsLock);
    jobUnits.erase(JobKey(job));
}

void RecordEnd(pappl_printer_t* printer, pappl_job_t* job) {
    PrintRecord* record = PrintRecord::Installed();
    if (!record) return;
    // A job without a completion time is put on today's row.
    time_t ended = papplJobGetTimeCompleted(job);
    RecordRow row{PrintRecord::DayOf(ended ? ended : time(nullptr)),
                  PrintUnitOf(job),
                  {.prints = SheetsOf(job), .photos = papplJobGetImpressionsCompleted(job)}};
    std::string error;
    if (!record->Add(papplPrinterGetID(printer), row, OutcomeOf(job), error)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The print record could not be written: %s",
                    error.c_str());
    }
}

void JobEvent(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
              void*) {
    if (!job || !printer) return;
    KeptDocuments* kept = KeptDocuments::Installed();
    if ((event & PAPPL_EVENT_JOB_STATE_CHANGED) && papplJobGetState(job) == IPP_JSTATE_PROCESSING &&
        kept) {
        kept->TakeAside(job);
    }
    if (!(event & PAPPL_EVENT_JOB_COMPLETED)) return;
    // The order matters: RecordEnd asks for the unit, which would read as "auto" once forgotten.
    RecordEnd(printer, job);
    ForgetJobUnit(job);
    if (kept) kept->JobEnded(job);
}

}  // namespace

void NoteJobUnit(pappl_job_t* job, const PDDevMode& record) {
    const char* unit = kAutoUnit;
    const VendorAttribute* place = FindVendorAttribute(kOutputPlace);
    const VendorValue value = place ? VendorValueOfRecord(*place, record) : VendorValue{};
    // With three choices the values 0 to 2 pick a keyword; -1 or 3 leaves "auto".
    if (place && value.value >= 0 && value.value < static_cast<long long>(place->choices.size()))
        unit = place->choices[static_cast<std::size_t>(value.value)].keyword;
    std::lock_guard lock(unitsLock);
    jobUnits[JobKey(job)] = unit;
}

const char* PrintUnitOf(pappl_job_t* job) {
    std::lock_guard lock(unitsLock);
    auto found = jobUnits.find(JobKey(job));
    // A job that ended before its unit was noted, such as one canceled while waiting, counts under
    // "auto".
    return found == jobUnits.end() ? kAutoUnit : found->second;
}

void FollowJobEnds(pappl_system_t* system) {
    papplSystemSetEventCallback(system, JobEvent, nullptr);
}
