// How `svr47 settings show` presents a settings record: one line per field
// with names beside the numbers, or a JSON object keyed by field name.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/devmode.h"

void PrintRecord(const PDDevMode& record, std::FILE* out);
// Fields in record order; the two colour blocks as nested objects with their
// point arrays cut to the point count; value names under "names".
nlohmann::ordered_json RecordJson(const PDDevMode& record);
// The two colour blocks alone, as RecordJson nests them.
nlohmann::ordered_json ColorJson(const PDColorAdjust& adjust);
nlohmann::ordered_json FineJson(const PDFineAdjust& fine);
