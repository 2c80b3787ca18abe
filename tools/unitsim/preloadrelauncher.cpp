#include "tools/unitsim/preloadrelauncher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The file of the sanitizer runtime this process runs with, when it is a shared library (GCC's
// -fsanitize=thread or address); empty otherwise.
std::string sharedSanitizerRuntime()
{
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return std::string();
    std::string found;
    char line[4096];
    while (found.empty() && std::fgets(line, sizeof line, maps)) {
        const char *path = std::strchr(line, '/');
        if (path && (std::strstr(path, "/libtsan.so") || std::strstr(path, "/libasan.so"))) {
            found = path;
            found.erase(found.find_last_not_of('\n') + 1);
        }
    }
    std::fclose(maps);
    return found;
}

} // namespace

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
    // A sanitizer runtime goes ahead of the preload. The preload hands the calls it wraps (open,
    // read, write, close, ...) straight to the C library, so behind it the sanitizer would never
    // see this program's descriptors opened and closed, nor the buffers read() fills: its
    // descriptor table goes stale and a reused number looks like a race. In front, the sanitizer
    // sees each call first and passes it on to the preload.
    const std::string runtime = sharedSanitizerRuntime();
    if (!runtime.empty())
        preload = runtime + ":" + preload;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("QUILLOMAT_UNITSIM_RELAUNCHED", "1", 1);
    // Should the runtime not be found there, AddressSanitizer must not insist on coming first.
    std::string asan = "verify_asan_link_order=0";
    if (const char *options = std::getenv("ASAN_OPTIONS"))
        asan = std::string(options) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "unitsim: cannot start again with the umockdev preload: %s\n",
                 std::strerror(errno));
    return false;
}
