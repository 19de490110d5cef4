/*
 * Translates between a fixed table of printer-specific IPP attributes and the fields of a
 * PDDevMode record. Incoming IPP values or plain text are checked against the table and become a
 * VendorValue: a table entry plus either the integer itself or the index of the chosen keyword.
 * VendorEdits turns such values into labelled field edits, while VendorValueOfRecord goes the
 * other way and reads the current value out of a record. That reverse reading also supplies the
 * defaults that AddVendorAttributes publishes, and VendorStrings produces the display labels from
 * the same table.
 */
#include "printer-app/vendor_attributes.h"

#include <cassert>
#include <charconv>
#include <map>

#include "common/record_codes.h"
#include "printhost/devmode_fields.h"

namespace {

// Order matters in the choice tables: a keyword's VendorValue holds its position, and position 0
// is what a record shows when it matches no choice. Here 0 is "none" and 1 is "matte".
constexpr VendorChoice kFinishes[] = {
    {.keyword = "none",
     .label = "None",
     .settings = {{{.field = "printFinish", .value = Code(PrintFinish::Off)}}}},
    {.keyword = "matte",
     .label = "Matte",
     .settings = {{{.field = "printFinish", .value = Code(PrintFinish::On)}}}},
};

// System colour matching keeps dmICMMethod in step, as the Options page does.
constexpr VendorChoice kColorTables[] = {
    {.keyword = "table1",
     .label = "Table1",
     .settings = {{{.field = "colorMatching", .value = Code(ColorMatching::Driver)},
                   {.field = "conversionTable", .value = Code(ConversionTable::Table1)},
                   {.field = "dmICMMethod", .value = 1, .companion = true}}}},
    {.keyword = "none",
     .label = "None",
     .settings = {{{.field = "colorMatching", .value = Code(ColorMatching::Driver)},
                   {.field = "conversionTable", .value = Code(ConversionTable::None)},
                   {.field = "dmICMMethod", .value = 1, .companion = true}}}},
    {.keyword = "system",
     .label = "System colour matching",
     .settings = {{{.field = "colorMatching", .value = Code(ColorMatching::System)},
                   {.field = "dmICMMethod", .value = 2, .companion = true}}}},
};

// "auto" stands first so that a record with an unlisted outputPlace shows as automatic.
constexpr VendorChoice kOutputPlaces[] = {
    {.keyword = "auto",
     .label = "Auto Select",
     .settings = {{{.field = "outputPlace", .value = Code(OutputPlace::Auto)}}}},
    {.keyword = "upper",
     .label = "The Upper Printer",
     .settings = {{{.field = "outputPlace", .value = Code(OutputPlace::Upper)}}}},
    {.keyword = "lower",
     .label = "The Lower Printer",
     .settings = {{{.field = "outputPlace", .value = Code(OutputPlace::Lower)}}}},
};

// An entry has either choices (Keyword) or a field (Integer), and the code picks between them by
// syntax alone. Entries with the same switchField form a group whose values are written together
// with that one switch. The address of an entry serves as its identity, so values must point into
// this array and not at a copy.
constexpr VendorAttribute kAttributes[] = {
    {.name = "svr47-finish",
     .label = "Finish",
     .syntax = VendorSyntax::Keyword,
     .choices = kFinishes},
    {.name = "svr47-sharpness",
     .label = "Sharpness (0-7)",
     .syntax = VendorSyntax::Integer,
     .field = "sharpness"},
    {.name = "svr47-correction-red",
     .label = "Red correction",
     .syntax = VendorSyntax::Integer,
     .field = "correctionRed",
     .switchField = "colorCorrection"},
    {.name = "svr47-correction-green",
     .label = "Green correction",
     .syntax = VendorSyntax::Integer,
     .field = "correctionGreen",
     .switchField = "colorCorrection"},
    {.name = "svr47-correction-blue",
     .label = "Blue correction",
     .syntax = VendorSyntax::Integer,
     .field = "correctionBlue",
     .switchField = "colorCorrection"},
    {.name = "svr47-color-table",
     .label = "Colour conversion",
     .syntax = VendorSyntax::Keyword,
     .choices = kColorTables},
    {.name = "svr47-output-place",
     .label = "Output place",
     .syntax = VendorSyntax::Keyword,
     .choices = kOutputPlaces},
};

// AddVendorAttributes fills one data.vendor slot per entry without a bounds check of its own; this
// keeps the table within the array when num_vendor starts at 0.
static_assert(std::size(kAttributes) <= PAPPL_MAX_VENDOR);

// Names come from the tables above and not from a request, so a miss is a programming error and is
// asserted instead of reported. Any field name added to a table must also exist in the field
// table.
const DevModeField& FieldNamed(const char* name) {
    const DevModeField* field = FindField(name);
    assert(field && "a vendor attribute names a field the field table does not have");
    return *field;
}

std::string KeywordList(const VendorAttribute& attribute) {
    std::string list;
    for (const VendorChoice& choice : attribute.choices) {
        list += (list.empty() ? "" : ", ") + std::string(choice.keyword);
    }
    return list;
}

// The match is exact, including case, and the result carries the index, so "lower" for the output
// place gives 2. The error text is written only on failure and lists the accepted keywords.
std::optional<VendorValue> KeywordValue(const VendorAttribute& attribute, std::string_view text,
                                        std::string& error) {
    for (std::size_t i = 0; i < attribute.choices.size(); ++i) {
        if (text == attribute.choices[i].keyword) {
            return VendorValue{&attribute, static_cast<long long>(i)};
        }
    }
    error = std::string(attribute.name) + " '" + std::string(text) + "' is not one of " +
            KeywordList(attribute);
    return std::nullopt;
}

// Both limits are inclusive and come from the field table; the range in an attribute's label is
// only text and has to be kept in step by hand.
std::optional<VendorValue> IntegerValue(const VendorAttribute& attribute, long long number,
                                        std::string& error) {
    const DevModeField& field = FieldNamed(attribute.field);
    if (number < field.min || number > field.max) {
        error = std::string(attribute.name) + " " + std::to_string(number) +
                " is not a number from " + std::to_string(field.min) + " to " +
                std::to_string(field.max);
        return std::nullopt;
    }
    return VendorValue{&attribute, number};
}

std::string Origin(const VendorValue& value) {
    return std::string(value.attribute->name) + " " + VendorText(value);
}

// The edits of the attributes that share `switchField`: the values given,
// the others as the record shows them, and the switch on when any is not 0.
void SwitchedEdits(const char* switchField,
                   const std::map<const VendorAttribute*, VendorValue>& given,
                   const PDDevMode& record, std::vector<LabelledEdit>& edits) {
    // Labels the switch edit, which no attribute names directly, with the first given attribute in
    // table order.
    std::string origin;
    bool on = false;
    for (const VendorAttribute& attribute : kAttributes) {
        // Wrapping one side in a string_view compares the characters; two plain pointers would
        // compare addresses.
        if (!attribute.switchField || std::string_view(attribute.switchField) != switchField) {
            continue;
        }
        auto named = given.find(&attribute);
        // Example: the switch is off, the record still stores red 3, and only green 5 is given.
        // Red and blue read as 0 because the switch is off, so the edits are 0, 5, 0 and switch 1.
        // Taking the stored 3 directly would bring an inactive correction back to life.
        const VendorValue value =
            named != given.end() ? named->second : VendorValueOfRecord(attribute, record);
        if (origin.empty() && named != given.end()) origin = Origin(value);
        on |= value.value != 0;
        edits.push_back({{&FieldNamed(attribute.field), value.value}, Origin(value)});
    }
    // With every value of the group at 0 the switch goes off, so setting the last non-zero
    // correction to 0 disables the whole group.
    edits.push_back({{&FieldNamed(switchField), on ? 1 : 0}, origin});
}

}  // namespace

std::span<const VendorAttribute> VendorAttributes() {
    return kAttributes;
}

// Expects the bare name, without the "-default" or "-supported" suffix used when publishing;
// returns null for a name not in the table.
const VendorAttribute* FindVendorAttribute(std::string_view name) {
    for (const VendorAttribute& attribute : kAttributes) {
        if (name == attribute.name) return &attribute;
    }
    return nullptr;
}

std::optional<VendorValue> VendorValueOf(const VendorAttribute& attribute, ipp_attribute_t* ipp,
                                         std::string& error) {
    const bool keyword = attribute.syntax == VendorSyntax::Keyword;
    const ipp_tag_t wanted = keyword ? IPP_TAG_KEYWORD : IPP_TAG_INTEGER;
    // A CUPS queue sends an option it does not know as a name, whatever it
    // holds.
    const ipp_tag_t tag = ippGetValueTag(ipp);
    // A single name value takes the text route, so the name "5" can still set an integer
    // attribute.
    if (ippGetCount(ipp) == 1 && tag == IPP_TAG_NAME) {
        const char* text = ippGetString(ipp, 0, nullptr);
        // A null string becomes empty text, since a string_view must not be built from a null
        // pointer.
        return VendorValueOfText(attribute, text ? text : "", error);
    }
    if (ippGetCount(ipp) != 1 || tag != wanted) {
        error = std::string(attribute.name) + " must be one " +
                (keyword ? "keyword (" + KeywordList(attribute) + ")" : std::string("integer"));
        return std::nullopt;
    }
    if (!keyword) return IntegerValue(attribute, ippGetInteger(ipp, 0), error);
    const char* text = ippGetString(ipp, 0, nullptr);
    return KeywordValue(attribute, text ? text : "", error);
}

std::optional<VendorValue> VendorValueOfText(const VendorAttribute& attribute,
                                             std::string_view text, std::string& error) {
    if (attribute.syntax == VendorSyntax::Keyword) return KeywordValue(attribute, text, error);
    long long number = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use, so "5x" would yield 5 without the end
    // check. A number too large for long long is caught through code. Leading spaces and a plus
    // sign are refused, while "-3" parses and is left to the range check.
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
        error = std::string(attribute.name) + " '" + std::string(text) + "' is not a number";
        return std::nullopt;
    }
    return IntegerValue(attribute, number, error);
}

// Gives back the text that VendorValueOfText accepts. For a keyword the value must be a valid
// index into the choices, as it is not checked here.
std::string VendorText(const VendorValue& value) {
    if (value.attribute->syntax == VendorSyntax::Integer) return std::to_string(value.value);
    return value.attribute->choices[static_cast<std::size_t>(value.value)].keyword;
}

VendorValue VendorValueOfRecord(const VendorAttribute& attribute, const PDDevMode& record) {
    if (attribute.syntax == VendorSyntax::Integer) {
        // A switched-off field counts as 0 whatever number the record stores in it.
        const bool off =
            attribute.switchField && ReadField(record, FieldNamed(attribute.switchField)) == 0;
        return {&attribute, off ? 0 : ReadField(record, FieldNamed(attribute.field))};
    }
    for (std::size_t i = 0; i < attribute.choices.size(); ++i) {
        bool holds = true;
        for (const FieldSetting& setting : attribute.choices[i].settings) {
            // Skips unused setting slots and companions. A companion is written with its choice
            // but does not decide the match, so a record with colorMatching at Driver and
            // conversionTable at Table1 shows as "table1" even if dmICMMethod is 2.
            if (!setting.field || setting.companion) continue;
            holds &= ReadField(record, FieldNamed(setting.field)) == setting.value;
        }
        if (holds) return {&attribute, static_cast<long long>(i)};
    }
    // A stored record is taken unchecked: a value outside every choice
    // shows as the first.
    return {&attribute, 0};
}

// Unswitched values become edits in the order given, and the switched groups follow at the end,
// because a group's switch depends on all its members. The record is consulted only for group
// members that were not given.
std::vector<LabelledEdit> VendorEdits(const std::vector<VendorValue>& values,
                                      const PDDevMode& record) {
    std::vector<LabelledEdit> edits;
    std::map<std::string_view, std::map<const VendorAttribute*, VendorValue>> switched;
    for (const VendorValue& value : values) {
        const VendorAttribute& attribute = *value.attribute;
        if (attribute.switchField) {
            // If an attribute of a group is given twice, the later value replaces the earlier one.
            switched[attribute.switchField].insert_or_assign(&attribute, value);
        } else if (attribute.syntax == VendorSyntax::Integer) {
            edits.push_back({{&FieldNamed(attribute.field), value.value}, Origin(value)});
        } else {
            const VendorChoice& choice = attribute.choices[static_cast<std::size_t>(value.value)];
            for (const FieldSetting& setting : choice.settings) {
                // Companions are included here, unlike when a record is matched, so dmICMMethod
                // follows the chosen colour table.
                if (setting.field) {
                    edits.push_back({{&FieldNamed(setting.field), setting.value}, Origin(value)});
                }
            }
        }
    }
    for (const auto& [switchField, given] : switched) {
        // A group exists only once a value has been put in it, so begin() is valid. The name is
        // taken from the attribute because the map key is a string_view and the callee wants a C
        // string.
        SwitchedEdits(given.begin()->first->switchField, given, record, edits);
    }
    return edits;
}

// The record supplies the "-default" values, and the field limits or keyword lists supply
// "-supported".
void AddVendorAttributes(pappl_pr_driver_data_t& data, ipp_t* attributes, const PDDevMode& record) {
    for (const VendorAttribute& attribute : kAttributes) {
        const std::string name = attribute.name;
        const VendorValue value = VendorValueOfRecord(attribute, record);
        if (attribute.syntax == VendorSyntax::Integer) {
            const DevModeField& field = FieldNamed(attribute.field);
            ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (name + "-default").c_str(),
                          static_cast<int>(value.value));
            ippAddRange(attributes, IPP_TAG_PRINTER, (name + "-supported").c_str(),
                        static_cast<int>(field.min), static_cast<int>(field.max));
        } else {
            ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (name + "-default").c_str(),
                         nullptr, VendorText(value).c_str());
            std::vector<const char*> keywords;
            for (const VendorChoice& choice : attribute.choices) keywords.push_back(choice.keyword);
            ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                          (name + "-supported").c_str(), static_cast<int>(keywords.size()), nullptr,
                          keywords.data());
        }
        // Registers the bare name. The pointer refers to a string literal in the table, so it
        // outlives this call, unlike the local copy in name.
        data.vendor[data.num_vendor++] = attribute.name;
    }
}

// Builds lines such as "svr47-finish.matte" = "Matte"; with one line for the attribute before
// those of its choices. Nothing is escaped, so labels must not contain quotes or backslashes.
std::string VendorStrings() {
    std::string strings;
    auto line = [&](const std::string& key, const char* label) {
        strings += "\"" + key + "\" = \"" + label + "\";\n";
    };
    for (const VendorAttribute& attribute : kAttributes) {
        line(attribute.name, attribute.label);
        for (const VendorChoice& choice : attribute.choices) {
            line(std::string(attribute.name) + "." + choice.keyword, choice.label);
        }
    }
    return strings;
}
