/*
 * Builds the program's resource table in memory from constant data: strings and a dialog template
 * in two languages, and one icon. The Table constructor packs the strings into blocks, adds an
 * entry for each resource and then publishes the finished array. MonitorResourceModule wraps that
 * table in a module on first use and returns the same handle afterwards. Entries refer to their
 * data by pointer, so the constants and packed blocks must live as long as the table.
 */
#include "monitor/monitor_resources.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

namespace {

// Keep IDs in ascending order, because AddStrings relies on neighbours sharing a block.
// FormatStatusText fills only the first number field of a text, so a message can show one detail
// value.
constexpr StringEntry kEnglish[] = {
    {128, u"StatusPopup"},
    {300, u"OK"},
    {301, u"Cancel"},
    {2000, u"No Error."},
    {2001, u"The ink ribbon is not standard."},
    {2002, u"Ink ribbon empty.\nExchange ink ribbons."},
    {2003, u"Paper empty."},
    {2004, u"Paper end."},
    {2005, u"Ink ribbon end."},
    {2006, u"Ink ribbon is not correctly installed."},
    {2007, u"Ink ribbon and paper type do not match."},
    {2008, u"Paper size of printer driver and ink ribbon type do not match."},
    {2009, u"Paper jam(%06X).\nSet paper again."},
    {2010, u"Printing unit is opened."},
    {2011, u"Printing unit is opened while printing."},
    {2012, u"Mechanical Error(%06X).\nSet paper again."},
    {2013, u"Mechanical Error(%06X).\nTurn the printer Off and then On again, and try again."},
    {2014,
     u"Something is wrong with the printer.(%06X)\nTurn the printer Off and then On again, "
     u"and try again."},
    {2015,
     u"Something is wrong with the printer.\nTurn the printer Off and then On again, and try "
     u"again."},
    {2016,
     u"The printer does not respond.\nTurn the printer Off and then On again, and try again."},
    {2017, u"Printer is not connected."},
    {2018, u"The printer was turned off while printing.\nTurn on a printer."},
    {2019, u"Over heat."},
    {2020, u"It is not equipped with the paper strip bin."},
    {2021, u"Ink ribbon error.(%06X)\nSet paper again."},
    {2022, u"Ink ribbon error.(%06X)\nSet paper and ink ribbon again."},
    {2023, u"Something is wrong with the printer."},
};

// Holds the same IDs as the English table, with the %06X field in the same messages, so a code and
// its detail can be shown in either language.
constexpr StringEntry kJapanese[] = {
    {128, u"StatusPopup"},
    {300, u"OK"},
    {301, u"キャンセル"},
    {2000, u"エラーなし"},
    {2001, u"使用できないインクリボンを検出しました。"},
    {2002, u"インクリボンが終了しました。\nインクリボンを交換してください。"},
    {2003, u"用紙がありません。"},
    {2004, u"用紙が終了しました。"},
    {2005, u"インクリボンの残量がありません。"},
    {2006, u"インクリボンがセットされていません。"},
    {2007, u"用紙とインクリボンの組み合わせが違います。"},
    {2008, u"プリンタドライバで設定した用紙サイズとインクリボンの組み合わせが違います。"},
    {2009, u"紙づまり(%06X)です。\n用紙を再装着してください。"},
    {2010, u"プリンティングユニットが開いています。"},
    {2011, u"印刷中にプリンティングユニットが開きました。"},
    {2012, u"メカエラー(%06X)です。\n用紙を再装着してください。"},
    {2013, u"メカエラー(%06X)です。\nプリンタの電源を入れ直してください。"},
    {2014, u"プリンタにエラーが起こりました。(%06X)\nプリンタの電源を入れ直してください。"},
    {2015, u"プリンタにエラーが起こりました。\nプリンタの電源を入れ直してください。"},
    {2016, u"プリンタからのレスポンスがありません。\nプリンタの電源を入れ直してください。"},
    {2017, u"プリンタが接続されていません。"},
    {2018, u"印刷中にプリンタの電源が切られました。\nプリンタの電源を入れてください。"},
    {2019, u"オーバーヒート"},
    {2020, u"マージンカットボックスが装着されていません。"},
    {2021, u"インクリボンエラーです。(%06X)\n用紙を再装着してください。"},
    {2022, u"インクリボンエラーです。(%06X)\n用紙とインクリボンを再装着してください。"},
    {2023, u"プリンタにエラーが起こりました。"},
};

// The message window: a pop-up with caption and modal frame, no system menu
// (so no close box), hidden at creation. The OK button stays hidden and
// disabled; the Cancel button carries whatever caption the printer asks for.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

// The text "Static" is a placeholder that ShowStatus replaces before it first shows the window.
// The number of items is repeated at the end of the dialog template and must be changed with this
// array.
constexpr DialogItemTemplate kEnglishItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 81, 55, 16, IDCANCEL, u"BUTTON", u"Cancel"},
    {WS_DISABLED | BS_PUSHBUTTON, 7, 83, 50, 14, IDOK, u"BUTTON", u"OK"},
    {WS_VISIBLE | WS_GROUP | SS_CENTER, 9, 25, 192, 29, IDC_STATUS_TEXT, u"STATIC", u"Static"},
};
constexpr DialogTemplate kEnglishDialog = {
    kDialogStyle, 0, 0, 206, 104, u"Error", u"MS Shell Dlg", 8, kEnglishItems, 3};

// The IDs must match the English items, since the window code finds its controls by ID. Only the
// layout and captions differ: the message field is 234 by 41 here against 192 by 29.
constexpr DialogItemTemplate kJapaneseItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 96, 79, 55, 15, IDCANCEL, u"BUTTON",
     u"キャンセル"},
    {WS_DISABLED | BS_PUSHBUTTON, 7, 80, 50, 14, IDOK, u"BUTTON", u"OK"},
    {WS_VISIBLE | WS_GROUP | SS_CENTER, 7, 25, 234, 41, IDC_STATUS_TEXT, u"STATIC", u"Static"},
};
constexpr DialogTemplate kJapaneseDialog = {
    kDialogStyle, 0, 0, 247, 101, u"エラー", u"MS Shell Dlg", 9, kJapaneseItems, 3};

// Icon 130: a 16 x 16 one-bit picture (a warning sign), one 16-bit row a
// line, most significant bit leftmost.
struct IconImage {
    WORD width;
    WORD height;
    WORD rows[16];
};
constexpr IconImage kIcon = {16,
                             16,
                             {0x0180, 0x03C0, 0x03C0, 0x0660, 0x0660, 0x0DB0, 0x0DB0, 0x19B8,
                              0x1998, 0x3198, 0x300C, 0x6186, 0x6186, 0xC003, 0xFFFF, 0x0000}};

// Owns the packed string blocks and the entry array. A copy's table_ would still point into the
// original's entries, so the object is meant to be used in place.
class Table {
  public:
    Table() {
        AddStrings(kEnglish, kLangEnglish);
        AddStrings(kJapanese, kLangJapanese);
        Add(RT_DIALOG, IDD_MSGDLG, kLangEnglish, &kEnglishDialog, sizeof kEnglishDialog);
        Add(RT_DIALOG, IDD_MSGDLG, kLangJapanese, &kJapaneseDialog, sizeof kJapaneseDialog);
        // The icon has no text and is entered once, under language 0.
        Add(RT_ICON, IDI_MSGDLG, 0, &kIcon, sizeof kIcon);
        // Taken after the last Add, because a growing vector may move its entries and leave an
        // earlier pointer dangling.
        table_ = {entries_.data(), entries_.size()};
    }
    const ResourceTable* Get() const { return &table_; }

  private:
    void Add(DWORD type, DWORD id, LANGID language, const void* data, DWORD size) {
        entries_.push_back({type, id, language, data, size});
    }
    // Finds the blocks the strings fall into, then packs and adds each block once for this
    // language.
    void AddStrings(std::span<const StringEntry> strings, LANGID language) {
        std::vector<DWORD> blocks;
        for (const auto& s : strings) {
            // Sixteen consecutive IDs share a block, and blocks count from 1: 300 and 301 fall in
            // block 19, 2000 to 2015 in 126, and 2016 to 2023 in 127.
            DWORD block = s.id / 16 + 1;
            // Only the last block is compared, so entries of one block must be adjacent or the
            // block would be added twice.
            if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
        }
        for (DWORD block : blocks) {
            const std::u16string& text = blocks_.emplace_back(BuildStringBlock(strings, block));
            // The size is in bytes, two for each char16_t.
            Add(RT_STRING, block, language, text.data(),
                static_cast<DWORD>(text.size() * sizeof(char16_t)));
        }
    }

    // A deque leaves existing elements in place when it grows at the end, so the text pointers
    // already stored in entries_ stay valid.
    std::deque<std::u16string> blocks_;
    std::vector<ResourceEntry> entries_;
    ResourceTable table_{};
};

}  // namespace

HMODULE MonitorResourceModule() {
    // Function statics are initialised once, even when several threads call first, and in this
    // order, so the table is complete before the module is made from it.
    static const Table table;
    static const HMODULE module = CreateTableModule(table.Get(), "/proc/self/exe");
    return module;
}
