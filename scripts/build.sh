#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). CMAKE_ARGS and extra arguments go to the
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A configured folder is configured again by ninja itself whenever a CMakeLists.txt changes: only a
# new folder or new settings need cmake here, which saves its seconds on every other build.
if [ ! -f "$build_dir/build.ninja" ] || [ -n "${CMAKE_ARGS:-}" ] || [ $# -gt 0 ]; then
  # shellcheck disable=SC2086  # CMAKE_ARGS is a list of words on purpose
  cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" ${CMAKE_ARGS:-} "$@" >/dev/null
fi
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"
