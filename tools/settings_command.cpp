// svr47 settings: shows, defaults, sets and merges settings records
// (2364-byte files) with the drivers' own record holder, the way the drivers
// rebuild a record an application hands in. `set` takes the settings as
// svr47 print names them, or the record's own fields.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "common/devmode_holder.h"
#include "common/resources.h"
#include "common/string_table.h"
#include "platform/spool/spool.h"
#include "platform/text/utf16.h"
#include "printhost/devmode_edits.h"
#include "printhost/devmode_fields.h"
#include "printhost/print_options.h"
#include "printhost/settings_files.h"
#include "render/render_resources.h"
#include "tools/command.h"
#include "tools/interface_library.h"
#include "tools/settings_show.h"
#include "tools/usage_error.h"

namespace {

constexpr char16_t kDefaultPrinterName[] = u"SVR47D";

// A printer of the model, with the rendering library's resources as the
// tables of the model, for the life of one command. Its holder takes the
// printer's stored record directly: no spooler is asked.
class ModelPrinter {
  public:
    ModelPrinter(std::u16string name, const PDDevMode* stored)
        : name_(std::move(name)),
          stored_(stored),
          module_(CreateTableModule(RenderResourceTable(),
                                    SVR47_DEFAULT_DRIVER_DIR "/libSVR47NK.so")) {}
    ~ModelPrinter() { FreeLibraryModule(module_); }
    ModelPrinter(const ModelPrinter&) = delete;
    ModelPrinter& operator=(const ModelPrinter&) = delete;

    HMODULE Module() const { return module_; }
    // The printer's defaults: its stored record, or the model's.
    bool LoadDefaults(PDDevModeHolder& holder) const {
        const std::u16string driver = Utf8ToUtf16(EnglishString(kStringModelName));
        return holder.LoadDefaults(stored_, name_.c_str(), driver.c_str());
    }

  private:
    std::u16string name_;
    const PDDevMode* stored_;
    HMODULE module_;
};

// The printer a record was made for, or the model's usual name.
std::u16string PrinterNameOf(const PDDevMode& record) {
    std::string name = DeviceName(record);
    return name.empty() ? kDefaultPrinterName : Utf8ToUtf16(name);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "svr47 settings: %s\n", message.c_str());
    return 1;
}

// The record's edits for settings named as svr47 print names them.
bool OptionEditsOf(const PrintOptions& options, const PDPrinterInfo& model,
                   std::vector<FieldEdit>& edits, std::string& error) {
    std::vector<OptionEdit> optionEdits;
    OrientationChoice orientation{};
    return OptionsToEdits(options, optionEdits, orientation, error, OptionSpelling::Assignment) &&
           CheckOptionEdits(optionEdits, model, edits, error);
}

int Write(const std::string& path, const PDDevMode& record) {
    std::string error;
    if (!WriteOutputFile(path, &record, sizeof record, error)) return Fail(error);
    // Standard output carries the record itself.
    if (path != "-") std::printf("wrote %s (%zu bytes)\n", path.c_str(), sizeof record);
    return 0;
}

int RunDefaults(const std::string& out) {
    ModelPrinter printer(kDefaultPrinterName, nullptr);
    PDDevModeHolder holder(printer.Module(), HANDLE{nullptr});
    PDDevMode record{};
    if (!printer.LoadDefaults(holder) || !holder.CopyOut(&record)) {
        return Fail("the model's defaults could not be built");
    }
    return Write(out, record);
}

int RunShow(const std::string& file, bool json) {
    PDDevMode record{};
    std::string error;
    if (!ReadRecordFile(file, record, error)) return Fail(error);
    if (json) {
        // Two-space indent, with non-ASCII text kept as it is. The replace handler puts U+FFFD for
        // bytes that are not valid UTF-8, where the default handler would throw on such a device
        // name.
        std::string text =
            RecordJson(record).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    } else {
        PrintRecord(record, stdout);
    }
    return 0;
}

// The on/off settings given as flags.
struct SetFlags {
    bool finish = false, noFinish = false, colorMatching = false, noColorMatching = false;
};

// The edits of one assignment: a setting as svr47 print names it
// ("paper=5x7", "finish=matte"), or a field of the record ("dmPaperSize=504").
bool AddEdits(const std::string& assignment, const PDPrinterInfo& model,
              std::vector<FieldEdit>& edits, std::string& error) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
        error = "'" + assignment + "' is not name=value: write a setting (" + AssignableNames() +
                ": paper=5x7 finish=matte) or a field 'svr47 settings show' lists";
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    PrintOptions options;
    if (AssignOption(name, assignment.substr(equals + 1), options, error)) {
        return OptionEditsOf(options, model, edits, error);
    }
    if (!error.empty()) return false;
    if (!FindField(name)) {
        error = "no setting or field '" + name + "': write a setting (" + AssignableNames() +
                ") or a field 'svr47 settings show' lists";
        return false;
    }
    return ParseEdits({assignment}, model, edits, error);
}

// The edited record goes in the way an application hands one in: merged into
// the record itself as the printer's stored one, so that the derived fields
// follow and every field the edits leave alone keeps its value, also when the
// record's dmFields does not mark it.
int RunSet(const std::string& file, const std::vector<std::string>& assignments,
           const SetFlags& flags, const std::string& out) {
    PDDevMode edited{};
    std::string error;
    if (!ReadRecordFile(file, edited, error)) return Fail(error);
    const PDDevMode original = edited;
    ModelPrinter printer(PrinterNameOf(original), &original);
    PDResPrinter model(edited.modelIndex, printer.Module());
    if (!model.Info()) {
        return Fail(file + ": modelIndex " + std::to_string(edited.modelIndex) +
                    " is not a model of this driver");
    }
    std::vector<FieldEdit> edits;
    for (const std::string& assignment : assignments) {
        if (!AddEdits(assignment, *model.Info(), edits, error)) return Fail(error);
    }
    PrintOptions flagged;
    flagged.finish = flags.finish;
    flagged.noFinish = flags.noFinish;
    flagged.colorMatching = flags.colorMatching;
    flagged.noColorMatching = flags.noColorMatching;
    if (!OptionEditsOf(flagged, *model.Info(), edits, error)) return Fail(error);
    if (edits.empty()) return Fail("nothing to set: write settings such as paper=5x7 finish=matte");
    ApplyEdits(edits, edited);
    PDDevModeHolder holder(printer.Module(), HANDLE{nullptr});
    PDDevMode result{};
    if (!printer.LoadDefaults(holder) || !holder.Merge(&edited.dm) || !holder.CopyOut(&result)) {
        return Fail(file + ": the edited record gives no paper geometry");
    }
    return Write(out.empty() ? file : out, result);
}

// BASE is the printer's stored default record; INCOMING is merged into it.
int RunMerge(const std::string& base, const std::string& incoming, const std::string& out) {
    PDDevMode stored{};
    std::vector<BYTE> input;
    std::string error;
    if (!ReadRecordFile(base, stored, error) || !ReadDevModeFile(incoming, input, error)) {
        return Fail(error);
    }
    ModelPrinter printer(PrinterNameOf(stored), &stored);
    PDDevModeHolder holder(printer.Module(), HANDLE{nullptr});
    PDDevMode result{};
    if (!printer.LoadDefaults(holder) ||
        !holder.Merge(reinterpret_cast<const DEVMODEW*>(input.data())) ||
        !holder.CopyOut(&result)) {
        return Fail(base + ": the merged record has no model or paper geometry of this driver");
    }
    return Write(out.empty() ? base : out, result);
}

// The job check the spooler runs before a job prints, by the interface
// library itself.
int RunCheck(const std::string& file, const std::string& driver) {
    std::vector<BYTE> bytes;
    std::string error;
    if (!ReadDevModeFile(file, bytes, error)) return Fail(error);
    auto library = InterfaceLibrary::Load(driver, error);
    if (!library) return Fail(error);
    std::string message;
    // The record goes to the driver as it was read, without a holder rebuilding it first; a
    // refusal gives exit code 1 with the reason from message.
    if (DriverAcceptsJob(*library, reinterpret_cast<const DEVMODEW*>(bytes.data()), message)) {
        std::printf("%s: the driver accepts the job\n", file.c_str());
        return 0;
    }
    return Fail(file + ": " + message);
}

int RunSettings(int argc, char** argv) {
    PlainCommandLine plain;
    std::string error;
    if (!MakeFlagsPlain(argc, argv, {"--finish", "--color-matching"}, plain, error)) {
        return UsageError(argv[0], error);
    }
    CLI::App app(
        "Shows settings records (2364-byte files), writes the model's defaults, sets settings "
        "in a record (set), merges a DEVMODE into one and asks the driver's verdict on one "
        "(check).",
        argv[0]);
    app.require_subcommand(1);

    std::string defaultsOut = "settings.dm";
    auto* defaults = app.add_subcommand("defaults", "write the model's default record");
    defaults->add_option("-o,--output", defaultsOut, "record file to write, or -")
        ->capture_default_str();

    std::string showFile;
    bool json = false;
    auto* show = app.add_subcommand("show", "show every field of a record");
    show->add_option("file", showFile, "record file")->required();
    show->add_flag("--json", json, "print a JSON object keyed by field name");

    std::string setFile, setOut;
    std::vector<std::string> assignments;
    SetFlags flags;
    auto* set = app.add_subcommand(
        "set",
        "set settings as svr47 print names them (paper=5x7 finish=matte sharpness=5 ...) or "
        "fields as 'show' names them (dmPaperSize=504), and re-derive the record");
    set->add_option("file", setFile, "record file")->required();
    set->add_option("assignments", assignments,
                    "name=value ...: " + AssignableNames() +
                        " (values as svr47 print takes them: paper=10x15, finish=matte or none, "
                        "color-matching=on or off), or record fields");
    set->add_option("-o,--output", setOut, "record file to write, or - (default: FILE)");
    AddOnOffFlag(*set, "--finish", flags.finish, flags.noFinish, "the matte finish on, or off");
    AddOnOffFlag(*set, "--color-matching", flags.colorMatching, flags.noColorMatching,
                 "system colour matching on, or off");

    std::string base, incoming, mergeOut;
    auto* merge = app.add_subcommand("merge", "merge a DEVMODE of any driver into a record");
    merge->add_option("base", base, "record file: the printer's default record")->required();
    merge->add_option("incoming", incoming, "DEVMODE file handed in")->required();
    merge->add_option("-o,--output", mergeOut, "record file to write, or - (default: BASE)");

    std::string checkFile, driver = SVR47_DEFAULT_DRIVER_DIR;
    auto* check = app.add_subcommand(
        "check", "the driver's verdict on a record as a job's settings (exit 1: refused)");
    check->add_option("file", checkFile, "record or DEVMODE file")->required();
    check->add_option("--driver", driver, "the interface library (or its folder)");

    SVR47_PARSE(app, argc, argv)
    if (*check) return RunCheck(checkFile, driver);
    if (*defaults) return RunDefaults(defaultsOut);
    if (*show) return RunShow(showFile, json);
    if (*set) return RunSet(setFile, assignments, flags, setOut);
    return RunMerge(base, incoming, mergeOut);
}

}  // namespace

SVR47_COMMAND("settings", "show, default, set, merge and check settings records", RunSettings);
