// svr47 properties: plays the application and the common property sheet UI.
// It loads the interface library, opens the document property sheet (or the
// device sheet) of a printer of the spool store, or of a printer of the model
// when the store has none of that name, and on OK writes the resulting
// settings record.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "common/string_table.h"
#include "platform/module/module.h"
#include "platform/spool/driver_ui.h"
#include "platform/spool/scoped_spooler.h"
#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"
#include "platform/view/view_option.h"
#include "platform/window/common_ui.h"
#include "printhost/devmode_fields.h"
#include "printhost/photo_loader.h"
#include "printhost/settings_files.h"
#include "tools/command.h"
#include "tools/proof_window.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitFailure = 1;
constexpr int kExitCancelled = 2;
constexpr char kInterfaceLibrary[] = "libSVR47NU.so";
constexpr char kRenderingLibrary[] = "libSVR47NK.so";
// The largest page of the model (the 6x9 sheet), which a proof's photo must cover.
constexpr int kLargestPageDots = 1864;
constexpr int kLargestPageLines = 2730;

// The rendering library installed beside the interface library.
std::filesystem::path RenderingLibraryBeside(const std::filesystem::path& interfaceLibrary) {
    return interfaceLibrary.parent_path() / kRenderingLibrary;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "svr47 properties: %s\n", message.c_str());
    return kExitFailure;
}

struct Options {
    std::string printer = "SVR47D";
    std::string devmode;
    std::string output;
    std::string driver = SVR47_DEFAULT_DRIVER_DIR;
    bool noPermission = false;
    bool device = false;
    bool view = false;
    std::string photo;
    std::string photoName;
};

// The spooler the sheet talks to, with the printer open: the store when it
// knows the printer, else a printer of the model in memory.
std::unique_ptr<ScopedSpooler> OpenSheetPrinter(const std::u16string& name) {
    auto session = std::make_unique<ScopedSpooler>(std::make_unique<StoreSpooler>());
    if (session->Open(name)) return session;
    session.reset();
    session = std::make_unique<ScopedSpooler>(
        OnePrinterSpooler(name, Utf8ToUtf16(EnglishString(kStringModelName)), u"USB001"));
    session->Open(name);
    return session;
}

// The driver's property sheet function with the proof redrawn after every
// PROPSHEETUI_REASON_SET_RESULT: a page's Apply (or the sheet's preview of
// one) makes the common UI call the driver, which copies the sheet's record
// into the output buffer then. One sheet at a time; the scope sets it and
// takes it away.
class ProofOnApply {
  public:
    ProofOnApply(PFNPROPSHEETUI driver, ProofWindow& proof, const PDDevMode& output)
        : driver_(driver), proof_(proof), output_(output) {
        current_ = this;
    }
    ~ProofOnApply() { current_ = nullptr; }
    ProofOnApply(const ProofOnApply&) = delete;
    ProofOnApply& operator=(const ProofOnApply&) = delete;

    static LONG Sheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
        ProofOnApply& self = *current_;
        const LONG result = self.driver_(info, lParam);
        if (info && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
            self.proof_.ShowLater(self.output_);
        }
        return result;
    }

  private:
    static inline ProofOnApply* current_ = nullptr;
    PFNPROPSHEETUI driver_;
    ProofWindow& proof_;
    const PDDevMode& output_;
};

// The photo, decoded for the largest page of the model.
bool LoadProofPhoto(const std::string& path, RgbPicture& photo, std::string& error) {
    PhotoReading reading;
    reading.need = PageNeed{kLargestPageDots, kLargestPageLines, PageFit::Fill, 100, true};
    PhotoDetails details;
    return LoadPhotoPage(path, 0, reading, photo, details, error);
}

// The proof window of `photo`, titled with `photoName` (else the file's
// name), shown with the record the document sheet starts from, as the driver
// makes it without a sheet; null when it cannot be made.
std::unique_ptr<ProofWindow> StartProof(const std::string& photoPath, const std::string& photoName,
                                        RgbPicture photo, const std::filesystem::path& library,
                                        PFNPROPSHEETUI sheets,
                                        const DOCUMENTPROPERTYHEADER& document) {
    const std::string name =
        photoName.empty() ? std::filesystem::path(photoPath).filename().string() : photoName;
    auto proof =
        std::make_unique<ProofWindow>(std::move(photo), name, RenderingLibraryBeside(library));
    if (!proof->Create()) return nullptr;
    PDDevMode first{};
    DOCUMENTPROPERTYHEADER quiet = document;
    quiet.pdmOut = &first.dm;
    quiet.fMode = DM_OUT_BUFFER | (document.pdmIn ? DM_IN_BUFFER : 0);
    sheets(nullptr, reinterpret_cast<LPARAM>(&quiet));
    proof->Show(first);
    proof->PlaceBesideLater();
    return proof;
}

// How the sheet was closed, and the record the person chose written.
int SheetClosed(const Options& o, LRESULT closed, const PDDevMode& output) {
    if (closed == ERR_CPSUI_GETLASTERROR) return Fail("the property sheet could not be shown");
    if (closed != CPSUI_OK) {
        std::printf("cancelled\n");
        return kExitCancelled;
    }
    if (o.device || o.output.empty()) return kExitWritten;
    if (!HasRecordSignature(output.dm)) return Fail("the driver returned no settings record");
    std::string error;
    if (!WriteOutputFile(o.output, &output, sizeof output, error)) return Fail(error);
    std::printf("wrote %s (%zu bytes)\n", o.output.c_str(), sizeof output);
    return kExitWritten;
}

int Run(const Options& o) {
    StartedView started = StartRequestedView(o.view, stdout, stderr);
    if (started.failed) return kExitFailure;
    std::filesystem::path library = o.driver;
    if (std::filesystem::is_directory(library)) library /= kInterfaceLibrary;
    HMODULE module = LoadLibraryPath(library);
    if (!module) return Fail(library.string() + ": cannot be loaded");
    std::unique_ptr<Module, decltype(&FreeLibraryModule)> loaded(module, &FreeLibraryModule);
    auto sheets = reinterpret_cast<PFNPROPSHEETUI>(GetModuleSymbol(
        module, o.device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets"));
    if (!sheets) return Fail(library.string() + ": no property sheet entry point");

    std::vector<BYTE> input;
    std::string error;
    if (!o.devmode.empty() && !ReadDevModeFile(o.devmode, input, error)) return Fail(error);
    std::u16string name = Utf8ToUtf16(o.printer);
    const auto session = OpenSheetPrinter(name);
    if (!session->Printer()) return Fail("printer \"" + o.printer + "\" cannot be opened");

    if (o.device && !o.photo.empty()) return Fail("--photo goes with the document sheet");
    RgbPicture photo;
    if (!o.photo.empty() && !LoadProofPhoto(o.photo, photo, error)) return Fail(error);

    PDDevMode output{};
    DOCUMENTPROPERTYHEADER document{
        sizeof(DOCUMENTPROPERTYHEADER),
        0,
        session->Printer(),
        name.c_str(),
        input.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(input.data()),
        &output.dm,
        sizeof output,
        DM_OUT_BUFFER | DM_PROMPT | (input.empty() ? 0 : DM_IN_BUFFER) |
            (o.noPermission ? DM_NOPERMISSION : 0)};
    DEVICEPROPERTYHEADER device{sizeof(DEVICEPROPERTYHEADER),
                                static_cast<WORD>(o.noPermission ? DPS_NOPERMISSION : 0),
                                session->Printer(), name.c_str()};
    std::u16string title = name + (o.device ? u"" : u" Document");
    CommonUiOptions options;
    options.title = title.c_str();
    LPARAM header =
        o.device ? reinterpret_cast<LPARAM>(&device) : reinterpret_cast<LPARAM>(&document);
    std::uintptr_t result = 0;
    std::unique_ptr<ProofWindow> proof;
    std::unique_ptr<ProofOnApply> onApply;
    if (!o.photo.empty()) {
        proof = StartProof(o.photo, o.photoName, std::move(photo), library, sheets, document);
        if (!proof) return Fail("the proof window could not be made");
        onApply = std::make_unique<ProofOnApply>(sheets, *proof, output);
        sheets = &ProofOnApply::Sheets;
        // Every change a page reports is shown too: the pages hand their
        // state over as Apply makes them, the sheet staying unapplied.
        options.changed = [](HWND sheet, void* window) {
            static_cast<ProofWindow*>(window)->PreviewLater(sheet);
        };
        options.changedContext = proof.get();
    }
    LRESULT closed = CommonPropertySheetUIW(nullptr, sheets, header, &result, options);
    return SheetClosed(o, closed, output);
}

int RunProperties(int argc, char** argv) {
    Options o;
    CLI::App app{
        "Opens the driver's document property sheet (or its device sheet) for a printer and "
        "writes the settings chosen with OK.\nExit codes: 0 OK (record written), 1 failure, "
        "2 cancelled (nothing written).\nThe sheet is worked through control requests "
        "(SVR47_UI_CONTROL) and traced (SVR47_UI_TRACE)."};
    app.add_option("--printer", o.printer, "printer of the spool store (default SVR47D)");
    app.add_option("--devmode", o.devmode, "start from this settings record or DEVMODE file");
    app.add_option("-o,--output", o.output, "write the resulting 2364-byte record here on OK");
    app.add_option("--driver", o.driver, "the interface library (or its folder)");
    app.add_flag("--no-permission", o.noPermission, "open the sheet without the right to change");
    app.add_flag("--device", o.device, "open the device property sheet instead");
    app.add_option("--photo", o.photo,
                   "show beside the sheet the proof of this photo: how it prints with the "
                   "sheet's settings, redrawn on Apply");
    app.add_option("--photo-name", o.photoName,
                   "the photo's name in the proof's title (the file's name by default)");
    AddViewOption(app, o.view);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return Run(o);
}

}  // namespace

SVR47_COMMAND("properties", "show the driver's property sheet and write the chosen settings",
              RunProperties);
