/*
 * Reads printer, paper and string records back through the resource classes and compares them with
 * known values, including lookups that must find nothing. The tests share one module, made on
 * first use from a table built in memory.
 */
#include "common/resources.h"

#include <gtest/gtest.h>

#include "common/resource_builder.h"
#include "common/string_table.h"
#include "platform/text/utf16.h"

namespace {

HMODULE TestModule() {
    // Both statics are initialised once and in this order, because the module is created from the
    // builder's table.
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        b.AddPrinterAndPaperRecords();
        b.AddStrings(EnglishStrings(), kLangEnglish);
        return b;
    }();
    static HMODULE module = CreateTableModule(builder.Table(), "/tmp/test-module.so");
    return module;
}

TEST(Resources, PrinterRecordOfModelOneAndNoneForModelTwo) {
    PDResPrinter one(1, TestModule());
    ASSERT_NE(one.Info(), nullptr);
    EXPECT_EQ(one.Size(), 32u);
    EXPECT_EQ(one.Info()->maxCopies, 450);
    EXPECT_EQ(one.Info()->paperCount, 11);
    EXPECT_EQ(one.Info()->paperCodes[0], 501);
    // With a paperCount of 11, index 10 is the last code.
    EXPECT_EQ(one.Info()->paperCodes[10], 524);
    PDResPrinter two(2);
    EXPECT_EQ(two.Info(), nullptr);
}

TEST(Resources, PaperRecordsByCode) {
    PDResPaper whiteBorder(520, TestModule());
    ASSERT_NE(whiteBorder.Info(), nullptr);
    EXPECT_EQ(whiteBorder.Size(), 48u);
    const PDPaperInfo& p = *whiteBorder.Info();
    EXPECT_EQ(p.borderPlacement, 1);
    EXPECT_EQ(p.borderOffsetDots, 94);
    EXPECT_EQ(p.borderOffsetLines, 71);
    EXPECT_EQ(p.resolutions[0].pixelWidth, 1086);
    EXPECT_EQ(p.resolutions[0].pixelHeight, 1676);
    PDResPaper missing(502);
    EXPECT_EQ(missing.Info(), nullptr);
    EXPECT_FALSE(missing.Load(502));
}

TEST(Resources, PaperNameAndMissingString) {
    PDResString name(TestModule());
    // A paper's name is looked up by its code less kPaperNameBase, here for 511.
    ASSERT_TRUE(name.Load(511 - kPaperNameBase));
    EXPECT_EQ(Utf16ToUtf8(name.Text()), "10x15x2 Type1(4x6\"x2)");
    EXPECT_TRUE(name.Load(2006));
    EXPECT_EQ(Utf16ToUtf8(name.Text()),
              "Printer is not connected or information for media type is not received.");
    // A failed load also drops the text of the earlier one, so Text() is null afterwards.
    EXPECT_FALSE(name.Load(17));
    EXPECT_EQ(name.Text(), nullptr);
}

}  // namespace
