#include "tools/unitsim/preloadrelauncher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

bool PreloadRelauncher::ensurePreloaded(int argc, char **argv)
{
    (void)argc;
    const char *current = std::getenv("LD_PRELOAD");
    if (current && std::strstr(current, "libumockdev-preload"))
        return true;
    // Units on plain ptys need no preload (see UnitSimulator).
    if (const char *plain = std::getenv("QUILLOMAT_UNITSIM_PLAIN_PTY"))
        if (std::strcmp(plain, "1") == 0)
            return true;
    if (std::getenv("QUILLOMAT_UNITSIM_RELAUNCHED")) {
        // Started once already and the preload still is not there: do not loop.
        std::fprintf(stderr,
                     "unitsim: the umockdev preload did not load (is umockdev installed?)\n");
        return false;
    }
    std::string preload = "libumockdev-preload.so.0";
    if (current && *current)
        preload += std::string(":") + current;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("QUILLOMAT_UNITSIM_RELAUNCHED", "1", 1);
    // Sanitizer runtimes insist on coming first in the library list; the preload comes first here.
    std::string asan = "verify_asan_link_order=0";
    if (const char *options = std::getenv("ASAN_OPTIONS"))
        asan = std::string(options) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "unitsim: cannot start again with the umockdev preload: %s\n",
                 std::strerror(errno));
    return false;
}
