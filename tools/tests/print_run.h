// Runs the real `svr47 print` from tests and makes the photos it reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace print_test {

namespace fs = std::filesystem;

struct Page {
    int width, height;
    std::vector<BYTE> rgb;  // top line first
};

inline Page RandomPage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Page page{width, height, std::vector<BYTE>(static_cast<std::size_t>(width) * height * 3)};
    // Smooth areas with noise, like a photo, and a few pure whites.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int base = (x * (c + 1) / 7 + y / (c + 3)) & 0xFF;
                int v = (x / 100 + y / 100) % 5 == 0 ? 255 : base + int(random() % 9) - 4;
                page.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<BYTE>(std::clamp(v, 0, 255));
            }
    return page;
}

inline void WritePpm(const fs::path& path, const Page& page) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << page.width << " " << page.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(page.rgb.data()), static_cast<long>(page.rgb.size()));
}

inline std::string Path(const fs::path& path) {
    return path.string();
}

inline std::vector<BYTE> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `svr47 print ARGUMENTS` through the shell; the exit code, -1 when it
// did not exit. `err` receives what it wrote on stderr.
inline int RunPrint(const std::string& arguments, std::string* err = nullptr) {
    fs::path errFile =
        fs::temp_directory_path() / ("svr47-print-test-" + std::to_string(getpid()) + ".err");
    std::string command =
        std::string(SVR47_BIN_DIR "/svr47 print ") + arguments + " 2> " + errFile.string();
    int status = std::system(command.c_str());
    if (err) *err = ReadText(errFile);
    fs::remove(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A test in a folder of its own, removed afterwards.
class PrintCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/svr47-print-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace print_test
