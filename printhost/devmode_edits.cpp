/*
 * Turns name=value texts into checked edits and, in a second step, writes them to a settings
 * record. Parsing never touches the record, so a bad assignment can stop the batch before anything
 * changes. ApplyEdits repeats no check and relies on ParseEdits having accepted the values.
 */
#include "printhost/devmode_edits.h"

#include <charconv>

bool ParseEdits(const std::vector<std::string>& assignments, const PDPrinterInfo& model,
                std::vector<FieldEdit>& edits, std::string& error) {
    for (const std::string& assignment : assignments) {
        // Only the first '=' splits: "a=b=c" gives the name "a" and the text "b=c".
        std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            error = "'" + assignment + "' is not name=value";
            return false;
        }
        std::string name = assignment.substr(0, equals);
        std::string text = assignment.substr(equals + 1);
        const DevModeField* field = FindField(name);
        if (!field) {
            error = "no field '" + name + "' ('svr47 settings show' lists them)";
            return false;
        }
        long long value = 0;
        auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
        // For fields that cannot be set, bad text is let through so that RefuseEdit can give the
        // real reason.
        if (field->role == FieldRole::Settable &&
            (text.empty() || code != std::errc() || end != text.data() + text.size())) {
            error = name + "='" + text + "' is not a whole number";
            return false;
        }
        if (auto refusal = RefuseEdit(*field, value, model)) {
            error = *refusal;
            return false;
        }
        edits.push_back({field, value});
    }
    return true;
}

void ApplyEdits(const std::vector<FieldEdit>& edits, PDDevMode& record) {
    for (const FieldEdit& edit : edits) {
        WriteField(record, *edit.field, edit.value);
        record.dm.dmFields |= edit.field->flag;
    }
}
