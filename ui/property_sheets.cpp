// DrvDocumentPropertySheets and DrvDevicePropertySheets.
#include <memory>

#include "platform/window/message_box.h"
#include "ui/document_sheet.h"
#include "ui/driver_interface.h"
#include "ui/ui_module.h"

namespace {

// Without user interface: the record's size, or the defaults merged with the
// caller's record copied out.
LONG DocumentPropertiesWithoutSheet(const DOCUMENTPROPERTYHEADER& header) {
    // A zero mode or a missing output buffer is a size query: the caller learns how many bytes the
    // record takes.
    if (header.fMode == 0 || !header.pdmOut) return static_cast<LONG>(kDevModeSize);
    PDDevModeHolder holder(UiModule(), header.hPrinter);
    // The defaults go in first, because the caller's record is merged over them and not used
    // alone.
    holder.LoadDefaults();
    if (header.pdmIn) holder.Merge(header.pdmIn);
    // A mode with neither flag still returns 1 but leaves the output buffer untouched.
    if (header.fMode & (DM_UPDATE | DM_COPY)) holder.CopyOut(header.pdmOut);
    return 1;
}

}  // namespace

// Without `info`, `lParam` itself is the document header and no sheet is made. With it, the header
// comes from `lParamInit` and `lParam` is not used.
LONG UiDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    if (!info) {
        const auto* header = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(lParam);
        return header ? DocumentPropertiesWithoutSheet(*header) : 0;
    }
    const auto* header = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (!header) return 0;
    auto* sheet = reinterpret_cast<PDDocumentSheet*>(info->UserData);
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            // The unique_ptr owns the sheet until its pages exist, then `release` hands it to
            // UserData, where it stays until the destroy call.
            auto made = std::make_unique<PDDocumentSheet>(*header);
            made->CreatePages(info->hComPropSheet, info->pfnComPropSheet);
            info->Result = 0;
            info->UserData = reinterpret_cast<std::uintptr_t>(made.release());
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY:
            // Takes ownership back from UserData and deletes the sheet; a null pointer does no
            // harm. UserData is cleared so that no later call finds the deleted sheet.
            std::unique_ptr<PDDocumentSheet>(sheet).reset();
            info->UserData = 0;
            return 1;
        case PROPSHEETUI_REASON_SET_RESULT:
            if (sheet && (header->fMode & (DM_UPDATE | DM_COPY)) && header->pdmOut)
                sheet->Holder().CopyOut(header->pdmOut);
            return 1;
        default:
            return 1;
    }
}

// Here `lParam` matters only for the set-result call; the header is read from `lParamInit`.
LONG UiDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    if (!info || !info->lParamInit) return 0;
    const auto* header = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
    auto* sheet = reinterpret_cast<PDDeviceSheet*>(info->UserData);
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            auto made = std::make_unique<PDDeviceSheet>(*header);
            made->CreatePages(info->hComPropSheet, info->pfnComPropSheet);
            info->Result = 0;
            info->UserData = reinterpret_cast<std::uintptr_t>(made.release());
            break;
        }
        case PROPSHEETUI_REASON_GET_INFO_HEADER:
            MessageBoxW(nullptr, u"ReasonGetInfo", u"DrvDevicePropertySheets", MB_OK);
            break;
        case PROPSHEETUI_REASON_DESTROY:
            std::unique_ptr<PDDeviceSheet>(sheet).reset();
            info->UserData = 0;
            break;
        case PROPSHEETUI_REASON_SET_RESULT:
            // Passes the result on to whoever opened the sheet.
            if (lParam)
                info->Result = static_cast<std::uintptr_t>(
                    reinterpret_cast<const SETRESULT_INFO*>(lParam)->Result);
            break;
        default:
            break;
    }
    return 1;
}
