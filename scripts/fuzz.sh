#!/usr/bin/env bash
# A fuzzing campaign over every fuzz target of the project.
#   scripts/fuzz.sh [seconds] [--coverage] [--only REGEX]
# Builds the fuzzing configuration (clang, libFuzzer, AddressSanitizer + UBSan) in build/fuzz,
# runs every target for the given time (default 300 s) from a scratch copy of its seeds,
# several at once (bounded by the cores), keeps each finding with its minimised input under
# build/fuzz/campaign/findings/, and prints a table and a summary line. With --coverage it
# also builds build/fuzzcov (clang source coverage, seeds replayed without libFuzzer) and
# reports, per target, the line coverage of the project's code from the seeds alone and from
# the seeds plus the corpus the campaign grew.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
coverage=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --coverage) coverage=1 ;;
    --only) shift; only="$1" ;;
    [0-9]*) seconds="$1" ;;
    *) echo "usage: scripts/fuzz.sh [seconds] [--coverage] [--only REGEX]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh

root=$(pwd)
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHW_BUILD_FUZZ=ON -DHW_SANITIZE=ON -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=OFF >/dev/null

manifest="$build/fuzz/targets.txt"
mapfile -t lines < <(grep -E "${only:-.}" "$manifest" | sort)
[ ${#lines[@]} -gt 0 ] || { echo "no fuzz target matches" >&2; exit 2; }
targets=()
for l in "${lines[@]}"; do targets+=("${l%% *}"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

camp="$build/campaign"
rm -rf "$camp/run"
mkdir -p "$camp/run" "$camp/findings"

# One target: a scratch copy of its seeds (and of any corpus an earlier campaign grew), the
# fuzzer for the given time, then each finding minimised.
run_one() {
  local name="$1" seeds="$2" dict="$3"
  local dir="$camp/run/$name" grown="$camp/corpus/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$grown"
  [ "$seeds" != - ] && cp -r "$seeds"/. "$dir/corpus/" 2>/dev/null || true
  cp -r "$grown"/. "$dir/corpus/" 2>/dev/null || true
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
              -artifact_prefix="$dir/artifacts/")
  [ "$dict" != - ] && args+=(-dict="$dict")
  (cd "$dir" && "$build/fuzz/$name" "${args[@]}" corpus >"$dir/log.txt" 2>&1) || true
  rm -rf "$grown" && cp -r "$dir/corpus" "$grown"
  for f in "$dir"/artifacts/*; do
    [ -e "$f" ] || continue
    local base; base=$(basename "$f")
    mkdir -p "$camp/findings/$name"
    cp "$f" "$camp/findings/$name/$base"
    case "$base" in
      crash-*|leak-*|timeout-*|oom-*)
        "$build/fuzz/$name" -minimize_crash=1 -max_total_time=60 -rss_limit_mb=2048 -timeout=10 \
          -exact_artifact_path="$camp/findings/$name/$base.min" "$f" >"$camp/findings/$name/$base.log" 2>&1 || true ;;
    esac
  done
}
export -f run_one
export build camp seconds

jobs=${FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
printf '%s\n' "${lines[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2"'

total_execs=0
total_findings=0
printf '%-24s %14s %8s %8s %9s\n' target executions cov corpus findings
for name in "${targets[@]}"; do
  log="$camp/run/$name/log.txt"
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  corpus=$(find "$camp/run/$name/corpus" -type f | wc -l)
  findings=$(find "$camp/run/$name/artifacts" -type f | wc -l)
  total_execs=$((total_execs + ${execs:-0}))
  total_findings=$((total_findings + findings))
  printf '%-24s %14s %8s %8s %9s\n' "$name" "${execs:-0}" "${cov:-0}" "$corpus" "$findings"
done

if [ "$coverage" = 1 ]; then
  cov="$root/build/fuzzcov"
  CC=clang CXX=clang++ cmake -S . -B "$cov" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHW_BUILD_TESTS=OFF \
    -DHW_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_C_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" "-DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
  cmake --build "$cov" -j "$(nproc)" --target "${targets[@]}"
  profdata=$(command -v llvm-profdata || ls /usr/bin/llvm-profdata-* | head -1)
  llvmcov=$(command -v llvm-cov || ls /usr/bin/llvm-cov-* | head -1)
  echo
  printf '%-24s %16s %16s\n' target "lines (seeds)" "lines (corpus)"
  for l in "${lines[@]}"; do
    read -r name seeds _ <<<"$l"
    pct=()
    for set in seeds grown; do
      dir="$camp/cov/$name/$set"
      rm -rf "$dir" && mkdir -p "$dir/in"
      [ "$seeds" != - ] && cp -r "$seeds"/. "$dir/in/" 2>/dev/null || true
      [ "$set" = grown ] && cp -r "$camp/corpus/$name"/. "$dir/in/" 2>/dev/null || true
      LLVM_PROFILE_FILE="$dir/%p.profraw" "$cov/fuzz/$name" "$dir/in" >/dev/null 2>&1 || true
      "$profdata" merge -sparse "$dir"/*.profraw -o "$dir/all.profdata" 2>/dev/null || { pct+=("-"); continue; }
      p=$("$llvmcov" report "$cov/fuzz/$name" -instr-profile="$dir/all.profdata" \
            -ignore-filename-regex='(^/usr/|/fuzz/|/tests/)' 2>/dev/null | awk '/^TOTAL/ {print $(NF-3)}')
      pct+=("${p:--}")
    done
    printf '%-24s %16s %16s\n' "$name" "${pct[0]}" "${pct[1]}"
  done
fi

echo
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${total_execs} executions, ${total_findings} findings (build/fuzz/campaign/findings)"
[ "$total_findings" -eq 0 ]
