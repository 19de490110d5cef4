// A print job through the rendering driver with pages from any source: the
// settings record built from print options, the driver loaded the way the
// engine loads it, each photo placed on the device's page and drawn through
// the hooks, and the driver's bytes sent through the spooler to a port.
// `svr47 print` feeds it photo files; the printer application feeds it the
// documents of IPP jobs.
//
// Each job has a spooler of its own, which the thread of each call into the
// driver prints through: several jobs print at once, one thread each (a job
// itself is not to be called from two threads at once).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "platform/spool/scoped_spooler.h"
#include "printhost/devmode_edits.h"
#include "printhost/page_picture.h"
#include "printhost/photo_page_stream.h"
#include "printhost/photo_picture.h"
#include "printhost/photo_shrink.h"
#include "printhost/print_options.h"

// The rendering library an option names: a file, a folder holding
// libSVR47NK.so, or (empty) the driver folder of this build.
std::filesystem::path DriverLibrary(const std::string& option);

// The job's settings: the stored record of `options.devmode` or the model's
// defaults, the options' edits, and a merge through the drivers' holder so
// every derived field follows. False with a message naming the option or
// file at fault.
bool BuildJobSettings(const PrintOptions& options, const std::filesystem::path& library,
                      PDDevMode& settings, OrientationChoice& orientation, std::string& error);

// A typed edit of a record and what asked for it ("svr47-sharpness 9"), for
// messages.
struct LabelledEdit {
    FieldEdit edit;
    std::string origin;
};

// A record built from `stored` (a printer's stored record; the model's
// defaults when null) with the edits, each checked against the record's
// model, and a merge through the drivers' holder so every derived field
// follows. False with a message naming the edit's origin at fault.
bool BuildEditedRecord(const std::filesystem::path& library, const PDDevMode* stored,
                       const std::vector<LabelledEdit>& edits, PDDevMode& settings,
                       std::string& error);

// Edits a stored record in place the way the property pages do: each edit
// checked against the record's model, the paper code following dmPaperSize,
// the derived fields left for the next merge (every consumer rebuilds its
// record). Needs no spooler, so a running job does not hold it up. False
// with a message, and the record unchanged, when an edit is refused.
bool EditRecord(const std::filesystem::path& library, PDDevMode& record,
                const std::vector<LabelledEdit>& edits, std::string& error);

// Sets portrait or landscape, whichever suits the photo, for a job whose
// orientation is chosen automatically.
void ChooseOrientationFor(const RgbPicture& photo, PDDevMode& settings);
void ChooseOrientationFor(int photoWidth, int photoHeight, PDDevMode& settings);

// Where a photo of photoWidth x photoHeight goes on the page of a job of
// these settings, before its printer's page is known: the page the driver
// gives for the record's paper and orientation.
PageLayout PhotoPageLayout(const PDDevMode& settings, OrientationChoice orientation, PageFit fit,
                           int photoWidth, int photoHeight);

// The page a job's photos are read for: its size in pixels, fit and scale,
// either way round when the job's orientation follows its photos.
PageNeed PageNeedOf(const PDDevMode& settings, PageFit fit, OrientationChoice orientation);

// The page a photo of photoWidth x photoHeight is drawn onto as its lines
// come, before any job exists: the page of `settings` (their orientation
// first chosen for the photo when `chooseOrientation`), placed as a job of
// `orientation` and `fit` places it. Null when its memory cannot be had.
std::unique_ptr<PageStream> StartPhotoPage(PDDevMode& settings, OrientationChoice orientation,
                                           PageFit fit, bool chooseOrientation, int photoWidth,
                                           int photoHeight);

// What a job whose picture memory ran out says.
inline constexpr const char* kMemoryShort =
    "there was not enough memory for every picture of the job: pages or prints may be missing";

struct HostJobResult {
    int pagesDrawn = 0;
    bool pageFailed = false;   // a page was dropped, or no device could be enabled
    bool writeFailed = false;  // the port refused the bytes: the job stopped there
    // Picture memory ran out during the job. The driver drops a page or print
    // it has no memory for and goes on, so some may be missing.
    bool memoryShort = false;
    int completePrints = 0;
    int expectedPrints = 0;  // prints the drawn pages and copies should give
    std::uint64_t bytes = 0;
};

// What became of a photo on its page: the page picture as drawn (upright,
// of the page's size), and warnings about the print (too soft, ...).
struct PrintedPage {
    bool keepPage = true;  // false: only the warnings are wanted, the page's memory is freed
    RgbPicture page;
    std::vector<std::string> warnings;
};

class LoadedDriver;
class HostDevice;

class HostJob {
  public:
    // Loads the rendering library and its hooks; null with a message when it
    // cannot. `dataFileProblems` lists what is wrong with the data files the
    // settings need (those pages give no print).
    static std::unique_ptr<HostJob> Load(const std::filesystem::path& library,
                                         const PDDevMode& settings, OrientationChoice orientation,
                                         PageFit fit, std::vector<std::string>& dataFileProblems,
                                         std::string& error);
    ~HostJob();
    HostJob(const HostJob&) = delete;
    HostJob& operator=(const HostJob&) = delete;

    // Starts the document on `port` (named `portName` to the spooler);
    // `keepCopy` keeps the stream for a preview. False when no device could
    // be enabled (pageFailed, with a message) or the port refused the
    // document header (writeFailed).
    bool Begin(std::unique_ptr<PortSink> port, const std::string& portName, bool keepCopy,
               std::string& error);
    // Places one photo on the page (at the record's scale, about the page's
    // centre) and prints it. False with a message when the page was dropped;
    // after a port failure (WriteFailed) no more pages can print. `printed`,
    // when given, receives the page picture and the warnings.
    bool PrintPhoto(RgbPicture photo, std::string& error, PrintedPage* printed = nullptr);
    // The same for the page picture of a photo already drawn onto the page
    // `layout` says (as PhotoPageLayout gives it); false with a message when
    // the page is not the printer's.
    bool PrintPhotoPage(RgbPicture page, const PageLayout& layout, std::string& error,
                        PrintedPage* printed = nullptr);
    // The same for a photo of photoWidth x photoHeight whose lines arrive one
    // by one: the page they are drawn onto as they come (null with a message
    // when it cannot be had), and its print once every line is in.
    std::unique_ptr<PageStream> StartPageStream(int photoWidth, int photoHeight,
                                                std::string& error);
    // A page of a document (a raster page, a rendered PDF page) of
    // pageWidth x pageHeight whose lines arrive one by one. A document page
    // is the paper, made for it: it is turned to lie as the printer's page
    // does, `margins` (the white border its maker left for a white-border
    // paper) are cut off, and the rest covers the printer's page, which for
    // such a paper lies inside the border. The record's scale and the job's
    // fit are the photos' only.
    std::unique_ptr<PageStream> StartDocumentPage(int pageWidth, int pageHeight,
                                                  const PageMargins& margins, std::string& error);
    bool PrintPageStream(PageStream& stream, std::string& error);
    bool WriteFailed() const { return result_.writeFailed; }
    // The prints whose every byte the port has taken so far, and the photos
    // (pages and their copies) they hold.
    int CompletePrints() const;
    int PhotosPrinted() const;
    // Ends the document; the job's figures.
    HostJobResult Finish();
    // The stream as the port took it, when Begin was asked to keep it.
    const std::vector<BYTE>& StreamCopy() const;

  private:
    HostJob() = default;
    bool PrintPagePicture(RgbPicture page, std::string& error, PrintedPage* printed);
    std::unique_ptr<PageStream> StartStream(const PageLayout& layout, std::string& error);

    std::unique_ptr<LoadedDriver> driver_;
    PDDevMode settings_{};
    OrientationChoice orientation_ = OrientationChoice::Keep;
    PageFit fit_ = PageFit::Fill;
    // The job's spooler while the document is open, which its threads print
    // through; the driver counts in it the prints that went out whole.
    std::unique_ptr<MemorySpooler> spooler_;
    MemorySpooler* printed_ = nullptr;
    HANDLE printer_ = nullptr;
    std::vector<BYTE> copy_;
    std::unique_ptr<HostDevice> device_;
    bool documentOpen_ = false;
    bool finished_ = false;
    HostJobResult result_;
    unsigned long long failedRequests_ = 0;  // picture memory the driver could not have
};
