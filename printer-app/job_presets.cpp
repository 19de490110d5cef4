/*
 * Holds the table of presets and turns it into what clients see: IPP attributes and label strings.
 * AddPresetAttributes writes each preset as a collection, with AddValue choosing the IPP type of
 * each value from the vendor table, and then lists the names under the attribute a job uses.
 * PresetStrings labels those same names, so both outputs follow from the one table.
 */
#include "printer-app/job_presets.h"

#include <cassert>
#include <cstdlib>
#include <vector>

#include "printer-app/vendor_attributes.h"

namespace {

// A preset has room for six values. Entries left out stay null and are skipped by the loops:
// booth-matte sets three, so three stay null.
constexpr JobPreset kPresets[] = {
    // Prints handed out at once at an event: the matte finish keeps
    // fingerprints off; a little crisper than normal.
    {.name = "booth-matte",
     .label = "Booth matte",
     .values = {{{"svr47-finish", "matte"},
                 {"svr47-sharpness", "5"},
                 {"svr47-color-table", "table1"}}}},
    // Faces: softer, a touch warmer.
    {.name = "portrait-soft",
     .label = "Portrait soft",
     .values = {{{"svr47-finish", "none"},
                 {"svr47-sharpness", "2"},
                 {"svr47-correction-red", "12"},
                 {"svr47-correction-green", "0"},
                 {"svr47-correction-blue", "-12"},
                 {"svr47-color-table", "table1"}}}},
};

void AddValue(ipp_t* preset, const PresetValue& value) {
    const VendorAttribute* attribute = FindVendorAttribute(value.attribute);
    assert(attribute && "a preset names an attribute the vendor table does not have");
    // The table holds text, so the attribute's syntax decides what is sent: "5" for an integer
    // attribute goes out as the number 5, while "matte" goes out as a keyword.
    if (attribute->syntax == VendorSyntax::Integer) {
        ippAddInteger(preset, IPP_TAG_ZERO, IPP_TAG_INTEGER, value.attribute,
                      std::atoi(value.value));
    } else {
        ippAddString(preset, IPP_TAG_ZERO, IPP_TAG_KEYWORD, value.attribute, nullptr, value.value);
    }
}

}  // namespace

std::span<const JobPreset> JobPresets() {
    return kPresets;
}

const JobPreset* FindJobPreset(std::string_view name) {
    for (const JobPreset& preset : kPresets) {
        if (name == preset.name) return &preset;
    }
    return nullptr;
}

void AddPresetAttributes(ipp_t* attributes) {
    ipp_attribute_t* list = nullptr;
    std::vector<const char*> names;
    for (const JobPreset& preset : kPresets) {
        ipp_t* col = ippNew();
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_NAME, "preset-name", nullptr, preset.name);
        for (const PresetValue& value : preset.values) {
            if (value.attribute) AddValue(col, value);
        }
        // The first preset creates the attribute and later ones are appended at the index one past
        // its end. The call takes the address of list because growing the attribute may move it.
        if (!list) {
            list = ippAddCollection(attributes, IPP_TAG_PRINTER, "job-presets-supported", col);
        } else {
            ippSetCollection(attributes, &list, ippGetCount(list), col);
        }
        // The attribute holds its own reference to the collection, so this releases only the one
        // from ippNew.
        ippDelete(col);
        names.push_back(preset.name);
    }
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                  (std::string(kPresetAttribute) + "-supported").c_str(),
                  static_cast<int>(names.size()), nullptr, names.data());
}

std::string PresetStrings() {
    std::string strings;
    // Writes one line such as "preset-name.booth-matte" = "Booth matte"; with the quotes. Labels
    // go in unescaped, so a label must not contain a double quote.
    auto line = [&strings](std::string_view prefix, std::string_view name, std::string_view label) {
        strings.append("\"").append(prefix).append(name).append("\" = \"");
        strings.append(label).append("\";\n");
    };
    for (const JobPreset& preset : kPresets) {
        line("preset-name.", preset.name, preset.label);
        line(std::string(kPresetAttribute) + ".", preset.name, preset.label);
    }
    return strings;
}
