#include "printer-app/printer_response.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "monitor/status_text.h"
#include "platform/text/utf16.h"
#include "printer-app/supply_counts.h"

namespace {

constexpr LANGID kJapanese = 1041;
constexpr LANGID kEnglish = 1033;
constexpr int kDefaultLowSupplyPercent = 10;

std::mutex& StatusLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, ReportedStatus>& Statuses() {
    static std::map<int, ReportedStatus> statuses;
    return statuses;
}

std::atomic<int> lowSupplyPercent{kDefaultLowSupplyPercent};

LANGID LanguageOf(const std::string& language) {
    return language.rfind("ja", 0) == 0 ? kJapanese : kEnglish;
}

// Removes every earlier one of an attribute the printer group holds twice.
void KeepLastOfEach(ipp_t* response) {
    std::vector<ipp_attribute_t*> earlier;
    std::set<std::string> seen;
    std::vector<ipp_attribute_t*> printer;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        if (ippGetGroupTag(a) == IPP_TAG_PRINTER && ippGetName(a)) printer.push_back(a);
    }
    for (auto it = printer.rbegin(); it != printer.rend(); ++it) {
        if (!seen.insert(ippGetName(*it)).second) earlier.push_back(*it);
    }
    for (ipp_attribute_t* a : earlier) ippDeleteAttribute(response, a);
}

void SetStateMessage(ipp_t* response, int printerId, const std::string& language) {
    std::optional<ReportedStatus> status = ReportedStatusOf(printerId);
    if (!status) return;
    const std::string text = StatusMessageFor(*status, language);
    ipp_attribute_t* message = ippFindAttribute(response, "printer-state-message", IPP_TAG_ZERO);
    if (text.empty() || !message) return;
    // The framework's value is a constant string, which libcups will not
    // replace in place.
    ippDeleteAttribute(response, message);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr,
                 text.c_str());
}

void SetLowLevels(ipp_t* response) {
    ipp_attribute_t* low = ippFindAttribute(response, "marker-low-levels", IPP_TAG_INTEGER);
    for (int i = 0; low && i < ippGetCount(low); ++i) {
        ippSetInteger(response, &low, i, LowSupplyPercent());
    }
}

}  // namespace

void MendJobAttributes(ipp_t* response) {
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    if (!state || ippGetGroupTag(state) != IPP_TAG_JOB ||
        ippFindAttribute(response, "job-state-reasons", IPP_TAG_ZERO)) {
        return;
    }
    const bool held = ippGetInteger(state, 0) == IPP_JSTATE_HELD;
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                 held ? "job-hold-until-specified" : "none");
}

#if defined(SVR47_PAPPL_1_3_LAYOUT)
namespace {

// PAPPL 1.3.1 adds printer-strings-languages-supported to its printer's own
// attributes (printer->attrs) each time a client asks for it, after it has
// copied those attributes into the response: one more is kept, and sent,
// with every request. The printer's own attributes lie at this offset of its
// record in the 1.3 releases, behind the printer's lock (its first member).
constexpr std::size_t kPrinterAttributesOffset = 0x25f8;
constexpr char kStringsLanguages[] = "printer-strings-languages-supported";
// The one language of the strings the server registers (main.cpp).
constexpr char kStringsLanguage[] = "en";

}  // namespace

void TrimStringsLanguages(pappl_printer_t* printer) {
    auto* lock = reinterpret_cast<pthread_rwlock_t*>(printer);
    if (pthread_rwlock_trywrlock(lock) != 0) return;  // the next request trims
    ipp_t* attributes =
        *reinterpret_cast<ipp_t**>(reinterpret_cast<char*>(printer) + kPrinterAttributesOffset);
    std::vector<ipp_attribute_t*> copies;
    for (ipp_attribute_t* a = attributes ? ippFirstAttribute(attributes) : nullptr; a;
         a = ippNextAttribute(attributes)) {
        if (ippGetName(a) && std::string_view(ippGetName(a)) == kStringsLanguages) {
            copies.push_back(a);
        }
    }
    for (std::size_t i = 1; i < copies.size(); ++i) ippDeleteAttribute(attributes, copies[i]);
    // The first request then finds one too.
    if (copies.empty() && attributes) {
        ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_LANGUAGE, kStringsLanguages, nullptr,
                     kStringsLanguage);
    }
    pthread_rwlock_unlock(lock);
}
#else
void TrimStringsLanguages(pappl_printer_t*) {}
#endif

void SetReportedStatus(int printerId, std::optional<ReportedStatus> status) {
    std::lock_guard lock(StatusLock());
    if (status) {
        Statuses()[printerId] = *status;
    } else {
        Statuses().erase(printerId);
    }
}

std::optional<ReportedStatus> ReportedStatusOf(int printerId) {
    std::lock_guard lock(StatusLock());
    auto found = Statuses().find(printerId);
    if (found == Statuses().end()) return std::nullopt;
    return found->second;
}

void SetLowSupplyPercent(int percent) {
    lowSupplyPercent = std::clamp(percent, 0, 100);
}

int LowSupplyPercent() {
    return lowSupplyPercent;
}

std::string StatusMessageFor(const ReportedStatus& status, const std::string& language) {
    std::string text = Utf16ToUtf8(StatusMessage(status.code, status.detail, LanguageOf(language)));
    // One line for IPP: the dialog's line break becomes a space.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void MendPrinterAttributes(ipp_t* response, int printerId, const std::string& language) {
    KeepLastOfEach(response);
    SetStateMessage(response, printerId, language);
    SetLowLevels(response);
    MendSupplyCounts(response, printerId);
}
