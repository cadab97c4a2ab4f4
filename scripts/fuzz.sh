#!/usr/bin/env bash
# A fuzzing campaign over every fuzz target of the project.
# Builds the fuzzing configuration (clang, libFuzzer, AddressSanitizer + UBSan) in build/fuzz,
# runs every target for the given time from a scratch copy of its seeds, several at once,
# keeps each finding with its minimised input under build/fuzz/campaign/findings/, and
# prints a table (executions, coverage at start and end, corpus, findings) and a summary
# line. Each target runs in libFuzzer's fork mode: a finding is kept and the target goes on
# fuzzing until its time is up. With --coverage it also builds build/fuzzcov (clang source
# coverage, seeds replayed without libFuzzer) and reports the line coverage of each reader
# file a target names (its READERS), from the seeds alone and from the seeds plus the grown
# corpus, with the shared libraries the target loads counted in.
# The run fails when any target does not start, runs no input or has a finding, and when
# the whole run executes nothing: a campaign that checked nothing must not pass.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat >&2 <<'EOF'
usage: scripts/fuzz.sh [seconds] [--coverage] [--only REGEX]
  seconds       how long each target runs (default 300)
  --coverage    also line coverage per reader file, from the seeds and from the grown corpus
  --only REGEX  only the targets whose name matches REGEX
environment:
  FUZZ_JOBS     how many targets run at once (default: the cores less one)
EOF
  exit 2
}

seconds=300
coverage=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --coverage) coverage=1 ;;
    --only) [ $# -ge 2 ] || usage; shift; only="$1" ;;
    [0-9]*) seconds="$1" ;;
    *) usage ;;
  esac
  shift
done

bash scripts/setup.sh

# Cache keys relative to the checkout, so every clone and worktree shares ccache's objects.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

root=$(pwd)
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHW_BUILD_FUZZ=ON -DHW_SANITIZE=ON -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=OFF >/dev/null

# Manifest lines: name, seed folder, dictionary, reader files (comma-separated), sanitizer
# options, separated by tabs (paths may hold blanks); "-" where there is none.
manifest="$build/fuzz/targets.txt"
lines=()
targets=()
while IFS= read -r line; do
  name=${line%%$'\t'*}
  [ -n "$name" ] || continue
  if [ -z "$only" ] || [[ "$name" =~ $only ]]; then lines+=("$line") && targets+=("$name"); fi
done < <(sort -u "$manifest")
[ ${#lines[@]} -gt 0 ] || { echo "no fuzz target matches" >&2; exit 2; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

camp="$build/campaign"
rm -rf "$camp/run"
mkdir -p "$camp/run" "$camp/findings"

# One target: a scratch copy of its seeds (and of any corpus an earlier campaign grew), the
# fuzzer for the given time in fork mode (crashes, leaks, timeouts and out-of-memory inputs
# are kept as artifacts and the fuzzing goes on), then each finding minimised.
# libFuzzer starts its fork-mode jobs and its minimiser through the shell with the arguments
# joined by blanks, unquoted: everything it is given is named from the target's own folder,
# which the jobs inherit, so no path it passes on holds the checkout's blanks.
run_one() {
  local name="$1" seeds="$2" dict="$3" san="${5:--}"
  local dir="$camp/run/$name" grown="$camp/corpus/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/minimised" "$grown"
  [ "$seeds" != - ] && cp -r "$seeds"/. "$dir/corpus/" 2>/dev/null || true
  cp -r "$grown"/. "$dir/corpus/" 2>/dev/null || true
  ln -sfn "$build/fuzz/$name" "$dir/target"
  local asan="${ASAN_OPTIONS:-}"
  [ "$san" != - ] && asan="${asan:+$asan:}$san"
  local args=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds"
              -rss_limit_mb=2048 -timeout=10 -artifact_prefix=artifacts/)
  [ "$dict" != - ] && cp "$dict" "$dir/dict.txt" && args+=(-dict=dict.txt)
  cd "$dir" || return
  # The inputs as they start, for the coverage at start.
  ASAN_OPTIONS="$asan" ./target -runs=0 corpus >start.txt 2>&1 || true
  ASAN_OPTIONS="$asan" ./target "${args[@]}" corpus >log.txt 2>&1 || true
  rm -rf "$grown" && cp -r corpus "$grown"
  for f in artifacts/*; do
    [ -e "$f" ] || continue
    local base; base=$(basename "$f")
    mkdir -p "$camp/findings/$name"
    cp "$f" "$camp/findings/$name/$base"
    case "$base" in
      # Bounded from outside too: minimising an input that stops timing out can go on
      # without end.
      crash-*|leak-*|timeout-*|oom-*)
        ASAN_OPTIONS="$asan" timeout -k 10 120 ./target -minimize_crash=1 -max_total_time=60 -rss_limit_mb=2048 -timeout=10 \
          -exact_artifact_path="minimised/$base.min" "$f" >"$camp/findings/$name/$base.log" 2>&1 || true
        [ -e "minimised/$base.min" ] && cp "minimised/$base.min" "$camp/findings/$name/" ;;
    esac
  done
}
export -f run_one
export build camp seconds

jobs=${FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
# Each target's five fields, NUL-separated, so no path is cut at a blank.
for l in "${lines[@]}"; do
  IFS=$'\t' read -r name seeds dict readers san <<<"$l"
  printf '%s\0' "$name" "$seeds" "$dict" "$readers" "${san:--}"
done | xargs -0 -n 5 -P "$jobs" bash -c 'run_one "$@"' run_one

# The last figure a libFuzzer log gives for a statistic ("cov: N", "corp: N"), and the number
# of inputs run: fork mode counts them in its "#N:" status lines.
last_stat() { grep -oE "$1: [0-9]+" "$2" 2>/dev/null | tail -1 | grep -oE '[0-9]+$' || true; }

total_execs=0
total_findings=0
idle=()
printf '%-28s %14s %10s %10s %8s %9s\n' target executions "cov start" "cov end" corpus findings
for name in "${targets[@]}"; do
  log="$camp/run/$name/log.txt"
  execs=$(grep -oE '^#[0-9]+' "$log" 2>/dev/null | tail -1 | tr -d '#' || true)
  # libFuzzer names its seed first thing; a target whose options or start-up failed never
  # gets there.
  if ! grep -q '^INFO: Seed: ' "$log" 2>/dev/null; then
    idle+=("$name (did not start: $(grep -m1 -E 'ERROR|error' "$log" 2>/dev/null || echo 'no log'))")
  elif [ "${execs:-0}" -eq 0 ]; then
    idle+=("$name (ran no input)")
  fi
  start=$(last_stat cov "$camp/run/$name/start.txt")
  cov=$(last_stat cov "$log")
  corpus=$(find "$camp/run/$name/corpus" -type f | wc -l)
  findings=$(find "$camp/run/$name/artifacts" -type f | wc -l)
  total_execs=$((total_execs + ${execs:-0}))
  total_findings=$((total_findings + findings))
  printf '%-28s %14s %10s %10s %8s %9s\n' "$name" "${execs:-0}" "${start:-0}" "${cov:-0}" "$corpus" "$findings"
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
  # The project's shared libraries (the card library, the archive engine): a target that
  # links or loads one has its lines counted too.
  mapfile -t libs < <(find "$cov" -maxdepth 2 -name '*.so' -type f | sort)
  echo
  printf '%-28s %-48s %16s %16s\n' target "reader file" seeds corpus
  for l in "${lines[@]}"; do
    IFS=$'\t' read -r name seeds _ readers _ <<<"$l"
    declare -A pct=()
    for set in seeds grown; do
      dir="$camp/cov/$name/$set"
      rm -rf "$dir" && mkdir -p "$dir/in"
      [ "$seeds" != - ] && cp -r "$seeds"/. "$dir/in/" 2>/dev/null || true
      [ "$set" = grown ] && cp -r "$camp/corpus/$name"/. "$dir/in/" 2>/dev/null || true
      LLVM_PROFILE_FILE="$dir/%p-%m.profraw" "$cov/fuzz/$name" "$dir/in" >/dev/null 2>&1 || true
      "$profdata" merge -sparse "$dir"/*.profraw -o "$dir/all.profdata" 2>/dev/null || continue
      objects=()
      for so in "${libs[@]}"; do objects+=(-object "$so"); done
      # Per reader file, or over all of the project's code when the target names none.
      # Files are told apart after their paths are made plain: a ccache base folder makes them
      # relative to the build folder ("build/fuzzcov/../../core/..."), which would look like
      # the build's own files.
      "$llvmcov" export -summary-only -instr-profile="$dir/all.profdata" "$cov/fuzz/$name" "${objects[@]}" \
        -ignore-filename-regex='^/usr/' 2>/dev/null >"$dir/summary.json" || continue
      while IFS=$'\t' read -r file p; do pct["$file/$set"]="$p"; done < <(python3 - "$dir/summary.json" "$root" "$readers" <<'PY'
import json, os, sys
data, root, readers = json.load(open(sys.argv[1]))["data"][0], sys.argv[2], sys.argv[3]
files = {}
for f in data["files"]:
    rel = os.path.relpath(os.path.normpath(f["filename"]), root)
    if rel.startswith("..") or rel.split("/")[0] in ("fuzz", "build") or "/tests/" in f"/{rel}":
        continue
    files[rel] = f["summary"]["lines"]
if readers == "-":
    count = sum(s["count"] for s in files.values())
    covered = sum(s["covered"] for s in files.values())
    print(f"(all project code)\t{100.0 * covered / max(count, 1):.1f}%")
else:
    for r in readers.split(","):
        s = files.get(r)
        print(f"{r}\t" + (f"{s['percent']:.1f}% of {s['count']}" if s else "-"))
PY
)
    done
    if [ "$readers" = - ]; then files=("(all project code)"); else IFS=, read -r -a files <<<"$readers"; fi
    for f in "${files[@]}"; do
      printf '%-28s %-48s %16s %16s\n' "$name" "$f" "${pct[$f/seeds]:--}" "${pct[$f/grown]:--}"
    done
    unset pct
  done
fi

echo
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${total_execs} executions, ${total_findings} findings (build/fuzz/campaign/findings)"
status=0
for t in "${idle[@]}"; do echo "fuzz: $t" >&2; status=1; done
if [ "$total_execs" -eq 0 ]; then echo "fuzz: the run executed nothing" >&2; status=1; fi
[ "$total_findings" -eq 0 ] || status=1
exit "$status"
