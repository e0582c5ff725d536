#!/usr/bin/env python3
"""Writes the seed inputs of stbl_reader_fuzz into fuzz/corpus/stbl_reader/: every 'stbl' and 'dinf'
atom of the movies in tests/data/movies, as they stand in the files."""
import os

from movie_atoms import corpus_dir, find, media_infos

out = corpus_dir("stbl_reader")
for name, track, d, minf in media_infos():
    for child in (b"stbl", b"dinf"):
        found = find(d, child, minf[0] + 8, minf[0] + minf[1])
        if found:
            with open(os.path.join(out, "%s_%d_%s" % (name, track, child.decode())), "wb") as f:
                f.write(d[found[0]:found[0] + found[1]])
