/*
 * Centres the About dialog over its parent as it opens and fills its lines, using the text already
 * in each control as a template for a file name and version. The UI module's own path supplies the
 * folder of the files examined, except for one file looked up in the system directory. The title
 * takes the system's name in the same way. SetLines has to run before the dialog opens, because
 * OnInitDialog reads the two flags once, at its end.
 */
#include "ui/about_dialog.h"

#include <cstdio>
#include <vector>

#include "platform/module/version_info.h"
#include "platform/system/os_version.h"
#include "platform/system/user_session.h"
#include "platform/text/utf16.h"
#include "ui/text_format.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

constexpr DWORD kModuleNameLength = 520;
constexpr std::size_t kLineTemplateLength = 64;
constexpr std::size_t kTitleTemplateLength = 200;
constexpr char16_t kNoVersion[] = u"-.--";
constexpr char16_t kNoFileVersion[] = u"*.*";

}  // namespace

// A pair that is not listed gets the bare name: 6.1 gives "Windows 7", while 6.3 and 10.0 give
// "Windows".
const char16_t* OperatingSystemName(DWORD major, DWORD minor) {
    if (major == 6 && minor == 2) return u"Windows 8";
    if (major == 6 && minor == 1) return u"Windows 7";
    if (major == 6 && minor == 0) return u"Windows Vista";
    if (major == 5 && (minor == 1 || minor == 2)) return u"Windows XP";
    return u"Windows";
}

std::u16string ModuleVersionText(const std::u16string& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return kNoVersion;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return kNoVersion;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length))
        return kNoVersion;
    // A translation table without entries names no string table either.
    if (length < sizeof(DWORD)) return kNoFileVersion;
    // The first entry is two WORDs, language then code page, read here as one little-endian DWORD.
    // 0x04B00409 has language 0409 in its low half and code page 04B0 in its high half, which
    // makes the key 040904B0.
    DWORD translation = *static_cast<const DWORD*>(value);
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\FileVersion",
                  translation & 0xFFFF, translation >> 16);
    std::u16string wide = Utf8ToUtf16(query);
    if (!VerQueryValueW(block.data(), wide.c_str(), &value, &length)) return kNoFileVersion;
    // The value points into `block`, so the text is copied into the returned string before the
    // block is freed.
    return static_cast<const WCHAR*>(value);
}

PDAboutDialog::PDAboutDialog() {
    dialogId_ = kDialogAbout;
}

// The formatted text replaces the template in the control, so a second call for the same control
// would take the filled line as its template.
void PDAboutDialog::FillModuleLine(int control, const std::u16string& folder,
                                   const char16_t* file) {
    std::u16string path = folder + u"\\" + file;
    std::u16string line = GetWindowTextW(Item(control)).substr(0, kLineTemplateLength);
    std::u16string text = FormatTemplate(line, {file, ModuleVersionText(path)});
    SetWindowTextW(Item(control), text.c_str());
}

BOOL PDAboutDialog::OnInitDialog() {
    RECT parent{}, own{};
    GetWindowRect(GetParent(hwnd_), &parent);
    GetWindowRect(hwnd_, &own);
    // `own.left - own.right` is minus the dialog's width. A parent from 100 to 500 and a dialog
    // 200 wide give (600 - 200) / 2 = 200 as the left edge.
    MoveWindow(hwnd_, (parent.left + parent.right + own.left - own.right) / 2,
               (parent.top + parent.bottom + own.top - own.bottom) / 2, own.right - own.left,
               own.bottom - own.top, true);
    WCHAR name[kModuleNameLength];
    DWORD length = GetModuleFileNameW(UiModule(), name, kModuleNameLength);
    std::u16string full(name, length);
    std::size_t cut = full.rfind(u'\\');
    // GetModuleFileNameW returns 0 on failure. With no folder to look in, the dialog opens with
    // its texts as the template has them.
    if (length == 0 || cut == std::u16string::npos) return kTrue;
    std::u16string folder = full.substr(0, cut);
    FillModuleLine(about::kInterfaceLine, folder, u"SVR47NU.DLL");
    FillModuleLine(about::kRenderLine, folder, u"SVR47NK.DLL");
    FillModuleLine(about::kExtraDllLine, folder, u"SVR47NP.DLL");
    WCHAR system[kModuleNameLength];
    UINT systemLength = GetSystemDirectoryW(system, kModuleNameLength);
    // When the buffer is too small, GetSystemDirectoryW returns the size it needs, so a result at
    // or above the buffer's length means that no path was stored.
    if (systemLength > 0 && systemLength < kModuleNameLength)
        FillModuleLine(about::kMonitorDllLine, std::u16string(system, systemLength),
                       u"SVR47NL.DLL");
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the structure's size is set first.
    version.dwOSVersionInfoSize = sizeof version;
    bool known = GetVersionExA(&version);
    // Major versions above 5 begin with Windows Vista. An unknown version hides the line just as
    // an older one does.
    if (known && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 5) {
        FillModuleLine(about::kStatusMonitorLine, folder, u"SVR47NM.EXE");
    } else {
        ShowWindow(Item(about::kStatusMonitorLine), SW_HIDE);
    }
    std::u16string title = GetWindowTextW(Item(about::kTitle)).substr(0, kTitleTemplateLength);
    const char16_t* system_name =
        known ? OperatingSystemName(version.dwMajorVersion, version.dwMinorVersion) : u"Windows";
    SetWindowTextW(Item(about::kTitle), FormatTemplate(title, {system_name}).c_str());
    if (!showMonitorLine_) ShowWindow(Item(about::kMonitorDllLine), SW_HIDE);
    if (!showExtraDllLine_) ShowWindow(Item(about::kExtraDllLine), SW_HIDE);
    return kTrue;
}

BOOL PDAboutDialog::OnCommand(WPARAM, LPARAM) {
    EndDialog(hwnd_, IDOK);
    return kTrue;
}
