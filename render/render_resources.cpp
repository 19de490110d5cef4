// The rendering library's resources: the model's printer and paper records,
// the gamma table (id 105) and, in Japanese only, the model name (16) and the
// port name (800).
#include "render/render_resources.h"

#include "common/printer_tables.h"
#include "common/resource_builder.h"
#include "common/string_table.h"

const ResourceTable* RenderResourceTable() {
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        b.AddPrinterAndPaperRecords();
        b.Add(kGammaResourceType, kRenderGammaResourceId, 0, GammaTable(),
              static_cast<DWORD>(kGammaTableSize));
        b.AddStrings(JapaneseStrings(), kLangJapanese, {kStringModelName, kStringPortName});
        return b;
    }();
    return builder.Table();
}
