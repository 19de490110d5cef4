// What the printer reports beyond the framework's attributes: its own
// message for the status code in the request's language, the owner's low
// level, and one value of an attribute the framework repeats.
#include "printer-app/printer_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row passes a status code, its detail and a language to StatusMessageFor and compares the
// whole text. The rows pin the choice of language: "en-US" gives the same text as "en", and "de",
// which has no text of its own, falls back to English. The jam rows pin the detail's form:
// upper-case hex padded to at least six digits, so 0x1A2B shows as 001A2B while 0x12345678 keeps
// all eight.
TEST(PrinterResponse, TheStatusMessageIsTheDialogsTextInTheRequestsLanguage) {
    struct Case {
        int code;
        std::uint32_t detail;
        const char* language;
        std::string text;
    } cases[] = {
        {2003, 0, "en", "Paper empty."},
        {2003, 0, "en-US", "Paper empty."},
        {2003, 0, "ja", "用紙がありません。"},
        {2003, 0, "de", "Paper empty."},
        {2009, 0x1A2B, "en", "Paper jam(001A2B). Set paper again."},
        {2009, 0x12345678, "ja", "紙づまり(12345678)です。 用紙を再装着してください。"},
        {2027, 0, "en", "Something is wrong with the printer."},  // outside the table
        {2000, 0, "en", ""},                                      // no message: hidden
        {2019, 0, "en", ""},
        {2025, 0, "ja", ""},
    };
    for (const Case& c : cases) {
        // The code and language are streamed because the loop gives no other clue to which row
        // failed; EXPECT lets the remaining rows run.
        EXPECT_EQ(StatusMessageFor({c.code, c.detail}, c.language), c.text)
            << c.code << " " << c.language;
    }
}

// A response as the framework makes it: its state message, marker levels,
// and an attribute twice.
ipp_t* FrameworkResponse() {
    // The caller owns the response and must free it with ippDelete.
    ipp_t* response = ippNew();
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    // The const flag makes CUPS keep the pointer to the literal instead of copying it, so mending
    // has to replace a text that the response doesn't own.
    ippAddString(response, IPP_TAG_PRINTER,
                 static_cast<ipp_tag_t>(IPP_TAG_TEXT | IPP_TAG_CUPS_CONST), "printer-state-message",
                 nullptr, "Idle.");
    // Two values, both different from the 25 set by the test, show whether every value is replaced
    // and not just the first.
    const int low[] = {10, 10};
    ippAddIntegers(response, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "marker-low-levels", 2, low);
    for (int copy = 0; copy < 3; ++copy) {
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_LANGUAGE,
                     "printer-strings-languages-supported", nullptr, "en");
    }
    // The same name comes first with one value and then with two, so keeping the first copy found
    // would lose the coat finishing.
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "finishings-supported",
                  IPP_FINISHINGS_NONE);
    const int finishings[] = {IPP_FINISHINGS_NONE, IPP_FINISHINGS_COAT};
    ippAddIntegers(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "finishings-supported", 2, finishings);
    return response;
}

// The walk moves the response's own cursor, so don't call this from inside another walk over the
// same response. Attributes without a name, such as group separators, are skipped before a
// std::string is built from a null pointer.
int Count(ipp_t* response, const char* name) {
    int count = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        count += ippGetName(a) && std::string(ippGetName(a)) == name;
    }
    return count;
}

TEST(PrinterResponse, MendsTheFrameworksAttributes) {
    constexpr int kPrinter = 41;
    // The status is stored under the printer's number outside the response, and
    // MendPrinterAttributes finds it by the same number.
    SetReportedStatus(kPrinter, ReportedStatus{2003, 0});
    SetLowSupplyPercent(25);
    ipp_t* response = FrameworkResponse();
    MendPrinterAttributes(response, kPrinter, "ja");
    ipp_attribute_t* message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(ippGetString(message, 0, nullptr), "用紙がありません。");
    ipp_attribute_t* low = ippFindAttribute(response, "marker-low-levels", IPP_TAG_INTEGER);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(ippGetInteger(low, 0), 25);
    EXPECT_EQ(ippGetInteger(low, 1), 25);
    EXPECT_EQ(Count(response, "printer-strings-languages-supported"), 1);
    EXPECT_EQ(Count(response, "finishings-supported"), 1);
    // The count of one above would also hold if the shorter copy had survived; two values prove
    // that the fuller one did.
    EXPECT_EQ(ippGetCount(ippFindAttribute(response, "finishings-supported", IPP_TAG_ENUM)), 2);
    // An attribute that was single from the start must not be dropped along with the duplicates.
    EXPECT_EQ(Count(response, "attributes-charset"), 1);
    ippDelete(response);

    // A printer that reports no error, or nothing, keeps the framework's
    // message.
    for (std::optional<ReportedStatus> status :
         {std::optional<ReportedStatus>{{2000, 0}}, std::optional<ReportedStatus>{}}) {
        // This overwrites the paper-empty status from above, which would otherwise still supply
        // the message. Code 2000 has an empty text and the empty optional has no status at all;
        // both must leave "Idle." alone.
        SetReportedStatus(kPrinter, status);
        response = FrameworkResponse();
        MendPrinterAttributes(response, kPrinter, "en");
        message = ippFindAttribute(response, "printer-state-message", IPP_TAG_ZERO);
        EXPECT_STREQ(ippGetString(message, 0, nullptr), "Idle.");
        ippDelete(response);
    }
    // The level outlives this test, so it is set to 10 again for whatever runs later in the
    // process.
    SetLowSupplyPercent(10);
}

TEST(PrinterResponse, AJobWithoutStateReasonsGetsThemFromItsState) {
    struct Case {
        ipp_jstate_t state;
        const char* reasons;
    } cases[] = {{IPP_JSTATE_HELD, "job-hold-until-specified"}, {IPP_JSTATE_PENDING, "none"}};
    for (const Case& c : cases) {
        ipp_t* response = ippNew();
        // The state is the response's only attribute, so the reasons found afterwards can only
        // have been derived from it.
        ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", c.state);
        MendJobAttributes(response);
        ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
        ASSERT_NE(reasons, nullptr) << c.reasons;
        EXPECT_STREQ(ippGetString(reasons, 0, nullptr), c.reasons);
        ippDelete(response);
    }
    // Reasons the framework gave stay as they are.
    ipp_t* response = ippNew();
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_ABORTED);
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                 "aborted-by-system");
    MendJobAttributes(response);
    EXPECT_EQ(Count(response, "job-state-reasons"), 1);
    ippDelete(response);
}

}  // namespace
