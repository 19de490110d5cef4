#include "printer-app/svr47_driver.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/large_block.h"
#include "printer-app/default_record.h"
#include "printer-app/device_port.h"
#include "printer-app/file_device.h"
#include "printer-app/job_choices.h"
#include "printer-app/job_options.h"
#include "printer-app/media_table.h"
#include "printhost/host_job.h"
#include "printhost/photo_loader.h"

namespace {

constexpr int kResolution = 300;
// The white border of the bordered papers, in hundredths of millimetres.
constexpr int kBorderLeftRight = 700;
constexpr int kBorderBottomTop = 800;

const DriverContext& ContextOf(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return *static_cast<const DriverContext*>(data.extension);
}

// The framework hands over a job whose document it no longer holds (seen
// while clients send, close and cancel jobs in quick turns).
constexpr const char* kNoDocument = "the job's document is no longer there";

// One job's way through the print host. The host job starts with the first
// page, which chooses the orientation when the job leaves it open.
class JobRun {
  public:
    JobRun(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device)
        : job_(job),
          // A photo whose job names no orientation turns to suit the paper,
          // and copies the job does not name are the record's.
          choices_(ChoicesOfJobOptions(
              options,
              {.orientation = papplJobGetAttribute(job, "orientation-requested") != nullptr,
               .copies = papplJobGetAttribute(job, "copies") != nullptr})),
          device_(device) {}

    bool PrintPage(RgbPicture page) {
        if (papplJobIsCanceled(job_)) return false;
        if (!host_ && !Start(page)) return false;
        std::string error;
        if (!host_->PrintPhoto(std::move(page), error)) return Fail(error);
        papplJobSetImpressionsCompleted(job_, 1);
        return true;
    }

    bool Finish() {
        if (!host_) return true;
        HostJobResult result = host_->Finish();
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

    bool Fail(const std::string& message) {
        papplJobSetMessage(job_, "%s", message.c_str());
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
        return false;
    }

  private:
    bool Start(const RgbPicture& firstPage) {
        if (std::string problem = FileDeviceProblem(device_); !problem.empty())
            return Fail(problem);
        PrintOptions options;
        std::string error;
        if (!JobChoicesToOptions(choices_, options, error)) return Fail(error);
        const DriverContext& context = ContextOf(job_);
        // The record chosen in the driver's own settings, when there is one,
        // is what the job's attributes change.
        std::error_code ec;
        std::filesystem::path stored =
            DefaultRecordPath(context.stateFolder, papplPrinterGetID(papplJobGetPrinter(job_)));
        if (std::filesystem::exists(stored, ec)) options.devmode = stored.string();
        PDDevMode settings{};
        OrientationChoice orientation = OrientationChoice::Keep;
        if (!BuildJobSettings(options, context.library, settings, orientation, error)) {
            return Fail(error);
        }
        if (orientation == OrientationChoice::Auto) ChooseOrientationFor(firstPage, settings);
        std::vector<std::string> problems;
        host_ = HostJob::Load(context.library, settings, orientation,
                              options.fit ? PageFit::Fit : PageFit::Fill, problems, error);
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
    JobChoices choices_;
    pappl_device_t* device_;
    std::unique_ptr<HostJob> host_;
};

// The raster job of the framework: pages arrive line by line.
struct RasterJob {
    std::unique_ptr<JobRun> run;
    RgbPicture page;
    unsigned bytesPerPixel = 3;
    bool pageOk = false;
};

RasterJob* RasterOf(pappl_job_t* job) {
    return static_cast<RasterJob*>(papplJobGetData(job));
}

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    auto raster = std::make_unique<RasterJob>();
    raster->run = std::make_unique<JobRun>(job, *options, device);
    papplJobSetData(job, raster.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob* raster = RasterOf(job);
    const auto& header = options->header;
    raster->pageOk = false;
    if (header.cupsBitsPerColor != 8 ||
        (header.cupsBitsPerPixel != 8 && header.cupsBitsPerPixel != 24)) {
        return raster->run->Fail("only 8-bit grey or colour raster pages can be printed");
    }
    std::string problem = PhotoSizeProblem(header.cupsWidth, header.cupsHeight);
    if (!problem.empty()) return raster->run->Fail("page " + problem);
    raster->bytesPerPixel = header.cupsBitsPerPixel / 8;
    if (!AllocatePicture(raster->page, static_cast<int>(header.cupsWidth),
                         static_cast<int>(header.cupsHeight))) {
        return raster->run->Fail("not enough memory for a page of " +
                                 std::to_string(header.cupsWidth) + " x " +
                                 std::to_string(header.cupsHeight) + " pixels");
    }
    raster->pageOk = true;
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
                     const unsigned char* line) {
    RasterJob* raster = RasterOf(job);
    if (!raster->pageOk || y >= static_cast<unsigned>(raster->page.height)) return false;
    uint8_t* out = raster->page.Line(static_cast<int>(y));
    if (raster->bytesPerPixel == 3) {
        std::memcpy(out, line, static_cast<std::size_t>(raster->page.width) * 3);
        return true;
    }
    for (int x = 0; x < raster->page.width; ++x)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = line[x];
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* raster = RasterOf(job);
    if (!raster->pageOk) return false;
    raster->pageOk = false;
    return raster->run->PrintPage(std::move(raster->page));
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    bool finished = false;
    {
        std::unique_ptr<RasterJob> raster(RasterOf(job));
        papplJobSetData(job, nullptr);
        finished = raster && raster->run->Finish();
    }
    ReleaseKeptBlocks();  // the server holds no picture memory between jobs
    return finished;
}

// A document already in the printer's own format goes to the device as it is.
bool PrintStreamFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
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
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = in.gcount();
        if (got > 0 && papplDeviceWrite(device, buffer.data(), static_cast<size_t>(got)) < 0) {
            papplJobSetMessage(job, "writing to the printer failed");
            return false;
        }
    }
    papplDeviceFlush(device);
    if (std::string problem = FileDeviceProblem(device); !problem.empty()) {
        papplJobSetMessage(job, "writing to the printer failed: %s", problem.c_str());
        return false;
    }
    return true;
}

void AddVendorKeywords(ipp_t* attributes, const char* name, const char* fallback,
                       std::initializer_list<const char*> values) {
    std::string base = name;
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (base + "-default").c_str(), nullptr,
                 fallback);
    std::vector<const char*> list(values);
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (base + "-supported").c_str(),
                  static_cast<int>(list.size()), nullptr, list.data());
}

void AddVendorRange(ipp_t* attributes, const char* name, int fallback, int low, int high) {
    std::string base = name;
    ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (base + "-default").c_str(),
                  fallback);
    ippAddRange(attributes, IPP_TAG_PRINTER, (base + "-supported").c_str(), low, high);
}

void AddVendorAttributes(pappl_pr_driver_data_t* data, ipp_t* attributes) {
    AddVendorKeywords(attributes, kFinishAttr, "none", {"none", "matte"});
    AddVendorRange(attributes, kSharpnessAttr, 4, 0, 7);
    AddVendorRange(attributes, kCorrectionRedAttr, 0, -200, 200);
    AddVendorRange(attributes, kCorrectionGreenAttr, 0, -200, 200);
    AddVendorRange(attributes, kCorrectionBlueAttr, 0, -200, 200);
    AddVendorKeywords(attributes, kColorTableAttr, "table1", {"table1", "none", "system"});
    AddVendorKeywords(attributes, kOutputPlaceAttr, "auto", {"auto", "upper", "lower"});
    for (const char* name : {kFinishAttr, kSharpnessAttr, kCorrectionRedAttr, kCorrectionGreenAttr,
                             kCorrectionBlueAttr, kColorTableAttr, kOutputPlaceAttr}) {
        data->vendor[data->num_vendor++] = name;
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
    const char* overrides[] = {"document-number", "pages"};
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr,
                  overrides);
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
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
    data->left_right = kBorderLeftRight;
    data->bottom_top = kBorderBottomTop;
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

}  // namespace

bool Svr47DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*,
                         pappl_pr_driver_data_t* data, ipp_t** attributes, void* context) {
    if (std::strcmp(driverName, kDriverName) != 0) return false;
    data->extension = context;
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
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->color_supported = PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_PHOTO;
    data->quality_default = IPP_QUALITY_NORMAL;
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
    AddVendorAttributes(data, *attributes);
    AddRequiredAttributes(*attributes);
    return true;
}

const char* Svr47AutoAdd(const char*, const char*, const char* deviceId, void*) {
    if (!deviceId) return nullptr;
    std::string id = deviceId;
    return id.find("MDL:SVR47D") != std::string::npos ? kDriverName : nullptr;
}

namespace {

bool PrintPhoto(pappl_job_t* job, pappl_device_t* device) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
    JobRun run(job, *options, device);
    papplJobDeletePrintOptions(options);
    const char* filename = papplJobGetFilename(job);
    if (!filename) return run.Fail(kNoDocument);
    RgbPicture photo;
    std::string error;
    std::string file = filename;
    if (!LoadPhoto(file, photo, error)) {
        // Name the document, not the spool file it was kept in.
        if (error.rfind(file + ": ", 0) == 0)
            error = "the document: " + error.substr(file.size() + 2);
        return run.Fail(error);
    }
    bool printed = run.PrintPage(std::move(photo));
    return run.Finish() && printed;
}

}  // namespace

bool PrintPhotoDocument(pappl_job_t* job, pappl_device_t* device, void*) {
    const bool printed = PrintPhoto(job, device);
    ReleaseKeptBlocks();  // the server holds no picture memory between jobs
    return printed;
}
