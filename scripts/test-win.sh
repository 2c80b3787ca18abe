#!/usr/bin/env bash
# Runs the Windows tests under wine.
#
# The whole Windows launcher: scripts/build-win.sh (Qt and libarchive for Windows from their
# cache, built there first when missing: about 40 minutes on two cores, see
# scripts/build-win-deps.sh) into build-win/ (or $WIN_BUILD_DIR); then, in a fresh wine prefix
# (the first test makes it), the tests of the Qt-free Windows layer, of the Windows demo model
# application and the message tool, and the Qt-level tests of the launcher; last the smoke test
# of the bundle (scripts/smoke-win.sh).
#
# QUILLOMAT_WIN_QT=0 builds and tests only the Qt-free layer, without Qt for Windows, into
# build-win-layer/ (or $WIN_LAYER_BUILD_DIR): quick, and the adapters of Qt are then only
# syntax-checked against the host's Qt headers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh win

if [ "${QUILLOMAT_WIN_QT:-1}" = 0 ]; then
  build_dir=${WIN_LAYER_BUILD_DIR:-build-win-layer}
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
  exit 0
fi

win_build=${WIN_BUILD_DIR:-build-win}
zip_path=$(WIN_BUILD_DIR="$win_build" bash scripts/build-win.sh all | tail -n 1)
ctest --test-dir "$win_build" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
bash scripts/smoke-win.sh "$zip_path" "$win_build"
