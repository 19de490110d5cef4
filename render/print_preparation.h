// Prepares one print: chooses the parameter file by speed, converts the 8-bit
// print to 16-bit samples with the colour correction, checks the density of a
// SuperFine 10x15 print (falling back to the E file), and runs the line
// pipeline.
#pragma once

#include <filesystem>

#include "platform/win_types.h"
#include "render/image.h"

struct PDDevice;
struct CEffectParams;

inline constexpr const char* kFineParamFile = "SVR47N01.CPC";
inline constexpr const char* kSuperFineParamFile = "SVR47S01.CPC";
inline constexpr const char* kUltraFineParamFile = "SVR47U01.CPC";
inline constexpr const char* kFallbackParamFile = "SVR47E01.CPC";

// `speedMode` is the device's printSpeed on entry and 2 after a fallback.
// An empty `image16` is allocated here: in the block of `owner8` when that
// was made with room for it (AllocateSheet). `owner8`, when given, is the
// image that owns image8's memory: it is freed as soon as the 16-bit image
// no longer needs it (before the line pipeline), and image8 must not be used
// after the call.
BOOL PrepareImage(PDDevice* device, const PDImage& image8, PDImage& image16, int& speedMode,
                  PDImage* owner8 = nullptr);

// The first half of PrepareImage, everything before the line pipeline: the
// parameter file chosen by speed, its tone tables corrected and the print
// converted through them, and the density check with its fallback.
// `params` receives the parameters the print was converted with (their tone
// tables corrected) and `file` the name of the parameter file they came
// from. `image16` and `owner8` as for PrepareImage, except that `owner8` is
// not freed here.
BOOL ConvertPrint(PDDevice* device, const PDImage& image8, PDImage& image16, int& speedMode,
                  CEffectParams& params, const char*& file, PDImage* owner8 = nullptr);

// The driver directory: the folder of the device's module.
bool DriverDirectory(const PDDevice* device, std::filesystem::path& directory);
