// svr47 admin: the control panel of the local spool store. Installs and
// removes drivers, monitors and printers, submits jobs and changes their
// status words, sets printer data values, and lists everything.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"
#include "tools/admin_subcommand.h"
#include "tools/command.h"
#include "tools/usage_error.h"

namespace {

// Parses an admin command line, runs the one chosen subcommand on the spool store and turns its
// outcome into a message and an exit status. RunAdmin builds the parser from kSubcommands; the
// Options functions bind their options to fields of one shared AdminArguments, and the matching
// Run function reads those fields once parsing is over. Names pass through U16 on their way into
// the store, whose result code goes to Report, which has Describe word a failure for stderr. A
// status word or hexadecimal text that cannot be read ends with the usage status before the store
// is called.
std::string Describe(DWORD code, const StoreSpooler& store, const std::string& subject) {
    switch (code) {
        case ERROR_INVALID_PRINTER_NAME:
            return "no printer named \"" + subject + "\"";
        case ERROR_PRINTER_ALREADY_EXISTS:
            return "a printer named \"" + subject + "\" exists already";
        case ERROR_UNKNOWN_PRINTER_DRIVER:
            return "no such printer driver installed";
        case ERROR_PRINTER_DRIVER_IN_USE:
            return "the driver is in use by a printer";
        case ERROR_PRINTER_DRIVER_ALREADY_INSTALLED:
            return "that driver version is installed already";
        case ERROR_UNKNOWN_PRINT_MONITOR:
            return "no monitor named \"" + subject + "\"";
        case ERROR_PRINT_MONITOR_IN_USE:
            return "the monitor is in use by a driver";
        case ERROR_PRINT_MONITOR_ALREADY_INSTALLED:
            return "a monitor named \"" + subject + "\" is installed already";
        case ERROR_INVALID_PARAMETER:
            return "no job " + subject;
        default:
            // A code without a wording of its own falls back on the store's error text, and on the
            // bare number only when that text is empty, for example "error 5".
            return store.ErrorText().empty() ? "error " + std::to_string(code) : store.ErrorText();
    }
}

// Turns a store result into the exit status: 0 without a word on success, otherwise one line on
// stderr and 1. `action` completes "cannot ...", while `subject` is the bare name or job ID that
// Describe puts into its own wording.
int Report(DWORD code, const StoreSpooler& store, const std::string& action,
           const std::string& subject) {
    if (code == ERROR_SUCCESS) return 0;
    std::cerr << "svr47 admin: cannot " << action << ": " << Describe(code, store, subject) << "\n";
    return 1;
}

// A status word from names (printing, printed, deleted, paused, error) or
// numbers; nothing when a word is neither.
std::optional<DWORD> ParseStatus(const std::vector<std::string>& words, std::string& bad) {
    // Each word adds its bits, so order and repeats do not matter: "printing 0x80" gives 0x10 |
    // 0x80 = 0x90.
    DWORD status = 0;
    for (const auto& word : words) {
        if (word == "printing") {
            status |= JOB_STATUS_PRINTING;
        } else if (word == "printed") {
            status |= JOB_STATUS_PRINTED;
        } else if (word == "deleted") {
            status |= JOB_STATUS_DELETED;
        } else if (word == "paused") {
            status |= JOB_STATUS_PAUSED;
        } else if (word == "error") {
            status |= JOB_STATUS_ERROR;
        } else {
            std::size_t used = 0;
            unsigned long long value = 0;
            try {
                // Base 0 takes the number's base from its prefix: 0x10 is 16, 010 is 8 and 10 is
                // ten. `used` receives the count of characters read, which the check below needs.
                value = std::stoull(word, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            // A number must use up the whole word, so "12x" fails with used = 2 against a length
            // of 3. The value must also fit a DWORD; "-1" is refused here because stoull wraps it
            // to a 64-bit value above the limit.
            if (used != word.size() || value > 0xFFFFFFFFull) {
                bad = word;
                return std::nullopt;
            }
            status |= static_cast<DWORD>(value);
        }
    }
    return status;
}

// Names the known bits in the order of the table, so 0x90 reads "printing printed". "queued"
// stands for a status with none of these five bits; List prints the number beside it, where other
// bits still show.
std::string StatusWords(DWORD status) {
    std::string words;
    const std::pair<DWORD, const char*> names[] = {{JOB_STATUS_PAUSED, "paused"},
                                                   {JOB_STATUS_ERROR, "error"},
                                                   {JOB_STATUS_PRINTING, "printing"},
                                                   {JOB_STATUS_PRINTED, "printed"},
                                                   {JOB_STATUS_DELETED, "deleted"}};
    for (const auto& [bit, name] : names) {
        if (status & bit) words += std::string(words.empty() ? "" : " ") + name;
    }
    return words.empty() ? "queued" : words;
}

int List(StoreSpooler& store) {
    StoreData data;
    // The whole store is read before the first line is printed, so a failed read leaves stdout
    // empty.
    if (!store.Read(data)) {
        std::cerr << "svr47 admin: " << store.ErrorText() << "\n";
        return 1;
    }
    std::cout << "store: " << store.Root().string() << "\n";
    std::cout << "monitors:\n";
    for (const auto& m : data.monitors) std::cout << "  " << m.name << " (" << m.file << ")\n";
    std::cout << "drivers:\n";
    for (const auto& d : data.drivers) {
        std::cout << "  " << d.name << " (version " << d.version << ", monitor "
                  << (d.monitor.empty() ? "none" : d.monitor) << ", " << d.files.size()
                  << " files)\n";
    }
    std::cout << "printers:\n";
    for (const auto& p : data.printers) {
        std::cout << "  " << p.name << ": driver \"" << p.driver << "\", port " << p.port;
        for (const auto& [name, value] : p.data) std::cout << ", " << name << "=" << ToHex(value);
        std::cout << "\n";
    }
    std::cout << "jobs:\n";
    for (const auto& j : data.jobs) {
        // "0x", at most eight digits for a DWORD and the terminator take 11 of the 16 characters.
        char status[16];
        std::snprintf(status, sizeof status, "0x%X", j.status);
        std::cout << "  " << j.id << " on " << j.printer << " \"" << j.document << "\" status "
                  << status << " (" << StatusWords(j.status) << ")\n";
    }
    return 0;
}

// The store's calls take UTF-16, while the arguments are UTF-8. The records that List prints are
// narrow strings already and need no conversion back.
std::u16string U16(const std::string& text) {
    return Utf8ToUtf16(text);
}

void AddDriverOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "driver name")->required();
    // No default_val here: without the option the field keeps the 3 it starts with in
    // AdminArguments.
    c.add_option("--version", a.versionToAdd, "driver version");
    c.add_option("--environment", a.environment, "environment")->default_val("Linux x86_64");
    c.add_option("--monitor", a.monitor, "language monitor the driver uses");
    c.add_option("--file", a.files, "driver file (repeat)");
}

int RunAddDriver(StoreSpooler& store, AdminArguments& a) {
    DriverRecord record{U16(a.name), a.versionToAdd, U16(a.environment), U16(a.monitor), {}};
    for (const auto& f : a.files) record.files.push_back(U16(f));
    return Report(store.InstallDriver(record), store, "add driver \"" + a.name + "\"", a.name);
}

void RemoveDriverOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "driver name")->required();
    // Bound to an optional, so an omitted option stays distinct from version 0, and
    // RunRemoveDriver hands that absence on to DeleteDriver.
    c.add_option("--version", a.version, "only this version");
}

int RunRemoveDriver(StoreSpooler& store, AdminArguments& a) {
    return Report(store.DeleteDriver(U16(a.name), a.version), store,
                  "remove driver \"" + a.name + "\"", a.name);
}

void AddMonitorOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "monitor name")->required();
    c.add_option("--file", a.file, "monitor file");
}

int RunAddMonitor(StoreSpooler& store, AdminArguments& a) {
    return Report(store.InstallMonitor({U16(a.name), U16(a.file)}), store,
                  "add monitor \"" + a.name + "\"", a.name);
}

void RemoveMonitorOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "monitor name")->required();
}

int RunRemoveMonitor(StoreSpooler& store, AdminArguments& a) {
    return Report(store.DeleteMonitor(U16(a.name)), store, "remove monitor \"" + a.name + "\"",
                  a.name);
}

void AddPrinterOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "printer name")->required();
    c.add_option("--driver", a.driver, "driver name")->required();
    c.add_option("--port", a.port, "port name")->required();
}

int RunAddPrinter(StoreSpooler& store, AdminArguments& a) {
    PrinterRecord record{U16(a.name), U16(a.driver), U16(a.port), {}, 0};
    return Report(store.InstallPrinter(record), store, "add printer \"" + a.name + "\"", a.name);
}

void RemovePrinterOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("name", a.name, "printer name")->required();
}

int RunRemovePrinter(StoreSpooler& store, AdminArguments& a) {
    return Report(store.DeletePrinter(U16(a.name)), store, "remove printer \"" + a.name + "\"",
                  a.name);
}

void SubmitOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("printer", a.name, "printer name")->required();
    c.add_option("--document", a.document, "document name")->default_val("document");
}

int RunSubmit(StoreSpooler& store, AdminArguments& a) {
    DWORD id = 0;
    DWORD code = store.SubmitJob(U16(a.name), U16(a.document), &id);
    // The ID stands alone on its line, so a script can capture it and pass it to job-status; on
    // failure stdout stays empty.
    if (code == ERROR_SUCCESS) std::cout << id << "\n";
    return Report(code, store, "submit a job to \"" + a.name + "\"", a.name);
}

void JobStatusOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("job", a.job, "job ID")->required();
    c.add_option("status", a.statusWords, "status words (OR-ed together)")->required();
}

int RunJobStatus(StoreSpooler& store, AdminArguments& a) {
    std::string bad;
    auto status = ParseStatus(a.statusWords, bad);
    // Checked before the store is called: one bad word leaves the job's status untouched, even if
    // the words before it were good.
    if (!status) {
        std::cerr << "svr47 admin: \"" << bad << "\" is no status word or number\n";
        return kUsageExitStatus;
    }
    return Report(store.SetJobStatus(a.job, *status), store,
                  "set the status of job " + std::to_string(a.job), std::to_string(a.job));
}

void SetDataOptions(CLI::App& c, AdminArguments& a) {
    c.add_option("printer", a.name, "printer name")->required();
    c.add_option("value-name", a.valueName, "value name, e.g. RemainPaper")->required();
    auto* hexOption = c.add_option("--hex", a.hex, "the value's bytes in hexadecimal");
    // The two forms exclude each other, so RunSetData does not find both filled and its appending
    // cannot mix them.
    c.add_option("--u32", a.words32, "32-bit little-endian numbers (repeat)")->excludes(hexOption);
}

int RunSetData(StoreSpooler& store, AdminArguments& a) {
    std::vector<BYTE> value;
    if (!a.hex.empty() && !FromHex(a.hex, value)) {
        std::cerr << "svr47 admin: --hex \"" << a.hex << "\" is not a hexadecimal byte string\n";
        return kUsageExitStatus;
    }
    for (std::uint32_t w : a.words32) {
        // Lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01, and
        // repeated numbers follow one another.
        for (int shift = 0; shift < 32; shift += 8) value.push_back(static_cast<BYTE>(w >> shift));
    }
    return Report(store.SetPrinterData(U16(a.name), U16(a.valueName), value), store,
                  "set " + a.valueName + " of \"" + a.name + "\"", a.name);
}

int RunList(StoreSpooler& store, AdminArguments&) {
    return List(store);
}

// RunAdmin registers the entries in this order and finds the chosen one again by its index. The
// options and run functions of an entry must agree on the AdminArguments fields they use, since
// nothing else links them. A null options pointer marks a subcommand without options of its own.
constexpr AdminSubcommand kSubcommands[] = {
    {"add-driver", "install a printer driver", AddDriverOptions, RunAddDriver},
    {"remove-driver", "delete a printer driver", RemoveDriverOptions, RunRemoveDriver},
    {"add-monitor", "install a language monitor", AddMonitorOptions, RunAddMonitor},
    {"remove-monitor", "delete a monitor", RemoveMonitorOptions, RunRemoveMonitor},
    {"add-printer", "add a printer", AddPrinterOptions, RunAddPrinter},
    {"remove-printer", "delete a printer and its jobs", RemovePrinterOptions, RunRemovePrinter},
    {"submit", "queue a job on a printer (prints its ID)", SubmitOptions, RunSubmit},
    {"job-status", "set a job's status word: printing, printed, deleted, paused, error or numbers",
     JobStatusOptions, RunJobStatus},
    {"set-data", "set a printer data value", SetDataOptions, RunSetData},
    {"list", "list everything in the store", nullptr, RunList},
    {"install", "install the TREMONTANE SVR47D package as its setup would", InstallOptions,
     RunInstall},
    {"restart", "restart the machine: carry out the delete-at-restart schedule", nullptr,
     RunRestart},
    {"os-version", "show or set the operating-system version the machine reports", OsVersionOptions,
     RunOsVersion},
};

int RunAdmin(int argc, char** argv) {
    CLI::App app("Manages the local spool store: drivers, monitors, printers, jobs, printer data.",
                 argv[0]);
    std::string root;
    app.add_option("--root", root, "store folder (default: SVR47_ROOT or the XDG data home)");
    app.require_subcommand(1);
    app.fallthrough();  // --root may come after the subcommand too
    // Several subcommands bind the same field, such as `name`. Sharing works because exactly one
    // subcommand is accepted and only its run function reads the fields.
    AdminArguments arguments;
    // The parser owns the subcommands; these pointers are kept in the order of kSubcommands so
    // that the loop after parsing can pair them by index.
    std::vector<CLI::App*> commands;
    for (const AdminSubcommand& subcommand : kSubcommands) {
        commands.push_back(app.add_subcommand(subcommand.name, subcommand.help));
        if (subcommand.options) subcommand.options(*commands.back(), arguments);
    }
    // The command line's values reach `root` and `arguments` only here, so the store cannot be
    // opened any earlier; an empty `root` then selects SpoolStoreRoot().
    SVR47_PARSE(app, argc, argv)
    StoreSpooler store(root.empty() ? SpoolStoreRoot() : std::filesystem::path(root));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i]->parsed()) return kSubcommands[i].run(store, arguments);
    }
    return kUsageExitStatus;  // require_subcommand(1) leaves no other way here
}

}  // namespace

SVR47_COMMAND("admin", "manage the local spool store (printers, drivers, jobs, data)", RunAdmin);
