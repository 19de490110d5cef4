#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and prints the
# bundled colour chart on 4x6 paper with the synthetic calibration: the
# printer's byte stream goes to sample.prn, what the printer receives to
# sample-preview.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
build/release/bin/svr47 print --paper 4x6 samples/chart-4x6.png -o sample.prn \
  --preview sample-preview.png
build/release/bin/svr47 decode sample.prn
