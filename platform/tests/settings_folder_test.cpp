// The writers of the system settings folder (the restart request, the version
// and user settings) change only the machine's own files there: a link or a
// second name in a file's place, or a settings folder that is a link, is
// refused, and what it leads to keeps its content.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <sstream>

#include "platform/system/os_version.h"
#include "platform/system/shutdown.h"
#include "platform/system/user_session.h"
#include "platform/tests/machine_fixture.h"

namespace {

struct Writer {
    const char* file;
    // True when written; else `error` says why.
    std::function<bool(std::string& error)> write;
    // The error is only the last error's code, not the file's problem.
    bool lastErrorOnly = false;
};

bool RequestRestart(std::string& error) {
    HANDLE token = nullptr;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
    EXPECT_TRUE(AdjustTokenPrivileges(token, kFalse, &privileges, 0, nullptr, nullptr));
    bool requested = ExitWindowsEx(EWX_REBOOT, 4);
    DWORD lastError = GetLastError();
    AdjustTokenPrivileges(token, kTrue, nullptr, 0, nullptr, nullptr);
    CloseTokenHandle(token);
    error = "last error " + std::to_string(lastError);
    return requested;
}

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"restart-requests.jsonl", RequestRestart, true},
        {"os-version.json",
         [](std::string& error) { return SaveOsVersionSettings(OsVersionSettings{}, error); },
         false},
        {"user.json",
         [](std::string& error) {
             return SaveUserSessionSettings({false, true, true}, error);
         },
         false},
    };
    return writers;
}

enum class Trap {
    FileLink,      // the file is a symbolic link to a file elsewhere
    FileHardLink,  // the file is a second name of a file elsewhere
    FolderLink,    // the settings folder is a link to a folder elsewhere
    LeftoverLink,  // a link where a replaced file is written first
};

// The name a replaced file is written under before it is renamed.
std::string LeftoverName(const char* file) {
    std::string name = ".";
    name.append(file).append(".new");
    return name;
}

std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        contents[entry.path().filename().string()] = text.str();
    }
    return contents;
}

}  // namespace

class SettingsFolderTest : public MachineTest {};

TEST_F(SettingsFolderTest, NothingIsWrittenThroughALinkInTheSettingsFolder) {
    for (const Writer& writer : Writers()) {
        for (Trap trap :
             {Trap::FileLink, Trap::FileHardLink, Trap::FolderLink, Trap::LeftoverLink}) {
            SCOPED_TRACE(std::string(writer.file) + " trap " +
                         std::to_string(static_cast<int>(trap)));
            std::error_code ec;
            std::filesystem::remove_all(root_ / "system", ec);
            std::filesystem::remove_all(root_ / "outside", ec);
            auto outside = root_ / "outside";
            std::filesystem::create_directories(outside);
            std::ofstream(outside / "precious.txt") << "the person's own\n";
            // A file of the same name stands beside it, where a linked
            // folder would send the writer.
            std::ofstream(outside / writer.file) << "kept\n";
            std::filesystem::create_directories(root_ / "system");
            auto own = root_ / "system" / writer.file;
            switch (trap) {
                case Trap::FileLink:
                    std::filesystem::create_symlink(outside / "precious.txt", own);
                    break;
                case Trap::FileHardLink:
                    std::filesystem::create_hard_link(outside / "precious.txt", own);
                    break;
                case Trap::FolderLink:
                    std::filesystem::remove(root_ / "system");
                    std::filesystem::create_directory_symlink(outside, root_ / "system");
                    break;
                case Trap::LeftoverLink:
                    std::filesystem::create_symlink(outside / "precious.txt",
                                                    root_ / "system" / LeftoverName(writer.file));
                    break;
            }
            auto before = Contents(outside);

            std::string error;
            bool written = writer.write(error);
            if (trap == Trap::LeftoverLink) {
                EXPECT_TRUE(written) << "the leftover link goes, not what it leads to: " << error;
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(own)));
            } else {
                EXPECT_FALSE(written);
                const char* why = trap == Trap::FolderLink ? "system is a symbolic link"
                                  : trap == Trap::FileLink ? "is a symbolic link"
                                                           : "is a second name of another file";
                if (writer.lastErrorOnly) {
                    EXPECT_EQ(error, "last error " + std::to_string(ERROR_ACCESS_DENIED));
                } else {
                    EXPECT_THAT(error, testing::HasSubstr(why));
                }
            }
            ClearRestartRequests();
            EXPECT_EQ(Contents(outside), before) << "nothing elsewhere written, made or removed";
        }
    }
}
