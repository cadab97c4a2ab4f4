#!/usr/bin/env bash
# The benchmarks of the waits a user sees, this commit against an earlier one, side by side:
# both are built (the earlier one in a worktree of its own, with this commit's bench/ laid over
# it so both run the same benchmarks), then each benchmark runs in rounds that alternate
# between the two, and the table gives best / median / worst per figure with the machine's load.
#
#   bash scripts/bench_compare.sh [EARLIER_COMMIT[,EARLIER_COMMIT...]] [ROUNDS]   (default: HEAD~1, 5)
#
# Several earlier commits, comma-separated, each get a worktree and a column of their own.
# BENCH_AA=1 (or AA=1) adds a column "this-aa" that runs this commit's build again, an A/A
# pair whose spread beside "this" is the noise every other difference must stand out of. The
# filtered card reading is also timed held to one core (ONE_CORE, default the last), where
# threads cannot help.
#
# Needs a display for the start figures: run under xvfb-run -a -s "-screen 0 1280x1024x24".
# START_SKIP=side[,side...] leaves those sides out of the start figures (a build that shows no
# usable list within the start benchmark's two minutes would spend them on every run).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE_REV=${1:-HEAD~1}
ROUNDS=${2:-5}
OUT=${BENCH_COMPARE_OUT:-$ROOT/build/bench-compare}
BASE_TREE=${BENCH_BASE_TREE:-$ROOT/build/bench-base}
JOBS=${JOBS:-4}
mkdir -p "$OUT"

IFS=, read -r -a BASE_REVS <<<"$BASE_REV"
SIDES=()
declare -A BIN=([this]="$ROOT/build/release")
build() {
  local tree=$1 extra=${2:-}
  ( cd "$tree"
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    # Older trees have no configure script: the same configuration, spelt out.
    [ -f build/release/build.ninja ] ||
      cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHW_SANITIZE=OFF >/dev/null
    # shellcheck disable=SC2086
    cmake --build build/release -j"$JOBS" --target $TARGETS $extra >"$OUT/build-$(basename "$tree").log" 2>&1 )
}
# The program folder (with the libraries it loads at run time) and the benchmarks; the start
# benchmark and its probe of this commit time every program.
TARGETS="Cardovex Plexmod Morlin ZPKArcCore lang_libraries acquisition_bench record_list_bench record_view_bench"
echo "building $(git -C "$ROOT" rev-parse --short HEAD) (this)"
build "$ROOT" "start_bench start_probe"
for rev in "${BASE_REVS[@]}"; do
  sha=$(git -C "$ROOT" rev-parse "$rev")
  side=${sha:0:7}
  tree=$BASE_TREE-$side
  if [ ! -e "$tree/.git" ]; then
    git -C "$ROOT" worktree add --detach "$tree" "$sha"
  else
    git -C "$tree" checkout -q --detach "$sha"
  fi
  # The same benchmarks on every side: this commit's, built against the earlier code.
  git -C "$tree" checkout -q -- bench
  cp -r "$ROOT"/bench/. "$tree"/bench/
  # The start benchmark and its probe are this commit's alone: they time every side's program.
  : >"$tree/bench/start_bench.cmake"
  echo "building $side (earlier)"
  if ! build "$tree"; then
    # This commit's benchmarks may call what the earlier code does not have yet: that side
    # then runs its own benchmarks (the start benchmark, which only times the program, stays
    # this commit's), and its column is named so.
    cp "$OUT/build-$(basename "$tree").log" "$OUT/build-$(basename "$tree")-overlaid.log"
    echo "  this commit's benchmarks do not build there: $side runs its own (see $OUT/build-$(basename "$tree")-overlaid.log)"
    git -C "$tree" checkout -q -- bench
    : >"$tree/bench/start_bench.cmake"
    build "$tree"
    side="$side-own"
  fi
  SIDES+=("$side")
  BIN[$side]="$tree/build/release"
done
SIDES+=(this)
if [ "${BENCH_AA:-${AA:-0}}" = 1 ]; then
  SIDES+=(this-aa)
  BIN[this-aa]=${BIN[this]}
fi
ONE_CORE=${ONE_CORE:-$(( $(nproc) - 1 ))}
load() { cut -d' ' -f1-3 /proc/loadavg; }
: >"$OUT/load.txt"
export RECORD_LIST_BENCH_FOLDERS="$OUT/record-folders"
mkdir -p "$RECORD_LIST_BENCH_FOLDERS"
# The record view's folder of 100,000 records, made once by the first side that runs.
export RECORD_VIEW_BENCH_FOLDERS="$OUT/view-folders"
mkdir -p "$RECORD_VIEW_BENCH_FOLDERS"
# The shared folder of 100,000 records is made by this commit's code: an older save that lists
# the folder each time would take most of an hour to fill it.
"${BIN[this]}/bench/record_list_bench" --benchmark_filter='BM_ListFromDatabase/100000' >/dev/null 2>&1
for round in $(seq 1 "$ROUNDS"); do
  # Each round starts with another side: a side runs while the one before it still has its
  # writes on their way to the disk, and no side should always follow the same one.
  shift_by=$(( (round - 1) % ${#SIDES[@]} ))
  order=("${SIDES[@]:shift_by}" "${SIDES[@]:0:shift_by}")
  for side in "${order[@]}"; do
    echo "round $round $side: load $(load)" | tee -a "$OUT/load.txt"
    "${BIN[$side]}/bench/acquisition_bench" --benchmark_filter='BM_AreaCard48hTwelveLead|BM_AreaCardFilters/(0|3)/' \
      --benchmark_format=json >"$OUT/acq-$side-$round.json" 2>/dev/null
    taskset -c "$ONE_CORE" "${BIN[$side]}/bench/acquisition_bench" --benchmark_filter='BM_AreaCardFilters/3/' \
      --benchmark_format=json >"$OUT/acq1-$side-$round.json" 2>/dev/null
    "${BIN[$side]}/bench/record_list_bench" \
      --benchmark_filter='BM_(SaveOneRecord|SlowestOf1000Saves|ListByFolderScan|ListFromDatabase)/100000' \
      --benchmark_format=json >"$OUT/list-$side-$round.json" 2>/dev/null
    "${BIN[$side]}/bench/record_view_bench" \
      --benchmark_filter='BM_(SaveOneRecordShown|AppendBatchShown|SearchShown|StartReading[A-Za-z]*|Acquisition[A-Za-z]*)/100000' \
      --benchmark_format=json >"$OUT/view-$side-$round.json" 2>/dev/null
  done
done
start_args=(--rounds "$ROUNDS" --keep "$OUT/start" --record-folder "$RECORD_LIST_BENCH_FOLDERS/100000")
IFS=, read -r -a START_SKIPPED <<<"${START_SKIP:-}"
for side in "${SIDES[@]}"; do
  [[ " ${START_SKIPPED[*]} " == *" $side "* ]] && continue
  start_args+=("$side=${BIN[$side]}/bin")
done
echo "start, database on: load $(load)" | tee -a "$OUT/load.txt"
"${BIN[this]}/bench/start_bench" --db on --options --search "${start_args[@]}" >"$OUT/start-db-on.txt"
echo "start, database off: load $(load)" | tee -a "$OUT/load.txt"
"${BIN[this]}/bench/start_bench" --db off "${start_args[@]}" >"$OUT/start-db-off.txt"
echo "end: load $(load)" | tee -a "$OUT/load.txt"

python3 - "$OUT" "$ROUNDS" "${SIDES[@]}" <<'PY'
import json, sys, statistics, glob, os
out, rounds, sides = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
figures = [
    ("acq", "BM_AreaCard48hTwelveLead", "bytes_per_second", 1e-6, "card 48 h 12-lead, filters off (MB/s)"),
    ("acq", "BM_AreaCardFilters/0", "bytes_per_second", 1e-6, "card 6 h, filters off (MB/s)"),
    ("acq", "BM_AreaCardFilters/3", "bytes_per_second", 1e-6, "card 6 h, notch + baseline (MB/s)"),
    ("acq1", "BM_AreaCardFilters/3", "bytes_per_second", 1e-6, "card 6 h, notch + baseline, one core (MB/s)"),
    ("list", "BM_SaveOneRecord/100000", "real_time", 1, "save in 100,000-file folder, mean (ms)"),
    ("list", "BM_SlowestOf1000Saves/100000", "slowest_ms", 1, "slowest of 1,000 saves there (ms)"),
    ("list", "BM_ListByFolderScan/100000", "real_time", 1, "list 100,000 by scanning (ms)"),
    ("list", "BM_ListFromDatabase/100000", "real_time", 1, "list 100,000 from the database (ms)"),
    ("view", "BM_SaveOneRecordShown/100000", "real_time", 1, "window held for a save at 100,000 listed (ms)"),
    ("view", "BM_AppendBatchShown/100000", "real_time", 1, "window held for a batch of 2,048 at 100,000 listed (ms)"),
    ("view", "BM_SearchShown/100000", "real_time", 1, "a search at 100,000 listed, its Enter (ms CPU)"),
    ("view", "BM_StartReadingLongestHold/100000", "longest_ms", 1, "start's reading of 100,000: longest hold of the window (ms CPU)"),
    ("view", "BM_StartReadingBatchHolds/100000", "first_batch_ms", 1, "start's reading: a batch at its start (ms CPU)"),
    ("view", "BM_StartReadingBatchHolds/100000", "last_batch_ms", 1, "start's reading: a batch at its end (ms CPU)"),
    ("view", "BM_AcquisitionPageStart/100000", "real_time", 1, "acquisition's last page at 100,000, its start (ms CPU)"),
    ("view", "BM_AcquisitionCompletion/100000", "real_time", 1, "acquisition's last page, its completion (ms CPU)"),
    ("view", "BM_AcquisitionOk/100000", "real_time", 1, "acquisition's OK at 100,000 listed (ms CPU)"),
]
def values(kind, side, name, field, scale):
    v = []
    for r in range(1, rounds + 1):
        try:
            data = json.load(open(f"{out}/{kind}-{side}-{r}.json"))
        except Exception:
            continue
        for b in data.get("benchmarks", []):
            if b["name"].split("/real_time")[0].split("/iterations")[0] == name and b.get("run_type") != "aggregate":
                if field in b: v.append(b[field] * scale)
    return v
def fmt(v, higher):
    if not v: return "-"
    best, worst = (max(v), min(v)) if higher else (min(v), max(v))
    return f"{best:.1f} / {statistics.median(v):.1f} / {worst:.1f}"
print(f"| figure (best / median / worst of {rounds}) | " + " | ".join(sides) + " |")
print("|---|" + "---|" * len(sides))
for kind, name, field, scale, label in figures:
    higher = field == "bytes_per_second"
    print(f"| {label} | " + " | ".join(fmt(values(kind, s, name, field, scale), higher) for s in sides) + " |")
for f in ("start-db-on.txt", "start-db-off.txt"):
    print()
    print(open(os.path.join(out, f)).read().rstrip())
print()
print("load (1, 5, 15 min):")
print(open(os.path.join(out, "load.txt")).read().rstrip())
PY
