#!/usr/bin/env bash
# Builds the device link and its tests with ThreadSanitizer, in a build folder of its own, and runs
# the device tests under it. Any race report fails the test that caused it.
#   bash scripts/tsan.sh                 # all device tests
#   bash scripts/tsan.sh -R worker       # extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build_dir" -G Ninja -DQUILLOMAT_SANITIZE=thread >/dev/null
cmake --build "$build_dir" --target tests/device/all --parallel "${BUILD_JOBS:-2}"

# Reports end the process at once with a non-zero status, so ctest sees them as failures.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build_dir/tests/device" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
