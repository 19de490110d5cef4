// File version records, the system folder and the administrator check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/module/version_info.h"
#include "platform/system/last_error.h"
#include "platform/system/user_session.h"
#include "platform/tests/machine_fixture.h"
#include "platform/text/utf16.h"

namespace {

// The record stands between unrelated bytes, so a reader has to search for its marker and stop at
// END. The number on the Translation line is also the key of the FileVersion line.
constexpr char kRecord[] =
    "binary\x01\x02SVR47-VERSIONINFO\nTranslation 041104B0\n041104B0 FileVersion 1.12.0.0\n"
    "END\nmore";

// The version text as the About page reads it: "-.--" without a record or
// translation, "*.*" without a FileVersion.
std::u16string VersionOf(const std::string& path) {
    std::u16string wide = Utf8ToUtf16(path);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
    if (size == 0) return u"-.--";
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(wide.c_str(), handle, size, block.data())) return u"-.--";
    void* value = nullptr;
    UINT length = 0;
    // The length test guards the read of a whole DWORD from value below.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return u"-.--";
    auto translation = *static_cast<DWORD*>(value);
    char key[64];
    // The low word, the language, comes first in the key and the high word, the character set,
    // second. Translation 041104B0 gives \StringFileInfo\041104B0\FileVersion.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", translation & 0xFFFF,
                  translation >> 16);
    std::u16string query = Utf8ToUtf16(key);
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) return u"*.*";
    return static_cast<const WCHAR*>(value);
}

}  // namespace

class VersionSessionTest : public MachineTest {};

TEST_F(VersionSessionTest, VersionRecordsAreReadFromTheFileByEveryName) {
    Put("C:\\WINDOWS\\system32\\SVR47NL.DLL", kRecord);
    Put("C:\\drv\\libSVR47NK.so", kRecord);
    Put("C:\\drv\\SVR47NM", "SVR47-VERSIONINFO\nTranslation 040904B0\nEND\n");
    Put("C:\\drv\\PLAIN.DLL", "no record here");
    EXPECT_EQ(VersionOf("C:\\WINDOWS\\system32\\SVR47NL.DLL"), u"1.12.0.0");
    EXPECT_EQ(VersionOf("c:\\drv\\svr47nk.dll"), u"1.12.0.0") << "lib<name>.so beside it";
    // The file was stored without an extension, yet the request for the .EXE name finds it. Its
    // record has a translation but no FileVersion.
    EXPECT_EQ(VersionOf("C:\\drv\\SVR47NM.EXE"), u"*.*");
    EXPECT_EQ(VersionOf("C:\\drv\\PLAIN.DLL"), u"-.--");
    // VersionOf returns straight after the failing call, so the last error still tells a file
    // without a record from a missing file.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(VersionOf("C:\\drv\\MISSING.DLL"), u"-.--");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(VersionSessionTest, AdministratorAndSystemFolderFollowTheUserSettings) {
    BOOL member = kFalse;
    ASSERT_TRUE(CheckAdministratorsMembership(&member));
    EXPECT_TRUE(member);
    WCHAR folder[64];
    // Success counts the characters without the terminator: 19 for C:\WINDOWS\system32. A buffer
    // that is too small gives 20, which includes it.
    EXPECT_EQ(GetSystemDirectoryW(folder, 64), 19u);
    EXPECT_EQ(std::u16string(folder), u"C:\\WINDOWS\\system32");
    EXPECT_EQ(GetSystemDirectoryW(folder, 5), 20u) << "the size it needs";

    std::string error;
    ASSERT_TRUE(SaveUserSessionSettings({false, true, false}, error)) << error;
    // A user outside the group is a successful check with the answer no. This differs from the
    // later case, where the call itself fails.
    ASSERT_TRUE(CheckAdministratorsMembership(&member));
    EXPECT_FALSE(member);
    // 0 reports that the folder could not be had; it is neither a length nor a needed size.
    EXPECT_EQ(GetSystemDirectoryW(folder, 64), 0u);
    ASSERT_TRUE(SaveUserSessionSettings({true, false, true}, error)) << error;
    EXPECT_FALSE(CheckAdministratorsMembership(&member)) << "no token: the check fails";
    EXPECT_FALSE(member);
}
