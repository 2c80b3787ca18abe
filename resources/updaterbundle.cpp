// The self-updater program as ":/exe/UpgradeSoftware.exe": the binary bundle rcc made of it is
// placed into this object whole by the assembler, so the compiler never sees its bytes.
#include <QResource>

#ifndef QUILLOMAT_UPDATER_RCC
#error "QUILLOMAT_UPDATER_RCC must name the updater's binary bundle"
#endif

#if defined(_WIN32)
#define QUILLOMAT_RODATA_BEGIN ".section .rdata,\"dr\"\n"
#define QUILLOMAT_RODATA_END ".text\n"
#define QUILLOMAT_HIDDEN(name) ""
#else
#define QUILLOMAT_RODATA_BEGIN ".pushsection .rodata\n"
#define QUILLOMAT_RODATA_END ".popsection\n"
#define QUILLOMAT_HIDDEN(name) ".hidden " name "\n"
#endif

// QResource reads the bundle's header and tree in place: keep it aligned like any word data.
asm(QUILLOMAT_RODATA_BEGIN ".balign 16\n"
                           ".globl quillomat_updater_bundle\n" QUILLOMAT_HIDDEN(
                               "quillomat_updater_bundle") "quillomat_updater_bundle:\n"
                                                           ".incbin \"" QUILLOMAT_UPDATER_RCC
                                                           "\"\n" QUILLOMAT_RODATA_END);

extern "C" const unsigned char quillomat_updater_bundle[];

namespace {

// Registered as the program starts, as rcc's own sources do, so it is there before main().
struct UpdaterBundleRegistration
{
    UpdaterBundleRegistration()
    {
        if (!QResource::registerResource(quillomat_updater_bundle))
            qWarning("the bundled self-updater could not be registered");
    }
    // Qt keeps a small record per registered bundle; handing it back at exit keeps leak checkers
    // quiet. Qt's resource list was made during the constructor, so it is still there now.
    ~UpdaterBundleRegistration() { QResource::unregisterResource(quillomat_updater_bundle); }
} updaterBundleRegistration;

} // namespace
