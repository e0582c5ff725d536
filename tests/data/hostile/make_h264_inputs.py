#!/usr/bin/env python3
"""H.264 hostile inputs. h264-high444.mov is the campaign's reproducer as it was (ffmpeg's libx264,
yuv444p: High 4:4:4 Predictive, once drawn as uniform green frames), copied; h264-damaged-sample.mov is
tests/data/codecs/h264/component/cavlc_b.mov with every byte of its second sample after the twelfth set
to 0xff (its sizes kept), once drawn with status kErrNone. In the codec fuzz input form
(fuzz/codecs/codec_fuzz.h: width, height, depth 24, the 'avcC' extension atom, then the frame with 4-byte
length prefixes), read by the table through the codec_avc1 harness:
  fuzz/codec_avc1-high444      the first frame of the campaign's h264-high444.mov (ffmpeg's libx264,
                               yuv444p: High 4:4:4 Predictive), once drawn as uniform green frames;
  fuzz/codec_avc1-slice-cut    the IDR picture of tests/data/codecs/h264/component/cavlc_b.mov with its
                               first slice cut to a third and the other slices dropped, once drawn
                               with status kErrNone.
  make_h264_inputs.py HIGH444.MOV (the campaign's reproducer; needs Debian's ffmpeg)"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPONENT = os.path.join(HERE, '..', 'codecs', 'h264', 'component')


def avcc_atom(movie):
    data = open(movie, 'rb').read()
    at = data.index(b'avcC')
    size = struct.unpack('>I', data[at - 4:at])[0]
    return data[at - 4:at - 4 + size]


def first_sample(movie):
    """The first video sample as the movie holds it (4-byte length prefixes)."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, 'f.mov')
        subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y', '-i', movie, '-map', '0:v:0', '-c', 'copy',
                        '-frames:v', '1', '-f', 'mov', out], check=True)
        probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                                           'packet=pos,size', '-of', 'json', out], check=True,
                                          capture_output=True, text=True).stdout)
        packet = probe['packets'][0]
        pos, size = int(packet['pos']), int(packet['size'])
        return open(out, 'rb').read()[pos:pos + size]


def dimensions(movie):
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                          'stream=width,height', '-of', 'csv=p=0', movie], check=True, capture_output=True,
                         text=True).stdout.strip()
    return tuple(int(v) for v in out.split(','))


def write(name, movie, frame):
    width, height = dimensions(movie)
    atom = avcc_atom(movie)
    with open(os.path.join(HERE, 'fuzz', name), 'wb') as f:
        f.write(struct.pack('>HHHH', width, height, 24, len(atom)) + atom + frame)


def damaged(movie, out):
    """The movie with its second video sample overwritten after its first 12 bytes."""
    probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                                       'packet=pos,size', '-of', 'json', movie], check=True, capture_output=True,
                                      text=True).stdout)
    packet = probe['packets'][1]
    pos, size = int(packet['pos']), int(packet['size'])
    data = bytearray(open(movie, 'rb').read())
    data[pos + 12:pos + size] = b'\xff' * (size - 12)
    open(out, 'wb').write(data)


def main():
    high444 = sys.argv[1]
    shutil.copyfile(high444, os.path.join(HERE, 'h264-high444.mov'))
    damaged(os.path.join(COMPONENT, 'cavlc_b.mov'), os.path.join(HERE, 'h264-damaged-sample.mov'))
    write('codec_avc1-high444', high444, first_sample(high444))
    movie = os.path.join(COMPONENT, 'cavlc_b.mov')
    sample = first_sample(movie)
    length = struct.unpack('>I', sample[:4])[0]
    cut = sample[4:4 + length // 3]
    write('codec_avc1-slice-cut', movie, struct.pack('>I', len(cut)) + cut)


if __name__ == '__main__':
    main()
