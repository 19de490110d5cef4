// svr47 adjust: shows a colour adjust file (*.svr) and puts its adjustment
// into a settings record the way the Color Adjust page does on Load and then
// Apply.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/command.h"
#include "tools/devmode_fields.h"
#include "tools/settings_files.h"
#include "tools/settings_show.h"
#include "ui/adjust_file.h"

namespace {

// Reads a colour adjust file and either prints its contents or stores them in a settings record.
// RunAdjust parses the arguments and hands over to RunShow or RunApply; both read the file through
// Load and split it with TakeAdjustFileImage into a colour record and a fine curve record. Load
// passes a failure up as text, and Fail prints it and supplies exit code 1. RunApply alone writes
// a file, and only after both inputs have been read.
constexpr int kChannelNameBase = 180;  // "Red", "Green", "Blue", "All Color"
const char* const kTableNames[3] = {"red", "green", "blue"};

int Fail(const std::string& message) {
    std::fprintf(stderr, "svr47 adjust: %s\n", message.c_str());
    return 1;
}

bool Load(const std::string& path, PDAdjustFileImage& image, std::string& error) {
    switch (ReadAdjustFile(path, image)) {
        case AdjustFileRead::Loaded:
            return true;
        case AdjustFileRead::CannotOpen:
            error = path + ": cannot be opened as a file";
            return false;
        case AdjustFileRead::TooShort:
            error = path + ": not a colour adjust file (shorter than its 2873 bytes)";
            return false;
        case AdjustFileRead::OtherSignature:
            error = path + ": not a colour adjust file (another signature)";
            return false;
    }
    // The switch has no default label, so compilers that check enumerations can warn when
    // AdjustFileRead gains a value.
    return false;
}

// The array reference accepts only arrays of exactly three values; {0, -5, 12} becomes "0 -5 12".
std::string Values(const SHORT (&values)[3]) {
    SHORT copy[3];
    std::memcpy(copy, values, sizeof copy);
    return std::to_string(copy[0]) + " " + std::to_string(copy[1]) + " " + std::to_string(copy[2]);
}

// c counts in the record's order, red, green, blue, all, which is also the order of the strings
// from 180 on: 3 gives string 183, All Color.
void PrintChannel(int c, const PDFineChannel& channel) {
    std::printf("channel %-10s mode %d, single point %d/%d, %d points:",
                EnglishString(kChannelNameBase + c).c_str(), channel.mode, channel.pointIn,
                channel.pointOut, channel.pointCount);
    for (int k = 0; k < channel.pointCount; ++k) {
        std::printf(" (%d,%d)", channel.pointX[k], channel.pointY[k]);
    }
    std::printf("\n");
}

// Fields in the file's order; channels All Color, Red, Green, Blue.
void PrintImage(const PDAdjustFileImage& image) {
    PDColorAdjust adjust{};
    PDFineAdjust fine{};
    TakeAdjustFileImage(image, adjust, fine);
    std::printf("adjustOn       %d\n", adjust.adjustOn);
    std::printf("gamma          %s  (same %d)\n", Values(adjust.gamma).c_str(), adjust.sameGamma);
    std::printf("brightness     %s  (same %d)\n", Values(adjust.brightness).c_str(),
                adjust.sameBrightness);
    std::printf("contrast       %s  (same %d)\n", Values(adjust.contrast).c_str(),
                adjust.sameContrast);
    std::printf("fineOn         %d\n", fine.fineOn);
    std::printf("eachColor      %d\n", fine.eachColor);
    std::printf("shownChannel   %d\n", fine.shownChannel);
    for (int slot = 0; slot < 4; ++slot) {
        // The loop runs in the file's order, but channels and names are indexed in the record's,
        // so the slot is translated first.
        int c = RecordChannelOfSlot(slot);
        PrintChannel(c, fine.channels[c]);
    }
    for (int t = 0; t < 3; ++t) {
        // Five of the 256 entries outline the curve; the JSON form has them all.
        std::printf("%-5s table   0:%d 64:%d 128:%d 192:%d 255:%d\n", kTableNames[t],
                    image.tables[t][0], image.tables[t][64], image.tables[t][128],
                    image.tables[t][192], image.tables[t][255]);
    }
}

// The two records in the settings record's own form (channels red, green,
// blue, all), and the three output tables saved with them.
nlohmann::ordered_json ImageJson(const PDAdjustFileImage& image) {
    PDColorAdjust adjust{};
    PDFineAdjust fine{};
    TakeAdjustFileImage(image, adjust, fine);
    nlohmann::ordered_json j;
    j["colorAdjust"] = ColorJson(adjust);
    j["fineAdjust"] = FineJson(fine);
    nlohmann::ordered_json tables;
    for (int t = 0; t < 3; ++t) {
        // Each table becomes a vector of int so that the JSON holds an array of 256 numbers.
        tables[kTableNames[t]] = std::vector<int>(image.tables[t], image.tables[t] + 256);
    }
    j["outputTables"] = tables;
    return j;
}

int RunShow(const std::string& file, bool json) {
    PDAdjustFileImage image{};
    std::string error;
    if (!Load(file, image, error)) return Fail(error);
    if (json) {
        std::printf("%s\n", ImageJson(image).dump(2).c_str());
    } else {
        PrintImage(image);
    }
    return 0;
}

// Load takes the file's values as they are; the page's boxes, trackbars and
// spinners then hold them as check states and values within their ranges,
// and Apply stores what they hold. The fine curves go in unchanged.
int RunApply(const std::string& file, const std::string& settings, const std::string& out) {
    PDAdjustFileImage image{};
    PDDevMode record{};
    std::string error;
    // The settings are not read when the adjust file fails, so error holds the message of the
    // first failure.
    if (!Load(file, image, error) || !ReadRecordFile(settings, record, error)) return Fail(error);
    PDColorAdjust adjust{};
    PDFineAdjust fine{};
    TakeAdjustFileImage(image, adjust, fine);
    // Only this path settles the values, so show can print numbers that differ from those apply
    // stores.
    SettleLoadedAdjust(adjust);
    // The rest of the record keeps what the settings file held.
    record.colorAdjust = adjust;
    record.fineAdjust = fine;
    // Without an output name the settings file itself is replaced.
    std::string target = out.empty() ? settings : out;
    if (!WriteFileAtomically(target, &record, sizeof record, error)) return Fail(error);
    std::printf("wrote %s (%zu bytes)\n", target.c_str(), sizeof record);
    return 0;
}

int RunAdjust(int argc, char** argv) {
    CLI::App app(
        "Shows colour adjust files (*.svr, 2873 bytes) and applies them to settings records.\n"
        "Exit codes: 0 done, 1 a file could not be read or written, 2 bad arguments.",
        argv[0]);
    app.require_subcommand(1);

    std::string showFile;
    bool json = false;
    auto* show = app.add_subcommand("show", "show the adjustment a file holds");
    show->add_option("file", showFile, "colour adjust file")->required();
    show->add_flag("--json", json, "print a JSON object (channels in the settings record's order)");

    std::string applyFile, settings, out;
    auto* apply = app.add_subcommand(
        "apply", "put a file's colour adjustment and fine curves into a settings record");
    apply->add_option("file", applyFile, "colour adjust file")->required();
    apply->add_option("settings", settings, "settings record file (2364 bytes)")->required();
    apply->add_option("-o,--output", out, "record file to write (default: SETTINGS)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as a ParseError too; exit prints the text and returns 0
        // for it.
        return app.exit(e);
    }
    // Exactly one subcommand is required, so if it is not show it is apply.
    if (*show) return RunShow(showFile, json);
    return RunApply(applyFile, settings, out);
}

}  // namespace

SVR47_COMMAND("adjust", "show colour adjust files and apply them to settings records", RunAdjust);
