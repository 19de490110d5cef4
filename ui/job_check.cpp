// DevQueryPrintEx: the job's record is checked before it prints; the first
// failing check names the message.
#include <string>

#include "common/devmode.h"
#include "common/record_codes.h"
#include "common/resources.h"
#include "platform/system/last_error.h"
#include "ui/driver_interface.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

// Looks only at the first paper of the model. Both axes must match within one entry, so a listed
// 300 x 600 does not admit 600 x 300. A model without papers or paper data lists nothing.
bool ResolutionListed(const PDPrinterInfo& model, SHORT quality, SHORT yResolution) {
    if (model.paperCount < 1) return false;
    PDResPaper paper(model.paperCodes[0], UiModule());
    const PDPaperInfo* info = paper.Info();
    for (int i = 0; info && i < info->resolutionCount; ++i) {
        if (info->resolutions[i].resX == quality && info->resolutions[i].resY == yResolution)
            return true;
    }
    return false;
}

// The message of the first failing check; 0 when the record passes.
int FirstFailure(const DEVMODEW& dm) {
    if (!HasRecordSignature(dm)) return kStringInvalidDevMode;
    if (!IsOrientation(dm.dmOrientation)) return kStringInvalidOrientation;
    if (!IsScaleInRange(dm.dmScale)) return kStringInvalidScale;
    const auto& record = reinterpret_cast<const PDDevMode&>(dm);
    PDResPrinter printer(record.modelIndex, UiModule());
    const PDPrinterInfo* model = printer.Info();
    // A record of a model we have no tables for cannot be checked further.
    if (!model) return kStringInvalidDevMode;
    if (dm.dmCopies < 1 || dm.dmCopies > model->maxCopies) return kStringInvalidCopies;
    if (!ResolutionListed(*model, dm.dmPrintQuality, dm.dmYResolution))
        return kStringInvalidResolution;
    return 0;
}

}  // namespace

BOOL UiDevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    // Without a record there is nothing to check, and the job may print.
    if (!info->pDevMode) return kTrue;
    int message = FirstFailure(*info->pDevMode);
    if (message == 0) return kTrue;
    PDResString text(UiModule());
    text.Load(message);
    std::u16string words = text.Text() ? text.Text() : u"";
    auto length = static_cast<DWORD>(words.size());
    // Sizes include the terminating zero: a text of 20 units needs room for 21. If the buffer is
    // missing or too small, only the needed size is reported. The answer is false either way,
    // because the job was refused.
    if (info->cchErrorStr < length + 1 || !info->pszErrorStr) {
        info->cchNeeded = length + 1;
        return kFalse;
    }
    std::copy_n(words.c_str(), length + 1, info->pszErrorStr);
    return kFalse;
}
