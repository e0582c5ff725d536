#!/usr/bin/env python3
"""Writes the seed inputs of jpeg_compress_settings_fuzz into fuzz/corpus/jpeg_compress_settings/: settings
containers of the JPEG compressor (field count and order, 'rtpj' mode, ICC profile, Exif data, 'jpqt'
quantisation tables, good and broken) behind a choice byte below 128, and Motion-JPEG A and B frames of two
fields (built by hand: headers, tables and a little entropy-coded data) behind a choice byte of 128 or
more and a flag byte."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "jpeg_compress_settings")
os.makedirs(out, exist_ok=True)


def catom(t, ident, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), t, ident, 0, len(children), 0) + body


def container(*top):
    return bytes(12) + catom(b"sean", 1, children=top)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def dqt(*tables):
    body = b"".join(bytes([pq]) + bytes((fill + k) & 0xFF for k in range(64)) for pq, fill in tables)
    return b"\xff\xdb" + struct.pack(">H", 2 + len(body)) + body


def profile(size, space=b"RGB "):
    p = bytearray((i * 13 + 5) & 0xFF for i in range(size))
    p[0:4] = struct.pack(">I", size)
    p[16:20] = space
    p[36:40] = b"acsp"
    return bytes(p)


write("jpeg-fields.bin", b"\x00" + container(catom(b"fiel", 1, b"\x02"), catom(b"fdom", 1, b"\x02"),
                                              catom(b"rtpj", 1, b"\x01")))
write("mjpa-fields.bin", b"\x01" + container(catom(b"fiel", 1, b"\x01"), catom(b"fdom", 1, b"\x01"),
                                              catom(b"rtpj", 1, b"\x02")))
write("jpqt-two.bin", b"\x00" + container(catom(b"jpqt", 1, dqt((0, 3)) + dqt((1, 9)))))
write("jpqt-one-segment.bin", b"\x00" + container(catom(b"jpqt", 1, dqt((0, 3), (1, 200)))))
write("jpqt-precision.bin", b"\x00" + container(catom(b"jpqt", 1, dqt((0x10, 3)))))
write("jpqt-short.bin", b"\x00" + container(catom(b"jpqt", 1, dqt((0, 3))[:-10])))
write("iccp-exif.bin", b"\x00" + container(catom(b"iccp", 1, profile(600)), catom(b"exdi", 1, b"MM\x00\x2a" + bytes(40))))
write("iccp-empty.bin", b"\x01" + container(catom(b"iccp", 1, b""), catom(b"exdi", 1, b"")))
write("not-sean.bin", b"\x00" + bytes(12) + catom(b"moov", 1, b"xx"))


def field_header(size, padded, next_offset, offsets):
    return struct.pack(">I4s8I", 0, b"mjpg", size, padded, next_offset, *offsets)


def mjpa_field(last):
    data = b"\x12\x34\x56\x78" * 4
    header_at = 2 + 4
    tables = dqt((0, 5)) + b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 32, 32, 1) + b"\x01\x11\x00"
    sos = b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00\x00\x3f\x00"
    body_start = header_at + 40
    dqt_at = body_start
    sof_at = dqt_at + len(dqt((0, 5)))
    sos_at = body_start + len(tables)
    sod_at = sos_at + len(sos)
    size = sod_at + len(data) + 2
    padded = (size + 15) // 16 * 16
    header = field_header(size, padded, 0 if last else padded, (dqt_at, 0, sof_at, sos_at, sod_at))
    field = b"\xff\xd8\xff\xe1\x00\x2a" + header + tables + sos + data + b"\xff\xd9"
    return field + b"\xff" * (padded - size)


def mjpb_field(last):
    data = b"\x9a\xbc\xde\xf0" * 4
    tables = dqt((0, 5))[2:]
    body = bytes(8)
    dqt_at = 48
    sof = struct.pack(">HBHHB", 11, 8, 32, 32, 1) + b"\x01\x11\x00"
    sos = struct.pack(">HB", 8, 1) + b"\x01\x00\x00\x3f\x00"
    after_dqt = dqt_at + len(tables)
    pad = (16 - after_dqt % 16) % 16
    sof_at = after_dqt + pad
    sos_at = sof_at + len(sof)
    sod = sos_at + len(sos)
    sod_pad = (16 - sod % 16) % 16
    sod_at = sod + sod_pad
    size = sod_at + len(data)
    padded = (size + 15) // 16 * 16
    header = field_header(size, padded, 0 if last else padded, (dqt_at, 0, sof_at, sos_at, sod_at))
    field = header + body + tables + bytes(pad) + sof + sos + bytes(sod_pad) + data
    return field + bytes(padded - size)


write("mjpa-frame.bin", b"\x80\x09" + mjpa_field(False) + mjpa_field(True))
write("mjpa-one-field.bin", b"\x80\x03" + mjpa_field(True))
write("mjpb-frame.bin", b"\x81\x06" + mjpb_field(False) + mjpb_field(True))
write("mjpb-truncated.bin", b"\x81\x09" + (mjpb_field(False) + mjpb_field(True))[:90])
