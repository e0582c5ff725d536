#!/usr/bin/env python3
"""Makes ntsc44k.dv from ntsc.dv: the same NTSC DV frames with every AAUX source pack rewritten to
unlocked 44.1 kHz audio of 1471, 1472, 1471 samples a frame (ffmpeg's DV muxer refuses 44.1 and
32 kHz, so no tool makes such frames here). Only the packs change: the audio bytes stay 48 kHz
ones, so the file serves the importer's rate, lock flag and sample-count cycle, not decoding."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME, SEQUENCE, BLOCK = 120000, 12000, 80
COUNTS = [1471, 1472, 1471]  # 44.1 kHz at 525/60: at least 1452 a frame

data = bytearray(open(os.path.join(HERE, "ntsc.dv"), "rb").read())
for f in range(len(data) // FRAME):
    for s in range(FRAME // SEQUENCE):
        for k in range(9):
            at = f * FRAME + s * SEQUENCE + (6 + 16 * k) * BLOCK
            if data[at] >> 5 == 3 and data[at + 3] == 0x50:
                pc = at + 4
                data[pc] = 0x40 | (COUNTS[f % len(COUNTS)] - 1452)  # LF 0 (unlocked), reserved 1, AF_SIZE
                data[pc + 3] = (data[pc + 3] & 0xC7) | (1 << 3)    # SMP 1: 44.1 kHz
open(os.path.join(HERE, "ntsc44k.dv"), "wb").write(data)
