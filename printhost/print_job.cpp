#include "printhost/print_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>

#include "common/devmode_holder.h"
#include "common/resources.h"
#include "platform/spool/spool.h"
#include "platform/text/utf16.h"
#include "printhost/data_file_check.h"
#include "printhost/devmode_edits.h"
#include "printhost/driver_host.h"
#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
#include "printhost/photo_orientation.h"
#include "printhost/png_file.h"
#include "printhost/settings_files.h"
#include "printhost/stream_images.h"
#include "printhost/stream_reader.h"
#include "printhost/stream_watch.h"
#include "render/render_resources.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinterName[] = u"SVR47D";
constexpr char16_t kDriverName[] = u"TREMONTANE SVR47D";
constexpr char kLibraryName[] = "libSVR47NK.so";

void Say(const std::string& message) {
    std::fprintf(stderr, "svr47 print: %s\n", message.c_str());
}

fs::path DriverLibrary(const std::string& option) {
    fs::path path = option.empty() ? fs::path(SVR47_DEFAULT_DRIVER_DIR) : fs::path(option);
    std::error_code ec;
    return fs::is_directory(path, ec) ? path / kLibraryName : path;
}

// The job's settings: the stored record or the model's defaults, the options'
// edits, and a merge through the drivers' holder so every derived field
// follows. The printer here only serves the holder.
bool BuildSettings(const PrintOptions& options, HMODULE tables, PDDevMode& settings,
                   OrientationChoice& orientation, std::string& error) {
    std::vector<std::string> assignments;
    if (!OptionsToEdits(options, assignments, orientation, error)) return false;
    MemorySpooler spooler;
    spooler.AddPrinter(PrinterRecord{kPrinterName, kDriverName, u"FILE:", {}, 0}, nullptr);
    SetSpooler(&spooler);
    PDDevModeHolder holder(tables, kPrinterName);
    bool ok = holder.LoadDefaults() && holder.CopyOut(&settings);
    if (ok && !options.devmode.empty()) ok = ReadRecordFile(options.devmode, settings, error);
    PDResPrinter model(settings.modelIndex, tables);
    std::vector<FieldEdit> edits;
    if (ok && !model.Info()) {
        error = "the settings record is not for a model of this driver";
        ok = false;
    }
    ok = ok && ParseEdits(assignments, *model.Info(), edits, error);
    if (ok) {
        ApplyEdits(edits, settings);
        ok = holder.Merge(&settings.dm) && holder.CopyOut(&settings);
        if (!ok && error.empty()) error = "the settings give no page geometry";
    }
    SetSpooler(nullptr);
    if (!ok && error.empty()) error = "the model's default settings could not be built";
    return ok;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

fs::path PreviewPath(const fs::path& preview, std::size_t index, std::size_t count) {
    if (count == 1) return preview;
    fs::path numbered = preview;
    numbered.replace_filename(preview.stem().string() + "-" + std::to_string(index + 1) +
                              preview.extension().string());
    return numbered;
}

bool WritePreview(const std::vector<BYTE>& stream, const fs::path& preview, std::string& error) {
    StreamContents contents;
    StreamError streamError;
    if (!ReadStream(stream, contents, streamError)) {
        error = std::string("the stream cannot be read back for the preview: at byte ") +
                std::to_string(streamError.offset) + " " + streamError.expected;
        return false;
    }
    for (std::size_t i = 0; i < contents.prints.size(); ++i) {
        const StreamPrint& print = contents.prints[i];
        std::vector<BYTE> rgb = PrintToRgb8(print);
        fs::path path = PreviewPath(preview, i, contents.prints.size());
        if (!WritePng(path, print.width, print.height, 3, rgb, error)) return false;
        std::fprintf(stderr, "svr47 print: preview of print %zu written to %s\n", i + 1,
                     path.c_str());
    }
    return true;
}

// A page picture of the device's page size from one photo, turned a quarter
// when `turn` says the photo lies the other way than the page.
bool PagePicture(const RgbPicture& photo, const HostDevice& device, bool fit,
                 std::vector<BYTE>& bgr, long& stride) {
    try {
        RgbPicture page = MakePagePicture(photo, device.PageWidth(), device.PageHeight(),
                                          fit ? PageFit::Fit : PageFit::Fill);
        stride = (3L * device.PageWidth() + 3) & ~3L;
        bgr.assign(static_cast<std::size_t>(stride) * device.PageHeight(), 0xFF);
        WritePageSurface(page, bgr.data(), stride);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct JobState {
    int pagesDrawn = 0;
    bool pageFailed = false;
    bool writeFailed = false;
};

void PrintImages(const PrintOptions& options, OrientationChoice orientation, HostDevice& device,
                 JobState& state) {
    bool progress = options.images.size() > 1 && isatty(STDERR_FILENO);
    bool pageIsLandscape = device.PageWidth() > device.PageHeight();
    std::size_t number = 0;
    for (const std::string& image : options.images) {
        ++number;
        if (progress) {
            std::fprintf(stderr, "\rsvr47 print: page %zu of %zu: %s\033[K", number,
                         options.images.size(), image.c_str());
        }
        RgbPicture photo;
        std::string error;
        if (!LoadPhoto(image, photo, error)) {
            Say((progress ? "\n" : "") + error + ": page skipped");
            state.pageFailed = true;
            continue;
        }
        bool photoIsLandscape = photo.width > photo.height;
        if (orientation == OrientationChoice::Auto && photo.width != photo.height &&
            photoIsLandscape != pageIsLandscape && !ApplyExifOrientation(photo, 6)) {
            Say(image + ": not enough memory to turn the picture: page skipped");
            state.pageFailed = true;
            continue;
        }
        std::vector<BYTE> bgr;
        long stride = 0;
        if (!PagePicture(photo, device, options.fit, bgr, stride)) {
            Say(image + ": not enough memory for the page picture: page skipped");
            state.pageFailed = true;
            continue;
        }
        photo = RgbPicture{};
        if (!PrintPage(device, bgr.data(), stride)) {
            state.writeFailed = true;
            break;
        }
        ++state.pagesDrawn;
    }
    if (progress) std::fprintf(stderr, "\n");
}

// Chooses portrait or landscape from the first photo that loads.
OrientationChoice ResolveAuto(const PrintOptions& options, PDDevMode& settings) {
    for (const std::string& image : options.images) {
        RgbPicture photo;
        std::string error;
        if (!LoadPhoto(image, photo, error)) continue;
        int w = settings.pageWidthPx, h = settings.pageHeightPx;
        if (settings.dm.dmOrientation != 1) std::swap(w, h);
        bool landscape =
            ChoosePageOrientation(photo.width, photo.height, w, h) == PageOrientation::Landscape;
        settings.dm.dmOrientation = landscape ? 2 : 1;
        break;
    }
    return OrientationChoice::Auto;
}

int ExpectedPrints(const PDDevMode& settings, int pages) {
    int sheets = pages * std::max<int>(settings.dm.dmCopies, 0);
    return settings.twoUpMode != 0 ? (sheets + 1) / 2 : sheets;
}

}  // namespace

int RunPrintJob(const PrintOptions& options) {
    std::string error;
    fs::path library = DriverLibrary(options.driver);
    HMODULE tables = CreateTableModule(RenderResourceTable(), library);
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Keep;
    bool built = BuildSettings(options, tables, settings, orientation, error);
    FreeLibraryModule(tables);
    if (!built) {
        Say(error);
        return 2;
    }
    if (orientation == OrientationChoice::Auto) orientation = ResolveAuto(options, settings);

    auto driver = LoadedDriver::Load(library, error);
    if (!driver) {
        Say(error);
        return 1;
    }
    for (const std::string& problem : CheckDataFiles(library.parent_path(), settings)) {
        Say(problem + ": the pages that need it produce no print");
    }

    auto target = OpenPortSink(options.output, error);
    if (!target) {
        Say("cannot open " + options.output + ": " + error);
        return 1;
    }
    bool createdFile = IsRegularFile(options.output);
    auto watchOwner = std::make_unique<StreamWatch>(std::move(target), !options.preview.empty());
    StreamWatch* watch = watchOwner.get();
    MemorySpooler spooler;
    spooler.AddPrinter(PrinterRecord{kPrinterName, kDriverName, Utf8ToUtf16(options.output), {}, 0},
                       std::move(watchOwner));
    SetSpooler(&spooler);
    HANDLE printer = nullptr;
    OpenPrinterW(kPrinterName, &printer, nullptr);

    JobState state;
    {
        HostDevice device(*driver, printer, settings);
        if (!device.Ok()) {
            Say("the rendering driver could not enable a device for these settings");
            state.pageFailed = true;
        } else if (!device.Hooks().startDoc(device.Surface(), nullptr, 1)) {
            state.writeFailed = true;
        } else {
            PrintImages(options, orientation, device, state);
            if (!device.Hooks().endDoc(device.Surface(), 0)) state.writeFailed = true;
        }
    }
    ClosePrinter(printer);

    int exitStatus = 0;
    if (state.writeFailed) {
        Say("writing to " + options.output + " failed after " +
            std::to_string(watch->BytesTaken()) + " bytes: the job stopped");
        if (createdFile) {
            std::error_code ec;
            fs::remove(options.output, ec);
        }
        SetSpooler(nullptr);
        return 1;
    }
    int expected = ExpectedPrints(settings, state.pagesDrawn);
    if (watch->CompletePrints() < expected) {
        Say(std::to_string(expected - watch->CompletePrints()) + " of " + std::to_string(expected) +
            " prints were not produced (see the data file problems above)");
        exitStatus = 1;
    }
    if (state.pageFailed) exitStatus = 1;
    std::fprintf(stderr, "svr47 print: %d page%s, %d print%s, %llu bytes to %s\n", state.pagesDrawn,
                 state.pagesDrawn == 1 ? "" : "s", watch->CompletePrints(),
                 watch->CompletePrints() == 1 ? "" : "s",
                 static_cast<unsigned long long>(watch->BytesTaken()), options.output.c_str());
    if (!options.preview.empty() && !WritePreview(watch->Copy(), options.preview, error)) {
        Say(error);
        exitStatus = 1;
    }
    SetSpooler(nullptr);
    return exitStatus;
}
