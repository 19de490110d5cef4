// The printer's named presets (job-presets-supported): settings of the
// driver's own that go together, offered under one name ("Booth matte",
// "Portrait soft"). A CUPS queue shows them as its printer presets; a job
// names one with svr47-preset, and what the job names itself takes
// precedence over the preset's values.
#pragma once

#include <pappl/pappl.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

// One vendor attribute's value in a preset, as text ("matte", "5").
struct PresetValue {
    const char* attribute = nullptr;  // none ends the list
    const char* value = nullptr;
};

struct JobPreset {
    const char* name;   // the keyword a job names it by
    const char* label;  // what a dialog shows
    std::array<PresetValue, 6> values;
};

inline constexpr char kPresetAttribute[] = "svr47-preset";

std::span<const JobPreset> JobPresets();
const JobPreset* FindJobPreset(std::string_view name);

// job-presets-supported, each preset with its values as job attributes, and
// the attribute that names one. (A preset holding finishings makes CUPS 2.4
// write no presets after it into a queue's PPD: the finish is svr47-finish.)
void AddPresetAttributes(ipp_t* attributes);
// The presets' labels in the framework's strings format.
std::string PresetStrings();
