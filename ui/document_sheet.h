// The objects behind the document and device property sheets: they own the
// settings record the pages share and add the pages through the common UI.
#pragma once

#include <memory>
#include <vector>

#include "common/devmode_holder.h"
#include "platform/spool/driver_ui.h"
#include "ui/pd_dialog.h"
#include "ui/pd_sheet.h"

class PDDocumentSheet : public PDSheet {
  public:
    // A holder on the header's printer with the printer's defaults, the
    // caller's record merged in when fMode carries DM_IN_BUFFER.
    explicit PDDocumentSheet(const DOCUMENTPROPERTYHEADER& header);
    ~PDDocumentSheet() override;

    // Adds the pages in tab order; false when the common UI refused one (the
    // later pages are then not added).
    bool CreatePages(HANDLE comPropSheet, PFNCOMPROPSHEET function);
    LRESULT PageHandle(const PDPropPage* page) const override;
    PDDevModeHolder& Holder() { return *holder_; }

  private:
    std::unique_ptr<PDDevModeHolder> holder_;
    std::vector<std::unique_ptr<PDPropPage>> pages_;
    std::vector<LRESULT> handles_;
};

class PDDeviceSheet : public PDSheet {
  public:
    explicit PDDeviceSheet(const DEVICEPROPERTYHEADER& header);
    // Adds the one page; the answer of the common UI is not checked.
    bool CreatePages(HANDLE comPropSheet, PFNCOMPROPSHEET function);
    LRESULT PageHandle(const PDPropPage* page) const override;
    // The device property header the spooler passed.
    const DEVICEPROPERTYHEADER& Header() const { return header_; }

  private:
    DEVICEPROPERTYHEADER header_;
    PDNullDialog page_;
    LRESULT handle_ = 0;
};

// Describes a page to the common UI and adds it; the handle the common UI
// returned, or 0 when it refused the page.
LRESULT AddPage(PDPropPage& page, HANDLE comPropSheet, PFNCOMPROPSHEET function);
