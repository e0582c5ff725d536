#!/usr/bin/env python3
"""Writes seed scripts of the image queue fuzz target (fuzz/corpus/image_queue/): steps of three bytes,
an operation (push, pull, tag, is-new, flush, clock start and stop, host clock step, time-base rate) and
two arguments, as fuzz/render/visual/image_queue_fuzz.cpp reads them."""
import os

from movie_atoms import corpus_dir

PUSH, PULL, TAG, ISNEW, FLUSH, CLOCK, STEP, RATE = 0, 2, 4, 5, 6, 7, 8, 9

seeds = {
    # three frames due at 10, 20 and 30 ms, pulled at 25 and 30
    "overtaken": [(PUSH, 1, 74), (PUSH, 1, 84), (PUSH, 1, 94), (PULL, 0, 89), (ISNEW, 0, 25), (PULL, 0, 94)],
    # a frame not ready, a withdrawn one, then a flush
    "tagged": [(PUSH, 1, 74), (PUSH, 1, 84), (TAG, 0, 1), (PULL, 0, 90), (TAG, 1, 0), (TAG, 2, 1),
               (PULL, 0, 95), (FLUSH, 0, 0)],
    # pending frames held until the clock starts, an immediate one, a standing time base
    "pending": [(PUSH, 4, 80), (PUSH, 4, 90), (CLOCK, 1, 0), (PULL, 0, 100), (PUSH, 2, 120),
                (RATE, 1, 0), (PUSH, 1, 130), (CLOCK, 0, 0), (STEP, 0, 50), (PULL, 0, 200)],
    # '2vuy' frames of several sizes through the chroma filter, one at BT.709, one too narrow
    "chroma": [(PUSH, 0x04, 70), (PULL, 0, 70), (PUSH, 0x28, 80), (PULL, 0, 80), (PUSH, 0x84, 90),
               (PULL, 0, 90), (PUSH, 0x00, 100), (PULL, 0, 100), (RATE, 0, 0xC0), (PUSH, 0x44, 110)],
}
out = corpus_dir("image_queue")
for name, steps in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(b for step in steps for b in step))
