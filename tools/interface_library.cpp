/*
 * Loads a shared library, looks up two functions in it by name, and asks one of them whether a
 * job's settings may print. Load returns an object only when both functions were found, so
 * DriverAcceptsJob calls through the table without a null check. Each question opens its own
 * in-memory printer, because the query carries a printer handle.
 */
#include "tools/interface_library.h"

#include "platform/text/utf16.h"
#include "printhost/devmode_fields.h"

namespace {

constexpr char kLibraryName[] = "libSVR47NU.so";
constexpr int kModelNameString = 16;
constexpr char16_t kModelPrinterName[] = u"SVR47D";

}  // namespace

std::unique_ptr<InterfaceLibrary> InterfaceLibrary::Load(const std::filesystem::path& path,
                                                         std::string& error) {
    std::filesystem::path library = path;
    std::error_code ec;
    // A folder "drv" becomes "drv/libSVR47NU.so". With the error code a missing path counts as no
    // folder instead of throwing, and the load below reports it.
    if (std::filesystem::is_directory(library, ec)) library /= kLibraryName;
    auto loaded = std::make_unique<InterfaceLibrary>();
    loaded->module_ = LoadLibraryPath(library);
    if (!loaded->module_) {
        error = library.string() + ": cannot be loaded";
        return nullptr;
    }
    auto& e = loaded->entryPoints_;
    e.devQueryPrintEx = reinterpret_cast<decltype(e.devQueryPrintEx)>(
        GetModuleSymbol(loaded->module_, "DevQueryPrintEx"));
    e.deviceCapabilities = reinterpret_cast<decltype(e.deviceCapabilities)>(
        GetModuleSymbol(loaded->module_, "DrvDeviceCapabilities"));
    // Returning null here destroys loaded, whose destructor frees the module.
    if (!e.devQueryPrintEx || !e.deviceCapabilities) {
        error = library.string() + ": not the interface library (entry points missing)";
        return nullptr;
    }
    return loaded;
}

InterfaceLibrary::~InterfaceLibrary() {
    if (module_) FreeLibraryModule(module_);
}

std::unique_ptr<ScopedSpooler> OpenModelPrinter() {
    auto session = std::make_unique<ScopedSpooler>(OnePrinterSpooler(
        kModelPrinterName, Utf8ToUtf16(EnglishString(kModelNameString)), u"USB001"));
    session->Open(kModelPrinterName);
    return session;
}

bool DriverAcceptsJob(const InterfaceLibrary& library, const DEVMODEW* record,
                      std::string& message) {
    // Held until the function returns, because info carries this session's printer handle.
    const auto session = OpenModelPrinter();
    constexpr DWORD kMessageLength = 256;
    WCHAR text[kMessageLength] = {};
    // The message length counts characters, not bytes. The text starts zeroed, so a refusal that
    // writes nothing gives an empty message.
    DEVQUERYPRINT_INFO info{sizeof(DEVQUERYPRINT_INFO),
                            1,
                            session->Printer(),
                            const_cast<DEVMODEW*>(record),
                            text,
                            kMessageLength,
                            0};
    if (library.EntryPoints().devQueryPrintEx(&info)) return true;
    message = Utf16ToUtf8(text);
    return false;
}
