/*
 * Builds the driver's surroundings on first use, each step relying on earlier ones: folder,
 * module, spooler with its printer, printer handle, then default settings. A failed check aborts
 * the process.
 */
#include "fuzz/driver_fixture.h"

#include "common/devmode_holder.h"
#include "fuzz/fuzz_check.h"
#include "render/driver_instance.h"
#include "render/render_resources.h"

namespace fuzz {

DriverFixture& DriverFixture::Get() {
    static DriverFixture bench;
    return bench;
}

DriverFixture::DriverFixture() : folder_(ScratchFolder() / "driver") {
    std::filesystem::create_directories(folder_);
    module_ = CreateTableModule(RenderResourceTable(), folder_ / "libSVR47NK.so");
    FUZZ_CHECK(module_ != nullptr);
    SetDriverInstance(module_);
    SetSpooler(&spooler_);
    spooler_.AddPrinter(PrinterRecord{u"SVR47D", u"TREMONTANE SVR47D", u"USB001", {}, 0},
                        std::make_unique<MemorySink>());
    FUZZ_CHECK(OpenPrinterW(u"SVR47D", &printer_, nullptr));
    PDDevModeHolder holder(module_, printer_);
    FUZZ_CHECK(holder.LoadDefaults());
    // The holder ends with this constructor, so the defaults are copied into the member.
    FUZZ_CHECK(holder.CopyOut(&defaults_));
}

}  // namespace fuzz
