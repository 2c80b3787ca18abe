#!/usr/bin/env bash
# Builds what the Windows launcher links against and Debian does not package for mingw-w64: Qt 5
# (the same version and Debian patches as the Linux build, so the host's lrelease and moc fit) and
# libarchive. zlib comes from Debian's libz-mingw-w64-dev.
#
# The results go to a cache outside the checkout, one folder per source version and options, so
# that later runs (CI, other worktrees) reuse them:
#   ${QUILLOMAT_WIN_DEPS:-~/.cache/quillomat/win-deps}/<name>/
# The script prints the folder holding both (its qt/ and libarchive/ subfolders) as its last line
# and does nothing else when that folder is complete.
#
#   bash scripts/build-win-deps.sh            build what is missing, print the folder
#   bash scripts/build-win-deps.sh --print    only print the folder (exit 1 when incomplete)
#
# Each build records its CPU and wall time (GNU time -v) beside its result: time-*.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

qt_src_version=5.15.8+dfsg-11+deb12u3
archive_src_version=3.6.2-1+deb12u5
jobs=${BUILD_JOBS:-$(nproc)}

# Qt configure options. Why each one:
qt_options=(
  -xplatform win32-g++                 # mingw-w64 target, host tools (moc, rcc, uic) for Linux
  -release -shared                     # DLLs beside the programs, as a Windows Qt installation
  -opensource -confirm-license
  -nomake examples -nomake tests       # never needed; only the sub-targets below are built anyway
  -schannel -no-openssl                # TLS through the system's own stack: no OpenSSL to ship
  -no-opengl                           # the launcher draws with the raster engine only
  -no-dbus                             # no D-Bus on Windows
  -no-icu                              # Windows' own text codecs; no 30 MB ICU to ship
  -no-direct2d                         # the direct2d platform plugin is not used
  -no-feature-tabletevent              # Debian's tarball lacks src/3rdparty/wintab
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype  # no host libraries leak in
  -no-sql-sqlite -no-sql-odbc          # no SQL at all (keeps the plugins' configure short)
  -no-pch                              # ccache cannot reuse precompiled headers; PCH saves little here
)
qt_subtargets=(sub-winmain sub-corelib sub-gui sub-widgets sub-network sub-testlib sub-concurrent
               sub-platformsupport)
# Plugins the programs and their tests load: the Windows platform (a real window under wine's X11
# driver), offscreen (tests without a display), the native widget style.
qt_plugins=(platforms/windows platforms/offscreen styles/windowsvista)

archive_options=(
  -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF  # only the library
  -DENABLE_ZLIB=ON                     # deflate, the method of the application packages
  # Nothing else: the packages are plain ZIP files, and every extra codec would be one more DLL.
  -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LIBB2=OFF
  -DENABLE_LZO=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF
  -DENABLE_NETTLE=OFF -DENABLE_ICONV=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_CNG=ON -DENABLE_ACL=OFF
  -DENABLE_XATTR=OFF -DENABLE_WERROR=OFF
)

options_hash=$(printf '%s\n' "${qt_options[@]}" "${qt_subtargets[@]}" "${qt_plugins[@]}" \
  "${archive_options[@]}" | sha256sum | cut -c1-10)
name="qt${qt_src_version%%+*}-archive${archive_src_version%%-*}-mingw64-$options_hash"
cache=${QUILLOMAT_WIN_DEPS:-$HOME/.cache/quillomat/win-deps}
out="$cache/$name"

if [ -e "$out/complete" ]; then
  echo "$out"
  exit 0
fi
if [ "${1:-}" = "--print" ]; then
  echo "$out"
  exit 1
fi

bash scripts/install-deps.sh win
command -v dpkg-source >/dev/null || { echo "dpkg-source (package dpkg-dev) is needed" >&2; exit 1; }
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
[ -e "$out/complete" ] && { echo "$out"; exit 0; }

# --- Sources: Debian's source packages through a private apt configuration (deb-src lines the
# machine's own configuration may lack); apt checks them against the signed archive indexes.
src="$cache/src"
apt_dir="$src/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
[ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
fetch() {  # package version
  local dsc="$src/${1}_${2#*:}.dsc"
  [ -e "$dsc" ] && return 0
  [ -e "$apt_dir/updated" ] || { apt-get "${apt_options[@]}" update -qq; touch "$apt_dir/updated"; }
  (cd "$src" && apt-get "${apt_options[@]}" source --download-only -qq "$1=$2")
}
unpack() {  # package version folder
  [ -e "$src/$3/.unpacked" ] && return 0
  rm -rf "${src:?}/$3"
  # Debian's patches come along: they hold the security fixes of the Linux build.
  dpkg-source --no-check -x "$src/${1}_${2#*:}.dsc" "$src/$3" >/dev/null
  touch "$src/$3/.unpacked"
}
fetch qtbase-opensource-src "$qt_src_version"
fetch libarchive "$archive_src_version"
unpack qtbase-opensource-src "$qt_src_version" "qtbase-$qt_src_version"
unpack libarchive "$archive_src_version" "libarchive-$archive_src_version"
qt_src="$src/qtbase-$qt_src_version"

# Debian may make the win32 thread model the default mingw compiler; the launcher's own code needs
# the posix one (std::thread), and Qt must use the same C++ runtime DLLs as the programs.
tools="$out/tools"
mkdir -p "$tools"
for t in gcc g++; do ln -sf "/usr/bin/x86_64-w64-mingw32-$t-posix" "$tools/x86_64-w64-mingw32-$t"; done
for t in ar ranlib nm strip objcopy objdump windres ld as dlltool; do
  ln -sf "/usr/bin/x86_64-w64-mingw32-$t" "$tools/x86_64-w64-mingw32-$t"
done

timed() {  # record file, command...
  local record=$1
  shift
  /usr/bin/time -v -o "$record" "$@"
}

# --- libarchive
if [ ! -e "$out/libarchive/complete" ]; then
  rm -rf "$out/libarchive" "$out/build-libarchive"
  # Only the DLL target: its install rule would also want the static library, built from the
  # same sources a second time, so the few files are copied by hand.
  timed "$out/time-libarchive.txt" bash -c '
    set -e
    src=$1 build=$2 dest=$3
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$4" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$dest" "${@:6}" >"$build.log"
    cmake --build "$build" --parallel "$5" --target archive >>"$build.log"
    mkdir -p "$dest/bin" "$dest/lib/pkgconfig" "$dest/include"
    cp "$(find "$build" -name libarchive.dll)" "$dest/bin/"
    cp "$(find "$build" -name libarchive.dll.a)" "$dest/lib/"
    cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$dest/include/"
    cp "$(find "$build" -name libarchive.pc)" "$dest/lib/pkgconfig/"' _ \
    "$src/libarchive-$archive_src_version" "$out/build-libarchive" "$out/libarchive" \
    "$PWD/cmake/mingw-w64-x86_64.cmake" "$jobs" "${archive_options[@]}"
  rm -rf "$out/build-libarchive" "$out/build-libarchive.log"
  touch "$out/libarchive/complete"
fi

# --- Qt: a shadow build whose prefix is its own build folder, so nothing needs installing and the
# CMake packages of lib/cmake point into it.
if [ ! -e "$out/qt/complete" ]; then
  qt="$out/qt"
  rm -rf "$qt"
  mkdir -p "$qt"
  # Qt's security feature list asks for the system libraries in mixed case; Windows does not mind,
  # but the cross linker looks for the file names as written, and mingw-w64 ships them lower case.
  sed -i 's/-lSecur32 -lCrypt32/-lsecur32 -lcrypt32/; s/-lCrypt32/-lcrypt32/; s/-lSecur32/-lsecur32/' \
    "$qt_src/src/network/ssl/ssl.pri"
  timed "$out/time-qt.txt" bash -c '
    set -e
    qt_src=$1 qt=$2 tools=$3 jobs=$4
    shift 4
    nsub=$1
    shift
    subs=("${@:1:$nsub}")
    shift "$nsub"
    nplug=$1
    shift
    plugins=("${@:1:$nplug}")
    shift "$nplug"
    cd "$qt"
    "$qt_src/configure" -prefix "$qt" -device-option "CROSS_COMPILE=$tools/x86_64-w64-mingw32-" \
      "$@" >configure.log 2>&1 || { tail -40 configure.log >&2; exit 1; }
    mkdir -p src
    (cd src && "$qt/bin/qmake" -o Makefile "$qt_src/src/src.pro")
    make -C src -j"$jobs" "${subs[@]}" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
    for p in "${plugins[@]}"; do
      mkdir -p "src/plugins/$p"
      (cd "src/plugins/$p" && "$qt/bin/qmake" -o Makefile "$qt_src/src/plugins/$p/$(basename "$p").pro" &&
        make -j"$jobs" >>"$qt/make.log" 2>&1) || { tail -40 "$qt/make.log" >&2; exit 1; }
    done' _ "$qt_src" "$qt" "$tools" "$jobs" "${#qt_subtargets[@]}" "${qt_subtargets[@]}" \
    "${#qt_plugins[@]}" "${qt_plugins[@]}" "${qt_options[@]}"
  # The object files are only needed to build again; the cache keeps the libraries, DLLs, plugins,
  # headers, host tools and CMake packages.
  find "$qt/src" -name '*.o' -delete
  touch "$qt/complete"
fi

touch "$out/complete"
echo "$out"
