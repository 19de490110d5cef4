/*
 * Gathers resource entries into one list and hands it out as a table. Entries point at their data,
 * so the record arrays and string blocks must outlive the table's use.
 */
#include "common/resource_builder.h"

#include <algorithm>
#include <set>

#include "common/printer_tables.h"

void ResourceTableBuilder::Add(DWORD type, DWORD id, LANGID language, const void* data,
                               DWORD size) {
    entries_.push_back(ResourceEntry{type, id, language, data, size});
}

void ResourceTableBuilder::AddPrinterAndPaperRecords() {
    for (const auto& r : PrinterRecords()) {
        Add(kPrinterResourceType, r.id, 0, r.words.data(),
            static_cast<DWORD>(r.words.size_bytes()));
    }
    for (const auto& r : PaperRecords()) {
        Add(kPaperResourceType, r.id, 0, r.words.data(), static_cast<DWORD>(r.words.size_bytes()));
    }
}

void ResourceTableBuilder::AddStrings(std::span<const StringEntry> strings, LANGID language,
                                      std::initializer_list<DWORD> ids) {
    std::vector<StringEntry> chosen;
    for (const auto& s : strings) {
        if (ids.size() == 0 || std::find(ids.begin(), ids.end(), s.id) != ids.end()) {
            chosen.push_back(s);
        }
    }
    // Sixteen consecutive ids share a block: id 15 falls in block 1, id 16 in block 2. The set
    // adds each block once per call.
    std::set<DWORD> blockIds;
    for (const auto& s : chosen) blockIds.insert(s.id / 16 + 1);
    for (DWORD block : blockIds) {
        // Growing a deque at its end leaves existing strings in place, so pointers already stored
        // in entries_ stay valid.
        blocks_.push_back(BuildStringBlock(chosen, block));
        Add(RT_STRING, block, language, blocks_.back().data(),
            static_cast<DWORD>(blocks_.back().size() * sizeof(char16_t)));
    }
}

// Call after the last Add, since growing entries_ can move the array.
const ResourceTable* ResourceTableBuilder::Table() {
    table_ = ResourceTable{entries_.data(), entries_.size()};
    return &table_;
}
