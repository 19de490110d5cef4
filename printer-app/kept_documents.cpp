/*
 * Carries a finished job's document past the spool's own cleanup so that it can be printed again.
 * TakeAside links the spool file under a pending name, JobEnded turns that into a document and
 * options pair or drops it, and Reprint builds a new job from the pair. RemoveExpired clears pairs
 * by age. The files themselves are the only index, so pairs outlive a restart, and mutex_ keeps
 * these steps from seeing each other's half-finished work.
 */
#include "printer-app/kept_documents.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "printer-app/atomic_file.h"
#include "printer-app/job_presets.h"
#include "printer-app/lasting_text.h"
#include "printer-app/vendor_attributes.h"

// C linkage checks no parameter types, so these two declarations must match the PAPPL library that
// is linked.
extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int jobId, const char* username,
                                        const char* format, const char* jobName, ipp_t* attributes);
extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename);

namespace {

namespace fs = std::filesystem;

// Set by the constructor and cleared by the destructor, so one instance at a time is expected.
KeptDocuments* installed = nullptr;

// Keys shared by OptionsOf, which writes them, and ReadOptions, which sorts them out from the
// print options.
constexpr char kUser[] = "user";
constexpr char kFormat[] = "format";
constexpr char kName[] = "job-name";

// The job attributes a job prints with, besides the driver's own.
constexpr const char* kPrintOptions[] = {
    "media",          "media-col",  "print-quality",  "copies",           "orientation-requested",
    "print-scaling",  "finishings", "finishings-col", "print-color-mode", "print-content-optimize",
    kPresetAttribute,
};

// The options file holds one entry a line: a line break inside a job name would otherwise end its
// entry and begin another.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::string OptionsOf(pappl_job_t* job) {
    auto line = [](const std::string& name, const std::string& value) {
        return name + "=" + OneLine(value) + "\n";
    };
    const char* user = papplJobGetUsername(job);
    const char* format = papplJobGetFormat(job);
    const char* name = papplJobGetName(job);
    std::string text = line(kUser, user ? user : "") + line(kFormat, format ? format : "") +
                       line(kName, name ? name : "");
    std::vector<const char*> names(std::begin(kPrintOptions), std::end(kPrintOptions));
    for (const VendorAttribute& attribute : VendorAttributes()) names.push_back(attribute.name);
    for (const char* option : names) {
        ipp_attribute_t* attribute = papplJobGetAttribute(job, option);
        // An option the job did not name stays out of the file, so the reprint does not name it
        // either.
        if (!attribute) continue;
        char value[4096];
        ippAttributeString(attribute, value, sizeof value);
        text += line(option, value);
    }
    return text;
}

// Owns the CUPS option array and frees it at the end of its scope; a copy would free the same
// array twice.
struct KeptOptions {
    std::string user, format, name;
    cups_option_t* options = nullptr;
    int count = 0;
    ~KeptOptions() { cupsFreeOptions(count, options); }
};

bool ReadOptions(const fs::path& path, KeptOptions& kept) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so a value may hold more of them: "media-col={a=1}"
        // gives the name "media-col" and the value "{a=1}".
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == kUser) {
            kept.user = value;
        } else if (name == kFormat) {
            kept.format = value;
        } else if (name == kName) {
            kept.name = value;
        } else {
            // cupsAddOption may move the array and returns the new count, so both are stored back;
            // a name met twice keeps its last value.
            kept.count = cupsAddOption(name.c_str(), value.c_str(), kept.count, &kept.options);
        }
    }
    // Without a format no job can be made from the file, so it counts as unreadable.
    return !kept.format.empty();
}

// PAPPL 1.3.1 keeps the user, format and name a job is created with as the
// pointers it was given: each text is kept for the life of the server (a
// few names for the jobs reprinted).
bool LinkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A hard link cannot be made over an existing name, so a leftover target goes first. When
    // linking fails, as it does across file systems, the bytes are copied.
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (!ec) return true;
    return fs::copy_file(from, to, ec) && !ec;
}

}  // namespace

KeptDocuments::KeptDocuments(fs::path folder, fs::path spool, std::chrono::seconds keep)
    : folder_(std::move(folder)), spool_(std::move(spool)), keep_(keep) {
    installed = this;
    // What a stopped server had taken aside is taken again as its jobs print.
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code removeError;
        if (it->path().extension() == ".pending") fs::remove(it->path(), removeError);
    }
}

KeptDocuments::~KeptDocuments() {
    installed = nullptr;
}

KeptDocuments* KeptDocuments::Installed() {
    return installed;
}

// Printer 2 and job 17 give "printer-2-job-17", to which callers append an extension. The name
// itself holds no dot, which lets RemoveExpired swap extensions.
fs::path KeptDocuments::Base(int printerId, int jobId) const {
    return folder_ / ("printer-" + std::to_string(printerId) + "-job-" + std::to_string(jobId));
}

// A second link keeps the content alive after the framework removes the spool name. With a keep
// time of 0 nothing is taken, and JobEnded then finds nothing to do.
void KeptDocuments::TakeAside(pappl_job_t* job) {
    const char* document = papplJobGetFilename(job);
    if (keep_.count() <= 0 || !document) return;
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const fs::path base = Base(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
    LinkOrCopy(document, base.string() + ".pending");
}

void KeptDocuments::JobEnded(pappl_job_t* job) {
    std::lock_guard lock(mutex_);
    const fs::path base = Base(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
    const fs::path pending = base.string() + ".pending";
    std::error_code ec;
    if (!fs::exists(pending, ec)) return;
    // The job must have reached its final state before this call: in any other state than
    // completed its document is dropped.
    if (papplJobGetState(job) != IPP_JSTATE_COMPLETED) {
        fs::remove(pending, ec);
        return;
    }
    // The document first: options without it are never offered.
    fs::rename(pending, base.string() + ".doc", ec);
    if (ec) return;
    const std::string options = OptionsOf(job);
    std::string error;
    if (!WriteFileAtomically(
            base.string() + ".options",
            {reinterpret_cast<const std::uint8_t*>(options.data()), options.size()}, error)) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The document is not kept for a reprint: %s",
                    error.c_str());
        fs::remove(base.string() + ".doc", ec);
    }
}

// Takes no lock, because Reprint calls it with mutex_ held and that mutex cannot be locked twice
// by one thread.
bool KeptDocuments::IsKept(int printerId, int jobId) {
    const fs::path base = Base(printerId, jobId);
    std::error_code ec;
    return fs::exists(base.string() + ".doc", ec) && fs::exists(base.string() + ".options", ec);
}

int KeptDocuments::Reprint(pappl_printer_t* printer, int jobId, std::string& error) {
    const fs::path base = Base(papplPrinterGetID(printer), jobId);
    KeptOptions kept;
    std::lock_guard lock(mutex_);
    if (!IsKept(papplPrinterGetID(printer), jobId) ||
        !ReadOptions(base.string() + ".options", kept)) {
        error = "The document of job " + std::to_string(jobId) + " is no longer kept.";
        return 0;
    }
    // The framework removes the file it is given once the job has printed:
    // it gets a name of its own in the spool.
    const fs::path copy =
        spool_ / ("reprint-" + std::to_string(getpid()) + "-" + std::to_string(++copies_) + ".doc");
    if (!LinkOrCopy(base.string() + ".doc", copy)) {
        error = "The kept document of job " + std::to_string(jobId) + " could not be read.";
        return 0;
    }
    // PAPPL 1.3.1's papplJobCreateWithFile drops the job's name and
    // options: the job is made as a Print-Job makes it, from its attributes.
    ipp_t* attributes = ippNew();
    cupsEncodeOptions2(attributes, kept.count, kept.options, IPP_TAG_JOB);
    // ReadOptions took the name out of the options, so it is added back on its own.
    ippAddString(attributes, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, kept.name.c_str());
    // The three texts must outlive `kept`, which ends with this call.
    pappl_job_t* job = _papplJobCreate(printer, 0, LastingText(kept.user), LastingText(kept.format),
                                       LastingText(kept.name), attributes);
    ippDelete(attributes);
    if (!job) {
        std::error_code ec;
        // No job will take over the spool copy, so it is removed here.
        fs::remove(copy, ec);
        error = "The printer takes no job now.";
        return 0;
    }
    const int id = papplJobGetID(job);
    _papplJobSubmitFile(job, copy.c_str());
    return id;
}

void KeptDocuments::RemoveExpired() {
    // Held over both passes: between JobEnded's rename and its options file, a new document would
    // look like an orphan to the second pass.
    std::lock_guard lock(mutex_);
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (auto it = fs::directory_iterator(folder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        if (path.extension() != ".options") continue;
        std::error_code timeError;
        const auto written = fs::last_write_time(path, timeError);
        // Age counts from the options file, written as the job ended; a linked document carries
        // the spool file's time instead. At 24 hours, a pair 86399 seconds old stays and one of
        // 86400 goes.
        if (timeError || now - written < keep_) continue;
        fs::path document = path;
        document.replace_extension(".doc");
        // If only the document goes, the options left alone are not offered, and the next call
        // removes them.
        fs::remove(document, timeError);
        fs::remove(path, timeError);
    }
    // A document whose options never came (a crash in between).
    for (auto it = fs::directory_iterator(folder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        fs::path options = it->path();
        if (options.extension() != ".doc") continue;
        options.replace_extension(".options");
        std::error_code removeError;
        if (!fs::exists(options, removeError)) fs::remove(it->path(), removeError);
    }
}

bool KeptDocuments::RemoveExpiredNow(pappl_system_t*, void* data) {
    static_cast<KeptDocuments*>(data)->RemoveExpired();
    // True keeps the PAPPL timer running.
    return true;
}
