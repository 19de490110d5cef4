// svr47 print: the graphics engine and the spooler of one print job.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>

#include "printhost/host_job.h"
#include "tools/command.h"
#include "tools/interface_library.h"
#include "tools/print_job.h"
#include "tools/usage_error.h"

namespace {

// The raw string needs its own delimiter, because the dialog name quoted in the text contains a
// closing parenthesis followed by a quote, which would end a plain one. Spaces and line breaks are
// part of the help text.
constexpr char kPapers[] = R"text(Papers (--paper, in inches or centimetres, in any case):
  4x6, 10x15   Two 4x6 pages share one 6x9 sheet (1864 x 2730 dots), which the
               printer cuts in two; a last odd page is printed alone.
  5x7, 6x8     13x18 and 15x20, one page a sheet.
  4x6x2        (10x15x2) one page of 6x9 inches that the printer cuts into two
               4x6 prints: draw both halves on that one page.
  2x6x2        (5x15x2) a 4x6 print cut lengthwise into two 2x6 strips. A
               4x6-shaped photo is cut in two; a 2x6-shaped photo (1 by 3) is
               printed whole on both strips.
  2x6x2-type2  (5x15x2-type2) one 2x6 strip a page: two consecutive pages
               share one 4x6 print, which is cut into two strips. Wants
               2x6-shaped photos.
  6x6, 5x5     (15x15, 13x13) square prints.
  4x6-border, 5x7-border, 6x8-border
               (10x15-border, 13x18-border, 15x20-border) the same sizes with
               a white border around the picture.
  The papers' names in the dialogs ("13x18 (5x7")") are taken too.
  A number (501..524) names a paper by its code.

Orientation: without --orientation or --devmode, each page takes the
orientation of the first photo, and photos that lie the other way are turned
so that they fill the page.)text";

// The interface library beside the rendering library, or the one of this build.
std::unique_ptr<InterfaceLibrary> LoadInterfaceFor(const std::string& driverOption,
                                                   std::string& error) {
    // The folder beside the rendering library is tried first, so that a job given --driver is
    // checked by the interface library found with that driver.
    std::filesystem::path beside = DriverLibrary(driverOption).parent_path();
    // Kept apart from error: a miss here only leads to the default folder, and the caller sees the
    // message of that second attempt.
    std::string besideError;
    if (auto library = InterfaceLibrary::Load(beside, besideError)) return library;
    return InterfaceLibrary::Load(SVR47_DEFAULT_DRIVER_DIR, error);
}

// As the spooler does, every job's record goes to the interface driver's
// check before the job prints.
void AskTheInterfaceDriver(PrintOptions& o) {
    // The driver path is copied into the function, so the check does not depend on the lifetime of
    // o. LoadJob runs it after the first photo has settled the orientation and before the output
    // is opened, so a refusal leaves the output untouched.
    o.jobCheck = [driver = o.driver](const PDDevMode& record, std::string& message) {
        std::string error;
        auto library = LoadInterfaceFor(driver, error);
        // Without the library there is no verdict, and the job is refused rather than printed
        // unchecked.
        if (!library) {
            message = "the job cannot be checked: " + error;
            return false;
        }
        // The cast relies on the record beginning with its DEVMODEW part. The message is copied
        // into the caller's string before the library is unloaded at the end of this function.
        return DriverAcceptsJob(*library, reinterpret_cast<const DEVMODEW*>(&record), message);
    };
}

// The options of other programs and of the IPP attributes people write here.
constexpr OptionHint kHints[] = {
    {"--papersize", "--paper (4x6, 10x15, 5x7-border, ...)"},
    {"--paper-size", "--paper (4x6, 10x15, 5x7-border, ...)"},
    {"--media", "--paper (4x6, 10x15, 5x7-border, ...)"},
    {"--size", "--paper (4x6, 10x15, 5x7-border, ...)"},
    {"--print-quality", "--speed (fine, superfine or ultrafine)"},
    {"--quality", "--speed (fine, superfine or ultrafine)"},
    {"--finishings", "--finish (matte) or --no-finish"},
    {"--orientation-requested", "--orientation (portrait, landscape or auto)"},
    {"--color-table", "--conversion (none or table1) or --color-matching"},
    {"--copy", "--copies (1..450)"},
};

// Turns the command line into a PrintOptions and hands it to RunPrintJob, whose result is the exit
// status. The options are bound to the fields of o by reference, so those fields hold the person's
// values only after the parse.
int RunPrint(int argc, char** argv) {
    PlainCommandLine plain;
    std::string error;
    // Runs before CLI11 sees the arguments. The two names are the flags declared below with
    // AddOnOffFlag, and a failure here is a usage error.
    if (!MakeFlagsPlain(argc, argv, {"--finish", "--color-matching"}, plain, error)) {
        return UsageError(argv[0], error);
    }
    PrintOptions o;
    CLI::App app{
        "Prints images through the rendering driver, one page per image (every page of "
        "a multi-page TIFF).",
        argv[0]};
    app.footer(kPapers);
    // Several images may be given, but - only once: RefuseClashingFiles turns down a second one,
    // after the parse.
    app.add_option("IMAGE", o.images,
                   "JPEG, PNG, TIFF or binary PPM files, or - for one image on standard input")
        ->required();
    app.add_option("-o,--output", o.output, "a file, a device node such as /dev/usb/lp0, or -")
        ->required();
    app.add_option("--driver", o.driver, "the rendering library (or its folder)");
    app.add_option("--devmode", o.devmode, "start from this 2364-byte settings record");
    app.add_option("--paper", o.paper,
                   "4x6, 5x7, 6x8, 4x6x2, 2x6x2, 2x6x2-type2, 6x6, "
                   "4x6-border, 5x7-border, 6x8-border, 5x5, or a code (see below)");
    // Taken as plain text, without a check here. An empty string means the option was not given,
    // which differs from naming a value.
    app.add_option("--orientation", o.orientation,
                   "portrait, landscape or auto (the default without --devmode)");
    // The limits are enforced on the command line, so 0 and 451 copies are turned down before any
    // photo or driver is touched.
    app.add_option("--copies", o.copies, "1..450")->check(WholeNumber("1..450"));
    app.add_option("--scale", o.scale, "25..400 percent: the photo drawn at this size")
        ->check(WholeNumber("25..400"));
    app.add_option("--sharpness", o.sharpness, "0 none, 1 soft .. 4 normal .. 7 hard")
        ->check(WholeNumber("0..7"));
    app.add_option("--speed", o.speed, "fine, superfine or ultrafine");
    // Two fields are needed because there are three cases: on, off, and not mentioned. Off has a
    // meaning of its own, since it can override a --devmode record that has the finish.
    AddOnOffFlag(app, "--finish", o.finish, o.noFinish,
                 "print the matte overcoat finish (at SuperFine), or not (over a --devmode that "
                 "has it)");
    app.add_option("--correction", o.correction, "colour correction R,G,B, each -200..200");
    app.add_option("--conversion", o.conversion, "colour table: none or table1");
    AddOnOffFlag(app, "--color-matching", o.colorMatching, o.noColorMatching,
                 "system colour matching instead of the table, or not");
    // PrepareJob turns the word into a rendering intent and refuses an unknown one. An empty text
    // skips that step and leaves the default in place.
    app.add_option("--intent", o.intent,
                   "how photos in another colour space come to sRGB: perceptual (default), "
                   "relative, saturation or absolute");
    // Cannot be combined with --no-color-management. That is not declared to the parser: ReadingOf
    // refuses the pair once the job's settings are built.
    app.add_option("--input-profile", o.inputProfile,
                   "take every photo's pixels as in this ICC profile (RGB, grey or CMYK), in "
                   "place of the colour space they carry");
    app.add_flag("--no-color-management", o.noColorManagement,
                 "print the photos' values as they are, no colour profile honoured (for "
                 "profiling targets; --conversion none also leaves out the driver's table)");
    app.add_option("--output-place", o.outputPlace, "0 auto, 1 upper, 2 lower print unit")
        ->check(WholeNumber("0..2"));
    // Selects PageFit::Fit; without it the job uses PageFit::Fill. The same choice goes to the
    // photo reading and to the driver job, which have to agree on the layout.
    app.add_flag("--fit", o.fit, "fit the whole image on white instead of filling the page");
    // Made by reading the finished stream back, one picture for each print, whereas --proof makes
    // one for each page. The numbers of the two sets therefore need not correspond.
    app.add_option("--preview", o.preview, "also write what the printer receives as PNG");
    app.add_option("--proof", o.proof,
                   "also write each page as it will look on paper, as PNG (NAME-1.png, "
                   "NAME-2.png, ... for several pages)");
    // The check has to be attached after the parse, because it copies o.driver at that moment;
    // attached earlier, it would miss the value of --driver.
    SVR47_PARSE_HINTED(app, argc, argv, kHints)
    AskTheInterfaceDriver(o);
    return RunPrintJob(o);
}

}  // namespace

// The macro builds its variable name from the function's name, so a function can be registered
// only once in a file.
SVR47_COMMAND("print", "print images through the rendering driver", RunPrint);
