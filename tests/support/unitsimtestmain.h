#pragma once

// main() for a test that holds simulated units in-process: the test binary starts itself again
// under the umockdev preload, so a plain ctest run works. Link the test with the unitsim library.
#include "tools/unitsim/preloadrelauncher.h"

#include <QCoreApplication>
#include <QtTest>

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
