#!/usr/bin/env bash
# Sets up the machine, builds the program (plain optimised) and starts it.
#   scripts/run.sh [program arguments]
# It needs a display: run it on the desktop, or without one as
#   xvfb-run -a scripts/run.sh
# The interface language follows the locale (LANG=en_US.UTF-8 for English, zh_CN.UTF-8 for
# Chinese) unless the settings name one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHW_SANITIZE=OFF >/dev/null
# The program, its language libraries and the libraries it loads by name.
cmake --build "$build" -j "$(nproc)" --target Cardovex lang_libraries Morlin Plexmod ZPKArcCore

exec "$build/bin/Cardovex" "$@"
