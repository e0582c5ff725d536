#!/usr/bin/python3
# Makes the whole FlashPix files of the image view, the decompressor and the importer tests (view_*.fpx) and
# olefile's report of what they hold (views_report.tsv).
#
# Each file is a compound file written by `gsf createole` (make_fixtures.py) whose root carries the image
# view's class identifier: a Global Info set naming the data object shown, the data objects' description sets,
# optionally a transform set, and an image object ('Data Object Store NNNNNN': summary information, image
# contents, image info, an ICC profile, and its resolutions, each a sub-image of 64 x 64 tiles).
#
# Pixels: ffmpeg's testsrc2 at the full size, each lower resolution ffmpeg's area scaling of it, stored as
# uncompressed tiles (RGB bytes, or grey bytes). Beside the image the root holds 'Truth NNNN', the resolution's
# pixels as the tiles hold them (RGB or grey bytes, width x height), which the tests compare the drawn
# pixels with. The large file view_pyramid.fpx (1536 x 2048, 6 resolutions) stores single-colour tiles only;
# view_grey_jpeg.fpx holds testsrc2 at 640 x 480 in grey JPEG tiles (cjpeg -grayscale) with djpeg's decode.
#
# olefile (python3-olefile) is the outside truth of the texts and the profile: views_report.tsv holds, per
# file, olefile's getproperties of the image-info set (the six texts the importer hands out as user data, as
# hex of their UTF-16LE units) and the MD5 and size of its read of the profile stream.
#
# Run with Debian's own python3: /usr/bin/python3 make_views.py
import hashlib
import os
import struct
import subprocess
import tempfile

import olefile

from make_fixtures import HERE, VIEW_CLSID, createole, dir_entry_offsets, property_set

FMTID = bytes(range(16))
STORE = 'Data Object Store %06d'
DESC = '\x05Data Object %06d'
TRANSFORM = '\x05Transform %06d'
PROFILE = bytes((i * 7 + 11) & 0xFF for i in range(3072))
TEXTS = [  # (property, text); the copyright is present and empty, the caption 300 characters long
    (0x22000000, ''),
    (0x22000003, 'Ann Author \u00e9'),
    (0x23000003, ''.join(chr(0x41 + i % 26) for i in range(300))),
    (0x2300000F, 'Notes on the content'),
    (0x24000000, 'Maker Co'),
    (0x24000001, 'Model 7'),
]


def channels(*words):
    return struct.pack('<II', 0, len(words)) + b''.join(struct.pack('<I', w) for w in words)


RGB = channels(3 << 16, (3 << 16) | 1, (3 << 16) | 2)
GREY = channels(1 << 16)
RGBA = channels((3 << 16) | 0x8000, (3 << 16) | 0x8001, (3 << 16) | 0x8002, 0x7FFE)


def steps(v):
    n = 0
    while v > 64:
        v >>= 1
        n += 1
    return n


def wide(text):
    return text.encode('utf-16-le') + b'\0\0'


def frame(tmp, w, h, full_w, full_h, grey):
    """testsrc2 at the full size, area-scaled to w x h, as RGB or grey bytes."""
    out = os.path.join(tmp, 'f.raw')
    subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=%dx%d:rate=1' % (full_w, full_h),
                    '-frames:v', '1', '-vf', 'scale=%d:%d:flags=area' % (w, h), '-pix_fmt',
                    'gray' if grey else 'rgb24', '-f', 'rawvideo', '-y', out], check=True)
    return open(out, 'rb').read()


def tiles_of(pixels, w, h, bpp):
    """Uncompressed 64 x 64 tiles, the edges repeated into the padding."""
    cols, rows = (w + 63) // 64, (h + 63) // 64
    entries, data = [], b''
    for r in range(rows):
        for c in range(cols):
            tile = b''
            for y in range(64):
                sy = min(64 * r + y, h - 1)
                row = b''
                for x in range(64):
                    sx = min(64 * c + x, w - 1)
                    at = (sy * w + sx) * bpp
                    row += pixels[at:at + bpp]
                tile += row
            entries.append((len(data), len(tile), 0, 0))
            data += tile
    return entries, data


def jpeg_tiles_of(tmp, pixels, w, h, grey=False):
    """Tiles as cjpeg (quality 85, 2x2 chroma; one channel for grey) codes each 64 x 64 piece (edges repeated),
    each with its own tables (the colour-conversion flag for colour); and djpeg's decode of every tile put
    together at w x h."""
    bpp = 1 if grey else 3
    head = b'P5\n64 64\n255\n' if grey else b'P6\n64 64\n255\n'
    cols, rows = (w + 63) // 64, (h + 63) // 64
    entries, data = [], b''
    truth = bytearray(w * h * bpp)
    for r in range(rows):
        for c in range(cols):
            tile = b''
            for y in range(64):
                sy = min(64 * r + y, h - 1)
                for x in range(64):
                    sx = min(64 * c + x, w - 1)
                    at = (sy * w + sx) * bpp
                    tile += pixels[at:at + bpp]
            pnm = os.path.join(tmp, 'tile.pgm' if grey else 'tile.ppm')
            open(pnm, 'wb').write(head + tile)
            options = ['-grayscale'] if grey else ['-sample', '2x2']
            jpeg = subprocess.run(['cjpeg', '-quality', '85'] + options + [pnm], check=True,
                                  capture_output=True).stdout
            decoded = subprocess.run(['djpeg', '-dct', 'int', '-nosmooth', '-pnm'], input=jpeg, check=True,
                                     capture_output=True).stdout[len(head):]
            for y in range(64):
                if 64 * r + y >= h:
                    break
                n = min(64, w - 64 * c)
                dst = ((64 * r + y) * w + 64 * c) * bpp
                truth[dst:dst + bpp * n] = decoded[y * 64 * bpp:y * 64 * bpp + bpp * n]
            entries.append((len(data), len(jpeg), 2, 0 if grey else 1 << 16))
            data += jpeg
    return entries, data, bytes(truth)


def subimage(w, h, entries, data, nch):
    header = struct.pack('<9I', 28, w, h, len(entries), 64, 64, nch, 36, 16)
    header += b''.join(struct.pack('<4I', *e) for e in entries)
    return {'Subimage 0000 Header': header, 'Subimage 0000 Data': data}


def image_object(tmp, full_w, full_h, count, grey=False, display=None, info=True, single=None, colour=None,
                 jpeg=False):
    """The image object and the truth of each stored resolution (the smallest stored is number 0)."""
    levels = 1 + max(steps(full_w), steps(full_h))
    blob = colour or (GREY if grey else RGB)
    first = levels - count
    props = [(0x01000000, 19, count), (0x01000002, 19, full_w), (0x01000003, 19, full_h)]
    if display:
        props += [(0x01000004, 4, display[1]), (0x01000005, 4, display[0]), (0x01000006, 19, display[2])]
    store, truths = {}, {}
    for n in range(count):
        shift = levels - 1 - (first + n)
        w, h = full_w >> shift, full_h >> shift
        props += [(0x02000000 | (n << 16), 19, w), (0x02000001 | (n << 16), 19, h),
                  (0x02000002 | (n << 16), 65, blob)]
        if single is not None:
            cols, rows = (w + 63) // 64, (h + 63) // 64
            store['Resolution %04d' % n] = subimage(w, h, [(0, 0, 1, single)] * (cols * rows), b'', 3)
        elif jpeg:
            px = frame(tmp, w, h, full_w, full_h, grey)
            entries, data, decoded = jpeg_tiles_of(tmp, px, w, h, grey)
            store['Resolution %04d' % n] = subimage(w, h, entries, data, 1 if grey else 3)
            truths['Truth %04d' % n] = decoded  # djpeg's decode of the tiles
        else:
            px = frame(tmp, w, h, full_w, full_h, grey)
            entries, data = tiles_of(px, w, h, 1 if grey else 3)
            store['Resolution %04d' % n] = subimage(w, h, entries, data, 1 if grey else 3)
            truths['Truth %04d' % n] = px
    # The colour comes from the level of the larger side: the full size's number.
    props.append((0x02000002 | ((levels - 1) << 16), 65, blob))
    props = list({p[0]: p for p in props}.values())
    store['\x05SummaryInformation'] = property_set(FMTID, [])
    store['\x05Image Contents'] = property_set(FMTID, props)
    if info:
        store['\x05Image Info'] = property_set(FMTID, [(pid, 31, wide(t)) for pid, t in TEXTS])
        store['ICC Profile 0001'] = struct.pack('<I', len(PROFILE)) + PROFILE
    return store, truths


def view(shown=1, status=0x00010001, transform=None, source=1, transform_props=(), global_ok=True):
    """The view's sets: Global Info, the shown data object's description, and with a transform its set and
    its source's description."""
    tree = {}
    gi = [(0x00010100, 0x1003, [shown])]
    if global_ok:
        gi += [(0x00010101, 19, 0), (0x00010102, 19, 1), (0x00010103, 19, 1)]
    tree['\x05Global Info'] = property_set(FMTID, gi)
    tree[DESC % shown] = property_set(FMTID, [(0x00010100, 19, status), (0x00010101, 19, transform or 0)])
    if transform:
        tree[TRANSFORM % transform] = property_set(FMTID, [(0x00010100, 0x1003, [source])] + list(transform_props))
        tree[DESC % source] = property_set(FMTID, [(0x00010100, 19, 0x00010001), (0x00010101, 19, 0)])
    return tree


def write(name, tree):
    path = os.path.join(HERE, name)
    createole(path, tree)
    data = bytearray(open(path, 'rb').read())
    _, offsets = dir_entry_offsets(bytes(data))
    data[offsets[0] + 80:offsets[0] + 96] = VIEW_CLSID
    open(path, 'wb').write(data)


def vec(values):
    return (0x1004, [float(v) for v in values])


def report(names):
    lines = []
    for name in names:
        ole = olefile.OleFileIO(os.path.join(HERE, name))
        for store in ('Data Object Store 000001', 'Data Object Store 000003'):
            if not ole.exists(store + '/\x05Image Info'):
                continue
            props = ole.getproperties([store, '\x05Image Info'])
            for pid, _ in TEXTS:
                v = props.get(pid)
                v = v.rstrip('\0') if v is not None else None  # olefile keeps the terminator
                lines.append('text\t%s\t%08X\t%s' % (name, pid, v.encode('utf-16-le').hex() if v is not None else '-'))
            prof = ole.openstream([store, 'ICC Profile 0001']).read()
            lines.append('profile\t%s\t%d\t%s' % (name, len(prof) - 4, hashlib.md5(prof[4:]).hexdigest()))
    open(os.path.join(HERE, 'views_report.tsv'), 'w').write('\n'.join(lines) + '\n')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        rgb, truth_rgb = image_object(tmp, 200, 150, 3, display=(7.62, 10.16, 2))
        grey, truth_grey = image_object(tmp, 100, 80, 2, grey=True, info=False)
        one, truth_one = image_object(tmp, 100, 80, 1, grey=True, display=(2.54, 2.54, 0), info=False)  # unit 0
        jpeg, truth_jpeg = image_object(tmp, 160, 100, 3, info=False, jpeg=True)
        alpha, _ = image_object(tmp, 100, 80, 2, info=False, single=0x80FF4010, colour=RGBA)
        huge, _ = image_object(tmp, 100, 80, 2, grey=True, display=(12.7, 0.5, 1), info=False)
        pyramid, _ = image_object(tmp, 1536, 2048, 6, display=(76.2, 101.6, 3), info=False, single=0x00306090)
        # 640 x 480 in one resolution: the image's colour is read at index 4 (its size in halvings), the
        # resolution's at 0.
        grey640, truth_grey640 = image_object(tmp, 640, 480, 1, grey=True, info=False, jpeg=True)
    twist = [0.5, 0.25, 0, 10, 0, 1, 0, 20, 0, 0, 1, -5, 0, 0, 0, 1]
    constant = [0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 1]
    rotate = [0, -1, 0, 0.5, 1, 0, 0, 0.25, 0, 0, 1, 0, 0, 0, 0, 1]
    files = {
        # The plain view: data object 1 shown as stored, with image info and profile.
        'view_rgb.fpx': dict(view(), **{STORE % 1: rgb}, **truth_rgb),
        # Data object 2 made by transform 1 from data object 3; the first store tried (1) is missing.
        'view_transform.fpx': dict(view(shown=2, transform=1, source=3, transform_props=[
            (0x10000000, 4, 4.0 / 3.0), (0x10000001, *vec([0.25, 0.25, 0.5, 0.5])),
            (0x10000003, *vec(rotate)), (0x10000005, 4, 1.5), (0x10000004, *vec(twist)),
            (0x10000002, 4, 0.00005)]), **{STORE % 3: rgb}, **truth_rgb),
        # A region wider than the aspect ratio; a constant colour with a contrast.
        'view_constant.fpx': dict(view(shown=2, transform=1, transform_props=[
            (0x10000000, 4, 1.0), (0x10000001, *vec([0, 0, 1.5, 1])), (0x10000004, *vec(constant))]),
            **{STORE % 1: rgb}),
        # A filtering value of 0.5: the view sharpens through the 'shrp' effect.
        'view_sharpen.fpx': dict(view(shown=2, transform=1, transform_props=[(0x10000002, 4, 0.5)]),
                                 **{STORE % 1: rgb}, **truth_rgb),
        # A grey image with a colour twist (no colour operation).
        'view_grey.fpx': dict(view(shown=2, transform=1, transform_props=[(0x10000004, *vec(twist))]),
                              **{STORE % 1: grey}, **truth_grey),
        'view_one.fpx': dict(view(), **{STORE % 1: one}, **truth_one),
        'view_pyramid.fpx': dict(view(), **{STORE % 1: pyramid}),
        # JPEG tiles (cjpeg), djpeg's decode of them as the truth.
        'view_jpeg.fpx': dict(view(), **{STORE % 1: jpeg}, **truth_jpeg),
        'view_grey_jpeg.fpx': dict(view(), **{STORE % 1: grey640}, **truth_grey640),
        # An image with alpha (single-colour tiles); a display width of 12.7 m (500 inches: 36000 at 72 dpi).
        'view_alpha.fpx': dict(view(), **{STORE % 1: alpha}),
        'view_huge_display.fpx': dict(view(), **{STORE % 1: huge}, **truth_grey),
        # Damaged views: a source whose status word has a low half of 0; a region of three values; a Global
        # Info without its other properties; a shown data object of ten digits that the file does not hold.
        'view_bad_status.fpx': dict(view(status=0x00010000), **{STORE % 1: grey}),
        'view_bad_roi.fpx': dict(view(shown=2, transform=1, transform_props=[(0x10000001, *vec([0, 0, 1]))]),
                                 **{STORE % 1: grey}),
        'view_bad_global.fpx': dict(view(global_ok=False), **{STORE % 1: grey}),
        'view_long_name.fpx': dict(view(shown=2000000000), **{STORE % 1: grey}),
    }
    for name, tree in files.items():
        write(name, tree)
    report(files)


if __name__ == '__main__':
    main()
