// CImageEffect35::Process: the print's line compensation and sharpness pass.
#include "render/image_effect.h"
#include "render/line_pipeline.h"

BOOL CImageEffect35::Process(PDImage& image16, const CEffectParams& params, int sharpRow) {
    return RunLinePipeline(image16, params, sharpRow);
}
