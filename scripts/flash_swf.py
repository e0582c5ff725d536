#!/usr/bin/env python3
"""The SWF fixture kit: writes uncompressed ("FWS") SWF files and checks each one by reading it
back with Debian's python3-yaswfp (an outside reader), stopping at the first difference.

    import flash_swf as swf
    m = swf.Movie(version=6, frame=(0, 11000, 0, 8000), rate=12.0)
    m.add(swf.set_background_color((0x11, 0x22, 0x33)))
    m.add(swf.place_object2(depth=1, char=1, matrix=swf.Matrix(scale=(1.5, 2.0), translate=(20, -40))))
    m.add(swf.show_frame())
    m.write("movie.swf")          # written, then read back and compared

Records: RECT (the least bit count), MATRIX (each part optional), CXFORM and CXFORMWITHALPHA,
RGB and RGBA, strings, SOUNDINFO, fill and line style arrays and straight and curved shape
edges. Tags: short headers, or long ones when asked (long=True) or needed (63 bytes or more).
Sound: DefineSound, StartSound, SoundStreamHead(2), SoundStreamBlock, and an SWF ADPCM encoder
for 2-5 bit codes (any encoder serves; the decoder is what tests check).

Every record writer returns bytes and, through Movie.records, the offsets where each record
ends, so tests can compare a reader's position after each record.
"""
import io
import struct
import sys
import zlib

# Tag codes.
END, SHOW_FRAME, DEFINE_SHAPE, FREE_CHARACTER, PLACE_OBJECT, REMOVE_OBJECT = 0, 1, 2, 3, 4, 5
DEFINE_BITS, DEFINE_BUTTON, JPEG_TABLES, SET_BACKGROUND_COLOR, DEFINE_FONT, DEFINE_TEXT = 6, 7, 8, 9, 10, 11
DO_ACTION, DEFINE_FONT_INFO, DEFINE_SOUND, START_SOUND, DEFINE_BUTTON_SOUND = 12, 13, 14, 15, 17
SOUND_STREAM_HEAD, SOUND_STREAM_BLOCK, DEFINE_BITS_LOSSLESS, DEFINE_BITS_JPEG2 = 18, 19, 20, 21
DEFINE_SHAPE2, DEFINE_BUTTON_CXFORM, PROTECT, PLACE_OBJECT2, REMOVE_OBJECT2 = 22, 23, 24, 26, 28
DEFINE_SHAPE3, DEFINE_TEXT2, DEFINE_BUTTON2, DEFINE_BITS_JPEG3, DEFINE_BITS_LOSSLESS2 = 32, 33, 34, 35, 36
DEFINE_EDIT_TEXT, DEFINE_SPRITE, FRAME_LABEL, SOUND_STREAM_HEAD2 = 37, 39, 43, 45
DEFINE_MORPH_SHAPE, DEFINE_FONT2, EXPORT_ASSETS, IMPORT_ASSETS, DO_INIT_ACTION = 46, 48, 56, 57, 59

NAMES = {
    0: "End", 1: "ShowFrame", 2: "DefineShape", 3: "FreeCharacter", 4: "PlaceObject",
    5: "RemoveObject", 6: "DefineBits", 7: "DefineButton", 8: "JPEGTables", 9: "SetBackgroundColor",
    10: "DefineFont", 11: "DefineText", 12: "DoAction", 13: "DefineFontInfo", 14: "DefineSound",
    15: "StartSound", 17: "DefineButtonSound", 18: "SoundStreamHead", 19: "SoundStreamBlock",
    20: "DefineBitsLossless", 21: "DefineBitsJPEG2", 22: "DefineShape2", 23: "DefineButtonCxform",
    24: "Protect", 26: "PlaceObject2", 28: "RemoveObject2", 32: "DefineShape3", 33: "DefineText2",
    34: "DefineButton2", 35: "DefineBitsJPEG3", 36: "DefineBitsLossless2", 37: "DefineEditText",
    39: "DefineSprite", 43: "FrameLabel", 45: "SoundStreamHead2", 46: "DefineMorphShape",
    48: "DefineFont2", 56: "ExportAssets", 57: "ImportAssets", 59: "DoInitAction",
}


class KitError(Exception):
    pass


# ---- Bits ----

class Bits:
    """Bits written most significant first; bytes() pads the last byte with zeros."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def u(self, value, nbits):
        if nbits == 0:
            return self
        if value < 0 or value >= 1 << nbits:
            raise KitError("%d does not fit %d unsigned bits" % (value, nbits))
        self.acc = self.acc << nbits | value
        self.n += nbits
        if self.n >= 64:
            keep = self.n % 8
            self.out += (self.acc >> keep).to_bytes((self.n - keep) // 8, "big")
            self.acc &= (1 << keep) - 1
            self.n = keep
        return self

    def s(self, value, nbits):
        if nbits == 0:
            if value:
                raise KitError("%d in 0 bits" % value)
            return self
        if value < -(1 << (nbits - 1)) or value >= 1 << (nbits - 1):
            raise KitError("%d does not fit %d signed bits" % (value, nbits))
        return self.u(value & ((1 << nbits) - 1), nbits)

    def bytes(self):
        pad = (-self.n) % 8
        return bytes(self.out) + ((self.acc << pad).to_bytes((self.n + pad) // 8, "big") if self.n else b"")


def sbits(*values):
    """The least signed bit count that holds every value (0 for none or all zero)."""
    n = 0
    for v in values:
        if v:
            n = max(n, (v.bit_length() if v > 0 else (-v - 1).bit_length()) + 1)
    return n


def ubits(*values):
    return max([v.bit_length() for v in values] + [0])


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v)
def s16(v): return struct.pack("<h", v)
def u32(v): return struct.pack("<I", v)


def string(s):
    b = s.encode("utf-8") if isinstance(s, str) else bytes(s)
    if b"\0" in b:
        raise KitError("a string holds a NUL")
    return b + b"\0"


# ---- Records ----

def rect(xmin, xmax, ymin, ymax, nbits=None):
    n = sbits(xmin, xmax, ymin, ymax) if nbits is None else nbits
    return Bits().u(n, 5).s(xmin, n).s(xmax, n).s(ymin, n).s(ymax, n).bytes()


class Matrix:
    """scale (a, d) and rotate (b, c) as floats or raw 16.16 ints, translate in twips; None: absent.
    nbits forces the field widths (scale, rotate, translate) for extreme-width fixtures."""

    def __init__(self, scale=None, rotate=None, translate=(0, 0), nbits=(None, None, None)):
        fx = lambda v: v if isinstance(v, int) else int(round(v * 65536))
        self.scale = tuple(fx(v) for v in scale) if scale is not None else None
        self.rotate = tuple(fx(v) for v in rotate) if rotate is not None else None
        self.translate = translate
        self.nbits = nbits

    def values(self):
        a, d = self.scale or (0x10000, 0x10000)
        b, c = self.rotate or (0, 0)
        return a, b, c, d, self.translate[0], self.translate[1]

    def bytes(self):
        w = Bits()
        for part, forced in ((self.scale, self.nbits[0]), (self.rotate, self.nbits[1])):
            w.u(1 if part is not None else 0, 1)
            if part is not None:
                n = sbits(*part) if forced is None else forced
                w.u(n, 5).s(part[0], n).s(part[1], n)
        n = sbits(*self.translate) if self.nbits[2] is None else self.nbits[2]
        w.u(n, 5).s(self.translate[0], n).s(self.translate[1], n)
        return w.bytes()


class CXForm(bytes):
    """A colour transform record; .values is (flags, mul, add) as written."""
    values = None


def cxform(mul=None, add=None, alpha=False):
    """mul and add: (r, g, b[, a]) in 8.8 terms or None."""
    terms = list(mul or ()) + list(add or ())
    n = sbits(*terms)
    if n > 15:
        raise KitError("colour transform terms need more than 15 bits")
    w = Bits().u(1 if add else 0, 1).u(1 if mul else 0, 1).u(n, 4)
    for part in (mul, add):
        if part:
            if len(part) != (4 if alpha else 3):
                raise KitError("colour transform terms: %r" % (part,))
            for v in part:
                w.s(v, n)
    out = CXForm(w.bytes())
    out.values = ((1 if mul else 0) | (2 if add else 0), tuple(mul) if mul else None, tuple(add) if add else None)
    return out


def rgb(c): return bytes(c[:3])
def rgba(c): return bytes(c[:4])


def sound_info(sync_stop=False, sync_no_multiple=False, in_point=None, out_point=None, loops=None,
               envelope=None):
    flags = (0x20 if sync_stop else 0) | (0x10 if sync_no_multiple else 0)
    flags |= (0x08 if envelope is not None else 0) | (0x04 if loops is not None else 0)
    flags |= (0x02 if out_point is not None else 0) | (0x01 if in_point is not None else 0)
    b = u8(flags)
    if in_point is not None: b += u32(in_point)
    if out_point is not None: b += u32(out_point)
    if loops is not None: b += u16(loops)
    if envelope is not None:
        b += u8(len(envelope))
        for mark, left, right in envelope:
            b += u32(mark) + u16(left) + u16(right)
    return b


# ---- Shapes ----

def fill_styles(styles, shape=1):
    """styles: ("solid", colour) or ("bitmap", type 0x40-0x43, bitmap id, Matrix) or
    ("gradient", type 0x10/0x12, Matrix, [(ratio, colour), ...])."""
    b = u8(len(styles)) if len(styles) < 255 or shape == 1 else u8(255) + u16(len(styles))
    col = rgba if shape >= 3 else rgb
    for st in styles:
        if st[0] == "solid":
            b += u8(0) + col(st[1])
        elif st[0] == "bitmap":
            b += u8(st[1]) + u16(st[2]) + st[3].bytes()
        elif st[0] == "gradient":
            b += u8(st[1]) + st[2].bytes() + u8(len(st[3]))
            for ratio, c in st[3]:
                b += u8(ratio) + col(c)
        else:
            raise KitError("fill style %r" % (st[0],))
    return b


def line_styles(styles, shape=1):
    col = rgba if shape >= 3 else rgb
    b = u8(len(styles)) if len(styles) < 255 or shape == 1 else u8(255) + u16(len(styles))
    for width, c in styles:
        b += u16(width) + col(c)
    return b


def shape_records(records, nfill, nline, shape=1):
    """records: ("move", dx, dy[, fill0, fill1, line]), ("line", dx, dy), ("curve", cx, cy, ax, ay),
    ("style", fill0, fill1, line), and for DefineShape2 and later ("newstyles", fills, lines[, fill0,
    fill1, line]): new style arrays (byte-aligned, then fresh fill and line bit counts); an end
    record is added."""
    out = b""
    w = Bits().u(nfill, 4).u(nline, 4)
    for r in records:
        if r[0] in ("move", "style", "newstyles"):
            if r[0] == "move":
                fill0, fill1, line = r[3:6] if len(r) > 3 else (None, None, None)
            elif r[0] == "style":
                fill0, fill1, line = r[1:4]
            else:
                if shape < 2:
                    raise KitError("new styles need DefineShape2 or later")
                fill0, fill1, line = r[3:6] if len(r) > 3 else (None, None, None)
            flags = (0x01 if r[0] == "move" else 0) | (0x02 if fill0 is not None else 0)
            flags |= (0x04 if fill1 is not None else 0) | (0x08 if line is not None else 0)
            flags |= 0x10 if r[0] == "newstyles" else 0
            if not flags:
                raise KitError("a style record that changes nothing is the end record")
            w.u(0, 1).u(flags, 5)
            if r[0] == "move":
                n = max(sbits(r[1], r[2]), 1)
                w.u(n, 5).s(r[1], n).s(r[2], n)
            if fill0 is not None: w.u(fill0, nfill)
            if fill1 is not None: w.u(fill1, nfill)
            if line is not None: w.u(line, nline)
            if r[0] == "newstyles":
                out += w.bytes() + fill_styles(r[1], shape) + line_styles(r[2], shape)
                if (ubits(len(r[1])), ubits(len(r[2]))) != (nfill, nline):
                    _WIDTHS_CHANGED[0] = True
                nfill, nline = ubits(len(r[1])), ubits(len(r[2]))
                w = Bits().u(nfill, 4).u(nline, 4)
        elif r[0] == "line":
            dx, dy = r[1], r[2]
            n = max(sbits(dx, dy), 2)
            w.u(1, 1).u(1, 1).u(n - 2, 4)
            if dx and dy:
                w.u(1, 1).s(dx, n).s(dy, n)
            elif dy:
                w.u(0, 1).u(1, 1).s(dy, n)
            else:
                w.u(0, 1).u(0, 1).s(dx, n)
        elif r[0] == "curve":
            n = max(sbits(*r[1:5]), 2)
            w.u(1, 1).u(0, 1).u(n - 2, 4)
            for v in r[1:5]:
                w.s(v, n)
        else:
            raise KitError("shape record %r" % (r[0],))
    w.u(0, 6)
    return out + w.bytes()


# Set by shape_records when a new-styles record changes the index widths (see readback).
_WIDTHS_CHANGED = [False]


def define_shape(char, bounds, fills, lines, records, version=1):
    code = {1: DEFINE_SHAPE, 2: DEFINE_SHAPE2, 3: DEFINE_SHAPE3}[version]
    nfill = ubits(len(fills))
    nline = ubits(len(lines))
    body = u16(char) + rect(*bounds) + fill_styles(fills, version) + line_styles(lines, version)
    _WIDTHS_CHANGED[0] = False
    body += shape_records(records, nfill, nline, version)
    t = tag(code, body)
    t.widths_changed = _WIDTHS_CHANGED[0]
    return t


# ---- Tags ----

class Tag:
    def __init__(self, code, body, long=False, records=None):
        self.code = code
        self.body = bytes(body)
        self.long = long or len(self.body) >= 63
        self.records = records or []  # (name, offset in body where the record ends)

    def bytes(self):
        if self.long:
            return u16(self.code << 6 | 63) + u32(len(self.body)) + self.body
        return u16(self.code << 6 | len(self.body)) + self.body


def tag(code, body=b"", long=False, records=None):
    return Tag(code, body, long, records)


def show_frame(): return tag(SHOW_FRAME)
def end(): return tag(END)
def set_background_color(c, long=False): return tag(SET_BACKGROUND_COLOR, rgb(c), long)
def frame_label(name, long=False): return tag(FRAME_LABEL, string(name), long)
def remove_object(char, depth): return tag(REMOVE_OBJECT, u16(char) + u16(depth))
def remove_object2(depth): return tag(REMOVE_OBJECT2, u16(depth))
def free_character(char): return tag(FREE_CHARACTER, u16(char))
def do_action(actions):
    """actions: an Asm (its records are checked on read-back) or raw record bytes with their end."""
    if isinstance(actions, Asm):
        t = tag(DO_ACTION, actions.bytes())
        t.asm = actions
        return t
    return tag(DO_ACTION, bytes(actions))


def place_object(char, depth, matrix, cx=None):
    body = u16(char) + u16(depth) + matrix.bytes()
    recs = [("matrix", len(body))]
    if cx is not None:
        body += cx
        recs.append(("cxform", len(body)))
    return tag(PLACE_OBJECT, body, records=recs)


def place_object2(depth, char=None, matrix=None, cx=None, ratio=None, name=None, clip_depth=None,
                  move=False, long=False, clip=None):
    """clip: the bytes of clip_actions() (flag 0x80)."""
    flags = (0x01 if move else 0) | (0x02 if char is not None else 0) | (0x04 if matrix else 0)
    flags |= (0x08 if cx is not None else 0) | (0x10 if ratio is not None else 0)
    flags |= (0x20 if name is not None else 0) | (0x40 if clip_depth is not None else 0)
    flags |= 0x80 if clip is not None else 0
    body = u8(flags) + u16(depth)
    recs = []
    if char is not None: body += u16(char)
    if matrix:
        body += matrix.bytes()
        recs.append(("matrix", len(body)))
    if cx is not None:
        body += cx
        recs.append(("cxform", len(body)))
    if ratio is not None: body += u16(ratio)
    if name is not None:
        body += string(name)
        recs.append(("name", len(body)))
    if clip_depth is not None: body += u16(clip_depth)
    if clip is not None:
        body += clip
        recs.append(("clip", len(body)))
    t = tag(PLACE_OBJECT2, body, long, recs)
    t.matrix = matrix
    t.cx = cx.values if cx is not None else None
    return t


# Button state bits of a button record.
BUTTON_UP, BUTTON_OVER, BUTTON_DOWN, BUTTON_HIT = 0x01, 0x02, 0x04, 0x08


def button_record(states, char, depth, matrix, cx=None):
    """One button record: the states it shows in, the character, depth and matrix; cx (a
    CXFORMWITHALPHA from cxform(..., alpha=True)) for DefineButton2, where it is required."""
    b = u8(states & 0x0F) + u16(char) + u16(depth) + matrix.bytes()
    if cx is not None:
        b += cx
    return b


def define_button(char, records, actions):
    """records: button_record()s without colour transforms; actions: an Asm or raw record bytes."""
    acts = actions.bytes() if isinstance(actions, Asm) else bytes(actions)
    return tag(DEFINE_BUTTON, u16(char) + b"".join(records) + u8(0) + acts)


def define_button2(char, records, conditions, menu=False):
    """records: button_record()s with colour transforms; conditions: [(condition flags, Asm or
    record bytes), ...], each a BUTTONCONDACTION (its size 0 for the last)."""
    body_records = b"".join(records) + u8(0)
    conds = b""
    for i, (flags, actions) in enumerate(conditions):
        acts = actions.bytes() if isinstance(actions, Asm) else bytes(actions)
        rec = u16(flags) + acts
        conds += u16(0 if i == len(conditions) - 1 else len(rec) + 2) + rec
    offset = 2 + len(body_records) if conditions else 0
    return tag(DEFINE_BUTTON2, u16(char) + u8(1 if menu else 0) + u16(offset) + body_records + conds)


def clip_actions(events, version=6):
    """The clip-action records of a PlaceObject2: events [(event flags, Asm or record bytes), ...];
    the flags are 16 bits in version 5 movies, 32 bits from version 6."""
    flag = u16 if version <= 5 else u32
    every = 0
    recs = b""
    for flags, actions in events:
        every |= flags
        acts = actions.bytes() if isinstance(actions, Asm) else bytes(actions)
        recs += flag(flags) + u32(len(acts)) + acts
    return u16(0) + flag(every) + recs + flag(0)


# ---- Bitmaps, fonts, text ----
# Bitmap definitions are written with the long tag header whatever their length (the engine's
# bitmap reader parses the tag again from its header and expects that form).

def jpeg_tables(data): return tag(JPEG_TABLES, data)
def define_bits(char, jpeg): return tag(DEFINE_BITS, u16(char) + bytes(jpeg), long=True)
def define_bits_jpeg2(char, jpeg): return tag(DEFINE_BITS_JPEG2, u16(char) + bytes(jpeg), long=True)


def define_bits_jpeg3(char, jpeg, alpha):
    """alpha: width x height alpha bytes, compressed here."""
    z = zlib.compress(bytes(alpha))
    return tag(DEFINE_BITS_JPEG3, u16(char) + u32(len(jpeg)) + bytes(jpeg) + z, long=True)


def define_bits_lossless(char, fmt, width, height, pixels, colors=None, alpha=False):
    """fmt 3 (8-bit indices into colors, (r, g, b[, a]) each), 4 (15-bit words (r, g, b) 0-31) or
    5 (32-bit (a, r, g, b)); pixels a list of rows; rows padded to 4 bytes; DefineBitsLossless2 when
    alpha."""
    raw = b""
    if fmt == 3:
        if not colors or len(colors) > 256:
            raise KitError("format 3 needs 1-256 colours")
        for c in colors:
            raw += bytes(c[:4] if alpha else c[:3]) if len(c) >= (4 if alpha else 3) else bytes(list(c) + [255])
    for row in pixels:
        if len(row) != width:
            raise KitError("a row of %d pixels in a bitmap %d wide" % (len(row), width))
        r = b""
        for px in row:
            if fmt == 3:
                r += u8(px)
            elif fmt == 4:
                r += struct.pack(">H", (px[0] & 31) << 10 | (px[1] & 31) << 5 | (px[2] & 31))
            else:
                r += bytes(px[:4])
        raw += r + bytes((-len(r)) % 4)
    if len(pixels) != height:
        raise KitError("%d rows in a bitmap %d high" % (len(pixels), height))
    body = u16(char) + u8(fmt) + u16(width) + u16(height) + (u8(len(colors) - 1) if fmt == 3 else b"")
    return tag(DEFINE_BITS_LOSSLESS2 if alpha else DEFINE_BITS_LOSSLESS, body + zlib.compress(raw), long=True)


def define_font(char, glyphs):
    """glyphs: shape record lists (as shape_records takes them), one a glyph, 1 fill bit, 0 line bits."""
    shapes = [shape_records(g, 1, 0) for g in glyphs]
    offsets = b""
    at = 2 * len(shapes)
    for sh in shapes:
        offsets += u16(at)
        at += len(sh)
    return tag(DEFINE_FONT, u16(char) + offsets + b"".join(shapes))


def define_font2(char, name, glyphs, codes=None, wide_offsets=False, wide_codes=True, bold=False, italic=False,
                 layout=None, language=1):
    """DefineFont2: glyphs as define_font takes them (shape record lists, 1 fill bit, 0 line bits),
    16-bit offsets or 32-bit ones (wide_offsets, flag 0x08), the code table (16-bit codes with
    wide_codes, flag 0x04) and, with layout = (ascent, descent, leading, [advance a glyph]), the
    layout block with one empty bounds rectangle a glyph and no kerning pairs. yaswfp reads only
    16-bit codes and a language code of 1-5 (1 Latin by default): other fonts are compared with
    it byte for byte."""
    shapes = [shape_records(g, 1, 0) for g in glyphs]
    codes = list(codes) if codes is not None else list(range(len(glyphs)))
    if len(codes) != len(glyphs):
        raise KitError("one code a glyph")
    flags = (0x80 if layout else 0) | (0x08 if wide_offsets else 0) | (0x04 if wide_codes else 0)
    flags |= (0x02 if italic else 0) | (0x01 if bold else 0)
    n = name.encode("utf-8")
    body = u16(char) + u8(flags) + u8(language) + u8(len(n)) + n + u16(len(shapes))
    entry = u32 if wide_offsets else u16
    at = (4 if wide_offsets else 2) * (len(shapes) + 1)
    offsets = b""
    for sh in shapes:
        offsets += entry(at)
        at += len(sh)
    body += offsets + entry(at) + b"".join(shapes)
    body += b"".join(u16(c) for c in codes) if wide_codes else bytes(codes)
    if layout:
        ascent, descent, leading, advances = layout
        body += s16(ascent) + s16(descent) + s16(leading) + b"".join(s16(a) for a in advances)
        body += rect(0, 0, 0, 0) * len(shapes) + u16(0)
    t = tag(DEFINE_FONT2, body)
    t.font2 = {"name": name, "glyphs": glyphs, "wide_offsets": wide_offsets, "codes": codes,
               "layout": layout, "yaswfp": wide_codes and 1 <= language <= 5}
    return t


def define_morph_shape(char, start_bounds, end_bounds, fills, lines, start_records, end_records):
    """DefineMorphShape: fills are pairs of fill styles (start, end) of one kind, ("solid", c1, c2)
    with RGBA colours, or ("gradient", type, (m1, m2), [(r1, c1, r2, c2), ...]); lines are
    (width1, c1, width2, c2). start_records and end_records as shape_records takes them; the end
    shape carries no styles (its records' style changes are left out)."""
    b = u8(len(fills)) if len(fills) < 255 else u8(255) + u16(len(fills))
    for st in fills:
        if st[0] == "solid":
            b += u8(0) + rgba(st[1]) + rgba(st[2])
        elif st[0] == "gradient":
            b += u8(st[1]) + st[2][0].bytes() + st[2][1].bytes() + u8(len(st[3]))
            for r1, c1, r2, c2 in st[3]:
                b += u8(r1) + rgba(c1) + u8(r2) + rgba(c2)
        elif st[0] == "bitmap":
            b += u8(st[1]) + u16(st[2]) + st[3][0].bytes() + st[3][1].bytes()
        else:
            raise KitError("morph fill style %r" % (st[0],))
    b += u8(len(lines)) if len(lines) < 255 else u8(255) + u16(len(lines))
    for w1, c1, w2, c2 in lines:
        b += u16(w1) + u16(w2) + rgba(c1) + rgba(c2)
    start = shape_records(start_records, ubits(len(fills)), ubits(len(lines)), 3)
    end_shape = shape_records(end_records, 0, 0, 3)
    styles_and_start = b + start
    body = u16(char) + rect(*start_bounds) + rect(*end_bounds) + u32(len(styles_and_start)) + styles_and_start + end_shape
    t = tag(DEFINE_MORPH_SHAPE, body)
    t.morph = {"fills": fills, "lines": lines, "start": start_records, "end": end_records,
               "start_bytes": start, "end_bytes": end_shape,
               "bounds": (tuple(start_bounds), tuple(end_bounds))}
    return t


def define_font_info(char, name, codes, bold=False, italic=False, wide=False):
    flags = (0x01 if wide else 0) | (0x02 if bold else 0) | (0x04 if italic else 0)
    n = name.encode("utf-8")
    body = u16(char) + u8(len(n)) + n + u8(flags)
    body += b"".join(u16(c) for c in codes) if wide else bytes(codes)
    return tag(DEFINE_FONT_INFO, body)


def define_text(char, bounds, matrix, records, version=1):
    """records: [(font id or None, colour or None, x or None, y or None, height or None,
    [(glyph index, advance), ...]), ...]; DefineText2 (RGBA colours) for version 2."""
    col = rgba if version == 2 else rgb
    gbits = max([ubits(g) for r in records for g, _ in r[5]] + [1])
    abits = max([sbits(a) for r in records for _, a in r[5]] + [1])
    body = u16(char) + rect(*bounds) + matrix.bytes() + u8(gbits) + u8(abits)
    for font, color, x, y, height, glyphs in records:
        flags = 0x80 | (0x08 if font is not None else 0) | (0x04 if color is not None else 0)
        flags |= (0x02 if y is not None else 0) | (0x01 if x is not None else 0)
        body += u8(flags)
        if font is not None: body += u16(font)
        if color is not None: body += col(color)
        if x is not None: body += s16(x)
        if y is not None: body += s16(y)
        if font is not None: body += u16(height)
        w = Bits().u(len(glyphs), 8)
        for g, a in glyphs:
            w.u(g, gbits).s(a, abits)
        body += w.bytes()
    t = tag(DEFINE_TEXT2 if version == 2 else DEFINE_TEXT, body + u8(0))
    t.text_records = records
    return t


def define_edit_text(char, bounds, variable="", text=None, font=None, height=None, color=None, max_length=None,
                     layout=None, word_wrap=False, multiline=False, password=False, read_only=False,
                     auto_size=False, no_select=False, border=False, html=False, outlines=False):
    """layout: (align, left margin, right margin, indent, leading)."""
    flags = (0x80 if text is not None else 0) | (0x40 if word_wrap else 0) | (0x20 if multiline else 0)
    flags |= (0x10 if password else 0) | (0x08 if read_only else 0) | (0x04 if color is not None else 0)
    flags |= (0x02 if max_length is not None else 0) | (0x01 if font is not None else 0)
    flags2 = (0x40 if auto_size else 0) | (0x20 if layout else 0) | (0x10 if no_select else 0)
    flags2 |= (0x08 if border else 0) | (0x02 if html else 0) | (0x01 if outlines else 0)
    body = u16(char) + rect(*bounds) + u8(flags) + u8(flags2)
    if font is not None: body += u16(font) + u16(height)
    if color is not None: body += rgba(color)
    if max_length is not None: body += u16(max_length)
    if layout:
        body += u8(layout[0]) + u16(layout[1]) + u16(layout[2]) + u16(layout[3]) + s16(layout[4])
    body += string(variable)
    if text is not None: body += string(text)
    t = tag(DEFINE_EDIT_TEXT, body)
    t.edit = {"FontID": font, "FontHeight": height, "TextColor": list(color) if color is not None else None,
              "MaxLength": max_length, "VariableName": variable, "InitialText": text, "WordWrap": int(word_wrap),
              "Multiline": int(multiline), "Password": int(password), "ReadOnly": int(read_only),
              "AutoSize": int(auto_size), "NoSelect": int(no_select), "Border": int(border), "HTML": int(html),
              "UseOutlines": int(outlines)}
    if layout:
        t.edit.update(zip(("Align", "LeftMargin", "RightMargin", "Indent", "Leading"), layout))
    return t


def define_button_sound(char, sounds):
    """sounds: four (sound id or 0, sound_info() bytes or None) for over-to-up (the pointer
    leaving), up-to-over (entering), over-to-down and down-to-over."""
    body = u16(char)
    for sid, info in sounds:
        body += u16(sid) + (info if sid else b"")
    return tag(DEFINE_BUTTON_SOUND, body)


def define_button_cxform(char, cx): return tag(DEFINE_BUTTON_CXFORM, u16(char) + cx)
def protect(password_hash=None): return tag(PROTECT, string(password_hash) if password_hash else b"")


def export_assets(pairs):
    body = u16(len(pairs))
    for char, name in pairs:
        body += u16(char) + string(name)
    return tag(EXPORT_ASSETS, body)


def import_assets(url, pairs):
    body = string(url) + u16(len(pairs))
    for char, name in pairs:
        body += u16(char) + string(name)
    return tag(IMPORT_ASSETS, body)


def sound_format(coding, rate_index, bits16, stereo):
    return coding << 4 | rate_index << 2 | (2 if bits16 else 0) | (1 if stereo else 0)


def define_sound(char, fmt, sample_count, data, seek_samples=None, long=True):
    body = u16(char) + u8(fmt) + u32(sample_count)
    if seek_samples is not None:
        body += s16(seek_samples)
    return tag(DEFINE_SOUND, body + bytes(data), long)


def start_sound(char, info): return tag(START_SOUND, u16(char) + info, records=[("soundinfo", 2 + len(info))])


def sound_stream_head(fmt, count, head2=True, latency=None):
    body = u8(fmt & 0x0F) + u8(fmt) + u16(count)
    if (fmt >> 4) == 2:
        body += s16(latency or 0)
    return tag(SOUND_STREAM_HEAD2 if head2 else SOUND_STREAM_HEAD, body)


def sound_stream_block(data): return tag(SOUND_STREAM_BLOCK, data)


def define_sprite(char, frames, tags):
    return tag(DEFINE_SPRITE, u16(char) + u16(frames) + b"".join(t.bytes() for t in tags) + end().bytes())


# ---- ADPCM ----

IMA_STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60,
             66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
             408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707,
             1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484,
             7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385,
             24623, 27086, 29794, 32767]
INDEX_TABLES = {2: [-1, 2], 3: [-1, -1, 2, 4], 4: [-1, -1, -1, -1, 2, 4, 6, 8],
                5: [-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16]}


def _adpcm_decode_code(code, bits, pred, index):
    sign = 1 << (bits - 1)
    step = IMA_STEPS[index]
    diff = 0
    mask = sign >> 1
    while mask:
        if code & mask:
            diff += step
        step >>= 1
        mask >>= 1
    diff += step
    if code & sign:
        diff = -diff
    pred = max(-32768, min(32767, pred + diff))
    index = max(0, min(88, index + INDEX_TABLES[bits][code & (sign - 1)]))
    return pred, index


def adpcm_encode(channels, bits):
    """channels: one or two lists of 16-bit samples of equal length. Returns the coded bytes (the
    2-bit code size first), the encoder choosing for each sample the code whose decode is nearest."""
    if bits not in INDEX_TABLES:
        raise KitError("ADPCM codes are 2-5 bits")
    n = len(channels[0])
    w = Bits().u(bits - 2, 2)
    pred = [0, 0]
    index = [0, 0]
    for i in range(n):
        if i % 4096 == 0:
            for c, ch in enumerate(channels):
                pred[c] = ch[i]
                index[c] = min(63, max(0, index[c]))  # the block header holds 6 bits
                w.s(pred[c], 16).u(index[c], 6)
            continue
        for c, ch in enumerate(channels):
            best = None
            for code in range(1 << bits):
                p, x = _adpcm_decode_code(code, bits, pred[c], index[c])
                err = abs(p - ch[i])
                if best is None or err < best[0]:
                    best = (err, code, p, x)
            w.u(best[1], bits)
            pred[c], index[c] = best[2], best[3]
    return w.bytes()


# ---- Movies ----

class Movie:
    def __init__(self, version=6, frame=(0, 11000, 0, 8000), rate=12.0, frame_count=None):
        self.version = version
        self.frame = frame
        self.rate = rate
        self.frame_count = frame_count
        self.tags = []
        self.offsets = []  # (tag, offset of its header)

    def add(self, t):
        self.tags.append(t)
        return t

    def bytes(self):
        frames = self.frame_count
        if frames is None:
            frames = sum(1 for t in self.tags if t.code == SHOW_FRAME)
        rate = int(round(self.rate * 256))
        head = rect(*self.frame) + u16(rate) + u16(frames)
        body = io.BytesIO()
        self.offsets = []
        pos = 8 + len(head)
        for t in self.tags + ([] if self.tags and self.tags[-1].code == END else [end()]):
            self.offsets.append((t, pos))
            b = t.bytes()
            body.write(b)
            pos += len(b)
        data = head + body.getvalue()
        return b"FWS" + u8(self.version) + u32(8 + len(data)) + data

    def write(self, path, check=True):
        data = self.bytes()
        with open(path, "wb") as f:
            f.write(data)
        if check:
            readback(path, self)
        return data


# ---- Read-back through yaswfp ----

def _signed(v, n):
    if v is None:  # yaswfp reads a field of 0 bits as None
        return 0
    return v - (1 << n) if n and v >= 1 << (n - 1) else v


def _fail(path, what, ours, theirs):
    raise KitError("%s: %s: kit wrote %r, yaswfp read %r" % (path, what, ours, theirs))


def _check_matrix(path, what, m, y):
    a, b, c, d, tx, ty = m.values()
    if bool(y.HasScale) != (m.scale is not None) or bool(y.HasRotate) != (m.rotate is not None):
        _fail(path, what + " parts", (m.scale, m.rotate), (y.HasScale, y.HasRotate))
    got = [0x10000, 0, 0, 0x10000]
    if y.HasScale:
        got[0], got[3] = _signed(y.ScaleX, y.NScaleBits), _signed(y.ScaleY, y.NScaleBits)
    if y.HasRotate:
        got[1], got[2] = _signed(y.RotateSkew0, y.NRotateBits), _signed(y.RotateSkew1, y.NRotateBits)
    got += [_signed(y.TranslateX, y.NTranslateBits), _signed(y.TranslateY, y.NTranslateBits)]
    if got != [a, b, c, d, tx, ty]:
        _fail(path, what, [a, b, c, d, tx, ty], got)


def yaswfp_cxform(y):
    """(flags, mul (r, g, b, a), add (r, g, b, a)) of yaswfp's CXFORMWITHALPHA, signed."""
    n = y.NBits
    mul = tuple(_signed(getattr(y, k + "MultTerm"), n) for k in ("Red", "Green", "Blue", "Alpha")) if y.HasMultTerms else None
    add = tuple(_signed(getattr(y, k + "AddTerm"), n) for k in ("Red", "Green", "Blue", "Alpha")) if y.HasAddTerms else None
    return (1 if mul else 0) | (2 if add else 0), mul, add


def _check_actions(path, what, asm, yt, names):
    """The action codes yaswfp read (its names mapped back to codes), the Push values, If offsets
    and DefineFunction headers, against the records the kit wrote."""
    codes = {v: k for k, v in names.items()}
    ours = []
    for code, body in asm.records():
        if code == ACTIONS["Push"]:
            p = 0
            while p < len(body):
                ty = body[p]
                size = {0: body.find(b"\0", p + 1) - p, 1: 4, 2: 0, 3: 0, 4: 1, 5: 1, 6: 8, 7: 4, 8: 1, 9: 2}[ty]
                ours.append((code, body[p:p + 1 + size]))
                p += 1 + size
        else:
            ours.append((code, body))
    theirs = list(yt.Actions)
    if len(theirs) != len(ours):
        _fail(path, what + " action count", len(ours), len(theirs))
    for i, ((code, body), ya) in enumerate(zip(ours, theirs)):
        if codes.get(ya.name) != code:
            _fail(path, "%s action %d" % (what, i), ACTION_NAMES.get(code, code), ya.name)
        if code == ACTIONS["Push"]:
            ty = body[0]
            got = getattr(ya, {0: "String", 1: "Float", 2: "Null", 4: "RegisterNumber", 5: "Boolean", 6: "Double",
                                7: "Integer", 8: "Constant8", 9: "Constant16"}[ty])
            want = {0: lambda: body[1:-1].decode("utf-8"), 1: lambda: struct.unpack("<f", body[1:5])[0],
                    2: lambda: None, 4: lambda: body[1], 5: lambda: body[1],
                    # yaswfp reads the 8 bytes as one little-endian double, without the word swap.
                    6: lambda: struct.unpack("<d", body[1:9])[0],
                    7: lambda: struct.unpack("<I", body[1:5])[0], 8: lambda: body[1],
                    9: lambda: struct.unpack("<H", body[1:3])[0]}[ty]()
            if ya.Type != ty or got != want:
                _fail(path, "%s push %d" % (what, i), (ty, want), (ya.Type, got))
        elif code == ACTIONS["If"] and ya.BranchOffset != struct.unpack("<h", body)[0]:
            _fail(path, "%s If %d" % (what, i), struct.unpack("<h", body)[0], ya.BranchOffset)
        elif code == ACTIONS["DefineFunction"]:
            name = body[:body.index(b"\0")].decode("utf-8")
            if ya.FunctionName != name or ya.CodeSize != struct.unpack("<H", body[-2:])[0]:
                _fail(path, "%s DefineFunction %d" % (what, i), name, ya.FunctionName)


def _check_records(path, what, ours, theirs):
    """Kit shape records against yaswfp's ShapeRecords (the end record left out)."""
    theirs = [r for r in theirs if type(r).__name__ != "EndShapeRecord"]
    if len(theirs) != len(ours):
        _fail(path, what + " record count", len(ours), len(theirs))
    for i, (r, yr) in enumerate(zip(ours, theirs)):
        kind = type(yr).__name__
        if r[0] == "line":
            got = ("line", getattr(yr, "DeltaX", 0) or 0, getattr(yr, "DeltaY", 0) or 0) if kind == "StraightEdgeRecord" else kind
            want = ("line", r[1], r[2])
        elif r[0] == "curve":
            got = ("curve", yr.ControlDeltaX, yr.ControlDeltaY, yr.AnchorDeltaX, yr.AnchorDeltaY) if kind == "CurvedEdgeRecord" else kind
            want = tuple(r[:5])
        else:
            if kind != "StyleChangeRecord":
                _fail(path, "%s record %d" % (what, i), r, kind)
            fills = tuple(r[3:6]) if r[0] == "move" and len(r) > 3 else tuple(r[1:4]) if r[0] == "style" else (None, None, None)
            got = (bool(yr.StateMoveTo),) + tuple(
                getattr(yr, k) if getattr(yr, s_) else None
                for k, s_ in (("FillStyle0", "StateFillStyle0"), ("FillStyle1", "StateFillStyle1"), ("LineStyle", "StateLineStyle")))
            if yr.StateMoveTo:
                got += (_signed(yr.MoveDeltaX, yr.MoveBits), _signed(yr.MoveDeltaY, yr.MoveBits))
            want = (r[0] == "move",) + fills + ((r[1], r[2]) if r[0] == "move" else ())
        if got != want:
            _fail(path, "%s record %d" % (what, i), want, got)


def _check_font2(path, what, f, yt):
    if (yt.FontName, yt.NumGlyphs, bool(yt.FontFlagsWideOffsets)) != (f["name"], len(f["glyphs"]), f["wide_offsets"]):
        _fail(path, what + " font", (f["name"], len(f["glyphs"]), f["wide_offsets"]),
              (yt.FontName, yt.NumGlyphs, yt.FontFlagsWideOffsets))
    if list(yt.CodeTable) != f["codes"]:
        _fail(path, what + " codes", f["codes"], yt.CodeTable)
    for i, (g, yg) in enumerate(zip(f["glyphs"], yt.GlyphShapeTable)):
        _check_records(path, "%s glyph %d" % (what, i), g, yg.ShapeRecords)
    if f["layout"]:
        ascent, descent, leading, advances = f["layout"]  # yaswfp names the descent FontDecent
        if (yt.FontAscent, yt.FontDecent, yt.FontLeading, list(yt.FontAdvanceTable)) != (ascent, descent, leading, list(advances)):
            _fail(path, what + " layout", f["layout"], (yt.FontAscent, yt.FontDecent, yt.FontLeading, yt.FontAdvanceTable))


def _check_morph(path, what, t, swfparser):
    """yaswfp has no reader for DefineMorphShape: its two record lists are given to it as the
    records of two DefineShape3 tags (the start one with the start half of each style), and the
    morph's offset must lead from the styles to the end records."""
    mo = t.morph
    body = t.body
    p = 2
    for _ in range(2):
        n = body[p] >> 3
        p += (5 + 4 * n + 7) // 8
    offset = struct.unpack("<I", body[p:p + 4])[0]
    p += 4
    fills = []
    for st in mo["fills"]:
        if st[0] == "solid":
            fills.append(("solid", st[1]))
        elif st[0] == "gradient":
            fills.append(("gradient", st[1], st[2][0], [(r1, c1) for r1, c1, _, _ in st[3]]))
        else:
            fills.append(("bitmap", st[1], st[2], st[3][0]))
    lines = [(w1, c1) for w1, c1, _, _ in mo["lines"]]
    start = define_shape(1, mo["bounds"][0], fills, lines, mo["start"], version=3)
    end_shape = define_shape(2, mo["bounds"][1], [], [], mo["end"], version=3)
    # The morph's record bytes must be those of the two shapes yaswfp reads: the start records
    # end the offset's span, the end records (with their bit counts) follow it.
    rec0, rec1 = mo["start_bytes"], mo["end_bytes"]
    if not (body[p:p + offset].endswith(rec0) and start.body.endswith(rec0)):
        _fail(path, what + " start records", len(rec0), offset)
    if not (body[p + offset:] == rec1 and end_shape.body.endswith(rec1)):
        _fail(path, what + " end records", len(rec1), len(body) - p - offset)
    m = Movie(version=8)
    m.add(start)
    m.add(end_shape)
    y = swfparser.SWFParser(io.BytesIO(m.bytes()))
    if len(y.tags) < 2 or not all(hasattr(yt, "Shapes") for yt in y.tags[:2]):
        _fail(path, what, "two readable shapes", [type(yt).__name__ for yt in y.tags])
    _check_records(path, what + " start", mo["start"], y.tags[0].Shapes.ShapeRecords)
    _check_records(path, what + " end", mo["end"], y.tags[1].Shapes.ShapeRecords)


def readback(path, movie=None):
    """Reads path with yaswfp; compares the header and every tag with what the kit wrote."""
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    from yaswfp import swfparser  # Debian's python3-yaswfp
    with open(path, "rb") as f:
        data = f.read()
    y = swfparser.SWFParser(io.BytesIO(data))
    h = y.header
    if h.Signature != "FWS" or h.FileLength != len(data):
        _fail(path, "header", ("FWS", len(data)), (h.Signature, h.FileLength))
    if movie is None:
        return y
    n = data[8] >> 3
    frame = tuple(_signed(v, n) for v in h.FrameSize)
    if frame != tuple(movie.frame):
        _fail(path, "frame rectangle", movie.frame, frame)
    written = [t for t, _ in movie.offsets if t.code != END]
    if len(y.tags) != len(written):
        _fail(path, "tag count", len(written), len(y.tags))
    for i, (t, yt) in enumerate(zip(written, y.tags)):
        what = "tag %d (%s)" % (i, NAMES.get(t.code, t.code))
        name = NAMES.get(t.code)
        yname = getattr(yt, "name", None)
        if name and yname not in (name, "UnspecifiedObject(tag=%r)" % t.code):
            _fail(path, what + " name", name, yname)
        if type(yt).__name__ == "FailingObject" and getattr(t, "font2", None) and not t.font2["yaswfp"]:
            if yt.raw_payload != t.body:
                _fail(path, what + " payload", len(t.body), len(yt.raw_payload))
            continue
        if type(yt).__name__ == "FailingObject":
            # yaswfp cannot read a Push of undefined (type 3), nor shape records after a new-styles
            # record that changes the index widths; such tags are compared byte for byte.
            known = (getattr(t, "asm", None) is not None and t.asm.has_undefined()) or getattr(t, "widths_changed", False)
            if not (known and yt.raw_payload == t.body):
                _fail(path, what, "a readable tag", "a tag yaswfp could not read")
            continue
        if hasattr(yt, "raw_payload") and yt.raw_payload != t.body:
            _fail(path, what + " payload", len(t.body), len(yt.raw_payload))
        if t.code == SET_BACKGROUND_COLOR and list(t.body[:3]) != list(yt.BackgroundColor):
            _fail(path, what, list(t.body[:3]), yt.BackgroundColor)
        if t.code == FRAME_LABEL and t.body[:-1].decode("utf-8") != yt.Name:
            _fail(path, what, t.body, yt.Name)
        if hasattr(yt, "CharacterID") and len(t.body) >= 2 and yt.CharacterID != (t.body[0] | t.body[1] << 8):
            _fail(path, what + " id", t.body[0] | t.body[1] << 8, yt.CharacterID)
        if getattr(t, "edit", None):
            for k, v in t.edit.items():
                if v is not None and getattr(yt, k, None) != v:
                    _fail(path, "%s %s" % (what, k), v, getattr(yt, k, None))
        if getattr(t, "font2", None):
            _check_font2(path, what, t.font2, yt)
        if getattr(t, "morph", None):
            _check_morph(path, what, t, swfparser)
        if getattr(t, "text_records", None):
            ys = yt.TextRecords
            if len(ys) != len(t.text_records):
                _fail(path, what + " text records", len(t.text_records), len(ys))
            for (font, color, x, y_, height, glyphs), yr in zip(t.text_records, ys):
                got = [(g.GlyphIndex, g.GlyphAdvance) for g in yr.GlyphEntries]
                if font is not None and (yr.FontID, yr.TextHeight) != (font, height):
                    _fail(path, what + " text font", (font, height), (yr.FontID, yr.TextHeight))
                if color is not None and list(yr.TextColor) != list(color):
                    _fail(path, what + " text colour", color, yr.TextColor)
                if x is not None and yr.XOffset != x or y_ is not None and yr.YOffset != y_:
                    _fail(path, what + " text offsets", (x, y_), (getattr(yr, "XOffset", None), getattr(yr, "YOffset", None)))
                if got != list(glyphs):
                    _fail(path, what + " glyphs", glyphs, got)
        if t.code == DO_ACTION and getattr(t, "asm", None) is not None:
            _check_actions(path, what, t.asm, yt, swfparser.ACTION_NAMES)
        if t.code == PLACE_OBJECT2:
            m = getattr(t, "matrix", None)
            if m is not None:
                _check_matrix(path, what + " matrix", m, yt.Matrix)
            cx = getattr(t, "cx", None)
            if cx is not None and yaswfp_cxform(yt.ColorTransform) != cx:
                _fail(path, what + " colour transform", cx, yaswfp_cxform(yt.ColorTransform))
    return y


# ---- Actions ----

ACTIONS = {
    "NextFrame": 0x04, "PreviousFrame": 0x05, "Play": 0x06, "Stop": 0x07, "ToggleQuality": 0x08,
    "StopSounds": 0x09, "Add": 0x0A, "Subtract": 0x0B, "Multiply": 0x0C, "Divide": 0x0D, "Equals": 0x0E,
    "Less": 0x0F, "And": 0x10, "Or": 0x11, "Not": 0x12, "StringEquals": 0x13, "StringLength": 0x14,
    "StringExtract": 0x15, "Pop": 0x17, "ToInteger": 0x18, "GetVariable": 0x1C, "SetVariable": 0x1D,
    "SetTarget2": 0x20, "StringAdd": 0x21, "GetProperty": 0x22, "SetProperty": 0x23, "CloneSprite": 0x24,
    "RemoveSprite": 0x25, "Trace": 0x26, "StartDrag": 0x27, "EndDrag": 0x28, "StringLess": 0x29,
    "RandomNumber": 0x30, "MBStringLength": 0x31, "CharToAscii": 0x32, "AsciiToChar": 0x33, "GetTime": 0x34,
    "MBStringExtract": 0x35, "MBCharToAscii": 0x36, "MBAsciiToChar": 0x37, "Delete": 0x3A, "Delete2": 0x3B,
    "DefineLocal": 0x3C, "CallFunction": 0x3D, "Return": 0x3E, "Modulo": 0x3F, "NewObject": 0x40,
    "DefineLocal2": 0x41, "InitArray": 0x42, "InitObject": 0x43, "TypeOf": 0x44, "TargetPath": 0x45,
    "Enumerate": 0x46, "Add2": 0x47, "Less2": 0x48, "Equals2": 0x49, "ToNumber": 0x4A, "ToString": 0x4B,
    "PushDuplicate": 0x4C, "StackSwap": 0x4D, "GetMember": 0x4E, "SetMember": 0x4F, "Increment": 0x50,
    "Decrement": 0x51, "CallMethod": 0x52, "NewMethod": 0x53, "BitAnd": 0x60, "BitOr": 0x61, "BitXor": 0x62,
    "BitLShift": 0x63, "BitRShift": 0x64, "BitURShift": 0x65, "GotoFrame": 0x81, "GetURL": 0x83,
    "StoreRegister": 0x87, "ConstantPool": 0x88, "StrictMode": 0x89, "WaitForFrame": 0x8A, "SetTarget": 0x8B,
    "GoToLabel": 0x8C, "WaitForFrame2": 0x8D, "With": 0x94, "Push": 0x96, "Jump": 0x99, "GetURL2": 0x9A,
    "DefineFunction": 0x9B, "If": 0x9D, "Call": 0x9E, "GotoFrame2": 0x9F, "HostActions": 0xAA,
}
ACTION_NAMES = {v: k for k, v in ACTIONS.items()}


class Undefined:
    """The undefined push value (type 3)."""


UNDEFINED = Undefined()


class Reg:
    def __init__(self, n): self.n = n


class Const:
    """A constant pool index (type 8 below 256, else type 9)."""
    def __init__(self, i): self.i = i


class Float32:
    def __init__(self, v): self.v = v


def atom(kind, atom_id, data=None, children=()):
    """A host atom, big-endian: size, type (four characters), ID, 0, child count, 0, then its data
    (a leaf) or its children."""
    body = bytes(data) if data is not None else b"".join(children)
    return (struct.pack(">I", 20 + len(body)) + kind.encode("latin-1") + struct.pack(">iHHI", atom_id, 0,
            0 if data is not None else len(children), 0) + body)


def atom_container(children):
    """A flattened host atom container: the 12-byte header and the root atom ('sean', ID 1) over
    the top-level atoms."""
    return b"\0" * 12 + atom("sean", 1, children=children)


def push_value(v):
    if isinstance(v, bool):
        return u8(5) + u8(1 if v else 0)
    if v is None:
        return u8(2)
    if isinstance(v, Undefined):
        return u8(3)
    if isinstance(v, Reg):
        return u8(4) + u8(v.n)
    if isinstance(v, Const):
        return u8(8) + u8(v.i) if v.i < 256 else u8(9) + u16(v.i)
    if isinstance(v, Float32):
        return u8(1) + struct.pack("<f", v.v)
    if isinstance(v, int):
        return u8(7) + struct.pack("<i", v)
    if isinstance(v, float):
        d = struct.pack("<d", v)
        return u8(6) + d[4:] + d[:4]  # the high word first, each word little-endian
    if isinstance(v, (str, bytes)):
        return u8(0) + string(v)
    raise KitError("no push type for %r" % (v,))


class Asm:
    """Action records with labels. Jump and If offsets, With block sizes and DefineFunction code
    sizes are given as labels and counted from the end of their record."""

    def __init__(self):
        self.items = []  # ("op", code, body or (kind, label, prefix)), ("label", name)

    def label(self, name):
        self.items.append(("label", name))
        return self

    def op(self, name, body=b""):
        code = ACTIONS[name] if isinstance(name, str) else name
        if code < 0x80 and body:
            raise KitError("action 0x%02X takes no operands" % code)
        self.items.append(("op", code, body))
        return self

    def push(self, *values): return self.op("Push", b"".join(push_value(v) for v in values))
    def jump(self, label): return self._ref("Jump", label, b"")
    def if_(self, label): return self._ref("If", label, b"")
    def with_(self, end): return self._ref("With", end, b"")

    def function(self, name, params, end):
        prefix = string(name) + u16(len(params)) + b"".join(string(p) for p in params)
        return self._ref("DefineFunction", end, prefix)

    def constant_pool(self, strings): return self.op("ConstantPool", u16(len(strings)) + b"".join(string(s) for s in strings))
    def store_register(self, n): return self.op("StoreRegister", u8(n))
    def goto_frame(self, n): return self.op("GotoFrame", u16(n))
    def goto_label(self, s): return self.op("GoToLabel", string(s))
    def get_url(self, url, target): return self.op("GetURL", string(url) + string(target))
    def get_url2(self, flags): return self.op("GetURL2", u8(flags))
    def set_target(self, s): return self.op("SetTarget", string(s))
    def wait_for_frame(self, frame, skip): return self.op("WaitForFrame", u16(frame) + u8(skip))
    def wait_for_frame2(self, skip): return self.op("WaitForFrame2", u8(skip))
    def strict_mode(self, b): return self.op("StrictMode", u8(b))

    def host_actions(self, container): return self.op("HostActions", bytes(container))

    def goto_frame2(self, flags, bias=None):
        return self.op("GotoFrame2", u8(flags) + (u16(bias) if bias is not None else b""))

    def _ref(self, name, label, prefix):
        self.items.append(("op", ACTIONS[name], (name, label, prefix)))
        return self

    def extend(self, other):
        self.items += other.items
        return self

    def has_undefined(self):
        for code, body in self.records():
            if code == ACTIONS["Push"]:
                p = 0
                while p < len(body):
                    ty = body[p]
                    if ty == 3:
                        return True
                    size = {0: body.find(b"\0", p + 1) - p, 1: 4, 2: 0, 4: 1, 5: 1, 6: 8, 7: 4, 8: 1, 9: 2}.get(ty, 0)
                    p += 1 + size
        return False

    @staticmethod
    def _size(item):
        code, body = item[1], item[2]
        if code < 0x80:
            return 1
        n = len(body[2]) + 2 if isinstance(body, tuple) else len(body)
        return 3 + n

    def records(self):
        """(code, operand bytes) of every record, labels resolved; no end byte."""
        at = {}
        pos = 0
        for it in self.items:
            if it[0] == "label":
                if it[1] in at:
                    raise KitError("label %r twice" % it[1])
                at[it[1]] = pos
            else:
                pos += self._size(it)
        out = []
        pos = 0
        for it in self.items:
            if it[0] == "label":
                continue
            pos += self._size(it)
            code, body = it[1], it[2]
            if isinstance(body, tuple):
                name, label, prefix = body
                if label not in at:
                    raise KitError("no label %r" % label)
                delta = at[label] - pos
                if name in ("Jump", "If"):
                    body = prefix + s16(delta)
                else:
                    if delta < 0:
                        raise KitError("%s ends before it starts" % name)
                    body = prefix + u16(delta)
            out.append((code, body))
        return out

    def bytes(self, end=True):
        b = b""
        for code, body in self.records():
            b += u8(code) + (u16(len(body)) + body if code >= 0x80 else b"")
        return b + (b"\0" if end else b"")


def assemble(text):
    """A text form: one record a line, `name:` a label, `#` a comment. Mnemonics are the names of
    ACTIONS; operands: push VALUES (comma-separated: 'string' or "string", integers, reals,
    f:REAL for a single, true, false, null, undefined, r:N, c:N), jump L, if L, with L,
    function NAME(P, ...) L (NAME may be empty), constantpool 'a', 'b', storeregister N,
    gotoframe N, gotolabel 'x', geturl 'url', 'target', geturl2 N, settarget 'x',
    waitforframe F, S, waitforframe2 S, strictmode N, gotoframe2 FLAGS [BIAS]."""
    a = Asm()
    lower = {k.lower(): k for k in ACTIONS}
    for raw in text.splitlines():
        line = raw.split("#", 1)[0].strip() if "'" not in raw and '"' not in raw else raw.strip()
        if not line:
            continue
        if line.endswith(":") and " " not in line:
            a.label(line[:-1])
            continue
        word, _, rest = line.partition(" ")
        w = word.lower()
        rest = rest.strip()
        vals = _operands(rest) if rest and w not in ("jump", "if", "with", "function") else []
        if w == "push":
            a.push(*vals)
        elif w in ("jump", "if", "with"):
            {"jump": a.jump, "if": a.if_, "with": a.with_}[w](rest)
        elif w == "function":
            name, _, tail = rest.partition("(")
            params, _, label = tail.partition(")")
            a.function(name.strip(), [p.strip() for p in params.split(",") if p.strip()], label.strip())
        elif w == "constantpool":
            a.constant_pool(vals)
        elif w in ("storeregister", "gotoframe", "geturl2", "waitforframe2", "strictmode"):
            getattr(a, {"storeregister": "store_register", "gotoframe": "goto_frame", "geturl2": "get_url2",
                        "waitforframe2": "wait_for_frame2", "strictmode": "strict_mode"}[w])(vals[0])
        elif w in ("gotolabel", "settarget"):
            getattr(a, {"gotolabel": "goto_label", "settarget": "set_target"}[w])(vals[0])
        elif w == "geturl":
            a.get_url(vals[0], vals[1])
        elif w == "waitforframe":
            a.wait_for_frame(vals[0], vals[1])
        elif w == "gotoframe2":
            a.goto_frame2(*vals)
        elif w in lower and ACTIONS[lower[w]] < 0x80 or w == "call":
            a.op(lower[w])
        else:
            raise KitError("unknown action line %r" % raw)
    return a


def _operands(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in " ,":
            i += 1
            continue
        if c in "'\"":
            j = text.index(c, i + 1)
            out.append(text[i + 1:j])
            i = j + 1
            continue
        j = i
        while j < len(text) and text[j] != ",":
            j += 1
        tok = text[i:j].strip()
        i = j
        if tok in ("true", "false"):
            out.append(tok == "true")
        elif tok == "null":
            out.append(None)
        elif tok == "undefined":
            out.append(UNDEFINED)
        elif tok.startswith("r:"):
            out.append(Reg(int(tok[2:])))
        elif tok.startswith("c:"):
            out.append(Const(int(tok[2:])))
        elif tok.startswith("f:"):
            out.append(Float32(float(tok[2:])))
        elif tok.lstrip("-").isdigit():
            out.append(int(tok))
        else:
            out.append(float(tok))
    return out


# ---- Expressions ----

class _Lexer:
    OPS = [">>>", "===", "!==", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+", "-", "*", "/", "%", "<",
           ">", "=", "!", "~", "&", "|", "^", "(", ")", "[", "]", ".", ",", ";"]

    def __init__(self, text):
        self.toks = []
        i = 0
        while i < len(text):
            c = text[i]
            if c.isspace():
                i += 1
            elif c in "'\"":
                j = i + 1
                s = ""
                while text[j] != c:
                    if text[j] == "\\":
                        j += 1
                        s += {"n": "\n", "t": "\t"}.get(text[j], text[j])
                    else:
                        s += text[j]
                    j += 1
                self.toks.append(("str", s))
                i = j + 1
            elif c.isdigit() or (c == "." and i + 1 < len(text) and text[i + 1].isdigit()):
                j = i
                while j < len(text) and (text[j].isalnum() or text[j] == "."):
                    j += 1
                t = text[i:j]
                self.toks.append(("num", int(t, 0) if t.isdigit() or t.lower().startswith("0x") else float(t)))
                i = j
            elif c.isalpha() or c in "_$":
                j = i
                while j < len(text) and (text[j].isalnum() or text[j] in "_$:"):
                    j += 1
                self.toks.append(("name", text[i:j]))
                i = j
            elif c == "`":
                # A target path as written, `/a/b:c` (read with GetVariable).
                j = text.index("`", i + 1)
                self.toks.append(("path", text[i + 1:j]))
                i = j + 1
            else:
                for op in self.OPS:
                    if text.startswith(op, i):
                        self.toks.append(("op", op))
                        i += len(op)
                        break
                else:
                    raise KitError("unexpected %r in expression" % c)
        self.toks.append(("end", None))
        self.i = 0

    def peek(self): return self.toks[self.i]

    def take(self, kind=None, value=None):
        t = self.toks[self.i]
        if (kind and t[0] != kind) or (value is not None and t[1] != value):
            raise KitError("expected %s, found %r" % (value or kind, t[1]))
        self.i += 1
        return t


_BINARY = [
    ("||",), ("&&",), ("|",), ("^",), ("&",), ("==", "!="), ("<", ">", "<=", ">="), ("<<", ">>", ">>>"),
    ("+", "-"), ("*", "/", "%"),
]
_BIN_OPS = {"+": ["Add2"], "-": ["Subtract"], "*": ["Multiply"], "/": ["Divide"], "%": ["Modulo"],
            "==": ["Equals2"], "!=": ["Equals2", "Not"], "&": ["BitAnd"], "|": ["BitOr"], "^": ["BitXor"],
            "<<": ["BitLShift"], ">>": ["BitRShift"], ">>>": ["BitURShift"]}


class _Compiler:
    def __init__(self, text):
        self.lx = _Lexer(text)
        self.a = Asm()
        self.labels = 0

    def new_label(self):
        self.labels += 1
        return "_e%d" % self.labels

    # Each parse_* emits code that leaves its value on the stack, or returns an lvalue description
    # for the caller to complete: ("var", None) with the name pushed, ("member", None) with the
    # object and the member name pushed.
    def program(self):
        while self.lx.peek()[0] != "end":
            if self.lx.peek() == ("op", ";"):
                self.lx.take()
                continue
            self.statement()
            if self.lx.peek()[0] != "end":
                self.lx.take("op", ";")
        return self.a

    def statement(self):
        if self.lx.peek() == ("name", "var"):
            self.lx.take()
            name = self.lx.take("name")[1]
            self.a.push(name)
            if self.lx.peek() == ("op", "="):
                self.lx.take()
                self.expr()
                self.a.op("DefineLocal")
            else:
                self.a.op("DefineLocal2")
            return
        if self.lx.peek() == ("name", "return"):
            self.lx.take()
            self.expr()
            self.a.op("Return")
            return
        if self.assignment():
            return
        self.a.op("Pop")

    def assignment(self):
        """An expression statement: True when it was an assignment (nothing left on the stack)."""
        start = len(self.a.items)
        kind = self.postfix(lvalue=True)
        if self.lx.peek() == ("op", "=") and kind in ("var", "member"):
            self.lx.take()
            self.expr()
            self.a.op("SetVariable" if kind == "var" else "SetMember")
            return True
        self.finish(kind)
        self.binary_rest(0, start)
        return False

    def finish(self, kind):
        if kind == "var":
            self.a.op("GetVariable")
        elif kind == "member":
            self.a.op("GetMember")

    def expr(self):
        self.binary(0)

    def binary(self, level):
        if level == len(_BINARY):
            self.unary()
            return
        self.binary(level + 1)
        self._binary_loop(level)

    def binary_rest(self, level, start):
        # Continue an expression whose first operand was parsed by assignment().
        for lv in range(len(_BINARY) - 1, level - 1, -1):
            self._binary_loop(lv)

    def _binary_loop(self, level):
        while self.lx.peek()[0] == "op" and self.lx.peek()[1] in _BINARY[level]:
            op = self.lx.take()[1]
            if op in ("&&", "||"):
                end = self.new_label()
                self.a.op("PushDuplicate")
                if op == "&&":
                    self.a.op("Not")
                self.a.if_(end)
                self.a.op("Pop")
                self.binary(level + 1)
                self.a.label(end)
            elif op in ("<", ">", "<=", ">="):
                # Less2 pops A then B and gives B < A.
                if op in (">", "<="):
                    self.binary(level + 1)
                    self.a.op("StackSwap")
                else:
                    self.binary(level + 1)
                self.a.op("Less2")
                if op in ("<=", ">="):
                    self.a.op("Not")
            else:
                self.binary(level + 1)
                for name in _BIN_OPS[op]:
                    self.a.op(name)

    def unary(self):
        t = self.lx.peek()
        if t == ("op", "-"):
            self.lx.take()
            self.a.push(0)
            self.unary()
            self.a.op("Subtract")
        elif t == ("op", "!"):
            self.lx.take()
            self.unary()
            self.a.op("Not")
        elif t == ("op", "~"):
            self.lx.take()
            self.unary()
            self.a.push(-1)
            self.a.op("BitXor")
        elif t == ("name", "typeof"):
            self.lx.take()
            self.unary()
            self.a.op("TypeOf")
        else:
            self.finish(self.postfix())

    def arguments(self):
        """Parses (a, b, ...) and pushes the arguments last first, then their count."""
        self.lx.take("op", "(")
        args = []
        while self.lx.peek() != ("op", ")"):
            sub = _Compiler.__new__(_Compiler)
            sub.lx, sub.a, sub.labels = self.lx, Asm(), self.labels
            sub.expr()
            self.labels = sub.labels
            args.append(sub.a)
            if self.lx.peek() == ("op", ","):
                self.lx.take()
        self.lx.take("op", ")")
        for arg in reversed(args):
            self.a.extend(arg)
        self.a.push(len(args))

    def postfix(self, lvalue=False):
        chain_start = len(self.a.items)
        t = self.lx.take()
        kind = None
        if t[0] == "num":
            self.a.push(t[1])
        elif t[0] == "str":
            self.a.push(t[1])
        elif t[0] == "path":
            self.a.push(t[1])
            kind = "var"
        elif t == ("op", "("):
            self.expr()
            self.lx.take("op", ")")
        elif t[0] == "name" and t[1] in ("true", "false", "null", "undefined"):
            self.a.push({"true": True, "false": False, "null": None, "undefined": UNDEFINED}[t[1]])
        elif t == ("name", "new"):
            callee = self.lx.take("name")[1]
            members = []
            while self.lx.peek() == ("op", "."):
                self.lx.take()
                members.append(self.lx.take("name")[1])
            if members:
                # new a.b.C(args): the object a.b, then NewMethod with the last name.
                args_at = len(self.a.items)
                self.arguments()
                self.a.push(callee)
                self.a.op("GetVariable")
                for m in members[:-1]:
                    self.a.push(m)
                    self.a.op("GetMember")
                self.a.push(members[-1])
                self.a.op("NewMethod")
            else:
                self.arguments()
                self.a.push(callee)
                self.a.op("NewObject")
        elif t[0] == "name":
            if self.lx.peek() == ("op", "("):
                self.arguments()
                self.a.push(t[1])
                self.a.op("CallFunction")
            else:
                self.a.push(t[1])
                kind = "var"
        else:
            raise KitError("unexpected %r" % (t[1],))
        while self.lx.peek() in (("op", "."), ("op", "[")):
            self.finish(kind)
            if self.lx.take()[1] == ".":
                name = self.lx.take("name")[1]
                if self.lx.peek() == ("op", "("):
                    # A method call: the arguments, their count, the object, the name, CallMethod.
                    # The object's code is already written: it is moved after the arguments.
                    obj_code = self._take_since(chain_start)
                    self.arguments()
                    self.a.extend(obj_code)
                    self.a.push(name)
                    self.a.op("CallMethod")
                    kind = None
                    continue
                self.a.push(name)
            else:
                self.expr()
                self.lx.take("op", "]")
            kind = "member"
        return kind

    def _take_since(self, start):
        """Removes and returns the code written since start."""
        code = Asm()
        code.items = self.a.items[start:]
        del self.a.items[start:]
        return code


def compile_expression(text):
    """Compiles a ';'-separated sequence of statements (expressions, assignments to names and
    members, var, return) into action records; an expression statement's value is popped."""
    return _Compiler(text).program()


def expression_value(text):
    """Compiles one expression that leaves its value on the stack."""
    c = _Compiler(text)
    c.expr()
    c.lx.take("end")
    return c.a
