#!/usr/bin/env bash
# Sets up the machine, builds the program folder and the tools (plain optimised) and starts
# the program. The build folder is configured on the first start only.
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
bash scripts/configure.sh "$build" OFF
# The program folder (the program, its libraries and language libraries, the launcher and
# the drop helper) and the tools the README's examples use.
cmake --build "$build" -j "$(nproc)" --target workstation

exec "$build/bin/Cardovex" "$@"
