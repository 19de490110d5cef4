// The uninstaller without its dialog: one run of the uninstall for the one
// model, its message printed instead of shown. Exit codes: 0 success, 1
// failure (an unsupported system included), 2 jobs queued.
#pragma once

#include <cstdio>

enum class RestartChoice { No, Yes };

int RunUnattended(RestartChoice restart, std::FILE* out);
