// A machine of its own for each test: a fresh folder as machine root, with
// the Windows folder, registry and system settings inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/windows_path.h"
#include "platform/system/machine_root.h"

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("svr47-machine-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        SetMachineRoot(root_);
    }
    void TearDown() override {
        SetMachineRoot({});
        std::error_code ec;
        // Read-only folders must be writable again before they can go.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(root_, ec);
    }

    // Writes a file at a Windows path, making its folders.
    std::filesystem::path Put(const std::string& windowsPath, const std::string& bytes = "x") {
        std::filesystem::path folder, local;
        EXPECT_EQ(CreateWindowsFolders(WindowsParent(windowsPath), folder), 0u) << windowsPath;
        local = folder / WindowsLeaf(windowsPath);
        std::ofstream(local, std::ios::binary) << bytes;
        return local;
    }
    std::filesystem::path Local(const std::string& windowsPath) {
        std::filesystem::path local;
        ResolveWindowsPath(windowsPath, local);
        return local;
    }
    bool Exists(const std::string& windowsPath) {
        std::error_code ec;
        return std::filesystem::symlink_status(Local(windowsPath), ec).type() !=
               std::filesystem::file_type::not_found;
    }

    std::filesystem::path root_;
};
