#!/usr/bin/env bash
# Installs what a fresh Debian 12 / Ubuntu machine lacks to build, run and test the launcher.
# Idempotent and quiet when everything is already there.
#   bash scripts/install-deps.sh            build, demo and test suite
#   bash scripts/install-deps.sh fuzz       also clang and its fuzzer runtime
#   bash scripts/install-deps.sh bench      also nginx, GNU time and bsdtar for the benchmarks
#   bash scripts/install-deps.sh win        also mingw-w64 and wine for the Windows build and tests
#   bash scripts/install-deps.sh install    also the packaging and checking tools of the install
#                                           tests (dpkg-dev, lintian, desktop-file-utils, appstream)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qttools5-dev qttools5-dev-tools
  libarchive-dev libudev-dev
  umockdev libumockdev-dev
  libssl-dev openssl ca-certificates python3 curl
  xvfb xauth imagemagick dbus at-spi2-core
  fonts-noto-cjk fonts-dejavu-core
)
for extra in "$@"; do
  case "$extra" in
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(nginx-light time libarchive-tools) ;;
    # The Windows build also needs zlib for mingw-w64; Qt and libarchive for Windows are built from
    # Debian's source packages (dpkg-source, GNU time for the build records); the bundle and its
    # smoke test need zip and the X window lister.
    win) packages+=(g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev zip unzip x11-utils
                    dpkg-dev time xz-utils) ;;
    install) packages+=(dpkg-dev lintian desktop-file-utils appstream file) ;;
    *) echo "unknown package group: $extra" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
