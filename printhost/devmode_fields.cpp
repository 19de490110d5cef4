// The field table of the settings command and the reading, writing, naming
// and checking of single fields.
#include "printhost/devmode_fields.h"

#include <cstring>

#include "common/record_codes.h"
#include "common/string_table.h"
#include "platform/text/utf16.h"

namespace {

// RefuseEdit turns these fields down by their role alone, so they carry no bounds, check or flag.
// The hex mark has no effect on how a value is read or written.
constexpr DevModeField Identity(const char* name, std::size_t offset, FieldType type,
                                bool hex = false) {
    return {.name = name, .offset = offset, .type = type, .role = FieldRole::Identity, .hex = hex};
}

// Refused for any value, like Fixed below; the two roles differ only in the reason RefuseEdit
// gives. The offset and type are still needed, since ReadField works on these fields too.
constexpr DevModeField Derived(const char* name, std::size_t offset) {
    return {.name = name, .offset = offset, .type = FieldType::I16, .role = FieldRole::Derived};
}

constexpr DevModeField Fixed(const char* name, std::size_t offset) {
    return {.name = name, .offset = offset, .type = FieldType::I16, .role = FieldRole::Fixed};
}

// Both bounds are inclusive. The flag holds the dmFields bits of a standard field; it stays 0 for
// the driver's own fields, which have no bit there.
constexpr DevModeField Ranged(const char* name, std::size_t offset, FieldType type, long long min,
                              long long max, FieldNames names = FieldNames::None, DWORD flag = 0) {
    return {.name = name,
            .offset = offset,
            .type = type,
            .role = FieldRole::Settable,
            .min = min,
            .max = max,
            .names = names,
            .flag = flag};
}

// For fields whose limits depend on the model: RefuseEdit takes them from the PDPrinterInfo it is
// given, so min and max are not set here.
constexpr DevModeField Checked(const char* name, std::size_t offset, FieldCheck check, DWORD flag,
                               FieldNames names = FieldNames::None) {
    return {.name = name,
            .offset = offset,
            .type = FieldType::I16,
            .role = FieldRole::Settable,
            .check = check,
            .names = names,
            .flag = flag};
}

// The type must be given because some switches are one byte wide and others two; the wrong width
// would read or overwrite the neighbouring byte.
constexpr DevModeField Flag(const char* name, std::size_t offset, FieldType type) {
    return Ranged(name, offset, type, 0, 1);
}

// Also takes nested members and single array elements, so colorAdjust.gamma[1] gets a row of its
// own as the green gamma.
#define AT(member) offsetof(PDDevMode, member)

// Each row's type must match the width of its member: ReadField and WriteField copy that many
// bytes at the offset and have nothing else to go by. Names must be unique, since FindField stops
// at the first match. A new member of the record can be reached by name only once it has a row
// here.
constexpr DevModeField kFields[] = {
    Identity("dmDeviceName", AT(dm.dmDeviceName), FieldType::Text),
    Identity("dmSpecVersion", AT(dm.dmSpecVersion), FieldType::U16, true),
    Identity("dmDriverVersion", AT(dm.dmDriverVersion), FieldType::U16, true),
    Identity("dmSize", AT(dm.dmSize), FieldType::U16),
    Identity("dmDriverExtra", AT(dm.dmDriverExtra), FieldType::U16),
    Identity("dmFields", AT(dm.dmFields), FieldType::U32, true),
    Ranged("dmOrientation", AT(dm.dmOrientation), FieldType::I16, 1, 2, FieldNames::Orientation,
           DM_ORIENTATION),
    Checked("dmPaperSize", AT(dm.dmPaperSize), FieldCheck::ModelPaper, DM_PAPERSIZE,
            FieldNames::Paper),
    Derived("dmPaperLength", AT(dm.dmPaperLength)),
    Derived("dmPaperWidth", AT(dm.dmPaperWidth)),
    Ranged("dmScale", AT(dm.dmScale), FieldType::I16, kMinScale, kMaxScale, FieldNames::None,
           DM_SCALE),
    Checked("dmCopies", AT(dm.dmCopies), FieldCheck::ModelCopies, DM_COPIES),
    Fixed("dmDefaultSource", AT(dm.dmDefaultSource)),
    Checked("dmPrintQuality", AT(dm.dmPrintQuality), FieldCheck::ModelDefaultX, DM_PRINTQUALITY),
    Fixed("dmColor", AT(dm.dmColor)),
    // The vertical resolution is only taken together with the horizontal one.
    Checked("dmYResolution", AT(dm.dmYResolution), FieldCheck::ModelDefaultY,
            DM_PRINTQUALITY | DM_YRESOLUTION),
    Fixed("dmTTOption", AT(dm.dmTTOption)),
    Ranged("dmICMMethod", AT(dm.dmICMMethod), FieldType::U32, 1, 2, FieldNames::None, DM_ICMMETHOD),
    Ranged("dmICMIntent", AT(dm.dmICMIntent), FieldType::U32, 2, 2, FieldNames::None, DM_ICMINTENT),
    Identity("modelIndex", AT(modelIndex), FieldType::I16),
    {.name = "paperCode",
     .offset = AT(paperCode),
     .type = FieldType::I16,
     .role = FieldRole::Identity,
     .names = FieldNames::Paper},
    Derived("pageWidthPx", AT(pageWidthPx)),
    Derived("pageHeightPx", AT(pageHeightPx)),
    Derived("printDots", AT(printDots)),
    Derived("printLines", AT(printLines)),
    Derived("rotatePortrait", AT(rotatePortrait)),
    Derived("physOffsetX", AT(physOffsetX)),
    Derived("physOffsetY", AT(physOffsetY)),
    Ranged("sharpness", AT(sharpness), FieldType::I16, 0, 7, FieldNames::Sharpness),
    Flag("fineAdjust.fineOn", AT(fineAdjust.fineOn), FieldType::U8),
    Flag("fineAdjust.eachColor", AT(fineAdjust.eachColor), FieldType::U8),
    Ranged("fineAdjust.shownChannel", AT(fineAdjust.shownChannel), FieldType::U8, 0, 2),
    Identity("fineAdjust.channels", AT(fineAdjust.channels), FieldType::FineChannels),
    Flag("colorAdjust.adjustOn", AT(colorAdjust.adjustOn), FieldType::U8),
    Flag("colorAdjust.sameGamma", AT(colorAdjust.sameGamma), FieldType::U8),
    Flag("colorAdjust.sameContrast", AT(colorAdjust.sameContrast), FieldType::U8),
    Flag("colorAdjust.sameBrightness", AT(colorAdjust.sameBrightness), FieldType::U8),
    Ranged("colorAdjust.gamma.red", AT(colorAdjust.gamma[0]), FieldType::I16, -5, 5),
    Ranged("colorAdjust.gamma.green", AT(colorAdjust.gamma[1]), FieldType::I16, -5, 5),
    Ranged("colorAdjust.gamma.blue", AT(colorAdjust.gamma[2]), FieldType::I16, -5, 5),
    Ranged("colorAdjust.contrast.red", AT(colorAdjust.contrast[0]), FieldType::I16, -128, 128),
    Ranged("colorAdjust.contrast.green", AT(colorAdjust.contrast[1]), FieldType::I16, -128, 128),
    Ranged("colorAdjust.contrast.blue", AT(colorAdjust.contrast[2]), FieldType::I16, -128, 128),
    Ranged("colorAdjust.brightness.red", AT(colorAdjust.brightness[0]), FieldType::I16, -128, 128),
    Ranged("colorAdjust.brightness.green", AT(colorAdjust.brightness[1]), FieldType::I16, -128,
           128),
    Ranged("colorAdjust.brightness.blue", AT(colorAdjust.brightness[2]), FieldType::I16, -128, 128),
    Flag("colorMatching", AT(colorMatching), FieldType::I16),
    Ranged("conversionTable", AT(conversionTable), FieldType::I16, 0, 1, FieldNames::Conversion),
    Flag("colorCorrection", AT(colorCorrection), FieldType::I16),
    Ranged("correctionRed", AT(correctionRed), FieldType::I16, -200, 200),
    Ranged("correctionGreen", AT(correctionGreen), FieldType::I16, -200, 200),
    Ranged("correctionBlue", AT(correctionBlue), FieldType::I16, -200, 200),
    Flag("printFinish", AT(printFinish), FieldType::I16),
    Ranged("finishType", AT(finishType), FieldType::I16, 1, 1, FieldNames::Finish),
    Ranged("outputPlace", AT(outputPlace), FieldType::I16, 0, 2, FieldNames::Output),
    Derived("cutCode", AT(cutCode)),
    Derived("twoUpMode", AT(twoUpMode)),
    Ranged("printSpeed", AT(printSpeed), FieldType::I16, 0, 2, FieldNames::Speed),
    Flag("acceptSingle", AT(acceptSingle), FieldType::I16),
    Derived("borderPlacement", AT(borderPlacement)),
    Derived("borderOffsetDots", AT(borderOffsetDots)),
    Derived("borderOffsetLines", AT(borderOffsetLines)),
};

#undef AT

// Removes leading spaces only. Text made up of spaces alone is handled apart, because substr would
// throw if it were given npos as its start.
std::string Trimmed(std::string text) {
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// The string id of a value's name: the value counted from the first name.
std::string NameFrom(int firstId, long long value, long long count) {
    // The limit keeps a value from running on into ids that belong to other names. Sharpness has 8
    // names from id 165, so value 3 gives id 168, while value 8 gives an empty name instead of the
    // text of id 173.
    if (value < 0 || value >= count) return {};
    return Trimmed(EnglishString(firstId + static_cast<int>(value)));
}

std::string PaperList(const PDPrinterInfo& model) {
    std::string list;
    for (int i = 0; i < model.paperCount; ++i) {
        if (i) list += ", ";
        list += std::to_string(model.paperCodes[i]);
    }
    return list;
}

// Equal bounds read as a single allowed value: dmOrientation=3 ends in "(1..2)", but dmICMIntent=1
// ends in "(only 2)".
std::string OutOfRange(const DevModeField& field, long long value, long long min, long long max) {
    std::string range = min == max ? "only " + std::to_string(min)
                                   : std::to_string(min) + ".." + std::to_string(max);
    return std::string(field.name) + "=" + std::to_string(value) + " is out of range (" + range +
           ")";
}

}  // namespace

std::span<const DevModeField> DevModeFields() {
    return kFields;
}

// The match is exact, including case and any prefix such as "fineAdjust."; an unknown name gives
// null. The pointer leads into the static table, so it stays valid and callers may keep it.
const DevModeField* FindField(std::string_view name) {
    for (const DevModeField& field : kFields) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

// The result is a long long so that one type holds both negative 16-bit values and the full range
// of a DWORD. The bytes are copied with memcpy because the address is computed from a plain byte
// offset, and this way the read needs no particular alignment.
long long ReadField(const PDDevMode& record, const DevModeField& field) {
    const BYTE* at = reinterpret_cast<const BYTE*>(&record) + field.offset;
    switch (field.type) {
        case FieldType::U8:
            return *at;
        // Going through SHORT keeps the sign: the stored bits 0xFFFB come back as -5, where the
        // U16 case would give 65531.
        case FieldType::I16: {
            SHORT value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        case FieldType::U16: {
            WORD value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        case FieldType::U32: {
            DWORD value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        // These hold no single number and read as 0, which looks the same as a stored 0; a caller
        // that must tell them apart has to look at the field's type first.
        case FieldType::Text:
        case FieldType::FineChannels:
            break;
    }
    return 0;
}

// Stores the value without checking it: 65537 in a 16-bit field would end up as 1. Callers should
// put the value through RefuseEdit first. The field's bits in dmFields are not set here either.
void WriteField(PDDevMode& record, const DevModeField& field, long long value) {
    BYTE* at = reinterpret_cast<BYTE*>(&record) + field.offset;
    switch (field.type) {
        case FieldType::U8:
            *at = static_cast<BYTE>(value);
            break;
        case FieldType::I16:
        // Signed and unsigned fields can share this case because the low 16 bits are the same for
        // both: -5 is stored as 0xFFFB, and ReadField restores the sign from the field's type.
        case FieldType::U16: {
            auto narrow = static_cast<WORD>(value);
            std::memcpy(at, &narrow, sizeof narrow);
            break;
        }
        case FieldType::U32: {
            auto narrow = static_cast<DWORD>(value);
            std::memcpy(at, &narrow, sizeof narrow);
            break;
        }
        // Left unchanged, with no sign to the caller that nothing was written.
        case FieldType::Text:
        case FieldType::FineChannels:
            break;
    }
}

std::string DeviceName(const PDDevMode& record) {
    WCHAR name[32];
    // The name may fill all 32 units with no terminator, so the length search below is bounded by
    // the array's size.
    std::memcpy(name, record.dm.dmDeviceName, sizeof name);
    return Utf16ToUtf8(std::u16string_view(name, Utf16Length(name, 32)));
}

// Searches the table from the start on each call and gives an empty string for an id it does not
// hold, which ValueName passes on as "no name".
std::string EnglishString(int id) {
    for (const StringEntry& entry : EnglishStrings()) {
        if (static_cast<int>(entry.id) == id) return Utf16ToUtf8(entry.text);
    }
    return {};
}

// An empty result means the value has no name, so the caller has only the number to show. The
// counts follow the names, not what may be set: conversionTable accepts 0..1 but has three names,
// so a record that holds 2 can still be described.
std::string ValueName(const DevModeField& field, long long value) {
    switch (field.names) {
        case FieldNames::None:
            return {};
        case FieldNames::Orientation:
            return value == 1 ? "portrait" : value == 2 ? "landscape" : "";
        case FieldNames::Paper:
            // Paper codes start at 500, so the code less 500 is the index, and codes 500 to 524
            // can have names. The two 500s cancel out: code 503 looks up id 503 - kPaperNameBase.
            return NameFrom(500 - kPaperNameBase, value - 500, 25);
        case FieldNames::Sharpness:
            return NameFrom(165, value, 8);
        case FieldNames::Speed:
            return NameFrom(150, value, 3);
        case FieldNames::Conversion:
            return NameFrom(160, value, 3);
        case FieldNames::Finish:
            return NameFrom(240, value, 2);
        case FieldNames::Output:
            return NameFrom(230, value, 3);
    }
    return {};
}

// Returns nothing when the edit is allowed, otherwise the message to show. The role is judged
// before the value, so a field that cannot be set is refused even if the value equals the one it
// already holds.
std::optional<std::string> RefuseEdit(const DevModeField& field, long long value,
                                      const PDPrinterInfo& model) {
    const std::string name = field.name;
    switch (field.role) {
        case FieldRole::Derived:
            return name + " is derived from the paper and the orientation and cannot be set";
        case FieldRole::Fixed:
            return name + " is fixed by every merge and cannot be set";
        case FieldRole::Identity:
            // Only paperCode gets here: dmPaperSize uses the same names, but its role is Settable.
            if (field.names == FieldNames::Paper) return name + " follows dmPaperSize; set that";
            return name + " cannot be set with this command";
        case FieldRole::Settable:
            break;
    }
    switch (field.check) {
        case FieldCheck::Range:
            if (value < field.min || value > field.max) {
                return OutOfRange(field, value, field.min, field.max);
            }
            return std::nullopt;
        case FieldCheck::ModelCopies:
            if (value < 1 || value > model.maxCopies) {
                return OutOfRange(field, value, 1, model.maxCopies);
            }
            return std::nullopt;
        case FieldCheck::ModelDefaultX:
            // The model's default is the one resolution accepted; passing it as both bounds makes
            // the message say "only" and that number.
            if (value != model.defaultResX)
                return OutOfRange(field, value, model.defaultResX, model.defaultResX);
            return std::nullopt;
        case FieldCheck::ModelDefaultY:
            if (value != model.defaultResY)
                return OutOfRange(field, value, model.defaultResY, model.defaultResY);
            return std::nullopt;
        case FieldCheck::ModelPaper:
            // Compared with the model's list one by one, not as a range, so a code that lies
            // between two listed papers is still refused. The message then lists the codes that
            // would be taken.
            for (int i = 0; i < model.paperCount; ++i) {
                if (model.paperCodes[i] == value) return std::nullopt;
            }
            return name + "=" + std::to_string(value) + " is not a paper of this model (" +
                   PaperList(model) + ")";
    }
    return std::nullopt;
}
