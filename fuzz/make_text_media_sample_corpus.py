#!/usr/bin/env python3
"""Writes the seed inputs of text_media_sample_fuzz into fuzz/corpus/text_media_sample/: a text
description or a 3GPP ('tx3g') description, each with samples carrying modifier atoms of both
layouts."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "text_media_sample")
os.makedirs(out, exist_ok=True)


def atom(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def element(start, font, face, size):
    return struct.pack(">ihhhBxhHHH", start, 0, 0, font, face, size, 0xFFFF, 0, 0)


name = b"DejaVu Sans"
text_desc = (struct.pack(">I4s6xH", 59 + len(name), b"text", 1) + struct.pack(">Ii", 0x1000, 1)
             + struct.pack(">HHH", 0, 0, 0) + struct.pack(">hhhh", 0, 0, 50, 200)
             + element(0, 21, 0, 12) + bytes([len(name)]) + name)
table = struct.pack(">HB", 1, 5) + b"Serif" + struct.pack(">HB", 2, 6) + b"\xfe\xff\x00A\x00b"
tx3g_desc = (struct.pack(">I4s6xH", 0, b"tx3g", 1) + struct.pack(">IbbBBBB", 0x20, 1, -1, 0, 0, 0, 255)
             + struct.pack(">hhhh", 0, 0, 60, 300) + struct.pack(">HHHBBBBBB", 0, 0, 1, 0, 18, 255, 255, 255, 255)
             + struct.pack(">I4sH", len(table) + 10, b"ftab", 2) + table)
tx3g_desc = struct.pack(">I", len(tx3g_desc)) + tx3g_desc[4:]


def sample(text, *atoms):
    return struct.pack(">H", len(text)) + text + b"".join(atoms)


def seed(name, desc, body):
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack(">H", len(desc)) + desc + body)


styl = atom(b"styl", struct.pack(">h", 2) + element(0, 5, 1, 14) + element(3, 21, 2, 18))
ftab = atom(b"ftab", struct.pack(">HB", 5, 12) + b"DejaVu Serif")
seed("text_styled", text_desc, sample(b"abc\r\ndef", styl, ftab,
                                      atom(b"hlit", struct.pack(">II", 1, 4)),
                                      atom(b"hclr", struct.pack(">HHH", 1, 2, 3)),
                                      atom(b"drpo", struct.pack(">hh", 300, 2)),
                                      atom(b"drpt", struct.pack(">h", 400)),
                                      atom(b"tbox", struct.pack(">hhhh", 0, 0, 20, 100)),
                                      atom(b"krok", struct.pack(">IIHH", 1, 60, 0, 3)),
                                      atom(b"altf", b"\x04Nope\x05Times"),
                                      atom(b"encd", struct.pack(">I", 0))))
seed("text_unicode", text_desc, sample(b"\xfe\xff\x00h\x00\xe9", atom(b"encd", struct.pack(">I", 0x100))))
metr = struct.pack(">HHHIh", 0, 0, 0, 0, 0) + struct.pack(">I4sH", 18, b"Ldat", 1) + struct.pack(">hhhh", 0, 0, 12, 50) \
    + struct.pack(">I4sH", 16, b"cdat", 3) + struct.pack(">hhh", 0, 5, 10)
seed("text_metrics", text_desc, sample(b"ab", atom(b"metr", metr),
                                       atom(b"imag", atom(b"idsc", struct.pack(">I4s", 8, b"raw ")) + atom(b"idat", b"xy"))))
seed("text_plain", text_desc.replace(b"text", b"teXt", 1), b"whole\nsample")
tx3g_styl = atom(b"styl", struct.pack(">H", 2) + struct.pack(">HHHBBBBBB", 1, 3, 1, 1, 20, 255, 0, 0, 255)
                 + struct.pack(">HHHBBBBBB", 4, 6, 2, 2, 12, 0, 255, 0, 255))
href = struct.pack(">HHB", 0, 3, 4) + b"http" + struct.pack(">B", 3) + b"alt"
seed("tx3g_styled", tx3g_desc, sample(b"abcdefgh", tx3g_styl,
                                      atom(b"hlit", struct.pack(">HH", 1, 3)),
                                      atom(b"hclr", b"\x10\x20\x30\x40"),
                                      atom(b"krok", struct.pack(">IHIHH", 10, 1, 20, 0, 4)),
                                      atom(b"blnk", struct.pack(">HH", 0, 7)),
                                      atom(b"twrp", b"\x01"),
                                      atom(b"href", href)))
# The 3GPP layout under 'text', as ffmpeg's movie-file muxer describes 3GPP samples.
seed("text_3gpp_layout", tx3g_desc[:4] + b"text" + tx3g_desc[8:], sample(b"abcdefgh", tx3g_styl,
                                                                        atom(b"hlit", struct.pack(">HH", 1, 3)),
                                                                        atom(b"blnk", struct.pack(">HH", 0, 7))))
