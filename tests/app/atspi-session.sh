#!/bin/sh
# Runs a test program where assistive tools would read it: inside a session bus and an X server
# (dbus-run-session -- xvfb-run -a sh atspi-session.sh PROGRAM ARGS...), with the accessibility
# bus started and Qt's AT-SPI bridge switched on.
set -u
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
if [ -z "$launcher" ]; then
  echo "at-spi-bus-launcher not found (package at-spi2-core)" >&2
  exit 1
fi
"$launcher" --launch-immediately >/dev/null 2>&1 &
bus=$!
# The bridge finds the accessibility bus through the X root window once the launcher set it.
if command -v xprop >/dev/null; then
  i=0
  while [ $i -lt 100 ] && ! xprop -root AT_SPI_BUS 2>/dev/null | grep -q '='; do
    sleep 0.1
    i=$((i + 1))
  done
else
  sleep 2
fi
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUILLOMAT_EXPECT_ATSPI=1 "$@"
rc=$?
kill $bus 2>/dev/null
exit $rc
