#pragma once

// main() for a test that holds simulated units in-process: the test binary starts itself again
// under the umockdev preload, so a plain ctest run works. Link the test with the unitsim library.
#include "tools/unitsim/preloadrelauncher.h"
#include "tools/unitsim/unitsimulator.h"

#include <QCoreApplication>
#include <QtTest>

// For a test function that needs what only the testbed has (enumeration, hot-plug, node
// permissions): skipped in a run on plain ptys (QUILLOMAT_UNITSIM_PLAIN_PTY=1).
#define UNITSIM_REQUIRE_TESTBED()                                                                  \
    do {                                                                                           \
        if (UnitSimulator::plainPtys())                                                            \
            QSKIP("needs the umockdev testbed; this run has the units on plain ptys");             \
    } while (false)

#define UNITSIM_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (!PreloadRelauncher::ensurePreloaded(argc, argv))                                       \
            return 1;                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
