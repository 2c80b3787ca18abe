#!/usr/bin/env bash
# Runs the Windows tests under wine.
#
# Always: the Qt-free Windows layer, the Windows demo model application and the message tool,
# built with mingw-w64 into build-win-layer/ (or $WIN_LAYER_BUILD_DIR), in a fresh wine prefix
# with the null display driver (the first test makes it), and the syntax check of the Qt adapters.
#
# With QUILLOMAT_WIN_QT=1 also the whole Windows launcher: scripts/build-win.sh (Qt and
# libarchive for Windows from their cache, built there first when missing: long, see
# scripts/build-win-deps.sh), the tests of that build under wine, and the smoke test of the bundle
# (scripts/smoke-win.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh win
build_dir=${WIN_LAYER_BUILD_DIR:-build-win-layer}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"

if [ "${QUILLOMAT_WIN_QT:-0}" = 1 ]; then
  zip_path=$(bash scripts/build-win.sh | tail -n 1)
  bash scripts/smoke-win.sh "$zip_path" "${WIN_BUILD_DIR:-build-win}"
fi
