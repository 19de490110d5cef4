// svr47 capabilities: the interface library's answer to every capability
// code, as GDI asks it of a printer of the model.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text/utf16.h"
#include "printhost/settings_files.h"
#include "tools/command.h"
#include "tools/interface_library.h"

namespace {

// Asks the interface library a table of capability codes and prints the answers as JSON or as one
// text line per code. RunCapabilities loads the library, opens a printer of the model and calls
// Ask for each table entry, with the settings record if one was given. Ask queries once for the
// number or count and, for a list that is not empty, again with a buffer, which it decodes by the
// entry's Shape. Both output forms are made from the same JSON object, so a value must be in it to
// be printed.
enum class Shape { Number, Words, Pairs, Names24, Names64, Extent };

struct Capability {
    WORD code;
    const char* name;
    Shape shape;
};

// The shape must match what the library writes for the code: a list marked Number loses its
// values, and a wrong list shape decodes the buffer at the wrong stride.
constexpr Capability kCapabilities[] = {
    {DC_FIELDS, "DC_FIELDS", Shape::Number},
    {DC_PAPERS, "DC_PAPERS", Shape::Words},
    {DC_PAPERSIZE, "DC_PAPERSIZE", Shape::Pairs},
    {DC_MINEXTENT, "DC_MINEXTENT", Shape::Extent},
    {DC_MAXEXTENT, "DC_MAXEXTENT", Shape::Extent},
    {DC_BINS, "DC_BINS", Shape::Words},
    {DC_DUPLEX, "DC_DUPLEX", Shape::Number},
    {DC_SIZE, "DC_SIZE", Shape::Number},
    {DC_EXTRA, "DC_EXTRA", Shape::Number},
    {DC_VERSION, "DC_VERSION", Shape::Number},
    {DC_DRIVER, "DC_DRIVER", Shape::Number},
    {DC_BINNAMES, "DC_BINNAMES", Shape::Names24},
    {DC_ENUMRESOLUTIONS, "DC_ENUMRESOLUTIONS", Shape::Pairs},
    {DC_FILEDEPENDENCIES, "DC_FILEDEPENDENCIES", Shape::Number},
    {DC_TRUETYPE, "DC_TRUETYPE", Shape::Number},
    {DC_PAPERNAMES, "DC_PAPERNAMES", Shape::Names64},
    {DC_ORIENTATION, "DC_ORIENTATION", Shape::Number},
    {DC_COPIES, "DC_COPIES", Shape::Number},
    {DC_COLLATE, "DC_COLLATE", Shape::Number},
    {DC_PERSONALITY, "DC_PERSONALITY", Shape::Number},
    {DC_MEDIAREADY, "DC_MEDIAREADY", Shape::Names64},
    {DC_STAPLE, "DC_STAPLE", Shape::Number},
    {DC_COLORDEVICE, "DC_COLORDEVICE", Shape::Number},
    {DC_NUP, "DC_NUP", Shape::Number},
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "svr47 capabilities: %s\n", message.c_str());
    return 1;
}

// The answer to one code: its result and, for lists, what was written.
nlohmann::json Ask(const InterfaceEntryPoints& entry, HANDLE printer, const DEVMODEW* devMode,
                   const Capability& c) {
    auto result = entry.deviceCapabilities(printer, nullptr, c.code, nullptr, devMode);
    // The result is shown signed, so that GDI_ERROR, all bits set, reads as -1.
    nlohmann::json answer = {{"code", c.code},
                             {"result", static_cast<long>(static_cast<LONG>(result))}};
    if (result == GDI_ERROR) return answer;
    // One number holds both sizes, width in the low word and length in the high one: 0x05DC03E8 is
    // 1000 by 1500.
    if (c.shape == Shape::Extent) {
        answer["width"] = result & 0xFFFF;
        answer["length"] = result >> 16;
        return answer;
    }
    // An empty list is not asked for again and gets no "values" key.
    if (c.shape == Shape::Number || result == 0) return answer;
    std::size_t count = result;
    // 64 characters an entry is the widest slot of the shapes; words, pairs (four characters'
    // worth) and 24-character names need less. The zeroed 64 at the end also stop the reading of
    // names below.
    std::vector<WCHAR> buffer(count * 64 + 64);
    entry.deviceCapabilities(printer, nullptr, c.code, buffer.data(), devMode);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) {
        switch (c.shape) {
            case Shape::Words:
                list.push_back(reinterpret_cast<const WORD*>(buffer.data())[i]);
                break;
            case Shape::Pairs: {
                const auto* pairs = reinterpret_cast<const LONG*>(buffer.data());
                list.push_back({pairs[2 * i], pairs[2 * i + 1]});
                break;
            }
            default: {
                std::size_t slot = c.shape == Shape::Names24 ? 24 : 64;
                // A name that fills its slot has no terminator, so the string runs on into the
                // next slot and substr cuts it back; the zeroed tail ends the last one.
                list.push_back(
                    Utf16ToUtf8(std::u16string(buffer.data() + i * slot).substr(0, slot)));
                break;
            }
        }
    }
    answer["values"] = list;
    return answer;
}

int RunCapabilities(int argc, char** argv) {
    std::string devmodeFile, driver = SVR47_DEFAULT_DRIVER_DIR;
    bool json = false;
    CLI::App app{
        "Asks the interface library every capability code for a printer of the model.\n"
        "Exit codes: 0 answered, 1 failure (library or record file)."};
    app.add_option("--devmode", devmodeFile, "answer for this settings record or DEVMODE");
    app.add_option("--driver", driver, "the interface library (or its folder)");
    app.add_flag("--json", json, "one JSON object by capability name");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error and gives the status, 0 for --help.
        return app.exit(e);
    }
    std::string error;
    std::vector<BYTE> record;
    if (!devmodeFile.empty() && !ReadDevModeFile(devmodeFile, record, error)) return Fail(error);
    auto library = InterfaceLibrary::Load(driver, error);
    if (!library) return Fail(error);
    const auto session = OpenModelPrinter();
    // Points into `record`, which must stay unchanged while the codes are asked; without --devmode
    // the library gets null.
    const auto* devMode =
        record.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(record.data());
    // The object keeps its keys sorted, so both outputs are alphabetical and not in table order,
    // with DC_MANUFACTURER among the rest.
    nlohmann::json all = nlohmann::json::object();
    for (const Capability& c : kCapabilities)
        all[c.name] = Ask(library->EntryPoints(), session->Printer(), devMode, c);
    all["DC_MANUFACTURER"] = Ask(library->EntryPoints(), session->Printer(), devMode,
                                 {DC_MANUFACTURER, "DC_MANUFACTURER", Shape::Number});
    if (json) {
        std::printf("%s\n", all.dump(2).c_str());
        return 0;
    }
    for (const auto& [name, answer] : all.items()) {
        std::printf("%-20s %ld", name.c_str(), answer["result"].get<long>());
        if (answer.contains("width"))
            std::printf("  (%d x %d)", answer["width"].get<int>(), answer["length"].get<int>());
        if (answer.contains("values")) std::printf("  %s", answer["values"].dump().c_str());
        std::printf("\n");
    }
    return 0;
}

}  // namespace

SVR47_COMMAND("capabilities", "the interface library's answer to every capability code",
              RunCapabilities);
