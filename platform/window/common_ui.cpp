/*
 * Runs a driver's property sheet function through one modal sheet, with all state in a CommonUiRun
 * on the stack of CommonPropertySheetUIW. The driver gets the address of that run as its sheet
 * handle, and Callback casts it back to collect pages or to pass a result on. Handle and callback
 * are therefore valid only until CommonPropertySheetUIW returns.
 */
#include "platform/window/common_ui.h"

#include <string>
#include <vector>

#include "platform/window/ui_trace.h"

namespace {

struct CommonUiRun {
    PFNPROPSHEETUI function;
    PROPSHEETUI_INFO info;
    CommonUiOptions options;
    std::vector<HPROPSHEETPAGE> pages;
};

void TraceCall(WORD reason, LONG result) {
    if (UiTraceEnabled())
        UiTrace("compstui reason=" + std::to_string(reason) + " result=" + std::to_string(result));
}

// The same PROPSHEETUI_INFO goes into each call with only Reason rewritten, so what the driver
// stores in UserData or Result is still there at the next reason.
LONG Call(CommonUiRun& run, WORD reason, LPARAM lParam) {
    run.info.Reason = reason;
    LONG result = run.function(&run.info, lParam);
    TraceCall(reason, result);
    return result;
}

LRESULT Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
    auto* run = static_cast<CommonUiRun*>(sheet);
    if (!run) return 0;
    switch (function) {
        case CPSFUNC_ADD_HPROPSHEETPAGE: {
            auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
            // With refusePagesFrom 2, the third page finds two kept and is refused. A refusal does
            // not lengthen the list, so later pages are refused too.
            bool refused = run->options.refusePagesFrom >= 0 &&
                           static_cast<int>(run->pages.size()) >= run->options.refusePagesFrom;
            if (!page || refused) {
                // The refused page goes with the refusal: nobody else frees it.
                DestroyPropertySheetPage(page);
                if (UiTraceEnabled()) UiTrace("compstui add page refused");
                return 0;
            }
            run->pages.push_back(page);
            return reinterpret_cast<LRESULT>(page);
        }
        case CPSFUNC_SET_RESULT: {
            SETRESULT_INFO info{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1),
                                lParam2};
            Call(*run, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info));
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

LRESULT CommonPropertySheetUIW(HWND parent, PFNPROPSHEETUI function, LPARAM lParam,
                               std::uintptr_t* result, const CommonUiOptions& options) {
    if (!function) return ERR_CPSUI_GETLASTERROR;
    CommonUiRun run{function, {}, options, {}};
    run.info =
        PROPSHEETUI_INFO{sizeof(PROPSHEETUI_INFO), 0x0100, 0, 0, &run, &Callback, lParam, 0, 0};
    // A positive INIT that added no page fails as well. DESTROY comes before the pages are freed,
    // so the driver cleans up while their handles still exist.
    if (Call(run, PROPSHEETUI_REASON_INIT, lParam) <= 0 || run.pages.empty()) {
        Call(run, PROPSHEETUI_REASON_DESTROY, 0);
        for (HPROPSHEETPAGE page : run.pages) DestroyPropertySheetPage(page);
        if (result) *result = run.info.Result;
        return ERR_CPSUI_GETLASTERROR;
    }
    PROPSHEETUI_INFO_HEADER header{
        sizeof(PROPSHEETUI_INFO_HEADER), 0, options.title, parent, nullptr, nullptr};
    Call(run, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    // Filled in only after GET_INFO_HEADER, as the driver may set the title during that call.
    PROPSHEETHEADERW sheet{sizeof(PROPSHEETHEADERW),
                           PSH_PROPTITLE,
                           parent,
                           nullptr,
                           header.pTitle ? header.pTitle : options.title,
                           static_cast<UINT>(run.pages.size()),
                           0,
                           run.pages.data(),
                           options.changed,
                           options.changedContext};
    LRESULT closed = PropertySheetW(&sheet);
    Call(run, PROPSHEETUI_REASON_DESTROY, closed == 1 ? kTrue : kFalse);
    // Read after DESTROY, so a Result the driver sets in that last call still reaches the caller.
    if (result) *result = run.info.Result;
    if (closed < 0) return ERR_CPSUI_GETLASTERROR;
    return closed == 1 ? CPSUI_OK : CPSUI_CANCEL;
}
