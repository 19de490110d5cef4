// The templates as rows of both languages; the tables follow the pages'
// layouts in dialog units of an 8-point font.
#include "ui/ui_templates.h"

#include <map>
#include <vector>

#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "ui/adjust_templates.h"
#include "ui/ui_ids.h"

namespace {

// Holds the About, No setting, Paper and Options dialogs as rows with English and Japanese text
// side by side, and turns them into dialog templates. UiDialogTemplate asks Build, which on its
// first call converts all of Layouts() into a map keyed by dialog id and language and from then on
// just looks up. The templates point into vectors owned by that map, so the pointers handed out
// stay good while the map lives. An id or language without an entry goes on to
// AdjustDialogTemplate.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;
// Unlike the page style, this one has WS_VISIBLE, so the dialog shows itself once created. Pages
// are children that their sheet shows.
constexpr DWORD kModalStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kCentred = WS_VISIBLE | SS_CENTER;
constexpr DWORD kRight = WS_VISIBLE | SS_RIGHT;
// The other combined styles contain WS_VISIBLE, so a hidden row cannot be built from them. It adds
// the bare control style instead, as in kHiddenOff | WS_TABSTOP | BS_AUTOCHECKBOX.
constexpr DWORD kHiddenOff = WS_DISABLED;  // hidden and disabled
// For a drop-down list the row's height includes the opened list, which is why the paper list is
// 126 units high and still overlaps nothing when closed.
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// ES_NUMBER takes digits alone and would refuse a minus sign, so the colour values from -200 to
// +200 use kSignedEdit.
constexpr DWORD kNumberEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL;
// UDS_AUTOBUDDY ties the spinner to the control created just before it, so a spinner's row must
// directly follow its edit's. UDS_SETBUDDYINT then writes the position into that edit, and
// UDS_ALIGNRIGHT places the spinner at its right edge.
constexpr DWORD kSpinner =
    WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefaultButton = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kGroupBox = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kIcon = WS_VISIBLE | SS_ICON;
// This and kTick are bare static types without WS_VISIBLE; a row has to add either that or
// kHiddenOff.
constexpr DWORD kFrame = 0x0007;  // SS_BLACKFRAME
constexpr DWORD kTick = 0x0004;   // SS_BLACKRECT
// For texts and frames that the code does not need to find again. Several rows of one dialog may
// share it.
constexpr WORD kNoId = 0xFFFF;
constexpr DWORD kSlider = WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS;
constexpr DWORD kSignedEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;

// One control. The rows are written as positional initialisers, so a change to the order of these
// fields shifts the values in all the tables.
struct Row {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    const WCHAR* className;
    // An & marks the access key. For an icon the text is "#" and the resource number, the same in
    // both languages.
    const WCHAR* english;
    // Needs the same placeholders in the same order as the English text, because arguments are
    // filled in by position.
    const WCHAR* japanese;
};

// One dialog with its size in dialog units. It has no position, since Build sets both coordinates
// to 0.
struct Layout {
    DWORD id;
    DWORD style;
    short cx, cy;
    const WCHAR* english;
    const WCHAR* japanese;
    std::vector<Row> rows;
};

// The table is a local static, built at the first call and kept afterwards, and Build refers to it
// by reference. Rows that start hidden may lie outside the page: the Paper page is 293 units wide,
// yet its single-print box starts at 299. Showing such a control therefore also means moving it.
const std::vector<Layout>& Layouts() {
    // Row order matters. It sets the tab order, and a label's access key moves to the next control
    // that can take the focus, so &Copies has to stand ahead of its edit. WS_GROUP on the Portrait
    // button and on the group box after Landscape bounds the pair in which choosing one button
    // clears the other.
    static const std::vector<Layout> layouts = {
        {kDialogAbout,
         kModalStyle,
         253,
         173,
         u"About",
         u"バージョン情報",
         {
             {kDefaultButton, 102, 151, 50, 14, IDOK, u"BUTTON", u"OK", u"OK"},
             {kCentred, 42, 11, 170, 16, about::kTitle, u"STATIC",
              u"TREMONTANE  SVR47D Ver.1.12\nDigital Color Printer for %s",
              u"TREMONTANE  SVR47D Ver.1.12\n%s 用デジタルカラープリンタ"},
             {kLabel, 79, 38, 136, 8, about::kInterfaceLine, u"STATIC", u"%s        (%s) ",
              u"%s        (%s) "},
             {kLabel, 79, 49, 136, 8, about::kRenderLine, u"STATIC", u"%s        (%s) ",
              u"%s        (%s) "},
             {kLabel, 79, 60, 136, 8, about::kExtraDllLine, u"STATIC", u"%s        (%s) ",
              u"%s        (%s) "},
             {kLabel, 79, 60, 136, 8, about::kMonitorDllLine, u"STATIC", u"%s        (%s) ",
              u"%s        (%s) "},
             {kLabel, 79, 71, 136, 8, about::kStatusMonitorLine, u"STATIC", u"%s        (%s) ",
              u"%s        (%s) "},
         }},
        {kDialogNoSetting,
         kPageStyle,
         200,
         80,
         u"Device Settings",
         u"デバイスの設定",
         {
             {kCentred, 10, 34, 180, 10, kNoSettingText, u"STATIC", u"No setting",
              u"設定項目はありません"},
         }},
        {kDialogPaper,
         kPageStyle,
         293,
         285,
         u"Paper",
         u"用紙",
         {
             {kLabel, 20, 12, 68, 9, paper::kPaperLabel, u"STATIC", u"Paper Si&ze :",
              u"用紙サイズ(&Z) :"},
             {kList, 101, 10, 154, 126, paper::kPaperList, u"COMBOBOX", u"", u""},
             {kHiddenOff | WS_TABSTOP | BS_AUTOCHECKBOX, 299, 26, 257, 10, paper::kAcceptSingle,
              u"BUTTON", u"Acc&ept 10x15(4x6\") single print with 15x20(6x8\"),15x23(6x9\")media",
              u"15x20(6x8\"),15x23(6x9\")用紙で 10x15(4x6\") の単独印刷を許可する(&E)"},
             {kLabel, 20, 46, 69, 9, paper::kPrintPixelsLabel, u"STATIC", u"Print pixels :",
              u"印刷ピクセル :"},
             {kLabel, 103, 46, 101, 9, paper::kPrintPixels, u"STATIC", u"%dx%d dots",
              u"%dx%d ドット"},
             {kLabel, 20, 60, 53, 9, paper::kPrintSizeLabel, u"STATIC", u"Print size :",
              u"印刷サイズ :"},
             {kLabel, 103, 60, 145, 9, paper::kPrintSize, u"STATIC", u"%ldx%ld mm / %sx%s inch",
              u"%ldx%ld mm / %sx%s インチ"},
             {kLabel, 29, 87, 44, 9, paper::kOrientationLabel, u"STATIC", u"Orientation :",
              u"印刷の向き :"},
             {kIcon, 81, 82, 20, 20, kNoId, u"STATIC", u"#105", u"#105"},
             {kIcon, 165, 81, 20, 20, kNoId, u"STATIC", u"#104", u"#104"},
             {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 110, 87, 43, 11,
              paper::kPortrait, u"BUTTON", u"&Portrait", u"縦(&P)"},
             {WS_VISIBLE | BS_AUTORADIOBUTTON, 199, 87, 47, 11, paper::kLandscape, u"BUTTON",
              u"&Landscape", u"横(&L)"},
             {kGroupBox | WS_GROUP, 19, 68, 235, 43, kNoId, u"BUTTON", u"", u""},
             {kHiddenOff, 303, 120, 68, 9, paper::kOutputPlaceLabel, u"STATIC", u"&Output Place :",
              u"排紙先(&O) :"},
             {kHiddenOff | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 385, 118, 154, 67,
              paper::kOutputPlaceList, u"COMBOBOX", u"", u""},
             {kLabel, 20, 142, 48, 9, paper::kCopiesLabel, u"STATIC", u"&Copies :", u"部数(&C) :"},
             {kNumberEdit, 101, 140, 50, 15, paper::kCopiesEdit, WC_EDIT, u"", u""},
             {kSpinner, 140, 135, 11, 15, paper::kCopiesSpinner, UPDOWN_CLASS, u"", u""},
             {kHiddenOff | WS_TABSTOP | BS_AUTOCHECKBOX, 168, 142, 73, 11, paper::kContinuousPrint,
              u"BUTTON", u"Con&tinuous print", u"連続印刷(&T)"},
             {kLabel, 20, 172, 54, 9, paper::kScaleLabel, u"STATIC", u"&Scaling :",
              u"拡大縮小(&S) :"},
             {kNumberEdit, 101, 170, 50, 15, paper::kScaleEdit, WC_EDIT, u"", u""},
             {kSpinner, 141, 162, 11, 15, paper::kScaleSpinner, UPDOWN_CLASS, u"", u""},
             {kLabel, 153, 172, 9, 9, paper::kPercentLabel, u"STATIC", u"%", u"%"},
             {kCentred, 106, 157, 41, 9, paper::kCopiesRange, u"STATIC", u"(1-%d)", u"(1-%d)"},
             {kCentred, 101, 187, 50, 9, paper::kScaleRange, u"STATIC", u"(25-400)", u"(25-400)"},
             {kButton, 220, 251, 59, 15, paper::kAbout, u"BUTTON", u"A&bout...",
              u"バージョン情報(&B)..."},
             {kGroupBox, 19, 207, 191, 56, paper::kRemainGroup, u"BUTTON", u"Remain", u"残量"},
             {kHiddenOff | kFrame, 378, 220, 98, 15, paper::kUpperGauge, u"STATIC", u"", u""},
             {kLabel, 96, 222, 14, 9, paper::kGaugeZeroLabel, u"STATIC", u"0 %", u"0 %"},
             {kRight, 179, 222, 23, 9, paper::kGaugeFullLabel, u"STATIC", u"100 %", u"100 %"},
             {kHiddenOff | kTick, 428, 215, 1, 4, paper::kUpperHalfTick, u"STATIC", u"", u""},
             {kHiddenOff | kTick, 378, 215, 1, 4, paper::kUpperZeroTick, u"STATIC", u"", u""},
             {kHiddenOff | kTick, 476, 215, 1, 4, paper::kUpperFullTick, u"STATIC", u"", u""},
             {kHiddenOff, 308, 225, 48, 9, paper::kUpperPages, u"STATIC", u" %d pages", u" %d 枚"},
             {kHiddenOff, 308, 213, 64, 8, paper::kUpperPrinterLabel, u"STATIC",
              u"The Upper Printer", u"上段プリンタ"},
             {kCentred, 140, 222, 23, 9, paper::kGaugeHalfLabel, u"STATIC", u"50 %", u"50 %"},
             {kHiddenOff | kFrame, 98, 239, 98, 15, paper::kLowerGauge, u"STATIC", u"", u""},
             {WS_VISIBLE | kTick, 98, 233, 1, 4, paper::kLowerZeroTick, u"STATIC", u"", u""},
             {WS_VISIBLE | kTick, 148, 233, 1, 4, paper::kLowerHalfTick, u"STATIC", u"", u""},
             {WS_VISIBLE | kTick, 196, 233, 1, 4, paper::kLowerFullTick, u"STATIC", u"", u""},
             {kHiddenOff, 304, 252, 63, 8, paper::kLowerPrinterLabel, u"STATIC",
              u"The Lower Printer", u"下段プリンタ"},
             {kLabel, 28, 243, 48, 9, paper::kLowerPages, u"STATIC", u" %d pages", u" %d 枚"},
         }},
        {kDialogOptions,
         kPageStyle,
         243,
         281,
         u"Options",
         u"オプション",
         {
             {kGroupBox, 5, 10, 232, 82, kNoId, u"BUTTON", u"", u""},
             {kLabel, 17, 22, 77, 8, 1052, u"STATIC", u"&Sharpness :", u"シャープネス(&S) :"},
             {kList, 101, 20, 120, 95, options::kSharpnessList, u"COMBOBOX", u"", u""},
             {kLabel, 17, 41, 41, 8, 1077, u"STATIC", u"&Print Speed :", u"印刷速度(&P) :"},
             {kList, 101, 38, 120, 50, options::kSpeedList, u"COMBOBOX", u"", u""},
             {kCheck, 17, 60, 68, 11, options::kPrintFinish, u"BUTTON", u"Prin&t finish",
              u"表面仕上げ(&T)"},
             {kList, 101, 57, 120, 30, options::kFinishList, u"COMBOBOX", u"", u""},
             {kLabel, 10, 76, 223, 8, kNoId, u"STATIC",
              u"Fine or Matte is only recommended for an even number of 10x15 prints.",
              u"Fine またはマットは 10x15 の偶数枚印刷のときにお勧めします。"},
             {kGroupBox, 5, 93, 227, 90, kNoId, u"BUTTON", u"", u""},
             {kCheck, 17, 104, 68, 11, options::kColorCorrection, u"BUTTON", u"Co&lor correction",
              u"色補正(&L)"},
             {kCentred, 90, 102, 31, 9, 1069, u"STATIC", u"-200", u"-200"},
             {kCentred, 158, 102, 31, 9, 1070, u"STATIC", u"+200", u"+200"},
             {kRight, 76, 117, 19, 9, 1057, u"STATIC", u"R :", u"R :"},
             {kSlider, 98, 111, 82, 22, options::kRedSlider, TRACKBAR_CLASS, u"", u""},
             {kSignedEdit, 186, 114, 35, 15, options::kRedEdit, WC_EDIT, u"", u""},
             {kSpinner, 215, 112, 11, 15, options::kRedSpinner, UPDOWN_CLASS, u"", u""},
             {kRight, 76, 140, 19, 9, 1059, u"STATIC", u"G :", u"G :"},
             {kSlider, 98, 134, 82, 22, options::kGreenSlider, TRACKBAR_CLASS, u"", u""},
             {kSignedEdit, 186, 137, 35, 15, options::kGreenEdit, WC_EDIT, u"", u""},
             {kSpinner, 215, 137, 11, 15, options::kGreenSpinner, UPDOWN_CLASS, u"", u""},
             {kRight, 76, 163, 19, 9, 1063, u"STATIC", u"B :", u"B :"},
             {kSlider, 98, 157, 82, 22, options::kBlueSlider, TRACKBAR_CLASS, u"", u""},
             {kSignedEdit, 186, 160, 35, 15, options::kBlueEdit, WC_EDIT, u"", u""},
             {kSpinner, 215, 160, 11, 15, options::kBlueSpinner, UPDOWN_CLASS, u"", u""},
             {kGroupBox, 5, 185, 227, 50, kNoId, u"BUTTON", u"", u""},
             {kCheck, 17, 192, 93, 17, options::kColorMatching, u"BUTTON", u"&Color Matching",
              u"カラーマッチング(&C)"},
             {kLabel, 17, 216, 78, 12, 1054, u"STATIC", u"C&olor conversion :", u"色変換(&O) :"},
             {kList, 101, 214, 120, 62, options::kConversionList, u"COMBOBOX", u"", u""},
             {kButton, 163, 252, 68, 15, options::kDefaults, u"BUTTON", u"&Defaults",
              u"標準に戻す(&D)"},
         }},
    };
    return layouts;
}

// The dialog member points into the items of the same object. A plain copy would still point at
// the original's rows, and adding a row after the dialog is filled in could leave the pointer
// dangling.
struct Built {
    std::vector<DialogItemTemplate> items;
    DialogTemplate dialog;
};

// Gives null for an unknown id or language. The map is filled inside the initialiser of a local
// static, which C++ runs once even when dialogs on several threads ask at the same time.
const Built* Build(DWORD id, LANGID language) {
    static std::map<std::pair<DWORD, LANGID>, Built> built = [] {
        std::map<std::pair<DWORD, LANGID>, Built> all;
        for (const Layout& layout : Layouts()) {
            for (LANGID lang : {kLangEnglish, kLangJapanese}) {
                bool japanese = lang == kLangJapanese;
                // Creates the entry in place and fills it there. Layout ids must be unique: a
                // second layout with the same id would add its rows to the first one's and replace
                // its dialog data.
                Built& b = all[{layout.id, lang}];
                for (const Row& r : layout.rows) {
                    // Text is the one thing chosen by language. Positions and sizes are shared, so
                    // a Japanese text has to fit the rectangle laid out for the English one.
                    b.items.push_back({r.style, r.x, r.y, r.cx, r.cy, r.id, r.className,
                                       japanese ? r.japanese : r.english});
                }
                // Comes after the row loop because push_back may move the vector's storage, and
                // items.data() is final only once the last row is in.
                b.dialog = {layout.style,
                            0,
                            0,
                            layout.cx,
                            layout.cy,
                            japanese ? layout.japanese : layout.english,
                            japanese ? u"MS UI Gothic" : u"MS Shell Dlg",
                            8,
                            b.items.data(),
                            static_cast<WORD>(b.items.size())};
            }
        }
        // Returning the map leaves its nodes where they are, so the item pointers stored above
        // remain valid.
        return all;
    }();
    // Uses find, since operator[] would insert an empty entry for an unknown key and the fallback
    // to the adjust dialogs would not be reached.
    auto it = built.find({id, language});
    return it == built.end() ? nullptr : &it->second;
}

}  // namespace

const DialogTemplate* UiDialogTemplate(DWORD id, LANGID language) {
    const Built* b = Build(id, language);
    // A dialog from the table asked for in a third language also lands in AdjustDialogTemplate,
    // with its id and language unchanged.
    return b ? &b->dialog : AdjustDialogTemplate(id, language);
}
