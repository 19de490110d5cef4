// The settings record holder against an in-memory spooler: model defaults,
// stored records, merging of incoming records and the derived geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/devmode_holder.h"
#include "common/resource_builder.h"
#include "common/string_table.h"
#include "platform/spool/spool.h"
#include "platform/text/utf16.h"

namespace {

// Both objects are static and built on the first call, the builder first. The module is made from
// the builder's table, so the builder has to live as long as the module does.
HMODULE ModelModule() {
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        b.AddPrinterAndPaperRecords();
        b.AddStrings(EnglishStrings(), kLangEnglish);
        return b;
    }();
    static HMODULE module = CreateTableModule(builder.Table(), "/tmp/devmode-test.so");
    return module;
}

// A model whose one paper (501) offers four resolutions, and a second model
// name (string 17) without a printer record.
constexpr SHORT kMultiPrinter[] = {300, 300, 450, 0, 1, 501};
// The entries are, in order, 300x300, 300x600, 600x300 and 600x600, each with its pixel size in
// front. The order matters: the resolution test expects the first horizontal match for one request
// and the last for another.
constexpr SHORT kMultiPaper[] = {501,  105,  158, 102, 152,  40,   60,   0,   0,    0,    0,   1,
                                 1,    2,    0,   0,   0,    1864, 1228, 4,   1228, 1864, 300, 300,
                                 1228, 3728, 300, 600, 2456, 1864, 600,  300, 2456, 3728, 600, 600};
constexpr StringEntry kMultiStrings[] = {{16, u"TREMONTANE SVR47D"}, {17, u"OTHER MODEL"}};

HMODULE MultiResolutionModule() {
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        // The ids follow the readers' arithmetic: 300 + model 1 is 301, and paper 501 - 199 is
        // 302.
        b.Add(kPrinterResourceType, 301, 0, kMultiPrinter, sizeof kMultiPrinter);
        b.Add(kPaperResourceType, 302, 0, kMultiPaper, sizeof kMultiPaper);
        b.AddStrings(kMultiStrings, kLangEnglish);
        return b;
    }();
    static HMODULE module = CreateTableModule(builder.Table(), "/tmp/devmode-multi.so");
    return module;
}

constexpr char16_t kLongName[] = u"A printer name that is longer than 31 units";

// Leaving out `stored` gives a printer with no settings record of its own, so the holder has to
// build the defaults from the model's tables.
PrinterRecord Printer(std::u16string name, std::u16string driver, std::vector<BYTE> stored = {}) {
    return PrinterRecord{std::move(name), std::move(driver), u"USB001", std::move(stored), 0};
}

class DevModeHolderTest : public testing::Test {
  protected:
    // Each printer serves one kind of lookup. The first has its driver name in lower case, to be
    // matched against the upper-case model name; the second has a driver name of no model; the
    // third matches only string 17 of the multi-resolution module; the last has a name too long
    // for the record.
    void SetUp() override {
        spooler_.AddPrinter(Printer(u"SVR47D", u"tremontane svr47d"), nullptr);
        spooler_.AddPrinter(Printer(u"Other", u"Some Other Driver"), nullptr);
        spooler_.AddPrinter(Printer(u"Second", u"Other Model"), nullptr);
        spooler_.AddPrinter(Printer(kLongName, u"TREMONTANE SVR47D"), nullptr);
        SetSpooler(&spooler_);
    }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
    // spooler it names still exists.
    void TearDown() override { SetSpooler(nullptr); }

    // Call this before building a holder for `name`, since SetUp does not add such a printer.
    void AddStored(const std::u16string& name, std::vector<BYTE> record) {
        spooler_.AddPrinter(Printer(name, u"TREMONTANE SVR47D", std::move(record)), nullptr);
    }

    // The record a consumer gets from the printer's defaults merged with `input`.
    static PDDevMode Merged(const void* input, HMODULE module = ModelModule()) {
        // The input comes as an untyped pointer so that a test can pass a full record, a plain
        // DEVMODEW or a buffer of fewer bytes. Merge has to return true even where a test feeds
        // values that are not taken over, so success here does not mean that the input was
        // accepted. The record is returned by value because the holder ends with this function.
        PDDevModeHolder holder(module, u"SVR47D");
        EXPECT_TRUE(holder.LoadDefaults());
        EXPECT_TRUE(holder.Merge(static_cast<const DEVMODEW*>(input)));
        return *holder.Record();
    }

    static PDDevMode Defaults(HMODULE module = ModelModule()) {
        PDDevModeHolder holder(module, u"SVR47D");
        EXPECT_TRUE(holder.LoadDefaults());
        return *holder.Record();
    }

    MemorySpooler spooler_;
};

bool SameBytes(const PDDevMode& a, const PDDevMode& b) {
    // Comparing raw bytes also covers the reserved and derived fields, so a value that slips
    // through the merge shows up without being named in the test.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The defaults with another orientation and copy count, geometry re-derived.
PDDevMode DefaultsWith(SHORT orientation, SHORT copies) {
    // Writes the two fields directly, without Merge, so that the result can serve as the expected
    // value for merge tests. The geometry has to be derived again because a new orientation
    // changes the page: paper 501 goes from 1228x1864 to 1864x1228.
    PDDevModeHolder holder(ModelModule(), u"SVR47D");
    EXPECT_TRUE(holder.LoadDefaults());
    holder.Record()->dm.dmOrientation = orientation;
    holder.Record()->dm.dmCopies = copies;
    EXPECT_TRUE(holder.DeriveGeometry());
    return *holder.Record();
}

void ExpectDerivedZero(const PDDevMode& r) {
    EXPECT_EQ(r.dm.dmPaperLength, 0);
    EXPECT_EQ(r.dm.dmPaperWidth, 0);
    // These fields, with the paper length and width above, are the ones filled from the paper's
    // record; without a usable record they have to be zero, not left over from an earlier paper.
    for (SHORT value : {r.pageWidthPx, r.pageHeightPx, r.printDots, r.printLines, r.rotatePortrait,
                        r.physOffsetX, r.physOffsetY, r.cutCode, r.twoUpMode, r.borderPlacement,
                        r.borderOffsetDots, r.borderOffsetLines}) {
        EXPECT_EQ(value, 0);
    }
}

// The generic part of the defaults, present whether or not a model was found.
void ExpectGenericDefaults(const PDDevMode& r) {
    EXPECT_TRUE(HasRecordSignature(r.dm));
    EXPECT_EQ(r.dm.dmFields, kDevModeFields);
    EXPECT_EQ(r.dm.dmOrientation, 1);
    EXPECT_EQ(r.dm.dmColor, 2);
    EXPECT_EQ(r.dm.dmScale, 100);
    EXPECT_EQ(r.dm.dmCopies, 1);
    EXPECT_EQ(r.dm.dmDefaultSource, 1);
    EXPECT_EQ(r.dm.dmTTOption, 1);
    EXPECT_EQ(r.dm.dmICMMethod, 1u);
    EXPECT_EQ(r.dm.dmICMIntent, 2u);
    EXPECT_EQ(r.sharpness, 4);
    // The expected blocks start zeroed and are filled by the same reset functions a caller would
    // use, so this checks that the defaults equal the reset state, not what the reset values are.
    PDFineAdjust fine{};
    ResetFineAdjust(fine);
    EXPECT_EQ(std::memcmp(&r.fineAdjust, &fine, sizeof fine), 0);
    PDColorAdjust adjust{};
    ResetColorAdjust(adjust);
    EXPECT_EQ(std::memcmp(&r.colorAdjust, &adjust, sizeof adjust), 0);
}

TEST_F(DevModeHolderTest, DefaultsOfTheModelFoundByDriverNameInAnyCase) {
    const PDDevMode r = Defaults();
    ExpectGenericDefaults(r);
    EXPECT_EQ(Utf16ToUtf8(r.dm.dmDeviceName), "SVR47D");
    EXPECT_EQ(r.modelIndex, 1);
    // 501 is the first code in the printer record's list, which makes it the default paper.
    EXPECT_EQ(r.paperCode, 501);
    EXPECT_EQ(r.dm.dmPaperSize, 501);
    EXPECT_EQ(r.dm.dmPrintQuality, 300);
    EXPECT_EQ(r.dm.dmYResolution, 300);
    EXPECT_EQ(r.conversionTable, 1);
    EXPECT_EQ(r.finishType, 1);
    EXPECT_EQ(r.printSpeed, 1);
    EXPECT_EQ(r.acceptSingle, 1);
    EXPECT_EQ(r.outputPlace, 0);
    EXPECT_EQ(r.printFinish, 0);
    EXPECT_EQ(r.pageWidthPx, 1228);
    EXPECT_EQ(r.pageHeightPx, 1864);
    // The print is 1864 dots by 1228 lines while the portrait page is 1228 by 1864 pixels; the two
    // differ by a quarter turn, in line with rotatePortrait being 1.
    EXPECT_EQ(r.printDots, 1864);
    EXPECT_EQ(r.printLines, 1228);
    EXPECT_EQ(r.rotatePortrait, 1);
    EXPECT_EQ(r.cutCode, 1);
    EXPECT_EQ(r.twoUpMode, 2);
    // The paper's record holds whole millimetres and this field tenths of one, so 105 mm becomes
    // 1050.
    EXPECT_EQ(r.dm.dmPaperWidth, 1050);
    EXPECT_EQ(r.dm.dmPaperLength, 1580);
    EXPECT_EQ(r.reserved1, 0);
}

TEST_F(DevModeHolderTest, DeviceNameKeepsThirtyOneUnitsAndItsTerminator) {
    // The printer is found by its full name of 43 units; only the copy in the record is cut, to "A
    // printer name that is longer t" and a terminator in the 32nd unit.
    PDDevModeHolder holder(ModelModule(), kLongName);
    ASSERT_TRUE(holder.LoadDefaults());
    EXPECT_EQ(std::u16string(holder.Record()->dm.dmDeviceName),
              std::u16string(kLongName).substr(0, 31));
}

TEST_F(DevModeHolderTest, PrinterWithoutInformationGivesGenericDefaultsOfNoModel) {
    PDDevModeHolder missing(ModelModule(), u"No such printer");
    EXPECT_EQ(missing.Printer(), nullptr);
    PDDevModeHolder failing(ModelModule(), u"SVR47D");
    for (PDDevModeHolder* holder : {&missing, &failing}) {
        // Asked for only after both holders are built, so the failure falls into this holder's
        // LoadDefaults. It has to be used up there, because DefaultsWith below needs a working
        // spooler.
        if (holder == &failing) spooler_.FailCalls(1);
        EXPECT_FALSE(holder->LoadDefaults());
        const PDDevMode& r = *holder->Record();
        ExpectGenericDefaults(r);
        EXPECT_EQ(r.modelIndex, 0);
        EXPECT_EQ(r.dm.dmDeviceName[0], 0);
        EXPECT_EQ(r.paperCode, 0);
        ExpectDerivedZero(r);
        // No model, no paper: nothing is read from missing tables.
        const PDDevMode foreign = DefaultsWith(2, 5);
        // False does not mean untouched. The orientation is taken over, while the copies stay at 1
        // because no printer record gives their upper limit. `r` refers to the holder's own
        // record, so the checks below see its state after the merge.
        EXPECT_FALSE(holder->Merge(&foreign.dm));
        EXPECT_EQ(r.dm.dmOrientation, 2);
        EXPECT_EQ(r.dm.dmCopies, 1);
        ExpectDerivedZero(r);
    }
}

TEST_F(DevModeHolderTest, DriverNameOfNoModelLeavesModelOneWithoutPaper) {
    PDDevModeHolder holder(ModelModule(), u"Other");
    EXPECT_FALSE(holder.LoadDefaults());
    const PDDevMode& r = *holder.Record();
    ExpectGenericDefaults(r);
    EXPECT_EQ(Utf16ToUtf8(r.dm.dmDeviceName), "Other");
    // Here the printer's information could be read, so the device name is filled in and the index
    // is 1, unlike the 0 left when the printer gives no information. The paper code of 0 is what
    // shows that no model was matched.
    EXPECT_EQ(r.modelIndex, 1);
    EXPECT_EQ(r.paperCode, 0);
    EXPECT_EQ(r.dm.dmPaperSize, 0);
    EXPECT_EQ(r.dm.dmPrintQuality, 0);
    EXPECT_EQ(r.conversionTable, 0);
    ExpectDerivedZero(r);
    EXPECT_FALSE(holder.DeriveGeometry());
    ExpectDerivedZero(r);
}

TEST_F(DevModeHolderTest, ModelNameWithoutPrinterRecordFailsCleanly) {
    // The driver name "Other Model" matches string 17 = 15 + 2, so the index becomes 2. Its
    // printer record would be resource 302 of type 500; the module's 302 is of type 600, a paper.
    PDDevModeHolder holder(MultiResolutionModule(), u"Second");
    EXPECT_FALSE(holder.LoadDefaults());
    EXPECT_EQ(holder.Record()->modelIndex, 2);
    EXPECT_EQ(holder.Record()->paperCode, 0);
    ExpectDerivedZero(*holder.Record());
    // Starting from the holder's own record gives the input the same signature and model index, so
    // the copy count is the one thing that differs.
    PDDevMode input = *holder.Record();
    input.dm.dmCopies = 3;
    EXPECT_FALSE(holder.Merge(&input.dm));
    EXPECT_EQ(holder.Record()->dm.dmCopies, 1);  // no copy limit to check against
}

TEST_F(DevModeHolderTest, StoredRecordWithSignatureIsReturnedByteForByte) {
    std::vector<BYTE> stored(kDevModeSize);
    // Arbitrary bytes stand in every field, so any check, correction or fresh derivation of a
    // stored record would change some of them. The cast wraps the pattern: byte 37 is 262 - 256 =
    // 6.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<BYTE>(i * 7 + 3);
    PDDevMode signature = Defaults();
    // Bytes 64 to 71 are the four version and size words after the 32-unit device name. They alone
    // are made genuine, which is enough for the record to be used.
    std::memcpy(stored.data() + 64, reinterpret_cast<const BYTE*>(&signature) + 64, 8);
    AddStored(u"Stored", stored);

    PDDevModeHolder holder(ModelModule(), u"Stored");
    EXPECT_TRUE(holder.LoadDefaults());
    EXPECT_EQ(std::memcmp(holder.Record(), stored.data(), kDevModeSize), 0);
}

TEST_F(DevModeHolderTest, StoredRecordShorterThanItsSignatureSaysIsNotUsed) {
    PDDevMode record = DefaultsWith(2, 9);
    // The first 300 bytes include the signature, whose sizes still describe the full record. Nine
    // copies and landscape would show if the record were used; one copy and the printer's own name
    // show that fresh defaults were built instead.
    std::vector<BYTE> stored(reinterpret_cast<BYTE*>(&record),
                             reinterpret_cast<BYTE*>(&record) + 300);
    AddStored(u"Short", stored);
    PDDevModeHolder holder(ModelModule(), u"Short");
    EXPECT_TRUE(holder.LoadDefaults());
    EXPECT_EQ(holder.Record()->dm.dmCopies, 1);
    EXPECT_EQ(Utf16ToUtf8(holder.Record()->dm.dmDeviceName), "Short");
}

DEVMODEW Foreign() {
    DEVMODEW dm{};
    dm.dmSpecVersion = 0x0401;
    dm.dmDriverVersion = 0x0600;
    dm.dmSize = sizeof(DEVMODEW);
    // Every setting below differs from the defaults, and most are flagged here as present, so one
    // that is taken by mistake changes the merged record. The version and size words are those of
    // a plain DEVMODEW without private data.
    dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_PAPERSIZE | DM_SCALE | DM_PRINTQUALITY |
                  DM_YRESOLUTION | DM_COLOR | DM_DEFAULTSOURCE | DM_TTOPTION;
    dm.dmOrientation = 2;
    dm.dmCopies = 5;
    dm.dmPaperSize = 520;
    dm.dmScale = 50;
    dm.dmPrintQuality = 600;
    dm.dmYResolution = 600;
    dm.dmColor = 1;
    dm.dmDefaultSource = 7;
    dm.dmTTOption = 3;
    dm.dmICMMethod = 2;
    return dm;
}

TEST_F(DevModeHolderTest, ForeignDevModeGivesOrientationAndCopiesOnly) {
    const DEVMODEW foreign = Foreign();
    EXPECT_TRUE(SameBytes(Merged(&foreign), DefaultsWith(2, 5)));
}

TEST_F(DevModeHolderTest, ShortForeignDevModeIsReadOnlyWithinItsSize) {
    // 80 bytes: orientation is inside, copies (offset 86) are not.
    const DEVMODEW full = Foreign();
    std::vector<BYTE> input(80);
    std::memcpy(input.data(), &full, input.size());
    // The size field has to agree with the shortened buffer. The paper size at offset 78 also lies
    // within the 80 bytes, yet 501 is expected to stay because the input is foreign.
    WORD size = 80;
    std::memcpy(input.data() + offsetof(DEVMODEW, dmSize), &size, sizeof size);
    EXPECT_TRUE(SameBytes(Merged(input.data()), DefaultsWith(2, 1)));
}

TEST_F(DevModeHolderTest, RecordOfAnotherModelIsTreatedAsForeign) {
    PDDevMode input = Defaults();
    // The signature is still the driver's own; the model index alone makes the record foreign.
    // Paper, sharpness and speed are therefore dropped, and only orientation and copies come
    // through.
    input.modelIndex = 2;
    input.dm.dmOrientation = 2;
    input.dm.dmCopies = 3;
    input.dm.dmPaperSize = 520;
    input.sharpness = 7;
    input.printSpeed = 2;
    EXPECT_TRUE(SameBytes(Merged(&input), DefaultsWith(2, 3)));
}

TEST_F(DevModeHolderTest, UnacceptableValuesLeaveTheCurrentOnes) {
    struct Case {
        const char* what;
        void (*change)(PDDevMode&);
    };
    // Each case spoils one field of otherwise default input, so the expected result is the
    // defaults themselves. The copy limit is the printer record's 450, paper 502 would be resource
    // 303, which has no record, and paper 501 has a single entry, at 300x300.
    const Case cases[] = {
        {"copies 0", [](PDDevMode& r) { r.dm.dmCopies = 0; }},
        {"copies 451", [](PDDevMode& r) { r.dm.dmCopies = 451; }},
        {"orientation 3", [](PDDevMode& r) { r.dm.dmOrientation = 3; }},
        {"paper without record", [](PDDevMode& r) { r.dm.dmPaperSize = 502; }},
        {"paper outside the list", [](PDDevMode& r) { r.dm.dmPaperSize = 9; }},
        {"resolution of no entry", [](PDDevMode& r) { r.dm.dmPrintQuality = 600; }},
    };
    const PDDevMode defaults = Defaults();
    for (const Case& c : cases) {
        PDDevMode input = defaults;
        c.change(input);
        EXPECT_TRUE(SameBytes(Merged(&input), defaults)) << c.what;
    }
}

TEST_F(DevModeHolderTest, OwnRecordCarriesPrivateFieldsButNeverIdentityOrDerivedOnes) {
    // The input mixes three kinds of change: the printer's identity, values the holder derives or
    // reserves, and the private settings a user picks. dmFields names only the copies, so the
    // private settings have to come across without a flag of their own.
    PDDevMode input = Defaults();
    std::memcpy(input.dm.dmDeviceName, u"Elsewhere", sizeof u"Elsewhere");
    input.dm.dmFields = DM_COPIES;
    input.dm.dmDefaultSource = 7;
    input.dm.dmColor = 1;
    input.dm.dmTTOption = 3;
    input.dm.dmICMMethod = 2;
    input.pageWidthPx = 99;
    input.cutCode = 4;
    input.reserved1 = 0x5a;
    input.reserved2[0] = 0x5a;
    input.sharpness = 7;
    input.fineAdjust.channels[3].pointCount = 3;
    input.colorAdjust.gamma[2] = -4;
    input.colorMatching = 1;
    input.correctionBlue = -150;
    input.outputPlace = 2;
    input.printSpeed = 2;
    input.acceptSingle = 0;

    // Built from untouched defaults, so a field changed in the input but absent here is one the
    // merge must not take: device name, field flags, source, colour, TrueType option, derived and
    // reserved values. When a private field is added to the merge, add it to both lists.
    PDDevMode expected = Defaults();
    expected.dm.dmICMMethod = 2;
    expected.sharpness = 7;
    expected.fineAdjust.channels[3].pointCount = 3;
    expected.colorAdjust.gamma[2] = -4;
    expected.colorMatching = 1;
    expected.correctionBlue = -150;
    expected.outputPlace = 2;
    expected.printSpeed = 2;
    expected.acceptSingle = 0;
    EXPECT_TRUE(SameBytes(Merged(&input), expected));
}

// The scale is taken as it comes, also outside the range the pages accept:
// the rendering driver guards its own division, and the job check names it.
TEST_F(DevModeHolderTest, ScaleIsTakenUnchanged) {
    for (SHORT incoming : {SHORT{0}, SHORT{-5}, SHORT{24}, SHORT{25}, SHORT{250}, SHORT{400},
                           SHORT{401}, SHORT{500}, SHORT{32767}, SHORT{-32768}}) {
        PDDevMode input = Defaults();
        input.dm.dmScale = incoming;
        EXPECT_EQ(Merged(&input).dm.dmScale, incoming);
        // With its flag cleared, the scale in the input is ignored and the default of 100 stays.
        input.dm.dmFields &= ~DWORD{DM_SCALE};
        EXPECT_EQ(Merged(&input).dm.dmScale, 100) << "without DM_SCALE " << incoming;
    }
    PDDevMode stored = Defaults();
    stored.dm.dmScale = 0;
    AddStored(u"Stored", std::vector<BYTE>(reinterpret_cast<BYTE*>(&stored),
                                           reinterpret_cast<BYTE*>(&stored) + kDevModeSize));
    PDDevModeHolder holder(ModelModule(), u"Stored");
    ASSERT_TRUE(holder.LoadDefaults());
    EXPECT_EQ(holder.Record()->dm.dmScale, 0);
    // This input asks for a scale of 50 with DM_SCALE set, but foreign input gives no scale. The
    // stored 0 therefore stays, and merging does not correct it either.
    const DEVMODEW foreign = Foreign();
    EXPECT_TRUE(holder.Merge(&foreign));
    EXPECT_EQ(holder.Record()->dm.dmScale, 0);
}

TEST_F(DevModeHolderTest, ResolutionRequestAgainstThePapersList) {
    struct Case {
        DWORD fields;
        SHORT resX, resY;
        SHORT expectX, expectY, pageHeight;
    };
    // For 600x450 the entries that match horizontally are 600x300 and 600x600, and the later one
    // is taken. With only the horizontal value asked for, 300 matches 300x300 first and the
    // incoming 600 is ignored. The page height tells the entries apart: 1864 pixels at 300 lines
    // per inch, 3728 at 600.
    const Case cases[] = {
        {DM_PRINTQUALITY | DM_YRESOLUTION, 300, 600, 300, 600, 3728},  // exact pair
        {DM_PRINTQUALITY, 300, 600, 300, 300, 1864},                   // first horizontal match
        {DM_PRINTQUALITY | DM_YRESOLUTION, 600, 450, 600, 600, 3728},  // last horizontal match
        {DM_PRINTQUALITY | DM_YRESOLUTION, 450, 300, 300, 300, 1864},  // no match
        {DM_YRESOLUTION, 300, 600, 300, 300, 1864},                    // quality not asked
    };
    for (const Case& c : cases) {
        PDDevMode input = Defaults(MultiResolutionModule());
        input.dm.dmFields = c.fields;
        input.dm.dmPrintQuality = c.resX;
        input.dm.dmYResolution = c.resY;
        const PDDevMode r = Merged(&input, MultiResolutionModule());
        EXPECT_EQ(r.dm.dmPrintQuality, c.expectX) << c.resX << "x" << c.resY;
        EXPECT_EQ(r.dm.dmYResolution, c.expectY) << c.resX << "x" << c.resY;
        EXPECT_EQ(r.pageHeightPx, c.pageHeight) << c.resX << "x" << c.resY;
    }
    // The model's own paper 501 has just the 300x300 entry, so a request for 300x600 falls back to
    // it through the horizontal match.
    PDDevMode input = Defaults();
    input.dm.dmYResolution = 600;
    const PDDevMode r = Merged(&input);
    EXPECT_EQ(r.dm.dmPrintQuality, 300);
    EXPECT_EQ(r.dm.dmYResolution, 300);
}

TEST_F(DevModeHolderTest, GeometryFollowsPaperAndOrientation) {
    struct Case {
        SHORT paper, orientation;
        SHORT width, height, offsetX, offsetY, border, dots, lines, paperWidth, paperLength;
    };
    // Landscape swaps the page's width and height and uses the second pair of offsets, while the
    // paper size and border stay as they are. For paper 520 the border centres the page on the
    // print: (1864 - 1676) / 2 = 94 dots and (1228 - 1086) / 2 = 71 lines.
    const Case cases[] = {
        {501, 2, 1864, 1228, 0, 0, 0, 0, 0, 1050, 1580},
        {520, 1, 1086, 1676, 7, 8, 1, 94, 71, 1050, 1580},
        {520, 2, 1676, 1086, 8, 7, 1, 94, 71, 1050, 1580},
    };
    for (const Case& c : cases) {
        PDDevMode input = Defaults();
        input.dm.dmPaperSize = c.paper;
        input.dm.dmOrientation = c.orientation;
        const PDDevMode r = Merged(&input);
        EXPECT_EQ(r.paperCode, c.paper);
        EXPECT_EQ(r.pageWidthPx, c.width) << c.paper << "/" << c.orientation;
        EXPECT_EQ(r.pageHeightPx, c.height) << c.paper << "/" << c.orientation;
        EXPECT_EQ(r.physOffsetX, c.offsetX) << c.paper << "/" << c.orientation;
        EXPECT_EQ(r.physOffsetY, c.offsetY) << c.paper << "/" << c.orientation;
        EXPECT_EQ(r.borderPlacement, c.border);
        EXPECT_EQ(r.borderOffsetDots, c.dots);
        EXPECT_EQ(r.borderOffsetLines, c.lines);
        EXPECT_EQ(r.dm.dmPaperWidth, c.paperWidth);
        EXPECT_EQ(r.dm.dmPaperLength, c.paperLength);
    }
}

TEST_F(DevModeHolderTest, DeriveGeometryWithoutEntryZeroesDerivedFields) {
    PDDevModeHolder holder(ModelModule(), u"SVR47D");
    ASSERT_TRUE(holder.LoadDefaults());
    holder.Record()->dm.dmPrintQuality = 600;
    EXPECT_FALSE(holder.DeriveGeometry());
    ExpectDerivedZero(*holder.Record());
    // Putting the resolution back leaves the missing paper record as the only reason to fail. The
    // lookup goes by paperCode, since dmPaperSize still says 501 here.
    holder.Record()->dm.dmPrintQuality = 300;
    holder.Record()->paperCode = 502;
    EXPECT_FALSE(holder.DeriveGeometry());
    ExpectDerivedZero(*holder.Record());
}

TEST_F(DevModeHolderTest, HolderWithoutRecordFailsCleanly) {
    PDDevModeHolder first(ModelModule(), u"SVR47D");
    ASSERT_TRUE(first.LoadDefaults());
    // The move takes the record away and leaves `first` with none. It is used afterwards on
    // purpose: its methods have to return false rather than reach through the null pointer.
    PDDevModeHolder second(std::move(first));
    ASSERT_EQ(first.Record(), nullptr);
    const DEVMODEW foreign = Foreign();
    // The filler shows that a refused CopyOut leaves the caller's buffer as it was.
    std::vector<BYTE> out(kDevModeSize, 0xee);
    EXPECT_FALSE(first.LoadDefaults());
    EXPECT_FALSE(first.Merge(&foreign));
    EXPECT_FALSE(first.DeriveGeometry());
    EXPECT_FALSE(first.CopyOut(out.data()));
    EXPECT_EQ(out, std::vector<BYTE>(kDevModeSize, 0xee));
    EXPECT_FALSE(second.CopyOut(nullptr));
    EXPECT_TRUE(second.CopyOut(out.data()));
    EXPECT_EQ(std::memcmp(out.data(), second.Record(), kDevModeSize), 0);
}

TEST_F(DevModeHolderTest, OnlyTheHandleItOpenedIsClosedByTheHolder) {
    HANDLE owned = nullptr;
    {
        PDDevModeHolder holder(ModelModule(), u"SVR47D");
        // The handle's value is kept beyond the holder's life, so that closing it again can show
        // that the holder already did.
        owned = holder.Printer();
        ASSERT_NE(owned, nullptr);
    }
    EXPECT_FALSE(ClosePrinter(owned));
    HANDLE callers = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"SVR47D", &callers, nullptr));
    { PDDevModeHolder holder(ModelModule(), callers); }
    EXPECT_TRUE(ClosePrinter(callers));
}

}  // namespace
