#!/bin/sh
# Starts the launcher from its own folder under its own program name: its self-update and the
# running-program checks look it up by that name, and it finds its updater copy's target there.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/quillomat/Quillomat.exe" "$@"
