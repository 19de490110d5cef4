// Which of the driver's data files a print reads: one rule for the
// preparation that reads them and for the host that checks them first.
#pragma once

#include <cstdint>
#include <vector>

#include "common/devmode.h"

enum class DataFileKind { ColorTable, EffectParams, FinishPattern };

struct DataFile {
    const char* name;
    DataFileKind kind;
    std::uintmax_t leastBytes;  // for the raw files; 0 for the parameter files
};

// The effect parameter file of a speed code (the device's printSpeed or
// the speed after a fallback).
const char* ParamFileFor(int speedMode);

// A SuperFine print without the finish is checked for density and may fall
// back to another parameter file (for a 10x15 print).
bool MayFallBack(int speedMode, bool finish);

// Whether the colour table is read: only without the system's colour
// matching and with the table chosen.
bool ReadsColorTable(bool systemColor, SHORT conversionTable);

// Every data file a job with `record` may read, in the order they are read:
// the colour table, the parameter files, the finish pattern.
std::vector<DataFile> DataFilesFor(const PDDevMode& record);
