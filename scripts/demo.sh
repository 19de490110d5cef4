#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and prints the
# bundled colour chart on 4x6 paper with the synthetic calibration: the
# printer's byte stream goes to sample.prn, what the printer receives to
# sample-preview.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A compiler cache, where the machine has one, spares rebuilding.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset release "${launcher[@]}"
cmake --build --preset release -j "$(nproc)"
build/release/bin/svr47 print --paper 4x6 samples/chart-4x6.png -o sample.prn \
  --preview sample-preview.png
build/release/bin/svr47 decode sample.prn
