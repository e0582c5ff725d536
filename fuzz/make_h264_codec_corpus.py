#!/usr/bin/env python3
"""Seeds of the H.264 decompressor's codec fuzz targets (codec_avc1, codec_h264): the first frames of the
component's fixture movies (tests/data/codecs/h264/component) in the codec fuzz input form
(fuzz/codecs/codec_fuzz.h): width, height, depth 24, the 'avcC' extension atom, then the frame, with 4-byte
length prefixes for 'avc1' and start codes for 'h264'. Also frames led by an in-band tag that asks for
deblocking at display, and the first pictures of the alpha fixture (alpha_movie.264) with the alpha form of
the record (the SPS extension right after the SPS). Run from anywhere (needs Debian's ffmpeg)."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'tests', 'data', 'codecs', 'h264', 'component')
MOVIES = ['cavlc_b', 'cabac_high', 'crop_cavlc', 'vui_sar255', 'mbaff_bff']
# Movies coded without the loop filter whose frames are also seeded with a tag (value 2: deblock at display).
TAGGED = ['cavlc_b', 'mbaff_tff']
TAG_UUID = bytes([0x03, 0x87, 0xf4, 0x4e, 0xcd, 0x0a, 0x4b, 0xdc, 0xa1, 0x94, 0x3a, 0xc3, 0xd4, 0x9b, 0x17, 0x1f])


def tag_unit(value):
    return bytes([0x06, 5, 17]) + TAG_UUID + bytes([value, 0x80])


def avcc_atom(movie):
    data = open(movie, 'rb').read()
    at = data.index(b'avcC')
    size = struct.unpack('>I', data[at - 4:at])[0]
    return data[at - 4:at - 4 + size]


def units(annexb):
    out, i, n = [], 0, len(annexb)
    starts = []
    while i + 3 <= n:
        if annexb[i:i + 3] == b'\x00\x00\x01':
            starts.append(i + 3)
            i += 3
        else:
            i += 1
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else n
        while e > s and annexb[e - 1] == 0:
            e -= 1
        out.append(annexb[s:e])
    return out


def first_frames(movie, count):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, 'f.264')
        subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y', '-i', movie, '-c', 'copy', '-bsf:v',
                        'h264_mp4toannexb', '-frames:v', str(count), '-f', 'h264', out], check=True)
        stream = open(out, 'rb').read()
    frames, current = [], []
    for u in units(stream):
        t = u[0] & 31
        if t in (7, 8):
            continue
        if t in (1, 5) and current and any((x[0] & 31) in (1, 5) for x in current) and (u[1] & 0x80):
            frames.append(current)
            current = []
        current.append(u)
    if current:
        frames.append(current)
    return frames


def seed(width, height, atom, frame):
    return struct.pack('>HHHH', width, height, 24, len(atom)) + atom + frame


def alpha_seeds():
    """The alpha fixture's first two pictures and its record in the alpha form."""
    all_units = units(open(os.path.join(FIXTURES, 'alpha_movie.264'), 'rb').read())
    sps = next(u for u in all_units if u[0] & 31 == 7)
    ext = next(u for u in all_units if u[0] & 31 == 13)
    pps = next(u for u in all_units if u[0] & 31 == 8)
    record = bytes([1, sps[1], sps[2], sps[3], 0xFF, 0xE1]) + struct.pack('>H', len(sps) + len(ext)) + sps + ext
    record += bytes([1]) + struct.pack('>H', len(pps)) + pps
    atom = struct.pack('>I', 8 + len(record)) + b'avcC' + record
    frames = []
    for u in all_units:
        t = u[0] & 31
        if t in (1, 5) and (u[1] & 0x80):
            frames.append([])
        if t in (1, 5, 19) and frames:
            frames[-1].append(u)
    return atom, frames[:2]


def write_frame(folder, name, layout, width, height, atom, frame):
    if layout == 'length':
        body = b''.join(struct.pack('>I', len(u)) + u for u in frame)
    else:
        body = b''.join(b'\x00\x00\x00\x01' + u for u in frame)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(seed(width, height, atom, body))


def main():
    for name, layout in (('codec_avc1', 'length'), ('codec_h264', 'start')):
        folder = os.path.join(HERE, 'corpus', name)
        os.makedirs(folder, exist_ok=True)
        atom, frames = alpha_seeds()
        for k, frame in enumerate(frames):
            write_frame(folder, 'alpha_%d' % k, layout, 64, 48, atom, frame)
        for movie in TAGGED:
            path = os.path.join(FIXTURES, movie + '.mov')
            for k, frame in enumerate(first_frames(path, 2)[:2]):
                write_frame(folder, '%s_tagged_%d' % (movie, k), layout, 176, 144, avcc_atom(path),
                            [tag_unit(2)] + frame)
    for name, layout in (('codec_avc1', 'length'), ('codec_h264', 'start')):
        folder = os.path.join(HERE, 'corpus', name)
        os.makedirs(folder, exist_ok=True)
        for movie in MOVIES:
            path = os.path.join(FIXTURES, movie + '.mov')
            probe = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                                    'stream=width,height', '-of', 'csv=p=0', path], capture_output=True,
                                   text=True, check=True).stdout.strip().split(',')
            width, height = int(probe[0]), int(probe[1])
            atom = avcc_atom(path)
            for k, frame in enumerate(first_frames(path, 2)[:2]):
                if layout == 'length':
                    body = b''.join(struct.pack('>I', len(u)) + u for u in frame)
                else:
                    body = b''.join(b'\x00\x00\x00\x01' + u for u in frame)
                with open(os.path.join(folder, '%s_%d' % (movie, k)), 'wb') as f:
                    f.write(seed(width, height, atom, body))


if __name__ == '__main__':
    main()
