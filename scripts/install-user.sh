#!/usr/bin/env bash
# Installs the launcher for the current user under ~/.local (or $PREFIX), a folder the user owns,
# so that the launcher's self-update can replace it there; no root needed except for the one
# step it prints (the unit's udev rule). Builds first when needed.
#   bash scripts/install-user.sh              install or update
#   bash scripts/install-user.sh --uninstall  remove what the install put there
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}
build_dir=${BUILD_DIR:-build}
manifest=$prefix/share/quillomat/install-manifest.txt

# No cache needs refreshing: desktops watch ~/.local/share/applications and the icon folders, and
# the entry declares no MIME types for update-desktop-database.

if [ "${1:-}" = "--uninstall" ]; then
  [ -f "$manifest" ] || { echo "no install of Quillomat under $prefix ($manifest is missing)" >&2; exit 1; }
  while IFS= read -r file || [ -n "$file" ]; do
    case "$file" in
      "$prefix"/*) rm -f -- "$file" ;;
      *) echo "skipped $file: not under $prefix" >&2 ;;
    esac
  done <"$manifest"
  rm -f -- "$manifest"
  # What a self-update left in the launcher's folder (staging leftovers) goes with it.
  rm -rf -- "$prefix/lib/quillomat"
  rmdir -- "$prefix/share/quillomat" 2>/dev/null || true
  echo "Quillomat removed from $prefix."
  echo "If you installed its udev rule: sudo rm /etc/udev/rules.d/70-quillomat-dsp.rules"
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--uninstall]" >&2; exit 2; }

bash scripts/install-deps.sh
bash scripts/build.sh
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
mkdir -p "$(dirname "$manifest")"
cp "$build_dir/install_manifest.txt" "$manifest"

rule=$prefix/lib/udev/rules.d/70-quillomat-dsp.rules
cat <<TEXT
Quillomat installed under $prefix: start it from the desktop's menu or with
  $prefix/bin/quillomat
It updates itself there when a new version is offered.

One step needs root, once: the udev rule that lets you open the DSP unit.
  sudo install -m 0644 $rule /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw --action=change
Then plug the unit in again.
TEXT
