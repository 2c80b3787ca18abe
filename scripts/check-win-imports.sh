#!/usr/bin/env bash
# check-win-imports.sh FOLDER: every EXE and DLL in a Windows bundle imports only DLLs that are in
# the bundle's top folder (where Windows looks first) or that every Windows system has. Prints
# each missing import with the file that wants it and fails when there is one.
set -euo pipefail
folder=$1
# The system DLLs the launcher, Qt, libarchive and the mingw runtime use, plus the API sets.
system_dlls=" advapi32.dll bcrypt.dll comdlg32.dll crypt32.dll d3d9.dll d3d11.dll dwmapi.dll dnsapi.dll
  dxgi.dll gdi32.dll hid.dll imm32.dll iphlpapi.dll kernel32.dll mpr.dll msvcrt.dll ncrypt.dll
  netapi32.dll ole32.dll oleaut32.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll
  user32.dll userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll
  cfgmgr32.dll "
# One space between names, so that a name at the end of a line above matches like the others.
system_dlls=" $(printf '%s' "$system_dlls" | tr -s ' \n' '  ') "
bundled=" $(find "$folder" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | tr '\n' ' ') "
missing=0
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    case "$lower" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    case "$system_dlls$bundled" in *" $lower "*) continue ;; esac
    echo "missing: ${file#"$folder"/} imports $dll" >&2
    missing=$((missing + 1))
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ "$checked" -eq 0 ]; then
  echo "no EXE or DLL in $folder" >&2
  exit 1
fi
if [ "$missing" -gt 0 ]; then
  echo "$missing import(s) neither in the bundle nor a Windows system DLL" >&2
  exit 1
fi
echo "imports of $checked files: all in the bundle or in Windows"
