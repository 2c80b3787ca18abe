#!/usr/bin/env bash
# Builds the Windows launcher on Linux: Qt and libarchive for Windows (scripts/build-win-deps.sh,
# cached), the whole project cross-built with mingw-w64 into build-win/ (or $WIN_BUILD_DIR), and
# the bundle a user unpacks and runs:
#   build-win/Quillomat-<version>-win64.zip
# holding the two programs, the Qt DLLs and plugins they load, the mingw runtime DLLs, libarchive
# and zlib. The bundle's imports are checked (scripts/check-win-imports.sh) before it is zipped.
#   bash scripts/build-win.sh [extra cmake --build targets]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh win
deps=$(bash scripts/build-win-deps.sh | tail -n 1)
[ -n "$deps" ] || exit 1
qt="$deps/qt"
build_dir=${WIN_BUILD_DIR:-build-win}

# The catalogues are compiled by the host's lrelease (the same Qt version); its CMake package is
# made visible below the Windows Qt, where the cross build looks for every Qt package.
host_linguist=/usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools
[ -e "$qt/lib/cmake/Qt5LinguistTools" ] || ln -s "$host_linguist" "$qt/lib/cmake/Qt5LinguistTools"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQUILLOMAT_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
# Build output goes to standard error: standard output's last line is the bundle's path.
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}" --target quillomat upgradesoftware \
  quillomat-demoapp quillomat-appmsg demo-packages "$@" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name="Quillomat-$version-win64"
stage="$build_dir/bundle/$name"
rm -rf "$build_dir/bundle"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build_dir/bin/Quillomat.exe" "$build_dir/bin/UpgradeSoftware.exe" "$stage/"
# Qt finds its plugins in these folders beside the program.
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# Every DLL the programs and plugins import, and what those import in turn, from the folders this
# build links against; Windows' own DLLs stay out (check-win-imports.sh knows them).
runtime=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name)")
search=("$qt/bin" "$deps/libarchive/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
pending=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    for folder in "${search[@]}"; do
      if [ -e "$folder/$dll" ]; then
        cp "$folder/$dll" "$stage/"
        pending+=("$stage/$dll")
        break
      fi
    done
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
# Debug sections only make the download larger.
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll

bash scripts/check-win-imports.sh "$stage" >&2
zip_path="$PWD/$build_dir/$name.zip"
rm -f "$zip_path"
(cd "$build_dir/bundle" && zip -qr -X "$zip_path" "$name")
echo "$zip_path"
