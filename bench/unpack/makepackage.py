#!/usr/bin/env python3
"""Writes a benchmark package of about SIZE MiB of content, deflated, streamed to disk.
Usage: makepackage.py OUTPUT SIZE_MIB ENTRY_MIB   (ENTRY_MIB 0: one entry holding everything)"""
import os
import sys
import zipfile

out, size_mib, entry_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# Half noise, half text-like runs: deflate gets about 2:1, as with program files.
rng = bytes(os.urandom(1 << 16))
block = bytearray()
for i in range(16):
    block += rng[i * 4096:(i + 1) * 4096] + (b"quillomat model application %04d\n" % i) * 120
block = bytes(block)
total = size_mib << 20
per_entry = total if entry_mib == 0 else entry_mib << 20
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
    written, index = 0, 0
    zf.writestr("Model.exe", b"program\n")
    while written < total:
        name = "data/part%05d.bin" % index
        with zf.open(name, "w", force_zip64=True) as f:
            left = min(per_entry, total - written)
            while left > 0:
                piece = block[: min(len(block), left)]
                f.write(piece)
                left -= len(piece)
        written += min(per_entry, total - written)
        index += 1
