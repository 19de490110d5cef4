/*
 * Builds the two dialog templates from item lists that state each control's place, style and id
 * once, with its text in both languages. FineAdjustItems and ColorAdjustItems produce the lists,
 * Localised splits each into an English and a Japanese array with a dialog header, and
 * AdjustDialogTemplate picks one by id and language. The headers point into those arrays, so they
 * are kept in static objects and the pointers handed out stay valid until the process ends.
 */
#include "ui/adjust_templates.h"

#include <vector>

namespace {

// Control styles of these two templates.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;
// The low style bits are read according to the control's class. 0x0003 is an automatic check box
// on a button but a drop-down list on a combo box, and 0x0007 is a group box or a black frame,
// hence equal values under different names.
constexpr DWORD kAutoCheckBox = 0x0003;
constexpr DWORD kGroupBox = 0x0007;
constexpr DWORD kStaticLeft = 0x0000;
constexpr DWORD kStaticRight = 0x0002;
constexpr DWORD kStaticFrame = 0x0007;  // a black frame; hidden, it only marks a place
constexpr DWORD kDropDownList = 0x0003;
constexpr DWORD kVerticalScroll = 0x00200000;
constexpr DWORD kEditAutoScroll = 0x0080;
constexpr DWORD kBorder = 0x00800000;
// The spinner writes its position into its buddy as an integer, sits at the buddy's right edge,
// takes the control before it as the buddy, and answers the arrow keys.
constexpr DWORD kSpinnerSetsBuddy = 0x0002 | 0x0004 | 0x0010 | 0x0020;  // int, right, buddy, keys
constexpr DWORD kTrackbarTicks = 0x0001;
constexpr DWORD kModalDialog =
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
// Color Adjust is a child inside another window, so unlike Fine Adjust it has no caption or frame
// of its own.
constexpr DWORD kPageDialog = DS_SETFONT | WS_CHILD;

constexpr const WCHAR* kButton = u"BUTTON";
constexpr const WCHAR* kStatic = u"STATIC";
constexpr const WCHAR* kEdit = u"EDIT";
constexpr const WCHAR* kComboBox = u"COMBOBOX";
constexpr const WCHAR* kTrackbar = u"msctls_trackbar32";
constexpr const WCHAR* kSpinner = u"msctls_updown32";
constexpr const WCHAR* kFont = u"MS Shell Dlg";
constexpr const WCHAR* kJapaneseFont = u"MS UI Gothic";

// One control, with its place in dialog units. The strings are held as pointers, not copies, so
// they must outlive the templates; literals do. The order in a list is also the tab order.
struct Item {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    const WCHAR* className;
    const WCHAR* english;
    const WCHAR* japanese;
};

// Fine Adjust: the editor's frame at the top left, the strips below it, the
// channel controls and the buttons on the right.
std::vector<Item> FineAdjustItems() {
    using namespace fine_ids;
    // The group box has no text of its own. The Adjust check box lies across its top edge,
    // covering y 5 to 15 where the box begins at 7, and so serves as its caption.
    std::vector<Item> items = {
        {kChild | kGroupBox, 7, 7, 184, 184, kFrame, kButton, u"", u""},
        {kTab | kAutoCheckBox, 14, 5, 56, 10, kAdjust, kButton, u"Ad&just", u"調整する(&J)"},
        {WS_CHILD | kStaticFrame, 13, 16, 171, 171, kEditor, kStatic, u"", u""},
        {kTab | kAutoCheckBox, 199, 16, 76, 10, kEachColor, kButton, u"Each &color adj.",
         u"色ごとに調整(&C)"},
        {kTab | kDropDownList | kVerticalScroll, 199, 32, 76, 60, kChannelList, kComboBox, u"",
         u""},
        {kChild | kStaticLeft, 199, 56, 36, 8, kInputLabel, kStatic, u"Input :", u"入力 :"},
        {kChild | kStaticLeft, 239, 56, 30, 8, kInputValue, kStatic, u"-", u"-"},
        {kChild | kStaticLeft, 199, 68, 36, 8, kOutputLabel, kStatic, u"Output :", u"出力 :"},
        {kChild | kStaticLeft, 239, 68, 30, 8, kOutputValue, kStatic, u"-", u"-"},
        {kTab, 199, 90, 76, 14, kDefaults, kButton, u"&Defaults", u"標準に戻す(&D)"},
    };
    // The strips follow one another without a gap, at y 198, 208, 218 and 228, and end at 238,
    // clear of the buttons at 274.
    for (int s = 0; s < 4; ++s) {
        // Braces do not allow an int computed at run time to narrow to short or WORD, so these
        // values need the casts.
        items.push_back({WS_CHILD | kStaticFrame, 13, static_cast<short>(198 + 10 * s), 171, 10,
                         static_cast<WORD>(kStrips[s]), kStatic, u"", u""});
    }
    // Enter sends the default button's id and Esc sends IDCANCEL, so both keys work through these
    // two ids.
    items.push_back({kTab | BS_DEFPUSHBUTTON, 150, 274, 60, 14, IDOK, kButton, u"&OK", u"OK"});
    items.push_back({kTab, 214, 274, 60, 14, IDCANCEL, kButton, u"Cancel", u"キャンセル"});
    return items;
}

// The minimum and maximum are plain label texts. They have to agree with the limits in
// adjust_file.h, such as kGammaMin and kGammaMax, since nothing ties the two together.
struct GroupText {
    const WCHAR* english;
    const WCHAR* japanese;
    const WCHAR* minimum;
    const WCHAR* maximum;
};

// Indexed like color_ids::kGroups, as are the position tables below: an entry moved in one must be
// moved in all of them.
constexpr GroupText kGroupTexts[3] = {
    {u"Gamma", u"ガンマ", u"-5", u"+5"},
    {u"Brightness", u"明るさ", u"-128", u"+128"},
    {u"Contrast", u"コントラスト", u"-128", u"+128"},
};
constexpr const WCHAR* kColourLabels[3] = {u"R :", u"G :", u"B :"};
// Gamma top left, brightness top right, contrast bottom left.
constexpr short kGroupLeft[3] = {7, 150, 7};
// Each group is 92 high, so one that starts at 18 ends at 110, and contrast begins 4 units below
// it at 114.
constexpr short kGroupTop[3] = {18, 18, 114};

// Appends the 16 controls of group `g`: the frame, the Same box, two range labels, then a label,
// trackbar, edit and spinner for each colour.
void AddGroup(std::vector<Item>& items, int g) {
    const color_ids::ValueGroup& ids = color_ids::kGroups[g];
    const GroupText& text = kGroupTexts[g];
    short x = kGroupLeft[g];
    short y = kGroupTop[g];
    items.push_back({kChild | kGroupBox, x, y, 136, 92, static_cast<WORD>(ids.frame), kButton,
                     text.english, text.japanese});
    items.push_back({kTab | kAutoCheckBox, static_cast<short>(x + 7), static_cast<short>(y + 12),
                     60, 10, static_cast<WORD>(ids.same), kButton, u"Same", u"同じ値"});
    // The range labels stand above the trackbars' ends. This one starts at x + 24 and the
    // right-aligned one ends at x + 94, over trackbars that reach from x + 21 to x + 95.
    items.push_back({kChild | kStaticLeft, static_cast<short>(x + 24), static_cast<short>(y + 26),
                     24, 8, static_cast<WORD>(ids.minLabel), kStatic, text.minimum, text.minimum});
    items.push_back({kChild | kStaticRight, static_cast<short>(x + 70), static_cast<short>(y + 26),
                     24, 8, static_cast<WORD>(ids.maxLabel), kStatic, text.maximum, text.maximum});
    for (int c = 0; c < 3; ++c) {
        // Rows start 36, 54 and 72 below the group's top. The last one, 14 high, ends at 86,
        // inside the frame's 92.
        short row = static_cast<short>(y + 36 + 18 * c);
        items.push_back({kChild | kStaticLeft, static_cast<short>(x + 7),
                         static_cast<short>(row + 3), 14, 8, static_cast<WORD>(ids.labels[c]),
                         kStatic, kColourLabels[c], kColourLabels[c]});
        items.push_back({kTab | kTrackbarTicks, static_cast<short>(x + 21), row, 74, 14,
                         static_cast<WORD>(ids.trackbars[c]), kTrackbar, u"", u""});
        items.push_back({kTab | kBorder | kEditAutoScroll, static_cast<short>(x + 97), row, 26, 12,
                         static_cast<WORD>(ids.edits[c]), kEdit, u"", u""});
        // Must come directly after its edit, because the automatic buddy is the control before it.
        // Another control placed between them would receive the numbers instead. It starts at x +
        // 123, where the edit ends.
        items.push_back({kChild | kSpinnerSetsBuddy, static_cast<short>(x + 123), row, 10, 12,
                         static_cast<WORD>(ids.spinners[c]), kSpinner, u"", u""});
    }
}

// Color Adjust: Adjust box at the top left, the three groups, the four
// buttons at the bottom right and the strips below.
std::vector<Item> ColorAdjustItems() {
    using namespace color_ids;
    // kAdjust, kDefaults and kStrips also exist in fine_ids with other values; the using-directive
    // above selects this page's ids.
    std::vector<Item> items = {
        {kTab | kAutoCheckBox, 7, 4, 80, 10, kAdjust, kButton, u"Ad&just", u"調整する(&J)"},
    };
    for (int g = 0; g < 3; ++g) AddGroup(items, g);
    const struct {
        int id;
        const WCHAR* english;
        const WCHAR* japanese;
    } buttons[] = {
        {kFineAdjust, u"&Fine adjust...", u"微調整(&F)..."},
        {kDefaults, u"&Defaults", u"標準に戻す(&D)"},
        {kLoad, u"&Load...", u"読み込み(&L)..."},
        {kSave, u"&Save...", u"保存(&S)..."},
    };
    // The buttons use the quarter to the right of the contrast group, at y 126, 146, 166 and 186,
    // and end at 200, above the strips that begin at 214.
    for (int b = 0; b < 4; ++b) {
        items.push_back({kTab, 170, static_cast<short>(126 + 20 * b), 96, 14,
                         static_cast<WORD>(buttons[b].id), kButton, buttons[b].english,
                         buttons[b].japanese});
    }
    for (int s = 0; s < 4; ++s) {
        items.push_back({WS_CHILD | kStaticFrame, 14, static_cast<short>(214 + 11 * s), 264, 11,
                         static_cast<WORD>(kStrips[s]), kStatic, u"", u""});
    }
    return items;
}

// A template in both languages, built once and kept for the process.
struct Localised {
    // The dialog headers hold raw pointers into these two vectors, so a copy of the object would
    // still point into the original's arrays.
    std::vector<DialogItemTemplate> english;
    std::vector<DialogItemTemplate> japanese;
    DialogTemplate englishDialog;
    DialogTemplate japaneseDialog;

    Localised(const std::vector<Item>& items, DWORD style, short cx, short cy,
              const WCHAR* englishCaption, const WCHAR* japaneseCaption) {
        for (const Item& it : items) {
            english.push_back(
                {it.style, it.x, it.y, it.cx, it.cy, it.id, it.className, it.english});
            japanese.push_back(
                {it.style, it.x, it.y, it.cx, it.cy, it.id, it.className, it.japanese});
        }
        WORD count = static_cast<WORD>(items.size());
        // The array pointers are taken after the loop, since push_back may move the elements while
        // the vectors grow.
        englishDialog = {style, 0, 0, cx, cy, englishCaption, kFont, 8, english.data(), count};
        japaneseDialog = {style,           0,    0, cx, cy, japaneseCaption, kJapaneseFont, 8,
                          japanese.data(), count};
    }
    const DialogTemplate* In(LANGID language) const {
        return language == kLangJapanese ? &japaneseDialog : &englishDialog;
    }
};

}  // namespace

// The first call builds both dialogs in both languages, whichever id it asks for. Later calls just
// return pointers into them, which the caller must not free.
const DialogTemplate* AdjustDialogTemplate(DWORD id, LANGID language) {
    static const Localised fine(FineAdjustItems(), kModalDialog, 281, 296, u"Fine Adjust",
                                u"微調整");
    static const Localised colour(ColorAdjustItems(), kPageDialog, 293, 281, u"Color Adjust",
                                  u"色調整");
    if (id == kFineAdjustTemplateId) return fine.In(language);
    if (id == kColorAdjustTemplateId) return colour.In(language);
    return nullptr;
}
