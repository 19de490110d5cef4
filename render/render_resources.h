// The rendering library's own resource table.
#pragma once

#include "platform/module/module.h"

inline constexpr DWORD kRenderGammaResourceId = 105;

// The table exported by libSVR47NK.so; tests of the core build a table
// module from it.
const ResourceTable* RenderResourceTable();
