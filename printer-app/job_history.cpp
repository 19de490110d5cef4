/*
 * Cuts a printer's list of ended jobs down to its limits by reading PAPPL's printer record at
 * fixed byte offsets. The loaded library is checked first; if it does not match, the framework's
 * own clean-up is called and the record stays untouched. Otherwise one pass over the newest-first
 * list removes surplus document files and collects surplus jobs, and a second pass takes those
 * jobs out of both lists.
 */
#include "printer-app/job_history.h"

#include <link.h>

#include <cstring>
#include <string_view>
#include <vector>

extern "C" void _papplJobRemoveFile(pappl_job_t* job);

namespace {

// Where PAPPL 1.3.1 (Debian 1.3.1-2, x86-64) keeps a printer's job lists and
// limits, read from its disassembly: papplPrinterCreate makes the arrays,
// _papplPrinterCleanJobsNoLock reads them.
struct PrinterLayout131 {
    static constexpr std::size_t kMaxCompletedJobs = 0x4838;  // int
    static constexpr std::size_t kMaxPreservedJobs = 0x483c;  // int
    static constexpr std::size_t kAllJobs = 0x4848;           // cups_array_t*, deletes the job
    static constexpr std::size_t kCompletedJobs = 0x4850;     // cups_array_t*, newest first
};

template <typename Field>
Field& FieldOf(pappl_printer_t* printer, std::size_t offset) {
    return *reinterpret_cast<Field*>(reinterpret_cast<char*>(printer) + offset);
}

// Whether the loaded libpappl is 1.3.1: its read-only data holds the
// version it puts in its Server header.
bool IsPappl131() {
    // The scan runs on the first call only; its answer then holds for the life of the process.
    static const bool found = [] {
        struct Search {
            bool found = false;
        } search;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libpappl.so")) return 0;
                // The closing space keeps a longer number such as 1.3.10 from matching.
                constexpr std::string_view kVersion = "PAPPL/1.3.1 ";
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD || (segment.p_flags & (PF_X | PF_W))) continue;
                    std::string_view bytes(
                        reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                        segment.p_filesz);
                    if (bytes.find(kVersion) != std::string_view::npos)
                        static_cast<Search*>(data)->found = true;
                }
                return 1;
            },
            &search);
        return search.found;
    }();
    return found;
}

}  // namespace

void TrimJobHistory(pappl_printer_t* printer, void (*original)(pappl_printer_t*)) {
    if (!IsPappl131()) return original(printer);
    using Layout = PrinterLayout131;
    cups_array_t* completed = FieldOf<cups_array_t*>(printer, Layout::kCompletedJobs);
    cups_array_t* all = FieldOf<cups_array_t*>(printer, Layout::kAllJobs);
    const int keep = FieldOf<int>(printer, Layout::kMaxCompletedJobs);
    const int preserve = FieldOf<int>(printer, Layout::kMaxPreservedJobs);
    std::vector<pappl_job_t*> dropped;
    // Counts only jobs that stay and still have a file. With a limit of 2 and files on jobs 0, 3
    // and 5, job 5 loses its file.
    int documents = 0;
    const int count = cupsArrayCount(completed);
    for (int i = 0; i < count; ++i) {
        auto* job = static_cast<pappl_job_t*>(cupsArrayIndex(completed, i));
        // A limit of zero or less keeps everything. Surplus jobs are only collected here, since
        // removing one now would shift the indices still to be visited.
        if (keep > 0 && i >= keep) {
            dropped.push_back(job);
        } else if (preserve > 0 && papplJobGetFilename(job) && ++documents > preserve) {
            _papplJobRemoveFile(job);
        }
    }
    for (pappl_job_t* job : dropped) {
        // This list goes first, because the pointer is dead after the next removal.
        cupsArrayRemove(completed, job);
        cupsArrayRemove(all, job);  // the job is deleted with it
    }
}
