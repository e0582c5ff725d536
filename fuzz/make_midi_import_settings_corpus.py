#!/usr/bin/env python3
"""Writes the seeds of midi_import_settings_fuzz: settings atom containers for the MIDI importer (a
12-byte container header, then the root 'sean' atom; each atom [u32 size][type][u32 id][u16 0]
[u16 child count][u32 0], then its children or data, big-endian): the text importer's 'text' atom
(34 bytes: font, face, size, colours, justification, display flags, box) beside 'MIDI' 1 holding
'sttg' 1 (the settings word), a short 'text' atom, and the word alone."""
import os
import struct
import sys


def atom(kind, ident, children=(), data=b""):
    body = b"".join(children) + data
    return struct.pack(">I4sIHHI", 20 + len(body), kind, ident, 0, len(children), 0) + body


def container(*children):
    return b"\0" * 12 + atom(b"sean", 1, children)


def text_atom(size=18, right=400):
    payload = struct.pack(">hBBh3H3HiI4h", 1, 0, 0, size, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 1, 0x10800, 0, 0, 60,
                          right)
    assert len(payload) == 34
    return atom(b"text", 1, data=payload)


def midi(word):
    return atom(b"MIDI", 1, [atom(b"sttg", 1, data=struct.pack(">I", word))])


SEEDS = {
    "text_and_word": container(text_atom(), midi(9)),
    "short_text": container(atom(b"text", 1, data=b"abcd"), midi(15)),
    "word_only": container(midi(5)),
    "zero_box": container(text_atom(12, 0)),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus",
                                                              "midi_import_settings")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
