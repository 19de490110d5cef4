// The fields of the settings record as `svr47 settings` names, shows and
// edits them: the record's own field names, where each lies, who sets it and
// which values an edit may give it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/devmode.h"
#include "common/printer_tables.h"

enum class FieldType { Text, U8, I16, U16, U32, FineChannels };

enum class FieldRole {
    Settable,  // carried by a merge of the record's own model
    Derived,   // recomputed from the paper and orientation
    Fixed,     // forced on every merge
    Identity,  // identifies the record, its model or its printer
};

// Which values an edit accepts.
enum class FieldCheck {
    Range,          // min..max
    ModelPaper,     // a paper code of the model's list
    ModelCopies,    // 1..the model's maximum copies
    ModelDefaultX,  // the model's horizontal resolution
    ModelDefaultY,  // the model's vertical resolution
};

// Which names are shown beside the numbers.
enum class FieldNames { None, Orientation, Paper, Sharpness, Speed, Conversion, Finish, Output };

struct DevModeField {
    const char* name;
    std::size_t offset;
    FieldType type;
    FieldRole role;
    FieldCheck check = FieldCheck::Range;
    long long min = 0;
    long long max = 0;
    FieldNames names = FieldNames::None;
    DWORD flag = 0;  // the dmFields bits an application sets when it edits the field
    bool hex = false;
};

// Every field in record order; the colour blocks' fields carry the block's
// name as prefix ("colorAdjust.gamma.red").
std::span<const DevModeField> DevModeFields();
const DevModeField* FindField(std::string_view name);

long long ReadField(const PDDevMode& record, const DevModeField& field);
void WriteField(PDDevMode& record, const DevModeField& field, long long value);
// dmDeviceName as UTF-8.
std::string DeviceName(const PDDevMode& record);

// The name beside a value ("landscape", "10x15 (4x6")", "SuperFine"); empty
// when the field has none or the value names nothing.
std::string ValueName(const DevModeField& field, long long value);
// An English string of the drivers' string table; empty when absent.
std::string EnglishString(int id);

// Why `value` may not be written into `field` of a record of `model`;
// nothing when it may.
std::optional<std::string> RefuseEdit(const DevModeField& field, long long value,
                                      const PDPrinterInfo& model);
