#!/usr/bin/env python3
# Writes the seeds of h264_encoder_params_fuzz that exercise the slice lists, alpha planes and fields:
# an option line, a 48x32 picture, layout 0, the extras byte (bits 0-2 the list enables, bit 3
# alpha planes, bit 4 an encoder with chroma for them), then for each of three pictures its lie
# byte, its pixels, the picture-control and hint bytes and three lists (count, eight entries).
# Run from anywhere: ./make_h264_encoder_params_seeds.py
import os
import random

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "h264_encoder_params")


def seed(rng, name, options, extras):
    b = bytearray(options.encode() + b"\n")
    b += bytes([32, 16, 0, extras])
    for _ in range(3):
        b.append(0)
        b += bytes(rng.randrange(256) for _ in range(48 * 32 * 2))
        b += bytes([0, 0])
        for _ in range(3):
            b.append(rng.randrange(11))
            b += bytes(rng.randrange(16) for _ in range(8))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b)


rng = random.Random(7)
seed(rng, "alpha_lists", "-34 2", 0x0F)
seed(rng, "lists_colour", "-34 3", 0x07)
seed(rng, "alpha_with_chroma", "", 0x18)
# Field coding with B pictures: each picture one field (of 16 lines), the pairs in turn.
seed(rng, "fields", "-150 1 -06 1 -37 1", 0)
