#!/usr/bin/env python3
"""Writes the ZIP packages the unpacking tests feed to the launcher: sound ones and each kind of
hostile or broken one.  Usage: makezip.py CASE OUTPUT [ARG]"""
import sys
import zipfile

PROGRAM = b"new program\n"
README = b"read me\n"


def unix_entry(name, mode):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    info.create_system = 3
    info.external_attr = mode << 16
    return info


def sound(zf, program="Model.exe"):
    zf.writestr(unix_entry(program, 0o100755), PROGRAM)
    zf.writestr(unix_entry("data/", 0o40755), b"")
    zf.writestr(unix_entry("data/readme.txt", 0o100644), README)


def main():
    case, out = sys.argv[1], sys.argv[2]
    arg = sys.argv[3] if len(sys.argv) > 3 else ""
    if case == "notzip":
        with open(out, "wb") as f:
            f.write(b"<html><body>502 Bad Gateway</body></html>\n")
        return
    if case == "zip64":
        # Every size, offset and count field goes to the Zip64 records.
        zipfile.ZIP64_LIMIT = 0
        zipfile.ZIP_FILECOUNT_LIMIT = 0
    compression = zipfile.ZIP_STORED if case == "badcrc" else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(out, "w", compression) as zf:
        if case in ("sound", "zip64", "truncated", "badcrc"):
            sound(zf, arg or "Model.exe")
        elif case == "conflict":
            # "zzz" is a file here; the test puts a folder of that name in the destination.
            sound(zf)
            zf.writestr(unix_entry("zzz", 0o100644), b"file\n")
        elif case == "big":
            sound(zf)
            # Stored, so that the package is as large as the entry.
            zf.writestr(unix_entry("big.bin", 0o100644), b"\0" * (int(arg) if arg else 1 << 20),
                        compress_type=zipfile.ZIP_STORED)
        elif case == "windows":
            # As written on Windows: DOS attributes only, no Unix modes, "\" separators.
            for name, data, attr in (("Model.exe", PROGRAM, 0x20), ("data\\", b"", 0x10),
                                     ("data\\readme.txt", README, 0x21)):
                info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
                info.create_system = 0
                info.external_attr = attr
                zf.writestr(info, data)
        elif case == "dotdot":
            sound(zf)
            zf.writestr(unix_entry("../escaped.txt", 0o100644), b"escaped\n")
        elif case == "dotdot-nested":
            sound(zf)
            zf.writestr(unix_entry("data/../../escaped.txt", 0o100644), b"escaped\n")
        elif case == "dotdot-backslash":
            sound(zf)
            zf.writestr(unix_entry("..\\escaped.txt", 0o100644), b"escaped\n")
        elif case == "absolute":
            sound(zf)
            zf.writestr(unix_entry(arg, 0o100644), b"escaped\n")
        elif case == "symlink":
            # A link pointing out of the store, then a file written "through" it.
            sound(zf)
            zf.writestr(unix_entry("link", 0o120777), arg.encode())
            zf.writestr(unix_entry("link/escaped.txt", 0o100644), b"escaped\n")
        elif case == "empty":
            pass
        else:
            sys.exit("unknown case " + case)
    if case == "truncated":
        data = open(out, "rb").read()
        open(out, "wb").write(data[: len(data) // 2])
    elif case == "badcrc":
        data = bytearray(open(out, "rb").read())
        at = data.index(README)
        data[at] ^= 0x01
        open(out, "wb").write(bytes(data))


main()
