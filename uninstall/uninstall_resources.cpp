/*
 * Holds the program's texts, dialog layouts and icon as constants and registers them in one
 * resource table on first use. Strings and dialogs are added once for English and once for
 * Japanese under the same ids, so code that asks for an id need not know the language. The icon is
 * drawn by code and added a single time under language 0. Later calls return the table of the same
 * builder.
 */
#include "uninstall/uninstall_resources.h"

#include <array>
#include <cstdint>

#include "common/resource_builder.h"
#include "platform/window/combo_box.h"
#include "platform/window/dialog_template.h"
#include "platform/window/window_paint.h"

namespace {

constexpr DWORD kStaticIcon = 0x0003;  // SS_ICON
// WS_SYSMENU provides the system menu to which CUninstallDlg appends its About item. DS_SETFONT
// goes with the font name and size given in each template.
constexpr DWORD kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Marks labels and icons that no code looks up by id, so several items in a dialog can share it.
constexpr WORD kNoId = 0xFFFF;

// Both language tables must carry the same ids. An empty About text would make CUninstallDlg leave
// the menu item out.
constexpr StringEntry kEnglish[] = {
    {kStringAboutItem, u"&About..."},
    {kStringFailed, u"Uninstallation went wrong."},
    {kStringCompleted, u"Uninstallation was completed."},
    {kStringCompletedRestart, u"Uninstallation was completed.\nIs a computer rebooted?"},
    {kStringOsNotSupported, u"OS NG"},
    {kStringJobsQueued, u"There are jobs queued to the printer.\nUninstallation went wrong."},
};

constexpr StringEntry kJapanese[] = {
    {kStringAboutItem, u"ﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {kStringFailed, u"アンインストールに失敗しました。"},
    {kStringCompleted, u"アンインストールが終了しました。"},
    {kStringCompletedRestart, u"アンインストールが終了しました。\n今すぐに再起動しますか？"},
    {kStringOsNotSupported, u"OS NG"},
    {kStringJobsQueued, u"プリンタに印刷待ちのジョブがあります。\nプリンタを削除できません。"},
};

constexpr char16_t kCaption[] = u"Uninstaller for TREMONTANE Printer";

// Ids 1 and 2 are IDOK and IDCANCEL, to which CUninstallDlg binds its Uninstall and Exit buttons.
// The combo box height of 111 includes the dropped-down list, so it may reach past the dialog's
// own height of 89.
constexpr DialogItemTemplate kUninstallEnglishItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 206, 19, 50, 14, 1, u"BUTTON", u"Uninstall"},
    {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 206, 39, 50, 14, 2, u"BUTTON", u"Exit"},
    {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 44, 19, 145, 111, kControlModelList,
     u"COMBOBOX", u""},
    {WS_VISIBLE, 7, 21, 32, 8, kNoId, u"STATIC", u"Driver :"},
};

// The buttons sit further left than in English because the dialog is narrower: 192 + 50 = 242 of
// 249 leaves the same margin of 7 as 206 + 50 = 256 of 263.
constexpr DialogItemTemplate kUninstallJapaneseItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 192, 19, 50, 14, 1, u"BUTTON", u"ｱﾝｲﾝｽﾄｰﾙ"},
    {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 192, 39, 50, 14, 2, u"BUTTON", u"閉じる"},
    {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 44, 19, 145, 113, kControlModelList,
     u"COMBOBOX", u""},
    {WS_VISIBLE, 7, 22, 32, 8, kNoId, u"STATIC", u"ドライバ :"},
};

// The last number is the count of items and must follow any change to the array, as in the other
// templates.
constexpr DialogTemplate kUninstallEnglish = {
    kDialogStyle, 0, 0, 263, 89, kCaption, u"MS Sans Serif", 9, kUninstallEnglishItems, 4};
constexpr DialogTemplate kUninstallJapanese = {
    kDialogStyle, 0, 0, 249, 89, kCaption, u"ＭＳ Ｐゴシック", 9, kUninstallJapaneseItems, 4};

constexpr DialogItemTemplate kAboutEnglishItems[] = {
    {WS_VISIBLE | kStaticIcon, 11, 17, 20, 20, kNoId, u"STATIC", u""},
    {WS_VISIBLE, 40, 10, 119, 8, kNoId, u"STATIC", u"Purge47  Version 1.0"},
    {WS_VISIBLE | SS_CENTER, 40, 24, 130, 24, kNoId, u"STATIC",
     u"Removes the TREMONTANE SVR47D printer\npackage: printers, driver, language\nmonitor, "
     u"files and install folder."},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 178, 7, 50, 14, 1, u"BUTTON", u"OK"},
};

constexpr DialogItemTemplate kAboutJapaneseItems[] = {
    {WS_VISIBLE | kStaticIcon, 11, 17, 20, 20, kNoId, u"STATIC", u""},
    {WS_VISIBLE, 40, 10, 119, 8, kNoId, u"STATIC", u"Purge47  Version 1.0"},
    {WS_VISIBLE | SS_CENTER, 40, 24, 130, 24, kNoId, u"STATIC",
     u"TREMONTANE SVR47D のプリンタ、ドライバ、\n言語モニタ、ファイルとインストール\n"
     u"フォルダを削除します。"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 178, 7, 50, 14, 1, u"BUTTON", u"OK"},
};

// The OK button ends at 178 + 50 = 228, which leaves a margin of 7 in the width of 235.
constexpr DialogTemplate kAboutEnglish = {
    kDialogStyle, 0, 0, 235, 55, u"About", u"MS Sans Serif", 9, kAboutEnglishItems, 4};
constexpr DialogTemplate kAboutJapanese = {
    kDialogStyle, 0, 0, 235, 55, u"ﾊﾞｰｼﾞｮﾝ情報", u"ＭＳ Ｐゴシック", 9, kAboutJapaneseItems, 4};

// The program's icon, 32 x 32 pixels of 32-bit blue-green-red-alpha: a grey
// printer with a red stroke across it on a clear ground.
std::array<std::uint32_t, kIconSize * kIconSize> DrawProgramIcon() {
    // Zeroed pixels have alpha 0, so whatever is not painted below stays transparent.
    std::array<std::uint32_t, kIconSize * kIconSize> pixels{};
    constexpr std::uint32_t kGrey = 0xFF808080, kPaper = 0xFFFFFFFF, kRed = 0xFF2020E0;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            // Rows follow one another from y = 0, so the pixel at x = 9, y = 4 has index 4 * 32 +
            // 9 = 137.
            std::uint32_t& p = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            if (y >= 4 && y < 12 && x >= 9 && x < 23) p = kPaper;
            if (y >= 12 && y < 24 && x >= 4 && x < 28) p = kGrey;
            if (y >= 24 && y < 29 && x >= 9 && x < 23) p = kPaper;
            // Tested last so that the stroke covers the printer. It is a diagonal five pixels
            // wide: at y = 10 it takes x from 8 to 12.
            if (x - y >= -2 && x - y <= 2 && x >= 3 && x < 29) p = kRed;
        }
    }
    return pixels;
}

}  // namespace

const ResourceTable* UninstallResourceTable() {
    // Static, so the pixels outlive this call. It also stands before the builder, whose set-up
    // reads it.
    static const std::array<std::uint32_t, kIconSize* kIconSize> icon = DrawProgramIcon();
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        b.AddStrings(kEnglish, kLangEnglish);
        b.AddStrings(kJapanese, kLangJapanese);
        // The size covers the DialogTemplate alone. Its items stay in their own arrays, which must
        // live as long as the table is used.
        b.Add(RT_DIALOG, kDialogUninstall, kLangEnglish, &kUninstallEnglish,
              sizeof kUninstallEnglish);
        b.Add(RT_DIALOG, kDialogUninstall, kLangJapanese, &kUninstallJapanese,
              sizeof kUninstallJapanese);
        b.Add(RT_DIALOG, kDialogAbout, kLangEnglish, &kAboutEnglish, sizeof kAboutEnglish);
        b.Add(RT_DIALOG, kDialogAbout, kLangJapanese, &kAboutJapanese, sizeof kAboutJapanese);
        b.Add(RT_ICON, kIconProgram, 0, icon.data(), static_cast<DWORD>(sizeof icon));
        return b;
    }();
    return builder.Table();
}
