// The printer's stored record as its one store, on the real server: a record
// placed in the state folder prints as it is, with what a job names taking
// precedence; Set-Printer-Attributes and the web interface's defaults page
// change the record at once and the IPP defaults follow it, also after a
// restart and a kill; a record that cannot be stored is an error the person
// sees, and several clients changing defaults at once leave one store.
#include <arpa/inet.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/devmode.h"
#include "printer-app/tests/printer_app_fixture.h"
#include "printhost/settings_files.h"
#include "printhost/tests/photo_fixtures.h"

namespace {

using namespace printer_app_test;

// Each test gets its own server process, port and folder, with one printer, svr47, whose device
// writes a file for each job. The tests change settings through IPP, the web page or the record
// file, then compare three views: the record on disk, the defaults the server shows, and the bytes
// printed against those of a direct `svr47 print`.
class PrinterAppStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OwnerCredentials::Available()) GTEST_SKIP() << "the server tests run as root";
        // Short: the control socket's path has to fit a socket address.
        root_ = fs::temp_directory_path() /
                ("svr47-store-" + std::to_string(getpid()) + "-" + std::to_string(++testNumber_));
        // A failed test leaves its folder behind and process ids come round again, so an old
        // folder of the same name is emptied first.
        fs::remove_all(root_);
        for (const char* folder : {"state", "devices", "run"})
            fs::create_directories(root_ / folder);
        // Chosen once for each test: every later start uses the same port, so Uri() stays valid
        // across restarts.
        port_ = FreeLoopbackPort();
        env_ = {{"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"TMPDIR", (root_ / "run").string()},
                // The sub-commands reach the server of this state folder.
                {"SVR47_PRINTER_APP_STATE", State().string()}};
        credentials_ = std::make_unique<OwnerCredentials>(root_ / "pam");
        // An ASSERT inside StartServer only returns from StartServer; this wrapper is what stops
        // SetUp as well. The other callers need it for the same reason.
        ASSERT_NO_FATAL_FAILURE(StartServer());
        // Only SetUp adds the printer. A restarted server has to find it again in the state
        // folder.
        ASSERT_EQ(Run(kApp + " add -d svr47 -m svr47d -v file://" + (root_ / "devices").string()),
                  0)
            << output_;
        photo_ = root_ / "photo.jpg";
        WriteJpeg(
            photo_.string(),
            MakePicture(900, 600,
                        [](int x, int y) {
                            // The masks wrap each channel to 0..255: pixel (10, 20) becomes (90,
                            // 60, 30). The pattern has no symmetry, so a turned, shifted or
                            // rescaled print gives other bytes.
                            return std::tuple{(x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF};
                        }),
            {});
    }

    // The server is let go before its folder is removed. After a failure the folder stays, with
    // the server's output and the device files to look at.
    void TearDown() override {
        server_.reset();
        if (!HasFailure()) fs::remove_all(root_);
    }

    // The server counts as up once `status` exits with 0. It is asked up to 100 times with 100 ms
    // before each try, so a server that never answers fails the test after 10 s or a little more.
    void StartServer() {
        server_ = std::make_unique<Child>(
            credentials_->Wrap({kApp, "server", "-o", "state-folder=" + State().string(), "-o",
                                "server-port=" + std::to_string(port_), "-o", "log-level=info"}),
            env_, root_ / ("server-" + std::to_string(++starts_) + ".out"));
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = Run(kApp + " status") == 0;
        }
        ASSERT_TRUE(up) << output_;
    }

    // Sends `signal` and waits for the server to end (killing it after 10 s).
    void StopServer(int signal) {
        server_->Signal(signal, 10s);
        server_.reset();
    }

    // Port and state folder stay the same, so settings seen after a restart were read back from
    // disk and not left over in memory.
    void Restart(int signal = SIGTERM) {
        StopServer(signal);
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    fs::path State() const { return root_ / "state"; }
    // The tests read and write this file behind the server's back, so the path has to match the
    // one the server uses; the storing error test also expects it in the error message.
    fs::path RecordFile() const { return State() / "driver-settings" / "printer-1.dm"; }
    std::string Uri() const {
        return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/svr47";
    }
    // The printer as its owner reaches it, with a password.
    std::string OwnerUri() const {
        return "ipp://" + OwnerCredentials::OwnerUserInfo() + "localhost:" + std::to_string(port_) +
               "/ipp/print/svr47";
    }

    // The output goes to the shared output_, so this belongs to the test's main thread. Code that
    // runs in client threads needs a string of its own, as SetDefaults has.
    int Run(const std::string& command) { return RunShell(env_, command, output_); }

    fs::path WriteTestFile(const std::string& name, const std::string& text) {
        fs::path path = root_ / name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a command gets the path.
        std::ofstream(path) << text;
        return path;
    }

    // Set-Printer-Attributes of the attributes (ipptool's ATTR lines); its
    // answer as ipptool shows it.
    std::string SetDefaults(const std::string& attributes, const std::string& name = "set") {
        fs::path test = WriteTestFile(name + ".test", R"({
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
)" + attributes + R"(
})");
        // A local string and not output_, because several client threads call this at once.
        std::string answer;
        RunShell(env_, "ipptool -tv " + OwnerUri() + " " + test.string(), answer);
        return answer;
    }

    std::string Defaults() {
        Run("ipptool -tv " + Uri() + " " + Quote(kIpp + "printer-defaults.test"));
        return output_;
    }

    // Reads the file itself without asking the server, so it shows what was really stored. A
    // failed read marks the test as failed but lets it go on.
    PDDevMode StoredRecord() {
        PDDevMode record{};
        std::string error;
        EXPECT_TRUE(ReadRecordFile(RecordFile().string(), record, error)) << error;
        return record;
    }

    // Prints the photo with the job attributes and waits for the job to end;
    // the device file, empty when the job did not complete.
    std::vector<uint8_t> Print(const std::string& name, const std::string& attributes,
                               const fs::path& file, const std::string& format = "image/jpeg") {
        fs::path test = WriteTestFile(name + ".test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name ")" + name + R"("
  ATTR mimeMediaType document-format ")" + format +
                                                          R"("
  GROUP job-attributes-tag
)" + attributes + R"(
  FILE $filename
  STATUS successful-ok
  DISPLAY job-id
})");
        EXPECT_EQ(Run("ipptool -t -f " + Quote(file.string()) + " " + Uri() + " " + test.string()),
                  0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        if (at == std::string::npos) return {};
        // The label "job-id (integer) = " is 19 characters long; what follows up to the line's end
        // is the id, so "job-id (integer) = 7" gives "7".
        const std::string job = output_.substr(at + 19, output_.find('\n', at) - at - 19);
        // All three final states end the wait, so an aborted job fails at the comparison below at
        // once and does not use up the whole minute.
        std::regex ended("job-state \\(enum\\) = (completed|aborted|canceled)");
        std::smatch match;
        // The match points into output_, so no command may run between a successful search and the
        // use of match below. After 600 rounds, at least 60 s, match is empty and the comparison
        // with "completed" fails.
        for (int i = 0; i < 600 && !std::regex_search(output_, match, ended); ++i) {
            std::this_thread::sleep_for(100ms);
            Run("ipptool -t -d job-id=" + job + " " + Uri() + " " + Quote(kIpp + "job-state.test"));
        }
        EXPECT_EQ(match.size() > 1 ? match[1].str() : "", "completed") << output_;
        // The file device names a job's file after its id and name.
        const std::string id = std::string(5 - std::min<std::size_t>(job.size(), 5), '0') + job;
        return ReadBytes((root_ / "devices" / (id + "-" + name + ".prn")).string());
    }

    // What `svr47 print` writes for the photo with the options.
    std::vector<uint8_t> PrintDirectly(const fs::path& file, const std::string& options) {
        fs::path out = root_ / "direct.prn";
        EXPECT_EQ(Run(kBin + "/svr47 print " + Quote(file.string()) + " " + options + " -o " +
                      out.string()),
                  0)
            << output_;
        return ReadBytes(out.string());
    }

    // Saves the web interface's printing defaults page with `fields`.
    std::string SaveDefaultsPage(const std::string& fields) {
        std::smatch session;
        const std::string page = HttpOnLoopback(port_, "GET", "/svr47/printing", "", true);
        if (!std::regex_search(page, session,
                               std::regex("name=\"session\" value=\"([0-9a-f]+)\""))) {
            return "no session in " + page;
        }
        return HttpOnLoopback(port_, "POST", "/svr47/printing",
                              "session=" + session[1].str() + "&" + fields, true);
    }

    fs::path root_, photo_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    // Filled by Run, and so also by Defaults and Print; read it before the next command.
    std::string output_;
    std::unique_ptr<Child> server_;
    int starts_ = 0;  // each start's output has a file of its own
    std::unique_ptr<OwnerCredentials> credentials_;
    // Static because gtest makes a new fixture object for each test; a plain member would give
    // each test of the process the same folder name.
    static inline int testNumber_ = 0;
};

void WritePwg(const fs::path& path, const RgbPicture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    cups_raster_t* raster = cupsRasterOpen(fileno(file), CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_5x7_5x7in"), "srgb_8", 300, 300,
                            "one-sided", nullptr);
    // The header was filled in for the media's size. Width, height and bytes per line have to be
    // replaced together, or the lines written below would not fit what the header announces: 1500
    // pixels need 4500 bytes.
    header.cupsWidth = static_cast<unsigned>(picture.width);
    header.cupsHeight = static_cast<unsigned>(picture.height);
    header.cupsBytesPerLine = header.cupsWidth * 3;
    cupsRasterWriteHeader2(raster, &header);
    for (int y = 0; y < picture.height; ++y) {
        cupsRasterWritePixels(raster, const_cast<uint8_t*>(picture.Line(y)),
                              header.cupsBytesPerLine);
    }
    // Closing the raster stream leaves the descriptor open, which belongs to the FILE and is
    // closed after it.
    cupsRasterClose(raster);
    std::fclose(file);
}

TEST_F(PrinterAppStoreTest, ARecordPlacedInTheStateFolderPrintsAsItIsUnderWhatJobsName) {
    // The record is written while no server runs, so the next start has to take it from the
    // folder.
    StopServer(SIGTERM);
    fs::create_directories(RecordFile().parent_path());
    const std::string record = RecordFile().string();
    ASSERT_EQ(Run(kBin + "/svr47 settings defaults -o " + record), 0) << output_;
    // The two fields differ from the plain defaults and are looked for again below: paper 504
    // shows as na_5x7_5x7in, speed 2 as quality high.
    ASSERT_EQ(Run(kBin + "/svr47 settings set " + record + " dmPaperSize=504 printSpeed=2"), 0)
        << output_;  // UltraFine 13x18
    ASSERT_NO_FATAL_FAILURE(StartServer());

    const std::string defaults = Defaults();
    EXPECT_NE(defaults.find("media-default (keyword) = na_5x7_5x7in"), std::string::npos)
        << defaults;
    EXPECT_NE(defaults.find("print-quality-default (enum) = high"), std::string::npos);
    // The jobs below name no orientation, and the direct prints to compare with are made with
    // auto. Each attribute a job names is matched by one more option after the record.
    const std::string asRecord = "--devmode " + record + " --orientation auto";
    EXPECT_EQ(Print("plain", "", photo_), PrintDirectly(photo_, asRecord));
    EXPECT_EQ(Print("four-by-six", "  ATTR keyword media na_index-4x6_4x6in\n", photo_),
              PrintDirectly(photo_, asRecord + " --paper 4x6"));
    // IPP quality 3 is draft, which has to win over the record's printSpeed of 2 and print like
    // --speed fine.
    EXPECT_EQ(Print("fine", "  ATTR enum print-quality 3\n  ATTR integer copies 2\n", photo_),
              PrintDirectly(photo_, asRecord + " --speed fine --copies 2"));
    // 5 x 7 inches at the 300 dpi of WritePwg's header are 1500 x 2100 pixels, so the page fills
    // the record's paper exactly.
    const RgbPicture page = MakePicture(1500, 2100, [](int x, int y) {
        return std::tuple{(x + y) & 0xFF, (x * 3) & 0xFF, (y * 5) & 0xFF};
    });
    const fs::path pwg = root_ / "page.pwg", ppm = root_ / "page.ppm";
    WritePwg(pwg, page);
    {
        // The same pixels as a PPM for the direct print. The block closes the stream, so the file
        // is complete before it is read.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << page.width << " " << page.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(page.rgb.data()),
                  static_cast<std::streamsize>(page.rgb.size()));
    }
    EXPECT_EQ(Print("raster", "", pwg, "image/pwg-raster"), PrintDirectly(ppm, asRecord));
}

TEST_F(PrinterAppStoreTest, SetPrinterAttributesChangesTheRecordAtOnceAndTheDefaultsFollowIt) {
    const std::string answer = SetDefaults(
        "  ATTR keyword svr47-finish-default matte\n"
        "  ATTR integer svr47-sharpness-default 2\n"
        "  ATTR keyword media-default na_5x7_5x7in\n"
        "  ATTR enum print-quality-default 5\n");
    ASSERT_NE(answer.find("status-code = successful-ok"), std::string::npos) << answer;
    // Read at once, with no time for a timer to run.
    PDDevMode record = StoredRecord();
    // Keywords and enums arrive as the record's own numbers: matte is 1, na_5x7_5x7in is 504 and
    // quality 5 (high) is printSpeed 2.
    EXPECT_EQ(record.printFinish, 1);
    EXPECT_EQ(record.sharpness, 2);
    EXPECT_EQ(record.dm.dmPaperSize, 504);
    EXPECT_EQ(record.printSpeed, 2);
    // The expected print is built from options and not from the stored record, so a wrong value in
    // the record cannot hide on both sides.
    EXPECT_EQ(Print("after-set", "", photo_),
              PrintDirectly(photo_,
                            "--paper 5x7 --speed ultrafine --finish --sharpness 2 "
                            "--orientation auto"));

    // The web interface's defaults page stores in the same way.
    const std::string page = SaveDefaultsPage(
        "print-quality=draft&svr47-finish=matte&svr47-sharpness=6&svr47-correction-red=0&"
        "svr47-correction-green=-25&svr47-correction-blue=0&svr47-color-table=none&"
        "svr47-output-place=upper");
    EXPECT_NE(page.find("Changes saved."), std::string::npos) << page;
    record = StoredRecord();
    EXPECT_EQ(record.printSpeed, 0);
    EXPECT_EQ(record.sharpness, 6);
    // The form has no field for this switch; it is expected to be on because green is sent as -25.
    EXPECT_EQ(record.colorCorrection, 1);
    EXPECT_EQ(record.correctionGreen, -25);
    EXPECT_EQ(record.conversionTable, 0);
    EXPECT_EQ(record.outputPlace, 1);
    // The form names no media, so the paper set over IPP before must survive the page's save.
    EXPECT_EQ(record.dm.dmPaperSize, 504);

    // After the restart the defaults have to show both changes together: the media from the IPP
    // request and the rest from the web page.
    ASSERT_NO_FATAL_FAILURE(Restart());
    const std::string defaults = Defaults();
    for (const char* shown :
         {"media-default (keyword) = na_5x7_5x7in", "print-quality-default (enum) = draft",
          "svr47-finish-default (keyword) = matte", "svr47-sharpness-default (integer) = 6",
          "svr47-output-place-default (keyword) = upper"}) {
        EXPECT_NE(defaults.find(shown), std::string::npos) << shown << "\n" << defaults;
    }
}

// Defaults kept by a state folder of an earlier version, which had no record
// for the printer, become its record.
TEST_F(PrinterAppStoreTest, DefaultsOfAStateWithoutARecordBecomeTheRecord) {
    ASSERT_NE(SetDefaults("  ATTR integer svr47-sharpness-default 1\n"
                          "  ATTR keyword svr47-output-place-default lower\n")
                  .find("status-code = successful-ok"),
              std::string::npos);
    // The framework saves its state on its own loop.
    bool saved = false;
    // Waits up to about 10 s for the value to reach state.conf. Stopping earlier could leave
    // nothing there to build the record from.
    for (int i = 0; i < 100 && !saved; ++i) {
        std::this_thread::sleep_for(100ms);
        std::ifstream state(State() / "state.conf");
        saved = std::string(std::istreambuf_iterator<char>(state), {})
                    .find("svr47-sharpness-default 1") != std::string::npos;
    }
    ASSERT_TRUE(saved);
    StopServer(SIGTERM);
    // Removed only after the server has stopped, so it cannot be written again. What StoredRecord
    // reads below was therefore made by the new start.
    fs::remove(RecordFile());
    ASSERT_NO_FATAL_FAILURE(StartServer());
    PDDevMode record = StoredRecord();
    EXPECT_EQ(record.sharpness, 1);
    EXPECT_EQ(record.outputPlace, 2);
    EXPECT_NE(Defaults().find("svr47-sharpness-default (integer) = 1"), std::string::npos);
}

TEST_F(PrinterAppStoreTest, ARecordThatCannotBeStoredIsAnErrorAndChangesNothing) {
    // A name that cannot become the record's folder, whoever runs the test.
    fs::create_directories(State());
    // A plain file where the folder should be stops root too, which missing permissions would not.
    // It works only while no record has been stored, since the stream could not open an existing
    // folder.
    std::ofstream(State() / "driver-settings") << "in the way";
    const std::string answer = SetDefaults("  ATTR integer svr47-sharpness-default 6\n");
    EXPECT_NE(answer.find("status-code = server-error-internal-error"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("the printer's settings could not be stored: " + RecordFile().string()),
              std::string::npos)
        << answer;
    // Sharpness 5 here, 6 over IPP and 4 as the untouched default: the value found later tells
    // which change, if any, got through.
    const std::string fields =
        "print-quality=normal&svr47-finish=none&svr47-sharpness=5&svr47-correction-red=0&"
        "svr47-correction-green=0&svr47-correction-blue=0&svr47-color-table=table1&"
        "svr47-output-place=auto";
    EXPECT_NE(SaveDefaultsPage(fields).find("Bad printer defaults."), std::string::npos);
    EXPECT_NE(Defaults().find("svr47-sharpness-default (integer) = 4"), std::string::npos)
        << output_;
    // The printer goes on printing its defaults, and stores again once it can.
    EXPECT_EQ(Print("unchanged", "", photo_), PrintDirectly(photo_, "--orientation auto"));
    // With the obstacle gone the same form is sent again and must succeed without a restart,
    // followed by the IPP request refused before.
    fs::remove(State() / "driver-settings");
    EXPECT_NE(SaveDefaultsPage(fields).find("Changes saved."), std::string::npos);
    EXPECT_EQ(StoredRecord().sharpness, 5);
    EXPECT_NE(SetDefaults("  ATTR integer svr47-sharpness-default 6\n")
                  .find("status-code = successful-ok"),
              std::string::npos);
    EXPECT_EQ(StoredRecord().sharpness, 6);
}

// Several clients change the defaults at once while jobs print; a kill in the
// middle of it leaves a whole record, and the defaults shown after the
// restart are the record's.
TEST_F(PrinterAppStoreTest, ClientsChangingDefaultsAtOnceLeaveOneStoreAlsoAfterAKill) {
    constexpr int kClients = 4;
    constexpr int kChanges = 6;
    const char* places[] = {"auto", "upper", "lower"};
    // One client's run of changes. Sharpness stays within 0..7 and the place cycles through the
    // three names: client 2 at i = 2 sends sharpness 4, "upper" and blue 18. The request file
    // carries the client's number, so threads do not share one.
    auto storm = [&](int client, std::atomic<int>& failures) {
        for (int i = 0; i < kChanges; ++i) {
            std::string answer = SetDefaults(
                "  ATTR integer svr47-sharpness-default " + std::to_string((client + i) % 8) +
                    "\n  ATTR keyword svr47-output-place-default " + places[(client * i) % 3] +
                    "\n  ATTR integer svr47-correction-blue-default " +
                    std::to_string(10 * client - i) + "\n",
                "set-" + std::to_string(client));
            if (answer.find("status-code = successful-ok") == std::string::npos) ++failures;
        }
    };
    // Which client comes last is open, so no fixed values are expected, only that the record and
    // the shown defaults agree. The order of `places` matters: the record's outputPlace (0 auto, 1
    // upper, 2 lower) is used as its index.
    auto consistent = [&] {
        const PDDevMode record = StoredRecord();
        const std::string defaults = Defaults();
        EXPECT_NE(defaults.find("svr47-sharpness-default (integer) = " +
                                std::to_string(record.sharpness)),
                  std::string::npos)
            << defaults;
        EXPECT_NE(defaults.find(std::string("svr47-output-place-default (keyword) = ") +
                                places[record.outputPlace]),
                  std::string::npos)
            << defaults;
    };
    std::atomic<int> failures = 0;
    std::vector<std::thread> clients;
    // A thread copies its arguments, and an atomic cannot be copied, hence std::ref. The counter
    // and the lambda's captures must outlive the threads, so all are joined before the test ends.
    for (int c = 0; c < kClients; ++c) clients.emplace_back(storm, c, std::ref(failures));
    // Prints from the main thread while the clients run; they leave output_ alone, so the two do
    // not clash.
    std::vector<uint8_t> printed = Print("during", "", photo_);
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(printed.empty());
    consistent();

    clients.clear();
    // Requests fail once the server is killed, so this round's count is not checked.
    std::atomic<int> ignored = 0;
    for (int c = 0; c < kClients; ++c) clients.emplace_back(storm, c, std::ref(ignored));
    std::this_thread::sleep_for(300ms);
    StopServer(SIGKILL);
    // Clients still running could reach the restarted server and change the defaults between the
    // two reads in consistent(), so they are joined before the start.
    for (std::thread& client : clients) client.join();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    consistent();
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(RecordFile().parent_path())) {
        // rfind at position 0 means "starts with". The trailing dot leaves out the record itself,
        // printer-1.dm, and counts only names that go on after it.
        leftovers += entry.path().filename().string().rfind("printer-1.dm.", 0) == 0;
    }
    EXPECT_LE(leftovers, 1) << "at most the temporary file of the store the kill cut short";
}

}  // namespace
