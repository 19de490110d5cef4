// An effect parameter file read as the print preparation reads it, then used:
// the tone conversion of a small print, the density check and the line
// pipeline. What reads is written back to the same record.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "render/effect_params_text.h"
#include "render/image_effect.h"

namespace {

bool SameRecord(const CEffectParams& a, const CEffectParams& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void UseParams(const CEffectParams& params, std::uint8_t seed) {
    PDImage image8, image16;
    const RECTL rect{0, 0, 7, 5};
    FUZZ_CHECK(AllocateImage(image8, rect, 3, -1, seed));
    FUZZ_CHECK(AllocateImage(image16, rect, 6, -1, 0));
    for (LONG y = 0; y < image8.Height(); ++y)
        for (LONG x = 0; x < 3 * image8.Width(); ++x)
            image8.Line(y)[x] = static_cast<BYTE>(seed + 37 * x + 11 * y);
    FUZZ_CHECK(CImageEffect35::ConvertTo16(image8, image16, params));
    CImageEffect35::CheckDensity(image16, params.densityLimits);
    CImageEffect35 effect;
    effect.Process(image16, params, SharpnessRow(seed % 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = fuzz::ScratchFolder() / "SVR47N01.CPC";
    fuzz::WriteBytes(file, data, size);
    auto params = std::make_unique<CEffectParams>();
    params->columnFlags = 2;
    if (!CImageEffect35::LoadParams(file, *params)) return 0;

    std::string text = FormatEffectParams(*params, "header", "header");
    fuzz::WriteBytes(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto again = std::make_unique<CEffectParams>();
    again->columnFlags = 2;
    FUZZ_CHECK(CImageEffect35::LoadParams(file, *again));
    FUZZ_CHECK(SameRecord(*params, *again));
    UseParams(*params, size ? data[size / 2] : 0);
    return 0;
}
