#!/usr/bin/env python3
"""Seeds of the JFIF transcode target: the cjpeg fixtures without their first two bytes, behind an options
byte (0: drop the other markers, 1: keep them, 2: an RGB profile, 4: a grey one)."""
import os

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, '..', 'tests', 'data', 'export', 'graphics', 'jfif')
out = os.path.join(here, 'corpus', 'jfif_transcode')
os.makedirs(out, exist_ok=True)
for name, options in (('baseline', 0), ('progressive', 2), ('restart', 0), ('grey', 4), ('markers', 1)):
    data = open(os.path.join(fixtures, name + '.jpg'), 'rb').read()
    assert data[:2] == b'\xff\xd8'
    open(os.path.join(out, name), 'wb').write(bytes([options]) + data[2:])
