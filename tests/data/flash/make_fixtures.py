#!/usr/bin/env python3
"""Writes the SWF reader's and the sound decompressors' fixtures with the kit (scripts/flash_swf.py),
each SWF read back by yaswfp as it is written.

swf/records.swf and swf/records.txt: random rectangles, matrices (each optional part present or
not, extreme bit widths), colour transforms with alpha, colours, strings and short and long tag
headers. records.txt holds, for every record, the values yaswfp decodes from the file (signed by
the record's own bit counts, as yaswfp reads the fields unsigned) and the offset where the kit
says the record ends.

sound/NAME.swf (one DefineSound, id 1) and sound/NAME.s16 (the reference decode, signed 16-bit
little-endian, interleaved):
  adpcm-ff-mono, adpcm-ff-stereo: ffmpeg's adpcm_swf encoder; its FLV packets spliced into one
    DefineSound's data (the 2-bit code size kept once); reference: ffmpeg decoding the FLV.
  adpcm-kit-*: the kit's encoder at 2, 3, 4 and 5 bits, mono and stereo, 4096, 4097 and 1
    frames; reference: ffmpeg's adpcm_swf decoder given the same bits as one FLV packet.
  mp3-*: lame files (-t: no info frame) as DefineSound data with a seek count; reference:
    mpg123 --no-gapless on the same file (the library under our decoder kit), whole.
pcm-* fixtures are built in the tests themselves.

swf/frames.swf, library.swf, importer.swf, rect31.swf, loop1.swf and swf/movies.txt: movies for the
loader and the timeline: frames with labels and DoAction blocks (short and long tag headers of each
kind), a sprite definition, an asset library and a movie importing from it, a header whose frame
rectangle has 31-bit fields (17 bytes), a one-frame movie. movies.txt holds, for these and the
ffmpeg-made av.swf and av-frames.swf: yaswfp's header fields, the end offset of every ShowFrame tag
and the start and end of every DoAction's records, by frame, with yaswfp's name of the block's first
action. The offsets come from a walk of the tag headers whose tag sequence is checked against
yaswfp's.

swf/kit-dictionary.swf and swf/dictionary.txt: the definition tags the other movies lack (a morph
shape, DefineButton2 with its flags, DefineFont2, a short-form bitmap header, a sprite ending after
its id, a second definition of an id, exports), and, for every definition tag of the kit movies and
av.swf, the dictionary entry it makes: yaswfp's id and bounds where it decodes them (the id from its
payload otherwise), the kind and code, and the data offset from a walk of the tag headers.

swf/kit-placement.swf and swf/placements.txt: PlaceObject, PlaceObject2 (every field, moves, a
new character at a used depth, an undefined character, a move of an empty depth) and both
RemoveObject forms over six frames. placements.txt holds, for it and av.swf, the depth map after
each frame: yaswfp's PlaceObject2 and RemoveObject tags (PlaceObject, which yaswfp keeps raw, read
from its payload) replayed in order (character, kind, name, matrix, colour transform, ratio, clip
depth, and the events of the clip actions the kit wrote).

Usage: make_fixtures.py [movies|dictionary|placements] (writes beside itself; needs ffmpeg, lame, mpg123, python3-yaswfp;
movies: only the loader's movies)
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_u16(b, o): return b[o] | b[o + 1] << 8


# ---- records ----

def random_matrix(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return swf.Matrix()
    scale = (rng.randint(-(1 << 20), 1 << 20), rng.randint(-(1 << 20), 1 << 20)) if rng.random() < 0.6 else None
    rotate = (rng.randint(-(1 << 18), 1 << 18), rng.randint(-(1 << 18), 1 << 18)) if rng.random() < 0.6 else None
    tr = (rng.randint(-(1 << 20), 1 << 20), rng.randint(-(1 << 20), 1 << 20)) if rng.random() < 0.8 else (0, 0)
    nbits = (None, None, None)
    if kind == 5:
        # Extreme widths: the full 31 bits, and values at the edges of their fields.
        scale = (-(1 << 30), (1 << 30) - 1)
        rotate = (1, -1)
        tr = (-(1 << 30), (1 << 30) - 1)
        nbits = (31, 31, 31)
    return swf.Matrix(scale=scale, rotate=rotate, translate=tr, nbits=nbits)


def records():
    rng = random.Random(2760)
    m = swf.Movie(version=6, frame=(0, 11000, 0, 8000), rate=12.0)
    m.add(swf.set_background_color((0x11, 0x22, 0x33)))
    m.add(swf.set_background_color((0xFE, 0x01, 0x80), long=True))
    m.add(swf.frame_label("scene one"))
    m.add(swf.frame_label("x" * 70))  # long by its size
    m.add(swf.frame_label("", long=True))
    for i in range(40):
        mat = random_matrix(rng)
        cx = None
        if rng.random() < 0.7:
            n = rng.randint(1, 15)
            lim = 1 << (n - 1)
            mul = tuple(rng.randint(-lim, lim - 1) for _ in range(4)) if rng.random() < 0.6 else None
            add = tuple(rng.randint(-lim, lim - 1) for _ in range(4)) if rng.random() < 0.6 else None
            cx = swf.cxform(mul, add, alpha=True)
        m.add(swf.place_object2(depth=i + 1, char=1, matrix=mat, cx=cx,
                                name=("obj%d" % i) if rng.random() < 0.3 else None,
                                long=rng.random() < 0.2))
    for i in range(10):
        b = [rng.randint(-(1 << 20), 1 << 20) for _ in range(4)]
        m.add(swf.define_shape(100 + i, b, [("solid", (rng.randrange(256), rng.randrange(256), rng.randrange(256)))],
                               [], [("move", 10, 10, None, 1, None), ("line", 100, 0), ("line", 0, 100)]))
    m.add(swf.export_assets([(1, "first"), (2, "second name")]))
    m.add(swf.show_frame())
    out = os.path.join(HERE, "swf", "records.swf")
    m.write(out)
    y = swf.readback(out, m)
    data = open(out, "rb").read()

    lines = ["header %d %d" % (data[3], len(data))]
    n = data[8] >> 3
    fr = [swf._signed(v, n) for v in y.header.FrameSize]
    lines.append("rect 8 %d %d %d %d %d" % (tuple(fr) + (8 + len(swf.rect(*m.frame)),)))
    written = [(t, o) for t, o in m.offsets]
    for (t, off), yt in zip(written, y.tags + [None]):
        long = 1 if t.long else 0
        start = off + (6 if t.long else 2)
        lines.append("tag %d %d %d %d" % (off, t.code, len(t.body), long))
        if t.code == swf.SET_BACKGROUND_COLOR:
            lines.append("rgb %d %d %d %d" % (tuple(yt.BackgroundColor) + (start + 3,)))
        elif t.code == swf.FRAME_LABEL:
            lines.append("string %s %d" % (yt.Name.encode().hex() or "-", start + len(t.body)))
        elif t.code == swf.PLACE_OBJECT2:
            ends = dict(t.records)
            if yt.PlaceFlagHasMatrix:
                ym = yt.Matrix
                a = swf._signed(ym.ScaleX, ym.NScaleBits) if ym.HasScale else 0x10000
                d = swf._signed(ym.ScaleY, ym.NScaleBits) if ym.HasScale else 0x10000
                b = swf._signed(ym.RotateSkew0, ym.NRotateBits) if ym.HasRotate else 0
                c = swf._signed(ym.RotateSkew1, ym.NRotateBits) if ym.HasRotate else 0
                tx = swf._signed(ym.TranslateX, ym.NTranslateBits)
                ty = swf._signed(ym.TranslateY, ym.NTranslateBits)
                lines.append("matrix %d %d %d %d %d %d %d %d" % (start + 5, a, b, c, d, tx, ty, start + ends["matrix"]))
            if yt.PlaceFlagHasColorTransform:
                flags, mul, add = swf.yaswfp_cxform(yt.ColorTransform)
                mul = mul or (256, 256, 256, 256)
                add = add or (0, 0, 0, 0)
                lines.append("cxa %d %d %s %s %d" % ((start + ends["matrix"]), flags, " ".join(map(str, mul)),
                                                     " ".join(map(str, add)), start + ends["cxform"]))
            if yt.PlaceFlagHasName:
                lines.append("string %s %d" % (yt.Name.encode().hex(), start + ends["name"]))
        elif t.code == swf.DEFINE_SHAPE:
            sb = yt.ShapeBounds
            nb = data[start + 2] >> 3
            r = [swf._signed(v, nb) for v in sb]
            lines.append("rect %d %d %d %d %d %d" % ((start + 2,) + tuple(r) + (start + 2 + len(swf.rect(*r)),)))
            fs = yt.Shapes.FillStyles.FillStyles[0]
            lines.append("rgb %d %d %d %d" % (tuple(fs.Color) + (start + 2 + len(swf.rect(*r)) + 5,)))
    with open(os.path.join(HERE, "swf", "records.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- buttons, clip actions and actions ----

def actions_movie():
    """swf/kit-actions.swf: shapes, both button tags with condition actions, clip actions, a sprite,
    assembled and compiled actions, StartSound with a sound-info record and ImportAssets."""
    m = swf.Movie(version=6)
    m.add(swf.define_shape(1, (0, 200, 0, 200), [("solid", (255, 0, 0))], [(20, (0, 0, 0))],
                           [("move", 0, 0, None, 1, 1), ("line", 200, 0), ("curve", 10, 10, -10, 190),
                            ("line", -200, 0), ("line", 0, -200)]))
    m.add(swf.define_button(2, [swf.button_record(swf.BUTTON_UP | swf.BUTTON_HIT, 1, 1, swf.Matrix())],
                            swf.assemble("play")))
    cx = swf.cxform((256, 128, 64, 255), None, alpha=True)
    m.add(swf.define_button2(3, [swf.button_record(15, 1, 1, swf.Matrix(translate=(10, 10)), cx)],
                             [(0x08, swf.compile_expression("n = n + 1")), (0x01, swf.assemble("stop"))]))
    m.add(swf.place_object2(1, char=3, matrix=swf.Matrix(scale=(2.0, 2.0)), name="btn",
                            clip=swf.clip_actions([(0x01, swf.compile_expression("f()")),
                                                   (0x04, swf.assemble("push undefined"))])))
    m.add(swf.define_sprite(4, 1, [swf.place_object2(1, char=1, matrix=swf.Matrix()), swf.show_frame()]))
    m.add(swf.do_action(swf.compile_expression(
        "a = 1 + 2 * 3; o.m(1, 'two', 2.5, true, null); x = new Array(3); p.q.r = -y; "
        "b = a && c || d >= 4; `/clip:v` = typeof w")))
    m.add(swf.do_action(swf.assemble("""
        constantpool 'p', 'q'
        push 'a', 1, 2.5, null, r:1, true, c:1, f:0.5
        top:
        if done
        jump top
        function f(x, y) fend
        push 'x'
        getvariable
        return
        fend:
        done:
        gotoframe 3
        geturl 'http://example.invalid/', '_blank'
    """)))
    m.add(swf.start_sound(9, swf.sound_info(in_point=100, loops=2, envelope=[(0, 32768, 0), (44100, 0, 32768)])))
    m.add(swf.import_assets("lib.swf", [(5, "x")]))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "swf", "kit-actions.swf"))


def definitions_movie(tmp):
    """swf/kit-definitions.swf: Protect, JPEGTables and the bitmap tags (an ffmpeg-made JPEG; long
    headers), lossless bitmaps of formats 3, 4 and 5, a font with its info, both text tags, an edit
    text field, and a button with its sound and colour-transform attachments."""
    jpg_path = os.path.join(tmp, "t.jpg")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=16x16:d=0.1", "-frames:v", "1", jpg_path)
    jpg = open(jpg_path, "rb").read()
    m = swf.Movie(version=6)
    m.add(swf.protect())
    m.add(swf.jpeg_tables(jpg[:2] + b"\xff\xd9"))
    m.add(swf.define_bits(1, jpg))
    m.add(swf.define_bits_jpeg2(2, jpg))
    m.add(swf.define_bits_jpeg3(3, jpg, bytes(range(256))))
    m.add(swf.define_bits_lossless(4, 3, 3, 2, [[0, 1, 2], [2, 1, 0]], colors=[(255, 0, 0), (0, 255, 0), (0, 0, 255)]))
    m.add(swf.define_bits_lossless(5, 5, 2, 2, [[(255, 1, 2, 3), (128, 4, 5, 6)], [(0, 7, 8, 9), (255, 10, 11, 12)]],
                                   alpha=True))
    m.add(swf.define_bits_lossless(6, 4, 2, 1, [[(31, 0, 0), (0, 31, 0)]]))
    m.add(swf.define_font(7, [[("move", 0, 0, 1, None, None), ("line", 100, 0), ("line", 0, 100),
                                ("line", -100, -100)], []]))
    m.add(swf.define_font_info(7, "Sans", [65, 66], bold=True))
    m.add(swf.define_text(8, (0, 1000, 0, 400), swf.Matrix(), [(7, (0, 0, 0), 10, 300, 240, [(0, 120), (1, 130)])]))
    m.add(swf.define_text(9, (0, 1000, 0, 400), swf.Matrix(translate=(5, 5)),
                          [(7, (0, 0, 0, 255), None, 300, 240, [(1, 99)])], version=2))
    m.add(swf.define_edit_text(10, (0, 2000, 0, 400), "v", text="hello", font=7, height=240, color=(0, 0, 0, 255),
                               max_length=20, layout=(0, 10, 10, 0, 2), word_wrap=True, border=True, html=True))
    m.add(swf.define_button(11, [swf.button_record(15, 1, 1, swf.Matrix())], swf.assemble("play")))
    m.add(swf.define_button_sound(11, [(12, swf.sound_info(loops=1)), (0, None), (0, None), (0, None)]))
    m.add(swf.define_button_cxform(11, swf.cxform((128, 128, 128), None)))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "swf", "kit-definitions.swf"))


def shapes_movie():
    """swf/kit-shapes.swf: the three shape tags with solid, gradient and bitmap fills, line styles,
    straight and curved edges and new-styles records (one that widens the style indexes)."""
    m = swf.Movie(version=6)
    g = swf.Matrix(scale=(0.05, 0.05), translate=(100, 100))
    m.add(swf.define_shape(1, (0, 200, 0, 200),
                           [("solid", (255, 0, 0)), ("gradient", 0x10, g, [(0, (0, 0, 0)), (255, (255, 255, 255))])],
                           [(20, (0, 0, 0))],
                           [("move", 0, 0, None, 1, 1), ("line", 200, 0), ("curve", 10, 10, -10, 190), ("line", -200, 0),
                            ("line", 0, -200)]))
    m.add(swf.define_shape(2, (-400, 400, -400, 400), [("solid", (255, 0, 0))], [],
                           [("move", 0, 0, None, 1, None), ("line", 100, 0), ("line", 0, 100),
                            ("newstyles", [("solid", (0, 255, 0)), ("solid", (0, 0, 255)), ("bitmap", 0x41, 4, swf.Matrix())],
                             [(40, (9, 9, 9)), (20, (1, 2, 3))]),
                            ("style", None, 3, 2), ("move", 50, 50), ("line", 10, 10), ("style", 1, None, None),
                            ("line", -10, 0)], version=2))
    m.add(swf.define_shape(3, (0, 400, 0, 400), [("solid", (255, 0, 0, 128)), ("gradient", 0x12, g, [(0, (0, 0, 0, 0)), (128, (9, 9, 9, 255))])],
                           [(10, (0, 0, 0, 64))],
                           [("move", 0, 0, 1, None, 1), ("line", 100, 100), ("newstyles", [("solid", (1, 2, 3, 4))], []),
                            ("style", 1, None, None), ("line", 5, 0)], version=3))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "swf", "kit-shapes.swf"))


# ---- sound ----

def flv(path, fmt_byte, payloads):
    """An FLV of audio packets (codec, rate, size and channels from the SWF format byte)."""
    with open(path, "wb") as f:
        f.write(b"FLV\x01\x04\x00\x00\x00\x09" + b"\0\0\0\0")
        for i, p in enumerate(payloads):
            data = bytes([fmt_byte]) + p
            ts = i * 10
            f.write(bytes([8]) + len(data).to_bytes(3, "big") + (ts & 0xFFFFFF).to_bytes(3, "big") +
                    bytes([ts >> 24 & 0xFF]) + b"\0\0\0" + data + (11 + len(data)).to_bytes(4, "big"))


def flv_audio_packets(path):
    b = open(path, "rb").read()
    pos = 9 + 4
    out = []
    while pos + 11 <= len(b):
        kind = b[pos]
        size = int.from_bytes(b[pos + 1:pos + 4], "big")
        body = b[pos + 11:pos + 11 + size]
        if kind == 8:
            out.append(body[1:])
        pos += 11 + size + 4
    return out


def ffmpeg_decode(path, channels):
    with tempfile.NamedTemporaryFile(suffix=".s16") as t:
        run("ffmpeg", "-v", "error", "-y", "-i", path, "-f", "s16le", "-ac", str(channels), t.name)
        return open(t.name, "rb").read()


def define_sound_movie(name, fmt, count, data, seek=None):
    m = swf.Movie(version=6, frame=(0, 2000, 0, 2000), rate=12.0)
    m.add(swf.define_sound(1, fmt, count, data, seek_samples=seek))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "sound", name + ".swf"))


def adpcm_ffmpeg(tmp):
    for channels in (1, 2):
        name = "adpcm-ff-" + ("mono" if channels == 1 else "stereo")
        wav = os.path.join(tmp, name + ".wav")
        flvp = os.path.join(tmp, name + ".flv")
        src = "sine=f=440:r=22050:d=0.6" if channels == 1 else "aevalsrc=0.6*sin(2*PI*300*t)|0.4*sin(2*PI*510*t):s=22050:d=0.6"
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-ac", str(channels), wav)
        run("ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "adpcm_swf", "-ar", "22050", flvp)
        packets = flv_audio_packets(flvp)
        ref = ffmpeg_decode(flvp, channels)
        block_bits = (22 + 4 * 4095) * channels
        w = swf.Bits().u(2, 2)  # 4-bit codes, as ffmpeg writes them
        for p in packets:
            v = int.from_bytes(p, "big")
            total = len(p) * 8
            if (v >> (total - 2)) != 2:
                raise SystemExit("unexpected code size in ffmpeg's packet")
            w.u(v >> (total - 2 - block_bits) & ((1 << block_bits) - 1), block_bits)
        frames = len(ref) // (2 * channels)
        fmt = swf.sound_format(1, 2, True, channels == 2)
        define_sound_movie(name, fmt, frames, w.bytes())
        open(os.path.join(HERE, "sound", name + ".s16"), "wb").write(ref)


def adpcm_kit(tmp):
    rng = random.Random(276)
    cases = [(2, 1, 4096), (3, 2, 4097), (4, 1, 1), (5, 2, 9000), (5, 1, 4096 * 3), (2, 2, 8193), (3, 1, 5000)]
    for bits, channels, frames in cases:
        name = "adpcm-kit-%db-%s-%d" % (bits, "mono" if channels == 1 else "stereo", frames)
        chans = []
        for c in range(channels):
            f = 200 + 170 * c + 37 * bits
            chans.append([max(-32768, min(32767, int(20000 * math.sin(2 * math.pi * f * i / 22050) +
                                                        rng.randint(-3000, 3000)))) for i in range(frames)])
        data = swf.adpcm_encode(chans, bits)
        fmt = swf.sound_format(1, 2, True, channels == 2)
        flvp = os.path.join(tmp, name + ".flv")
        # Zero bytes after the data let ffmpeg decode packets of a frame or two (it refuses tiny
        # ones); the frames beyond the sound's own are not compared.
        flv(flvp, fmt, [data + bytes(256)])
        ref = ffmpeg_decode(flvp, channels)[:frames * 2 * channels]
        if len(ref) != frames * 2 * channels:
            raise SystemExit("%s: ffmpeg gave %d bytes" % (name, len(ref)))
        define_sound_movie(name, fmt, frames, data)
        open(os.path.join(HERE, "sound", name + ".s16"), "wb").write(ref)


def mp3(tmp):
    for name, channels, seek in (("mp3-mono", 1, 1105), ("mp3-stereo", 2, 0)):
        wav = os.path.join(tmp, name + ".wav")
        mp3p = os.path.join(tmp, name + ".mp3")
        src = "sine=f=440:r=22050:d=1" if channels == 1 else "aevalsrc=0.5*sin(2*PI*330*t)|0.5*sin(2*PI*660*t):s=22050:d=1"
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-ac", str(channels), wav)
        run("lame", "--quiet", "-t", "-b", "32", "--resample", "22.05", wav, mp3p)
        with tempfile.NamedTemporaryFile(suffix=".s16") as t:
            run("mpg123", "-q", "--no-gapless", "-s", "-w", t.name + ".wav", mp3p)
            os.unlink(t.name + ".wav")
            out = subprocess.run(["mpg123", "-q", "--no-gapless", "-s", mp3p], check=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        data = open(mp3p, "rb").read()
        frames = len(out) // (2 * channels) - seek
        fmt = swf.sound_format(2, 2, True, channels == 2)
        define_sound_movie(name, fmt, frames, data, seek=seek)
        open(os.path.join(HERE, "sound", name + ".s16"), "wb").write(out)
        # ffmpeg's own decode, for the comparison within a few units.
        open(os.path.join(HERE, "sound", name + ".ffmpeg.s16"), "wb").write(ffmpeg_decode(mp3p, channels))


# ---- movies for the loader and the timeline ----

def frames_movie():
    m = swf.Movie(version=6, frame=(0, 11000, 0, 8000), rate=12.0)
    # frame 0: background (short), label Intro, a sprite for later, one DoAction
    m.add(swf.set_background_color((0x10, 0x20, 0x30)))
    m.add(swf.frame_label("Intro"))
    m.add(swf.define_sprite(7, 2, [swf.do_action(swf.assemble("stop")), swf.show_frame(), swf.show_frame()]))
    m.add(swf.do_action(swf.assemble("push 'f0', 0\nsetvariable")))
    m.add(swf.show_frame())
    # frame 1: a long-form label and a long-form DoAction, a long-form background
    m.add(swf.frame_label("second", long=True))
    m.add(swf.set_background_color((0xFF, 0x00, 0x80), long=True))
    m.add(swf.tag(swf.DO_ACTION, swf.assemble("push 'f1', 1\nsetvariable").bytes(), long=True))
    m.add(swf.show_frame())
    # frame 2: nothing but a Protect, a code the player skips and a long-form ShowFrame
    m.add(swf.protect())
    m.add(swf.tag(100, b"\x01\x02\x03"))
    m.add(swf.tag(swf.SHOW_FRAME, b"", long=True))
    # frame 3: two DoAction blocks
    m.add(swf.do_action(swf.assemble("push 'f3a', 3\nsetvariable")))
    m.add(swf.do_action(swf.assemble("play")))
    m.add(swf.show_frame())
    # frame 4: a FreeCharacter of an id never defined
    m.add(swf.free_character(99))
    m.add(swf.show_frame())
    # frame 5: a labelled frame with one block
    m.add(swf.frame_label("five"))
    m.add(swf.do_action(swf.assemble("push 'f5', 5\nsetvariable")))
    m.add(swf.show_frame())
    m.add(swf.show_frame())  # frame 6
    m.add(swf.do_action(swf.assemble("stop")))
    m.add(swf.show_frame())  # frame 7
    return m


def library_movie():
    m = swf.Movie(version=6, frame=(0, 2000, 0, 2000), rate=12.0)
    m.add(swf.define_shape(1, (0, 200, 0, 200), [("solid", (0, 0, 255))], [],
                           [("move", 0, 0, 1, None, None), ("line", 200, 0), ("line", 0, 200), ("line", -200, 0),
                            ("line", 0, -200)]))
    m.add(swf.export_assets([(1, "box")]))
    m.add(swf.do_action(swf.assemble("stop")))
    m.add(swf.show_frame())
    return m


def importer_movie():
    m = swf.Movie(version=6, frame=(0, 2000, 0, 2000), rate=12.0)
    m.add(swf.import_assets("library.swf", [(5, "box"), (6, "missing")]))
    m.add(swf.do_action(swf.assemble("push 'i', 1\nsetvariable")))
    m.add(swf.show_frame())
    m.add(swf.show_frame())
    return m


def rect31_movie():
    # Fields of 31 bits: the rectangle takes 17 bytes, the header 29.
    m = swf.Movie(version=5, frame=(-(1 << 29), (1 << 29) + 5, -(1 << 29), (1 << 28)), rate=25.5)
    m.add(swf.do_action(swf.assemble("stop")))
    m.add(swf.show_frame())
    m.add(swf.show_frame())
    m.add(swf.show_frame())
    return m


def loop1_movie():
    m = swf.Movie(version=6, frame=(0, 4000, 0, 3000), rate=0.0)
    m.add(swf.do_action(swf.assemble("push 'n', 1\nsetvariable")))
    m.add(swf.show_frame())
    return m


def walk_tags(data):
    """(code, header offset, data offset, end offset) of every tag, from the header's end."""
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    out = []
    while pos + 2 <= len(data):
        h = read_u16(data, pos)
        code, length, at = h >> 6, h & 0x3F, pos + 2
        if length == 63:
            length = struct.unpack_from("<I", data, at)[0]
            at += 4
        out.append((code, pos, at, at + length))
        pos = at + length
    return out


def yaswfp_names(y):
    names = []
    for t in y.tags:
        n = t.name
        if n.startswith("UnspecifiedObject(tag="):
            n = int(n[len("UnspecifiedObject(tag="):-1])
        names.append(n)
    return names


def movies():
    from yaswfp import swfparser
    outdir = os.path.join(HERE, "swf")
    made = {"frames.swf": frames_movie(), "library.swf": library_movie(), "importer.swf": importer_movie(),
            "rect31.swf": rect31_movie(), "loop1.swf": loop1_movie()}
    for name, m in made.items():
        m.write(os.path.join(outdir, name), check=name != "rect31.swf")
    lines = ["# movie NAME; header LENGTH XMIN XMAX YMIN YMAX RATE8.8 COUNT (yaswfp);",
             "# showframe FRAME END; doaction FRAME START END FIRST-ACTION; label FRAME NAME"]
    for name in list(made) + ["av.swf", "av-frames.swf"]:
        data = open(os.path.join(outdir, name), "rb").read()
        y = swfparser.SWFParser(__import__("io").BytesIO(data))
        tags = walk_tags(data)
        ours = [c for c, _, _, _ in tags if c != 0]
        theirs = [n for n in yaswfp_names(y) if n != "End"]
        codes = {v: k for k, v in swf.NAMES.items()}

        def agree(code, their):
            if isinstance(their, int):
                return code == their
            # a name yaswfp knows and the kit does not: a code the kit has no name for
            return codes.get(their, code if code not in swf.NAMES else -1) == code

        if len(ours) != len(theirs) or not all(agree(a, b) for a, b in zip(ours, theirs)):
            raise SystemExit("%s: tag walk %r disagrees with yaswfp %r" % (name, ours[:20], theirs[:20]))
        h = y.header
        nbits = data[8] >> 3  # yaswfp reads the fields unsigned
        fs = tuple(v - (1 << nbits) if nbits and v >= 1 << (nbits - 1) else v for v in h.FrameSize)
        lines.append("movie %s" % name)
        lines.append("header %d %d %d %d %d %d %d" % ((h.FileLength,) + fs + (h.FrameRate, h.FrameCount)))
        frame = 0
        yt = [t for t in y.tags if t.name != "End"]
        yi = 0
        for code, _, start, end in tags:
            if code == 0:
                continue
            yo = yt[yi]
            yi += 1
            if code == 1:
                lines.append("showframe %d %d" % (frame, end))
                frame += 1
            elif code == 12:
                first = yo.Actions[0].name if yo.Actions else "none"
                lines.append("doaction %d %d %d %s" % (frame, start, end, first))
            elif code == 43:
                lines.append("label %d %s" % (frame, yo.Name))
    open(os.path.join(outdir, "movies.txt"), "w").write("\n".join(lines) + "\n")


def dictionary_movie():
    m = swf.Movie(version=6, frame=(0, 4000, 0, 3000), rate=12.0)
    square = [("move", 0, 0, 1, None, None), ("line", 100, 0), ("line", 0, 100), ("line", -100, -100)]
    m.add(swf.define_shape(1, (-40, 300, -20, 500), [("solid", (1, 2, 3))], [], square, version=2))
    # A second definition of id 1: skipped whole.
    m.add(swf.define_shape(1, (0, 9, 0, 9), [("solid", (1, 2, 3))], [], square))
    # DefineMorphShape: both bounds, then an offset and (here empty) morph records.
    morph = swf.u16(2) + swf.rect(0, 100, 0, 200) + swf.rect(-50, 150, -60, 260) + swf.u32(0) + b"\0\0\0\0"
    m.add(swf.tag(46, morph))
    m.add(swf.define_button2(3, [swf.button_record(15, 1, 1, swf.Matrix(), swf.cxform(None, None, alpha=True))],
                             [(0x0008, swf.assemble("play"))], menu=True))
    # DefineFont2: flags bold|italic|0x40 (0x43) with a language byte, name "Arial", no glyphs.
    m.add(swf.tag(48, swf.u16(4) + bytes([0x43 | 0x04, 1]) + bytes([5]) + b"Arial" + swf.u16(0) + swf.u16(0)))
    # A short-form (2-byte header) lossless bitmap of one 8-bit pixel row.
    m.add(swf.tag(20, swf.u16(5) + bytes([3]) + swf.u16(1) + swf.u16(1) + bytes([0]) + b"\x78\x9c\x03\x00\x00\x00\x00\x01"))
    m.add(swf.tag(39, swf.u16(6)))  # a sprite ending right after its id
    m.add(swf.define_sprite(7, 1, [swf.show_frame()]))
    m.add(swf.define_edit_text(8, (0, 2000, 0, 400), "w", text="x", font=4, height=240, color=(0, 0, 0, 255)))
    m.add(swf.export_assets([(1, "square"), (99, "nothing"), (7, "clip")]))
    m.add(swf.show_frame())
    return m


KINDS = {2: 0, 22: 0, 32: 0, 46: 7, 6: 1, 20: 1, 21: 1, 35: 1, 36: 1, 7: 2, 34: 2, 10: 3, 48: 3, 11: 4, 33: 4,
         37: 9, 39: 6}
ID_FIELDS = ("CharacterID", "CharacterId", "ShapeId", "FontId", "FontID", "ButtonId", "SpriteID")
BOUNDS_FIELDS = ("ShapeBounds", "TextBounds", "Bounds", "StartBounds")


def rect_bytes(first):
    return (5 + 4 * (first >> 3) + 7) // 8


def dictionary():
    from yaswfp import swfparser
    outdir = os.path.join(HERE, "swf")
    # yaswfp cannot read a sprite that ends after its id: the movie is written unchecked, and
    # that one tag taken from its payload below.
    dictionary_movie().write(os.path.join(outdir, "kit-dictionary.swf"), check=False)
    lines = ["# movie NAME; char FRAME ID KIND CODE XMIN XMAX YMIN YMAX DATA (bounds 'empty': none; DATA:",
             "# offset in the file; FreeCharacter ends an id); button ID FLAGS; export NAME ID"]
    for name in ("kit-definitions.swf", "kit-shapes.swf", "kit-actions.swf", "records.swf", "frames.swf",
                 "library.swf", "av.swf", "kit-dictionary.swf"):
        data = open(os.path.join(outdir, name), "rb").read()
        y = swfparser.SWFParser(__import__("io").BytesIO(data))
        yt = [t for t in y.tags if t.name != "End"]
        tags = [t for t in walk_tags(data) if t[0] != 0]
        if len(tags) != len(yt):
            raise SystemExit("%s: %d tags, yaswfp %d" % (name, len(tags), len(yt)))
        lines.append("movie %s" % name)
        seen = set()
        frame = 0
        for (code, head, at, end), yo in zip(tags, yt):
            if code == 1:
                frame += 1
            if code == 3:
                seen.discard(read_u16(data, at))
            if code == 56:
                n = read_u16(data, at)
                pos = at + 2
                for _ in range(n):
                    cid = read_u16(data, pos)
                    z = data.index(b"\0", pos + 2)
                    if cid in seen:
                        lines.append("export %s %d" % (data[pos + 2:z].decode(), cid))
                    pos = z + 1
                continue
            if code not in KINDS:
                continue
            cid = next((getattr(yo, f) for f in ID_FIELDS if hasattr(yo, f)), None)
            if cid is None:
                cid = read_u16(yo.raw_payload, 0)
            if cid != read_u16(data, at):
                raise SystemExit("%s: id %d, yaswfp %d" % (name, read_u16(data, at), cid))
            if cid in seen:
                continue
            seen.add(cid)
            pos = at + 2
            bounds = None
            if code in (2, 22, 32, 46, 11, 33, 37):
                nb = data[pos] >> 3
                yb = next((getattr(yo, f) for f in BOUNDS_FIELDS if hasattr(yo, f)), None)
                if yb is None:  # yaswfp keeps this tag raw: our reading of its rectangle
                    vals, bitpos = [], (pos) * 8 + 5
                    for _ in range(4):
                        v = 0
                        for _ in range(nb):
                            v = v << 1 | (data[bitpos // 8] >> (7 - bitpos % 8)) & 1
                            bitpos += 1
                        vals.append(v)
                    yb = vals
                bounds = [swf._signed(v, nb) for v in yb]
                pos += rect_bytes(data[pos])
                if code == 46:
                    pos += rect_bytes(data[pos])
            if code in (6, 20, 21, 35, 36):
                pos = head
            elif code == 34:
                lines.append("button %d %d" % (cid, data[pos]))
                pos += 1
            elif code == 7:
                lines.append("button %d 0" % cid)
            elif code == 48:
                pos += 2
                pos += 1 + data[pos] + 2
            elif code == 39:
                pos += 2 if end - pos >= 2 else 0
            b = "empty" if bounds is None else "%d %d %d %d" % tuple(bounds)
            lines.append("char %d %d %d %d %s %d" % (frame, cid, KINDS[code], code, b, pos))
    open(os.path.join(outdir, "dictionary.txt"), "w").write("\n".join(lines) + "\n")


CLIP_EVENTS = {}  # id of a kit PlaceObject2 tag -> the event word of its clip actions


def placement_movie():
    m = swf.Movie(version=5, frame=(0, 4000, 0, 3000), rate=12.0)
    square = [("move", 0, 0, 1, None, None), ("line", 100, 0), ("line", 0, 100), ("line", -100, -100)]
    m.add(swf.define_shape(1, (0, 100, 0, 100), [("solid", (1, 2, 3))], [], square))
    m.add(swf.define_shape(2, (-10, 50, -20, 60), [("solid", (4, 5, 6))], [], square))
    m.add(swf.define_sprite(3, 1, [swf.show_frame()]))

    def clipped(events, **kw):
        t = m.add(swf.place_object2(clip=swf.clip_actions(events, version=5), **kw))
        every = 0
        for e, _ in events:
            every |= e
        CLIP_EVENTS[id(t)] = every
        return t

    # frame 0
    clipped([(0x01 | 0x10, swf.assemble("play")), (0x04, swf.assemble("stop"))], depth=1, char=1,
            matrix=swf.Matrix(scale=(2.0, 0.5), rotate=(0.25, -0.25), translate=(100, -200)),
            cx=swf.cxform((128, 64, 32, 200), (1, -2, 3, -4), alpha=True), ratio=7, name="a", clip_depth=3)
    m.add(swf.place_object(2, 2, swf.Matrix(translate=(5, 6)), swf.cxform((10, 20, 30), None)))
    m.add(swf.place_object(2, 3, swf.Matrix(scale=(-1.5, 3.25), translate=(-7, 9))))
    m.add(swf.place_object2(5, char=3, matrix=swf.Matrix(translate=(40, 40)), name="s"))
    m.add(swf.show_frame())
    # frame 1: moves, an undefined character, a move of an empty depth, a removal by id and depth
    m.add(swf.place_object2(1, move=True, matrix=swf.Matrix(translate=(7, 8))))
    m.add(swf.place_object2(2, move=True, cx=swf.cxform(None, (9, 8, 7, 6), alpha=True)))
    m.add(swf.place_object2(4, char=99, matrix=swf.Matrix(translate=(1, 1))))
    m.add(swf.place_object2(7, move=True, matrix=swf.Matrix(translate=(1, 1))))
    m.add(swf.remove_object(2, 3))
    m.add(swf.show_frame())
    # frame 2: a new character at a used depth, a removal by depth
    m.add(swf.place_object2(1, char=2, matrix=swf.Matrix(rotate=(1.0, -1.0), scale=(0.0, 0.0))))
    m.add(swf.remove_object2(5))
    m.add(swf.show_frame())
    # frame 3: a move with a new character, ratio and name; a long-form placement
    m.add(swf.place_object2(1, move=True, char=1, ratio=9, name="b"))
    m.add(swf.place_object2(8, char=1, matrix=swf.Matrix(translate=(-300, 300)), long=True))
    m.add(swf.show_frame())
    # frame 4: removals, and depth 3 as frame 0 had it
    m.add(swf.remove_object2(1))
    m.add(swf.remove_object2(2))
    m.add(swf.place_object(2, 3, swf.Matrix(scale=(-1.5, 3.25), translate=(-7, 9))))
    m.add(swf.show_frame())
    m.add(swf.show_frame())  # frame 5: nothing changes
    return m


class BitReader:
    def __init__(self, data, pos):
        self.data, self.bit = data, pos * 8

    def u(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | (self.data[self.bit // 8] >> (7 - self.bit % 8)) & 1
            self.bit += 1
        return v

    def s(self, n):
        return swf._signed(self.u(n), n)

    def align(self):
        self.bit = (self.bit + 7) // 8 * 8
        return self.bit // 8


def read_matrix(r):
    a = d = 0x10000
    b = c = 0
    if r.u(1):
        n = r.u(5)
        a, d = r.s(n), r.s(n)
    if r.u(1):
        n = r.u(5)
        b, c = r.s(n), r.s(n)
    n = r.u(5)
    return [a, b, c, d, r.s(n), r.s(n)]


def yaswfp_matrix(y):
    got = [0x10000, 0, 0, 0x10000]
    if y.HasScale:
        got[0], got[3] = swf._signed(y.ScaleX, y.NScaleBits), swf._signed(y.ScaleY, y.NScaleBits)
    if y.HasRotate:
        got[1], got[2] = swf._signed(y.RotateSkew0, y.NRotateBits), swf._signed(y.RotateSkew1, y.NRotateBits)
    return got + [swf._signed(y.TranslateX, y.NTranslateBits), swf._signed(y.TranslateY, y.NTranslateBits)]


IDENTITY_CX = [256, 256, 256, 256, 0, 0, 0, 0]


def cx_list(flags, mul, add):
    m = list(mul) if mul else [256, 256, 256, 256]
    a = list(add) if add else [0, 0, 0, 0]
    if len(m) == 3:
        m.append(256)
    if len(a) == 3:
        a.append(0)
    return m + a


def placements():
    from yaswfp import swfparser
    outdir = os.path.join(HERE, "swf")
    CLIP_EVENTS.clear()
    pm = placement_movie()
    pm.write(os.path.join(outdir, "kit-placement.swf"))
    kit_events = [CLIP_EVENTS.get(id(t)) for t in pm.tags]
    lines = ["# movie NAME; frame N, then the objects by depth as the recording display's tree lists them"]
    for name in ("kit-placement.swf", "av.swf"):
        data = open(os.path.join(outdir, name), "rb").read()
        y = swfparser.SWFParser(__import__("io").BytesIO(data))
        yt = [t for t in y.tags if t.name != "End"]
        tags = [t for t in walk_tags(data) if t[0] != 0]
        lines.append("movie %s" % name)
        defined = {}
        objects = {}
        frame = 0
        for i, ((code, head, at, end), yo) in enumerate(zip(tags, yt)):
            if code in KINDS:
                cid = read_u16(data, at)
                defined.setdefault(cid, KINDS[code])
            elif code == 3:
                defined.pop(read_u16(data, at), None)
            elif code == 4:
                r = BitReader(yo.raw_payload, 4)
                cid, depth = read_u16(yo.raw_payload, 0), read_u16(yo.raw_payload, 2)
                mat = read_matrix(r)
                pos = r.align()
                cx = IDENTITY_CX
                if pos < len(yo.raw_payload):
                    r = BitReader(yo.raw_payload, pos)
                    has_add, has_mul, n = r.u(1), r.u(1), None
                    n = r.u(4)
                    mul = [r.s(n) for _ in range(3)] if has_mul else None
                    add = [r.s(n) for _ in range(3)] if has_add else None
                    cx = cx_list(0, mul, add)
                if cid in defined:
                    objects[depth] = dict(char=cid, kind=defined[cid], name="-", m=mat, cx=cx, ratio=0, clip=0,
                                          events=0)
            elif code == 26:
                depth = yo.Depth
                if yo.PlaceFlagHasCharacter and yo.CharacterId not in defined:
                    continue
                events = kit_events[i] if name == "kit-placement.swf" and yo.PlaceFlagHasClipActions else 0
                if yo.PlaceFlagMove:
                    o = objects.get(depth)
                    if o is None:
                        continue
                else:
                    o = dict(char=0, kind=0, name="-", m=[0x10000, 0, 0, 0x10000, 0, 0], cx=IDENTITY_CX, ratio=0,
                             clip=0, events=events)
                    objects[depth] = o
                if yo.PlaceFlagHasCharacter:
                    o["char"], o["kind"] = yo.CharacterId, defined[yo.CharacterId]
                if yo.PlaceFlagHasMatrix:
                    o["m"] = yaswfp_matrix(yo.Matrix)
                if yo.PlaceFlagHasColorTransform:
                    o["cx"] = cx_list(*swf.yaswfp_cxform(yo.ColorTransform))
                if yo.PlaceFlagHasRatio:
                    o["ratio"] = yo.Ratio
                if yo.PlaceFlagHasName:
                    o["name"] = yo.Name
                if yo.PlaceFlagHasClipDepth:
                    o["clip"] = yo.ClipDepth
            elif code in (5, 28):
                objects.pop(yo.Depth, None)
            elif code == 1:
                lines.append("frame %d" % frame)
                for depth in sorted(objects):
                    o = objects[depth]
                    lines.append("depth %d char %d kind %d name %s matrix %s cxform %s ratio %d clip %d events 0x%X" % (
                        depth, o["char"], o["kind"], o["name"], " ".join(map(str, o["m"])),
                        " ".join(map(str, o["cx"])), o["ratio"], o["clip"], o["events"]))
                frame += 1
    open(os.path.join(outdir, "placements.txt"), "w").write("\n".join(lines) + "\n")


def main():
    if sys.argv[1:] == ["movies"]:
        movies()
        return
    if sys.argv[1:] == ["dictionary"]:
        dictionary()
        return
    if sys.argv[1:] == ["placements"]:
        placements()
        return
    movies()
    dictionary()
    placements()
    records()
    actions_movie()
    shapes_movie()
    with tempfile.TemporaryDirectory() as tmp:
        definitions_movie(tmp)
        adpcm_ffmpeg(tmp)
        adpcm_kit(tmp)
        mp3(tmp)


if __name__ == "__main__":
    main()
