// Edits of a settings record by field name ("dmOrientation=2"), each value
// checked against what the field allows for the record's model.
#pragma once

#include <string>
#include <vector>

#include "common/devmode.h"
#include "common/printer_tables.h"
#include "printhost/devmode_fields.h"

struct FieldEdit {
    const DevModeField* field;
    long long value;
};

// Parses and checks every "name=value"; the first fault is the message.
bool ParseEdits(const std::vector<std::string>& assignments, const PDPrinterInfo& model,
                std::vector<FieldEdit>& edits, std::string& error);
// Writes the edits and marks them in dmFields, the way an application that
// edits a record marks what it changed.
void ApplyEdits(const std::vector<FieldEdit>& edits, PDDevMode& record);
