// A synthetic, deterministic set of the printer's data files: the colour
// table, the four effect parameter files and the overcoat pattern. Values are
// plausible for the printer (falling tone curves, mild compensation, a 10x15
// density check) so that printing works without the printer's own files;
// those can replace them at any time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kDefaultCalibrationSeed = 47;

struct CalibrationFile {
    std::string name;
    std::string bytes;
};

// The six files, in a fixed order; the same seed gives the same bytes.
std::vector<CalibrationFile> SyntheticCalibration(std::uint32_t seed);
