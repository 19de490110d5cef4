// Text and JSON views of a settings record.
#include "tools/settings_show.h"

#include <cstring>
#include <string>
#include <string_view>

#include "tools/devmode_fields.h"

namespace {

constexpr int kChannelNameBase = 180;  // "Red", "Green", "Blue", "All Color"

std::string FieldText(const PDDevMode& record, const DevModeField& field) {
    if (field.type == FieldType::Text) return DeviceName(record);
    long long value = ReadField(record, field);
    // 32 bytes are enough for the longest result: a 64-bit decimal has up to 20 characters, a
    // hexadecimal one 0x and up to 16 digits.
    char text[32];
    if (field.hex) {
        // The widths are minimums that pad with zeros: 31 gives 0x0000001F in a U32 field and
        // 0x001F in the other hexadecimal ones.
        std::snprintf(text, sizeof text, field.type == FieldType::U32 ? "0x%08llX" : "0x%04llX",
                      value);
    } else {
        std::snprintf(text, sizeof text, "%lld", value);
    }
    std::string name = ValueName(field, value);
    return name.empty() ? text : std::string(text) + "  (" + name + ")";
}

// Each point starts with its own space, so two points follow "points:" as " (0,0) (255,255)" and a
// count of zero adds nothing.
std::string Points(const PDFineChannel& channel) {
    std::string points;
    for (int i = 0; i < channel.pointCount; ++i) {
        points += " (" + std::to_string(channel.pointX[i]) + "," +
                  std::to_string(channel.pointY[i]) + ")";
    }
    return points;
}

void PrintChannels(const PDFineAdjust& fine, std::FILE* out) {
    for (int c = 0; c < 4; ++c) {
        const PDFineChannel& channel = fine.channels[c];
        std::string name = "fineAdjust.channels[" + std::to_string(c) + "]";
        // The string table holds the names in channel order, so c = 2 reads entry 182, "Blue".
        std::fprintf(out, "%-30s mode %d, single point %d/%d, %d points:%s  (%s)\n", name.c_str(),
                     channel.mode, channel.pointIn, channel.pointOut, channel.pointCount,
                     Points(channel).c_str(), EnglishString(kChannelNameBase + c).c_str());
    }
}

nlohmann::ordered_json ChannelJson(const PDFineChannel& channel) {
    nlohmann::ordered_json j;
    j["mode"] = channel.mode;
    j["pointIn"] = channel.pointIn;
    j["pointOut"] = channel.pointOut;
    j["pointCount"] = channel.pointCount;
    // Both keys are created as arrays up front, so that a pointCount of 0 still gives [] for each.
    j["pointX"] = nlohmann::ordered_json::array();
    j["pointY"] = nlohmann::ordered_json::array();
    for (int i = 0; i < channel.pointCount; ++i) {
        j["pointX"].push_back(channel.pointX[i]);
        j["pointY"].push_back(channel.pointY[i]);
    }
    return j;
}

nlohmann::ordered_json Triple(const SHORT (&values)[3]) {
    return nlohmann::ordered_json::array({values[0], values[1], values[2]});
}

}  // namespace

nlohmann::ordered_json FineJson(const PDFineAdjust& fine) {
    nlohmann::ordered_json j;
    j["fineOn"] = fine.fineOn;
    j["eachColor"] = fine.eachColor;
    j["shownChannel"] = fine.shownChannel;
    j["channels"] = nlohmann::ordered_json::array();
    for (const PDFineChannel& channel : fine.channels)
        j["channels"].push_back(ChannelJson(channel));
    return j;
}

nlohmann::ordered_json ColorJson(const PDColorAdjust& adjust) {
    nlohmann::ordered_json j;
    j["adjustOn"] = adjust.adjustOn;
    j["sameGamma"] = adjust.sameGamma;
    j["sameContrast"] = adjust.sameContrast;
    j["sameBrightness"] = adjust.sameBrightness;
    // Triple takes a reference to an array of three SHORT, so each setting is copied into this
    // local first. It can be reused because the JSON array holds its own copies of the numbers.
    SHORT values[3];
    std::memcpy(values, adjust.gamma, sizeof values);
    j["gamma"] = Triple(values);
    std::memcpy(values, adjust.contrast, sizeof values);
    j["contrast"] = Triple(values);
    std::memcpy(values, adjust.brightness, sizeof values);
    j["brightness"] = Triple(values);
    return j;
}

void PrintRecord(const PDDevMode& record, std::FILE* out) {
    for (const DevModeField& field : DevModeFields()) {
        // The FineChannels entry stands for the whole channel array and prints four lines; the
        // other entries print one each.
        if (field.type == FieldType::FineChannels) {
            PrintChannels(record.fineAdjust, out);
        } else {
            std::fprintf(out, "%-30s %s\n", field.name, FieldText(record, field).c_str());
        }
    }
}

nlohmann::ordered_json RecordJson(const PDDevMode& record) {
    nlohmann::ordered_json j;
    nlohmann::ordered_json names = nlohmann::ordered_json::object();
    for (const DevModeField& field : DevModeFields()) {
        std::string_view name = field.name;
        // The first field of each colour block brings in the whole block, which so keeps its place
        // in record order; dotted fields are then skipped below. Both names must stay in the field
        // table, or their block drops out of the JSON.
        if (name == "fineAdjust.fineOn") j["fineAdjust"] = FineJson(record.fineAdjust);
        if (name == "colorAdjust.adjustOn") j["colorAdjust"] = ColorJson(record.colorAdjust);
        if (name.find('.') != std::string_view::npos) continue;
        if (field.type == FieldType::Text) {
            j[field.name] = DeviceName(record);
            continue;
        }
        long long value = ReadField(record, field);
        j[field.name] = value;
        // Only values with a name go into names, under the same key as the number; the object is
        // added last and is {} when nothing had a name.
        std::string valueName = ValueName(field, value);
        if (!valueName.empty()) names[field.name] = valueName;
    }
    j["names"] = names;
    return j;
}
