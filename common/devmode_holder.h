// The holder of one print settings record for one call or one property
// sheet: built-in and printer defaults, merging of an incoming DEVMODE, and
// the fields derived from the paper table.
#pragma once

#include <memory>

#include "common/devmode.h"
#include "common/printer_tables.h"
#include "platform/module/module.h"

class PDDevModeHolder {
  public:
    // The handle stays the caller's.
    PDDevModeHolder(HMODULE module, HANDLE printer);
    // Opens the printer by name with default access; the holder closes it.
    PDDevModeHolder(HMODULE module, const WCHAR* printerName);
    ~PDDevModeHolder();

    // A moved-from holder has no record and no printer.
    PDDevModeHolder(PDDevModeHolder&& other) noexcept;
    PDDevModeHolder& operator=(PDDevModeHolder&&) = delete;
    PDDevModeHolder(const PDDevModeHolder&) = delete;
    PDDevModeHolder& operator=(const PDDevModeHolder&) = delete;

    // The printer's stored record when it carries the signature, otherwise
    // the built-in defaults of the model named by the printer's driver. False
    // when the printer cannot be read, no model matches or the model's
    // tables are missing; the record then holds the defaults found so far
    // and zero derived fields.
    bool LoadDefaults();
    // The same from a printer's information given directly, without asking
    // a spooler: its stored record (none: null), its name and its driver's.
    bool LoadDefaults(const PDDevMode* stored, const WCHAR* printerName, const WCHAR* driverName);
    // Takes an incoming DEVMODE of any size and driver. Only the bytes its
    // dmSize and dmDriverExtra announce are read; its header up to
    // dmDriverExtra must be there. False without a record, without the
    // model's printer record or when the geometry cannot be derived.
    bool Merge(const DEVMODEW* input);
    // Recomputes the fields that follow from the paper and the orientation.
    // When the paper record or its entry for the record's resolution is
    // missing, every derived field is zero and the result is false.
    bool DeriveGeometry();
    // Copies the whole record; false (and nothing copied) without a
    // destination or a record.
    bool CopyOut(void* destination) const;

    PDDevMode* Record() { return record_.get(); }
    const PDDevMode* Record() const { return record_.get(); }
    HANDLE Printer() const { return printer_; }

  private:
    void SetBuiltInDefaults();
    bool IdentifyModel(const WCHAR* driverName);
    bool ApplyModelDefaults();
    void MergePrivate(const PDDevMode& input);
    void MergePaper(const PDDevMode& input, const PDPrinterInfo& model);
    void MergeResolution(const PDDevMode& input);
    void ClearDerived();

    std::unique_ptr<PDDevMode> record_;
    HANDLE printer_ = nullptr;
    bool ownsPrinter_ = false;
    HMODULE module_ = nullptr;
};
