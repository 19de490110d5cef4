// What the real server reports of its printer and takes from clients beyond
// the framework's own: the printer's message for the stand-in printer's
// status in the request's language, attributes that stay single however
// many requests come, and TIFF documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/printer_face.h"
#include "printer-app/tests/printer_app_fixture.h"
#include "printhost/photo_loader.h"

namespace {

using namespace printer_app_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PrinterStatusTest : public PrinterAppTest {
  protected:
    // The printer attributes `names` as a client asks for them in `language`.
    std::string Ask(const std::string& names, const std::string& language) {
        // The request is an ipptool test file put together from text. The names go in unquoted as
        // one comma-separated list, and ipptool fills in $uri from the printer URI on its command
        // line. The STATUS line makes any other answer a failed run, which the exit code below
        // shows.
        fs::path test = WriteTestFile("ask.test", R"({
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language )" +
                                                      language + R"(
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes )" + names + R"(
  STATUS successful-ok
})");
        // The -v option prints the attributes with their values, and that text is what the tests
        // search.
        EXPECT_EQ(Run("ipptool -tv " + PrinterUri() + " " + test.string()), 0) << output_;
        return output_;
    }
};

int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(PrinterStatusTest, TheStateMessageIsThePrintersTextInTheRequestsLanguage) {
    simulator_ = std::make_unique<Child>(
        std::vector<std::string>{kBin + "/svr47", "printer-sim", "svr47", "--upper", "700:350",
                                 "--step", "2009,0x1a2b,1,0,30000"},
        env_, root_ / "sim.out");
    std::string english;
    for (int i = 0; i < 50; ++i) {
        english = Ask("printer-state-message,printer-state-reasons", "en");
        if (english.find("Paper jam") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(english.find("printer-state-message (textWithoutLanguage) = Paper jam(001A2B). Set "
                           "paper again.\n"),
              std::string::npos)
        << english;
    EXPECT_NE(english.find("media-jam"), std::string::npos) << english;
    // No second wait is needed: the jam has been reported by now, and only the language of the
    // request changes.
    const std::string japanese = Ask("printer-state-message", "ja");
    EXPECT_NE(japanese.find("= 紙づまり(001A2B)です。 用紙を再装着してください。\n"),
              std::string::npos)
        << japanese;
}

// PAPPL 1.3.1 adds one more printer-strings-languages-supported with each
// request for it, and the finish's finishings would be there twice.
TEST_F(PrinterStatusTest, AttributesStaySingleHoweverManyRequestsCome) {
    std::string answer;
    for (int i = 0; i < 30; ++i) {
        answer = Ask("printer-strings-languages-supported,finishings-supported,overrides-supported",
                     "en");
        // ipptool prints an attribute as its name, a space and the type in parentheses. Searching
        // up to the parenthesis counts those lines and not a bare mention of the name. The ASSERT
        // stops at the first request that brings a duplicate.
        ASSERT_EQ(Occurrences(answer, "printer-strings-languages-supported ("), 1) << answer;
    }
    // Here answer is the reply to the thirtieth request, so these checks also cover anything that
    // builds up over the loop.
    EXPECT_EQ(Occurrences(answer, "finishings-supported ("), 1) << answer;
    EXPECT_NE(answer.find("finishings-supported (1setOf enum) = none,coat"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find(
                  "overrides-supported (1setOf keyword) = document-numbers,document-number,pages"),
              std::string::npos)
        << answer;
}

TEST_F(PrinterStatusTest, ATiffPrintsAsWithSvr47Print) {
    TiffLayout layout;
    layout.width = 900;
    layout.height = 600;
    RgbPicture picture = TestPhoto(layout.width, layout.height);
    layout.samples = PlainBytes(picture.rgb);
    fs::path tiff = root_ / "photo.tiff";
    WriteTiffFile(tiff.string(), layout);
    // The media keyword names the same 5x7 paper that PrintDirectly gets below; with different
    // sizes the two outputs could not be compared.
    std::string state =
        PrintAndWait(tiff, "image/tiff", "tiff-job", "  ATTR keyword media na_5x7_5x7in\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    // The expected bytes are made on the spot from the same file, so no stored output has to
    // follow changes in rendering. Comparing inside EXPECT_TRUE keeps a mismatch from dumping the
    // bytes into the log.
    EXPECT_TRUE(ReadBytes(DeviceFile("tiff-job").string()) ==
                PrintDirectly(tiff, "--paper 5x7 --orientation auto"));
}

// The printer's web page shows its own icon and prints the colour chart as
// its test page, at the size of the printer's page.
TEST_F(PrinterStatusTest, ThePrintersPageHasItsIconAndPrintsTheChartAsItsTestPage) {
    const std::string icon = HttpOnLoopback(port_, "GET", "/svr47/icon-md.png");
    // LoadPhoto reads from a path, so the icon goes through a file. Decoded pixels are compared,
    // which leaves the PNG's compression free to change.
    fs::path served = root_ / "icon.png";
    WriteBytes(served.string(), std::vector<uint8_t>(icon.begin(), icon.end()));
    RgbPicture shown;
    std::string error;
    ASSERT_TRUE(LoadPhoto(served.string(), shown, error)) << error;
    EXPECT_TRUE(shown.rgb == MakePrinterIcon(128).rgb);

    const std::string page = HttpOnLoopback(port_, "GET", "/svr47", "", true);
    std::smatch session;
    // The form's session value must go back with the POST. The match points into page, so page has
    // to stay alive and unchanged until session[1] has been read.
    ASSERT_TRUE(
        std::regex_search(page, session, std::regex("name=\"session\" value=\"([0-9a-f]+)\"")))
        << page;
    EXPECT_NE(page.find("value=\"print-test-page\""), std::string::npos) << page;
    const std::string answer = HttpOnLoopback(
        port_, "POST", "/svr47/", "session=" + session[1].str() + "&action=print-test-page", true);
    EXPECT_NE(answer.find("Test page printed."), std::string::npos) << answer;
    fs::path chart = root_ / "chart.png";
    ASSERT_EQ(Run(kBin + "/svr47 chart -o " + Quote(chart.string())), 0) << output_;
    const std::vector<uint8_t> expected = PrintDirectly(chart, "--paper 4x6 --orientation auto");
    std::vector<uint8_t> printed;
    // The reply can come before the device file is complete. Wait up to 300 times 100 ms, or 30
    // seconds, until at least the expected number of bytes is there; a partly written file is
    // shorter and is read again.
    for (int i = 0; i < 300 && printed.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(100ms);
        // The test page's file name isn't known here, so each file is read and printed keeps the
        // last one visited.
        for (const auto& entry : fs::directory_iterator(Devices())) {
            printed = ReadBytes(entry.path().string());
        }
    }
    EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed";
}

}  // namespace
