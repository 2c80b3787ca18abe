#!/usr/bin/env bash
# Installs the launcher the three ways a user can and checks each, reusing the build folder the
# test suite made:
#   - into a prefix: every file under it and nowhere else, the desktop entry and the AppStream
#     data valid;
#   - per user (scripts/install-user.sh into a fresh home): the installed command starts the
#     launcher, which shows its window and the catalogue's tiles against the service stand-in
#     under Xvfb and, its folder being the user's own, offers a newer version; the uninstall
#     leaves nothing;
#   - the Debian package (cpack, lintian, dpkg -i): the installed launcher shows its window and
#     tiles, a newer version only gets the notice for an install its user cannot write, and the
#     removal leaves nothing of it. Needs root (CI runs as root); skipped with a note otherwise.
# Screenshots of the installed launchers go to $QUILLOMAT_INSTALL_SHOTS (default
# <build>/install-screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh install
bash scripts/build.sh
src=$PWD
build_dir=$(cd "${BUILD_DIR:-build}" && pwd)
shots=${QUILLOMAT_INSTALL_SHOTS:-$build_dir/install-screenshots}
app_id=org.quillomat.Quillomat
title='Quillomat（V1.0.0）'

work=$(mktemp -d /tmp/quillomat-install-test.XXXXXX)
chmod 0755 "$work" # the unprivileged user of the package run must reach its home in here
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

expected_files() {
  {
    printf '%s\n' bin/quillomat lib/quillomat/Quillomat.exe lib/udev/rules.d/70-quillomat-dsp.rules \
      "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
      share/man/man1/quillomat.1.gz share/doc/quillomat/copyright share/doc/quillomat/changelog.gz
    for s in 16 22 24 32 48 64 128 256; do echo "share/icons/hicolor/${s}x${s}/apps/$app_id.png"; done
  } | sort
}
files_under() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | sort; }

validate_metadata() {
  local prefix=$1
  desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop entry under $prefix"
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
    { cat "$work/appstream.txt"; fail "AppStream data under $prefix"; }
  grep -qx "Exec=$prefix/bin/quillomat" "$prefix/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not start $prefix/bin/quillomat"
}

# The service stand-in with the demo catalogue, and a screen.
step "service stand-in and Xvfb"
python3 tools/service-standin/standin.py --port 0 --state-dir "$work/service" --demo \
  --demo-packages "$build_dir/demo-packages" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/service/port" ] && break; sleep 0.1; done
[ -s "$work/service/port" ] || { cat "$work/service.log"; fail "the stand-in did not start"; }
chmod -R a+rX "$work/service"
service_host=127.0.0.1:$(cat "$work/service/port")
catalogue=$work/service/content/catalogue.json
cp "$catalogue" "$work/demo-catalogue.json"
offer_version() { sed "s/\"V1\.0\.0\"/\"$1\"/" "$work/demo-catalogue.json" >"$catalogue.new" && mv "$catalogue.new" "$catalogue"; }
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(cat "$work/display")
mkdir -p "$shots"

# run_launcher NAME PROGRAM [USER]: starts an installed launcher with a fresh home (owned by USER
# when given, who then runs it), waits until its support log shows the catalogue's tiles, checks
# the window title, saves a screenshot and ends it. Leaves $run (its folder) for more checks.
run_launcher() {
  local name=$1 program=$2 user=${3:-}
  run=$work/run-$name
  local home=$run/home
  mkdir -p "$home/run"
  chmod 0700 "$home/run"
  local as=()
  if [ -n "$user" ]; then
    chown -R "$user" "$run"
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi
  "${as[@]}" env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" LANG=C.UTF-8 \
    DISPLAY="$display" QUILLOMAT_SERVICE_HOST="$service_host" \
    QUILLOMAT_EXTRA_CA="$work/service/certs/ca.pem" \
    QT_PLUGIN_PATH="$build_dir/testplugins" QT_QPA_GENERIC_PLUGINS=uiprobe \
    QUILLOMAT_PROBE_LOG="$home/probe" QUILLOMAT_PROBE_STARTED=1 \
    "$program" >"$run/output" 2>&1 &
  local pid=$!
  pids+=($pid)
  local log=$home/.local/state/quillomat/quillomat.log
  for _ in $(seq 600); do
    grep -q 'models strip: 3 tiles' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'models strip: 3 tiles' "$log" 2>/dev/null ||
    { cat "$run/output"; fail "$name: no catalogue tiles in the support log $log"; }
  grep -qP "^shown\tMainWindow\t[^\t]*\t$title\$" "$home/probe" ||
    { cat "$home/probe"; fail "$name: no window titled $title"; }
  # The probe records starts: the launcher itself, from the installed folder.
  started=$(awk -F'\t' '$1 == "started" { print $3 }' "$home/probe")
  sleep 1.5 # give the tiles' covers a moment to paint
  import -display "$display" -window root "$shots/$name.png"
  echo "   $name: window \"$title\", 3 tiles, started $started; screenshot $shots/$name.png"
  launcher_pid=$pid
}
stop_launcher() {
  kill "$launcher_pid" 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
}
# Waits for a message box record whose text contains $2 in the probe log of the last run.
expect_box() {
  for _ in $(seq 300); do
    grep -qF "$1" "$run/home/probe" && return 0
    sleep 0.1
  done
  cat "$run/home/probe"
  fail "$2"
}

step "install into a prefix"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
diff <(expected_files) <(files_under "$prefix") || fail "the prefix holds other files than expected"
while IFS= read -r f || [ -n "$f" ]; do
  case "$f" in "$prefix"/*) ;; *) fail "installed outside the prefix: $f" ;; esac
done <"$build_dir/install_manifest.txt"
validate_metadata "$prefix"
[ "$(readlink -f "$prefix/lib/quillomat/Quillomat.exe")" = "$prefix/lib/quillomat/Quillomat.exe" ] ||
  fail "the launcher is not a plain file"
echo "   $(wc -l <"$build_dir/install_manifest.txt") files, all under the prefix; desktop entry and AppStream data valid"

step "per-user install"
user_home=$work/user
mkdir -p "$user_home"
HOME=$user_home bash scripts/install-user.sh >"$work/install-user.txt"
local_prefix=$user_home/.local
diff <( (expected_files; echo share/quillomat/install-manifest.txt) | sort) <(files_under "$local_prefix") ||
  fail "~/.local holds other files than expected"
validate_metadata "$local_prefix"
grep -qF "sudo install -m 0644 $local_prefix/lib/udev/rules.d/70-quillomat-dsp.rules /etc/udev/rules.d/" \
  "$work/install-user.txt" || { cat "$work/install-user.txt"; fail "no root step for the udev rule"; }
offer_version V2.0.0
run_launcher per-user "$local_prefix/bin/quillomat"
[ "$started" = "$local_prefix/lib/quillomat/Quillomat.exe" ] || fail "started $started"
# The user's own folder: the whole self-update is offered (the probe answers No).
expect_box "$(printf 'messagebox\tQuillomatSoftware Update\tDemo release')" "per-user install: no update question"
stop_launcher
HOME=$user_home bash scripts/install-user.sh --uninstall >/dev/null
left=$(cd "$local_prefix" && find . -type f -o -type l)
[ -z "$left" ] || fail "the uninstall left: $left"
offer_version V1.0.0
echo "   installed, offered the update, uninstalled without leftovers"

if [ "$(id -u)" -ne 0 ]; then
  echo "== Debian package: skipped (needs root to install; CI runs it)"
  exit 0
fi
if dpkg-query -W -f='${Status}' quillomat 2>/dev/null | grep -q 'install ok installed'; then
  echo "== Debian package: skipped (quillomat is installed on this machine; not touching it)"
  exit 0
fi

step "Debian package"
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >"$work/cpack.txt") || { cat "$work/cpack.txt"; fail "cpack"; }
deb=$(ls "$build_dir"/packages/quillomat_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt5widgets5 || fail "no dependencies declared: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error,warning "$deb" ||
  fail "lintian"
dpkg -i "$deb" >/dev/null
diff <(expected_files | sed 's|^|/usr/|') <(dpkg -L quillomat | while IFS= read -r f; do [ -d "$f" ] || echo "$f"; done | sort) ||
  fail "the package holds other files than expected"
validate_metadata /usr
run_launcher package /usr/bin/quillomat nobody
[ "$started" = /usr/lib/quillomat/Quillomat.exe ] || fail "started $started"
stop_launcher
# A newer version: its user cannot write the package's folder, so only the notice.
offer_version V2.0.0
run_launcher package-update /usr/bin/quillomat nobody
expect_box "Version V2.0.0 is available" "the package install did not get the notice"
sleep 1
grep -q 'UpgradeSoftware' "$run/home/probe" && fail "an updater was started"
[ ! -e "$run/home/run/UpgradeSoftware.exe" ] || fail "the updater was copied out"
stop_launcher
offer_version V1.0.0
package_files=$(dpkg -L quillomat)
dpkg --purge quillomat >/dev/null
dpkg-query -W -f='${Status}' quillomat 2>/dev/null | grep -q 'installed' && fail "still installed"
while IFS= read -r f || [ -n "$f" ]; do
  case "$f" in /usr/lib/quillomat* | /usr/share/doc/quillomat* | */$app_id.* | */quillomat | */quillomat.1.gz | */70-quillomat-dsp.rules)
    [ ! -e "$f" ] || fail "left after removal: $f" ;;
  esac
done <<<"$package_files"
echo "   built, lint-clean, installed, started, notice for V2.0.0, removed without leftovers"
echo "install tests passed"
