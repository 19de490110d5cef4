// Readers of the model's tables in the drivers' resources: the printer
// record, the paper records and the string table.
#pragma once

#include <memory>

#include "common/printer_tables.h"
#include "platform/module/module.h"

// The module every reader of this library reads from; each construction that
// names a module replaces it for the whole library.
void SetResourceModule(HMODULE module);
HMODULE ResourceModule();

class PDResource {
  public:
    explicit PDResource(DWORD type, HMODULE module = nullptr);
    virtual ~PDResource();
    PDResource(const PDResource&) = delete;
    PDResource& operator=(const PDResource&) = delete;

    virtual BOOL Load(int id);
    virtual void Release();

    const void* Data() const { return data_; }
    DWORD Size() const { return size_; }

  protected:
    DWORD type_;
    const void* data_ = nullptr;
    DWORD size_ = 0;
};

class PDResPrinter : public PDResource {
  public:
    explicit PDResPrinter(int modelIndex, HMODULE module = nullptr);
    BOOL Load(int modelIndex) override;
    const PDPrinterInfo* Info() const;
};

class PDResPaper : public PDResource {
  public:
    explicit PDResPaper(int paperCode, HMODULE module = nullptr);
    BOOL Load(int paperCode) override;
    const PDPaperInfo* Info() const;
};

// Strings are found the way the rendering library finds them: the block
// (id / 16) + 1 of the string table, walked to entry id mod 16. The language
// is the user-interface language, falling back to any language present.
class PDResString : public PDResource {
  public:
    explicit PDResString(HMODULE module = nullptr);
    ~PDResString() override;
    BOOL Load(int id) override;
    void Release() override;
    const WCHAR* Text() const { return text_.get(); }

  private:
    std::unique_ptr<WCHAR[]> text_;
};
