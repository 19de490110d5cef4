// The settings record a job prints with: the printer's stored record plus
// only what the job itself named (media or media-col, print-quality,
// copies, orientation-requested and the vendor attributes), each turned
// into a typed edit of the record. What the job leaves out is the record's;
// an orientation left out turns each photo to suit the paper, and scaling
// left out is the printer's print-scaling-default.
#pragma once

#include <pappl/pappl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/devmode.h"
#include "printer-app/record_choices.h"
#include "printhost/page_picture.h"
#include "printhost/print_options.h"

// A job attribute by name; null when the job did not name it.
using JobAttributeLookup = std::function<ipp_attribute_t*(const char* name)>;

// A paper's margins in hundredths of millimetres.
struct MediaMargins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// What a job named.
struct JobAsks {
    RecordChoices record;
    std::optional<MediaMargins> margins;           // of its media-col, when it named any
    std::optional<OrientationChoice> orientation;  // Portrait or Landscape
    std::optional<pappl_scaling_t> scaling;
};

// The job's attributes as typed values; false with a message naming the
// attribute whose type or value the printer does not take.
bool JobAsksOf(const JobAttributeLookup& lookup, JobAsks& asks, std::string& error);

struct JobSettings {
    PDDevMode record{};
    OrientationChoice orientation = OrientationChoice::Auto;
    PageFit fit = PageFit::Fill;
    // What the maker of a document page left white for the paper: on a
    // white-border paper, the job's margins (the printer's when it named
    // none); on any other, none (a page asked for with margins keeps them).
    MediaMargins documentMargins;
};

// The job's settings from `asks` over `stored` (the printer's record);
// `defaultScaling` stands for a scaling the job left out. False with a
// message naming the attribute at fault.
bool JobSettingsOf(const JobAsks& asks, const PDDevMode& stored, pappl_scaling_t defaultScaling,
                   const std::filesystem::path& library, JobSettings& settings, std::string& error);

// The same for a job of the server, from its printer's stored record.
bool BuildJobRecord(pappl_job_t* job, JobSettings& settings, std::string& error);
