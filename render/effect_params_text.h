// The text form of an effect parameter record, as the parameter files hold
// it: two header lines, then 2730 data lines with the columns each line
// number calls for.
#pragma once

#include <string>
#include <string_view>

#include "render/image_effect.h"

// Writes every column the record's columnFlags select; the reals in their
// shortest form that reads back to the same value. The header texts must not
// hold line ends.
std::string FormatEffectParams(const CEffectParams& params, std::string_view header1,
                               std::string_view header2);
