#!/usr/bin/env python3
"""Packs the demo model application into one ZIP package per demo model of the stand-in's
catalogue: "<macName>.exe" at the top level, the package named as the catalogue's "pcUrl" asks.

The first model's package is made the way Windows tools make them (no Unix modes in the archive),
so the launcher's own execute-bit step is exercised by the demo; the others carry mode 0755.

    makepackages.py PROGRAM OUTPUT_DIR
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service-standin"))
import standin  # noqa: E402  (the catalogue's model list is the one source of names)

# A fixed time stamp keeps rebuilt packages byte-identical.
STAMP = (2024, 1, 1, 0, 0, 0)
FILE_ATTRIBUTE_ARCHIVE = 0x20


def write_package(path, member, data, windows_made):
    info = zipfile.ZipInfo(member, date_time=STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    if windows_made:
        info.create_system = 0  # MS-DOS/Windows: attributes only, no Unix mode
        info.external_attr = FILE_ATTRIBUTE_ARCHIVE
    else:
        info.create_system = 3  # Unix
        info.external_attr = (0o100755 << 16)
    partial = path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        archive.writestr(info, data)
    os.replace(partial, path)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, output = sys.argv[1], sys.argv[2]
    with open(program, "rb") as f:
        data = f.read()
    os.makedirs(output, exist_ok=True)
    for index, (name, _mcu, _accent, _uuid) in enumerate(standin.DEMO_MODELS):
        write_package(os.path.join(output, standin.demo_package_name(name)), name + ".exe", data,
                      windows_made=(index == 0))


if __name__ == "__main__":
    main()
