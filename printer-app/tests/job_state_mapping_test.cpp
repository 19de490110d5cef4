// IPP job attributes to print options, and the printer's status codes and
// RemainPaper to IPP state reasons and supply levels.
#include <gtest/gtest.h>

#include "printer-app/job_choices.h"
#include "printer-app/printer_state.h"

namespace {

// Checks two translations by table: IPP job choices into print options, and printer status codes
// and RemainPaper bytes into PAPPL reasons and supplies. The job tests fill a JobChoices and
// convert it through this helper, which also fails the test when the conversion is refused; the
// refusal test calls JobChoicesToOptions directly to see the error text. The printer tests build
// raw values and need no printer or server.
PrintOptions OptionsFor(const JobChoices& choices) {
    PrintOptions options;
    std::string error;
    EXPECT_TRUE(JobChoicesToOptions(choices, options, error)) << error;
    return options;
}

// The same media name leads to two papers: 4x6 gives 501 without margins and 520 with them.
TEST(JobChoices, MediaAndMarginsChooseThePaper) {
    struct Case {
        const char* media;
        bool margins;
        const char* paper;
    } cases[] = {
        {"na_index-4x6_4x6in", false, "501"},    {"na_index-4x6_4x6in", true, "520"},
        {"na_5x7_5x7in", true, "521"},           {"na_index-4x6-ext_6x8in", false, "505"},
        {"na_6x9_6x9in", true, "511"},           {"oe_photo-strip_2x6in", false, "515"},
        {"oe_square-photo_5x5in", false, "524"},
    };
    for (const Case& c : cases) {
        JobChoices choices;
        choices.mediaName = c.media;
        choices.hasMargins = c.margins;
        EXPECT_EQ(OptionsFor(choices).paper, c.paper) << c.media << " margins " << c.margins;
    }
}

TEST(JobChoices, QualityScalingOrientationAndCopies) {
    JobChoices choices;
    choices.mediaName = "na_index-4x6_4x6in";
    choices.quality = IppQuality::Draft;
    choices.copies = 3;
    PrintOptions options = OptionsFor(choices);
    // Draft quality still maps to "fine", and high quality below to "ultrafine".
    EXPECT_EQ(options.speed, "fine");
    EXPECT_EQ(options.copies, 3);
    EXPECT_EQ(options.orientation, "auto");
    EXPECT_FALSE(options.fit);  // auto fills a borderless page

    // The same choices object is edited on, so whatever is not set again, such as the three
    // copies, carries over.
    choices.hasMargins = true;
    choices.quality = IppQuality::High;
    choices.orientation = IppOrientation::Landscape;
    options = OptionsFor(choices);
    EXPECT_EQ(options.speed, "ultrafine");
    EXPECT_EQ(options.orientation, "landscape");
    EXPECT_TRUE(options.fit);  // and fits the photo inside a white border

    // A scaling the job names wins over the one the margins imply: fill on a bordered page does
    // not fit, and fit on a borderless page does.
    choices.scaling = IppScaling::Fill;
    EXPECT_FALSE(OptionsFor(choices).fit);
    choices.hasMargins = false;
    choices.scaling = IppScaling::Fit;
    EXPECT_TRUE(OptionsFor(choices).fit);
}

TEST(JobChoices, VendorAttributesBecomeDriverSettings) {
    JobChoices choices;
    choices.mediaName = "na_5x7_5x7in";
    choices.vendor = {{kFinishAttr, "matte"},      {kSharpnessAttr, "6"},
                      {kCorrectionRedAttr, "-20"}, {kCorrectionBlueAttr, "15"},
                      {kColorTableAttr, "system"}, {kOutputPlaceAttr, "lower"}};
    PrintOptions options = OptionsFor(choices);
    EXPECT_TRUE(options.finish);
    EXPECT_EQ(options.sharpness, 6);
    // Green was not named and counts as 0, so that the correction keeps its three places.
    EXPECT_EQ(options.correction, "-20,0,15");
    EXPECT_TRUE(options.colorMatching);
    EXPECT_EQ(options.outputPlace, 2);

    // Replaces the whole map, so the earlier finish and corrections are gone; with no colour
    // named, the correction is empty rather than "0,0,0".
    choices.vendor = {{kColorTableAttr, "none"}, {kOutputPlaceAttr, "auto"}};
    options = OptionsFor(choices);
    EXPECT_EQ(options.conversion, "none");
    EXPECT_EQ(options.correction, "");
    EXPECT_EQ(options.outputPlace, 0);
}

TEST(JobChoices, RefusesWhatThePrinterCannotDoNamingTheAttribute) {
    struct Case {
        const char* media;
        const char* attribute;
        const char* value;
        const char* named;
    } cases[] = {
        {"iso_a4_210x297mm", kFinishAttr, "none", "iso_a4_210x297mm"},
        {"na_5x7_5x7in", kSharpnessAttr, "8", kSharpnessAttr},
        {"na_5x7_5x7in", kCorrectionGreenAttr, "12x", kCorrectionGreenAttr},
        {"na_5x7_5x7in", kFinishAttr, "glossy", kFinishAttr},
        {"na_5x7_5x7in", kOutputPlaceAttr, "middle", kOutputPlaceAttr},
    };
    // A refusal must name its cause, which is the media name for an unknown paper and otherwise
    // the attribute. Sharpness 8 is out of range although 6 is accepted, and "12x" is refused for
    // the letter after its digits.
    for (const Case& c : cases) {
        JobChoices choices;
        choices.mediaName = c.media;
        choices.vendor = {{c.attribute, c.value}};
        PrintOptions options;
        std::string error;
        EXPECT_FALSE(JobChoicesToOptions(choices, options, error)) << c.value;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

TEST(PrinterState, EveryStatusCodeHasItsReasons) {
    struct Case {
        int code;
        // Empty is different from PAPPL_PREASON_NONE: codes 2028 and 2029 yield no set of reasons
        // at all, while 2000 yields a set with nothing in it.
        std::optional<pappl_preason_t> reasons;
    } cases[] = {
        {2000, PAPPL_PREASON_NONE},
        {2001, PAPPL_PREASON_OTHER},
        {2002, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {2003, PAPPL_PREASON_MEDIA_EMPTY},
        {2004, PAPPL_PREASON_MEDIA_EMPTY},
        {2005, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {2006, PAPPL_PREASON_OTHER},
        {2007, PAPPL_PREASON_MEDIA_NEEDED},
        {2008, PAPPL_PREASON_MEDIA_NEEDED},
        {2009, PAPPL_PREASON_MEDIA_JAM},
        {2010, PAPPL_PREASON_COVER_OPEN},
        {2011, PAPPL_PREASON_COVER_OPEN},
        {2012, PAPPL_PREASON_OTHER},
        {2013, PAPPL_PREASON_OTHER},
        {2014, PAPPL_PREASON_OTHER},
        {2015, PAPPL_PREASON_OTHER},
        {2016, PAPPL_PREASON_OFFLINE},
        {2017, PAPPL_PREASON_OFFLINE},
        {2018, PAPPL_PREASON_OFFLINE},
        {2019, PAPPL_PREASON_NONE},
        {2020, PAPPL_PREASON_OTHER},
        {2021, PAPPL_PREASON_OTHER},
        {2022, PAPPL_PREASON_OTHER},
        {2023, PAPPL_PREASON_OTHER},
        {2024, PAPPL_PREASON_NONE},
        {2026, PAPPL_PREASON_NONE},
        {2027, PAPPL_PREASON_OTHER},
        {2028, std::nullopt},
        {2029, std::nullopt},
        {-1, PAPPL_PREASON_OTHER},
        {3000, PAPPL_PREASON_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReasonsForStatus(c.code), c.reasons) << c.code;
        if (c.reasons) {
            // No reason may fall outside the kStatusReasons mask; codes without a value have
            // nothing to check.
            EXPECT_EQ(*c.reasons & ~kStatusReasons, 0u) << c.code;
        }
    }
}

std::vector<std::uint8_t> RemainPaper(std::uint32_t upper, std::uint32_t lower) {
    std::vector<std::uint8_t> value;
    // Writes the upper unit and then the lower, four bytes each with the lowest first. 700 | 350
    // << 16 becomes BC 02 5E 01.
    for (std::uint32_t unit : {upper, lower})
        for (int shift = 0; shift < 32; shift += 8) value.push_back(std::uint8_t(unit >> shift));
    return value;
}

TEST(PrinterState, RemainPaperGivesALevelPerPrintUnit) {
    struct Case {
        std::vector<std::uint8_t> value;
        // Percent left, or -1 when unknown. The low half of a unit's value is its capacity and the
        // high half what remains: 350 of 700 gives 50, and 400 of 680 gives 58 because the
        // fraction is dropped. All bits set also means unknown.
        int upper, lower;
    } cases[] = {
        {RemainPaper(700 | 350u << 16, 680 | 400u << 16), 50, 58},
        {RemainPaper(0xFFFFFFFFu, 700 | 700u << 16), -1, 100},
        {RemainPaper(400 | 680u << 16, 0 | 5u << 16), 0, -1},  // more left than fits; no capacity
        {{1, 2, 3}, -1, -1},                                   // damaged value
        {{}, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<pappl_supply_t> supplies = SuppliesFor(PrintUnitLevels(c.value));
        // Two supplies come back even for a damaged or empty value; ASSERT guards the indexing
        // below.
        ASSERT_EQ(supplies.size(), 2u);
        EXPECT_STREQ(supplies[0].description, "Upper print unit");
        EXPECT_EQ(supplies[0].level, c.upper);
        EXPECT_STREQ(supplies[1].description, "Lower print unit");
        EXPECT_EQ(supplies[1].level, c.lower);
    }
}

}  // namespace
