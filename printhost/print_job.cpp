/*
 * Carries one print job from its options to an exit status, with progress and problems told on
 * standard error. The settings are built and the job loaded before the output is opened, so a
 * mistake in either leaves the output alone. Each photo is then loaded and handed to the job in
 * turn, and the result of Finish decides what is reported. The status is 2 for settings that
 * cannot be built, 1 for other failures and 0 when all went well. A preview is drawn from the
 * job's stream, not from the photos.
 */
#include "printhost/print_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "printhost/host_job.h"
#include "printhost/photo_loader.h"
#include "printhost/png_file.h"
#include "printhost/stream_images.h"
#include "printhost/stream_reader.h"

namespace {

namespace fs = std::filesystem;

void Say(const std::string& message) {
    std::fprintf(stderr, "svr47 print: %s\n", message.c_str());
}

// "-" is ruled out before stat, so it never counts as a file here. stat follows links, so a link
// to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A single print keeps the given name. With three prints, out.png becomes out-1.png, out-2.png and
// out-3.png.
fs::path PreviewPath(const fs::path& preview, std::size_t index, std::size_t count) {
    if (count == 1) return preview;
    fs::path numbered = preview;
    numbered.replace_filename(preview.stem().string() + "-" + std::to_string(index + 1) +
                              preview.extension().string());
    return numbered;
}

// Stops at the first picture that cannot be written; previews written before it stay.
bool WritePreview(const std::vector<BYTE>& stream, const fs::path& preview, std::string& error) {
    StreamContents contents;
    StreamError streamError;
    if (!ReadStream(stream, contents, streamError)) {
        error = std::string("the stream cannot be read back for the preview: at byte ") +
                std::to_string(streamError.offset) + " " + streamError.expected;
        return false;
    }
    for (std::size_t i = 0; i < contents.prints.size(); ++i) {
        const StreamPrint& print = contents.prints[i];
        std::vector<BYTE> rgb = PrintToRgb8(print);
        fs::path path = PreviewPath(preview, i, contents.prints.size());
        if (!WritePng(path, print.width, print.height, 3, rgb, error)) return false;
        std::fprintf(stderr, "svr47 print: preview of print %zu written to %s\n", i + 1,
                     path.c_str());
    }
    return true;
}

void PrintImages(const PrintOptions& options, HostJob& job) {
    bool progress = options.images.size() > 1 && isatty(STDERR_FILENO);
    std::size_t number = 0;
    for (const std::string& image : options.images) {
        ++number;
        if (progress) {
            // The carriage return goes back over the previous page's line, and the escape sequence
            // clears what a longer file name left behind.
            std::fprintf(stderr, "\rsvr47 print: page %zu of %zu: %s\033[K", number,
                         options.images.size(), image.c_str());
        }
        RgbPicture photo;
        std::string error;
        if (!LoadPhoto(image, photo, error)) {
            Say((progress ? "\n" : "") + error + ": page skipped");
            continue;
        }
        if (!job.PrintPhoto(std::move(photo), error)) {
            // After a failed write the remaining photos are not tried, and RunPrintJob reports the
            // failure once from the result. Other errors cost just this page.
            if (job.WriteFailed()) break;
            Say(image + ": " + error + ": page skipped");
        }
    }
    if (progress) std::fprintf(stderr, "\n");
}

// Chooses portrait or landscape from the first photo that loads.
void ResolveAuto(const PrintOptions& options, PDDevMode& settings) {
    for (const std::string& image : options.images) {
        RgbPicture photo;
        std::string error;
        // Failures are passed over silently because PrintImages loads the photos again and reports
        // them. If none loads, the settings stay as they were built.
        if (!LoadPhoto(image, photo, error)) continue;
        ChooseOrientationFor(photo, settings);
        break;
    }
}

}  // namespace

int RunPrintJob(const PrintOptions& options) {
    std::string error;
    fs::path library = DriverLibrary(options.driver);
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Keep;
    if (!BuildJobSettings(options, library, settings, orientation, error)) {
        Say(error);
        return 2;
    }
    if (orientation == OrientationChoice::Auto) ResolveAuto(options, settings);

    std::vector<std::string> dataFileProblems;
    auto job = HostJob::Load(library, settings, orientation,
                             options.fit ? PageFit::Fit : PageFit::Fill, dataFileProblems, error);
    if (!job) {
        Say(error);
        return 1;
    }
    for (const std::string& problem : dataFileProblems) {
        Say(problem + ": the pages that need it produce no print");
    }

    auto target = OpenPortSink(options.output, error);
    if (!target) {
        Say("cannot open " + options.output + ": " + error);
        return 1;
    }
    // True for a regular file at that path whether or not it existed before the job, false for a
    // pipe, a device or "-". It decides whether a failed write removes the output.
    bool createdFile = IsRegularFile(options.output);
    if (job->Begin(std::move(target), options.output, !options.preview.empty(), error)) {
        // A write failure in Begin is left out here, since the check of result.writeFailed below
        // reports it.
        PrintImages(options, *job);
    } else if (!job->WriteFailed()) {
        Say(error);
    }
    HostJobResult result = job->Finish();
    // PrintImages returns nothing, so skipped photos show up as a shortfall: three images with two
    // pages drawn make the status 1.
    bool pageFailed =
        result.pageFailed || result.pagesDrawn < static_cast<int>(options.images.size());

    if (result.writeFailed) {
        Say("writing to " + options.output + " failed after " + std::to_string(result.bytes) +
            " bytes: the job stopped");
        if (createdFile) {
            // With an error code the removal cannot throw, and its failure does not alter the exit
            // status.
            std::error_code ec;
            fs::remove(options.output, ec);
        }
        return 1;
    }
    int exitStatus = 0;
    if (result.completePrints < result.expectedPrints) {
        Say(std::to_string(result.expectedPrints - result.completePrints) + " of " +
            std::to_string(result.expectedPrints) +
            " prints were not produced (see the data file problems above)");
        exitStatus = 1;
    }
    if (pageFailed) exitStatus = 1;
    std::fprintf(stderr, "svr47 print: %d page%s, %d print%s, %llu bytes to %s\n",
                 result.pagesDrawn, result.pagesDrawn == 1 ? "" : "s", result.completePrints,
                 result.completePrints == 1 ? "" : "s",
                 static_cast<unsigned long long>(result.bytes), options.output.c_str());
    // A job whose write failed has returned by now, but one with missing pages or prints still
    // gets its preview.
    if (!options.preview.empty() && !WritePreview(job->StreamCopy(), options.preview, error)) {
        Say(error);
        exitStatus = 1;
    }
    return exitStatus;
}
