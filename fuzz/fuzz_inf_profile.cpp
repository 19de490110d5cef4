// The profile reader as the remover reads INF files: a section and key looked
// up in the file's text, through the file call with a bounded buffer.
#include "fuzz/fuzz_check.h"
#include "platform/files/windows_path.h"
#include "platform/profile/private_profile.h"
#include "platform/system/machine_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        SetMachineRoot(fuzz::ScratchFolder() / "machine");
        std::filesystem::create_directories(DriveRoot() / "WINDOWS" / "Inf");
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [section, key] :
         {std::pair{"Version", "Class"}, std::pair{"SourceDisksFiles.x86", "SVR47NK.DLL"},
          std::pair{"", ""}}) {
        auto found = FindProfileString(text, section, key);
        if (found) FUZZ_CHECK(found->find('\n') == std::string::npos);
    }
    fuzz::WriteBytes(DriveRoot() / "WINDOWS" / "Inf" / "oem1.inf", data, size);
    char value[16];
    DWORD length = GetPrivateProfileStringA("Version", "Class", "none", value, sizeof value,
                                            "C:\\WINDOWS\\Inf\\oem1.inf");
    FUZZ_CHECK(length < sizeof value && value[length] == '\0');
    return 0;
}
