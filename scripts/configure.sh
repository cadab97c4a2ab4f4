#!/usr/bin/env bash
# Configures a build folder, unless it is configured already with the same sanitizer choice:
#   scripts/configure.sh <build folder> ON|OFF
# A configured folder runs CMake again by itself when a CMake file changes, so a start on a
# built tree goes straight to the build.
set -euo pipefail
cd "$(dirname "$0")/.."

build="$1"
sanitize="$2"
if [ -f "$build/build.ninja" ] && grep -qx "HW_SANITIZE:BOOL=$sanitize" "$build/CMakeCache.txt" 2>/dev/null; then
  exit 0
fi
echo "Configuring $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHW_SANITIZE="$sanitize"
