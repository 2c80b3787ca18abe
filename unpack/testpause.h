#pragma once

// A named point of a long step (an install, a commit) at which a test can stop the process to
// kill it there: when the environment variable QUILLOMAT_TEST_PAUSE_AT names the point, the
// process writes "paused at <point>" to its error output and stops itself (SIGSTOP). Without
// the variable, nothing happens.
namespace TestPause {

void at(const char *point);

} // namespace TestPause
