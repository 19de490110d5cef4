// svr47 printer-sim PRINTER: the stand-in for the printer and its language
// monitor. It serves the printer's status channel in the spool store:
// answers job status reads from a status script and takes the button
// reports (counted and printed, one line each), and writes the printer data
// value "RemainPaper" for both print units. Given the folder a file device
// writes to, it follows the prints as a printer would: each print of each
// new stream there takes one from the unit its header names (the upper one
// while it has prints left when the header leaves it to the printer), and
// once no unit has prints left it reports paper empty.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "monitor/bidi_protocol.h"
#include "platform/bidi/bidi_store.h"
#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"
#include "printhost/stream_reader.h"
#include "tools/command.h"
#include "tools/status_script.h"
#include "tools/usage_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// The status a printer without prints left reports.
constexpr INT kPaperEmpty = 2003;

// "RemainPaper": two 32-bit little-endian values, upper then lower unit,
// each capacity in the low 16 bits and remaining prints in the high 16 bits;
// 0xFFFFFFFF for a unit without information.
std::optional<std::uint32_t> ParseUnit(const std::string& text) {
    // Gives the packed value of one unit, or nothing if the text is malformed. "700:350" becomes
    // 0x015E02BC: 700 is 0x2BC in the low half and 350 is 0x15E in the high half.
    if (text == "none") return 0xFFFFFFFFu;
    auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
        std::size_t a = 0, b = 0;
        unsigned long capacity = std::stoul(text.substr(0, colon), &a);
        unsigned long remaining = std::stoul(text.substr(colon + 1), &b);
        // std::stoul stops quietly at the first character it cannot use, so the consumed lengths
        // are compared with the full parts; "700x:5" fails this way. The range limits keep either
        // number from spilling into the other half.
        if (a != colon || b != text.size() - colon - 1 || capacity == 0 || capacity > 0xFFFF ||
            remaining > 0xFFFF) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(capacity | remaining << 16);
    } catch (const std::exception&) {
        // An empty part or a number too large for unsigned long makes std::stoul throw, which
        // counts as malformed text here.
        return std::nullopt;
    }
}

// Builds the eight bytes by shifting, so the result does not depend on the host's byte order.
// 0x015E02BC is stored as BC 02 5E 01.
std::vector<BYTE> RemainPaper(std::uint32_t upper, std::uint32_t lower) {
    std::vector<BYTE> value;
    for (std::uint32_t unit : {upper, lower}) {
        for (int shift = 0; shift < 32; shift += 8)
            value.push_back(static_cast<BYTE>(unit >> shift));
    }
    return value;
}

std::vector<BYTE> Le32(INT value) {
    // Converted to unsigned first so that negative values keep their bit pattern through the
    // shifts. 2000 is 0x7D0 and gives D0 07 00 00.
    auto v = static_cast<std::uint32_t>(value);
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
}

// Plays the status script: a step's hold time runs from its first report.
class ScriptPlayer {
  public:
    explicit ScriptPlayer(std::vector<StatusStep> steps) : steps_(std::move(steps)) {}
    // The script moves on only when a status is asked for; no timer runs. The step list must not
    // be empty, since the current step is returned by reference without a check.
    const StatusStep& Current() {
        auto now = Clock::now();
        if (!started_) {
            started_ = now;
            Announce();
        }
        // The last step has no successor and is held for good. A step with hold time 0 is passed
        // over in the same call if another follows it.
        while (index_ + 1 < steps_.size() &&
               now - *started_ >= std::chrono::milliseconds(steps_[index_].holdMs)) {
            ++index_;
            // The new step's time starts now, not when the previous hold ran out. With holds of
            // 100 ms, a read 500 ms after the first one moves on by one step, not several.
            started_ = now;
            Announce();
        }
        return steps_[index_];
    }

  private:
    void Announce() {
        const StatusStep& s = steps_[index_];
        std::printf("status: code %d detail 0x%X button %d reset %d\n", s.code,
                    static_cast<unsigned>(s.detail), s.button, s.reset);
        // Flushed at once so that a program reading this output through a pipe sees the change
        // when it happens.
        std::fflush(stdout);
    }
    std::vector<StatusStep> steps_;
    std::size_t index_ = 0;
    std::optional<Clock::time_point> started_;
};

class StandIn {
  public:
    explicit StandIn(ScriptPlayer& script) : script_(script) {}
    void SetPaperEmpty(bool empty) { paperEmpty_ = empty; }
    BidiWireReply Answer(const BidiWireRequest& request) {
        if (request.type != BIDI_INT || request.data.size() != 4) return {E_INVALIDARG, {}};
        DWORD job = request.data[0] | request.data[1] << 8 | request.data[2] << 16 |
                    static_cast<DWORD>(request.data[3]) << 24;
        if (request.schema == kSchemaJobStatus && request.action == "GetAll") {
            const StatusStep& s = script_.Current();
            return {S_OK,
                    {{kSchemaErrorCode, BIDI_INT, Le32(paperEmpty_ ? kPaperEmpty : s.code)},
                     {kSchemaErrorCodeDetail, BIDI_INT, Le32(s.detail)},
                     {kSchemaShowButtonType, BIDI_INT, Le32(s.button)},
                     {kSchemaButtonResetSW, BIDI_INT, Le32(s.reset)}}};
        }
        if (request.schema == kSchemaClickCancelButton && request.action == "Set") {
            ++presses_;
            std::printf("button pressed: job %u (press %d)\n", job, presses_);
            std::fflush(stdout);
            return {S_OK, {}};
        }
        return {E_INVALIDARG, {}};
    }
    int Presses() const { return presses_; }

  private:
    ScriptPlayer& script_;
    int presses_ = 0;
    bool paperEmpty_ = false;
};

constexpr int kUpperSetting = 1, kLowerSetting = 2;
// How often the device folder is looked at.
constexpr int kDeviceLookMs = 50;

// The prints the printer has made from the streams in a device folder.
class PrintFollower {
  public:
    PrintFollower(std::filesystem::path folder, std::uint32_t upper, std::uint32_t lower)
        : folder_(std::move(folder)), units_{upper, lower} {
        // What is there already was printed before.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
            seen_.insert(entry.path().filename().string());
    }

    // Takes the prints of the streams that arrived; true when a count changed.
    bool Look() {
        bool changed = false;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".") || seen_.count(name) || !entry.is_regular_file()) continue;
            seen_.insert(name);
            changed |= TakePrints(entry.path());
        }
        return changed;
    }

    bool Empty() const {
        for (std::uint32_t unit : units_) {
            if (Capacity(unit) != 0 && Remaining(unit) != 0) return false;
        }
        return true;
    }
    std::uint32_t Upper() const { return units_[0]; }
    std::uint32_t Lower() const { return units_[1]; }

  private:
    static std::uint32_t Capacity(std::uint32_t unit) {
        return unit == 0xFFFFFFFFu ? 0 : unit & 0xFFFF;
    }
    static std::uint32_t Remaining(std::uint32_t unit) { return unit >> 16; }

    bool TakePrints(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        StreamContents contents;
        StreamError error;
        if (!ReadStream(bytes, contents, error)) {
            std::printf("not a stream: %s\n", file.filename().c_str());
            return false;
        }
        for (const StreamPrint& print : contents.prints)
            Take(OutputPlaceSetting(print.outputPlaceCode));
        std::printf("printed %zu from %s: upper %u left, lower %u left\n", contents.prints.size(),
                    file.filename().c_str(), Remaining(units_[0]), Remaining(units_[1]));
        std::fflush(stdout);
        return !contents.prints.empty();
    }

    void Take(int setting) {
        std::size_t unit = setting == kLowerSetting ? 1 : 0;
        if (setting != kUpperSetting && setting != kLowerSetting &&
            (Capacity(units_[0]) == 0 || Remaining(units_[0]) == 0)) {
            unit = 1;
        }
        if (Capacity(units_[unit]) == 0 || Remaining(units_[unit]) == 0) {
            std::printf("a print with no prints left on the %s unit\n",
                        unit == 0 ? "upper" : "lower");
            return;
        }
        units_[unit] -= 1u << 16;
    }

    std::filesystem::path folder_;
    std::uint32_t units_[2];
    std::set<std::string> seen_;
};

// Returns the exit status along with printing the message, so callers can fail in a single return
// statement.
int Fail(const std::string& words) {
    std::cerr << "svr47 printer-sim: " << words << "\n";
    return 2;
}

// The status script's text and what to call it in messages: the file's, the
// steps given, or one step without an error. False when the file cannot be
// read.
bool ScriptText(const std::string& file, const std::vector<std::string>& steps, std::string& text,
                std::string& source) {
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) return false;
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
        source = "status script " + file;
    } else if (!steps.empty()) {
        for (const auto& step : steps) text += step + "\n";
    } else {
        text = "2000 0 0 0 0\n";  // no error
    }
    return true;
}

// Answers requests until `duration` seconds have passed (0: for ever) or
// SIGTERM or SIGINT comes, calling `look` (when set) every kDeviceLookMs;
// false when waiting for requests failed.
bool Serve(const std::string& printer, BidiChannelListener& listener, StandIn& standIn,
           double duration, const std::function<void()>& look) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    // Said once the signals are taken: a signal from whoever reads it ends
    // the serving as it should.
    std::printf("printer-sim: serving %s\n", printer.c_str());
    std::fflush(stdout);
    bool failed = false;
    auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(duration * 1000));
    for (;;) {
        int timeout = -1;
        if (duration > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        if (look) {
            look();
            timeout = timeout < 0 ? kDeviceLookMs : std::min(timeout, kDeviceLookMs);
        }
        pollfd fds[2] = {{listener.Fd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        int n = poll(fds, signalFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (signalFd >= 0 && (fds[1].revents & POLLIN)) break;
        if (fds[0].revents & POLLIN) {
            listener.ServeOne([&](const BidiWireRequest& r) { return standIn.Answer(r); });
        }
    }
    if (signalFd >= 0) close(signalFd);
    return !failed;
}

int RunPrinterSim(int argc, char** argv) {
    CLI::App app(
        "Stands in for the printer and its language monitor: answers job status reads "
        "from a status script, counts button reports, writes RemainPaper.",
        argv[0]);
    std::string printer, root, scriptFile, device, upper = "700:700", lower = "700:700";
    std::vector<std::string> stepArguments;
    double duration = 0;
    app.add_option("printer", printer, "printer to serve")->required();
    app.add_option("--root", root, "store folder (default: SVR47_ROOT or the XDG data home)");
    auto* scriptOption = app.add_option("--script", scriptFile, "status script file");
    app.add_option("--step", stepArguments, "a status step: CODE,DETAIL,BUTTON,RESET,HOLD_MS")
        ->excludes(scriptOption);
    app.add_option("--upper", upper, "upper unit CAPACITY:REMAINING, or none");
    app.add_option("--lower", lower, "lower unit CAPACITY:REMAINING, or none");
    app.add_option(
        "--device", device,
        "a file device's folder whose new streams are printed, one print off a unit each");
    app.add_option("--duration", duration, "seconds to serve (0: until SIGTERM or SIGINT)");
    SVR47_PARSE(app, argc, argv)

    std::string text, source = "--step", error;
    if (!ScriptText(scriptFile, stepArguments, text, source)) {
        return Fail("cannot read the status script " + scriptFile);
    }
    auto steps = ParseStatusScript(text, source, error);
    if (!steps) return Fail(error);
    auto upperValue = ParseUnit(upper), lowerValue = ParseUnit(lower);
    if (!upperValue || !lowerValue)
        return Fail("--upper and --lower take CAPACITY:REMAINING or none");

    StoreSpooler store(root.empty() ? SpoolStoreRoot() : std::filesystem::path(root));
    std::u16string name = Utf8ToUtf16(printer);
    DWORD code = store.SetPrinterData(name, u"RemainPaper", RemainPaper(*upperValue, *lowerValue));
    if (code == ERROR_INVALID_PRINTER_NAME) return Fail("no printer named \"" + printer + "\"");
    if (code != ERROR_SUCCESS) return Fail(store.ErrorText());
    auto listener = BidiChannelListener::Create(store.Root(), name, error);
    if (!listener) return Fail(error);

    ScriptPlayer script(std::move(*steps));
    StandIn standIn(script);
    std::optional<PrintFollower> follower;
    std::function<void()> look;
    if (!device.empty()) {
        follower.emplace(device, *upperValue, *lowerValue);
        standIn.SetPaperEmpty(follower->Empty());
        look = [&] {
            if (!follower->Look()) return;
            store.SetPrinterData(name, u"RemainPaper",
                                 RemainPaper(follower->Upper(), follower->Lower()));
            standIn.SetPaperEmpty(follower->Empty());
        };
    }
    if (!Serve(printer, *listener, standIn, duration, look)) {
        return Fail("waiting for requests failed");
    }
    std::printf("button presses: %d\n", standIn.Presses());
    return 0;
}

}  // namespace

SVR47_COMMAND("printer-sim", "stand in for the printer's status channel and RemainPaper",
              RunPrinterSim);
