#!/usr/bin/env bash
# Builds the device link and its tests with ThreadSanitizer, in a build folder of its own, and runs
# the device tests under it. Any race report fails the test that caused it.
#   bash scripts/tsan.sh                 # all device tests
#   bash scripts/tsan.sh -R worker       # extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TSAN_BUILD_DIR:-build-tsan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" -DQUILLOMAT_SANITIZE=thread >/dev/null
cmake --build "$build_dir" --target tests/device/all --parallel "${BUILD_JOBS:-2}"

# Qt itself is not instrumented: its futex-based locks are invisible to the sanitizer, so accesses
# that Qt orders with them are reported as races. Only such reports inside Qt are set aside: a
# thread's wait condition woken under Qt's lock and destroyed after the wait, the test library's
# time-out watchdog, accesses whose innermost frame is Qt's, and C library calls the sanitizer
# intercepts when Qt itself makes them (called_from_lib): the event of a queued signal is
# allocated by Qt on the emitting thread and freed by Qt on the receiving one, handed over under
# Qt's lock, which the sanitizer sees only as operator new and delete on two threads. This
# program's own calls, and whatever its slots do when Qt calls them, are still checked. Likewise
# a finished worker thread: Qt emits finished() on it, which asks the worker for its meta-object
# (generated code, the only access of ours there), and the worker is deleted on the GUI thread
# after QThread::wait(), whose wake-up is Qt's too. That access is named by its function, which
# calls nothing but inlined Qt header code (the reported innermost frame), so it is never
# further down a stack than that.
#
# The testbed of the simulated units (umockdev, GLib, GIO) is set aside only where the racing
# access itself is inside it (race_top: the innermost frame of the report), not where one of its
# frames merely lies further down a stack under this program's. The preload is the exception (see
# below): reports through it are still dropped wherever it appears.
#  - libumockdev-preload.so: stands in for the kernel. It answers this program's open(), read(),
#    write() and ioctl() on the emulated nodes on the calling thread, with descriptors and tables
#    that its own thread set up; those hand-overs are ordered by sockets, which the sanitizer
#    does not see as synchronisation.
#  - libumockdev.so: the testbed's own device tables and uevent sender, written on the
#    simulator's thread and read by the preload on ours, ordered by the same sockets.
#  - libglib-2.0.so, libgio-2.0.so: the main-context and GObject machinery under the testbed;
#    GLib is not instrumented and orders these accesses with its own futex-based locks.
# A race that ThreadSanitizer puts in one of these libraries with no frame of ours on top is the
# fixture's and not the device link's; no such library is loaded outside the tests. The
# called_from_lib lines cover the same ground where the innermost frame is a C library call the
# sanitizer intercepts (free, strlen, memcpy) made by the testbed or GLib itself: for instance the
# testbed's main thread freeing a device record while its worker thread copies it (g_strdup).
# The preload alone is still matched anywhere in a report (race:): its reports start with an
# intercepted call (fstat on a descriptor the testbed's socket thread accepted, handed to our
# close or open of the emulated node), so race_top cannot see it, and called_from_lib would hide
# this program's own read() and write() of the report buffers, which pass through it. Narrowing it
# further needs symbols for the preload.
suppressions="$build_dir/tsan.supp"
cat >"$suppressions" <<'SUPP'
race:QWaitCondition::~QWaitCondition
race:QTest::qRun
race_top:libumockdev.so
race:libumockdev-preload.so
race_top:libglib-2.0.so
race_top:libgio-2.0.so
called_from_lib:libumockdev.so
called_from_lib:libglib-2.0.so
race_top:libQt5Core.so
called_from_lib:libQt5Core.so
race:DataCommunication::metaObject
race_top:libQt5Network.so
race_top:libQt5Test.so
SUPP

# Reports end the process at once with a non-zero status, so ctest sees them as failures.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(realpath "$suppressions") ${TSAN_OPTIONS:-}"
ctest --test-dir "$build_dir/tests/device" --output-on-failure --parallel "${TEST_JOBS:-2}" "$@"
