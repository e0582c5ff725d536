#!/usr/bin/env python3
"""Writes the seeds of classic_movie_settings_fuzz into fuzz/corpus/classic_movie_settings/: the
standard movie exporter's settings containers from fuzz/corpus/export_settings/ (made by
`vistrel export --settings-only`, the same atoms this exporter reads), without their first byte,
which picks the container form there.

    fuzz/export/classicsound/make_classic_movie_settings_seeds.py
"""
import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
SOURCE = os.path.join(ROOT, 'fuzz', 'corpus', 'export_settings')
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'classic_movie_settings')

os.makedirs(OUT, exist_ok=True)
for name in sorted(os.listdir(SOURCE)):
    if not name.endswith('_container'):
        continue
    with open(os.path.join(SOURCE, name), 'rb') as f:
        data = f.read()
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data[1:])
