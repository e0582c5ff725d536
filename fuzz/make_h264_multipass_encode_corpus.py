#!/usr/bin/env python3
"""Writes the seed inputs of h264_multipass_encode_fuzz into fuzz/corpus/h264_multipass_encode/:
the settings bytes (pictures, the frame count announced, passes, QP, flags, target, buffer when
flagged, IDR period), then per call a picture byte, a hostile record's bytes and the caller's
operation byte (store, read back, next picture, force the output pass)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "h264_multipass_encode")

FLAG_PEAK, FLAG_BUFFER, FLAG_MASKING, FLAG_KEPT, FLAG_CACHE, FLAG_B, FLAG_FAST = 1, 2, 4, 8, 16, 32, 64


def calls(n, op):
    out = b""
    for i in range(n):
        out += bytes([i * 37 % 256]) + bytes(range(i, i + 16)) + bytes([op])
    return out


# name: (pictures - 1, announced, passes - 1, qp - 20, flags, target / 2000 - 1, buffer or None, IDR period - 1, op)
SEEDS = {
    "two_passes_cached": (3, 4, 1, 10, FLAG_CACHE | FLAG_KEPT, 20, None, 1, 0x1F),
    "buffer_control_kept": (5, 6, 3, 10, FLAG_PEAK | FLAG_BUFFER | FLAG_MASKING | FLAG_CACHE | FLAG_KEPT, 10, 2, 1, 0x1B),
    "b_pictures_fast": (4, 5, 2, 5, FLAG_B | FLAG_FAST | FLAG_CACHE, 40, None, 3, 0x31),
    "announced_fewer": (5, 2, 2, 10, FLAG_CACHE | FLAG_KEPT, 5, None, 0, 0x17),
    "forced_output": (2, 3, 3, 10, FLAG_CACHE, 20, None, 0, 0xFF),
}

os.makedirs(OUT, exist_ok=True)
for name, (pics, announced, passes, qp, flags, target, buffer, idr, op) in SEEDS.items():
    head = bytes([pics, announced, passes, qp, flags, target])
    if buffer is not None:
        head += bytes([buffer])
    head += bytes([idr])
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(head + calls(12, op))
