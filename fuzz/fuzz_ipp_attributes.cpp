// An IPP job's attributes as the printer application turns them into a
// settings record: the attributes a client may send (media, media-col by
// name or by size with margins, print-quality, copies,
// orientation-requested, print-scaling, the svr47-* vendor attributes, and
// what a CUPS queue sends: PageSize, cupsPrintQuality, finishings,
// finishings-col, cupsFinishingTemplate, landscape, svr47-preset), of
// the types the printer offers or of any other, into typed values, and
// those into edits of the printer's stored record (the model's defaults or
// one with settings of its own). An accepted job's record must be one the
// driver takes as it is, with the paper, copies, quality and vendor values
// the job named, everything it left out as the stored record has it, and
// the geometry of the paper tables.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/devmode_holder.h"
#include "common/record_codes.h"
#include "common/resources.h"
#include "fuzz/fuzz_check.h"
#include "platform/spool/spool.h"
#include "printer-app/job_record.h"
#include "printer-app/media_table.h"
#include "printer-app/record_choices.h"
#include "printer-app/vendor_attributes.h"
#include "printhost/devmode_fields.h"
#include "printhost/host_job.h"
#include "render/render_resources.h"
#include "ui/driver_interface.h"
#include "ui/ui_module.h"
#include "ui/ui_resources.h"

namespace {

constexpr int kLargestPhotoSide = 20000;
constexpr std::size_t kMaxText = 24;

struct Modules {
    std::filesystem::path library;
    HMODULE tables = nullptr;  // the rendering library's
    PDDevMode defaults{};      // the model's
    const PDPrinterInfo* model = nullptr;
};

// The record merged onto the model's defaults, as the host merges a job's.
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
        m.defaults = MergedOnDefaults(m.tables, nullptr);
        static PDResPrinter printer(m.defaults.modelIndex, m.tables);
        m.model = printer.Info();
        FUZZ_CHECK(m.model != nullptr);
        return m;
    }();
    return modules;
}

const std::array<const char*, 21> kWords = {"none",
                                            "matte",
                                            "table1",
                                            "system",
                                            "auto",
                                            "upper",
                                            "lower",
                                            "fit",
                                            "fill",
                                            "auto-fit",
                                            "na_index-4x6_4x6in",
                                            "oe_photo-strip_2x6in",
                                            "iso_a4_210x297mm",
                                            "6x6.Borderless",
                                            "105x158mm",
                                            "Draft",
                                            "High",
                                            "Coat",
                                            "booth-matte",
                                            "portrait-soft",
                                            ""};

std::string Text(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.PickValueInArray(kWords) : in.ConsumeRandomLengthString(kMaxText);
}

int Number(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-300, 30000) : in.ConsumeIntegral<int>();
}

// One attribute of the job, of a type the printer takes for it or any other,
// with one value or two.
void AddValue(FuzzedDataProvider& in, ipp_t* ipp, ipp_tag_t group, const char* name) {
    const int count = in.ConsumeIntegralInRange(1, 8) == 1 ? 2 : 1;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            ipp_attribute_t* attribute = ippAddInteger(
                ipp, group, in.ConsumeBool() ? IPP_TAG_INTEGER : IPP_TAG_ENUM, name, Number(in));
            if (count == 2) ippSetInteger(ipp, &attribute, 1, Number(in));
            break;
        }
        case 1: {
            const std::string first = Text(in), second = Text(in);
            const char* values[] = {first.c_str(), second.c_str()};
            ippAddStrings(ipp, group, in.ConsumeBool() ? IPP_TAG_KEYWORD : IPP_TAG_NAME, name,
                          count, nullptr, values);
            break;
        }
        case 2:
            ippAddBoolean(ipp, group, name, in.ConsumeBool());
            break;
        default:
            ippAddOutOfBand(ipp, group, IPP_TAG_NOVALUE, name);
            break;
    }
}

void AddMediaCol(FuzzedDataProvider& in, ipp_t* ipp) {
    ipp_t* col = ippNew();
    if (in.ConsumeBool()) {
        const auto media = IppMediaTable();
        std::string name =
            in.ConsumeBool()
                ? media[in.ConsumeIntegralInRange<std::size_t>(0, media.size() - 1)].name
                : Text(in);
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, name.c_str());
    } else if (in.ConsumeBool()) {
        ipp_t* size = ippNew();
        for (const char* dimension : {"x-dimension", "y-dimension"}) {
            if (in.ConsumeIntegralInRange(0, 9) != 0) AddValue(in, size, IPP_TAG_ZERO, dimension);
        }
        ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
        ippDelete(size);
    }
    for (const char* side :
         {"media-left-margin", "media-right-margin", "media-top-margin", "media-bottom-margin"}) {
        if (in.ConsumeBool()) AddValue(in, col, IPP_TAG_ZERO, side);
    }
    ippAddCollection(ipp, IPP_TAG_JOB, "media-col", col);
    ippDelete(col);
}

// What a CUPS queue sends beside them: its PPD's choices by name, the
// finishings, a preset, its own landscape option.
void AddQueueAttributes(FuzzedDataProvider& in, ipp_t* ipp) {
    static const char* const kQueue[] = {"PageSize",   "cupsPrintQuality",
                                         "finishings", "cupsFinishingTemplate",
                                         "landscape",  "svr47-preset"};
    for (const char* name : kQueue) {
        if (in.ConsumeBool()) AddValue(in, ipp, IPP_TAG_JOB, name);
    }
    if (in.ConsumeBool()) {
        ipp_t* col = ippNew();
        if (in.ConsumeBool()) AddValue(in, col, IPP_TAG_ZERO, "finishing-template");
        ippAddCollection(ipp, IPP_TAG_JOB, "finishings-col", col);
        ippDelete(col);
    }
}

void AddJobAttributes(FuzzedDataProvider& in, ipp_t* ipp) {
    static const char* const kStandard[] = {"media", "print-quality", "copies",
                                            "orientation-requested", "print-scaling"};
    if (in.ConsumeBool()) AddMediaCol(in, ipp);
    AddQueueAttributes(in, ipp);
    for (const char* name : kStandard) {
        if (in.ConsumeBool()) AddValue(in, ipp, IPP_TAG_JOB, name);
    }
    for (const VendorAttribute& attribute : VendorAttributes()) {
        if (in.ConsumeBool()) AddValue(in, ipp, IPP_TAG_JOB, attribute.name);
    }
}

// The printer's stored record: the model's defaults, or those with the
// paper, speed, copies and vendor values of a sheet.
PDDevMode SheetRecord(FuzzedDataProvider& in, const Modules& modules) {
    PDDevMode record = modules.defaults;
    if (!in.ConsumeBool()) return record;
    RecordChoices choices;
    const auto media = IppMediaTable();
    const IppMedia& paper = media[in.ConsumeIntegralInRange<std::size_t>(0, media.size() - 1)];
    choices.media = MediaChoice{paper.name, in.ConsumeBool()};
    choices.quality = static_cast<ipp_quality_t>(
        in.ConsumeIntegralInRange<int>(IPP_QUALITY_DRAFT, IPP_QUALITY_HIGH));
    choices.copies = in.ConsumeIntegralInRange<int>(1, modules.model->maxCopies);
    for (const VendorAttribute& attribute : VendorAttributes()) {
        if (!in.ConsumeBool()) continue;
        long long value = 0;
        if (attribute.syntax == VendorSyntax::Keyword) {
            value = in.ConsumeIntegralInRange<long long>(0, attribute.choices.size() - 1);
        } else {
            const DevModeField* field = FindField(attribute.field);
            value = in.ConsumeIntegralInRange(field->min, field->max);
        }
        choices.vendor.push_back({&attribute, value});
    }
    std::vector<LabelledEdit> edits;
    std::string error;
    FUZZ_CHECK(RecordEditsOf(choices, record, edits, error));
    FUZZ_CHECK(EditRecord(modules.library, record, edits, error));
    return record;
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
    const bool portrait = Is(record.dm.dmOrientation, Orientation::Portrait);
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

std::optional<int> PaperAsked(const JobAsks& asks, const PDDevMode& stored) {
    const MediaChoice& media = *asks.record.media;
    return PaperCodeForMedia(media.sizeName,
                             media.margins.value_or(IsWhiteBorderPaper(stored.dm.dmPaperSize)));
}

// What the job named holds in its record, and what it left out is the
// stored record's.
void CheckNamed(const JobAsks& asks, const PDDevMode& stored, const PDDevMode& record) {
    const RecordChoices& named = asks.record;
    FUZZ_CHECK(record.dm.dmPaperSize ==
               (named.media ? *PaperAsked(asks, stored) : stored.dm.dmPaperSize));
    FUZZ_CHECK(record.dm.dmCopies == named.copies.value_or(stored.dm.dmCopies));
    FUZZ_CHECK(QualityOfSpeed(record.printSpeed) ==
               named.quality.value_or(QualityOfSpeed(stored.printSpeed)));
    for (const VendorAttribute& attribute : VendorAttributes()) {
        long long expected = VendorValueOfRecord(attribute, stored).value;
        for (const VendorValue& value : named.vendor) {
            if (value.attribute == &attribute) expected = value.value;
        }
        FUZZ_CHECK(VendorValueOfRecord(attribute, record).value == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Modules& modules = Get();
    FuzzedDataProvider in(data, size);
    const PDDevMode stored = SheetRecord(in, modules);
    ipp_t* ipp = ippNew();
    AddJobAttributes(in, ipp);
    auto lookup = [ipp](const char* name) { return ippFindAttribute(ipp, name, IPP_TAG_ZERO); };
    JobAsks asks;
    JobSettings settings;
    std::string error;
    const bool named = JobAsksOf(lookup, asks, error);
    ippDelete(ipp);
    if (!named) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const auto scaling = static_cast<pappl_scaling_t>(in.ConsumeIntegralInRange(0, 0x1F));
    if (!JobSettingsOf(asks, stored, scaling, modules.library, settings, error)) {
        FUZZ_CHECK(!error.empty());
        // Only a paper or a number of copies the printer does not have may
        // stop a job whose attributes are of the right types.
        const bool badCopies =
            asks.record.copies &&
            (*asks.record.copies < 1 || *asks.record.copies > modules.model->maxCopies);
        FUZZ_CHECK(badCopies || (asks.record.media && !PaperAsked(asks, stored)));
        return 0;
    }
    CheckNamed(asks, stored, settings.record);
    CheckGeometry(settings.record, modules.tables);
    // Merged once more onto the defaults, the record stays as it is.
    const PDDevMode again = MergedOnDefaults(modules.tables, &settings.record);
    FUZZ_CHECK(std::memcmp(&again, &settings.record, sizeof settings.record) == 0);
    // The first page turns a job that names no orientation; the driver
    // derives the page again from the record it is given.
    if (settings.orientation == OrientationChoice::Auto) {
        FUZZ_CHECK(!asks.orientation);
        RgbPicture photo;
        photo.width = in.ConsumeIntegralInRange(1, kLargestPhotoSide);
        photo.height = in.ConsumeIntegralInRange(1, kLargestPhotoSide);
        ChooseOrientationFor(photo, settings.record);
    } else {
        FUZZ_CHECK(Is(settings.record.dm.dmOrientation,
                      settings.orientation == OrientationChoice::Landscape
                          ? Orientation::Landscape
                          : Orientation::Portrait));
    }
    CheckJobAccepted(settings.record);
    return 0;
}
