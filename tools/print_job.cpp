#include "tools/print_job.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/record_codes.h"
#include "platform/files/output_file.h"
#include "platform/files/temporary_files.h"
#include "printhost/host_job.h"
#include "printhost/photo_loader.h"
#include "printhost/print_proof.h"
#include "printhost/stream_images.h"
#include "printhost/stream_reader.h"
#include "tools/job_files.h"
#include "tools/output_names.h"
#include "tools/usage_error.h"

namespace {

namespace fs = std::filesystem;

using print_messages::Say;

// The previews of the prints, held with the job's files until they are
// committed with the print. False when one could not be written (a message
// has said why); the others are still written.
bool WritePreviews(const std::vector<BYTE>& stream, const PrintOptions& options, JobFiles& files) {
    StreamContents contents;
    StreamError streamError;
    if (!ReadStream(stream, contents, streamError)) {
        Say(std::string("the stream cannot be read back for the preview: at byte ") +
            std::to_string(streamError.offset) + " " + streamError.expected);
        return false;
    }
    bool all = true;
    for (std::size_t i = 0; i < contents.prints.size(); ++i) {
        const StreamPrint& print = contents.prints[i];
        const std::string path =
            NumberedPath(options.preview, i, contents.prints.size() > 1).string();
        const std::string written =
            "preview of print " + std::to_string(i + 1) + " written to " + path;
        if (!files.AddPicture("--preview", path, print.width, print.height, PrintToRgb8(print),
                              written)) {
            all = false;
        }
    }
    return all;
}

// One page of a photo file as the loader left it.
struct LoadedPage {
    RgbPicture photo;  // or its page picture (details.onPage)
    PhotoDetails details;
    std::string error;
    bool loaded = false;
    short orientationUsed = 0;  // of the record its page was drawn for
};

// A photo of the job, or its page picture already drawn.
struct JobPhoto {
    RgbPicture picture;
    bool onPage = false;
    PageLayout layout;
};

// The orientation of the record the job's pages are drawn for, as the
// photos are read (on two threads). A job whose orientation follows its
// photos takes the one of its first photo that loads: a photo read ahead
// while that is not known waits until the photo before it has its page or
// failed, and is read again in the rare case that it was drawn for an
// orientation the job did not take.
class PageShapes {
  public:
    PageShapes(const PDDevMode& settings, OrientationChoice choice, PageFit fit)
        : settings_(settings), choice_(choice), fit_(fit) {}

    // Where page `ordinal` of the job (counted in the order they print), a
    // photo of width x height, goes; `used` gets the orientation its page
    // is drawn for.
    bool Shape(int ordinal, int width, int height, PageLayout& layout, short& used) {
        std::unique_lock lock(mutex_);
        PDDevMode settings = settings_;
        if (choice_ == OrientationChoice::Auto) {
            changed_.wait(lock, [&] { return settled_ || tentative_ || ordinal <= candidate_; });
            if (!settled_ && !tentative_) {
                ChooseOrientationFor(width, height, settings);
                tentative_ = settings.dm.dmOrientation;
                changed_.notify_all();
            }
            settings.dm.dmOrientation = settled_ ? *settled_ : *tentative_;
        }
        used = settings.dm.dmOrientation;
        layout = PhotoPageLayout(settings, choice_, fit_, width, height);
        return true;
    }

    // Page `ordinal` is taken, in order: the first that loaded settles the
    // orientation. True when its page must be drawn again for it.
    bool Take(int ordinal, const LoadedPage& page) {
        std::lock_guard lock(mutex_);
        if (choice_ != OrientationChoice::Auto) return false;
        if (!settled_) {
            if (!page.loaded) {
                candidate_ = ordinal + 1;
                tentative_.reset();
                changed_.notify_all();
                return false;
            }
            PDDevMode settings = settings_;
            const bool onPage = page.details.onPage;
            ChooseOrientationFor(onPage ? page.details.layout.photoWidth : page.photo.width,
                                 onPage ? page.details.layout.photoHeight : page.photo.height,
                                 settings);
            settled_ = settings.dm.dmOrientation;
            changed_.notify_all();
        }
        return page.loaded && page.details.onPage && page.orientationUsed != *settled_;
    }

    // Once a page has loaded: the orientation every page is drawn for.
    short Orientation() {
        std::lock_guard lock(mutex_);
        return settled_ ? *settled_ : settings_.dm.dmOrientation;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const PDDevMode settings_;
    const OrientationChoice choice_;
    const PageFit fit_;
    std::optional<short> settled_;
    std::optional<short> tentative_;  // chosen by the first page, before it has loaded
    int candidate_ = 0;               // the page that chooses when none has loaded
};

LoadedPage LoadPage(const std::string& path, int page, const PhotoReading& reading,
                    PageShapes& shapes, int ordinal) {
    LoadedPage result;
    PhotoReading onPage = reading;
    onPage.onPage = [&](int width, int height, PageLayout& layout) {
        return shapes.Shape(ordinal, width, height, layout, result.orientationUsed);
    };
    result.loaded = LoadPhotoPage(path, page, onPage, result.photo, result.details, result.error);
    return result;
}

// The photos of the job page by page, in order: every page of a multi-page
// file, one page of any other. The page after the one handed out is read on
// a second thread while the driver prints, so the printing and the decoding
// of the photos overlap; at the start, the second file is read beside the
// first. Photos whose decoders can are drawn onto their pages as they are
// read, so that no photo is held whole.
class PhotoPages {
  public:
    PhotoPages(const std::vector<std::string>& images, PhotoReading reading,
               const PDDevMode& settings, OrientationChoice orientation, PageFit fit)
        : images_(images), reading_(std::move(reading)), shapes_(settings, orientation, fit) {}

    // False when no page is left; otherwise `loaded` tells whether this one
    // could be read (a message has named the fault when not).
    bool Next(JobPhoto& photo, bool& loaded) {
        if (image_ >= images_.size()) return false;
        if (image_ == 0 && page_ == 0) ReadAhead(1, 0, 1);
        const std::string& path = images_[image_];
        LoadedPage current = Take(image_, page_, taken_);
        if (shapes_.Take(taken_, current))
            current = LoadPage(path, page_, reading_, shapes_, taken_);
        ++taken_;
        loaded = current.loaded;
        name_ = path == kStandardInput ? "standard input" : path;
        multiPage_ = current.details.pages > 1;
        if (page_ == 0) extraPages_ += current.details.pages - 1;
        if (multiPage_) name_ += " page " + std::to_string(page_ + 1);
        if (!loaded) Say(current.error + ": page skipped");
        for (const std::string& warning : current.details.warnings) Say(name_ + ": " + warning);
        leftOut_ += current.details.pagesLeftOut;
        photo.picture = std::move(current.photo);
        photo.onPage = current.details.onPage;
        photo.layout = current.details.layout;
        if (!loaded || ++page_ >= current.details.pages) {
            page_ = 0;
            ++image_;
        }
        ReadAhead(image_, page_, taken_);
        return true;
    }
    const std::string& Name() const { return name_; }
    // Whether the job may have more than one page, as far as is known.
    bool Several() const { return images_.size() > 1 || multiPage_; }
    // Pages of the files that are not printed (beyond a file's page limit).
    int LeftOut() const { return leftOut_; }
    // The job's pages as far as they are known: one a file, and every page
    // of the multi-page files read so far.
    int Known() const { return static_cast<int>(images_.size()) + extraPages_; }
    // Once a page has loaded: the orientation the pages are drawn for.
    short Orientation() { return shapes_.Orientation(); }

  private:
    // Starts reading a page unless one is being read already.
    void ReadAhead(std::size_t image, int page, int ordinal) {
        if (image >= images_.size() || ahead_.valid()) return;
        try {
            ahead_ = std::async(std::launch::async, LoadPage, images_[image], page,
                                std::cref(reading_), std::ref(shapes_), ordinal);
        } catch (const std::system_error&) {  // no thread to be had: read it when it is due
            return;
        }
        aheadImage_ = image;
        aheadPage_ = page;
    }

    LoadedPage Take(std::size_t image, int page, int ordinal) {
        if (ahead_.valid() && aheadImage_ == image && aheadPage_ == page) return ahead_.get();
        return LoadPage(images_[image], page, reading_, shapes_, ordinal);
    }

    const std::vector<std::string>& images_;
    PhotoReading reading_;
    PageShapes shapes_;
    std::size_t image_ = 0;
    int page_ = 0;
    int taken_ = 0;  // pages handed out so far
    std::string name_;
    bool multiPage_ = false;
    int leftOut_ = 0;
    int extraPages_ = 0;
    std::future<LoadedPage> ahead_;
    std::size_t aheadImage_ = 0;
    int aheadPage_ = 0;
};

// The driver's bytes on their way into the output file.
class OutputSink : public PortSink {
  public:
    explicit OutputSink(OutputFile& file) : file_(file) {}
    long long Accept(const BYTE* bytes, std::size_t count) override {
        return file_.Write(bytes, count);
    }

  private:
    OutputFile& file_;
};

struct JobFigures {
    bool pageFailed = false;
    bool picturesFailed = false;
    std::size_t proofs = 0;
};

void WriteProof(const PrintOptions& options, const PDDevMode& settings, PrintedPage& printed,
                bool several, JobFiles& files, JobFigures& figures) {
    const std::string path = NumberedPath(options.proof, figures.proofs++, several).string();
    RgbPicture proof;
    std::string error;
    if (!MakeProof(printed.page, settings, DriverLibrary(options.driver), proof, error)) {
        Say("--proof " + path + ": " + error);
        figures.picturesFailed = true;
        return;
    }
    printed.page = RgbPicture{};
    if (!files.AddPicture("--proof", path, proof.width, proof.height, proof.rgb)) {
        figures.picturesFailed = true;
    }
}

void PrintPages(const PrintOptions& options, const PDDevMode& settings, PhotoPages& pages,
                JobPhoto photo, HostJob& job, JobFiles& files, JobFigures& figures) {
    const bool progress = pages.Several() && isatty(STDERR_FILENO);
    int number = 0;
    bool loaded = true, more = true;
    while (more && !job.WriteFailed()) {
        if (loaded) {
            if (progress) {
                std::fprintf(stderr, "\rsvr47 print: page %d of %d: %s\033[K", ++number,
                             pages.Known(), pages.Name().c_str());
            }
            PrintedPage printed;
            printed.keepPage = !options.proof.empty();
            std::string error;
            bool printedOk =
                photo.onPage
                    ? job.PrintPhotoPage(std::move(photo.picture), photo.layout, error, &printed)
                    : job.PrintPhoto(std::move(photo.picture), error, &printed);
            for (const std::string& warning : printed.warnings) {
                Say(pages.Name() + ": " + warning);
            }
            if (printedOk && !options.proof.empty()) {
                WriteProof(options, settings, printed, pages.Several(), files, figures);
            }
            if (!printedOk && !job.WriteFailed()) {
                Say(pages.Name() + ": " + error + ": page skipped");
                figures.pageFailed = true;
            }
        } else {
            figures.pageFailed = true;
        }
        more = pages.Next(photo, loaded);
    }
    if (progress) std::fprintf(stderr, "\n");
}

// Settings that do something else than they seem to.
void WarnAboutSettings(const PDDevMode& settings) {
    if (PrintedSpeed(settings) != settings.printSpeed) {
        Say("--finish prints at SuperFine: the fine speed has no finish");
    }
}

// How the photos are read: their colours as the options say, no larger
// than the job's page needs.
bool ReadingOf(const PrintOptions& options, const PDDevMode& settings,
               OrientationChoice orientation, PhotoReading& reading, std::string& error) {
    reading.need = PageNeedOf(settings, options.fit ? PageFit::Fit : PageFit::Fill, orientation);
    reading.colour.intent = options.renderingIntent;
    reading.colour.managed = !options.noColorManagement;
    if (options.inputProfile.empty()) return true;
    if (options.noColorManagement) {
        error = "--input-profile and --no-color-management cannot both be given";
        return false;
    }
    return ReadAssignedProfile(options.inputProfile, reading.colour.assignedProfile, error);
}

std::string LeftAsItWas(const std::string& output) {
    return output == "-" ? "" : ", " + output + " left as it was";
}

// What the options settle before any photo is read: the rendering
// intent, the files, the record and how the photos are read. Nothing on
// success, or the exit status of a job refused with a message.
std::optional<int> PrepareJob(PrintOptions& options, PDDevMode& settings,
                              OrientationChoice& orientation, PhotoReading& reading) {
    if (!options.intent.empty() && !ParseRenderingIntent(options.intent, options.renderingIntent)) {
        Say("--intent '" + options.intent +
            "' is not one of perceptual relative saturation absolute");
        return kUsageExitStatus;
    }
    if (RefuseClashingFiles(options)) return kUsageExitStatus;
    std::string error;
    if (!BuildJobSettings(options, DriverLibrary(options.driver), settings, orientation, error)) {
        Say(error);
        return kUsageExitStatus;
    }
    WarnAboutSettings(settings);
    if (!ReadingOf(options, settings, orientation, reading, error)) {
        Say(error);
        return kUsageExitStatus;
    }
    return std::nullopt;
}

// The driver loaded for the job once its first photo is read and the
// interface driver took the record; null when the job cannot print (a
// message has said why).
std::unique_ptr<HostJob> LoadJob(const PrintOptions& options, PDDevMode& settings,
                                 OrientationChoice orientation, PhotoPages& pages) {
    // The first photo that loaded chose the orientation of an automatic job.
    if (orientation == OrientationChoice::Auto) settings.dm.dmOrientation = pages.Orientation();
    std::string refusal;
    if (options.jobCheck && !options.jobCheck(settings, refusal)) {
        Say("the driver refuses the job with \"" + refusal + "\": nothing printed" +
            LeftAsItWas(options.output));
        return nullptr;
    }
    std::vector<std::string> dataFileProblems;
    std::string error;
    auto job = HostJob::Load(DriverLibrary(options.driver), settings, orientation,
                             options.fit ? PageFit::Fit : PageFit::Fill, dataFileProblems, error);
    if (!job) {
        Say(error);
        return nullptr;
    }
    for (const std::string& problem : dataFileProblems) Say(problem);
    if (!dataFileProblems.empty()) {
        Say("no print can be made without these files: nothing printed" +
            LeftAsItWas(options.output));
        return nullptr;
    }
    return job;
}

// Every page printed into the output, the job ended. Nothing when the
// output could not be opened (a message has said why).
std::optional<HostJobResult> PrintInto(const PrintOptions& options, const PDDevMode& settings,
                                       PhotoPages& pages, JobPhoto firstPhoto, HostJob& job,
                                       JobFiles& files, JobFigures& figures, OutputFile*& output) {
    std::string error;
    auto opened = OutputFile::Open(options.output, error);
    if (!opened) {
        Say("cannot open " + options.output + ": " + error);
        return std::nullopt;
    }
    output = &files.AddOutput(options.output, std::move(opened));
    if (job.Begin(std::make_unique<OutputSink>(*output), options.output, !options.preview.empty(),
                  error)) {
        PrintPages(options, settings, pages, std::move(firstPhoto), job, files, figures);
    } else if (!job.WriteFailed()) {
        Say(error);
    }
    HostJobResult result = job.Finish();
    if (result.memoryShort) Say(kMemoryShort);
    return result;
}

// The output finished and committed with the previews and proofs; false
// when the job gave no output (a message has said why).
bool CommitOutput(const PrintOptions& options, const HostJobResult& result, OutputFile& output,
                  HostJob& job, JobFiles& files, JobFigures& figures) {
    std::string error;
    if (result.writeFailed) {
        Say("writing to " + options.output + " failed after " + std::to_string(result.bytes) +
            " bytes: the job stopped" + (output.ReplacesFile() ? LeftAsItWas(options.output) : ""));
        return false;
    }
    if (result.completePrints == 0) {
        Say("no print was produced: nothing printed" + LeftAsItWas(options.output));
        return false;
    }
    if (!output.Finish(error)) {
        Say("cannot write " + options.output + ": " + error);
        return false;
    }
    if (!options.preview.empty() && !WritePreviews(job.StreamCopy(), options, files)) {
        figures.picturesFailed = true;
    }
    return files.CommitAll();
}

// The job's last line and its exit status.
int Report(const PrintOptions& options, const HostJobResult& result, const JobFigures& figures,
           const PhotoPages& pages) {
    const bool somethingFailed = result.pageFailed || result.memoryShort || figures.pageFailed ||
                                 figures.picturesFailed || pages.LeftOut() > 0;
    int exitStatus = somethingFailed ? 1 : 0;
    if (result.completePrints < result.expectedPrints) {
        Say(std::to_string(result.expectedPrints - result.completePrints) + " of " +
            std::to_string(result.expectedPrints) + " prints were not produced");
        exitStatus = 1;
    }
    std::fprintf(stderr, "svr47 print: %d page%s, %d print%s, %llu bytes to %s\n",
                 result.pagesDrawn, result.pagesDrawn == 1 ? "" : "s", result.completePrints,
                 result.completePrints == 1 ? "" : "s",
                 static_cast<unsigned long long>(result.bytes), options.output.c_str());
    return exitStatus;
}

}  // namespace

int RunPrintJob(const PrintOptions& givenOptions) {
    // Before any thread starts, so that every thread leaves the signals to it.
    TemporariesRemovedOnSignals cleanup;
    PrintOptions options = givenOptions;
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Keep;
    PhotoReading reading;
    if (auto refused = PrepareJob(options, settings, orientation, reading)) return *refused;

    // Everything that could leave the job without a print is checked before
    // the output is touched: a first photo, the driver, its data files.
    const PageFit fit = options.fit ? PageFit::Fit : PageFit::Fill;
    PhotoPages pages(options.images, std::move(reading), settings, orientation, fit);
    JobFigures figures;
    JobPhoto photo;
    bool loaded = false;
    while (!loaded && pages.Next(photo, loaded)) figures.pageFailed |= !loaded;
    if (!loaded) {
        Say("no photo could be read: nothing printed" + LeftAsItWas(options.output));
        return 1;
    }
    auto job = LoadJob(options, settings, orientation, pages);
    if (!job) return 1;
    // Until CommitAll, every file of the job is written beside its target.
    JobFiles files(options.images);
    OutputFile* output = nullptr;
    auto result =
        PrintInto(options, settings, pages, std::move(photo), *job, files, figures, output);
    if (!result || !CommitOutput(options, *result, *output, *job, files, figures)) return 1;
    return Report(options, *result, figures, pages);
}
