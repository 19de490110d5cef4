// The print preparation of one print: the effect parameters read from the
// speed's parameter file, the 8-to-16-bit conversion through its tone tables,
// the colour correction, the density check, and the line compensation and
// sharpness pipeline.
#pragma once

#include <filesystem>

#include "platform/win_types.h"
#include "render/image.h"

inline constexpr int kParamLines = 2730;

struct CEffectParams {
    INT columnFlags;
    INT lineOffset[3][kParamLines];
    WORD toneTable[3][256];
    double coverageTable[256];
    double historyWeightPos[128];
    double historyWeightNeg[128];
    double correctionGainPos[128];
    double correctionGainNeg[128];
    double lineWeightPos[11];
    double lineWeightNeg[11];
    double spreadWeights[4];
    INT spareInts[3];
    double levelFilter[5];
    double sharpnessKernels[72];
    double endGain[101];
    INT spareInts2[13];
    INT densityLimits[76];
};

class CImageEffect35 {
  public:
    CImageEffect35() = default;
    virtual ~CImageEffect35() = default;

    // Reads a parameter file into `params`, whose columnFlags the caller set.
    static BOOL LoadParams(const std::filesystem::path& path, CEffectParams& params);
    // Applies the colour correction (channels blue, green, red) to the tone tables.
    static void AdjustTones(CEffectParams& params, const SHORT corrections[3]);
    static BOOL ConvertTo16(const PDImage& image8, PDImage& image16, const CEffectParams& params);
    static BOOL CheckDensity(const PDImage& image16, const INT limits[76]);
    // The line compensation and sharpness pipeline, in place; sharpRow -1 for none.
    BOOL Process(PDImage& image16, const CEffectParams& params, int sharpRow);
};

// The kernel row for a sharpness setting (-1: no sharpness term).
int SharpnessRow(int sharpness);
