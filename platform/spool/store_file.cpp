/*
 * Converts the spool file's JSON text to StoreData and back. Reading walks down the document with
 * small checked getters that carry the path of the current item. The first bad field throws
 * Damaged, which ParseStoreData catches and turns into an error text, so a caller gets either a
 * complete StoreData or none. Writing produces the same layout, with byte arrays as hexadecimal
 * text, so the two directions must be changed together.
 */
#include "platform/spool/store_file.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr const char* kFormat = "svr47-spool";
constexpr int kVersion = 1;

// Reading a field throws this with the path of the field at fault.
struct Damaged {
    std::string what;
};

// The result refers into the parsed document and is valid only as long as that document. An empty
// `where` makes the message begin with a dot, which ParseStoreData strips.
const json& Field(const json& object, const char* name, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) throw Damaged{where + "." + name + " is missing"};
    return *it;
}

std::string Text(const json& object, const char* name, const std::string& where) {
    const json& value = Field(object, name, where);
    if (!value.is_string()) throw Damaged{where + "." + name + " is not a string"};
    return value.get<std::string>();
}

// Negative numbers and fractions are refused by the type test. The range is tested in 64 bits
// before the cast, since 4294967296 would otherwise turn into 0.
DWORD Number(const json& object, const char* name, const std::string& where) {
    const json& value = Field(object, name, where);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        throw Damaged{where + "." + name + " is not a number from 0 to 4294967295"};
    }
    return static_cast<DWORD>(value.get<std::uint64_t>());
}

// Takes the value itself instead of a field name, because the entries under "data" have free keys
// and are reached by iteration.
std::vector<BYTE> Bytes(const json& value, const std::string& where) {
    std::vector<BYTE> bytes;
    if (!value.is_string() || !FromHex(value.get<std::string>(), bytes)) {
        throw Damaged{where + " is not a hexadecimal byte string"};
    }
    return bytes;
}

const json& Array(const json& object, const char* name) {
    const json& value = Field(object, name, "");
    if (!value.is_array()) throw Damaged{std::string(name) + " is not a list"};
    return value;
}

// Run before an item's fields are read, so a wrong type is reported as such and not as a missing
// field.
void RequireObject(const json& value, const std::string& where) {
    if (!value.is_object()) throw Damaged{where + " is not an object"};
}

StoredPrinter ReadPrinter(const json& item, const std::string& where) {
    RequireObject(item, where);
    StoredPrinter p;
    p.name = Text(item, "name", where);
    p.driver = Text(item, "driver", where);
    p.port = Text(item, "port", where);
    p.devmode = Bytes(Field(item, "devmode", where), where + ".devmode");
    const json& data = Field(item, "data", where);
    RequireObject(data, where + ".data");
    for (auto& [key, value] : data.items()) p.data[key] = Bytes(value, where + ".data." + key);
    return p;
}

StoredDriver ReadDriver(const json& item, const std::string& where) {
    RequireObject(item, where);
    StoredDriver d;
    d.name = Text(item, "name", where);
    d.version = Number(item, "version", where);
    d.environment = Text(item, "environment", where);
    d.monitor = Text(item, "monitor", where);
    const json& files = Field(item, "files", where);
    if (!files.is_array()) throw Damaged{where + ".files is not a list"};
    for (const json& f : files) {
        if (!f.is_string()) throw Damaged{where + ".files holds a value that is not a string"};
        d.files.push_back(f.get<std::string>());
    }
    return d;
}

// Gives each item its indexed path, so a fault in the third printer reads "printers[2].port is
// missing". The first failing item ends the whole read.
template <typename T, typename Reader>
std::vector<T> ReadList(const json& document, const char* name, Reader read) {
    std::vector<T> list;
    const json& items = Array(document, name);
    for (std::size_t i = 0; i < items.size(); ++i) {
        list.push_back(read(items[i], std::string(name) + "[" + std::to_string(i) + "]"));
    }
    return list;
}

}  // namespace

// Names match exactly, with case. The pointer leads into the vector, so adding or erasing printers
// can invalidate it.
StoredPrinter* StoreData::FindPrinter(const std::string& name) {
    for (auto& p : printers) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

StoredJob* StoreData::FindJob(DWORD id) {
    for (auto& j : jobs) {
        if (j.id == id) return &j;
    }
    return nullptr;
}

std::optional<StoreData> ParseStoreData(const std::string& text, std::string& error) {
    // With exceptions turned off, a syntax error yields a discarded value, tested next.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "it is not valid JSON";
        return std::nullopt;
    }
    try {
        RequireObject(document, "the document");
        // The contains test comes first because indexing a non-const object with a missing key
        // would insert a null entry.
        if (!document.contains("format") || document["format"] != kFormat) {
            throw Damaged{"format is not \"svr47-spool\""};
        }
        if (!document.contains("version") || document["version"] != kVersion) {
            throw Damaged{"version is not 1"};
        }
        StoreData data;
        data.nextJobId = Number(document, "nextJobId", "");
        data.printers = ReadList<StoredPrinter>(document, "printers", ReadPrinter);
        data.drivers = ReadList<StoredDriver>(document, "drivers", ReadDriver);
        data.monitors = ReadList<StoredMonitor>(
            document, "monitors", [](const json& item, const std::string& where) {
                RequireObject(item, where);
                return StoredMonitor{Text(item, "name", where), Text(item, "file", where)};
            });
        data.jobs =
            ReadList<StoredJob>(document, "jobs", [](const json& item, const std::string& where) {
                RequireObject(item, where);
                return StoredJob{Number(item, "id", where), Text(item, "printer", where),
                                 Text(item, "document", where), Number(item, "status", where)};
            });
        // Job ids must lie below the next id to be issued, so a new job cannot take the id of a
        // stored one. With nextJobId 5 the ids 1 to 4 pass, while 0 and 5 are refused.
        for (const auto& job : data.jobs) {
            if (job.id == 0 || job.id >= data.nextJobId) {
                throw Damaged{"job " + std::to_string(job.id) + " lies outside 1..nextJobId-1"};
            }
        }
        return data;
    } catch (const Damaged& damaged) {
        error = damaged.what;
        // Top-level fields have no parent path, so ".nextJobId is missing" becomes "nextJobId is
        // missing".
        if (!error.empty() && error[0] == '.') error.erase(0, 1);
        return std::nullopt;
    }
}

std::string SerializeStoreData(const StoreData& data) {
    // The lists are created as empty arrays up front, because the reader requires every list to be
    // present even when it has no items.
    json document = {{"format", kFormat},           {"version", kVersion},
                     {"nextJobId", data.nextJobId}, {"printers", json::array()},
                     {"drivers", json::array()},    {"monitors", json::array()},
                     {"jobs", json::array()}};
    for (const auto& p : data.printers) {
        // Starting from an object makes a printer without data write {} and not null, which
        // ReadPrinter would refuse.
        json values = json::object();
        for (const auto& [key, value] : p.data) values[key] = ToHex(value);
        document["printers"].push_back({{"name", p.name},
                                        {"driver", p.driver},
                                        {"port", p.port},
                                        {"devmode", ToHex(p.devmode)},
                                        {"data", values}});
    }
    for (const auto& d : data.drivers) {
        document["drivers"].push_back({{"name", d.name},
                                       {"version", d.version},
                                       {"environment", d.environment},
                                       {"monitor", d.monitor},
                                       {"files", d.files}});
    }
    for (const auto& m : data.monitors) {
        document["monitors"].push_back({{"name", m.name}, {"file", m.file}});
    }
    for (const auto& j : data.jobs) {
        document["jobs"].push_back(
            {{"id", j.id}, {"printer", j.printer}, {"document", j.document}, {"status", j.status}});
    }
    // Text that is not valid UTF-8 gets replacement characters here; the default handler would
    // throw and abandon the save.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Two lowercase digits per byte, high half first: the byte 47 is 2 * 16 + 15 and becomes "2f".
std::string ToHex(const std::vector<BYTE>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Accepts both letter cases. An odd length fails before `bytes` is touched, but a bad digit later
// leaves the bytes decoded so far, so the output counts only when this returns true.
bool FromHex(const std::string& text, std::vector<BYTE>& bytes) {
    if (text.size() % 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // For "7B" the digits are 7 and 11, giving 7 * 16 + 11 = 123.
        bytes.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return true;
}
