#!/usr/bin/env python3
"""Writes the ZIP packages the unpacking tests feed to the launcher: sound ones and each kind of
hostile or broken one.  Usage: makezip.py CASE OUTPUT [ARG]"""
import struct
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


def zeros(zf, name, size, declared=None):
    """A deflated entry of size zero bytes, written in pieces; with declared, the directory
    gives that size instead of the true one (a package lying about what it unpacks to)."""
    with zf.open(name, "w", force_zip64=True) as f:
        piece = b"\0" * (1 << 20)
        left = size
        while left > 0:
            f.write(piece[: min(left, len(piece))])
            left -= min(left, len(piece))
    if declared is not None:
        # The central directory takes it from here at close; the local header is patched after.
        zf.getinfo(name).file_size = declared


def declare_locally(path, zf_infos, declared):
    """Writes each (entry, size) of declared into the entry's local header as well, so that both
    headers agree on the lie (the Zip64 extra field: uncompressed size first)."""
    with open(path, "r+b") as f:
        for info in zf_infos:
            if info.filename not in declared:
                continue
            f.seek(info.header_offset + 26)
            name_len, extra_len = struct.unpack("<HH", f.read(4))
            extra = f.read(name_len + extra_len)[name_len:]
            at = 0
            while at + 4 <= len(extra):
                tag, size = struct.unpack("<HH", extra[at:at + 4])
                if tag == 0x0001:
                    f.seek(info.header_offset + 30 + name_len + at + 4)
                    f.write(struct.pack("<Q", declared[info.filename]))
                    break
                at += 4 + size
            else:
                sys.exit("no Zip64 field in the local header of " + info.filename)


def main():
    case, out = sys.argv[1], sys.argv[2]
    arg = sys.argv[3] if len(sys.argv) > 3 else ""
    if case in ("bomb", "liar", "declared", "many", "carries"):
        # ARG: the program's name, then the case's own values, comma-separated.
        program, *values = arg.split(",")
        # Every size goes to the Zip64 fields, so that any size can be declared.
        zipfile.ZIP64_LIMIT = 0
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
            sound(zf, program)
            if case == "bomb":
                # Honest: unpacks to VALUES[0] MiB of zeros from a package of a few hundred KiB.
                zeros(zf, "zeros.bin", int(values[0]) << 20)
            elif case == "liar":
                # Unpacks to VALUES[0] MiB while its directory announces 1 KiB.
                zeros(zf, "zeros.bin", int(values[0]) << 20, declared=1024)
            elif case == "declared":
                # Announces VALUES[0] bytes for a 1 KiB entry.
                zeros(zf, "zeros.bin", 1024, declared=int(values[0]))
            elif case == "many":
                # VALUES[0] entries in all, the sound package's three included.
                for i in range(int(values[0]) - 3):
                    zf.writestr(unix_entry("many/%06d" % i, 0o100644), b"",
                                compress_type=zipfile.ZIP_STORED)
            else:
                # Further entries beside the package's own, e.g. another model's program.
                for name in values:
                    zf.writestr(unix_entry(name, 0o100644), b"carried\n")
        lies = {i.filename: i.file_size for i in zf.infolist() if case in ("liar", "declared")
                and i.filename == "zeros.bin"}
        declare_locally(out, zf.infolist(), lies)
        return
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
