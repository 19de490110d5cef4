#include "printer-app/svr47_driver.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/large_block.h"
#include "printer-app/device_port.h"
#include "printer-app/driver_settings.h"
#include "printer-app/file_device.h"
#include "printer-app/job_counts.h"
#include "printer-app/job_ends.h"
#include "printer-app/job_pairing.h"
#include "printer-app/job_presets.h"
#include "printer-app/job_record.h"
#include "printer-app/media_table.h"
#include "printer-app/print_units.h"
#include "printer-app/printed_jobs.h"
#include "printer-app/printer_face.h"
#include "printer-app/printer_pool.h"
#include "printer-app/printer_store.h"
#include "printer-app/raster_reads.h"
#include "printer-app/record_choices.h"
#include "printer-app/vendor_attributes.h"
#include "printhost/host_job.h"
#include "printhost/photo_loader.h"
#include "printhost/stream_watch.h"

namespace {

constexpr int kResolution = 300;

DriverContext& ContextOf(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return *static_cast<DriverContext*>(data.extension);
}

// A pool's job ends as its member's job ended (printer_pool.h).
std::optional<bool> PoolOutcome(pappl_job_t* job) {
    PrinterPools* pools = PrinterPools::Installed();
    return pools ? pools->FinishJob(job) : std::nullopt;
}

// The framework hands over a job whose document it no longer holds (seen
// while clients send, close and cancel jobs in quick turns).
constexpr const char* kNoDocument = "the job's document is no longer there";
constexpr const char* kReadAhead = "The document was read while the job before it printed.";

// One job's way through the print host. The host job starts with the first
// page, which chooses the orientation when the job leaves it open.
class JobRun {
  public:
    JobRun(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}

    // How the job's photos are read: no larger than its page needs. False
    // with the job's message when its settings cannot be built.
    // A photo whose decoder can is drawn onto its page as it is read.
    bool ReadingFor(PhotoReading& reading) {
        JobSettings settings;
        std::string error;
        if (!BuildJobRecord(job_, settings, error)) return Fail(error);
        reading.need = PageNeedOf(settings.record, settings.fit, settings.orientation);
        // Once the job has started, its first page has chosen the
        // orientation every later page (a partner's) is drawn for.
        const std::optional<short> settled = settledOrientation_;
        reading.onPage = [settings, settled](int width, int height, PageLayout& layout) {
            PDDevMode record = settings.record;
            if (settled) {
                record.dm.dmOrientation = *settled;
            } else if (settings.orientation == OrientationChoice::Auto) {
                ChooseOrientationFor(width, height, record);
            }
            layout = PhotoPageLayout(record, settings.orientation, settings.fit, width, height);
            return true;
        };
        return true;
    }

    // The job's one photo: the photo itself, or the page it was drawn onto
    // as `details` tell.
    bool PrintPage(RgbPicture page, const PhotoDetails& details) {
        if (papplJobIsCanceled(job_)) return false;
        const bool onPage = details.onPage;
        const int width = onPage ? details.layout.photoWidth : page.width;
        const int height = onPage ? details.layout.photoHeight : page.height;
        if (!host_ && !Start(width, height)) return false;
        std::string error;
        const bool printed = onPage ? host_->PrintPhotoPage(std::move(page), details.layout, error)
                                    : host_->PrintPhoto(std::move(page), error);
        if (!printed) return Fail(error);
        CountPrints();
        return true;
    }

    // The photo of the job that shares this job's sheet (job_pairing.h):
    // counted for that job, not this one.
    bool PrintPartnerPage(RgbPicture page, const PhotoDetails& details) {
        ++partnerPhotos_;
        return PrintPage(std::move(page), details);
    }

    // The page a photo of width x height is drawn onto as its lines arrive;
    // null when the job has failed (with its message) or was cancelled.
    PageStream* StartPage(int width, int height) {
        if (papplJobIsCanceled(job_)) return nullptr;
        if (!host_ && !Start(width, height)) return nullptr;
        std::string error;
        page_ = host_->StartPageStream(width, height, error);
        if (!page_) Fail(error);
        return page_.get();
    }

    // The same for a page of a document at `resolution` dots per inch: the
    // page is the paper (HostJob::StartDocumentPage).
    PageStream* StartDocumentPage(int width, int height, int resolution) {
        if (papplJobIsCanceled(job_)) return nullptr;
        if (!host_ && !Start(width, height)) return nullptr;
        std::string error;
        page_ = host_->StartDocumentPage(width, height, MarginsInPixels(resolution), error);
        if (!page_) Fail(error);
        return page_.get();
    }

    bool EndPage() {
        std::unique_ptr<PageStream> page = std::move(page_);
        if (!page) return false;
        if (papplJobIsCanceled(job_)) return false;
        std::string error;
        if (!host_->PrintPageStream(*page, error)) return Fail(error);
        CountPrints();
        return true;
    }

    bool Finish() {
        page_.reset();
        if (!host_) return true;
        HostJobResult result = host_->Finish();
        CountPrints();
        host_.reset();  // the last bytes go to the device
        std::string problem = FileDeviceProblem(device_);
        if (result.writeFailed || !problem.empty()) {
            return Fail("writing to the printer failed after " + std::to_string(result.bytes) +
                        " bytes" + (problem.empty() ? "" : ": " + problem));
        }
        if (result.memoryShort) return Fail(kMemoryShort);
        if (result.completePrints < result.expectedPrints) {
            return Fail(std::to_string(result.expectedPrints - result.completePrints) + " of " +
                        std::to_string(result.expectedPrints) +
                        " prints were not produced: a data file of the driver is missing or "
                        "invalid");
        }
        return true;
    }

    int SheetsCounted() const { return countedSheets_; }

    // Returns false so that callers can report and leave in one statement. The message goes
    // through "%s" because file names or values in it may contain percent signs.
    bool Fail(const std::string& message) {
        papplJobSetMessage(job_, "%s", message.c_str());
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
        return false;
    }

  private:
    PageMargins MarginsInPixels(int resolution) const {
        auto pixels = [resolution](int hundredthsOfMm) {
            return static_cast<int>((static_cast<long long>(hundredthsOfMm) * resolution + 1270) /
                                    2540);
        };
        const MediaMargins& m = documentMargins_;
        return {.left = pixels(m.left),
                .top = pixels(m.top),
                .right = pixels(m.right),
                .bottom = pixels(m.bottom)};
    }

    // The job's counts follow its prints as they leave for the printer.
    void CountPrints() {
        const int photos = std::max(0, host_->PhotosPrinted() - partnerPhotos_);
        const int sheets = host_->CompletePrints();
        ReportPrints(job_, photos - countedPhotos_, sheets - countedSheets_);
        countedPhotos_ = std::max(countedPhotos_, photos);
        countedSheets_ = std::max(countedSheets_, sheets);
    }

    bool Start(int firstWidth, int firstHeight) {
        if (std::string problem = FileDeviceProblem(device_); !problem.empty())
            return Fail(problem);
        const DriverContext& context = ContextOf(job_);
        JobSettings settings;
        std::string error;
        if (!BuildJobRecord(job_, settings, error)) return Fail(error);
        ChoosePrintUnit(job_, settings.record);
        NoteJobUnit(job_, settings.record);
        documentMargins_ = settings.documentMargins;
        if (settings.orientation == OrientationChoice::Auto) {
            ChooseOrientationFor(firstWidth, firstHeight, settings.record);
        }
        settledOrientation_ = settings.record.dm.dmOrientation;
        std::vector<std::string> problems;
        host_ = HostJob::Load(context.library, settings.record, settings.orientation, settings.fit,
                              problems, error);
        if (!host_) return Fail(error);
        for (const std::string& problem : problems) {
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", problem.c_str());
        }
        const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job_));
        if (!host_->Begin(std::make_unique<DevicePort>(device_), uri ? uri : "", false, error)) {
            return Fail(error.empty() ? "writing to the printer failed" : error);
        }
        return true;
    }

    pappl_job_t* job_;
    pappl_device_t* device_;
    std::unique_ptr<HostJob> host_;
    std::unique_ptr<PageStream> page_;
    int countedPhotos_ = 0, countedSheets_ = 0;
    int partnerPhotos_ = 0;
    std::optional<short> settledOrientation_;  // once the job has started
    MediaMargins documentMargins_;
};

// The raster job of the framework: pages arrive line by line, each drawn
// onto its page picture as it comes.
struct RasterJob {
    std::unique_ptr<JobRun> run;
    PageStream* page = nullptr;
    int bytesPerPixel = 3;
    std::vector<uint8_t> greyLine;  // a grey line as red, green, blue
    bool readFailureTold = false;
};

RasterJob* RasterOf(pappl_job_t* job) {
    return static_cast<RasterJob*>(papplJobGetData(job));
}

// A callback that fails marks its job aborted at once, and only later does
// PAPPL 1.3.1 make a cancelled one canceled: a client asking in between
// sees an aborted job. A cancelled job's callbacks leave its end to PAPPL.
bool DoneOrCanceled(pappl_job_t* job, bool done) {
    return done || papplJobIsCanceled(job);
}

// What the framework cannot tell the driver: why the document it reads on
// this thread stopped.
std::string ReadError() {
    RasterStream* stream = CurrentRasterStream();
    return stream ? stream->Error() : std::string();
}

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    if (std::optional<bool> pooled = PoolOutcome(job)) return *pooled;
    auto raster = std::make_unique<RasterJob>();
    raster->run = std::make_unique<JobRun>(job, device);
    if (std::string error = ReadError(); !error.empty()) return raster->run->Fail(error);
    papplJobSetData(job, raster.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    // PAPPL 1.3.1 counts a raster page as an impression when it starts, before
    // it prints; the job counts its prints itself as they leave.
    papplJobSetImpressionsCompleted(job, -1);
    RasterJob* raster = RasterOf(job);
    const auto& header = options->header;
    raster->page = nullptr;
    if (header.cupsBitsPerColor != 8 ||
        (header.cupsBitsPerPixel != 8 && header.cupsBitsPerPixel != 24)) {
        return raster->run->Fail("only 8-bit grey or colour raster pages can be printed");
    }
    raster->bytesPerPixel = static_cast<int>(header.cupsBitsPerPixel / 8);
    raster->page = raster->run->StartDocumentPage(static_cast<int>(header.cupsWidth),
                                                  static_cast<int>(header.cupsHeight),
                                                  static_cast<int>(header.HWResolution[0]));
    return DoneOrCanceled(job, raster->page != nullptr);
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned,
                     const unsigned char* line) {
    RasterJob* raster = RasterOf(job);
    if (!raster->page) return false;
    if (raster->bytesPerPixel == 3) {
        raster->page->AddLine(line);
        return true;
    }
    std::vector<uint8_t>& rgb = raster->greyLine;
    rgb.resize(std::size_t(raster->page->Layout().photoWidth) * 3);
    for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = line[x];
    }
    raster->page->AddLine(rgb.data());
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* raster = RasterOf(job);
    if (!raster->page) return DoneOrCanceled(job, false);
    if (std::string error = ReadError(); !error.empty()) {
        raster->readFailureTold = true;
        return raster->run->Fail(error);
    }
    if (raster->page->LinesTaken() < raster->page->Layout().photoHeight) {
        return raster->run->Fail("the document ends inside a page");
    }
    raster->page = nullptr;
    return DoneOrCanceled(job, raster->run->EndPage());
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    bool finished = false;
    {
        std::unique_ptr<RasterJob> raster(RasterOf(job));
        papplJobSetData(job, nullptr);
        finished = raster && raster->run->Finish();
        // The document's own fault is what the job says, whatever came of it.
        if (std::string error = ReadError(); raster && !error.empty()) {
            finished = raster->readFailureTold ? false : raster->run->Fail(error);
        }
    }
    ReleaseKeptBlocks();  // the server holds no picture memory between jobs
    return DoneOrCanceled(job, finished);
}

// A document already in the printer's own format goes to the device as it is.
bool PrintStreamFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    if (std::optional<bool> pooled = PoolOutcome(job)) return *pooled;
    const char* file = papplJobGetFilename(job);
    std::ifstream in;
    if (file) in.open(file, std::ios::binary);
    if (!in.is_open()) {
        papplJobSetMessage(job, "%s", kNoDocument);
        return false;
    }
    if (std::string problem = FileDeviceProblem(device); !problem.empty()) {
        papplJobSetMessage(job, "%s", problem.c_str());
        return false;
    }
    // The stream is followed as it goes, so that the job counts its prints.
    StreamWatch watch(std::make_unique<DevicePort>(device));
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
        for (std::size_t left = static_cast<std::size_t>(in.gcount()); left > 0;) {
            long long took = watch.Accept(at, left);
            if (took <= 0) {
                papplJobSetMessage(job, "writing to the printer failed");
                return false;
            }
            at += took;
            left -= static_cast<std::size_t>(took);
        }
    }
    papplDeviceFlush(device);
    if (std::string problem = FileDeviceProblem(device); !problem.empty()) {
        papplJobSetMessage(job, "writing to the printer failed: %s", problem.c_str());
        return false;
    }
    // PAPPL 1.3.1 counts one impression for such a document once it is
    // written, whatever it holds: the job counts the prints it holds instead.
    const int prints = watch.CompletePrints();
    papplJobSetImpressionsCompleted(job, prints - 1);
    ReportPrints(job, 0, prints);
    return true;
}

// The finish as the standard finishing of a protective coat, by value and
// by template; the printer's default finish is the stored record's.
void AddFinishingAttributes(ipp_t* attributes) {
    const int finishings[] = {IPP_FINISHINGS_NONE, IPP_FINISHINGS_COAT};
    ippAddIntegers(attributes, IPP_TAG_PRINTER, IPP_TAG_ENUM, "finishings-supported", 2,
                   finishings);
    const char* templates[] = {"none", "coat"};
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "finishing-template-supported", 2,
                  nullptr, templates);
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "finishings-col-supported", nullptr,
                 "finishing-template");
    ipp_attribute_t* database = nullptr;
    for (const char* name : templates) {
        ipp_t* col = ippNew();
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "finishing-template", nullptr, name);
        if (!database) {
            database =
                ippAddCollection(attributes, IPP_TAG_PRINTER, "finishings-col-database", col);
        } else {
            ippSetCollection(attributes, &database, ippGetCount(database), col);
        }
        ippDelete(col);
    }
}

// Printer attributes every IPP Everywhere client may ask for. Colour
// conversion is the driver's own (its table or system matching), so the
// rendering intent is "auto" only; page overrides are not acted on.
void AddRequiredAttributes(ipp_t* attributes) {
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                 nullptr, "auto");
    // The member is document-numbers; CUPS 2.4's ipp-everywhere.test looks
    // for "document-number", so that spelling is listed too.
    const char* overrides[] = {"document-numbers", "document-number", "pages"};
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported",
                  static_cast<int>(std::size(overrides)), nullptr, overrides);
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // So that a CUPS queue sends every option of a job (queue_options.h).
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "cups-version", nullptr, "2.4");
    AddFinishingAttributes(attributes);
    AddPresetAttributes(attributes);
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                 nullptr, "normal");
}

// The printer has no display or light of its own to show: identifying it
// leaves a line in the log.
void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

void SetMedia(pappl_pr_driver_data_t* data) {
    for (const IppMedia& media : IppMediaTable()) data->media[data->num_media++] = media.name;
    data->borderless = true;
    data->left_right = kWhiteBorderLeftRight;
    data->bottom_top = kWhiteBorderBottomTop;
    data->num_source = 1;
    data->source[0] = "main";
    pappl_media_col_t& media = data->media_default;
    std::snprintf(media.size_name, sizeof media.size_name, "%s", IppMediaTable()[0].name);
    pwg_media_t* size = pwgMediaForPWG(media.size_name);
    media.size_width = size ? size->width : 0;
    media.size_length = size ? size->length : 0;
    std::snprintf(media.source, sizeof media.source, "main");
    std::snprintf(media.type, sizeof media.type, "photographic-glossy");
    data->media_ready[0] = media;
    data->num_type = 1;
    data->type[0] = "photographic-glossy";
}

// A printer going away (deleted, or the server ending) closes its driver
// settings first.
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
    auto* context = static_cast<DriverContext*>(data->extension);
    if (context && context->settings) context->settings->Forget(printer);
}

}  // namespace

bool Svr47DriverCallback(pappl_system_t* system, const char* driverName, const char*, const char*,
                         pappl_pr_driver_data_t* data, ipp_t** attributes, void* context) {
    if (std::strcmp(driverName, kDriverName) != 0) return false;
    // The defaults of a new printer are the model's record; a printer's own
    // stored record takes over once it is created (AdoptPrinterRecord).
    PDDevMode defaults{};
    std::string error;
    if (!ModelDefaultRecord(static_cast<DriverContext*>(context)->library, defaults, error)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        return false;
    }
    data->extension = context;
    data->delete_cb = PrinterDeleted;
    data->printfile_cb = PrintStreamFile;
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    data->format = kStreamFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kDriverDescription);
    data->ppm = 1;
    data->ppm_color = 1;
    data->kind = PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->identify_cb = Identify;
    data->testpage_cb = PrintTestPage;
    SetPrinterIcons(*data, static_cast<DriverContext*>(context)->stateFolder);
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->color_supported = PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_PHOTO;
    data->quality_default = QualityOfSpeed(defaults.printSpeed);
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types =
        PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_RGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = kResolution;
    data->x_default = data->y_default = kResolution;
    SetMedia(data);
    *attributes = ippNew();
    AddVendorAttributes(*data, *attributes, defaults);
    AddRequiredAttributes(*attributes);
    return true;
}

// Looks for the model anywhere in the device ID, so the order of its fields does not matter, but a
// longer model name beginning the same way matches too. Null means the device is not added.
const char* Svr47AutoAdd(const char*, const char*, const char* deviceId, void*) {
    if (!deviceId) return nullptr;
    std::string id = deviceId;
    return id.find("MDL:SVR47D") != std::string::npos ? kDriverName : nullptr;
}

namespace {

bool IsPhotoFormat(const char* format) {
    return format &&
           (std::strcmp(format, "image/jpeg") == 0 || std::strcmp(format, "image/png") == 0 ||
            std::strcmp(format, "image/tiff") == 0);
}

// The job that prints after `current` on its printer, when it is a photo
// job whose document is in: its id and document file, or id 0.
std::pair<int, std::string> NextPhotoJob(pappl_job_t* current) {
    struct Next {
        int after = 0;
        int id = 0;
        std::string file;  // empty: not a photo job's document
    } next;
    next.after = papplJobGetID(current);
    // The printer keeps its jobs while it iterates them.
    papplPrinterIterateActiveJobs(
        papplJobGetPrinter(current),
        [](pappl_job_t* job, void* data) {
            Next& next = *static_cast<Next*>(data);
            const int id = papplJobGetID(job);
            if (papplJobGetState(job) != IPP_JSTATE_PENDING || id <= next.after ||
                (next.id != 0 && id > next.id)) {
                return;
            }
            const char* file = papplJobGetFilename(job);
            next.id = id;
            next.file = file && IsPhotoFormat(papplJobGetFormat(job)) ? file : "";
        },
        &next, 1, 0);
    if (next.file.empty()) return {0, {}};
    return {next.id, next.file};
}

// The job's photo: read ahead while the job before it printed, or read now;
// then the next photo job's is read while this one prints.
bool ReadJobPhoto(pappl_job_t* job, const std::string& file, const PhotoReading& reading,
                  RgbPicture& photo, PhotoDetails& details, std::string& error) {
    DocumentReadAhead& readAhead = ContextOf(job).readAhead;
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    if (readAhead.Take(printerId, papplJobGetID(job), file, reading, photo, details)) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", kReadAhead);
    } else if (!LoadPhotoPage(file, 0, reading, photo, details, error)) {
        return false;
    }
    if (auto [nextId, nextFile] = NextPhotoJob(job); nextId != 0) {
        readAhead.Start(printerId, nextId, nextFile, reading);
    }
    return true;
}

// The job's photo, or false with the job's message.
bool LoadJobPhoto(pappl_job_t* job, JobRun& run, RgbPicture& photo, PhotoDetails& details) {
    const char* filename = papplJobGetFilename(job);
    if (!filename) return run.Fail(kNoDocument);
    PhotoReading reading;
    if (!run.ReadingFor(reading)) return false;
    std::string error;
    std::string file = filename;
    if (!ReadJobPhoto(job, file, reading, photo, details, error)) {
        // Name the document, not the spool file it was kept in.
        if (error.rfind(file + ": ", 0) == 0)
            error = "the document: " + error.substr(file.size() + 2);
        return run.Fail(error);
    }
    return true;
}

// A job whose prints left before: it completes as it did (printed_jobs.h).
bool CompleteAsPrinted(pappl_job_t* job, const PrintedJob& printed) {
    ReportPrints(job, printed.photos, printed.sheets);
    if (printed.sheetOf != 0) {
        papplJobSetMessage(job, "Printed on the sheet of job %d.", printed.sheetOf);
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Its prints have left already: it completes.");
    return true;
}

// Both jobs are marked printed once the sheet's last byte has left, before
// the device closes; a mark that cannot be written leaves the job to print
// again after a crash, as before.
void MarkPrinted(pappl_job_t* job, pappl_job_t* partner, int sheets) {
    PrintedJobs* printed = PrintedJobs::Installed();
    if (!printed) return;
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    std::vector<PrintedJob> marks{{.printerId = printerId,
                                   .jobId = papplJobGetID(job),
                                   .photos = papplJobGetImpressionsCompleted(job),
                                   .sheets = sheets}};
    if (partner) {
        marks.push_back({.printerId = printerId,
                         .jobId = papplJobGetID(partner),
                         .photos = 1,
                         .sheetOf = marks[0].jobId});
    }
    std::string error;
    if (!printed->Mark(marks, error)) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", error.c_str());
}

// The job that shares this job's sheet, when one comes in time
// (job_pairing.h).
pappl_job_t* WaitForPartner(pappl_job_t* job) {
    JobSettings settings;
    std::string error;
    if (!BuildJobRecord(job, settings, error)) return nullptr;
    return AwaitPartner(job, settings);
}

// The partner's photo, read as the job's own (their settings are the same)
// once the job's first page has chosen the orientation; false when it can no
// longer share the sheet (its own run says what is wrong with it).
bool LoadPartnerPhoto(pappl_job_t* partner, JobRun& run, RgbPicture& photo, PhotoDetails& details) {
    const char* filename = papplJobGetFilename(partner);
    PhotoReading reading;
    std::string error;
    return filename && run.ReadingFor(reading) &&
           LoadPhotoPage(filename, 0, reading, photo, details, error) &&
           !papplJobIsCanceled(partner);
}

bool PrintPhoto(pappl_job_t* job, pappl_device_t* device) {
    if (PrintedJobs* printed = PrintedJobs::Installed()) {
        if (auto mark = printed->Find(job)) return CompleteAsPrinted(job, *mark);
    }
    JobRun run(job, device);
    RgbPicture photo;
    PhotoDetails details;
    if (!LoadJobPhoto(job, run, photo, details)) return false;
    pappl_job_t* partner = WaitForPartner(job);
    bool printed = run.PrintPage(std::move(photo), details);
    RgbPicture partnerPhoto;
    PhotoDetails partnerDetails;
    if (partner && (!printed || !LoadPartnerPhoto(partner, run, partnerPhoto, partnerDetails)))
        partner = nullptr;
    if (partner) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Shares its sheet with job %d.",
                    papplJobGetID(partner));
        printed = run.PrintPartnerPage(std::move(partnerPhoto), partnerDetails);
    }
    const bool finished = run.Finish() && printed;
    if (finished) MarkPrinted(job, partner, run.SheetsCounted());
    return finished;
}

// A raster document kept in the spool (a job restored at start, a file
// submitted from the command line), read as the streamed ones are.
bool PrintRaster(pappl_job_t* job, pappl_device_t* device) {
    JobRun run(job, device);
    const char* filename = papplJobGetFilename(job);
    std::FILE* file = filename ? std::fopen(filename, "rb") : nullptr;
    if (!file) return run.Fail(kNoDocument);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    RasterStream stream([file](uint8_t* buffer, std::size_t size, std::string& error) -> long {
        std::size_t got = std::fread(buffer, 1, size, file);
        if (got == 0 && std::ferror(file)) {
            error = "the document could not be read from the spool";
            return -1;
        }
        return static_cast<long>(got);
    });
    RasterPage page;
    std::vector<uint8_t> line;
    bool printed = true;
    while (printed && stream.NextPage(page)) {
        PageStream* picture = run.StartDocumentPage(page.width, page.height, page.resolution);
        if (!picture) {
            printed = false;
            break;
        }
        line.resize(std::size_t(page.width) * 3);
        while (picture->LinesTaken() < page.height && !papplJobIsCanceled(job) &&
               stream.ReadLine(line.data())) {
            picture->AddLine(line.data());
        }
        printed = stream.Error().empty() ? run.EndPage() : run.Fail(stream.Error());
    }
    if (printed && !stream.Error().empty()) printed = run.Fail(stream.Error());
    const bool finished = run.Finish();
    return finished && printed;
}

}  // namespace

bool PrintRasterDocument(pappl_job_t* job, pappl_device_t* device, void*) {
    if (std::optional<bool> pooled = PoolOutcome(job)) return *pooled;
    const bool printed = PrintRaster(job, device);
    ReleaseKeptBlocks();  // the server holds no picture memory between jobs
    return DoneOrCanceled(job, printed);
}

bool PrintPhotoDocument(pappl_job_t* job, pappl_device_t* device, void*) {
    if (std::optional<bool> pooled = PoolOutcome(job)) return *pooled;
    const bool printed = PrintPhoto(job, device);
    ReleaseKeptBlocks();  // the server holds no picture memory between jobs
    return DoneOrCanceled(job, printed);
}
