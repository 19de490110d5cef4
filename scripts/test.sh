#!/usr/bin/env bash
# Installs what is needed, builds the release, the sanitizer and the clang
# configurations and runs every test in each, then replays the fuzz targets'
# seed corpora under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Every C and C++ file we own follows .clang-format, and no function is longer
# than the house allows (scripts/function-length.py): both fail fast, before
# anything is built.
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
scripts/function-length.py
jobs=$(nproc)
# A compiler cache, where the machine has one, spares rebuilding what an
# earlier run already built.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for preset in release asan; do
  cmake --preset "$preset" "${launcher[@]}"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The build with clang keeps the code free of what clang alone warns about,
# and its tests catch what one compiler's code generation hides.
cmake --preset clang "${launcher[@]}"
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"
cmake --preset fuzz "${launcher[@]}"
cmake --build --preset fuzz --target fuzz_targets -j "$jobs"
ctest --preset fuzz -j "$jobs"
