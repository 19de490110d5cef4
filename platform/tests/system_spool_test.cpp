// The machine's version settings, the shutdown privilege and restart
// request, and the spooler's administration in its ANSI forms.
#include <cstring>
#include <memory>

#include "platform/spool/spool_ansi.h"
#include "platform/spool/store_spooler.h"
#include "platform/system/os_version.h"
#include "platform/system/shutdown.h"
#include "platform/tests/machine_fixture.h"

namespace {

using SystemTest = MachineTest;

// Two printers share the driver Model, whose version 3 names the monitor LM and whose version 2
// names none. The deletion test depends on this chain: the printers hold the driver, and the
// version 3 driver holds the monitor.
class AnsiSpoolTest : public MachineTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because the store is built on the inherited root_.
        MachineTest::SetUp();
        store_ = std::make_unique<StoreSpooler>(root_);
        SetSpooler(store_.get());
        // The install calls answer 0 on success. A fatal failure here also keeps the test body
        // from running on a half-filled store.
        ASSERT_EQ(store_->InstallMonitor({u"LM", u"LM.DLL"}), 0u);
        ASSERT_EQ(store_->InstallDriver({u"Model", 3, u"Windows NT x86", u"LM", {}}), 0u);
        ASSERT_EQ(store_->InstallDriver({u"Model", 2, u"Windows NT x86", u"", {}}), 0u);
        for (const char16_t* name : {u"Photo One", u"Photo Two"}) {
            ASSERT_EQ(store_->InstallPrinter({name, u"Model", u"USB001", {}, 0}), 0u);
        }
    }
    void TearDown() override {
        // SetSpooler was given a raw pointer to the object store_ owns, which dies with the
        // fixture, so the pointer is withdrawn first.
        SetSpooler(nullptr);
        MachineTest::TearDown();
    }
    std::unique_ptr<StoreSpooler> store_;
};

}  // namespace

TEST_F(SystemTest, VersionComesFromTheSettingsInBothRecordForms) {
    OSVERSIONINFOEXA extended{};
    // The caller states the size of its record, and that size tells the call whether the basic or
    // the extended form is wanted.
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExA(&extended));
    EXPECT_EQ(extended.dwPlatformId, VER_PLATFORM_WIN32_NT) << "Windows XP without settings";
    EXPECT_EQ(extended.dwMajorVersion, 5u);
    EXPECT_EQ(extended.dwMinorVersion, 1u);
    EXPECT_EQ(extended.wServicePackMajor, 3);

    std::string error;
    OsVersionSettings windows98;
    windows98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    windows98.major = 4;
    windows98.minor = 10;
    // The spaces are deliberate test data: the basic record below must return them untrimmed.
    windows98.servicePack = " A ";
    windows98.extended = false;
    ASSERT_TRUE(SaveOsVersionSettings(windows98, error)) << error;
    // The size field still names the extended form, so the refusal comes from extended = false in
    // the settings just saved.
    EXPECT_FALSE(GetVersionExA(&extended)) << "the extended record is refused";
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwMinorVersion, 10u);
    EXPECT_STREQ(basic.szCSDVersion, " A ");
    // 100 fits neither form: in Win32 the basic record alone takes 148 bytes, five 4-byte numbers
    // and 128 characters of text.
    basic.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&basic));

    std::ofstream(root_ / "system" / "os-version.json") << "{\"major\": \"five\"}";
    // Puts a valid size back, so that the damaged settings are the one reason left for the call to
    // fail.
    basic.dwOSVersionInfoSize = sizeof basic;
    EXPECT_FALSE(GetVersionExA(&basic));
    OsVersionSettings damaged;
    EXPECT_FALSE(LoadOsVersionSettings(damaged, error));
    // The message has to name the field with the wrong type, here a string where a number belongs.
    EXPECT_NE(error.find("major"), std::string::npos) << error;
}

TEST_F(SystemTest, RestartNeedsTheEnabledPrivilegeAndIsOnlyRecorded) {
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 4));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The privilege record is valid; the call fails because this token was opened with TOKEN_QUERY
    // alone.
    EXPECT_FALSE(AdjustTokenPrivileges(token, kFalse, &privileges, 0, nullptr, nullptr))
        << "opened without the right to adjust";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseTokenHandle(token);

    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    ASSERT_TRUE(AdjustTokenPrivileges(token, kFalse, &privileges, 0, nullptr, nullptr));
    // AdjustTokenPrivileges can return true without having granted everything, so the last error
    // has to be read as well.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 4));
    auto requests = RecordedRestartRequests();
    // Exactly one entry also proves that the refused call at the start of the test left no record.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flags, EWX_REBOOT);
    EXPECT_EQ(requests[0].reason, 4u);
    // With kTrue every privilege is disabled, so no privilege record has to be passed.
    EXPECT_TRUE(AdjustTokenPrivileges(token, kTrue, nullptr, 0, nullptr, nullptr));
    CloseTokenHandle(token);
    EXPECT_FALSE(
        LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid));
    ClearRestartRequests();
    EXPECT_TRUE(RecordedRestartRequests().empty());
}

TEST_F(AnsiSpoolTest, PrintersAreListedInTheTwoCallForm) {
    DWORD needed = 0, returned = 0;
    // The first call passes no buffer: it fails, but leaves in needed the byte count for the
    // second call.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The two fixed records are not the whole of it, because the strings they point to are placed
    // in the same buffer.
    ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_2A));
    std::vector<BYTE> buffer(needed);
    // One byte too few must fail as a whole. The call writes needed again, and the next call
    // relies on it still matching the size of the buffer.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed - 1, &needed,
                               &returned));
    ASSERT_TRUE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    // The records stand side by side at the front of the buffer, so the second printer is index 1.
    // Their string pointers are good while the buffer lives.
    const auto* printers = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(printers[1].pPrinterName, "Photo Two");
    EXPECT_STREQ(printers[1].pDriverName, "Model");
    EXPECT_EQ(printers[1].cJobs, 0u);
    // Level 1 is refused for its level, not for the missing buffer, which would give
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(AnsiSpoolTest, PrintersDriversAndMonitorsAreDeletedWithTheSpoolersErrors) {
    // Deletion has to run from the top of the chain down: printers, then driver, then monitor.
    // These first two attempts start too low and must change nothing.
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, "LM"));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_MONITOR_IN_USE);
    EXPECT_FALSE(DeletePrinterDriverExA(nullptr, nullptr, "Model", DPD_DELETE_SPECIFIC_VERSION, 3));
    EXPECT_EQ(GetLastError(), ERROR_PRINTER_DRIVER_IN_USE);

    for (const char* name : {"Photo One", "Photo Two"}) {
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterA(name, &printer, &access)) << name;
        EXPECT_TRUE(DeletePrinter(printer));
        // Deleting the printer does not close its handle, so a second delete fails and
        // ClosePrinter is still called.
        EXPECT_FALSE(DeletePrinter(printer)) << "the printer behind the handle is gone";
        ClosePrinter(printer);
    }
    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterA("Photo One", &none, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

    EXPECT_FALSE(DeletePrinterDriverExA("\\\\server", nullptr, "Model", 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
    // The same call was refused as in use above; with both printers gone it succeeds.
    ASSERT_TRUE(DeletePrinterDriverExA(nullptr, nullptr, "Model", DPD_DELETE_SPECIFIC_VERSION, 3));
    auto drivers = store_->EnumDrivers();
    ASSERT_EQ(drivers->size(), 1u);
    EXPECT_EQ((*drivers)[0].version, 2u) << "only version 3 went";
    // Version 2 of Model is still installed, yet a request for version 3 alone must not fall back
    // to it.
    EXPECT_FALSE(DeletePrinterDriverExA(nullptr, nullptr, "Model", DPD_DELETE_SPECIFIC_VERSION, 3));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);

    // The monitor is free now although a driver remains, because version 2 was installed without a
    // monitor name.
    EXPECT_TRUE(DeleteMonitorA(nullptr, "Windows NT x86", "LM"));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, "LM"));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINT_MONITOR);
}
