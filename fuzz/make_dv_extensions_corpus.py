#!/usr/bin/env python3
"""Writes the seeds of the DV extensions target (fuzz/corpus/dv_extensions/): the start of the
first frame of three of the DV movies tests/data/video/make_dv.sh makes (PAL, NTSC, DVCPRO50),
cut after the first DIF sequence's packs and after the second sequence's, each behind the byte
that says which extensions the description already has (none; 'pasp' and 'fiel').

Usage: fuzz/make_dv_extensions_corpus.py (needs ffmpeg, ffprobe and python3, as make_dv.sh does).
"""
import os
import subprocess
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'dv_extensions')

with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([os.path.join(ROOT, 'tests', 'data', 'video', 'make_dv.sh'), tmp], check=True)
    os.makedirs(OUT, exist_ok=True)
    for name in ('pal_bare', 'ntsc_bare', 'dv50w_bare'):
        data = open(os.path.join(tmp, name + '.mov'), 'rb').read()
        frame = data[data.find(b'mdat') + 4:]
        open(os.path.join(OUT, name + '_head'), 'wb').write(b'\x00' + frame[:600])
        open(os.path.join(OUT, name + '_two_sequences'), 'wb').write(b'\x05' + frame[:12300])
