#!/usr/bin/env python3
"""Writes launcher update packages for the self-update tests.
Usage: makepackage.py CASE OUTPUT PROGRAM_NAME PROGRAM_FILE
  sound      PROGRAM_NAME with PROGRAM_FILE's bytes, plus data/readme.txt; written as on Windows
             (no Unix modes), so the program comes out without an execute bit
  corrupt    the sound package cut off in the middle
  zipslip    the sound package plus an entry "../outside.txt" aimed at the folder above
  nolauncher data/readme.txt only
"""
import io
import sys
import zipfile


def windows_entry(name, attributes):
    info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 12, 0, 0))
    info.create_system = 0
    info.external_attr = attributes
    return info


def write(zf, case, program_name, program):
    if case != "nolauncher":
        zf.writestr(windows_entry(program_name, 0x20), program)
    zf.writestr(windows_entry("data/readme.txt", 0x20), b"new launcher files\n")
    if case == "zipslip":
        zf.writestr(windows_entry("../outside.txt", 0x20), b"escaped\n")


def main():
    case, out, program_name, program_file = sys.argv[1:5]
    with open(program_file, "rb") as f:
        program = f.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as zf:
        write(zf, case, program_name, program)
    data = buffer.getvalue()
    if case == "corrupt":
        data = data[: len(data) // 2]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
