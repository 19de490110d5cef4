// svr47 admin: the control panel of the local spool store. Installs and
// removes drivers, monitors and printers, submits jobs and changes their
// status words, sets printer data values, and lists everything.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"
#include "tools/admin_extension.h"
#include "tools/command.h"
#include "tools/usage_error.h"

namespace {

// Turns one command line into one operation on the spool store and the result into an exit code.
// RunAdmin declares the subcommands, parses, opens the store, offers the call to the extensions
// and then looks for its own subcommand. Most operations return an error code, which Report passes
// to Describe for a message about the name or job concerned; codes without their own wording show
// the store's error text or, if that is empty, the number. A refused operation exits with 1, a
// malformed status word or hex value with 2.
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
            return store.ErrorText().empty() ? "error " + std::to_string(code) : store.ErrorText();
    }
}

// Success prints nothing, so callers can return this call directly. The store comes by reference
// because Describe may ask it for its error text after the operation.
int Report(DWORD code, const StoreSpooler& store, const std::string& action,
           const std::string& subject) {
    if (code == ERROR_SUCCESS) return 0;
    std::cerr << "svr47 admin: cannot " << action << ": " << Describe(code, store, subject) << "\n";
    return 1;
}

// A status word from names (printing, printed, deleted, paused, error) or
// numbers; nothing when a word is neither.
std::optional<DWORD> ParseStatus(const std::vector<std::string>& words, std::string& bad) {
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
                // Base 0 lets the prefix decide: 0x10 is 16, 010 is 8 and 10 is 10.
                value = std::stoull(word, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            // used is the number of characters read, so 12abc, with 2 of 5, is refused, as is
            // 0x100000000, which does not fit 32 bits. The first bad word goes back to the caller,
            // and the status gathered so far is dropped.
            if (used != word.size() || value > 0xFFFFFFFFull) {
                bad = word;
                return std::nullopt;
            }
            // Words are OR-ed, so 1 and 2 make 3 and a repeated word changes nothing.
            status |= static_cast<DWORD>(value);
        }
    }
    return status;
}

// Names come out in the order of the table below. Bits without a name are left out, and a word
// with none of the named bits reads as queued, so only the number List prints beside the names
// shows the whole status.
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
    // Everything below is printed from this one reading of the store; if it fails, nothing reaches
    // standard output.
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
        // Room for 0x, eight digits and the terminator, 11 characters at most.
        char status[16];
        std::snprintf(status, sizeof status, "0x%X", j.status);
        std::cout << "  " << j.id << " on " << j.printer << " \"" << j.document << "\" status "
                  << status << " (" << StatusWords(j.status) << ")\n";
    }
    return 0;
}

int RunAdmin(int argc, char** argv) {
    CLI::App app("Manages the local spool store: drivers, monitors, printers, jobs, printer data.",
                 argv[0]);
    std::string root;
    app.add_option("--root", root, "store folder (default: SVR47_ROOT or the XDG data home)");
    app.require_subcommand(1);
    app.fallthrough();  // --root may come after the subcommand too

    // The options write into these variables while parsing, and several subcommands share one:
    // name is a driver, monitor or printer, and file is a monitor file or, for set-data, the value
    // name. Sharing works because exactly one subcommand is accepted per call.
    std::string name, driver, port, monitor, file, environment, document, hex;
    // Removing must tell a missing version from a given one, so it needs an optional; adding falls
    // back to 3 and has its own variable.
    std::optional<DWORD> version;
    DWORD versionToAdd = 3;
    std::vector<std::string> files, words;
    std::vector<std::uint32_t> words32;
    DWORD job = 0;

    auto* addDriver = app.add_subcommand("add-driver", "install a printer driver");
    addDriver->add_option("name", name, "driver name")->required();
    addDriver->add_option("--version", versionToAdd, "driver version");
    addDriver->add_option("--environment", environment, "environment")->default_val("Linux x86_64");
    addDriver->add_option("--monitor", monitor, "language monitor the driver uses");
    addDriver->add_option("--file", files, "driver file (repeat)");
    auto* removeDriver = app.add_subcommand("remove-driver", "delete a printer driver");
    removeDriver->add_option("name", name, "driver name")->required();
    removeDriver->add_option("--version", version, "only this version");
    auto* addMonitor = app.add_subcommand("add-monitor", "install a language monitor");
    addMonitor->add_option("name", name, "monitor name")->required();
    addMonitor->add_option("--file", file, "monitor file");
    auto* removeMonitor = app.add_subcommand("remove-monitor", "delete a monitor");
    removeMonitor->add_option("name", name, "monitor name")->required();
    auto* addPrinter = app.add_subcommand("add-printer", "add a printer");
    addPrinter->add_option("name", name, "printer name")->required();
    addPrinter->add_option("--driver", driver, "driver name")->required();
    addPrinter->add_option("--port", port, "port name")->required();
    auto* removePrinter = app.add_subcommand("remove-printer", "delete a printer and its jobs");
    removePrinter->add_option("name", name, "printer name")->required();
    auto* submit = app.add_subcommand("submit", "queue a job on a printer (prints its ID)");
    submit->add_option("printer", name, "printer name")->required();
    submit->add_option("--document", document, "document name")->default_val("document");
    auto* jobStatus = app.add_subcommand(
        "job-status",
        "set a job's status word: printing, printed, deleted, paused, error or numbers");
    jobStatus->add_option("job", job, "job ID")->required();
    jobStatus->add_option("status", words, "status words (OR-ed together)")->required();
    auto* setData = app.add_subcommand("set-data", "set a printer data value");
    setData->add_option("printer", name, "printer name")->required();
    setData->add_option("value-name", file, "value name, e.g. RemainPaper")->required();
    auto* hexOption = setData->add_option("--hex", hex, "the value's bytes in hexadecimal");
    // The two forms of a value exclude each other, so the bytes come from one of them and never
    // from a mixture.
    setData->add_option("--u32", words32, "32-bit little-endian numbers (repeat)")
        ->excludes(hexOption);
    app.add_subcommand("list", "list everything in the store");
    // Extensions have to be added before parsing, as CLI11 refuses a subcommand it does not know.
    AdminExtensions extensions = AddAdminExtensions(app);

    // Parsing comes first because --root decides which store is opened.
    SVR47_PARSE(app, argc, argv)
    StoreSpooler store(root.empty() ? SpoolStoreRoot() : std::filesystem::path(root));
    auto u16 = [](const std::string& s) { return Utf8ToUtf16(s); };
    // A chosen extension ends the command here with its own code, even when that is 0, so the
    // built-in subcommands are not looked at.
    if (int code = 0; RunChosenAdminExtension(extensions, store, code)) return code;

    if (addDriver->parsed()) {
        DriverRecord record{u16(name), versionToAdd, u16(environment), u16(monitor), {}};
        for (const auto& f : files) record.files.push_back(u16(f));
        return Report(store.InstallDriver(record), store, "add driver \"" + name + "\"", name);
    }
    if (removeDriver->parsed()) {
        return Report(store.DeleteDriver(u16(name), version), store,
                      "remove driver \"" + name + "\"", name);
    }
    if (addMonitor->parsed()) {
        return Report(store.InstallMonitor({u16(name), u16(file)}), store,
                      "add monitor \"" + name + "\"", name);
    }
    if (removeMonitor->parsed()) {
        return Report(store.DeleteMonitor(u16(name)), store, "remove monitor \"" + name + "\"",
                      name);
    }
    if (addPrinter->parsed()) {
        PrinterRecord record{u16(name), u16(driver), u16(port), {}, 0};
        return Report(store.InstallPrinter(record), store, "add printer \"" + name + "\"", name);
    }
    if (removePrinter->parsed()) {
        return Report(store.DeletePrinter(u16(name)), store, "remove printer \"" + name + "\"",
                      name);
    }
    if (submit->parsed()) {
        DWORD id = 0;
        DWORD code = store.SubmitJob(u16(name), u16(document), &id);
        // The ID stands alone on standard output, and only when the job was queued, so a script
        // can read it.
        if (code == ERROR_SUCCESS) std::cout << id << "\n";
        return Report(code, store, "submit a job to \"" + name + "\"", name);
    }
    if (jobStatus->parsed()) {
        std::string bad;
        auto status = ParseStatus(words, bad);
        // A bad word ends the command before the store is asked to change anything.
        if (!status) {
            std::cerr << "svr47 admin: \"" << bad << "\" is no status word or number\n";
            return 2;
        }
        return Report(store.SetJobStatus(job, *status), store,
                      "set the status of job " + std::to_string(job), std::to_string(job));
    }
    if (setData->parsed()) {
        std::vector<BYTE> value;
        // An empty --hex is not parsed; like giving neither option, it leaves value empty, and the
        // empty value is handed to the store.
        if (!hex.empty() && !FromHex(hex, value)) {
            std::cerr << "svr47 admin: --hex \"" << hex << "\" is not a hexadecimal byte string\n";
            return 2;
        }
        // Lowest byte first: 258 is 0x102 and adds 02 01 00 00. The cast keeps the low 8 bits of
        // each shifted number, and several numbers follow one another in the order given.
        for (std::uint32_t w : words32) {
            for (int shift = 0; shift < 32; shift += 8)
                value.push_back(static_cast<BYTE>(w >> shift));
        }
        return Report(store.SetPrinterData(u16(name), u16(file), value), store,
                      "set " + file + " of \"" + name + "\"", name);
    }
    // Of the subcommands declared here only list is left, since a call without one does not get
    // past parsing.
    return List(store);
}

}  // namespace

SVR47_COMMAND("admin", "manage the local spool store (printers, drivers, jobs, data)", RunAdmin);
