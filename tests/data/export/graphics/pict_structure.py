#!/usr/bin/env python3
"""Lists the structure of PICT files as JSON, one object per file named on the command line.

A plain reader of the version 2 picture opcodes a PICT exporter writes: the 512-byte lead, the size word
and frame, the version and header opcodes, compressed images (0x8200: the codec type, resolution and size
of the image description, and where the compressed data lies in the file), comments (long ones with their
first 32-bit value, taken as a selector), and the end. Any other opcode stops the walk with an error.
"""
import json
import struct
import sys


def walk(b):
    out = {"lead_zero": b[:512] == bytes(512), "size_word": struct.unpack(">H", b[512:514])[0],
           "frame": list(struct.unpack(">4h", b[514:522])), "ops": []}
    p = 522
    while True:
        if p & 1:
            p += 1
        if p + 2 > len(b):
            out["error"] = "no end opcode"
            return out
        op = struct.unpack(">H", b[p:p + 2])[0]
        p += 2
        if op == 0x0011:
            out["ops"].append({"op": "version", "value": struct.unpack(">H", b[p:p + 2])[0]})
            p += 2
        elif op == 0x0C00:
            ver, _, hres, vres = struct.unpack(">hhii", b[p:p + 12])
            rect = list(struct.unpack(">4h", b[p + 12:p + 20]))
            out["ops"].append({"op": "header", "version": ver, "hres": hres, "vres": vres, "rect": rect})
            p += 24
        elif op == 0x00A0:
            out["ops"].append({"op": "short comment", "kind": struct.unpack(">h", b[p:p + 2])[0]})
            p += 2
        elif op == 0x00A1:
            kind, size = struct.unpack(">hH", b[p:p + 4])
            data = b[p + 4:p + 4 + size]
            entry = {"op": "comment", "kind": kind, "size": size, "offset": p + 4}
            if size >= 4:
                entry["selector"] = struct.unpack(">I", data[:4])[0]
            out["ops"].append(entry)
            p += 4 + size
        elif op == 0x8200:
            length = struct.unpack(">I", b[p:p + 4])[0]
            start = p + 4
            q = start + 2 + 36
            matte_size = struct.unpack(">I", b[q:q + 4])[0]
            q += 4 + 8 + 2
            src = list(struct.unpack(">4h", b[q:q + 8]))
            q += 8 + 4
            mask_size = struct.unpack(">I", b[q:q + 4])[0]
            q += 4
            if matte_size:
                q += struct.unpack(">I", b[q:q + 4])[0] + matte_size
            desc_size = struct.unpack(">I", b[q:q + 4])[0]
            desc = b[q:q + desc_size]
            codec = desc[4:8].decode("latin-1")
            width, height, hres, vres, data_size = struct.unpack(">hhiii", desc[32:48])
            depth = struct.unpack(">h", desc[82:84])[0]
            q += desc_size + mask_size
            out["ops"].append({"op": "image", "codec": codec, "width": width, "height": height, "hres": hres,
                               "vres": vres, "depth": depth, "desc_size": desc_size, "desc_offset": q - desc_size - mask_size,
                               "desc_data_size": data_size, "src": src, "data_offset": q,
                               "data_length": start + length - q})
            p = start + length
        elif op == 0x00FF:
            out["ops"].append({"op": "end"})
            out["end_offset"] = p
            return out
        else:
            out["error"] = "opcode 0x%04X at %d" % (op, p - 2)
            return out


def main():
    json.dump([walk(open(path, "rb").read()) for path in sys.argv[1:]], sys.stdout)


if __name__ == "__main__":
    main()
