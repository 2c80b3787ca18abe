#pragma once

#include <QStringList>

// Every debug, warning and error line of the test process, in order, so that a test can check
// what the code under test reported and when. The lines still reach the handler that was in place
// before (the test log).
namespace debuglines {

void startRecording(); // once, e.g. in initTestCase()
QStringList &recorded();

} // namespace debuglines
