// The uninstaller's built-in table of the models it removes: for each model
// its record of five labelled values and the INF check rows that recognise
// the package's INF file, name the driver and list the driver files.
#pragma once

// A value with the section and key labels it is kept under; only the value
// is read.
struct LabeledValue {
    const char* section;
    const char* key;
    const char* value;
};

struct ModelInfo {
    LabeledValue title;            // name shown in the model list
    LabeledValue languageMonitor;  // language monitor to delete
    LabeledValue driverSection;    // INF section whose row gives the driver name
    LabeledValue fileSection;      // INF section whose rows list the driver files
    LabeledValue installFolder;    // relative to the Windows folder
};

struct InfKeyRow {
    const char* section;  // null ends the rows
    const char* key;
    const char* expected;  // null: any value that is not empty
    const char* target;    // folder of the file, relative to the Windows folder
};

struct ModelEntry {
    const ModelInfo* model;  // null ends the table
    const InfKeyRow* rows;
};

// The table of the one model this program removes.
const ModelEntry* BuiltInModelTable();
