// The documents of completed jobs, kept for a reprint for a time the owner
// sets when the server starts (keep-documents-hours, 24 by default; 0 keeps
// none). Each kept job is two files in the state folder's kept-documents
// folder: "printer-P-job-J.options" (the job's name, user, format and the
// options it printed with) and "printer-P-job-J.doc" (its document, a hard
// link to the spool file when it can be one), written so that a crash
// leaves a whole pair or a document alone, which is not offered (and goes
// at the next check). Once the
// time is over both go, checked once a minute.
//
// A raster document printed while it arrived is not kept by the framework,
// so it is not kept here either.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

class KeptDocuments {
  public:
    KeptDocuments(std::filesystem::path folder, std::filesystem::path spool,
                  std::chrono::seconds keep);
    ~KeptDocuments();
    KeptDocuments(const KeptDocuments&) = delete;
    KeptDocuments& operator=(const KeptDocuments&) = delete;

    // The documents of the running server; null before it is set up.
    static KeptDocuments* Installed();

    // The framework removes a job's document as it completes: it is taken
    // aside as the job starts to print ("...job-J.pending"), kept when the
    // job has completed, and dropped when it ended otherwise.
    void TakeAside(pappl_job_t* job);
    void JobEnded(pappl_job_t* job);
    // Whether the document of job `jobId` of `printerId` is kept.
    bool IsKept(int printerId, int jobId);
    // A new job of `printer` printing the kept document of `jobId` as it
    // printed; its id, or 0 with `error`.
    int Reprint(pappl_printer_t* printer, int jobId, std::string& error);
    // Removes the documents whose time is over.
    void RemoveExpired();

    // A timer callback of the system: `data` is the KeptDocuments.
    static bool RemoveExpiredNow(pappl_system_t*, void* data);

  private:
    std::filesystem::path Base(int printerId, int jobId) const;

    std::filesystem::path folder_;
    std::filesystem::path spool_;
    std::chrono::seconds keep_;
    std::mutex mutex_;
    unsigned long copies_ = 0;  // names of the spool copies made
};
