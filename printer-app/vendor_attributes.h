// The printer's own IPP attributes for the driver's settings (finish,
// sharpness, colour corrections, colour table, output place): one table
// that says, for each, which record fields it stands for, and drives the
// attribute's definition on the printer (-supported, -default), the
// reading of a job's or a client's value, the record edits a value makes,
// the value a record shows, and its labels in the web interface.
#pragma once

#include <pappl/pappl.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/devmode.h"
#include "printhost/host_job.h"

enum class VendorSyntax { Keyword, Integer };

// A record field and the value a keyword gives it.
struct FieldSetting {
    const char* field = nullptr;  // a name of the field table; none ends the list
    long long value = 0;
    // A field only kept in step with the others (dmICMMethod with
    // colorMatching): not looked at when a record's keyword is read.
    bool companion = false;
};

struct VendorChoice {
    const char* keyword;
    const char* label;  // in the web interface
    std::array<FieldSetting, 3> settings;
};

struct VendorAttribute {
    const char* name;   // "svr47-finish" (the printer has -default and -supported)
    const char* label;  // in the web interface
    VendorSyntax syntax;
    // Keyword: the choices; a record shows the first whose fields it holds.
    std::span<const VendorChoice> choices = {};
    // Integer: the record field, whose range the field table gives.
    const char* field = nullptr;
    // Integer: a field that turns the value on; while it is off the value
    // reads as 0. Giving any value of the attributes that share the switch
    // sets it to whether any of their values is not 0.
    const char* switchField = nullptr;
};

std::span<const VendorAttribute> VendorAttributes();
const VendorAttribute* FindVendorAttribute(std::string_view name);

// A value of an attribute: the number, or the index of the keyword among
// the attribute's choices.
struct VendorValue {
    const VendorAttribute* attribute;
    long long value;
};

// The value an IPP attribute of a job gives; nothing with a message naming
// the attribute when its type or value is not one the printer offers.
std::optional<VendorValue> VendorValueOf(const VendorAttribute& attribute, ipp_attribute_t* ipp,
                                         std::string& error);
// The same from text (the framework hands defaults over as text).
std::optional<VendorValue> VendorValueOfText(const VendorAttribute& attribute,
                                             std::string_view text, std::string& error);
// The value as text ("matte", "6").
std::string VendorText(const VendorValue& value);

// The value `record` shows for the attribute.
VendorValue VendorValueOfRecord(const VendorAttribute& attribute, const PDDevMode& record);
// The record edits that give `record` the values, each labelled with its
// attribute.
std::vector<LabelledEdit> VendorEdits(const std::vector<VendorValue>& values,
                                      const PDDevMode& record);

// Defines every attribute on the printer with the values of `record` as
// its defaults, and names them in the driver data.
void AddVendorAttributes(pappl_pr_driver_data_t& data, ipp_t* attributes, const PDDevMode& record);
// The web interface's labels of the attributes and their keywords, in the
// framework's strings format.
std::string VendorStrings();
