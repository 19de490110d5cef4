#include "platform/module/module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

class Module {
  public:
    void* dlHandle = nullptr;  // null for table modules
    const ResourceTable* table = nullptr;
    std::filesystem::path path;
    int references = 1;
};

namespace {

std::mutex modulesLock;
// Handles point at the Module objects, not into the vector, so they stay valid when it grows or
// other entries are erased.
std::vector<std::unique_ptr<Module>> modules;

HMODULE AddReference(void* dlHandle, const std::filesystem::path& path) {
    std::lock_guard guard(modulesLock);
    for (auto& m : modules) {
        if (m->dlHandle == dlHandle) {
            ++m->references;
            dlclose(dlHandle);  // the module keeps its own dlopen reference
            return m.get();
        }
    }
    auto module = std::make_unique<Module>();
    module->dlHandle = dlHandle;
    module->path = path;
    // The table function runs under modulesLock, which is not recursive, so it must not load or
    // free modules through these functions. The table is not copied and goes when the library is
    // unloaded.
    if (auto fn = reinterpret_cast<ResourceTableFn>(dlsym(dlHandle, SVR47_RESOURCE_TABLE_SYMBOL))) {
        module->table = fn();
    }
    modules.push_back(std::move(module));
    return modules.back().get();
}

}  // namespace

HMODULE LoadLibraryPath(const std::filesystem::path& path) {
    {
        // A module already known by this path (a table module among them)
        // only gains a reference.
        std::lock_guard guard(modulesLock);
        for (auto& m : modules) {
            if (!m->path.empty() && m->path == path) {
                ++m->references;
                return m.get();
            }
        }
    }
    // dlopen gives the same handle for a library already loaded, so another spelling of its path,
    // such as a link, gets past the search above but is matched by handle in AddReference.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return AddReference(handle, ec ? path : canonical);
}

BOOL FreeLibraryModule(HMODULE module) {
    if (!module) return kFalse;
    std::lock_guard guard(modulesLock);
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        if (it->get() != module) continue;
        if (--module->references == 0) {
            if (module->dlHandle) dlclose(module->dlHandle);
            modules.erase(it);
        }
        return kTrue;
    }
    return kFalse;
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
    return LoadLibraryPath(info.dli_fname);
}

bool ModulePathFromAddress(const void* address, std::filesystem::path& path) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return false;
    path = info.dli_fname;
    return true;
}

HMODULE CreateTableModule(const ResourceTable* table, const std::filesystem::path& path) {
    std::lock_guard guard(modulesLock);
    auto module = std::make_unique<Module>();
    module->table = table;
    module->path = path;
    modules.push_back(std::move(module));
    return modules.back().get();
}

void* GetModuleSymbol(HMODULE module, const char* name) {
    // On Linux, dlsym with a null handle would search the whole process, so table modules stop
    // here.
    if (!module || !module->dlHandle) return nullptr;
    return dlsym(module->dlHandle, name);
}

bool GetModuleFilePath(HMODULE module, std::filesystem::path& path) {
    if (!module || module->path.empty()) return false;
    path = module->path;
    return true;
}

const void* FindModuleResource(HMODULE module, DWORD type, DWORD id, LANGID language, DWORD* size) {
    if (!module || !module->table) return nullptr;
    const ResourceEntry* fallback = nullptr;
    for (std::size_t i = 0; i < module->table->count; ++i) {
        const ResourceEntry& e = module->table->entries[i];
        if (e.type != type || e.id != id) continue;
        if (e.language == language) {
            fallback = &e;
            break;
        }
        if (!fallback) fallback = &e;
    }
    if (!fallback) return nullptr;
    if (size) *size = fallback->size;
    return fallback->data;
}

LANGID UserInterfaceLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return std::strncmp(value, "ja", 2) == 0 ? kLangJapanese : kLangEnglish;
        }
    }
    return kLangEnglish;
}

std::u16string BuildStringBlock(std::span<const StringEntry> strings, DWORD blockId) {
    std::u16string block;
    for (DWORD slot = 0; slot < 16; ++slot) {
        // Block ids start at 1, so block 7 covers string ids 96 to 111. An id without text still
        // gets a zero length, which keeps the later slots in their places.
        DWORD id = (blockId - 1) * 16 + slot;
        const char16_t* text = nullptr;
        for (const auto& s : strings) {
            if (s.id == id) text = s.text;
        }
        std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
        block += static_cast<char16_t>(view.size());
        block += view;
    }
    return block;
}
