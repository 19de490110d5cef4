// The real svr47-printer-app as its tests meet it: a server on a loopback
// port with its own state folder, a file device in a folder of the test and a
// spool store whose printer the stand-in printer serves, driven with CUPS'
// own ipptool. The server runs with a PAM service of the test's own
// (owner_credentials.h): what only the owner may do goes with the owner's
// password. Every server a test starts is stopped in TearDown.
#pragma once

#include <arpa/inet.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/owner_credentials.h"
#include "printhost/tests/photo_fixtures.h"

namespace printer_app_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kBin = SVR47_BIN_DIR;
inline const std::string kApp = kBin + "/svr47-printer-app";
// The requests this test shares with the browser test.
inline const std::string kIpp = SVR47_SOURCE_DIR "/printer-app/tests/ipp/";

inline int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Runs a shell command with `env` added to the environment, ended after
// `limitSeconds`; its exit code, and its output (both streams) in `output`.
inline int RunShell(const std::map<std::string, std::string>& env, const std::string& command,
                    std::string& output, int limitSeconds = 120) {
    std::string line;
    for (const auto& [name, value] : env) line += name + "=" + Quote(value) + " ";
    line += "timeout " + std::to_string(limitSeconds) + " " + command + " 2>&1";
    output.clear();
    FILE* pipe = popen(line.c_str(), "r");
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The body of an HTTP answer whose bytes so far are `answer`, once it is
// whole: chunked (as PAPPL sends every answer, and then keeps the connection
// open), of a Content-Length, or to the end.
inline std::optional<std::string> WholeBody(const std::string& answer, bool ended) {
    const auto headersEnd = answer.find("\r\n\r\n");
    if (headersEnd == std::string::npos) return std::nullopt;
    const std::string headers = answer.substr(0, headersEnd);
    std::size_t at = headersEnd + 4;
    if (headers.find("Transfer-Encoding: chunked") != std::string::npos) {
        std::string body;
        while (true) {
            const auto lineEnd = answer.find("\r\n", at);
            if (lineEnd == std::string::npos) return std::nullopt;
            const std::size_t size = std::stoul(answer.substr(at, lineEnd - at), nullptr, 16);
            if (size == 0) return body;
            if (answer.size() < lineEnd + 2 + size + 2) return std::nullopt;
            body += answer.substr(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
    }
    static const std::regex kLength("Content-Length: ([0-9]+)");
    std::smatch length;
    if (std::regex_search(headers, length, kLength)) {
        const std::size_t size = std::stoul(length[1]);
        if (answer.size() < at + size) return std::nullopt;
        return answer.substr(at, size);
    }
    return ended ? std::optional<std::string>(answer.substr(at)) : std::nullopt;
}

// A request to a web interface on the loopback address (signed in as the
// owner when `asOwner`): the answer's body.
inline std::string HttpOnLoopback(int port, const std::string& method, const std::string& path,
                                  const std::string& form = "", bool asOwner = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (asOwner) request += "Authorization: Basic " + OwnerCredentials::OwnerBasic() + "\r\n";
    if (!form.empty()) {
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n";
    }
    request += "\r\n" + form;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    std::optional<std::string> body;
    for (ssize_t got = 1; !body && got > 0;) {
        got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
        body = WholeBody(answer, got <= 0);
    }
    close(fd);
    return body.value_or(std::string());
}

// A program the test started, stopped (and reaped) when it goes.
class Child {
  public:
    Child(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
          const fs::path& output) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::freopen(output.c_str(), "w", stdout);
            std::freopen(output.c_str(), "a", stderr);
            std::vector<char*> argv;
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    pid_t Pid() const { return pid_; }
    Child& operator=(const Child&) = delete;

    // Sends `signal` (none for 0) and waits up to `limit` for the program to
    // end; its exit status, or nothing while it still runs.
    std::optional<int> Signal(int signal, std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        if (signal != 0) kill(pid_, signal);
        auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    // The exit code once the program ended within `limit` (128 when a signal
    // ended it), else -1.
    int Wait(std::chrono::milliseconds limit) {
        const std::optional<int> status = Signal(0, limit);
        if (!status) return -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128;
    }
    bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

    // Sends SIGTERM and waits up to `limit` for the program to end; whether
    // it did (it is killed otherwise).
    bool Stop(std::chrono::milliseconds limit = 5s) {
        if (pid_ <= 0) return true;
        if (Signal(SIGTERM, limit)) return true;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

  private:
    pid_t pid_ = -1;
};

class PrinterAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OwnerCredentials::Available()) GTEST_SKIP() << "the server tests run as root";
        // Short: the control socket's path has to fit a socket address.
        root_ = fs::temp_directory_path() /
                ("svr47-papp-" + std::to_string(getpid()) + "-" + std::to_string(++testNumber_));
        fs::remove_all(root_);
        for (const char* folder : {"state", "devices", "store", "run"})
            fs::create_directories(root_ / folder);
        stateFolder_ = root_ / "state";
        port_ = FreeLoopbackPort();
        env_ = {{"SVR47_ROOT", (root_ / "store").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"TMPDIR", (root_ / "run").string()}};
        credentials_ = std::make_unique<OwnerCredentials>(root_ / "pam");
        ASSERT_EQ(Run(kBin + "/svr47 admin add-driver 'TREMONTANE SVR47D'"), 0) << output_;
        ASSERT_EQ(Run(kBin + "/svr47 admin add-printer svr47 --driver 'TREMONTANE SVR47D' "
                             "--port USB001"),
                  0)
            << output_;
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_EQ(Run(kApp + " add -d svr47 -m svr47d -v file://" + Devices().string()), 0)
            << output_;
    }

    void TearDown() override {
        cupsd_.reset();
        simulator_.reset();
        server_.reset();
        if (!HasFailure()) fs::remove_all(root_);
    }

    void StartServer() {
        // The sub-commands reach the server of this state folder.
        env_["SVR47_PRINTER_APP_STATE"] = stateFolder_.string();
        std::vector<std::string> line{kApp, "server",
                                      "-o", "state-folder=" + stateFolder_.string(),
                                      "-o", "server-port=" + std::to_string(port_),
                                      "-o", "log-level=info"};
        for (const std::string& option : serverOptions_) line.insert(line.end(), {"-o", option});
        server_ = std::make_unique<Child>(credentials_->Wrap(line), env_, root_ / "server.out");
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = Run(kApp + " status") == 0;
        }
        ASSERT_TRUE(up) << output_;
    }

    fs::path Devices() const { return root_ / "devices"; }
    // The file a job named `jobName` left in the device folder
    // ("NNNNN-NAME.prn"), or an empty path.
    fs::path DeviceFile(const std::string& jobName) const {
        std::vector<fs::path> files = DeviceFiles(jobName);
        return files.empty() ? fs::path() : files.front();
    }
    // Every file of jobs named `jobName` (every job's file for ""), in job
    // order.
    std::vector<fs::path> DeviceFiles(const std::string& jobName = "") const {
        std::string name =
            jobName.empty()
                ? ".+"
                : std::regex_replace(jobName, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        std::regex pattern("[0-9]{5}-" + name + "(-[0-9]+)?\\.prn");
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Devices(), ec)) {
            if (std::regex_match(entry.path().filename().string(), pattern))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string ServerLog() const {
        std::ifstream in(stateFolder_ / "server.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string PrinterUri() const {
        return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/svr47";
    }
    // The printer as its owner reaches it, with a password.
    std::string OwnerPrinterUri() const {
        return "ipp://" + OwnerCredentials::OwnerUserInfo() + "localhost:" + std::to_string(port_) +
               "/ipp/print/svr47";
    }
    // curl's option that signs a request of the web interface in as the owner.
    static std::string OwnerCurlUser() {
        return "-u " +
               Quote(OwnerCredentials::OwnerName() + ":" + OwnerCredentials::OwnerPassword());
    }

    // Runs a shell command with the test's environment; its exit code, and
    // its output in output_.
    int Run(const std::string& command) { return RunShell(env_, command, output_); }

    fs::path WriteTestFile(const std::string& name, const std::string& text) {
        fs::path path = root_ / name;
        std::ofstream(path) << text;
        return path;
    }

    // Sends a Print-Job and waits until the job has ended; the job's state
    // attributes as ipptool shows them.
    std::string PrintAndWait(const fs::path& file, const std::string& format,
                             const std::string& jobName, const std::string& jobAttributes) {
        int jobId = Submit(file, format, jobName, jobAttributes);
        return jobId > 0 ? WaitForJob(jobId) : output_;
    }

    // Sends a Print-Job; the job's id, or 0.
    int Submit(const fs::path& file, const std::string& format, const std::string& jobName,
               const std::string& jobAttributes) {
        fs::path printTest = WritePrintTest(format, jobName, jobAttributes);
        EXPECT_EQ(Run("ipptool -t -f " + Quote(file.string()) + " " + PrinterUri() + " " +
                      printTest.string()),
                  0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        return at == std::string::npos ? 0 : std::stoi(output_.substr(at + 19));
    }

    // Sends a Print-Job from a client left running: a raster document is
    // printed while it arrives, and the answer comes when the job has ended.
    std::unique_ptr<Child> SubmitInBackground(const fs::path& file, const std::string& format,
                                              const std::string& jobName) {
        fs::path printTest =
            WritePrintTest(format, jobName, "  ATTR keyword media na_index-4x6_4x6in\n");
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/ipptool", "-t", "-f", file.string(), PrinterUri(),
                                     printTest.string()},
            env_, root_ / (jobName + ".out"));
    }

    fs::path WritePrintTest(const std::string& format, const std::string& jobName,
                            const std::string& jobAttributes) {
        return WriteTestFile(jobName + ".test",
                             PrintJobRequest(format, jobName, jobAttributes, "$filename"));
    }

    // An ipptool Print-Job of `file` (with `jobAttributes`, ATTR lines).
    static std::string PrintJobRequest(const std::string& format, const std::string& jobName,
                                       const std::string& jobAttributes, const std::string& file) {
        return R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name ")" +
               jobName + R"("
  ATTR mimeMediaType document-format ")" +
               format + R"("
  GROUP job-attributes-tag
)" + jobAttributes +
               "  FILE " + file + R"(
  STATUS successful-ok
  STATUS successful-ok-ignored-or-substituted-attributes
  DISPLAY job-id
}
)";
    }

    // The job's state attributes as ipptool shows them.
    std::string JobState(int jobId) {
        Run("ipptool -t -d job-id=" + std::to_string(jobId) + " " + PrinterUri() + " " +
            Quote(kIpp + "job-state.test"));
        return output_;
    }

    // Waits until the job's state shows `pattern`; that state.
    std::string WaitForJobState(int jobId, const std::string& pattern) {
        std::regex wanted(pattern);
        std::string state;
        for (int i = 0; i < 600; ++i) {
            state = JobState(jobId);
            if (std::regex_search(state, wanted)) return state;
            std::this_thread::sleep_for(100ms);
        }
        return "not reached: " + state;
    }

    std::string WaitForJob(int jobId) {
        return WaitForJobState(jobId, "job-state \\(enum\\) = (completed|aborted|canceled)");
    }

    // An operation as the owner sends it (with the job's id when given);
    // ipptool's exit code.
    int Operation(const std::string& name, int jobId = 0) {
        std::string job = jobId ? "  ATTR integer job-id " + std::to_string(jobId) + "\n" : "";
        fs::path test = WriteTestFile("operation.test", R"({
  OPERATION )" + name + R"(
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
)" + job + R"(  ATTR name requesting-user-name $user
  STATUS successful-ok
})");
        return Run("ipptool -t " + OwnerPrinterUri() + " " + test.string());
    }

    std::string PrinterAttributes() {
        Run("ipptool -tv " + PrinterUri() + " get-printer-attributes.test");
        return output_;
    }

    // The stream `svr47 print` writes for the same photo and settings.
    std::vector<uint8_t> PrintDirectly(const fs::path& photo, const std::string& options) {
        fs::path out = root_ / "direct.prn";
        EXPECT_EQ(Run(kBin + "/svr47 print " + Quote(photo.string()) + " " + options + " -o " +
                      out.string()),
                  0)
            << output_;
        return ReadBytes(out.string());
    }

    fs::path root_;
    fs::path stateFolder_;  // the server's
    int port_ = 0;
    std::map<std::string, std::string> env_;
    std::string output_;
    std::vector<std::string> serverOptions_;  // more -o NAME=VALUE for the server
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> simulator_;
    std::unique_ptr<Child> cupsd_;
    std::unique_ptr<OwnerCredentials> credentials_;
    static inline int testNumber_ = 0;
};

inline RgbPicture TestPhoto(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return std::tuple{(x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF};
    });
}

inline void WritePpm(const fs::path& path, const RgbPicture& picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
}

// Pages of 8-bit sRGB raster at 300 dpi on 4x6 media, PWG or Apple.
inline void WriteRaster(const fs::path& path, const RgbPicture& picture, cups_mode_t mode,
                        int pages = 1) {
    FILE* file = std::fopen(path.c_str(), "wb");
    cups_raster_t* raster = cupsRasterOpen(fileno(file), mode);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_index-4x6_4x6in"), "srgb_8", 300, 300,
                            "one-sided", nullptr);
    header.cupsWidth = static_cast<unsigned>(picture.width);
    header.cupsHeight = static_cast<unsigned>(picture.height);
    header.cupsBytesPerLine = header.cupsWidth * 3;
    for (int page = 0; page < pages; ++page) {
        cupsRasterWriteHeader2(raster, &header);
        for (int y = 0; y < picture.height; ++y) {
            cupsRasterWritePixels(raster, const_cast<uint8_t*>(picture.Line(y)),
                                  header.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    std::fclose(file);
}

// A PNG file whose header claims 60000 x 60000 pixels.
inline void WriteHugePng(const fs::path& path) {
    PngLayout layout;
    layout.width = layout.height = 1;
    layout.samples = {1, 2, 3};
    WritePngFile(path.string(), layout);
    std::vector<uint8_t> bytes = ReadBytes(path.string());
    constexpr std::size_t kIhdrType = 12, kIhdrData = 16, kIhdrCrc = 29;
    for (std::size_t at : {kIhdrData, kIhdrData + 4}) {
        bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 60000 >> 8, bytes[at + 3] = 60000 & 0xFF;
    }
    uLong crc = crc32(0, bytes.data() + kIhdrType, kIhdrCrc - kIhdrType);
    for (int i = 0; i < 4; ++i) bytes[kIhdrCrc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    WriteBytes(path.string(), bytes);
}

// A cupsd of the test's own, on a loopback port, with its folders under
// `folder`; the port it listens on.
inline int StartCupsd(const fs::path& folder, const std::map<std::string, std::string>& env,
                      std::unique_ptr<Child>& cupsd) {
    for (const char* sub : {"etc", "spool", "cache", "state", "log", "tmp"})
        fs::create_directories(folder / sub);
    // Filters and backends run as another user and must reach the spool.
    fs::permissions(folder / "tmp", fs::perms::all | fs::perms::sticky_bit);
    int port = FreeLoopbackPort();
    std::ofstream(folder / "etc/cupsd.conf") << "Listen 127.0.0.1:" << port << R"(
LogLevel debug
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";
    std::ofstream(folder / "etc/cups-files.conf")
        << "ServerRoot " << (folder / "etc").string() << "\nRequestRoot "
        << (folder / "spool").string() << "\nCacheDir " << (folder / "cache").string()
        << "\nStateDir " << (folder / "state").string() << "\nTempDir " << (folder / "tmp").string()
        << "\nErrorLog " << (folder / "log/error_log").string() << "\nAccessLog "
        << (folder / "log/access_log").string() << "\nPageLog "
        << (folder / "log/page_log").string() << "\n";
    cupsd =
        std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c",
                                                         (folder / "etc/cupsd.conf").string(), "-s",
                                                         (folder / "etc/cups-files.conf").string()},
                                env, folder / "cupsd.out");
    return port;
}

}  // namespace printer_app_test
