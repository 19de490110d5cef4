/*
 * Keeps the module handle given at process attach; UiModule returns null until then, and other
 * reasons change nothing.
 */
#include "ui/ui_module.h"

#include "common/resources.h"

namespace {

HMODULE uiModule = nullptr;

}  // namespace

BOOL UiDllMain(HMODULE module, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        uiModule = module;
        SetResourceModule(module);
    }
    return kTrue;
}

HMODULE UiModule() {
    return uiModule;
}
