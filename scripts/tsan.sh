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

# Qt itself is not instrumented: its futex-based locks are invisible to the sanitizer, so accesses
# that Qt orders with them are reported as races. Only such reports inside Qt are set aside: a
# thread's wait condition woken under Qt's lock and destroyed after the wait, the test library's
# time-out watchdog, and accesses whose innermost frame is Qt's. A race with a frame of this
# program on top still fails the test. The unit simulator's testbed library, its preload (which
# answers the program's system calls on emulated nodes with descriptors its own thread accepted)
# and GLib/GIO exist only in the test fixtures and are set aside the same way.
suppressions="$build_dir/tsan.supp"
cat >"$suppressions" <<'SUPP'
race:QWaitCondition::~QWaitCondition
race:QTest::qRun
race:libumockdev.so
race:libumockdev-preload.so
race:libglib-2.0.so
race:libgio-2.0.so
race_top:libQt5Core.so
race_top:libQt5Network.so
race_top:libQt5Test.so
SUPP

# Reports end the process at once with a non-zero status, so ctest sees them as failures.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(realpath "$suppressions") ${TSAN_OPTIONS:-}"
ctest --test-dir "$build_dir/tests/device" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
