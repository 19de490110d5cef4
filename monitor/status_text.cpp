#include "monitor/status_text.h"

#include "monitor/monitor_resources.h"
#include "monitor/msg_dlg.h"
#include "platform/window/string_resource.h"

namespace {

constexpr LANGID kJapanese = 1041;
constexpr LANGID kEnglish = 1033;
// Codes with no message: no error, over heat (the printer cools down and
// goes on) and the three quiet states.
constexpr int kNoError = 2000;
constexpr int kOverHeat = 2019;
constexpr int kQuietFirst = 2024;

}  // namespace

int ShownStatusCode(int code) {
    return code < kFirstMessage || code > kLastMessage ? kGeneralMessage : code;
}

bool StatusHidesMessage(int code) {
    const int shown = ShownStatusCode(code);
    return shown == kNoError || shown == kOverHeat || shown >= kQuietFirst;
}

std::u16string StatusMessage(int code, DWORD detail, LANGID language) {
    if (StatusHidesMessage(code)) return {};
    const LANGID shownLanguage = language == kJapanese ? kJapanese : kEnglish;
    std::optional<std::u16string> format = LoadStringW(
        MonitorResourceModule(), static_cast<DWORD>(ShownStatusCode(code)), shownLanguage);
    return format ? FormatStatusText(*format, detail) : std::u16string();
}
