/*
 * Turns checked settings into a printed document: a settings record is built from defaults or a
 * stored record plus edits, pages are laid out for it, and the rendering driver draws them into a
 * spooler whose port counts the bytes. A job runs in order: Load, Begin, any number of page calls,
 * then Finish, which the destructor runs if the caller did not. Photo, ready page and line stream
 * all end in PrintPagePicture, the one place that calls the driver's page hooks. The calls share
 * result_, where a failed page lets the job go on while a refused write closes it to further
 * pages.
 */
#include "printhost/host_job.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <new>
#include <stdexcept>

#include "common/devmode_holder.h"
#include "common/record_codes.h"
#include "common/resources.h"
#include "platform/memory/large_block.h"
#include "platform/system/usable_cores.h"
#include "platform/text/utf16.h"
#include "printhost/data_file_check.h"
#include "printhost/devmode_edits.h"
#include "printhost/driver_host.h"
#include "printhost/job_page.h"
#include "printhost/photo_orientation.h"
#include "printhost/settings_files.h"
#include "printhost/table_readers.h"
#include "render/render_resources.h"

namespace {

namespace fs = std::filesystem;

// The spooler is created, opened and asked for its print count under this one name, so the three
// uses must stay the same.
constexpr char16_t kPrinterName[] = u"SVR47D";
constexpr char16_t kDriverName[] = u"TREMONTANE SVR47D";
constexpr char kLibraryName[] = "libSVR47NK.so";

// A call of the job into the driver, on whichever thread makes it: the
// thread prints through the job's spooler, the job counts among those that
// share the cores, and the picture memory requests it could not have served
// are the job's.
class JobCall {
  public:
    // Takes the thread's failure count as a baseline, so earlier failures on this thread are not
    // charged to the job. The count is per thread, so the object must be created and destroyed on
    // the same one.
    JobCall(Spooler* spooler, unsigned long long& failedRequests)
        : scope_(spooler),
          failedRequests_(failedRequests),
          before_(FailedLargeBlockRequestsOnThisThread()) {}
    // Folds this call's failures into the job's total, so the next JobCall starts from it.
    ~JobCall() { failedRequests_ = FailedRequests(); }
    JobCall(const JobCall&) = delete;
    JobCall& operator=(const JobCall&) = delete;

    // The job's total including the call still running. With 2 failures from earlier calls, a
    // baseline of 5 and a thread count now at 6, it gives 2 + (6 - 5) = 3.
    unsigned long long FailedRequests() const {
        return failedRequests_ + (FailedLargeBlockRequestsOnThisThread() - before_);
    }

  private:
    ThreadSpoolerScope scope_;
    JobAtWorkScope atWork_;
    unsigned long long& failedRequests_;
    unsigned long long before_;
};

// The job's port as the spooler writes to it: the bytes pass on, counted,
// and are kept when a preview wants them.
class CountedPort : public PortSink {
  public:
    // The count and the copy belong to the job, which must outlive this sink. HostJob::Finish sees
    // to that by releasing the spooler, and the port with it, while the job's members still exist.
    CountedPort(std::unique_ptr<PortSink> target, std::uint64_t& taken, std::vector<BYTE>* copy)
        : target_(std::move(target)), taken_(taken), copy_(copy) {}

    long long Accept(const BYTE* bytes, std::size_t count) override {
        const long long took = target_->Accept(bytes, count);
        // Zero or a negative result goes back to the spooler unchanged, with nothing counted or
        // copied.
        if (took <= 0) return took;
        // Counts what the target took, not what was offered: if 100 bytes are offered and 60
        // taken, 60 are added and the first 60 copied. The rest is counted if it is offered again
        // and taken.
        taken_ += static_cast<std::uint64_t>(took);
        if (copy_) copy_->insert(copy_->end(), bytes, bytes + took);
        return took;
    }

  private:
    std::unique_ptr<PortSink> target_;
    std::uint64_t& taken_;
    std::vector<BYTE>* copy_;
};

// Stops at the first refused edit and words the message in terms of the option that asked for it.
// `checked` may then already hold the earlier edits, so callers apply it only on success.
bool CheckLabelledEdits(const std::vector<LabelledEdit>& edits, const PDPrinterInfo& model,
                        std::vector<FieldEdit>& checked, std::string& error) {
    for (const LabelledEdit& labelled : edits) {
        if (auto refusal = RefuseEdit(*labelled.edit.field, labelled.edit.value, model)) {
            const std::string assignment =
                std::string(labelled.edit.field->name) + "=" + std::to_string(labelled.edit.value);
            error = InTermsOfOption(*refusal, {assignment, labelled.origin});
            return false;
        }
        checked.push_back(labelled.edit);
    }
    return true;
}

// Copies the whole record, the driver's own fields after the public part included, since the
// spooler stores it as plain bytes.
std::vector<BYTE> RecordBytes(const PDDevMode& record) {
    auto* bytes = reinterpret_cast<const BYTE*>(&record);
    return std::vector<BYTE>(bytes, bytes + sizeof record);
}

// The checked edits of a record of `model`; false with a message.
using EditsForModel = std::function<bool(const PDPrinterInfo& model, std::vector<FieldEdit>& edits,
                                         std::string& error)>;

// The stored record is the printer's stored record here, so that every
// field it holds is kept even where its dmFields does not mark it; without
// one the printer has the model's defaults.
bool BuildRecord(const EditsForModel& editsFor, const PDDevMode* stored, HMODULE tables,
                 PDDevMode& settings, std::string& error) {
    // The defaults are loaded and copied out first because the model index is read from
    // `settings`, and the edits can be checked only once the model is known. On failure `settings`
    // may already have been overwritten.
    PDDevModeHolder holder(tables, HANDLE{nullptr});
    bool ok = holder.LoadDefaults(stored, kPrinterName, kDriverName) && holder.CopyOut(&settings);
    PDResPrinter model(settings.modelIndex, tables);
    std::vector<FieldEdit> edits;
    if (ok && !model.Info()) {
        error = "the settings record is not for a model of this driver";
        ok = false;
    }
    ok = ok && editsFor(*model.Info(), edits, error);
    if (ok) {
        // The edits change only the copied-out record. Merging it back recomputes the fields that
        // depend on them, and the second CopyOut fetches the result; without it the page size
        // would still be that of the record before the edits.
        ApplyEdits(edits, settings);
        ok = holder.Merge(&settings.dm) && holder.CopyOut(&settings);
        if (!ok && error.empty()) error = "the settings give no page geometry";
    }
    // Catches the failures that left no message of their own, so a false return comes with a
    // reason.
    if (!ok && error.empty()) error = "the model's default settings could not be built";
    return ok;
}

bool BuildWithTables(const fs::path& library, const EditsForModel& editsFor,
                     const PDDevMode* stored, PDDevMode& settings, std::string& error) {
    // The lock is held until the table module is freed. BuildRecord is a function of its own, so
    // its holder and model, which read from the module, are gone before FreeLibraryModule.
    std::lock_guard readers(TableReadersLock());
    HMODULE tables = CreateHostTableModule(library);
    bool built = BuildRecord(editsFor, stored, tables, settings, error);
    FreeLibraryModule(tables);
    return built;
}

int ExpectedPrints(const PDDevMode& settings, int pages) {
    // A negative copy count is taken as zero. Two-up printing puts two sheets on one print and
    // rounds up: 3 pages of 1 copy give (3 + 1) / 2 = 2 prints, the second half filled.
    int sheets = pages * std::max<int>(settings.dm.dmCopies, 0);
    return PrintsTwoUp(settings.twoUpMode) ? (sheets + 1) / 2 : sheets;
}

}  // namespace

PageNeed PageNeedOf(const PDDevMode& settings, PageFit fit, OrientationChoice orientation) {
    // The scale as the page picture takes it.
    const int scale = ClampScale(settings.dm.dmScale);
    return PageNeed{settings.pageWidthPx, settings.pageHeightPx, fit, scale,
                    orientation == OrientationChoice::Auto};
}

PageLayout PhotoPageLayout(const PDDevMode& settings, OrientationChoice orientation, PageFit fit,
                           int photoWidth, int photoHeight) {
    int width = settings.pageWidthPx, height = settings.pageHeightPx;
    // Trusts the orientation field over the order of the pixel sizes, which may still be those
    // from before the orientation was changed: 1200 x 1800 marked landscape is laid out as 1800 x
    // 1200.
    if ((width > height) != Is(settings.dm.dmOrientation, Orientation::Landscape))
        std::swap(width, height);
    return LayoutPage(settings, orientation, fit, width, height, photoWidth, photoHeight);
}

fs::path DriverLibrary(const std::string& option) {
    fs::path path = option.empty() ? fs::path(SVR47_DEFAULT_DRIVER_DIR) : fs::path(option);
    std::error_code ec;
    // The error code keeps is_directory from throwing. A path that does not exist is returned as
    // given, and the failure then shows when the library is loaded.
    return fs::is_directory(path, ec) ? path / kLibraryName : path;
}

bool BuildJobSettings(const PrintOptions& options, const fs::path& library, PDDevMode& settings,
                      OrientationChoice& orientation, std::string& error) {
    std::vector<OptionEdit> assignments;
    if (!OptionsToEdits(options, assignments, orientation, error)) return false;
    PDDevMode stored{};
    if (!options.devmode.empty() && !ReadRecordFile(options.devmode, stored, error)) return false;
    auto edits = [&](const PDPrinterInfo& model, std::vector<FieldEdit>& checked,
                     std::string& why) {
        return CheckOptionEdits(assignments, model, checked, why);
    };
    // A null record, not the zeroed `stored`, is what selects the model's defaults. The lambda
    // refers to locals, which is fine because it is called before this function returns.
    return BuildWithTables(library, edits, options.devmode.empty() ? nullptr : &stored, settings,
                           error);
}

bool BuildEditedRecord(const fs::path& library, const PDDevMode* stored,
                       const std::vector<LabelledEdit>& edits, PDDevMode& settings,
                       std::string& error) {
    auto check = [&](const PDPrinterInfo& model, std::vector<FieldEdit>& checked,
                     std::string& why) { return CheckLabelledEdits(edits, model, checked, why); };
    return BuildWithTables(library, check, stored, settings, error);
}

bool EditRecord(const fs::path& library, PDDevMode& record, const std::vector<LabelledEdit>& edits,
                std::string& error) {
    std::lock_guard readers(TableReadersLock());
    HMODULE tables = CreateHostTableModule(library);
    PDResPrinter model(record.modelIndex, tables);
    std::vector<FieldEdit> checked;
    bool ok = model.Info() != nullptr;
    if (!ok) error = "the settings record is not for a model of this driver";
    // All edits are checked before the first is applied, which is what leaves the record unchanged
    // on a refusal. The tables are needed only for the checks, so they are freed before the record
    // is touched.
    ok = ok && CheckLabelledEdits(edits, *model.Info(), checked, error);
    FreeLibraryModule(tables);
    if (!ok) return false;
    ApplyEdits(checked, record);
    for (const FieldEdit& edit : checked) {
        // The paper is held in two fields, and no merge runs here to bring them into step. The
        // field is recognised by its offset, whatever name the edit used.
        if (edit.field->offset == offsetof(PDDevMode, dm.dmPaperSize)) {
            record.paperCode = record.dm.dmPaperSize;
        }
    }
    return true;
}

void ChooseOrientationFor(const RgbPicture& photo, PDDevMode& settings) {
    ChooseOrientationFor(photo.width, photo.height, settings);
}

void ChooseOrientationFor(int photoWidth, int photoHeight, PDDevMode& settings) {
    int w = settings.pageWidthPx, h = settings.pageHeightPx;
    // Brings the page to its portrait size before comparing, so the record's present orientation
    // does not sway the choice: a landscape 1800 x 1200 becomes 1200 x 1800. This relies on the
    // pixel sizes still matching dmOrientation.
    if (!Is(settings.dm.dmOrientation, Orientation::Portrait)) std::swap(w, h);
    bool landscape =
        ChoosePageOrientation(photoWidth, photoHeight, w, h) == PageOrientation::Landscape;
    // Changes the orientation field alone. The page's pixel sizes keep their old order until a
    // merge, so a caller that needs them sooner must swap them itself.
    settings.dm.dmOrientation = Code(landscape ? Orientation::Landscape : Orientation::Portrait);
}

std::unique_ptr<PageStream> StartPhotoPage(PDDevMode& settings, OrientationChoice orientation,
                                           PageFit fit, bool chooseOrientation, int photoWidth,
                                           int photoHeight) {
    // The record's page size is the one of its orientation.
    int width = settings.pageWidthPx, height = settings.pageHeightPx;
    // Remembered because the choice below leaves the pixel sizes as they were. If a 1200 x 1800
    // portrait record turns landscape, the page must be laid out as 1800 x 1200; if the
    // orientation stays, the sizes are already right.
    const short before = settings.dm.dmOrientation;
    if (chooseOrientation) ChooseOrientationFor(photoWidth, photoHeight, settings);
    if (settings.dm.dmOrientation != before) std::swap(width, height);
    try {
        return std::make_unique<PageStream>(
            LayoutPage(settings, orientation, fit, width, height, photoWidth, photoHeight));
    } catch (const std::bad_alloc&) {
    } catch (const std::invalid_argument&) {
    }
    // Reached when memory ran out or the page could not be made from its sizes. The orientation
    // chosen above stays in `settings`.
    return nullptr;
}

std::unique_ptr<HostJob> HostJob::Load(const fs::path& library, const PDDevMode& settings,
                                       OrientationChoice orientation, PageFit fit,
                                       std::vector<std::string>& dataFileProblems,
                                       std::string& error) {
    // Plain new, because the constructor is private and make_unique could not reach it.
    std::unique_ptr<HostJob> job(new HostJob);
    job->driver_ = LoadedDriver::Load(library, error);
    if (!job->driver_) return nullptr;
    job->settings_ = settings;
    job->orientation_ = orientation;
    job->fit_ = fit;
    // Problems with the data files are reported but do not stop the job from loading; the caller
    // decides what to do with them.
    dataFileProblems = CheckDataFiles(library.parent_path(), settings);
    return job;
}

HostJob::~HostJob() {
    // Covers a job dropped midway or after a failed Begin: the driver's device must go while the
    // spooler and the driver library are still there.
    if (spooler_) Finish();
}

bool HostJob::Begin(std::unique_ptr<PortSink> port, const std::string& portName, bool keepCopy,
                    std::string& error) {
    // The job's record is also the printer's stored one: the driver rebuilds
    // its record from the stored one and the job's, and so takes every field.
    spooler_ = OnePrinterSpooler(
        kPrinterName, kDriverName, Utf8ToUtf16(portName), RecordBytes(settings_),
        std::make_unique<CountedPort>(std::move(port), result_.bytes, keepCopy ? &copy_ : nullptr));
    printed_ = spooler_.get();
    // Must come before the printer is opened, since OpenPrinterW and the driver's calls go to the
    // spooler set for this thread.
    JobCall call(spooler_.get(), failedRequests_);
    if (!OpenPrinterW(kPrinterName, &printer_, nullptr)) printer_ = nullptr;
    device_ = std::make_unique<HostDevice>(*driver_, printer_, settings_);
    if (!device_->Ok()) {
        // The failures counted since `call` began tell a shortage of memory from settings the
        // driver will not take.
        error = call.FailedRequests() > 0
                    ? "not enough memory for the rendering driver's device"
                    : "the rendering driver could not enable a device for these settings";
        result_.pageFailed = true;
        return false;
    }
    // The driver already writes the document header here, so a refusal counts as a port failure.
    // documentOpen_ stays false, which keeps Finish from ending a document that never began.
    if (!device_->Hooks().startDoc(device_->Surface(), nullptr, 1)) {
        result_.writeFailed = true;
        return false;
    }
    documentOpen_ = true;
    return true;
}

bool HostJob::PrintPhoto(RgbPicture photo, std::string& error, PrintedPage* printed) {
    if (!documentOpen_ || result_.writeFailed) {
        error = "the document is not open";
        return false;
    }
    const int width = device_->PageWidth(), height = device_->PageHeight();
    RgbPicture page;
    std::vector<std::string> warnings;
    if (!MakeJobPage(photo, settings_, width, height, orientation_, fit_, page, warnings, error)) {
        result_.pageFailed = true;
        return false;
    }
    // The photo can be far larger than the page, so its memory is given back before the driver
    // asks for its own.
    photo = RgbPicture{};
    // Handed over before printing, so the caller has the warnings even if the port then refuses
    // the page.
    if (printed) printed->warnings = std::move(warnings);
    return PrintPagePicture(std::move(page), error, printed);
}

bool HostJob::PrintPhotoPage(RgbPicture page, const PageLayout& layout, std::string& error,
                             PrintedPage* printed) {
    if (!documentOpen_ || result_.writeFailed) {
        error = "the document is not open";
        return false;
    }
    // The page was laid out from the record before the device existed, so its size is compared
    // with what the driver reports. A mismatch drops this page but leaves the document open for
    // others.
    if (page.width != device_->PageWidth() || page.height != device_->PageHeight()) {
        error = "the photo was drawn onto a page of another size than the printer's";
        result_.pageFailed = true;
        return false;
    }
    if (printed) printed->warnings = PageWarnings(layout, settings_);
    return PrintPagePicture(std::move(page), error, printed);
}

std::unique_ptr<PageStream> HostJob::StartPageStream(int photoWidth, int photoHeight,
                                                     std::string& error) {
    if (!documentOpen_ || result_.writeFailed) {
        error = "the document is not open";
        return nullptr;
    }
    // Uses the device's page size rather than the record's, so the finished picture fits the
    // surface without a further check.
    return StartStream(LayoutPage(settings_, orientation_, fit_, device_->PageWidth(),
                                  device_->PageHeight(), photoWidth, photoHeight),
                       error);
}

std::unique_ptr<PageStream> HostJob::StartDocumentPage(int pageWidth, int pageHeight,
                                                       const PageMargins& margins,
                                                       std::string& error) {
    if (!documentOpen_ || result_.writeFailed) {
        error = "the document is not open";
        return nullptr;
    }
    PageLayout layout =
        LayoutPage(settings_, OrientationChoice::Auto, PageFit::Fill, device_->PageWidth(),
                   device_->PageHeight(), pageWidth, pageHeight);
    // Set after LayoutPage so that the record's scale, meant for photos, does not shrink or
    // enlarge a document page.
    layout.scalePercent = 100;
    layout.margins = margins;
    return StartStream(layout, error);
}

std::unique_ptr<PageStream> HostJob::StartStream(const PageLayout& layout, std::string& error) {
    try {
        return std::make_unique<PageStream>(layout);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the page picture";
    } catch (const std::invalid_argument&) {
        error = "the page has no pixels";
    }
    // Both failures lose just this page; the document stays open and the next page may still
    // succeed.
    result_.pageFailed = true;
    return nullptr;
}

bool HostJob::PrintPageStream(PageStream& stream, std::string& error) {
    // A stream may come from StartPhotoPage, made before the device existed, so its size is
    // checked in debug builds. A missing device passes, and PrintPagePicture then refuses with a
    // message.
    assert((!device_ || (stream.Layout().pageWidth == device_->PageWidth() &&
                         stream.Layout().pageHeight == device_->PageHeight())) &&
           "the page stream is for another page");
    RgbPicture page;
    try {
        page = stream.Finish();
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the page picture";
        result_.pageFailed = true;
        return false;
    }
    return PrintPagePicture(std::move(page), error, nullptr);
}

bool HostJob::PrintPagePicture(RgbPicture page, std::string& error, PrintedPage* printed) {
    if (!documentOpen_ || result_.writeFailed) {
        error = "the document is not open";
        return false;
    }
    const int width = device_->PageWidth(), height = device_->PageHeight();
    const bool keepPage = printed && printed->keepPage;
    // The page picture becomes the surface itself when its packed lines are
    // whole 4-byte words and nobody wants it back; otherwise it is copied.
    const bool inPlace = !keepPage && (3L * width) % 4 == 0;
    PictureBytes bgr;
    const long stride = inPlace ? 3L * width : (3L * width + 3) & ~3L;
    try {
        // Filled with 0xFF so that the padding bytes at the end of each row have a defined value.
        if (!inPlace) bgr.assign(static_cast<std::size_t>(stride) * height, 0xFF);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the page picture";
        result_.pageFailed = true;
        return false;
    }
    if (inPlace) {
        TurnIntoPageSurface(page);
        bgr = std::move(page.rgb);
    } else {
        WritePageSurface(page, bgr.data(), stride);
    }
    if (keepPage) printed->page = std::move(page);
    page = RgbPicture{};  // not needed while the driver prints
    // Begins only now, so a failure to allocate the copy above shows as pageFailed and is not
    // counted among the driver's failed requests.
    JobCall call(spooler_.get(), failedRequests_);
    if (!PrintPage(*device_, bgr.data(), stride)) {
        error = "the printer's port refused the page";
        result_.writeFailed = true;
        return false;
    }
    ++result_.pagesDrawn;
    return true;
}

HostJobResult HostJob::Finish() {
    // A second call returns the same figures, and a call before Begin returns empty ones without
    // marking the job finished.
    if (finished_ || !spooler_) return result_;
    finished_ = true;
    JobCall call(spooler_.get(), failedRequests_);
    // Also runs after a refused page, since the document is still open to the driver. With no open
    // document the test stops early and device_, which may be null, is not used.
    if (documentOpen_ && !device_->Hooks().endDoc(device_->Surface(), 0)) {
        result_.writeFailed = true;
    }
    documentOpen_ = false;
    // The device was enabled with the printer handle, so it goes before the handle is closed, and
    // both go while the spooler is alive.
    device_.reset();
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    // Must be read before printed_ is cleared and the spooler released. The stored figure is what
    // CompletePrints returns from then on.
    result_.completePrints = CompletePrints();
    printed_ = nullptr;
    spooler_.reset();
    result_.expectedPrints = ExpectedPrints(settings_, result_.pagesDrawn);
    // Asks `call` and not failedRequests_, which does not get this last call's failures until
    // `call` is destroyed, after the result has been copied.
    result_.memoryShort = call.FailedRequests() > 0;
    return result_;
}

int HostJob::CompletePrints() const {
    // Asks the spooler while the job runs and falls back to the figure Finish stored.
    return printed_ ? printed_->PagesPrinted(kPrinterName) : result_.completePrints;
}

int HostJob::PhotosPrinted() const {
    // A two-up sheet holds two photos (pages or copies), but the last may
    // hold one; any other print holds one.
    const int photos = result_.pagesDrawn * std::max<int>(settings_.dm.dmCopies, 0);
    const int prints = CompletePrints();
    // The cap handles a half-filled last sheet: 3 photos two-up give 2 for the first print, then
    // min(4, 3) = 3 for both.
    return std::min(PrintsTwoUp(settings_.twoUpMode) ? 2 * prints : prints, photos);
}

const std::vector<BYTE>& HostJob::StreamCopy() const {
    // Empty unless Begin was asked to keep a copy. The reference is to the job's own buffer, which
    // grows while pages print and goes with the job.
    return copy_;
}
