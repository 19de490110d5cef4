#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each in turn for SECONDS (default 60)
# or ten million inputs, whichever comes first,
# one at a time in one process. Each starts from its seed corpus in
# fuzz/corpus/<target>/ and grows a working corpus in build/fuzz/corpus/<target>/
# (never in the tree). An input that crashes a target, breaks one of its rules
# or passes the memory limit is kept as fuzz/crashes/<target>/crash-<sha1>
# (or leak-, oom-, timeout-); the script then ends non-zero. Replay one with
#   build/fuzz/bin/<target> fuzz/crashes/<target>/<file>
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
failed=0
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  crashes=fuzz/crashes/$target
  mkdir -p "$work" "$crashes"
  log=build/fuzz/$target.log
  # The photo loaders hold pictures of up to 600 MB by design.
  malloc_limit=512
  [ "$target" = fuzz_photo_loader ] && malloc_limit=1024
  # A raster document is drawn onto a page picture of a few megabytes.
  [ "$target" = fuzz_raster_document ] && malloc_limit=192
  echo "== $target: ${seconds}s"
  status=0
  build/fuzz/bin/"$target" -max_total_time="$seconds" -runs=10000000 -malloc_limit_mb=$malloc_limit -rss_limit_mb=$((2 * malloc_limit)) \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  grep -E "^#[0-9]+.*(DONE|INITED)|^stat::number_of_executed_units|^SUMMARY|rule broken" "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$target: the input at fault was kept in $crashes/ (log: $log)"
    failed=1
  fi
  rmdir "$crashes" 2>/dev/null || true
done
exit $failed
