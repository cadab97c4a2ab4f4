#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
#   scripts/test.sh                 sanitizer build (AddressSanitizer + UBSan), as CI runs it
#   scripts/test.sh --no-sanitize   plain optimised build
# Extra arguments after "--" go to ctest (for example: -- -R core_tests).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=ON
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-sanitize) sanitize=OFF ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh

if [ "$sanitize" = ON ]; then build=build/asan; else build=build/release; fi
jobs=$(nproc)

# Cache keys relative to the checkout, so every clone and worktree shares ccache's objects.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

bash scripts/configure.sh "$build" "$sanitize"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_args[@]}"
