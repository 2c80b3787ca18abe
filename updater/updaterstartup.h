#pragma once

// The self-updater's whole start-up; returns the process exit code.
int runUpdater(int argc, char *argv[]);
