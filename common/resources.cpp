/*
 * Looks up the model's records and strings in one module shared by the whole library and hands
 * them out as typed pointers. Loading first drops what was held, then keeps the found pointer and
 * size, and Info checks that size against the record's own counts before a caller reads the
 * record. Records are used where the lookup found them, while a string is copied so that it can
 * end in a terminator.
 */
#include "common/resources.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
// Every job of a driver library names the library's own module, from
// whichever thread prints it.
std::atomic<HMODULE> resourceModule{nullptr};
}  // namespace

void SetResourceModule(HMODULE module) {
    resourceModule.store(module);
}

HMODULE ResourceModule() {
    return resourceModule.load();
}

PDResource::PDResource(DWORD type, HMODULE module) : type_(type) {
    if (module) SetResourceModule(module);
}

PDResource::~PDResource() = default;

BOOL PDResource::Load(int id) {
    Release();
    if (id < 0) return kFalse;
    data_ = FindModuleResource(resourceModule.load(), type_, static_cast<DWORD>(id),
                               UserInterfaceLanguage(), &size_);
    if (!data_) size_ = 0;
    return data_ ? kTrue : kFalse;
}

void PDResource::Release() {
    data_ = nullptr;
    size_ = 0;
}

PDResPrinter::PDResPrinter(int modelIndex, HMODULE module)
    : PDResource(kPrinterResourceType, module) {
    PDResPrinter::Load(modelIndex);
}

BOOL PDResPrinter::Load(int modelIndex) {
    return PDResource::Load(static_cast<int>(kPrinterResourceBase) + modelIndex);
}

// A record is used only when it is as long as its own counts say.
const PDPrinterInfo* PDResPrinter::Info() const {
    auto* info = static_cast<const PDPrinterInfo*>(data_);
    if (!info || size_ < offsetof(PDPrinterInfo, paperCodes)) return nullptr;
    // The sign is tested first because a negative count would become a huge unsigned number.
    // Eleven papers need 10 + 2 * 11 = 32 bytes.
    if (info->paperCount < 0 ||
        size_ < offsetof(PDPrinterInfo, paperCodes) + 2u * static_cast<DWORD>(info->paperCount)) {
        return nullptr;
    }
    return info;
}

PDResPaper::PDResPaper(int paperCode, HMODULE module) : PDResource(kPaperResourceType, module) {
    PDResPaper::Load(paperCode);
}

BOOL PDResPaper::Load(int paperCode) {
    // Paper 501 is resource 302; a code below 199 gives a negative id, which the base Load
    // refuses.
    return PDResource::Load(paperCode - static_cast<int>(kPaperResourceBase));
}

const PDPaperInfo* PDResPaper::Info() const {
    auto* info = static_cast<const PDPaperInfo*>(data_);
    if (!info || size_ < offsetof(PDPaperInfo, resolutions)) return nullptr;
    if (info->resolutionCount < 0 ||
        size_ < offsetof(PDPaperInfo, resolutions) +
                    sizeof(PDResolutionEntry) * static_cast<DWORD>(info->resolutionCount)) {
        return nullptr;
    }
    return info;
}

PDResString::PDResString(HMODULE module) : PDResource(RT_STRING, module) {}

PDResString::~PDResString() {
    PDResString::Release();
}

BOOL PDResString::Load(int id) {
    Release();
    if (id < 0) return kFalse;
    DWORD blockSize = 0;
    auto* block = static_cast<const WCHAR*>(
        FindModuleResource(resourceModule.load(), RT_STRING, static_cast<DWORD>(id / 16 + 1),
                           UserInterfaceLanguage(), &blockSize));
    if (!block) return kFalse;
    std::size_t units = blockSize / sizeof(WCHAR), at = 0;
    // An entry is a length word followed by that many units. String 17 is entry 1 of block 2,
    // reached by stepping over string 16.
    for (int entry = 0; entry < id % 16; ++entry) {
        if (at >= units) return kFalse;
        at += 1 + block[at];
    }
    if (at >= units || block[at] == 0 || at + 1 + block[at] > units) return kFalse;
    std::size_t length = block[at];
    // The zeroed extra unit ends the text; size_ does not count it.
    text_.reset(new (std::nothrow) WCHAR[length + 1]());
    if (!text_) return kFalse;
    std::memcpy(text_.get(), block + at + 1, length * sizeof(WCHAR));
    data_ = text_.get();
    size_ = static_cast<DWORD>(length * sizeof(WCHAR));
    return kTrue;
}

void PDResString::Release() {
    text_.reset();
    PDResource::Release();
}
