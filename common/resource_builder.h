// Assembles a library's resource table: the model's records, the gamma
// table and string-table blocks, each under (type, id, language).
#pragma once

#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/module/module.h"

class ResourceTableBuilder {
  public:
    void Add(DWORD type, DWORD id, LANGID language, const void* data, DWORD size);
    // The printer records (type 500) and paper records (type 600) of the model.
    void AddPrinterAndPaperRecords();
    // The string-table blocks holding `ids` of `strings` (all ids when empty).
    void AddStrings(std::span<const StringEntry> strings, LANGID language,
                    std::initializer_list<DWORD> ids = {});
    const ResourceTable* Table();

  private:
    std::vector<ResourceEntry> entries_;
    std::deque<std::u16string> blocks_;
    ResourceTable table_{};
};
