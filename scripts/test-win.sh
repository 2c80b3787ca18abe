#!/usr/bin/env bash
# Builds the Qt-free Windows layer with mingw-w64 into build-win/ (or $WIN_BUILD_DIR) and runs its
# tests under wine, in a fresh wine prefix with the null display driver (the first test makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh win
build_dir=${WIN_BUILD_DIR:-build-win}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
