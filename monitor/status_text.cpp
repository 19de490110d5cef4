/*
 * Turns a status code into message text with the dialog's own code mapping, hiding rule and
 * formatter, but in a language the caller chooses.
 */
#include "monitor/status_text.h"

#include "monitor/monitor_resources.h"
#include "monitor/msg_dlg.h"
#include "monitor/status_codes.h"
#include "platform/window/string_resource.h"

namespace {

constexpr LANGID kJapanese = 1041;
constexpr LANGID kEnglish = 1033;

}  // namespace

bool StatusHidesMessage(int code) {
    return HidesPopup(MessageCode(code));
}

std::u16string StatusMessage(int code, DWORD detail, LANGID language) {
    if (StatusHidesMessage(code)) return {};
    const LANGID shownLanguage = language == kJapanese ? kJapanese : kEnglish;
    // Code 2027 loads string 2023; a string that is missing gives an empty result.
    std::optional<std::u16string> format =
        LoadStringW(MonitorResourceModule(), static_cast<DWORD>(MessageCode(code)), shownLanguage);
    return format ? FormatStatusText(*format, detail) : std::u16string();
}
