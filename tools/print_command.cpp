// svr47 print: the graphics engine and the spooler of one print job.
#include <CLI/CLI.hpp>

#include "printhost/print_job.h"
#include "tools/command.h"

namespace {

int RunPrint(int argc, char** argv) {
    PrintOptions o;
    CLI::App app{"Prints images through the rendering driver, one page per image."};
    app.add_option("IMAGE", o.images, "JPEG, PNG, TIFF or binary PPM files, one page each")
        ->required();
    app.add_option("-o,--output", o.output, "a file, a device node such as /dev/usb/lp0, or -")
        ->required();
    app.add_option("--driver", o.driver, "the rendering library (or its folder)");
    app.add_option("--devmode", o.devmode, "start from this 2364-byte settings record");
    app.add_option("--paper", o.paper,
                   "4x6, 5x7, 6x8, 4x6x2, 2x6x2, 2x6x2-type2, 6x6, "
                   "4x6-border, 5x7-border, 6x8-border, 5x5, or a code");
    app.add_option("--orientation", o.orientation, "portrait, landscape or auto");
    app.add_option("--copies", o.copies, "1..450");
    app.add_option("--scale", o.scale, "25..400 percent");
    app.add_option("--sharpness", o.sharpness, "0 none, 1 soft .. 4 normal .. 7 hard");
    app.add_option("--speed", o.speed, "fine, superfine or ultrafine");
    app.add_flag("--finish", o.finish, "print the matte overcoat finish");
    app.add_option("--correction", o.correction, "colour correction R,G,B, each -200..200");
    app.add_option("--conversion", o.conversion, "colour table: none or table1");
    app.add_flag("--color-matching", o.colorMatching,
                 "system colour matching instead of the table");
    app.add_option("--output-place", o.outputPlace, "0 auto, 1 upper, 2 lower print unit");
    app.add_flag("--fit", o.fit, "fit the whole image on white instead of filling the page");
    app.add_option("--preview", o.preview, "also write what the printer receives as PNG");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return RunPrintJob(o);
}

}  // namespace

SVR47_COMMAND("print", "print images through the rendering driver", RunPrint);
