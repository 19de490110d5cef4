// A machine with the package installed the way its setup leaves it, built
// directly in a fresh folder for each test: spool store, Windows folder and
// registry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/spool/store_spooler.h"

// The package's INF text; `skipFile` leaves one [SourceDisksFiles.x86] row out.
std::string PackageInf(const std::string& skipFile = "");

class PackageTest : public ::testing::Test {
  protected:
    static constexpr char kDriver[] = "TREMONTANE SVR47D";
    static constexpr char kMonitor[] = "TREMONTANE SVR47D Language Monitor";
    static constexpr char kDriverFolder[] = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3";
    static constexpr char kInstallFolder[] =
        "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\TREMONTANESVR47D4ADC";
    static constexpr char kMonitorKey[] =
        "System\\CurrentControlSet\\Control\\Print\\Monitors\\TREMONTANE SVR47D Language Monitor";

    void SetUp() override;
    void TearDown() override;

    // Driver files, oem7.inf with oem7.pnf, install folder, monitor and its
    // key, driver, and the printers named.
    void InstallPackage(const std::vector<std::string>& printers = {});
    void InstallFiles();
    void InstallMonitorKey();
    void InstallSpoolerEntries(const std::vector<std::string>& printers);
    void SetOsVersion(DWORD platform, DWORD major, DWORD minor, const std::string& servicePack,
                      bool extended = true, bool readable = true);

    std::filesystem::path Put(const std::string& windowsPath, const std::string& bytes = "x");
    std::filesystem::path Local(const std::string& windowsPath) const;
    bool Exists(const std::string& windowsPath) const;
    bool KeyExists(const std::string& path) const;
    // Every file and folder of the machine with its content, and the store's
    // records: equal snapshots mean nothing was touched.
    std::string Snapshot() const;
    // What is left of the package (empty when it is all gone).
    std::vector<std::string> PackageLeftovers() const;

    std::filesystem::path root_;
    std::unique_ptr<StoreSpooler> store_;
};
