#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds (600 by default), seeded with
# the real files of ../shared/corpus, the examples and large crafted files. Findings land in
# build/fuzz/findings/<target>/; the last line of each run gives its number of runs.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# With "edits" first, runs instead long random sequences of every editing operation on the examples
# and corpus files (STEPS per file, 20000 by default) with a seed of its own, printed for a rerun:
#   scripts/fuzz.sh edits [STEPS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "edits" ]; then
  scripts/deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target app_tests examples
  seed=${3:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  echo "fuzz.sh: random edits, seed $seed"
  (cd build/release && SPARKLOOM_EDIT_STEPS=${2:-20000} SPARKLOOM_EDIT_SEED=$seed \
     tests/app_tests --gtest_filter='*EditingModel.Random*')
  exit
fi
seconds=${1:-600}
shift || true
scripts/deps.sh
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DSPARKLOOM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPARKLOOM_BUILD_BENCH=OFF -DSPARKLOOM_BUILD_EXAMPLES=OFF >/dev/null
targets=(fuzz_utf fuzz_node_library fuzz_effect_library fuzz_ale fuzz_txm fuzz_roundtrip_ale fuzz_roundtrip_json
         fuzz_images)
[ $# -gt 0 ] && targets=("$@")
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_seeds sparkloom-cli

# The readers themselves must carry coverage instrumentation, or libFuzzer runs blind.
for lib in "$build"/formats/libsparkloom_formats.a "$build"/model/libsparkloom_model.a; do
  if ! nm -A "$lib" 2>/dev/null | grep __sanitizer_cov >/dev/null; then
    echo "fuzz.sh: $lib is not instrumented for coverage" >&2
    exit 1
  fi
done

seeds="$build/seeds"
rm -rf "$seeds"
inputs=()
corpus=../shared/corpus
[ -d "$corpus" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$corpus" -type f \( -name '*.ale' -o -name '*.txm' \) -print0)
for json in examples/*.json; do
  inputs+=("$json")
  "$build/cli/sparkloom-cli" import "$json" "$build/$(basename "${json%.json}").ale" >/dev/null 2>&1 &&
    inputs+=("$build/$(basename "${json%.json}").ale")
done
"$build/tests/fuzz/fuzz_seeds" "$seeds" "${inputs[@]}"

seed_dirs() {
  case "$1" in
    fuzz_txm) echo "$seeds/txm $seeds/utf" ;;
    fuzz_utf) echo "$seeds/utf $seeds/ale $seeds/txm" ;;
    fuzz_images) echo "$seeds/images" ;;
    fuzz_roundtrip_json) echo "$seeds/json" ;;
    *) echo "$seeds/ale" ;;
  esac
}
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  limits=(-rss_limit_mb=4096)
  [ "$target" = fuzz_images ] && limits=(-rss_limit_mb=512 -malloc_limit_mb=256)
  # shellcheck disable=SC2046
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${limits[@]}" \
    -artifact_prefix="$findings/" "$work" $(seed_dirs "$target") > "$build/$target.log" 2>&1 || {
    echo "$target: finding, see $build/$target.log and $findings" >&2
    exit 1
  }
  echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$') runs in ${seconds} s, no finding"
done
