// An IPP job's attributes as the printer application turns them into a
// settings record: the framework's print options (media-col, margins,
// orientation-requested, copies, print-quality, print-scaling, the svr47-*
// vendor attributes) into the job's choices, those into print options, and
// those into a record merged onto the model's defaults. An accepted job's
// record must be one the driver takes as it is, with the paper the job asked
// for and the geometry of the paper tables.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/devmode_holder.h"
#include "common/resources.h"
#include "fuzz/fuzz_check.h"
#include "platform/spool/spool.h"
#include "printer-app/job_choices.h"
#include "printer-app/job_options.h"
#include "printer-app/media_table.h"
#include "printhost/host_job.h"
#include "render/render_resources.h"
#include "ui/driver_interface.h"
#include "ui/ui_module.h"
#include "ui/ui_resources.h"

namespace {

constexpr SHORT kPortrait = 1;
constexpr SHORT kLandscape = 2;
constexpr int kLargestPhotoSide = 20000;
constexpr std::size_t kMaxText = 24;

struct Modules {
    std::filesystem::path library;
    HMODULE tables = nullptr;  // the rendering library's
    int maxCopies = 0;         // of the model
};

// The model's defaults, merged as the host merges a job's record.
PDDevMode MergedOnDefaults(HMODULE tables, const PDDevMode* record) {
    MemorySpooler spooler;
    spooler.AddPrinter(PrinterRecord{u"SVR47D", u"TREMONTANE SVR47D", u"FILE:", {}, 0}, nullptr);
    SetSpooler(&spooler);
    PDDevMode merged{};
    {
        PDDevModeHolder holder(tables, u"SVR47D");
        FUZZ_CHECK(holder.LoadDefaults());
        if (record) FUZZ_CHECK(holder.Merge(&record->dm));
        FUZZ_CHECK(holder.CopyOut(&merged));
    }
    SetSpooler(nullptr);
    return merged;
}

const Modules& Get() {
    static const Modules modules = [] {
        Modules m;
        m.library = fuzz::ScratchFolder() / "libSVR47NK.so";
        m.tables = CreateTableModule(RenderResourceTable(), m.library);
        FUZZ_CHECK(m.tables != nullptr);
        HMODULE ui = CreateTableModule(UiResourceTable(), fuzz::ScratchFolder() / "libSVR47NU.so");
        FUZZ_CHECK(ui != nullptr);
        UiDllMain(ui, DLL_PROCESS_ATTACH, nullptr);
        PDResPrinter printer(MergedOnDefaults(m.tables, nullptr).modelIndex, m.tables);
        FUZZ_CHECK(printer.Info() != nullptr);
        m.maxCopies = printer.Info()->maxCopies;
        return m;
    }();
    return modules;
}

const std::array<const char*, 7> kVendorNames = {
    kFinishAttr,         kSharpnessAttr,  kCorrectionRedAttr, kCorrectionGreenAttr,
    kCorrectionBlueAttr, kColorTableAttr, kOutputPlaceAttr};

// Values a client may send for a vendor attribute: the words and numbers the
// printer offers, near misses, or any text.
std::string VendorValue(FuzzedDataProvider& in) {
    static const std::array<const char*, 12> kWords = {
        "none", "matte", "table1", "system", "auto", "upper", "lower", "0", "7", "-200", "200", ""};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return in.PickValueInArray(kWords);
        case 1:
            return std::to_string(in.ConsumeIntegralInRange(-300, 300));
        default:
            return in.ConsumeRandomLengthString(kMaxText);
    }
}

// What the framework hands the driver: values of the types it checked.
struct JobOptions {
    pappl_pr_options_t options{};
    NamedJobOptions named;
    std::vector<std::string> names, values;
    std::vector<cups_option_t> vendor;
};

void ReadMedia(FuzzedDataProvider& in, pappl_media_col_t& media) {
    std::string name =
        in.ConsumeBool()
            ? IppMediaTable()[in.ConsumeIntegralInRange<std::size_t>(0, IppMediaTable().size() - 1)]
                  .name
            : in.ConsumeRandomLengthString(sizeof media.size_name - 1);
    std::snprintf(media.size_name, sizeof media.size_name, "%s", name.c_str());
    for (int* margin :
         {&media.left_margin, &media.right_margin, &media.top_margin, &media.bottom_margin}) {
        *margin = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(-1, 1000);
    }
}

void ReadJobOptions(FuzzedDataProvider& in, JobOptions& job) {
    pappl_pr_options_t& o = job.options;
    ReadMedia(in, o.media);
    job.named.orientation = in.ConsumeBool();
    job.named.copies = in.ConsumeBool();
    o.orientation_requested = static_cast<ipp_orient_t>(
        in.ConsumeIntegralInRange<int>(IPP_ORIENT_PORTRAIT, IPP_ORIENT_NONE));
    o.copies = in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 500) : in.ConsumeIntegral<int>();
    o.print_quality = static_cast<ipp_quality_t>(
        in.ConsumeIntegralInRange<int>(IPP_QUALITY_DRAFT, IPP_QUALITY_HIGH));
    o.print_scaling = static_cast<pappl_scaling_t>(in.ConsumeIntegralInRange(0, 0x1F));
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        job.names.push_back(in.ConsumeBool() ? in.PickValueInArray(kVendorNames)
                                             : in.ConsumeRandomLengthString(kMaxText));
        job.values.push_back(VendorValue(in));
    }
    for (std::size_t i = 0; i < job.names.size(); ++i) {
        job.vendor.push_back(cups_option_t{job.names[i].data(), job.values[i].data()});
    }
    o.num_vendor = static_cast<int>(job.vendor.size());
    o.vendor = job.vendor.data();
}

// The record's derived fields are those of its paper and resolution entry.
void CheckGeometry(const PDDevMode& record, HMODULE tables) {
    PDResPrinter printer(record.modelIndex, tables);
    const PDPrinterInfo* model = printer.Info();
    FUZZ_CHECK(model != nullptr);
    bool listed = false;
    for (int i = 0; i < model->paperCount; ++i) listed |= model->paperCodes[i] == record.paperCode;
    FUZZ_CHECK(listed);
    PDResPaper paper(record.paperCode, tables);
    const PDPaperInfo* info = paper.Info();
    FUZZ_CHECK(info != nullptr && info->paperCode == record.dm.dmPaperSize);
    const PDResolutionEntry* entry = nullptr;
    for (int i = 0; i < info->resolutionCount; ++i) {
        const PDResolutionEntry& e = info->resolutions[i];
        if (e.resX == record.dm.dmPrintQuality && e.resY == record.dm.dmYResolution) entry = &e;
    }
    FUZZ_CHECK(entry != nullptr);
    const bool portrait = record.dm.dmOrientation == kPortrait;
    FUZZ_CHECK(record.pageWidthPx == (portrait ? entry->pixelWidth : entry->pixelHeight));
    FUZZ_CHECK(record.pageHeightPx == (portrait ? entry->pixelHeight : entry->pixelWidth));
    FUZZ_CHECK(record.printDots == info->printDots && record.printLines == info->printLines);
}

// The interface driver's check before a job prints lets the record through.
void CheckJobAccepted(const PDDevMode& record) {
    PDDevMode copy = record;
    WCHAR message[256] = {};
    DEVQUERYPRINT_INFO query{sizeof query, 1, nullptr, &copy.dm, message, 256, 0};
    FUZZ_CHECK(UiDevQueryPrintEx(&query));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Modules& modules = Get();
    FuzzedDataProvider in(data, size);
    JobOptions job;
    ReadJobOptions(in, job);
    const JobChoices choices = ChoicesOfJobOptions(job.options, job.named);
    FUZZ_CHECK(choices.copies.has_value() == job.named.copies);
    FUZZ_CHECK(choices.copies.value_or(1) >= 1);
    PrintOptions options;
    std::string error;
    if (!JobChoicesToOptions(choices, options, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Keep;
    if (!BuildJobSettings(options, modules.library, settings, orientation, error)) {
        FUZZ_CHECK(!error.empty());
        // Only more copies than the printer makes may stop a job here.
        FUZZ_CHECK(choices.copies.value_or(1) > modules.maxCopies);
        return 0;
    }
    FUZZ_CHECK(settings.dm.dmPaperSize ==
               *PaperCodeForMedia(choices.mediaName, choices.hasMargins));
    if (choices.copies) FUZZ_CHECK(settings.dm.dmCopies == *choices.copies);
    CheckGeometry(settings, modules.tables);
    // Merged once more onto the defaults, the record stays as it is.
    const PDDevMode again = MergedOnDefaults(modules.tables, &settings);
    FUZZ_CHECK(std::memcmp(&again, &settings, sizeof settings) == 0);
    // The first page turns a job that names no orientation; the driver
    // derives the page again from the record it is given.
    if (orientation == OrientationChoice::Auto) {
        RgbPicture photo;
        photo.width = in.ConsumeIntegralInRange(1, kLargestPhotoSide);
        photo.height = in.ConsumeIntegralInRange(1, kLargestPhotoSide);
        ChooseOrientationFor(photo, settings);
    } else {
        FUZZ_CHECK(settings.dm.dmOrientation ==
                   (choices.orientation == IppOrientation::Landscape ? kLandscape : kPortrait));
    }
    CheckJobAccepted(settings);
    return 0;
}
