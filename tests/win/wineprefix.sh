#!/bin/sh
# wineprefix.sh setup|stop PREFIX: a fresh wine prefix for the Windows tests, with the null display
# driver (no X server is needed and no window shows), and the end of its wine server afterwards.
set -eu
action=$1
export WINEPREFIX=$2
case "$action" in
  setup)
    # The null driver is chosen below; until then no X server should be asked.
    unset DISPLAY WAYLAND_DISPLAY
    # A server left by an interrupted run would keep the old prefix's state.
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    # wineboot links the user's Documents, Desktop and the like to the home folder of whoever
    # runs the tests: programs under test write there (the launcher's store is in Documents).
    # Plain folders inside the prefix keep them in the build.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      if [ -L "$link" ]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # The server re-reads the driver choice only when it starts again.
    wineserver -k || true
    wineserver -w
    # The server and wine's own services outlive the program that starts them, and the services
    # keep that program's error output open: ctest would wait for the first test's output until
    # every other test's wine had ended, and count that time against it. Started here, detached
    # from every test's output, they serve all the tests; they end at cleanup, or ten minutes
    # after the last program when a run is cut short.
    wineserver -p600 </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
esac
