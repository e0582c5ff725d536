#!/usr/bin/env python3
"""Makes edit_rates_pcm.mov: two seconds and a half of a 250 Hz sine (8 kHz, 16-bit stereo,
written by ffmpeg) played through four edits of other rates, so each stretch of the movie has a
known pitch and a known length at any movie rate:

  movie 0.0-0.5 s  media 0.00-0.50 s  rate 1
  movie 0.5-1.0 s  media 0.50-1.50 s  rate 2    (500 Hz)
  movie 1.0-1.5 s  media 1.50-1.75 s  rate 1/2  (125 Hz)
  movie 1.5-2.0 s  media 1.75-2.25 s  rate 1

Run from anywhere: python3 make_edit_rates.py  (needs Debian's ffmpeg and python3).
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'movies', 'wild'))
from atom_tree import Movie, set_table  # noqa: E402

os.chdir(HERE)
subprocess.run(['ffmpeg', '-v', 'error', '-y', '-nostdin', '-threads', '1', '-f', 'lavfi', '-i',
                'sine=frequency=250:sample_rate=8000:duration=2.5', '-ac', '2', '-map_metadata', '-1',
                '-fflags', '+bitexact', '-flags:a', '+bitexact', '-c:a', 'pcm_s16le', 'edit_rates_src.mov'],
               check=True)
m = Movie('edit_rates_src.mov')
# (duration in the movie's 1000 units, media time in samples, rate as 16.16)
edits = [(500, 0, 0x10000), (500, 4000, 0x20000), (500, 12000, 0x8000), (500, 14000, 0x10000)]
total = sum(e[0] for e in edits)
(trak,) = m.tracks()
set_table(trak.find(b'edts', b'elst'), 0, 0, 'Iii', edits)
tkhd = trak.find(b'tkhd')
assert tkhd.payload[0] == 0
tkhd.payload = tkhd.payload[:20] + struct.pack('>I', total) + tkhd.payload[24:]
mvhd = m.moov.find(b'mvhd')
assert mvhd.payload[0] == 0 and struct.unpack('>I', mvhd.payload[12:16])[0] == 1000
mvhd.payload = mvhd.payload[:16] + struct.pack('>I', total) + mvhd.payload[20:]
m.save('edit_rates_pcm.mov')
os.remove('edit_rates_src.mov')
