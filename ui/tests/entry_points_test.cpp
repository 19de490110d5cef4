// The interface library's entry points: capabilities, conversion, the job
// check, driver and printer events, and the library as the spooler loads it.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/system/last_error.h"
#include "ui/driver_interface.h"
#include "ui/tests/ui_fixture.h"

namespace {

constexpr DWORD kUnknownCapability = 23;  // DC_MANUFACTURER

}  // namespace

class EntryPointsTest : public UiTest {};

TEST_F(EntryPointsTest, CapabilitiesAnswerFromTheModelsTables) {
    HANDLE printer = Open(u"SVR47D");
    // With output left null a call asks only for the return value, a number or a count of entries;
    // with a buffer the same call fills it as well. No buffer length is passed, so the arrays
    // below need room for whatever the model reports.
    auto ask = [&](WORD code, void* output = nullptr) {
        return UiDeviceCapabilities(printer, nullptr, code, output, nullptr);
    };
    EXPECT_EQ(ask(DC_PAPERS), 11u);
    // Extents come packed in one DWORD, width in the low word and length in the high word, in
    // tenths of a millimetre: 520 and 1330 mean 52 by 133 mm.
    EXPECT_EQ(ask(DC_MINEXTENT), 520u | (1330u << 16));
    EXPECT_EQ(ask(DC_MAXEXTENT), 1580u | (2320u << 16));
    EXPECT_EQ(ask(DC_ORIENTATION), 90u);
    EXPECT_EQ(ask(DC_COPIES), 450u);
    // The public part and the driver's own part of a record: 220 + 2144 = 2364 bytes, the full
    // size that the conversion and document property tests expect.
    EXPECT_EQ(ask(DC_SIZE), 220u);
    EXPECT_EQ(ask(DC_EXTRA), 2144u);
    EXPECT_EQ(ask(kUnknownCapability), GDI_ERROR);
    WORD papers[11] = {};
    ask(DC_PAPERS, papers);
    EXPECT_EQ(papers[0], 501);
    WCHAR names[11][64] = {};
    EXPECT_EQ(ask(DC_PAPERNAMES, names), 11u);
    EXPECT_FALSE(std::u16string(names[0]).empty());
    // Room for one bin name of 24 characters, so this holds only while the model reports a single
    // bin.
    WCHAR bin[24] = {};
    ask(DC_BINNAMES, bin);
    EXPECT_EQ(std::u16string(bin), u"Standard");
    // Resolutions come as pairs of LONGs, horizontal and vertical, so eight entries hold four
    // pairs.
    LONG resolutions[8] = {};
    EXPECT_GE(ask(DC_ENUMRESOLUTIONS, resolutions), 1u);
    EXPECT_EQ(resolutions[0], 300);

    // A printer of another driver has no model: no answer is made up.
    EXPECT_EQ(UiDeviceCapabilities(Open(u"Other"), nullptr, DC_PAPERS, nullptr, nullptr),
              GDI_ERROR);
}

TEST_F(EntryPointsTest, ConversionChecksTheBufferFirstAndTakesForeignRecords) {
    PDDevMode out{};
    // One byte less than needed. The call fails but writes the right size back, so a caller can
    // allocate and try again.
    LONG needed = 2363;
    EXPECT_FALSE(UiConvertDevMode(u"SVR47D", nullptr, &out.dm, &needed, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(needed, 2364);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(UiConvertDevMode(u"SVR47D", nullptr, &out.dm, nullptr, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A 156-byte record of another driver asking for landscape.
    BYTE foreign[156] = {};
    auto* dm = reinterpret_cast<DEVMODEW*>(foreign);
    dm->dmSpecVersion = 0x0400;
    dm->dmSize = 156;
    // Orientation is the only field marked as set, so landscape is taken over, while paper size
    // and copies, which are zero in this record, must come out as the defaults.
    dm->dmFields = DM_ORIENTATION;
    dm->dmOrientation = 2;
    needed = 2364;
    ASSERT_TRUE(UiConvertDevMode(u"SVR47D", dm, &out.dm, &needed, CDM_CONVERT));
    PDDevMode expected = Defaults();
    EXPECT_EQ(out.dm.dmOrientation, 2);
    EXPECT_EQ(out.dm.dmSize, 220);
    EXPECT_EQ(out.dm.dmDriverExtra, 2144);
    EXPECT_EQ(out.dm.dmPaperSize, expected.dm.dmPaperSize);
    EXPECT_EQ(out.dm.dmCopies, expected.dm.dmCopies);
    EXPECT_EQ(needed, 2364) << "left as it was";

    // The size is still sufficient here, so it is the missing records that make the call fail.
    EXPECT_FALSE(UiConvertDevMode(u"SVR47D", nullptr, nullptr, &needed, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(UiConvertDevMode(u"SVR47D", nullptr, nullptr, &needed, 99)) << "other modes";
    // Printers without a model or without a queue are refused, not guessed.
    EXPECT_FALSE(UiConvertDevMode(u"Other", nullptr, &out.dm, &needed, CDM_DRIVER_DEFAULT));
    EXPECT_FALSE(UiConvertDevMode(u"Nowhere", nullptr, &out.dm, &needed, CDM_DRIVER_DEFAULT));
}

TEST_F(EntryPointsTest, TheJobCheckReportsTheFirstFailure) {
    // Each case starts from the valid default record, which spoil then damages. A null message
    // means the record must be accepted; otherwise it is the exact text expected.
    struct Case {
        const char* name;
        void (*spoil)(PDDevMode&);
        const char16_t* message;
    };
    const Case cases[] = {
        {"valid", [](PDDevMode&) {}, nullptr},
        {"scale 24", [](PDDevMode& r) { r.dm.dmScale = 24; }, u"Invalid scale factor."},
        {"orientation before scale",
         [](PDDevMode& r) {
             // Both fields are bad but only one message fits, so this case pins down the order of
             // the checks: orientation is looked at before scale.
             r.dm.dmOrientation = 0;
             r.dm.dmScale = 24;
         },
         u"Invalid orientation."},
        {"another driver's record", [](PDDevMode& r) { r.dm.dmDriverExtra = 100; },
         u"Invalid DEVMODE structure."},
        {"copies 451", [](PDDevMode& r) { r.dm.dmCopies = 451; }, u"Invalid number of copies."},
        {"resolution", [](PDDevMode& r) { r.dm.dmYResolution = 600; }, u"Invalid resolution."},
        {"unknown model", [](PDDevMode& r) { r.modelIndex = 9; }, u"Invalid DEVMODE structure."},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, otherwise the damage of one would carry over and change
        // which check fails first.
        PDDevMode record = Defaults();
        c.spoil(record);
        WCHAR message[100] = {};
        // The printer handle is null, so the verdict has to come from the record alone.
        DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, &record.dm, message, 100, 0};
        EXPECT_EQ(UiDevQueryPrintEx(&info), c.message ? kFalse : kTrue) << c.name;
        EXPECT_EQ(std::u16string(message), c.message ? c.message : u"") << c.name;
    }
    PDDevMode record = Defaults();
    record.dm.dmScale = 24;
    WCHAR small[10] = {u'x'};
    DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, &record.dm, small, 10, 0};
    EXPECT_FALSE(UiDevQueryPrintEx(&info));
    // The text "Invalid scale factor." has 21 characters and its terminator makes 22, so a buffer
    // of 10 is too small and the caller learns the size to bring.
    EXPECT_EQ(info.cchNeeded, 22u);
    EXPECT_EQ(small[0], u'x') << "nothing copied";
    DEVQUERYPRINT_INFO none{sizeof none, 1, nullptr, nullptr, small, 10, 0};
    EXPECT_TRUE(UiDevQueryPrintEx(&none));
}

TEST_F(EntryPointsTest, DeletingTheDriverRemovesOnlyItsAutostartValues) {
    constexpr const char* kKeys[] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
    for (const char* path : kKeys) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  0);
        const BYTE data[] = "x";
        // Three values go under each key: the driver's own, one of another program, and the key's
        // default value, whose name is the empty string. Only the first may disappear.
        RegSetValueExA(key, "TREMONTANE SVR47D", 0, 1, data, 2);
        RegSetValueExA(key, "Neighbour", 0, 1, data, 2);
        RegSetValueExA(key, "", 0, 1, data, 2);
        RegCloseKey(key);
    }
    // Asks for the size only, which is enough to learn whether the value exists. A key that cannot
    // be opened counts as not having it.
    auto has = [](const char* path, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return false;
        DWORD size = 0;
        bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == 0;
        RegCloseKey(key);
        return found;
    };
    WCHAR driver[] = u"TREMONTANE SVR47D";
    WCHAR empty[] = u"";
    DRIVER_INFO_2W info2{3, driver, nullptr, nullptr, nullptr, nullptr};
    DRIVER_INFO_1W info1{empty};
    EXPECT_TRUE(UiDriverEvent(DRIVER_EVENT_INITIALIZE, 2, reinterpret_cast<BYTE*>(&info2), 0));
    EXPECT_TRUE(has(kKeys[0], "TREMONTANE SVR47D"));
    // The level tells which structure the bytes hold; at level 1 the name comes first, at level 2
    // it follows the version. An empty name passed on to the registry would address the default
    // value, so the delete event has to stop before that.
    EXPECT_TRUE(UiDriverEvent(DRIVER_EVENT_DELETE, 1, reinterpret_cast<BYTE*>(&info1), 0));
    EXPECT_TRUE(has(kKeys[0], "")) << "an empty name deletes nothing";
    EXPECT_TRUE(UiDriverEvent(DRIVER_EVENT_DELETE, 2, reinterpret_cast<BYTE*>(&info2), 0));
    for (const char* path : kKeys) {
        EXPECT_FALSE(has(path, "TREMONTANE SVR47D")) << path;
        EXPECT_TRUE(has(path, "Neighbour")) << path;
        EXPECT_TRUE(has(path, "")) << path;
    }
    EXPECT_FALSE(UiPrinterEvent(u"SVR47D", 7, 0, 0));
    // Set to a nonzero code first, so that the 0 read afterwards shows that a successful event
    // clears the error.
    SetLastError(5);
    EXPECT_TRUE(UiPrinterEvent(u"SVR47D", 1, 0, 0));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(EntryPointsTest, DocumentPropertiesWithoutSheetGiveTheSizeOrTheRecord) {
    DOCUMENTPROPERTYHEADER header{
        sizeof header, 0, Open(u"SVR47D"), u"SVR47D", nullptr, nullptr, 0, 0};
    // With no output record and no mode the answer is the number of bytes a caller must allocate.
    EXPECT_EQ(UiDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 2364);
    PDDevMode in = Defaults(), out{};
    in.dm.dmCopies = 7;
    header.pdmIn = &in.dm;
    header.pdmOut = &out.dm;
    header.fMode = DM_COPY;
    EXPECT_EQ(UiDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(out.dm.dmCopies, 7);
}

// Conversion and the document properties without a sheet hand a record's
// scale on as it came, even one the job check refuses.
TEST_F(EntryPointsTest, ConversionAndDocumentPropertiesKeepTheScale) {
    // The values lie below, above and at zero or less; none may be clamped or replaced by the
    // default on the way through.
    for (SHORT scale : {SHORT{0}, SHORT{24}, SHORT{401}, SHORT{500}, SHORT{-3}}) {
        PDDevMode in = Defaults(), converted{}, copied{};
        in.dm.dmScale = scale;
        LONG needed = sizeof converted;
        ASSERT_TRUE(UiConvertDevMode(u"SVR47D", &in.dm, &converted.dm, &needed, CDM_CONVERT));
        EXPECT_EQ(converted.dm.dmScale, scale);
        DOCUMENTPROPERTYHEADER header{sizeof header, 0,          Open(u"SVR47D"), u"SVR47D",
                                      &in.dm,        &copied.dm, sizeof copied,   DM_COPY};
        EXPECT_EQ(UiDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
        EXPECT_EQ(copied.dm.dmScale, scale);
    }
}

TEST(InterfaceLibrary, LoadsLikeTheSpoolerLoadsItWithItsSevenEntryPoints) {
    HMODULE module = LoadLibraryPath(SVR47_DRIVER_DIR "/libSVR47NU.so");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"DevQueryPrintEx", "DrvConvertDevMode", "DrvDeviceCapabilities",
                             "DrvDevicePropertySheets", "DrvDocumentPropertySheets",
                             "DrvDriverEvent", "DrvPrinterEvent"}) {
        EXPECT_NE(GetModuleSymbol(module, name), nullptr) << name;
    }
    // The internal names must stay hidden, so a lookup of one has to give null.
    EXPECT_EQ(GetModuleSymbol(module, "UiDeviceCapabilities"), nullptr) << "nothing else";
    // Loaded, it knows its own module: the record size comes from its tables.
    MemorySpooler spooler;
    spooler.AddPrinter({u"SVR47D", u"TREMONTANE SVR47D", u"USB001", {}, 0}, nullptr);
    // The spooler is a local object that other code now reaches through this pointer, so it must
    // be unset again before the test returns.
    SetSpooler(&spooler);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"SVR47D", &printer, nullptr));
    auto capabilities =
        reinterpret_cast<DWORD (*)(HANDLE, const WCHAR*, WORD, void*, const DEVMODEW*)>(
            GetModuleSymbol(module, "DrvDeviceCapabilities"));
    EXPECT_EQ(capabilities(printer, nullptr, DC_PAPERS, nullptr, nullptr), 11u);
    // The order matters: the handle is closed while its spooler is still set, and the library is
    // unloaded last, after which the capabilities pointer must not be called.
    ClosePrinter(printer);
    SetSpooler(nullptr);
    FreeLibraryModule(module);
}
