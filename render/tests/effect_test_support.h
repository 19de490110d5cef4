// Shared pieces of the print preparation tests: a scratch folder, parameter
// records and files, and image helpers.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "render/effect_params_text.h"
#include "render/image.h"
#include "render/image_effect.h"

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "svr47-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::unique_ptr<CEffectParams> ZeroParams(int columnFlags = 2) {
    auto p = std::make_unique<CEffectParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->columnFlags = columnFlags;
    return p;
}

// Parameters under which the line pipeline hands every sample on unchanged:
// no history, line or sharpness terms, unit gains, no offsets. The tone
// tables are base + level, so the file a print was prepared from shows in it.
inline std::unique_ptr<CEffectParams> TransparentParams(int toneBase) {
    auto p = ZeroParams();
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 256; ++j) p->toneTable[c][j] = static_cast<WORD>(toneBase + j);
    }
    for (double& v : p->coverageTable) v = 1.0;
    for (double& v : p->endGain) v = 1.0;
    p->levelFilter[0] = p->levelFilter[1] = 1.0;
    return p;
}

// Fills an 8-bit image with pseudo-random bytes (a fixed sequence).
inline void FillNoise(PDImage& image, unsigned seed) {
    const std::size_t lineBytes = static_cast<std::size_t>(image.Width()) * 3;
    for (LONG y = 0; y < image.Height(); ++y) {
        BYTE* line = image.Line(y);
        for (std::size_t i = 0; i < lineBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            line[i] = static_cast<BYTE>(seed >> 23);
        }
    }
}

inline WORD Sample16(const PDImage& image, LONG x, LONG y, int c) {
    WORD v;
    std::memcpy(&v, image.Line(y) + 6 * x + 2 * c, 2);
    return v;
}
