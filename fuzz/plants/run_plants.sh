#!/usr/bin/env bash
# Planted faults: each patch in this folder puts back a fault that a fuzz target is meant to
# find (the comment at its top says which, and its first line names the target). Each is
# applied in turn to a scratch copy of the tree under build/plants (never to the tree
# itself), the target is built there and run from its seeds and dictionary as one process
# until its first finding or the time given; then the targets of the unchanged copy run as
# long and must find nothing. Each plant's target is built first, then up to --jobs runs go at
# once (default 1; each run is one process). With --without-finders every seed that finds the plant on its
# own is left out of that plant's run first, so what is timed is mutation reaching the fault. A table gives the time each plant took to be found. CI does not
# run this: it takes up to the given time per plant and per target.
set -euo pipefail
cd "$(dirname "$0")/../.."

usage() {
  echo "usage: fuzz/plants/run_plants.sh [seconds] [--only REGEX] [--without-finders] [--jobs N]  (default 600 s; REGEX picks plants)" >&2
  exit 2
}
seconds=600
only=""
without=0
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --only) [ $# -ge 2 ] || usage; shift; only="$1" ;;
    --without-finders) without=1 ;;
    --jobs) [ $# -ge 2 ] || usage; shift; jobs="$1" ;;
    [0-9]*) seconds="$1" ;;
    *) usage ;;
  esac
  shift
done

root=$(pwd)
work="$root/build/plants"
tree="$work/tree"
build="$tree/build/fuzz"
mapfile -t plants < <(ls "$root"/fuzz/plants/*.patch | sort)

# The tree as it is now, uncommitted changes included, without any build.
rm -rf "$tree" "$work/run"
mkdir -p "$tree" "$work/run"
git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' | tar --null -T - -cf - | tar -x -C "$tree"
export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHW_BUILD_FUZZ=ON -DHW_SANITIZE=ON -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=OFF >/dev/null

# One run of a target's binary from its seeds and dictionary: until its first finding or the
# time. Writes to the run's folder a line: the seconds it ran, the inputs it ran, the number
# of findings and the first line the finding wrote.
run_target() {
  local target="$1" binary="$2" dir="$3" finders="${4:-}"
  local line seeds dict san
  line=$(grep -P "^$target\t" "$build/fuzz/targets.txt" | head -1)
  IFS=$'\t' read -r _ seeds dict _ san <<<"$line"
  mkdir -p "$dir/corpus" "$dir/seeds" "$dir/artifacts"
  [ "$seeds" != - ] && cp -r "$seeds"/. "$dir/seeds/"
  local asan="${ASAN_OPTIONS:-}"
  [ "${san:--}" != - ] && asan="${asan:+$asan:}$san"
  if [ "$finders" = without ]; then
    local seed
    for seed in "$dir"/seeds/*; do
      (cd "$dir" && ASAN_OPTIONS="$asan" timeout 60 "$binary" "$seed" >/dev/null 2>&1) ||
        { echo "left out: $(basename "$seed")" >>"$dir/left-out.txt"; rm -f "$seed"; }
    done
  fi
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=artifacts/ -print_final_stats=1)
  [ "$dict" != - ] && cp "$dict" "$dir/dict.txt" && args+=(-dict=dict.txt)
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && ASAN_OPTIONS="$asan" "$binary" "${args[@]}" corpus seeds >log.txt 2>&1) || true
  end=$(date +%s.%N)
  local execs finding
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$dir/log.txt" | grep -oE '[0-9]+$' | tail -1 || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$dir/log.txt" | tail -1 | tr -d '#' || true)
  finding=$(grep -v ': input skipped' "$dir/log.txt" | grep -m1 -E '^(recovery walks|card session): |ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)' || true)
  printf '%.1f\t%s\t%s\t%s\n' "$(awk "BEGIN { print $end - $start }")" "${execs:-0}" "$(find "$dir/artifacts" -type f | wc -l)" "$finding" >"$dir/result"
}

# The runs, in the background, never more than $jobs at once.
start_run() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$@" &
}

# Every plant's target built and kept aside, the tree unchanged after each.
names=()
targets=()
for patch in "${plants[@]}"; do
  name=$(basename "$patch" .patch)
  [ -z "$only" ] || [[ "$name" =~ $only ]] || continue
  target=$(sed -n 's/^# target: //p' "$patch" | head -1)
  [[ " ${targets[*]} " == *" $target "* ]] || targets+=("$target")
  (cd "$tree" && patch -s -p1 --no-backup-if-mismatch <"$patch")
  cmake --build "$build" -j3 --target "$target" >"$work/run/build-$name.txt" 2>&1 || {
    (cd "$tree" && patch -s -R -p1 --no-backup-if-mismatch <"$patch"); echo "plant $name: build failed" >&2; exit 1; }
  mkdir -p "$work/run/$name"
  cp "$build/fuzz/$target" "$work/run/$name/$target"
  (cd "$tree" && patch -s -R -p1 --no-backup-if-mismatch <"$patch")
  names+=("$name	$target")
done
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j3 --target "${targets[@]}" >"$work/run/build-unplanted.txt" 2>&1
fi

for entry in "${names[@]}"; do
  IFS=$'\t' read -r name target <<<"$entry"
  start_run "$target" "$work/run/$name/$target" "$work/run/$name" "$([ "$without" = 1 ] && echo without)"
done
for target in "${targets[@]}"; do
  start_run "$target" "$build/fuzz/$target" "$work/run/unplanted-$target"
done
wait

results=()
for entry in "${names[@]}"; do
  IFS=$'\t' read -r name target <<<"$entry"
  results+=("$name	$target	$(cat "$work/run/$name/result")")
done
unplanted=()
for target in "${targets[@]}"; do
  unplanted+=("$target	$(cat "$work/run/unplanted-$target/result")")
done

echo
printf '%-34s %-26s %10s %12s  %s\n' plant target "found (s)" executions finding
status=0
for r in "${results[@]}"; do
  IFS=$'\t' read -r name target secs execs findings line <<<"$r"
  if [ "$findings" -eq 0 ]; then secs="not found"; status=1; fi
  printf '%-34s %-26s %10s %12s  %s\n' "$name" "$target" "$secs" "$execs" "${line:0:90}"
  [ ! -f "$work/run/$name/left-out.txt" ] || echo "    seeds left out: $(sed 's/^left out: //' "$work/run/$name/left-out.txt" | paste -sd' ')"
done
echo
printf '%-34s %10s %12s %9s\n' "unplanted target" "ran (s)" executions findings
for r in "${unplanted[@]}"; do
  IFS=$'\t' read -r target secs execs findings line <<<"$r"
  [ "$findings" -eq 0 ] || status=1
  printf '%-34s %10s %12s %9s  %s\n' "$target" "$secs" "$execs" "$findings" "${line:0:90}"
done
exit "$status"
