// The private profile reader and the machine's registry keys.
#include <cstring>
#include <thread>

#include "platform/profile/private_profile.h"
#include "platform/registry/registry.h"
#include "platform/tests/machine_fixture.h"

namespace {

using ProfileTest = MachineTest;
using RegistryTest = MachineTest;

// Looks up strings in one shared INF text and drives the registry calls over keys kept as folders
// on disk. The profile tests search the text in memory first, then store it as a file with the
// fixture's Put and read it back through GetPrivateProfileStringA. The registry tests create a
// key, close it, and reach it again by path, so what they find was stored and not merely held by
// an open handle. The last test plants a symbolic link among the key folders and checks that no
// call goes through it.
constexpr char kInf[] =
    "; comment line\r\n"
    "[Version]\r\n"
    "  Provider = %TREMONTANE%  \r\n"
    "Class=Printer\r\n"
    "[strings]\r\n"
    "Quoted = \"  spaced value \"\r\n"
    "Single='one'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "[TREMONTANE]\r\n"
    "\"TREMONTANE SVR47D\" = SVR47D.INSTALL\r\n"
    "[Version]\r\n"
    "Signature=second section of the name\r\n";

struct ProfileCase {
    const char* section;
    const char* key;
    const char* expected;  // null: absent
};

}  // namespace

TEST_F(ProfileTest, ValuesAreReadTheWayTheSystemReadsThem) {
    // Signature stands only under the second [Version], so its null row shows that a lookup stops
    // at the first section of that name. Outer blanks go, but a matching pair of quotes keeps
    // those inside it; Half has no closing quote and so keeps its opening one. Quotes around a key
    // belong to its name, which is why the same key without them is absent.
    const ProfileCase cases[] = {
        {"version", "PROVIDER", "%TREMONTANE%"},
        {"Version", "Class", "Printer"},
        {"Strings", "Quoted", "  spaced value "},
        {"Strings", "Single", "one"},
        {"Strings", "Half", "\"open"},
        {"Strings", "Empty", ""},
        {"TREMONTANE", "\"TREMONTANE SVR47D\"", "SVR47D.INSTALL"},
        {"TREMONTANE", "TREMONTANE SVR47D", nullptr},
        {"Version", "Signature", nullptr},
        {"Missing", "Class", nullptr},
    };
    for (const auto& c : cases) {
        auto value = FindProfileString(kInf, c.section, c.key);
        if (c.expected) {
            // An absent value must end the test here, because the next line dereferences it.
            // Empty= passes this check: it is present, with no characters.
            ASSERT_TRUE(value) << c.section << " " << c.key;
            EXPECT_EQ(*value, c.expected) << c.section << " " << c.key;
        } else {
            EXPECT_FALSE(value) << c.section << " " << c.key;
        }
    }
}

TEST_F(ProfileTest, FilesAreFoundByWindowsPathAndValuesCutToTheBuffer) {
    Put("C:\\WINDOWS\\Inf\\oem1.inf", kInf);
    // Room for seven characters and the NUL: the 12 characters of %TREMONTANE% are cut to
    // "%TREMON", and the returned count of 7 leaves the NUL out.
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileStringA("Version", "Provider", nullptr, buffer, sizeof buffer,
                                       "C:\\WINDOWS\\INF\\OEM1.INF"),
              7u);
    EXPECT_STREQ(buffer, "%TREMON");
    EXPECT_EQ(GetPrivateProfileStringA("Version", "Nothing", "dflt", buffer, sizeof buffer,
                                       "C:\\WINDOWS\\Inf\\oem1.inf"),
              4u);
    EXPECT_STREQ(buffer, "dflt");
    // With neither a file nor a default the buffer must still be written, or it would keep "dflt"
    // from the call before.
    EXPECT_EQ(GetPrivateProfileStringA("Version", "Class", nullptr, buffer, sizeof buffer,
                                       "C:\\WINDOWS\\Inf\\none.inf"),
              0u);
    EXPECT_STREQ(buffer, "");

    // A UTF-16 file with its mark, and a bare name in the Windows folder.
    std::u16string text = u"\uFEFF[Version]\r\nClass=Printer\r\n";
    // Each UTF-16 unit takes two bytes, so the length is doubled; the units are stored in the byte
    // order of the host.
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    Put("C:\\WINDOWS\\wide.ini", bytes);
    EXPECT_EQ(
        GetPrivateProfileStringA("Version", "Class", nullptr, buffer, sizeof buffer, "wide.ini"),
        7u);
    EXPECT_STREQ(buffer, "Printer");
}

TEST_F(RegistryTest, KeysAreFoundInAnyCaseAndListedInNameOrder) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Only the backslash separates levels, so the slash and the percent sign are part of one key
    // name, even though a slash cannot stand in a folder name.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\Monitors\\A/B %1 Monitor", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Created out of order, so the sorted list below cannot come from creation order. "." is a
    // valid key name but has a meaning of its own as a folder name.
    for (const char* sub : {"zeta", "Alpha", "@home", "."}) {
        HKEY child = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS)
            << sub;
        RegCloseKey(child);
    }
    const char driver[] = "SVR47NL.DLL";
    // The size counts the NUL, which the string comparison after the query relies on.
    ASSERT_EQ(RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                             sizeof driver),
              ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\monitors\\a/b %1 MONITOR", 0,
                            KEY_ALL_ACCESS, &opened),
              ERROR_SUCCESS);
    char name[50];
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumKeyA(opened, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "@home", "Alpha", "zeta"}));
    // The entry at index 1 is "@home", five letters plus the NUL, so a buffer of 5 is one short.
    EXPECT_EQ(RegEnumKeyA(opened, 1, name, 5), static_cast<LONG>(ERROR_MORE_DATA))
        << "\"@home\" and its NUL need 6";
    BYTE value[32];
    DWORD size = sizeof value, type = 0;
    ASSERT_EQ(RegQueryValueExA(opened, "DRIVER", nullptr, &type, value, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(reinterpret_cast<char*>(value), driver);
    RegCloseKey(opened);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Nothing", 0, KEY_READ, &opened),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, OnlyKeysWithoutSubkeysCanBeDeleted) {
    HKEY parent = nullptr, nested = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Monitors\\M\\Stuck\\Inner", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &nested, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(nested);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Monitors\\M", 0, KEY_ALL_ACCESS, &parent),
              ERROR_SUCCESS);
    // Stuck still holds Inner and is refused. Once Inner is deleted by its path, Stuck has no
    // subkeys and can go, and a second delete finds nothing.
    EXPECT_EQ(RegDeleteKeyA(parent, "stuck"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyA(parent, "Stuck\\INNER"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Stuck"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Stuck"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(parent);

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Monitors", 0, KEY_QUERY_VALUE, &readOnly),
              ERROR_SUCCESS);
    char name[50];
    // Index 0 exists, since M is still there; the refusal comes from the handle, which was opened
    // without the right to enumerate.
    EXPECT_EQ(RegEnumKeyA(readOnly, 0, name, sizeof name), static_cast<LONG>(ERROR_ACCESS_DENIED));
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, AKeyFolderThatIsALinkIsNeverOpenedOrDeletedThrough) {
    HKEY monitors = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Monitors", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &monitors, nullptr),
              ERROR_SUCCESS);
    auto outside = root_ / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "@values.json") << "{}";
    // The link is made directly in the file system, inside the folder of the key created above;
    // that folder must exist first.
    std::filesystem::create_directory_symlink(
        outside, MachineRegistryFolder() / "HKEY_LOCAL_MACHINE" / "Monitors" / "Linked");

    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(monitors, "Linked", 0, KEY_ALL_ACCESS, &opened),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyA(monitors, "Linked"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // Any error will do here; what counts is that New does not appear in the link's target, as
    // checked at the end.
    EXPECT_NE(RegCreateKeyExA(monitors, "Linked\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    char name[50];
    // The link is the only entry under Monitors and is not listed as a subkey either.
    EXPECT_EQ(RegEnumKeyA(monitors, 0, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    RegCloseKey(monitors);
    EXPECT_TRUE(std::filesystem::exists(outside / "@values.json"));
    EXPECT_FALSE(std::filesystem::exists(outside / "New"));
}
