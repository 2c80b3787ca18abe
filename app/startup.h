#pragma once

// The launcher's whole start-up; returns the process exit code.
int runLauncher(int argc, char *argv[]);
