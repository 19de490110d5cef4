/*
 * Turns photos into printer data by running the rendering driver in this process, and writes the
 * result to the chosen output. RunPrintJob settles the options and the settings record, then draws
 * pages from PhotoPages and hands them to PrintRun, which builds a page surface and passes it to
 * the driver. The driver's bytes come back through an in-memory spooler to StreamWatch and
 * OutputSink. JobState carries failures from step to step. The output opens with the first page
 * ready to print and is committed once the document has ended and at least one complete print was
 * counted.
 */
#include "tools/print_job.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

#include "common/devmode_holder.h"
#include "common/resources.h"
#include "platform/files/output_file.h"
#include "platform/spool/spool.h"
#include "platform/text/utf16.h"
#include "render/render_resources.h"
#include "tools/data_file_check.h"
#include "tools/devmode_edits.h"
#include "tools/driver_host.h"
#include "tools/page_picture.h"
#include "tools/photo_loader.h"
#include "tools/photo_orientation.h"
#include "tools/png_file.h"
#include "tools/settings_files.h"
#include "tools/stream_images.h"
#include "tools/stream_reader.h"
#include "tools/stream_watch.h"

namespace {

namespace fs = std::filesystem;

// Both in-memory spoolers register the printer under this name, and the settings holder and
// OpenPrinterW look it up by the same one, so the uses must agree.
constexpr char16_t kPrinterName[] = u"SVR47D";
constexpr char16_t kDriverName[] = u"TREMONTANE SVR47D";
constexpr char kLibraryName[] = "libSVR47NK.so";
// Below this many photo pixels per inch of paper a print looks soft: the
// photo is enlarged more than twice for the printer's 300 dots per inch.
constexpr double kLeastSharpPixelsPerInch = 150;
// Exit status for a job refused over its options or settings; failures after that point return 1.
constexpr int kUsageError = 2;

// Messages go to standard error, which keeps them apart from anything written to standard output.
void Say(const std::string& message) {
    std::fprintf(stderr, "svr47 print: %s\n", message.c_str());
}

// Accepts a folder or the library file itself. The error_code overload of is_directory does not
// throw, so a path that does not exist is returned unchanged and the failure shows up later, when
// the file is needed.
fs::path DriverLibrary(const std::string& option) {
    fs::path path = option.empty() ? fs::path(SVR47_DEFAULT_DRIVER_DIR) : fs::path(option);
    std::error_code ec;
    return fs::is_directory(path, ec) ? path / kLibraryName : path;
}

// A refused edit named by the option the person typed: "--copies 0 is out
// of range (1..450)" rather than the record field behind it.
std::string InTermsOfOption(const std::string& error, const OptionEdit& edit) {
    // The parser's message is expected to start with the assignment and a space; that prefix is
    // swapped for the option's name. A message of another form is kept whole behind the option's
    // name.
    const std::string prefix = edit.assignment + " ";
    if (error.compare(0, prefix.size(), prefix) == 0) {
        return edit.option + " " + error.substr(prefix.size());
    }
    return edit.option + ": " + error;
}

// Parses one edit per call rather than the whole list, so that a failure can be tied to the option
// it came from. Parsed edits collect in `edits`, and the first refusal ends the check.
bool CheckEdits(const std::vector<OptionEdit>& optionEdits, const PDPrinterInfo& model,
                std::vector<FieldEdit>& edits, std::string& error) {
    for (const OptionEdit& edit : optionEdits) {
        if (!ParseEdits({edit.assignment}, model, edits, error)) {
            error = InTermsOfOption(error, edit);
            return false;
        }
    }
    return true;
}

// The job's settings: the given record (as the printer's stored one, so that
// every field it holds is kept) or the model's defaults, the options' edits,
// and a merge through the drivers' holder so every derived field follows.
bool BuildSettings(const PrintOptions& options, HMODULE tables, PDDevMode& settings,
                   OrientationChoice& orientation, std::string& error) {
    // RunPrintJob passes options.orientationChoice as `orientation`, so this call also updates the
    // options that PrintRun reads later.
    std::vector<OptionEdit> optionEdits;
    if (!OptionsToEdits(options, optionEdits, orientation, error)) return false;
    std::vector<BYTE> stored;
    if (!options.devmode.empty()) {
        if (!ReadRecordFile(options.devmode, settings, error)) return false;
        auto* bytes = reinterpret_cast<const BYTE*>(&settings);
        // Copies the record byte for byte, because `settings` is overwritten by CopyOut below.
        // Without a given record `stored` stays empty and the printer is registered with no stored
        // settings.
        stored.assign(bytes, bytes + sizeof settings);
    }
    MemorySpooler spooler;
    spooler.AddPrinter(PrinterRecord{kPrinterName, kDriverName, u"FILE:", stored, 0}, nullptr);
    // The holder finds the printer through the current spooler, so the spooler has to be set
    // before the holder is built. It is a local object, hence the reset to null before returning;
    // the early returns above happen before it is set.
    SetSpooler(&spooler);
    PDDevModeHolder holder(tables, kPrinterName);
    bool ok = holder.LoadDefaults() && holder.CopyOut(&settings);
    // The model index is read after CopyOut has filled the settings; taken earlier it would not
    // reflect the merged record.
    PDResPrinter model(settings.modelIndex, tables);
    std::vector<FieldEdit> edits;
    if (ok && !model.Info()) {
        error = "the settings record is not for a model of this driver";
        ok = false;
    }
    // The short circuit matters: model.Info() is null for an unknown model, and `ok` is already
    // false then, so the pointer is not dereferenced.
    ok = ok && CheckEdits(optionEdits, *model.Info(), edits, error);
    if (ok) {
        // Edits are applied to a copy of the record, merged back through the holder, and copied
        // out again, so the caller receives the derived fields along with the edited ones.
        ApplyEdits(edits, settings);
        ok = holder.Merge(&settings.dm) && holder.CopyOut(&settings);
        if (!ok && error.empty()) error = "the settings give no page geometry";
    }
    SetSpooler(nullptr);
    // Reached with an empty error when LoadDefaults or the first CopyOut failed, since neither is
    // given the error string.
    if (!ok && error.empty()) error = "the model's default settings could not be built";
    return ok;
}

// A single picture keeps its given name; with more, a number counted from one goes before the
// extension. For example "out.png" with index 0 of 2 becomes "out-1.png". The count is only
// compared with 1.
fs::path NumberedPath(const fs::path& base, std::size_t index, std::size_t count) {
    if (count == 1) return base;
    fs::path numbered = base;
    numbered.replace_filename(base.stem().string() + "-" + std::to_string(index + 1) +
                              base.extension().string());
    return numbered;
}

// A picture file of the job must never be one of its photos.
bool RefusedAsInput(const std::string& option, const std::string& path,
                    const std::vector<std::string>& images) {
    if (auto input = SameFileAsInput(path, images)) {
        Say(option + " " + path + " is the photo " + *input + ": refused, nothing printed");
        return true;
    }
    return false;
}

bool WritePreview(const std::vector<BYTE>& stream, const PrintOptions& options,
                  std::string& error) {
    // Parses the finished stream instead of reusing the page pictures, so the preview shows what
    // the printer data holds, including the effect of copies and two-up.
    StreamContents contents;
    StreamError streamError;
    if (!ReadStream(stream, contents, streamError)) {
        error = std::string("the stream cannot be read back for the preview: at byte ") +
                std::to_string(streamError.offset) + " " + streamError.expected;
        return false;
    }
    for (std::size_t i = 0; i < contents.prints.size(); ++i) {
        const StreamPrint& print = contents.prints[i];
        fs::path path = NumberedPath(options.preview, i, contents.prints.size());
        // Checked again here because numbering can produce a name that differs from the one
        // checked before the job. The refusal is already printed, so `error` is left alone and the
        // caller has nothing to add.
        if (RefusedAsInput("--preview", path, options.images)) return false;
        std::vector<BYTE> rgb = PrintToRgb8(print);
        if (!WritePng(path, print.width, print.height, 3, rgb, error)) return false;
        std::fprintf(stderr, "svr47 print: preview of print %zu written to %s\n", i + 1,
                     path.c_str());
    }
    return true;
}

// The photos of the job page by page, in order: every page of a multi-page
// file, one page of any other.
class PhotoPages {
  public:
    PhotoPages(const std::vector<std::string>& images, RenderingIntent intent)
        : images_(images), intent_(intent) {}

    // False when no page is left; otherwise `ok` tells whether this one loaded.
    bool Next(RgbPicture& photo, std::string& name, bool& ok) {
        if (image_ >= images_.size()) return false;
        const std::string& path = images_[image_];
        PhotoDetails details;
        std::string error;
        // Loads just the requested page, so a long multi-page file is not held in memory at once.
        ok = LoadPhotoPage(path, page_, intent_, photo, details, error);
        name = path == kStandardInput ? "standard input" : path;
        multiPage_ = details.pages > 1;
        if (multiPage_) name += " page " + std::to_string(page_ + 1);
        if (!ok) Say(error + ": page skipped");
        for (const std::string& warning : details.warnings) Say(name + ": " + warning);
        // Stays on the same file while pages remain. A page that fails to load ends its file: with
        // page 2 of 5 unreadable, the next call moves on to the following file and pages 3 to 5
        // are not tried.
        if (ok && ++page_ < details.pages) return true;
        page_ = 0;
        ++image_;
        return true;
    }

    // Whether the file of the last page has more than one.
    bool MultiPage() const { return multiPage_; }

  private:
    const std::vector<std::string>& images_;
    RenderingIntent intent_;
    bool multiPage_ = false;
    std::size_t image_ = 0;
    int page_ = 0;
};

// The print data's way to the output, which opens only once there is a page
// to print.
class OutputSink : public PortSink {
  public:
    long long Accept(const BYTE* bytes, std::size_t count) override {
        // Returns -1 while no file is open, so PrintRun::Start has to open the file before it
        // starts the document.
        return file ? file->Write(bytes, count) : -1;
    }
    std::unique_ptr<OutputFile> file;
};

// A failed page or proof lets the job go on but makes the exit status 1; a failed write ends it.
// `started` is set once the output is open, before the driver's document start is known to have
// worked.
struct JobState {
    int pagesDrawn = 0;
    bool started = false;
    bool pageFailed = false;
    bool writeFailed = false;
    bool proofFailed = false;
    std::size_t proofs = 0;
};

// The page as it comes out on paper: the page picture with the white border
// the paper leaves around it, in the page's orientation.
RgbPicture ProofOf(const RgbPicture& page, const PDDevMode& settings) {
    // Without this placement the picture is returned as it is. Otherwise a 1200 x 1800 page with
    // 20 offset lines and 30 offset dots becomes 1240 x 1860, as each offset is added on both
    // sides.
    if (settings.borderPlacement != 1) return page;
    // The head's offset lies along the long side of the page.
    bool tall = page.height >= page.width;
    int across = tall ? settings.borderOffsetLines : settings.borderOffsetDots;
    int along = tall ? settings.borderOffsetDots : settings.borderOffsetLines;
    RgbPicture proof;
    // Negative offsets count as zero here and in the copy below, so the proof cannot become
    // smaller than the page and no row is written outside it.
    proof.width = page.width + 2 * std::max(across, 0);
    proof.height = page.height + 2 * std::max(along, 0);
    // The whole proof starts white; copying the page rows into the middle leaves the border. The
    // cast comes first so the product is computed in std::size_t rather than int.
    proof.rgb.assign(std::size_t(proof.width) * proof.height * 3, 0xFF);
    for (int y = 0; y < page.height; ++y) {
        std::copy_n(page.Line(y), std::size_t(page.width) * 3,
                    proof.Line(y + std::max(along, 0)) + std::size_t(std::max(across, 0)) * 3);
    }
    return proof;
}

// Draws pages one after another on a single device and as one document. It borrows the options,
// settings, device and sink, which must outlive it. Call PrintPhoto for each page, then Finish
// once if no write failed.
class PrintRun {
  public:
    PrintRun(const PrintOptions& options, const PDDevMode& settings, HostDevice& device,
             OutputSink& sink)
        : options_(options), settings_(settings), device_(device), sink_(sink) {}

    // `numbered`: the job may have more than this one page.
    void PrintPhoto(RgbPicture& photo, const std::string& name, bool numbered, JobState& state) {
        // Turning comes first because the strip test, the sharpness warning and the page layout
        // all depend on the photo's final width and height.
        if (!TurnForPage(photo)) {
            Say(name + ": not enough memory to turn the picture: page skipped");
            state.pageFailed = true;
            return;
        }
        RgbPicture page;
        try {
            page = StripShaped(photo) ? TwoStrips(photo, name) : Whole(photo, name);
            // Frees the photo's pixels before the surface is allocated, since the page picture has
            // replaced them. The caller's photo is therefore empty after this call.
            photo = RgbPicture{};
            // Rows are padded to a multiple of four bytes. A page 1241 pixels wide needs 3723
            // bytes per row, and the stride becomes 3724.
            stride_ = (3L * device_.PageWidth() + 3) & ~3L;
            surface_.assign(static_cast<std::size_t>(stride_) * device_.PageHeight(), 0xFF);
        } catch (const std::bad_alloc&) {
            Say(name + ": not enough memory for the page picture: page skipped");
            state.pageFailed = true;
            return;
        }
        WritePageSurface(page, surface_.data(), stride_);
        // The output opens after the page has been built, so running out of memory on the first
        // page does not touch it.
        if (!state.started && !Start(state)) return;
        // A page the driver could not take ends the whole job, unlike a lack of memory, which
        // skips one page.
        if (!PrintPage(device_, surface_.data(), stride_)) {
            state.writeFailed = true;
            return;
        }
        ++state.pagesDrawn;
        if (!options_.proof.empty()) WriteProof(page, numbered, state);
    }

    bool Finish(JobState& state) {
        // A document that was not started needs no end and counts as finished well. The end of the
        // document may still fail, which the caller treats as a failed write.
        return !state.started || device_.Hooks().endDoc(device_.Surface(), 0);
    }

    // Stays empty unless opening the output failed; RunPrintJob uses that to tell an open failure
    // from a write failure. It is copied out there because this object ends before the message is
    // printed.
    std::string openError;

  private:
    // The output opens, and the document starts, with the first page that
    // can be printed: a job without one leaves the output as it was.
    bool Start(JobState& state) {
        sink_.file = OutputFile::Open(options_.output, openError);
        if (!sink_.file) {
            state.writeFailed = true;
            return false;
        }
        state.started = true;
        if (!device_.Hooks().startDoc(device_.Surface(), nullptr, 1)) {
            state.writeFailed = true;
            return false;
        }
        return true;
    }

    // Keeps the percentage within 25 to 400 whatever the record holds; a scale of 0 is taken as
    // 25.
    int Scale() const { return std::clamp<int>(settings_.dm.dmScale, 25, 400); }
    PageFit Fit() const { return options_.fit ? PageFit::Fit : PageFit::Fill; }

    RgbPicture Whole(const RgbPicture& photo, const std::string& name) const {
        WarnWhenSoft(photo, device_.PageWidth(), device_.PageHeight(), name);
        return MakePagePicture(photo, device_.PageWidth(), device_.PageHeight(), Fit(), Scale());
    }

    // The strip paper's page is cut lengthwise in two: a photo of a strip's
    // shape goes whole onto each strip rather than across the cut.
    bool StripShaped(const RgbPicture& photo) const {
        constexpr int kStripCut = 5;
        if (settings_.cutCode != kStripCut || settings_.twoUpMode != 0) return false;
        double pageLong = std::max(device_.PageWidth(), device_.PageHeight());
        double pageShort = std::min(device_.PageWidth(), device_.PageHeight());
        // The long side over the short side, so portrait and landscape photos compare alike. The
        // lower bound of 1 avoids dividing by zero.
        double photoRatio = double(std::max(photo.width, photo.height)) /
                            std::max(1, std::min(photo.width, photo.height));
        // Nearer, in proportion, to the strip's shape than to the page's.
        double pageRatio = pageLong / pageShort, stripRatio = 2 * pageLong / pageShort;
        // Compares with the geometric mean of the two ratios without a square root. For a 3:2 page
        // the ratios are 1.5 and 3, product 4.5: a 16:9 photo gives about 3.2 and stays whole, a
        // 3:1 photo gives 9 and goes onto the strips.
        return photoRatio * photoRatio > pageRatio * stripRatio;
    }

    RgbPicture TwoStrips(const RgbPicture& photo, const std::string& name) const {
        const int width = device_.PageWidth(), height = device_.PageHeight();
        // The strips divide the page's short side, so they lie side by side on a portrait page and
        // one above the other on a landscape one.
        const bool sideBySide = width <= height;
        const int stripWidth = sideBySide ? width / 2 : width;
        const int stripHeight = sideBySide ? height : height / 2;
        WarnWhenSoft(photo, stripWidth, stripHeight, name);
        RgbPicture strip = MakePagePicture(photo, stripWidth, stripHeight, Fit(), Scale());
        RgbPicture page;
        page.width = width;
        page.height = height;
        page.rgb.assign(std::size_t(width) * height * 3, 0xFF);
        for (int copy = 0; copy < 2; ++copy) {
            // The second strip is placed against the far edge. With a width of 1241 each strip is
            // 620 wide and the second starts at 621, leaving one white column between them.
            int left = sideBySide ? copy * (width - stripWidth) : 0;
            int top = sideBySide ? 0 : copy * (height - stripHeight);
            for (int y = 0; y < stripHeight; ++y) {
                std::copy_n(strip.Line(y), std::size_t(stripWidth) * 3,
                            page.Line(top + y) + std::size_t(left) * 3);
            }
        }
        return page;
    }

    // With the orientation following the photos, a photo that lies the other
    // way than the page is turned a quarter.
    bool TurnForPage(RgbPicture& photo) const {
        bool pageIsLandscape = device_.PageWidth() > device_.PageHeight();
        bool photoIsLandscape = photo.width > photo.height;
        // Square photos fit either way and are not turned, nor is a photo when the orientation was
        // chosen explicitly.
        if (options_.orientationChoice != OrientationChoice::Auto || photo.width == photo.height ||
            photoIsLandscape == pageIsLandscape) {
            return true;
        }
        // EXIF orientation 6 stands for a quarter turn clockwise, so the existing EXIF code does
        // the rotation. False means there was no memory for it.
        return ApplyExifOrientation(photo, 6);
    }

    void WarnWhenSoft(const RgbPicture& photo, int width, int height,
                      const std::string& name) const {
        PagePlacement placement = ScalePlacement(
            PlacePhoto(photo.width, photo.height, width, height, Fit()), width, height, Scale());
        double dpi = settings_.dm.dmPrintQuality > 0 ? settings_.dm.dmPrintQuality : 300;
        // Photo pixels used across the width, divided by the inches they cover. At 300 dots per
        // inch, 400 photo pixels spread over 1200 dots give 100 pixels per inch, reported as
        // enlarged 3.0 times.
        double ppi = dpi * placement.window.width / placement.target.width;
        if (ppi < kLeastSharpPixelsPerInch) {
            char text[160];
            std::snprintf(text, sizeof text,
                          ": %.0f pixels per inch on the paper (enlarged %.1f times); the "
                          "print will look soft",
                          ppi, dpi / ppi);
            Say(name + text);
        }
    }

    void WriteProof(const RgbPicture& page, bool numbered, JobState& state) {
        // The number of pages is not known in advance, so 2 stands for "more than one" and turns
        // numbering on.
        fs::path path = NumberedPath(options_.proof, state.proofs, numbered ? 2 : 1);
        // Counted before the attempt, so a refused or failed proof uses up its number and later
        // proofs keep matching their pages.
        ++state.proofs;
        std::string error;
        if (RefusedAsInput("--proof", path.string(), options_.images)) {
            state.proofFailed = true;
            return;
        }
        RgbPicture proof = ProofOf(page, settings_);
        if (!WritePng(path, proof.width, proof.height, 3, proof.rgb, error)) {
            Say(error);
            state.proofFailed = true;
        }
    }

    const PrintOptions& options_;
    const PDDevMode& settings_;
    HostDevice& device_;
    OutputSink& sink_;
    // Kept between pages so its storage can be reused; PrintPhoto refills it with white each time.
    std::vector<BYTE> surface_;
    long stride_ = 0;
};

int ExpectedPrints(const PDDevMode& settings, int pages) {
    // Two-up puts two sheets on one print, rounding up: 3 pages with 1 copy make 3 sheets and 2
    // prints. A negative copy count is taken as none.
    int sheets = pages * std::max<int>(settings.dm.dmCopies, 0);
    return settings.twoUpMode != 0 ? (sheets + 1) / 2 : sheets;
}

// Refusals that need no photo read: an output or picture file that is one of
// the photos, or the same file twice.
bool RefuseClashes(const PrintOptions& options) {
    if (RefusedAsInput("-o", options.output, options.images)) return true;
    if (!options.preview.empty() && RefusedAsInput("--preview", options.preview, options.images)) {
        return true;
    }
    if (!options.proof.empty() && RefusedAsInput("--proof", options.proof, options.images)) {
        return true;
    }
    // Names are compared as text first, which also catches a file that does not exist yet; the
    // second test finds one file reached by two different paths. Output "-" is left out of the
    // comparison.
    for (const std::string* picture : {&options.preview, &options.proof}) {
        if (!picture->empty() && options.output != "-" &&
            (*picture == options.output || SameFileAsInput(*picture, {options.output}))) {
            Say(*picture + " is also the output: refused, nothing printed");
            return true;
        }
    }
    // A second read of standard input would find it already used up.
    if (std::count(options.images.begin(), options.images.end(), kStandardInput) > 1) {
        Say("standard input (-) can be read only once");
        return true;
    }
    return false;
}

// Warnings about settings that do something else than they seem to.
void WarnAboutSettings(const PDDevMode& settings) {
    if (settings.printFinish == 1 && settings.printSpeed == 0) {
        Say("--finish prints at SuperFine: the fine speed has no finish");
    }
}

// Chooses portrait or landscape for the first photo that loads. The driver
// derives the page geometry of the new orientation when it takes the record.
void ResolveAuto(PDDevMode& settings, const RgbPicture& photo) {
    int w = settings.pageWidthPx, h = settings.pageHeightPx;
    // Brings the size to its portrait form before both orientations are weighed, since the
    // record's size follows its current orientation.
    if (settings.dm.dmOrientation != 1) std::swap(w, h);
    bool landscape =
        ChoosePageOrientation(photo.width, photo.height, w, h) == PageOrientation::Landscape;
    settings.dm.dmOrientation = landscape ? 2 : 1;
}

}  // namespace

int RunPrintJob(const PrintOptions& givenOptions) {
    // Works on a copy because the parsed intent and the orientation choice are written into it.
    // PhotoPages and PrintRun keep references to this copy.
    PrintOptions options = givenOptions;
    if (!options.intent.empty() && !ParseRenderingIntent(options.intent, options.renderingIntent)) {
        Say("--intent '" + options.intent +
            "' is not one of perceptual relative saturation absolute");
        return kUsageError;
    }
    if (RefuseClashes(options)) return kUsageError;
    std::string error;
    fs::path library = DriverLibrary(options.driver);
    HMODULE tables = CreateTableModule(RenderResourceTable(), library);
    PDDevMode settings{};
    bool built = BuildSettings(options, tables, settings, options.orientationChoice, error);
    if (!built) {
        FreeLibraryModule(tables);
        Say(error);
        return kUsageError;
    }
    WarnAboutSettings(settings);

    FreeLibraryModule(tables);
    // Looks for the data files beside the library. This happens before any photo is read or the
    // output opened, so a missing file costs no work.
    std::vector<std::string> problems = CheckDataFiles(library.parent_path(), settings);
    for (const std::string& problem : problems) Say(problem);
    if (!problems.empty()) {
        Say("no print can be produced without these files: nothing printed, " + options.output +
            " left as it was");
        return 1;
    }

    PhotoPages pages(options.images, options.renderingIntent);
    JobState state;
    RgbPicture photo;
    std::string name;
    bool loaded = false;
    bool more = pages.Next(photo, name, loaded);
    // The first photo that loads chooses the orientation of every page.
    while (more && !loaded) {
        // A photo skipped here still makes the exit status 1, even when the rest of the job
        // prints.
        state.pageFailed = true;
        more = pages.Next(photo, name, loaded);
    }
    if (loaded && options.orientationChoice == OrientationChoice::Auto) {
        ResolveAuto(settings, photo);
    }
    FreeLibraryModule(tables);
    // The loop above ends without a loaded photo just when the pages have run out.
    if (!loaded) {
        Say("no photo could be read: nothing printed, " + options.output + " left as it was");
        return 1;
    }

    auto driver = LoadedDriver::Load(library, error);
    if (!driver) {
        Say(error);
        return 1;
    }
    auto sinkOwner = std::make_unique<OutputSink>();
    // The raw pointers to the sink and the watch are taken before ownership moves on to the
    // spooler. Both are used after the job, so the spooler has to live until the function returns.
    OutputSink* sink = sinkOwner.get();
    // The flag asks for a copy of the stream when a preview is wanted, the one case in which
    // Copy() is called below.
    auto watchOwner = std::make_unique<StreamWatch>(std::move(sinkOwner), !options.preview.empty());
    StreamWatch* watch = watchOwner.get();
    // The job's record is also the printer's stored one: the driver rebuilds
    // its record from the stored one and the job's, and takes every field.
    MemorySpooler spooler;
    // The orientation must be settled by now: the bytes are copied here, and the stored record has
    // to match the settings given to the device.
    auto* record = reinterpret_cast<const BYTE*>(&settings);
    spooler.AddPrinter(PrinterRecord{kPrinterName, kDriverName, Utf8ToUtf16(options.output),
                                     std::vector<BYTE>(record, record + sizeof settings), 0},
                       std::move(watchOwner));
    SetSpooler(&spooler);
    HANDLE printer = nullptr;
    OpenPrinterW(kPrinterName, &printer, nullptr);

    std::string openError;
    {
        HostDevice device(*driver, printer, settings);
        if (!device.Ok()) {
            Say("the rendering driver could not enable a device for these settings");
            state.pageFailed = true;
        } else {
            PrintRun run(options, settings, device, *sink);
            bool progress = options.images.size() > 1 && isatty(STDERR_FILENO);
            int number = 0;
            // Begins with the photo already loaded for choosing the orientation, and fetches the
            // next one at the end of each round.
            while (more && !state.writeFailed) {
                if (loaded) {
                    // Rewrites one terminal line: the carriage return goes back to its start and
                    // the escape sequence clears what a longer name left behind. The number counts
                    // loaded pages, not skipped ones.
                    if (progress) std::fprintf(stderr, "\rsvr47 print: page %d: %s\033[K", ++number,
                                               name.c_str());
                    run.PrintPhoto(photo, name, options.images.size() > 1 || pages.MultiPage(),
                                   state);
                } else {
                    state.pageFailed = true;
                }
                more = pages.Next(photo, name, loaded);
            }
            if (progress) std::fprintf(stderr, "\n");
            // After a failed write the document is not ended, and the job goes straight to the
            // error report.
            if (!state.writeFailed && !run.Finish(state)) state.writeFailed = true;
            openError = run.openError;
        }
    }
    ClosePrinter(printer);
    SetSpooler(nullptr);

    if (state.writeFailed) {
        if (!openError.empty()) {
            Say("cannot open " + options.output + ": " + openError);
        } else {
            bool kept = sink->file && sink->file->ReplacesFile();
            Say("writing to " + options.output + " failed after " +
                std::to_string(watch->BytesTaken()) + " bytes: the job stopped" +
                (kept ? ", " + options.output + " left as it was" : ""));
        }
        return 1;
    }
    // A document can start and still yield no complete print; the opened file is then discarded
    // instead of replacing what was there.
    if (!state.started || watch->CompletePrints() == 0) {
        if (sink->file) sink->file->Discard();
        Say("no page could be printed: nothing printed, " + options.output + " left as it was");
        return 1;
    }
    if (!sink->file->Commit(error)) {
        Say("cannot write " + options.output + ": " + error);
        return 1;
    }
    // A partly successful job keeps its output but returns 1, so scripts can notice skipped pages
    // or proofs.
    int exitStatus = state.pageFailed || state.proofFailed ? 1 : 0;
    int expected = ExpectedPrints(settings, state.pagesDrawn);
    // Compares the prints counted in the stream with what the settings call for: 3 pages with 2
    // copies need 6, so 5 complete prints are reported as 1 of 6 missing.
    if (watch->CompletePrints() < expected) {
        Say(std::to_string(expected - watch->CompletePrints()) + " of " + std::to_string(expected) +
            " prints were not produced");
        exitStatus = 1;
    }
    std::fprintf(stderr, "svr47 print: %d page%s, %d print%s, %llu bytes to %s\n", state.pagesDrawn,
                 state.pagesDrawn == 1 ? "" : "s", watch->CompletePrints(),
                 watch->CompletePrints() == 1 ? "" : "s",
                 static_cast<unsigned long long>(watch->BytesTaken()), options.output.c_str());
    // Runs after the commit, so a preview that fails changes the exit status but not the printed
    // output.
    if (!options.preview.empty() && !WritePreview(watch->Copy(), options, error)) {
        if (!error.empty()) Say(error);
        exitStatus = 1;
    }
    return exitStatus;
}
