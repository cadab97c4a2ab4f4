#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev libgtk-3-dev wx3.2-i18n
  libsqlite3-dev sqlite3 zlib1g-dev libminizip-dev liblzo2-dev
  libboost-dev libboost-regex-dev libpng-dev libexpat1-dev
  libarchive-dev libssl-dev libzydis-dev libfuse3-dev fuse3
  xvfb xauth xdotool openbox fonts-noto-cjk libx11-dev
  dosfstools mtools p7zip-full unzip zip libxml2-utils desktop-file-utils libglib2.0-bin
)

# One query for all of them: the run command passes here on every start.
declare -A installed=()
while read -r name state; do
  if [ "$state" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
