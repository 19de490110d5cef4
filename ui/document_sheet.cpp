/*
 * Turns page objects into property sheet pages and hands them to the common UI through the
 * callback the caller passes. The document sheet builds one settings record in its constructor and
 * lends it to its pages in CreatePages, so the pages work on the same data. The handles the
 * callback returns are kept in page order, which lets PageHandle map a page back to its handle.
 */
#include "ui/document_sheet.h"

#include <algorithm>

#include "ui/document_pages.h"
#include "ui/ui_module.h"

namespace {

// The size the page description announces to the common UI.
constexpr DWORD kPageDescriptionSize = 88;

}  // namespace

LRESULT AddPage(PDPropPage& page, HANDLE comPropSheet, PFNCOMPROPSHEET function) {
    PROPSHEETPAGEW description{};
    description.dwSize = kPageDescriptionSize;
    description.dwFlags = PSP_DEFAULT;
    description.hInstance = UiModule();
    description.templateId = page.DialogId();
    description.pfnDlgProc = page.Procedure();
    // The page object travels as the parameter, so it must stay alive as long as the property
    // sheet page uses it.
    description.lParam = reinterpret_cast<LPARAM>(&page);
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&description);
    if (!handle || !function) return 0;
    return function(comPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(handle), 0);
}

PDDocumentSheet::PDDocumentSheet(const DOCUMENTPROPERTYHEADER& header)
    : holder_(std::make_unique<PDDevModeHolder>(UiModule(), header.hPrinter)) {
    // The defaults are loaded first, so that the caller's record is merged over them and not
    // replaced by them.
    holder_->LoadDefaults();
    if ((header.fMode & DM_IN_BUFFER) && header.pdmIn) holder_->Merge(header.pdmIn);
    editable = !(header.fMode & DM_NOPERMISSION);
}

// The pages still hold the record's address when they are destroyed, so a page destructor must not
// use it.
PDDocumentSheet::~PDDocumentSheet() {
    // The record goes first, then the pages.
    holder_.reset();
    pages_.clear();
}

bool PDDocumentSheet::CreatePages(HANDLE sheet, PFNCOMPROPSHEET function) {
    pages_ = MakeDocumentPages();
    comPropSheet = sheet;
    comPropSheetFunction = function;
    for (auto& page : pages_) {
        page->SetHolder(holder_.get());
        LRESULT handle = AddPage(*page, sheet, function);
        if (!handle) return false;
        handles_.push_back(handle);
        page->SetSheet(this);
    }
    return true;
}

LRESULT PDDocumentSheet::PageHandle(const PDPropPage* page) const {
    // Counts handles, not pages: if the second page was refused, there are three pages but one
    // handle.
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (pages_[i].get() == page) return handles_[i];
    }
    return 0;
}

PDDeviceSheet::PDDeviceSheet(const DEVICEPROPERTYHEADER& header) : header_(header) {}

bool PDDeviceSheet::CreatePages(HANDLE sheet, PFNCOMPROPSHEET function) {
    comPropSheet = sheet;
    comPropSheetFunction = function;
    handle_ = AddPage(page_, sheet, function);
    page_.SetSheet(this);
    return true;
}

LRESULT PDDeviceSheet::PageHandle(const PDPropPage* page) const {
    return page == &page_ ? handle_ : 0;
}
