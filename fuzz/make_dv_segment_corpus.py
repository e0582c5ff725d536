#!/usr/bin/env python3
"""Writes the seeds of dv_segment_fuzz (fuzz/corpus/dv_segment/): the first video segment of each
committed flat-field DV frame (tests/data/codecs/dv/flat_*.dv), with the system byte the target
reads first, and a segment of all one bits at gamma 2.2.

Run from the repository root: python3 fuzz/make_dv_segment_corpus.py
"""
import os

OUT = os.path.join(os.path.dirname(__file__), "corpus", "dv_segment")
DATA = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "codecs", "dv")

os.makedirs(OUT, exist_ok=True)
for index, (name, system) in enumerate([("flat_dvc.dv", 0), ("flat_dvcp.dv", 1), ("flat_dv5p.dv", 4)]):
    frame = open(os.path.join(DATA, name), "rb").read()
    segment = frame[560:560 + 400]  # video DIF blocks 0 .. 4 of sequence 0
    open(os.path.join(OUT, "flat_%d" % index), "wb").write(bytes([system]) + segment)
open(os.path.join(OUT, "ones"), "wb").write(bytes([8]) + b"\xff" * 400)
