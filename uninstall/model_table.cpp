/*
 * Holds the constant data that says what to remove for a model. An entry joins a record of five
 * values with INF rows, and section names tie the two together: the driverSection value
 * "TREMONTANE" selects the row whose key holds the driver name. Readers walk both tables without a
 * count, so the closing null rows must stay last.
 */
#include "uninstall/model_table.h"

namespace {

constexpr char kDriverFolder[] = "system32\\spool\\drivers\\w32x86\\3";

// The values for driverSection and fileSection must match section names used in the rows below.
constexpr ModelInfo kSvr47d = {
    {"DRIVER", "TITLE", "TREMONTANE SVR47D"},
    {"LANGUAGE", "MONITOR", "TREMONTANE SVR47D Language Monitor"},
    {"DRIVERSINF", "DRIVER", "TREMONTANE"},
    {"DRIVERSINF", "SOURCEDISKSFILES", "SourceDisksFiles.x86"},
    {"INSTALL", "FOLDER", "system32\\spool\\drivers\\w32x86\\TREMONTANESVR47D4ADC"},
};

// The language monitor's library is copied twice: beside the driver and
// into system32, where the spooler loads monitors from.
constexpr InfKeyRow kSvr47dRows[] = {
    {"Version", "Provider", "%TREMONTANE%", nullptr},
    {"Version", "Class", "Printer", nullptr},
    {"TREMONTANE", "\"TREMONTANE SVR47D\"", nullptr, nullptr},
    {"SourceDisksFiles.x86", "SVR47NK.DLL", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47NU.DLL", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47NL.DLL", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47NL.DLL", nullptr, "system32"},
    {"SourceDisksFiles.x86", "SVR47N01.CPC", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47S01.CPC", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47U01.CPC", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47E01.CPC", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "SVR47L01.LUT", nullptr, kDriverFolder},
    {"SourceDisksFiles.x86", "R47MAT01.raw", nullptr, kDriverFolder},
    {nullptr, nullptr, nullptr, nullptr},
};

// An entry's position is the model index that callers pass, so this model is 0.
constexpr ModelEntry kModels[] = {
    {&kSvr47d, kSvr47dRows},
    {nullptr, nullptr},
};

}  // namespace

const ModelEntry* BuiltInModelTable() {
    return kModels;
}
