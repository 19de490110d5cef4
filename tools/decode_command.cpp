// svr47 decode: reads a printer data stream, checks its structure, shows what
// it holds (text or JSON) and can write each print as PNG pictures.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "printhost/stream_images.h"
#include "printhost/stream_reader.h"
#include "tools/command.h"
#include "tools/usage_error.h"

namespace {

namespace fs = std::filesystem;

// Appends standard input to bytes in chunks of up to 64 KiB. fread returns 0 both at the end of
// the input and on a failure, so ferror decides afterwards which of the two it was. Bytes read
// before a failure stay in the vector, and error is set only when the result is false.
bool ReadStandardInput(std::vector<BYTE>& bytes, std::string& error) {
    BYTE buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(stdin)) error = "cannot read standard input";
    return !std::ferror(stdin);
}

// Loads the named file into bytes, or standard input when the name is "-". The size is taken first
// and the read is then held to it, so a file that changes length in between is reported instead of
// being decoded in part.
bool ReadWholeFile(const std::string& name, std::vector<BYTE>& bytes, std::string& error) {
    if (name == "-") return ReadStandardInput(bytes, error);
    std::error_code ec;
    // Directories, pipes and devices are turned away here because the code below relies on a size
    // known in advance. A pipe can still be decoded through "-".
    if (!fs::is_regular_file(name, ec)) {
        error = ec ? ec.message() : "not a regular file";
        return false;
    }
    // On failure file_size returns the largest possible value, so ec has to be tested before the
    // resize below uses the size.
    const auto size = fs::file_size(name, ec);
    std::ifstream file(name, std::ios::binary);
    if (ec || !file) {
        error = "cannot open it";
        return false;
    }
    bytes.resize(size);
    // The read fails if the file has become shorter than size, and peek finds another byte if it
    // has grown. An empty file passes: reading 0 bytes succeeds and peek then meets the end.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
        file.peek() != std::ifstream::traits_type::eof()) {
        error = "cannot read it whole";
        return false;
    }
    return true;
}

// The label column is 15 wide, the length of "plane 2 (green)", so the offsets line up. The zero
// bytes are counted apart from the samples.
void PrintPlane(const char* label, const StreamPlane& plane) {
    std::printf("  %-15s at byte %zu: %zu bytes of samples + %zu zero bytes\n", label, plane.offset,
                plane.samples.size(), plane.padding);
}

void PrintSummary(const std::string& name, const StreamContents& contents) {
    std::printf("%s: %zu bytes, document header, %zu print%s\n", name.c_str(), contents.bytes,
                contents.prints.size(), contents.prints.size() == 1 ? "" : "s");
    int number = 0;
    for (const auto& p : contents.prints) {
        // This line is left open after the fine image answer; the finish branch below completes it
        // and ends the line. The number is raised before it is printed, so the first print is 1.
        std::printf(
            "print %d at byte %zu: %u x %u, speed %s (code %u), output place %s (code %u),"
            " cut code %u, fine image %s, ",
            ++number, p.offset, p.width, p.height, SpeedName(p.speedCode), p.speedCode,
            OutputPlaceName(p.outputPlaceCode), p.outputPlaceCode, p.cutCode,
            p.fineImage ? "yes" : "no");
        if (p.finish) {
            std::printf("finish on (%u x %u)\n", p.finishWidth, p.finishHeight);
        } else {
            std::printf("finish off\n");
        }
        PrintPlane("plane 1 (blue)", p.planes[0]);
        PrintPlane("plane 2 (green)", p.planes[1]);
        PrintPlane("plane 3 (red)", p.planes[2]);
        if (p.finish) PrintPlane("finish plane", p.finishPlane);
    }
}

// Gives the place and the sizes of a plane, not its samples. The ordered JSON type keeps the keys
// in the order written here.
nlohmann::ordered_json PlaneJson(const StreamPlane& plane) {
    return {{"offset", plane.offset}, {"bytes", plane.samples.size()}, {"padding", plane.padding}};
}

// images is either empty, when no PNG files were asked for, or holds one list of paths for each
// print, in the same order as contents.prints.
nlohmann::ordered_json ContentsJson(const std::string& name, const StreamContents& contents,
                                    const std::vector<std::vector<fs::path>>& images) {
    // Made an array explicitly so that a stream without prints shows [] and not null.
    nlohmann::ordered_json prints = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < contents.prints.size(); ++i) {
        const auto& p = contents.prints[i];
        nlohmann::ordered_json planes = nlohmann::ordered_json::array();
        for (int c = 0; c < 3; ++c) {
            auto plane = PlaneJson(p.planes[c]);
            plane["channel"] = PlaneChannelName(c);
            planes.push_back(plane);
        }
        // The index counts from 1, as do the text summary and the number given to WritePrintPngs.
        // The finishPlane key is present either way and is null when the print has no finish.
        nlohmann::ordered_json print = {
            {"index", i + 1},
            {"offset", p.offset},
            {"fineImage", p.fineImage},
            {"width", p.width},
            {"height", p.height},
            {"finishWidth", p.finishWidth},
            {"finishHeight", p.finishHeight},
            {"speedCode", p.speedCode},
            {"speed", SpeedName(p.speedCode)},
            {"outputPlaceCode", p.outputPlaceCode},
            {"outputPlace", OutputPlaceName(p.outputPlaceCode)},
            {"outputPlaceSetting", OutputPlaceSetting(p.outputPlaceCode)},
            {"finish", p.finish},
            {"cutCode", p.cutCode},
            {"planes", planes},
            {"finishPlane", p.finish ? PlaneJson(p.finishPlane) : nullptr}};
        // Without --png the list is empty, and the "images" key is then left out altogether.
        if (i < images.size()) {
            nlohmann::ordered_json files = nlohmann::ordered_json::array();
            for (const auto& file : images[i]) files.push_back(file.string());
            print["images"] = files;
        }
        prints.push_back(print);
    }
    return {{"file", name}, {"bytes", contents.bytes}, {"prints", prints}};
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "svr47 decode: %s\n", message.c_str());
    return 1;
}

// Works in the order read, check, write PNG files, show. The contents go to standard output only
// after the earlier steps have succeeded, so a failed run prints just its message on standard
// error and returns 1. PNG files of prints handled before the failure are not removed.
int RunDecode(int argc, char** argv) {
    CLI::App app{"Reads a printer data stream, checks its structure and shows what it holds.",
                 argv[0]};
    std::string file;
    std::string pngDirectory;
    bool json = false;
    app.add_option("FILE", file, "the data stream to read, or - for standard input")->required();
    app.add_option("--png", pngDirectory,
                   "write each print as print-NNN.png (and print-NNN-finish.png) into DIR")
        ->option_text("DIR");
    app.add_flag("--json", json, "show the contents as JSON");
    SVR47_PARSE(app, argc, argv)

    std::vector<BYTE> bytes;
    std::string error;
    if (!ReadWholeFile(file, bytes, error)) return Fail(file + ": " + error);
    StreamContents contents;
    StreamError fault;
    if (!ReadStream(bytes, contents, fault)) {
        return Fail(file + ": byte " + std::to_string(fault.offset) + ": " + fault.expected);
    }

    std::vector<std::vector<fs::path>> images;
    if (!pngDirectory.empty()) {
        std::error_code ec;
        fs::create_directories(pngDirectory, ec);
        if (ec) return Fail(pngDirectory + ": " + ec.message());
        for (std::size_t i = 0; i < contents.prints.size(); ++i) {
            // The empty entry is added first so that WritePrintPngs can fill it in place, which
            // keeps images[i] paired with prints[i].
            images.emplace_back();
            if (!WritePrintPngs(contents.prints[i], static_cast<int>(i) + 1, pngDirectory,
                                images.back(), error)) {
                return Fail(error);
            }
        }
    }
    // In JSON mode the paths written appear under "images" and the "wrote" lines are left out, so
    // standard output holds a single JSON document.
    if (json) {
        std::printf("%s\n", ContentsJson(file, contents, images).dump(2).c_str());
    } else {
        PrintSummary(file, contents);
        for (const auto& files : images) {
            for (const auto& f : files) std::printf("wrote %s\n", f.c_str());
        }
    }
    return 0;
}

}  // namespace

// Expands to a static bool whose initialiser calls RegisterCommand, so the command is in the table
// before main looks it up.
SVR47_COMMAND("decode", "check a printer data stream, show it, write its prints as PNG", RunDecode);
