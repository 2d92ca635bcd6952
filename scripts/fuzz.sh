#!/usr/bin/env bash
# Builds the libFuzzer programs (the fuzz preset: clang, every library instrumented, ASan+UBSan)
# and runs each on its seeds for a fixed time. The inputs a run finds go to a scratch folder, not
# into the seeds; a crash leaves its input in build/fuzz/crashes/ and fails the script.
#
#   scripts/fuzz.sh [SECONDS]   seconds per program, default 5
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
jobs=${JOBS:-$(nproc)}

# program, and the folder of its seeds under fuzz/corpus
targets=(
  scene_loader scene
  input_script input
  event_text event
  state_machine_graph fsm
  collector_body collector
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

crashes=build/fuzz/crashes
mkdir -p "$crashes"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  name=${targets[i]}
  seeds=fuzz/corpus/${targets[i + 1]}
  mkdir -p "$scratch/$name"
  log=$scratch/$name.log
  if build/fuzz/fuzz/fuzz_"$name" "$scratch/$name" "$seeds" -max_total_time="$seconds" \
      -timeout=10 -artifact_prefix="$crashes/$name-" >"$log" 2>&1; then
    # libFuzzer's last line: runs, coverage (edges), features and the corpus it grew.
    echo "fuzz_$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | tr -s '\t ' ' ')"
  else
    echo "fuzz_$name: FAILED"
    tail -n 60 "$log"
    failed=1
  fi
done
exit "$failed"
