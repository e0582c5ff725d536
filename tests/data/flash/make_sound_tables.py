#!/usr/bin/env python3
"""Writes sound/sample_ops.txt: the mixer's sample operations worked out by a model of their
described steps over random inputs, for the tests to compare with the engine's operations.

And sound/mix-NAME.s16 for the ADPCM (ffmpeg) and MP3 (lame) fixtures: what the mixer's output
holds when the sound is started alone, the model's conversion applied to the outside decode
(ffmpeg's adpcm_swf, mpg123) in NAME.s16 after the sound's seek count (mix_event).

Lines (hex bytes, 16-bit samples little-endian):
  convert SRC DST FRAMES44 PREV IN OUT
  envelope FMT FRAMES44 POS POINTS IN OUT      POINTS = mark:left:right,... (or -)
  xform VOL LL LR RL RR FRAMES IN OUT
  concat A(5) B(5) OUT(5)

And sound/mix-av-stream.s16: av.swf's MP3 stream as the mixer plays it, over mpg123's decode of
its blocks (make_stream_truth).

Usage: make_sound_tables.py (writes beside itself, in sound/; needs mpg123).
"""
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHIFT = [3, 2, 1, 0]


def shift_of(fmt):
    return SHIFT[(fmt >> 2) & 3]


def tdiv(a, b):
    """Division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def sat16(v):
    return max(-32768, min(32767, v))


def sat8(v):
    return max(0, min(255, v))


# Sounds are lists of frames, each a list of per-channel integer samples (u8 or s16).

def avg(a, b, wide):
    return tdiv(a + b, 2) if wide else (a + b) >> 1


def convert(frames, src, dst, previous):
    """frames: the source frames of frames44 44.1 kHz frames' worth; previous: a frame."""
    if src == dst:
        return [list(f) for f in frames]
    wide = bool(src & 2)
    s, d = shift_of(src), shift_of(dst)
    cur = [list(f) for f in frames]
    while s < d:  # rate down
        out = []
        for i in range(len(cur) // 2):
            a, b = cur[2 * i], cur[2 * i + 1]
            if len(a) == 1:
                out.append(list(a))
            else:
                out.append([avg(a[k], b[k], wide) for k in range(len(a))])
        cur = out
        s += 1
    while s > d:  # rate up
        out = []
        for i, f in enumerate(cur):
            before = cur[i - 1] if i > 0 else previous
            out.append([avg(f[k], before[k], wide) for k in range(len(f))])
            out.append(list(f))
        cur = out
        s -= 1
    dwide = bool(dst & 2)
    if not wide and dwide:
        cur = [[(x - 128) * 256 for x in f] for f in cur]
    elif wide and not dwide:
        cur = [[(((x & 0xFFFF) >> 8) + 128) & 0xFF for x in f] for f in cur]
    if len(cur[0]) == 1 and (dst & 1):
        cur = [[f[0], f[0]] for f in cur]
    elif len(cur[0]) == 2 and not (dst & 1):
        cur = [[avg(f[0], f[1], dwide)] for f in cur]
    return cur


def envelope(fmt, frames, pos, points):
    """points: (mark, left, right); frames: the buffer at fmt's rate."""
    if not points:
        return [list(f) for f in frames]
    sh = shift_of(fmt)
    wide = bool(fmt & 2)
    out = [list(f) for f in frames]
    n = len(frames)
    at = 0
    cnt = len(points)
    while n > 0:
        i = sum(1 for p in points if p[0] <= pos)
        ramp = False
        slope = [0, 0]
        piece = n
        if i == 0 or i == cnt:
            p = points[0 if i == 0 else cnt - 1]
            level = [p[1] << 15, p[2] << 15]
        else:
            a, b = points[i - 1], points[i]
            span = max(1, (b[0] - a[0]) >> sh)
            slope = [tdiv((b[1] - a[1]) * 32768, span), tdiv((b[2] - a[2]) * 32768, span)]
            off = (pos >> sh) - (a[0] >> sh)
            level = [(a[1] << 15) + slope[0] * off, (a[2] << 15) + slope[1] * off]
            piece = max(1, min(n, (b[0] - pos) >> sh))
            ramp = True
        if len(frames[0]) == 1:
            level = [tdiv(level[0] + level[1], 2)] * 2
            slope = [tdiv(slope[0] + slope[1], 2)] * 2
        silent = not ramp and (level[0] >> 15) == 0 and (level[1] >> 15) == 0
        unity = not ramp and (level[0] >> 15) == 32768 and (level[1] >> 15) == 32768
        if not unity:
            for f in range(piece):
                fr = out[at + f]
                for k in range(len(fr)):
                    factor = level[k] >> 15
                    if wide:
                        fr[k] = 0 if silent else sat16((fr[k] * factor) >> 15)
                    else:
                        fr[k] = 128 if silent else sat8((((fr[k] - 128) * factor) >> 15) + 128)
                if ramp:
                    level = [level[0] + slope[0], level[1] + slope[1]]
        at += piece
        n -= piece
        pos += piece << sh
    return out


def identity(x):
    return tuple(x) == (100, 100, 0, 0, 100)


def xform(frames, x):
    if identity(x) or len(frames[0]) != 2:
        return [list(f) for f in frames]
    v, ll, lr, rl, rr = x
    return [[sat16(tdiv(v * (ll * l + lr * r), 10000)), sat16(tdiv(v * (rl * l + rr * r), 10000))]
            for l, r in frames]


def concat(a, b):
    av, all_, alr, arl, arr = a
    bv, bll, blr, brl, brr = b
    return (tdiv(av * bv, 100),
            tdiv(all_ * bll + arl * blr, 100),
            tdiv(bll * alr + blr * arr, 100),
            tdiv(arl * brr + all_ * brl, 100),
            tdiv(arr * brr + alr * brl, 100))


def pack(frames, fmt):
    out = bytearray()
    for f in frames:
        for x in f:
            out += struct.pack('<h', x) if fmt & 2 else bytes([x])
    return out.hex()


def random_frames(rng, fmt, n):
    c = 2 if fmt & 1 else 1
    if fmt & 2:
        return [[rng.randint(-32768, 32767) for _ in range(c)] for _ in range(n)]
    return [[rng.randint(0, 255) for _ in range(c)] for _ in range(n)]


def define_sound(path):
    """The first DefineSound of a movie: (format, sampleCount, seekSamples)."""
    d = open(path, 'rb').read()
    nbits = d[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    while pos < len(d):
        h = struct.unpack_from('<H', d, pos)[0]
        pos += 2
        code, ln = h >> 6, h & 63
        if ln == 63:
            ln = struct.unpack_from('<I', d, pos)[0]
            pos += 4
        if code == 14:
            _, fmt, count = struct.unpack_from('<HBI', d, pos)
            seek = struct.unpack_from('<H', d, pos + 7)[0] if fmt & 0xF0 == 0x20 else 0
            return fmt, count, seek
        pos += ln
    raise ValueError(path)


def read_s16(path, channels):
    b = open(path, 'rb').read()
    v = struct.unpack('<%dh' % (len(b) // 2), b)
    return [list(v[i:i + channels]) for i in range(0, len(v) - channels + 1, channels)]


def mix_event(frames, fmt):
    """What the mixer's output holds for one event sound of these decoded frames started alone
    at the device's opening: whole 2048-frame buffers converted with the previous frame carried
    (the first buffer's own first frame before it), the last one ended in silence, and one more
    buffer of silence."""
    per = 2048 >> shift_of(fmt)
    c = 2 if fmt & 1 else 1
    src = [list(f) for f in frames]
    silence = [0] * c if fmt & 2 else [128] * c
    # The buffer in which the sound runs out ends in silence; one that ends at a buffer's end
    # finds that out in the next buffer, all silence (converted after the sound's last frame).
    src.append(list(silence))
    while len(src) % per:
        src.append(list(silence))
    out = convert(src, fmt & 0x0F, 0x0F, src[0])
    return out + [[0, 0]] * 2048


def make_mix_truths():
    for name in ('adpcm-ff-mono', 'adpcm-ff-stereo', 'mp3-mono', 'mp3-stereo'):
        fmt, count, seek = define_sound(os.path.join(HERE, 'sound', name + '.swf'))
        c = 2 if fmt & 1 else 1
        ref = read_s16(os.path.join(HERE, 'sound', name + '.s16'), c)
        frames = ref[seek:seek + count]
        frames += [[0] * c] * (count - len(frames))
        with open(os.path.join(HERE, 'sound', 'mix-' + name + '.s16'), 'wb') as f:
            f.write(bytes.fromhex(pack(mix_event(frames, fmt), 0x0F)))
        if name.startswith('mp3'):
            # The same over ffmpeg's own decode, which the mixer's output follows within a few units.
            ref = read_s16(os.path.join(HERE, 'sound', name + '.ffmpeg.s16'), c)
            frames = ref[seek:seek + count]
            frames += [[0] * c] * (count - len(frames))
            with open(os.path.join(HERE, 'sound', 'mix-' + name + '.ffmpeg.s16'), 'wb') as f:
                f.write(bytes.fromhex(pack(mix_event(frames, fmt), 0x0F)))


def stream_blocks(path):
    """The stream head's format and the MP3 data of every SoundStreamBlock of a movie."""
    d = open(path, 'rb').read()
    nbits = d[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    fmt, blocks = None, []
    while pos < len(d):
        h = struct.unpack_from('<H', d, pos)[0]
        pos += 2
        code, ln = h >> 6, h & 63
        if ln == 63:
            ln = struct.unpack_from('<I', d, pos)[0]
            pos += 4
        if code in (18, 45):
            fmt = d[pos + 1]
        elif code == 19:
            blocks.append(d[pos + 4:pos + ln])  # after the sample count and the seek count
        elif code == 0:
            break
        pos += ln
    return fmt, blocks


def make_stream_truth():
    """sound/mix-av-stream.s16: av.swf's MP3 stream played from its first block, the blocks'
    frames decoded by mpg123 as one stream: the first 2048-frame buffer faded in at the stream's
    rate, doubled to 44.1 kHz and duplicated to stereo, then silence once the blocks run out."""
    fmt, blocks = stream_blocks(os.path.join(HERE, 'swf', 'av.swf'))
    with tempfile.NamedTemporaryFile(suffix='.mp3') as t:
        t.write(b''.join(blocks))
        t.flush()
        raw = subprocess.run(['mpg123', '-q', '--no-gapless', '-s', t.name], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    c = 2 if fmt & 1 else 1
    frames = [list(struct.unpack_from('<%dh' % c, raw, i)) for i in range(0, len(raw) - 2 * c + 1, 2 * c)]
    per = 2048 >> shift_of(fmt)
    frames += [[0] * c] * (per * 2 + (-len(frames)) % per)
    frames[:per] = envelope(fmt, frames[:per], 0, [(0, 0, 0), (2048, 32768, 32768)])
    out = convert(frames, fmt & 0x0F, 0x0F, frames[0])
    with open(os.path.join(HERE, 'sound', 'mix-av-stream.s16'), 'wb') as f:
        f.write(bytes.fromhex(pack(out, 0x0F)))


def main():
    make_mix_truths()
    make_stream_truth()
    rng = random.Random(281)
    lines = []
    frames44 = 64
    for src in range(16):
        n = frames44 >> shift_of(src)
        fr = random_frames(rng, src, n)
        prev = random_frames(rng, src, 1)[0]
        out = convert(fr, src, 0x0F, prev)
        lines.append('convert %d %d %d %s %s %s' % (src, 0x0F, frames44, pack([prev], src), pack(fr, src), pack(out, 0x0F)))
    for dst in range(16):  # back down from the output format
        fr = random_frames(rng, 0x0F, frames44)
        prev = random_frames(rng, 0x0F, 1)[0]
        out = convert(fr, 0x0F, dst, prev)
        lines.append('convert %d %d %d %s %s %s' % (0x0F, dst, frames44, pack([prev], 0x0F), pack(fr, 0x0F), pack(out, dst)))
    # Envelopes: a point inside the buffer, mono averaging, levels 0 and 32768, low rates, levels
    # above 32768 (saturation), a start before the first mark and after the last.
    env_cases = [
        (0x0F, 0, [(0, 0, 32768), (40, 32768, 0)]),
        (0x0F, 16, [(0, 0, 0), (30, 65535, 20000), (50, 12000, 32768)]),
        (0x0E, 8, [(0, 10000, 30000), (100, 30000, 10000)]),
        (0x0F, 0, [(10, 0, 0)]),
        (0x0F, 0, [(10, 32768, 32768)]),
        (0x0F, 100, [(0, 0, 0), (20, 32768, 32768)]),
        (0x0F, 0, [(20, 5000, 60000), (44, 0, 0)]),
        (0x03, 3, [(0, 0, 0), (37, 32768, 32768)]),
        (0x04, 0, [(0, 32768, 32768), (17, 0, 0), (60, 40000, 40000)]),
        (0x0D, 5, [(7, 20000, 25000), (9, 1000, 64000), (63, 32768, 0)]),
    ]
    for fmt, pos, pts in env_cases:
        fr = random_frames(rng, fmt, frames44 >> shift_of(fmt))
        out = envelope(fmt, fr, pos, pts)
        ptxt = ','.join('%d:%d:%d' % p for p in pts)
        lines.append('envelope %d %d %d %s %s %s' % (fmt, frames44, pos, ptxt, pack(fr, fmt), pack(out, fmt)))
    # A fade-in of a whole buffer as the mixer gives a stream's first one.
    fr = random_frames(rng, 0x0A, 1024)
    lines.append('envelope %d %d %d %s %s %s' % (0x0A, 2048, 0, '0:0:0,2048:32768:32768', pack(fr, 0x0A),
                                                  pack(envelope(0x0A, fr, 0, [(0, 0, 0), (2048, 32768, 32768)]), 0x0A)))
    xforms = [(100, 100, 0, 0, 100), (50, 100, 0, 0, 100), (200, 100, 50, 50, 100), (100, 0, 100, 100, 0),
              (300, 90, -40, 25, 70), (-100, 100, 0, 0, 100)]
    for x in xforms:
        fr = random_frames(rng, 0x0F, 32)
        lines.append('xform %s %d %s %s' % (' '.join(map(str, x)), 32, pack(fr, 0x0F), pack(xform(fr, x), 0x0F)))
    for _ in range(24):
        a = tuple(rng.randint(-300, 300) for _ in range(5))
        b = tuple(rng.randint(-300, 300) for _ in range(5))
        o = concat(a, b)
        lines.append('concat %s %s %s' % (' '.join(map(str, a)), ' '.join(map(str, b)), ' '.join(map(str, o))))
    os.makedirs(os.path.join(HERE, 'sound'), exist_ok=True)
    with open(os.path.join(HERE, 'sound', 'sample_ops.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
