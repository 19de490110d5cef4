// The spool file of the local spool store: what the store keeps about
// printers, drivers, monitors and jobs, as one JSON document
//   {"format": "svr47-spool", "version": 1, "nextJobId": n,
//    "printers": [{"name", "driver", "port", "devmode": hex, "data": {name: hex}}],
//    "drivers": [{"name", "version", "environment", "monitor", "files": [...]}],
//    "monitors": [{"name", "file"}],
//    "jobs": [{"id", "printer", "document", "status"}]}
// Every field is checked when the file is read; a damaged file is refused
// with words naming the field at fault.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct StoredPrinter {
    std::string name;
    std::string driver;
    std::string port;
    std::vector<BYTE> devmode;
    std::map<std::string, std::vector<BYTE>> data;
};

struct StoredDriver {
    std::string name;
    DWORD version = 3;
    std::string environment;
    std::string monitor;
    std::vector<std::string> files;
};

struct StoredMonitor {
    std::string name;
    std::string file;
};

struct StoredJob {
    DWORD id = 0;
    std::string printer;
    std::string document;
    DWORD status = 0;
};

struct StoreData {
    DWORD nextJobId = 1;
    std::vector<StoredPrinter> printers;
    std::vector<StoredDriver> drivers;
    std::vector<StoredMonitor> monitors;
    std::vector<StoredJob> jobs;

    StoredPrinter* FindPrinter(const std::string& name);
    StoredJob* FindJob(DWORD id);
};

// Parses a spool file's text; nothing (and `error` set) when it is damaged.
std::optional<StoreData> ParseStoreData(const std::string& text, std::string& error);
std::string SerializeStoreData(const StoreData& data);

std::string ToHex(const std::vector<BYTE>& bytes);
bool FromHex(const std::string& text, std::vector<BYTE>& bytes);
