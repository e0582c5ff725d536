#!/usr/bin/env python3
"""Seeds of smil_sequence_fuzz (fuzz/smil/importer/): the campaign's presentations in the target's form.

    fuzz/make_smil_sequence_corpus.py     (from the repository root; rewrites the seeds)

seq-256-videos: one clip repeated in a <seq> (the sequence whose track references cost their square),
par-256-videos: the same in a <par> (tests/data/hostile/smil-video-x2000-par-slow.smil's form), both cut
to the target's 256 elements; nested-groups: every element kind in nested groups with durations and begins.
"""
import os

out = 'fuzz/corpus/smil_sequence'
os.makedirs(out, exist_ok=True)
with open(f'{out}/seq-256-videos', 'wb') as f:
    f.write(bytes([0]) + bytes([0, 0]) * 256)
with open(f'{out}/par-256-videos', 'wb') as f:
    f.write(bytes([1]) + bytes([0, 0]) * 256)
nested = [0]
for i in range(64):
    kind, before, begin = i % 4, [0, 1, 2, 0, 3][i % 5], 0x10 if i % 3 == 0 else 0
    nested += [kind | before << 2 | begin, i * 7 % 100]
with open(f'{out}/nested-groups', 'wb') as f:
    f.write(bytes(nested))
