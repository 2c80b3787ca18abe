#pragma once

// Lets a test binary (or any program that holds simulated units in-process) run under the
// umockdev preload when started plainly, e.g. by ctest: it starts itself again with the preload
// library in LD_PRELOAD. The library must be loaded when the process starts, so setting the
// variable later would not do.
class PreloadRelauncher
{
public:
    // Returns when the preload is active, or when the units are to be plain ptys that need none
    // (QUILLOMAT_UNITSIM_PLAIN_PTY=1, see UnitSimulator); otherwise replaces the process by a copy
    // of itself with the preload (same arguments). Returns false only when that failed.
    static bool ensurePreloaded(int argc, char **argv);
};
