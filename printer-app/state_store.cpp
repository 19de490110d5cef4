#include "printer-app/state_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "printer-app/atomic_file.h"
#include "printer-app/job_attribute_files.h"

namespace {

std::atomic<StateStore*> installed{nullptr};

// The printers the state holds: a printer deleted while it prints is left
// out.
int PrinterCount(pappl_system_t* system) {
    int count = 0;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            if (!papplPrinterIsDeleted(printer)) ++*static_cast<int*>(data);
        },
        &count);
    return count;
}

int LinesStartingWith(std::string_view text, std::string_view start) {
    int count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, start.size(), start) == 0) ++count;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return count;
}

// Whether the framework's state text is whole: PAPPL 1.3.1 writes it
// through a buffer whose last write it does not check, so a full disk cuts
// it short without a word. Every printer of the system is in it as one
// <Printer> ... </Printer> block, which is what follows the few lines of the
// system's own, and the text ends with a line's end.
bool IsWholeState(std::string_view text, int printers) {
    return !text.empty() && text.back() == '\n' &&
           LinesStartingWith(text, "<Printer ") == printers &&
           LinesStartingWith(text, "</Printer>") == printers;
}

// What the framework writes for the state, in a file of the state folder
// that nothing reads; its text, when whole.
bool GatherState(pappl_system_t* system, const std::filesystem::path& folder, std::string& text,
                 std::string& error) {
    std::string scratch = (folder / ".gather.XXXXXX").string();
    int fd = mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0) {
        error = folder.string() + ": the state cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    close(fd);
    const int printers = PrinterCount(system);
    bool gathered = papplSystemSaveState(system, scratch.c_str());
    std::ifstream in(scratch, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
    unlink(scratch.c_str());
    // A printer added or deleted meanwhile makes the count differ: the next
    // save has it.
    if (!gathered || !IsWholeState(text, printers) || printers != PrinterCount(system)) {
        error = folder.string() + ": the state cannot be written in full (the disk may be full)";
        return false;
    }
    return true;
}

}  // namespace

StateStore::StateStore(pappl_system_t* system, std::filesystem::path file,
                       std::filesystem::path spool)
    : system_(system), file_(std::move(file)), spool_(std::move(spool)) {
    StateStore* none = nullptr;
    [[maybe_unused]] bool first = installed.compare_exchange_strong(none, this);
    assert(first && "one state store per process");
}

StateStore::~StateStore() {
    installed = nullptr;
}

StateStore* StateStore::Installed() {
    return installed;
}

void StateStore::Load() {
    std::error_code ec;
    // Left by a save that a crash cut short; the state file is whole.
    std::string stale = ".";
    stale += file_.filename().string();
    stale += '.';
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(stale, 0) == 0 || name.rfind(".gather.", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
    MendJobAttributeFiles(spool_);
    if (std::filesystem::exists(file_, ec)) papplSystemLoadState(system_, file_.c_str());
    std::lock_guard lock(mutex_);
    saved_ = changes_;  // what was loaded is what the file holds
}

bool StateStore::Save() {
    std::lock_guard lock(mutex_);
    const unsigned long changes = changes_;
    std::string error;
    if (!Write(error)) {
        if (error != problem_) papplLog(system_, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        SetProblem(error);
        return false;
    }
    if (!problem_.empty()) papplLog(system_, PAPPL_LOGLEVEL_INFO, "The state is saved again.");
    SetProblem({});
    saved_ = changes;
    return true;
}

bool StateStore::SaveIfChanged() {
    {
        std::lock_guard lock(mutex_);
        if (changes_ == saved_ && problem_.empty()) return true;
    }
    return Save();
}

std::string StateStore::Problem() {
    std::lock_guard lock(mutex_);
    return problem_;
}

bool StateStore::Write(std::string& error) {
    std::string text;
    if (!GatherState(system_, file_.parent_path(), text, error)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!WriteFileAtomically(file_, {bytes, text.size()}, error)) return false;
    KeepJobAttributeFiles(spool_);
    return true;
}

void StateStore::SetProblem(const std::string& problem) {
    problem_ = problem;
    unsaved_ = !problem.empty();
}
