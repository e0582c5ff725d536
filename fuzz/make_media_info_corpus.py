#!/usr/bin/env python3
"""Writes the seed inputs of media_info_fuzz into fuzz/corpus/media_info/: the 'minf' atom of
every track of the movies in tests/data/movies, as it stands in the file."""
import os

from movie_atoms import corpus_dir, media_infos

out = corpus_dir("media_info")
for name, track, d, minf in media_infos():
    with open(os.path.join(out, "%s_%d_minf" % (name, track)), "wb") as f:
        f.write(d[minf[0]:minf[0] + minf[1]])
