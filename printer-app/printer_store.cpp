/*
 * Keeps a printer's settings record, a file per printer, and its IPP defaults in step, with the
 * record leading. A change of the defaults is compared with what the record shows, the differences
 * are edited into the record and written, and only then are the framework's defaults set, from the
 * record rather than from the request. Storing a whole record and adopting one for a printer end
 * in the same step, SetDefaultsOfRecord. These three entry points hold StoreLock throughout; the
 * helpers they call expect that and do not lock it themselves.
 */
#include "printer-app/printer_store.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "printer-app/atomic_file.h"
#include "printer-app/record_choices.h"
#include "printer-app/svr47_driver.h"
#include "printhost/host_job.h"
#include "printhost/settings_files.h"

namespace {

namespace fs = std::filesystem;

// One store at a time: each reads the record, edits it and writes it back.
std::mutex& StoreLock() {
    // Not recursive: code that runs under it must set defaults through SetFrameworkDefaults, since
    // ChangePrinterDefaults would lock it again and hang.
    static std::mutex lock;
    return lock;
}

// Per thread, so TakeStoreFailure has to be called on the thread that ran ChangePrinterDefaults.
thread_local std::optional<std::string> storeFailure;

bool IsOurs(pappl_printer_t* printer) {
    const char* driver = papplPrinterGetDriverName(printer);
    return driver && std::strcmp(driver, kDriverName) == 0;
}

// The cast is unchecked, so the printer must be one whose driver data carries a DriverContext as
// its extension. The reference is to that context, not into the local copy of the data.
const DriverContext& ContextOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return *static_cast<const DriverContext*>(data.extension);
}

fs::path RecordPathOf(pappl_printer_t* printer) {
    return PrinterRecordPath(ContextOf(printer).stateFolder, papplPrinterGetID(printer));
}

bool WriteRecord(const fs::path& path, const PDDevMode& record, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        error =
            "the printer's settings could not be stored: " + path.string() + ": " + ec.message();
        return false;
    }
    std::string failure;
    // The file holds the bytes of the struct as they lie in memory, so a change to the layout of
    // PDDevMode makes stored files mean something else.
    if (WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(&record), sizeof record},
                            failure)) {
        return true;
    }
    error = "the printer's settings could not be stored: " + failure;
    return false;
}

void SetDefaultMedia(const MediaChoice& choice, pappl_pr_driver_data_t& data) {
    pwg_media_t* size = pwgMediaForPWG(choice.sizeName.c_str());
    // Returns before any field is written, so the media is either replaced as a whole or left
    // alone.
    if (!size) return;
    pappl_media_col_t& media = data.media_default;
    std::snprintf(media.size_name, sizeof media.size_name, "%s", choice.sizeName.c_str());
    media.size_width = size->width;
    media.size_length = size->length;
    // A choice that says nothing of margins counts as one without; otherwise the driver's own
    // widths are used.
    const bool margins = choice.margins.value_or(false);
    media.left_margin = media.right_margin = margins ? data.left_right : 0;
    media.top_margin = media.bottom_margin = margins ? data.bottom_top : 0;
    // The paper of the record is the paper loaded.
    data.media_ready[0] = media;
}

// The media and quality of `data` as the record shows them. A paper that
// IPP has no media for leaves the media as it was.
void ShowRecord(const PDDevMode& record, pappl_pr_driver_data_t& data) {
    const RecordChoices shown = ChoicesOfRecord(record);
    if (shown.media) SetDefaultMedia(*shown.media, data);
    data.quality_default = *shown.quality;
}

// The IPP defaults of `data` as the record shows them, and the framework's
// setter called with them.
bool SetDefaultsOfRecord(pappl_printer_t* printer, const PDDevMode& record,
                         pappl_pr_driver_data_t data) {
    // `data` came by value: the caller's copy stays as it was, and the fields the record does not
    // show pass through unchanged.
    ShowRecord(record, data);
    const RecordChoices shown = ChoicesOfRecord(record);
    // cupsAddOption keeps the options sorted: cupsGetOption, with which the
    // framework reads them, searches by halves.
    cups_option_t* vendor = nullptr;
    int count = 0;
    for (const VendorValue& value : shown.vendor) {
        count = cupsAddOption(value.attribute->name, VendorText(value).c_str(), count, &vendor);
    }
    // The ready media is set only once the defaults were taken. The result is kept in a variable
    // because the options must live until the setter has returned.
    const bool set = SetFrameworkDefaults(printer, &data, count, vendor) &&
                     papplPrinterSetReadyMedia(printer, data.num_source, data.media_ready);
    cupsFreeOptions(count, vendor);
    return set;
}

// One side above 0 is enough. Callers compare only this yes or no, so a different margin width
// alone is no change.
bool MarginsOf(const pappl_media_col_t& media) {
    return media.left_margin > 0 || media.right_margin > 0 || media.top_margin > 0 ||
           media.bottom_margin > 0;
}

// What `asked` changes of the defaults `before` (the media and quality the
// record shows) and of the vendor values the record shows: `vendorOf` gives
// the values asked for (false with a message at a bad one).
template <typename VendorOf>
bool ChangedChoices(const pappl_pr_driver_data_t& asked, const pappl_pr_driver_data_t& before,
                    const PDDevMode& record, VendorOf vendorOf, RecordChoices& changed,
                    std::string& error) {
    const pappl_media_col_t& media = asked.media_default;
    // An empty size name means no media was asked for. Size and margins form one choice: the same
    // size with margins turned from none to some still records both.
    if (media.size_name[0] && (std::strcmp(media.size_name, before.media_default.size_name) != 0 ||
                               MarginsOf(media) != MarginsOf(before.media_default))) {
        changed.media = MediaChoice{media.size_name, MarginsOf(media)};
    }
    if (asked.quality_default != before.quality_default) changed.quality = asked.quality_default;
    const RecordChoices shown = ChoicesOfRecord(record);
    for (const VendorValue& now : shown.vendor) {
        // Hides the parameter of the same name within the loop. Left empty by `vendorOf`, it means
        // the value was not asked for, and the record's stays.
        std::optional<VendorValue> asked;
        if (!vendorOf(*now.attribute, asked, error)) return false;
        if (asked && asked->value != now.value) changed.vendor.push_back(*asked);
    }
    return true;
}

// The record with the changes edited in and stored; false with a message.
bool StoreChanges(pappl_printer_t* printer, const RecordChoices& changed, PDDevMode& record,
                  std::string& error) {
    std::vector<LabelledEdit> edits;
    if (!RecordEditsOf(changed, record, edits, error)) return false;
    // Nothing to change writes no file, so a printer without a stored record stays without one.
    if (edits.empty()) return true;
    // Edited in a copy, which replaces `record` only after the file is written: on a failure the
    // caller still holds the settings as they were.
    PDDevMode edited = record;
    if (!EditRecord(ContextOf(printer).library, edited, edits, error) ||
        !WriteRecord(RecordPathOf(printer), edited, error)) {
        return false;
    }
    record = edited;
    return true;
}

// The printer's IPP vendor defaults as values; a value the printer does not
// offer counts as none.
std::vector<VendorValue> VendorDefaultsOf(pappl_printer_t* printer) {
    std::vector<VendorValue> values;
    // The framework returns a copy, which has to be deleted here.
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    for (const VendorAttribute& attribute : VendorAttributes()) {
        std::string error;
        ipp_attribute_t* ipp = ippFindAttribute(
            attributes, (std::string(attribute.name) + "-default").c_str(), IPP_TAG_ZERO);
        if (!ipp) continue;
        if (auto value = VendorValueOf(attribute, ipp, error)) values.push_back(*value);
    }
    ippDelete(attributes);
    return values;
}

}  // namespace

fs::path PrinterRecordPath(const fs::path& stateFolder, int printerId) {
    return stateFolder / "driver-settings" / ("printer-" + std::to_string(printerId) + ".dm");
}

bool ModelDefaultRecord(const fs::path& library, PDDevMode& record, std::string& error) {
    static std::mutex lock;
    static std::optional<PDDevMode> built;
    static fs::path builtFor;
    // A lock of its own, as callers come both with and without StoreLock held. One record is kept,
    // for the library last asked for; a failed build is not kept, so the next call tries again.
    std::lock_guard guard(lock);
    if (!built || builtFor != library) {
        PDDevMode defaults{};
        if (!BuildEditedRecord(library, nullptr, {}, defaults, error)) return false;
        built = defaults;
        builtFor = library;
    }
    record = *built;
    return true;
}

bool HasStoredRecord(pappl_printer_t* printer) {
    std::error_code ec;
    // Only a path that is surely absent counts as not stored. A dangling link or a folder that
    // cannot be searched counts as stored, so that loading tries the file instead of passing over
    // it to the model's defaults.
    return fs::symlink_status(RecordPathOf(printer), ec).type() != fs::file_type::not_found;
}

bool LoadPrinterRecord(pappl_printer_t* printer, PDDevMode& record, std::string& error) {
    if (!HasStoredRecord(printer))
        return ModelDefaultRecord(ContextOf(printer).library, record, error);
    // An unusable file does not fall back to the model's defaults: the callers that edit the
    // record stop here, and the file is not overwritten with edited defaults.
    if (ReadRecordFile(RecordPathOf(printer).string(), record, error)) return true;
    error = "the printer's stored settings cannot be used: " + error;
    return false;
}

bool StorePrinterRecord(pappl_printer_t* printer, const PDDevMode& record, std::string& error) {
    std::lock_guard lock(StoreLock());
    // The file comes first: when the framework then refuses the defaults, the call fails but the
    // new record is already stored.
    if (!WriteRecord(RecordPathOf(printer), record, error)) return false;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    if (!SetDefaultsOfRecord(printer, record, data)) {
        error = "the printer's IPP defaults do not take the stored settings";
        return false;
    }
    return true;
}

void AdoptPrinterRecord(pappl_printer_t* printer) {
    if (!IsOurs(printer)) return;
    std::lock_guard lock(StoreLock());
    PDDevMode record{};
    std::string error;
    const bool stored = HasStoredRecord(printer);
    if (!LoadPrinterRecord(printer, record, error)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        return;
    }
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // Without a file, the defaults the framework holds are taken over: where they differ from the
    // model's default record they are edited into it and stored.
    if (!stored) {
        const std::vector<VendorValue> vendor = VendorDefaultsOf(printer);
        auto vendorOf = [&](const VendorAttribute& attribute, std::optional<VendorValue>& value,
                            std::string&) {
            for (const VendorValue& v : vendor) {
                // Compared by address, which needs both values to refer to the same attribute
                // table entry.
                if (v.attribute == &attribute) value = v;
            }
            return true;
        };
        // Starts as a copy of `data`, so a paper without an IPP media compares equal and is not
        // taken for a change.
        pappl_pr_driver_data_t shown = data;
        ShowRecord(record, shown);
        RecordChoices changed;
        if (!ChangedChoices(data, shown, record, vendorOf, changed, error) ||
            !StoreChanges(printer, changed, record, error)) {
            // The defaults stay the framework's rather than be lost.
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
            return;
        }
    }
    if (!SetDefaultsOfRecord(printer, record, data)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                        "the printer's IPP defaults do not take its stored settings");
    }
}

bool ChangePrinterDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int numVendor,
                           cups_option_t* vendor) {
    // Cleared before anything else, so that a message from an earlier call is not taken for this
    // one's.
    storeFailure.reset();
    if (!IsOurs(printer)) return SetFrameworkDefaults(printer, data, numVendor, vendor);
    std::lock_guard lock(StoreLock());
    auto vendorOf = [&](const VendorAttribute& attribute, std::optional<VendorValue>& value,
                        std::string& why) {
        const char* text = cupsGetOption(attribute.name, numVendor, vendor);
        if (text) value = VendorValueOfText(attribute, text, why);
        // An option that is absent is fine and leaves the value empty; one that is present but
        // cannot be read fails the whole change.
        return !text || value.has_value();
    };
    pappl_pr_driver_data_t before;
    papplPrinterGetDriverData(printer, &before);
    PDDevMode record{};
    RecordChoices changed;
    std::string error;
    // Each step runs only if the one before it succeeded. If only the quality differs from
    // `before`, only the quality is edited, and the record's other settings stay.
    if (LoadPrinterRecord(printer, record, error) &&
        ChangedChoices(*data, before, record, vendorOf, changed, error) &&
        StoreChanges(printer, changed, record, error)) {
        // Media and quality in `data` are replaced by what the edited record shows, so the
        // defaults follow what was really stored.
        if (SetDefaultsOfRecord(printer, record, *data)) return true;
        error = "the printer's IPP defaults do not take its stored settings";
    }
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    storeFailure = error;
    return false;
}

std::optional<std::string> TakeStoreFailure() {
    // Hands the message over and clears it, so a second call returns nothing.
    return std::exchange(storeFailure, std::nullopt);
}

bool SetFrameworkDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int numVendor,
                          cups_option_t* vendor) {
    // The symbol after this program's own: the framework's, also when the
    // program replaces it (pappl_hooks.cpp).
    using Setter = bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*);
    // Looked up once, at the first call; if the symbol is not found, each call returns false.
    static const auto setter =
        reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "papplPrinterSetDriverDefaults"));
    // PAPPL 1.3 reads an integer vendor default with strtol and drops it when
    // errno is ERANGE, without clearing errno first: a stale ERANGE would
    // lose the default.
    errno = 0;
    return setter && setter(printer, data, numVendor, vendor);
}
