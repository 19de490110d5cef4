// Loaded libraries and the resources compiled into them.
//
// A library that carries resources exports one C symbol, `SVR47ResourceTable`,
// returning its table of typed records; resources are then found by
// (type, id, language) through the library's module handle. Nothing is read
// from loose files. Tests build modules straight from a table.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/win_types.h"

inline constexpr LANGID kLangEnglish = 1033;
inline constexpr LANGID kLangJapanese = 1041;

// Resource types used by the system.
inline constexpr DWORD RT_STRING = 6;

struct ResourceEntry {
    DWORD type;
    DWORD id;
    LANGID language;
    const void* data;
    DWORD size;
};

struct ResourceTable {
    const ResourceEntry* entries;
    std::size_t count;
};

#define SVR47_RESOURCE_TABLE_SYMBOL "SVR47ResourceTable"
using ResourceTableFn = const ResourceTable* (*)();

class Module;
using HMODULE = Module*;

// Loads (or adds a reference to) the library at `path`. Null on failure.
HMODULE LoadLibraryPath(const std::filesystem::path& path);
// Drops one reference; the library is unloaded with its last reference.
BOOL FreeLibraryModule(HMODULE module);
// The module holding the code at `address` (one more reference, to be freed).
HMODULE ModuleFromAddress(const void* address);
// The file of the library holding the code at `address`, without loading it.
bool ModulePathFromAddress(const void* address, std::filesystem::path& path);
// A module that is only a resource table and a path (tests, host programs).
HMODULE CreateTableModule(const ResourceTable* table, const std::filesystem::path& path);

// An exported symbol of a loaded library; null when absent.
void* GetModuleSymbol(HMODULE module, const char* name);
// The full path of the module's file; false when it cannot be had.
bool GetModuleFilePath(HMODULE module, std::filesystem::path& path);

// Finds resource (type, id) in the module. The exact language is preferred;
// any language of the same type and id is taken otherwise, the way a
// language-neutral lookup falls back. Null when absent; `size` may be null.
const void* FindModuleResource(HMODULE module, DWORD type, DWORD id, LANGID language, DWORD* size);

// The user-interface language: Japanese (1041) when LC_ALL, LC_MESSAGES or
// LANG (the first that is set and not empty) starts with "ja", else English.
LANGID UserInterfaceLanguage();

// Windows string-table blocks: strings are stored in blocks of 16 entries,
// block id (string id / 16) + 1, each entry a 16-bit length and that many
// UTF-16 units. Builds the blocks of a table of (id, text) pairs.
struct StringEntry {
    DWORD id;
    const char16_t* text;
};
std::u16string BuildStringBlock(std::span<const StringEntry> strings, DWORD blockId);
