#!/usr/bin/env python3
"""Draws the standard controller's icon sheet (our own artwork) and writes it as a picture.

The sheet is a grid of 16 x 16 cells: columns of icons (volume 0-3, play 4, pause 5, busy
frames 6-13, step back 14, step forward 15, custom 16, grow box 17, thumb 19 with its mask in 20,
the editing thumb 21 with its mask in 22), rows of states (0 inactive window, 1 disabled,
2 normal, 3 pressed), then two background rows (inactive, active) holding four strips: 0-120
the slider track, 120-200 the selection band, 200-280 the not-yet-loaded band, 280-385 the plain
bar. The last pixel column holds the bar's end-cap line for each row.

Also draws the badge, a 32 x 32 colour icon with its mask (badge_cicn.inc, its stored 'cicn'
bytes, and badge.pam and badge.png with its mask as alpha, for the tests).

Draws the cursors: 16 x 16 colour cursors with their masks and hot spots (cursor_NNNNN.png, the
mask as alpha, and cursors_crsr.inc, their stored 'crsr' bytes).

Writes sheet.ppm and sheet.png (for the tests' reference bars) and sheet_pict.inc, the picture
(netpbm's ppmtopict, its 512-byte file header dropped) as C++ bytes. Run from this folder:
    python3 make_artwork.py
"""
import os
import subprocess

W, H = 386, 96
px = [[(255, 255, 255)] * W for _ in range(H)]

# A few colours: the picture keeps at most 256.
GREY = {0: (150, 150, 150), 1: (190, 190, 190), 2: (60, 60, 60), 3: (20, 20, 120)}
FACE = {0: (215, 215, 215), 1: (230, 230, 230), 2: (205, 210, 220), 3: (150, 165, 200)}


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c


def cell(col, row, fn):
    for y in range(16):
        for x in range(16):
            c = fn(x, y, row)
            if c is not None:
                put(col * 16 + x, row * 16 + y, c)


def button(x, y, row):
    if x == 0 or y == 0 or x == 15 or y == 15:
        return (90, 90, 90)
    return FACE[row]


def glyph(shape):
    def fn(x, y, row):
        base = button(x, y, row)
        return GREY[row] if shape(x, y) else base
    return fn


def speaker(level):
    def shape(x, y):
        if 3 <= x <= 5 and 6 <= y <= 9:
            return True
        if 6 <= x <= 7 and abs(y - 7.5) <= x - 3:
            return True
        return any(x == 8 + 2 * k and 5 <= y <= 10 for k in range(level))
    return shape


for row in range(4):
    for level in range(4):
        cell(level, row, glyph(speaker(level)))
    cell(4, row, glyph(lambda x, y: 5 <= x <= 10 and abs(y - 7.5) <= (10 - x) * 0.7 + 0.5))
    cell(5, row, glyph(lambda x, y: (5 <= x <= 6 or 9 <= x <= 10) and 4 <= y <= 11))
    for frame in range(8):
        cell(6 + frame, row, glyph(lambda x, y, f=frame: (x + y + f) % 8 < 2 and 3 <= x <= 12 and 3 <= y <= 12))
    cell(14, row, glyph(lambda x, y: (4 <= x <= 5 and 4 <= y <= 11) or (6 <= x <= 10 and abs(y - 7.5) <= (x - 6) * 0.7 + 0.5)))
    cell(15, row, glyph(lambda x, y: (10 <= x <= 11 and 4 <= y <= 11) or (5 <= x <= 9 and abs(y - 7.5) <= (9 - x) * 0.7 + 0.5)))
    cell(16, row, glyph(lambda x, y: 5 <= x <= 10 and 5 <= y <= 10 and (x + y) % 2 == 0))
    cell(17, row, glyph(lambda x, y: x + y >= 18 and (x - y) % 3 == 0))
    # Thumbs (13 pixels wide) and their masks: white where the thumb shows.
    for col, tint in ((19, 0), (21, 60)):
        cell(col, row, lambda x, y, r, t=tint: (GREY[r][0], GREY[r][1], min(255, GREY[r][2] + t)) if 2 <= x <= 10 and 1 <= y <= 14 else (255, 255, 255))
        cell(col + 1, row, lambda x, y, r: (0, 0, 0) if 2 <= x <= 10 and 1 <= y <= 14 else (255, 255, 255))

# Background rows: inactive (y 64-79), active (y 80-95).
for band, (y0, shade) in enumerate(((64, 225), (80, 200))):
    for y in range(16):
        edge = y == 0 or y == 15
        for x in range(0, 385):
            if x < 120:  # the slider track, rounded ends 9 pixels long
                inset = max(0, 9 - x, x - 110)
                inside = 4 + inset // 3 <= y <= 11 - inset // 3
                c = (shade - 80, shade - 80, shade - 60) if inside else (shade, shade, shade)
            elif x < 200:
                inset = max(0, 129 - x, x - 190)
                inside = 4 + inset // 3 <= y <= 11 - inset // 3
                c = (90, 110, shade) if inside else (shade, shade, shade)
            elif x < 280:
                inset = max(0, 209 - x, x - 270)
                inside = 4 + inset // 3 <= y <= 11 - inset // 3
                c = (shade - 30, shade - 30, shade - 30) if inside else (shade, shade, shade)
            else:
                c = (shade, shade, shade)
            if edge:
                c = (90, 90, 90)
            put(x, y0 + y, c)

# End caps: a dark line in every row.
for y in range(H):
    px[y][W - 1] = (40, 40, 40)

here = os.path.dirname(os.path.abspath(__file__))
ppm = os.path.join(here, 'sheet.ppm')
with open(ppm, 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (W, H))
    for row in px:
        f.write(bytes(v for c in row for v in c))
subprocess.run(['convert', ppm, os.path.join(here, 'sheet.png')], check=True)
pict = subprocess.run(['ppmtopict', ppm], check=True, capture_output=True).stdout[512:]
with open(os.path.join(here, 'sheet_pict.inc'), 'w') as f:
    f.write('// Made by make_artwork.py: the icon sheet as a picture (%d bytes).\n' % len(pict))
    for i in range(0, len(pict), 20):
        f.write(', '.join('0x%02X' % b for b in pict[i:i + 20]) + ',\n')

# The badge: a 32 x 32 colour icon ('cicn' -19183) with its mask, a rounded dark tile holding a
# light play triangle, 8 bits a pixel over the few colours it uses.
BW = 32


def badge_pixel(x, y):
    cx, cy = min(max(x, 5), 26), min(max(y, 5), 26)
    if (x - cx) ** 2 + (y - cy) ** 2 > 25:
        return None  # outside the rounded tile: masked off
    if (x - cx) ** 2 + (y - cy) ** 2 > 12 or x in (0, 31) or y in (0, 31):
        return (30, 30, 40)
    if 11 <= x <= 22 and abs(y - 15.5) <= (22 - x) * 0.55 + 0.5:
        return (235, 235, 240)
    return (70, 80, 110)


badge = [[badge_pixel(x, y) for x in range(BW)] for y in range(BW)]
palette = sorted({c for row in badge for c in row if c is not None})
palette.insert(0, (255, 255, 255))  # index 0: what the mask hides


def be16(v):
    return bytes(((v >> 8) & 255, v & 255))


def be32(v):
    return be16(v >> 16) + be16(v & 0xFFFF)


def rect(t, l, b, r):
    return be16(t) + be16(l) + be16(b) + be16(r)


def one_bit_rows(test):
    out = b''
    for y in range(BW):
        for x0 in range(0, BW, 8):
            out += bytes((sum(128 >> i for i in range(8) if test(x0 + i, y)),))
    return out


cicn = b''
# The pixel map record: row bytes with the pixel-map bit, bounds, version, packing, resolution,
# pixel type, size, components and the fields a stored icon leaves 0.
cicn += be32(0) + be16(0x8000 | BW) + rect(0, 0, BW, BW) + be16(0) + be16(0) + be32(0)
cicn += be32(72 << 16) + be32(72 << 16) + be16(0) + be16(8) + be16(1) + be16(8) + be32(0) + be32(0) + be32(0)
cicn += be32(0) + be16(4) + rect(0, 0, BW, BW)  # the mask's bit map
cicn += be32(0) + be16(4) + rect(0, 0, BW, BW)  # the one-bit image
cicn += be32(0)
cicn += one_bit_rows(lambda x, y: badge[y][x] is not None)
cicn += one_bit_rows(lambda x, y: badge[y][x] is not None and sum(badge[y][x]) < 384)
cicn += be32(0) + be16(0) + be16(len(palette) - 1)
for i, (r, g, b) in enumerate(palette):
    cicn += be16(i) + be16(r * 257) + be16(g * 257) + be16(b * 257)
cicn += bytes(0 if c is None else palette.index(c) for row in badge for c in row)

with open(os.path.join(here, 'badge_cicn.inc'), 'w') as f:
    f.write('// Made by make_artwork.py: the badge colour icon (%d bytes).\n' % len(cicn))
    for i in range(0, len(cicn), 20):
        f.write(', '.join('0x%02X' % b for b in cicn[i:i + 20]) + ',\n')
# The badge as the tests see it: its colours where the mask lets them through, transparent elsewhere.
pam = os.path.join(here, 'badge.pam')
with open(pam, 'wb') as f:
    f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (BW, BW))
    f.write(bytes(v for row in badge for c in row for v in ((0, 0, 0, 0) if c is None else c + (255,))))
subprocess.run(['convert', pam, os.path.join(here, 'badge.png')], check=True)

# Pictures of interface elements (our own artwork): -19180, a 64 x 32 sheet of sound pop-up cells
# (elements 1-7 take the cells at (0, 0), (16, 0), (0, 16), (32, 0), (32, 16), (48, 0), (48, 16));
# -19181, the volume slider; -19182, its thumb. Each is written as a PPM beside this script and as
# its picture bytes.
def picture(name, w, h, fn):
    img = [[fn(x, y) for x in range(w)] for y in range(h)]
    path = os.path.join(here, name + '.ppm')
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (w, h))
        f.write(bytes(v for row in img for c in row for v in c))
    data = subprocess.run(['ppmtopict', path], check=True, capture_output=True).stdout[512:]
    with open(os.path.join(here, name + '_pict.inc'), 'w') as f:
        f.write('// Made by make_artwork.py: %s as a picture (%d bytes).\n' % (name, len(data)))
        for i in range(0, len(data), 20):
            f.write(', '.join('0x%02X' % b for b in data[i:i + 20]) + ',\n')


CELL_TINT = [(200, 60, 60), (60, 160, 60), (60, 60, 200), (200, 160, 40), (40, 160, 160), (160, 60, 160),
             (120, 120, 120), (230, 230, 230)]


def element_cell(x, y):
    cx, cy = x // 16, y // 16
    t = CELL_TINT[cy * 4 + cx]
    if x % 16 in (0, 15) or y % 16 in (0, 15):
        return (40, 40, 40)
    # A mark as wide as the cell's column number plus one, so that every cell differs inside.
    return (255, 255, 255) if 4 <= y % 16 <= 11 and 4 <= x % 16 <= 4 + cx * 2 + cy else t


picture('elements', 64, 32, element_cell)
picture('volume_slider', 16, 60,
        lambda x, y: (60, 60, 60) if x in (0, 15) or y in (0, 59) else ((120, 130, 150) if 6 <= x <= 9 else (215, 215, 220)))
picture('volume_thumb', 12, 8,
        lambda x, y: (30, 30, 30) if x in (0, 11) or y in (0, 7) else (150, 170, 210))


# The cursors ('crsr', 16 x 16, 8 bits a pixel over their few colours, a mask and a hot spot):
# -19176 the text beam, -19181 the pointing hand, -19182 the closed hand, -19183 the open hand.
# Each shape is a list of rows: '#' outline, '.' fill, ' ' masked off.
CURSORS = {  # ID: ((hot spot v, h), rows)
    -19176: ((7, 7), [
        '  ### ###       ', '    #.#         ', '    #.#         ', '    #.#         ',
        '    #.#         ', '    #.#         ', '    #.#         ', '    #.#         ',
        '    #.#         ', '    #.#         ', '    #.#         ', '    #.#         ',
        '    #.#         ', '    #.#         ', '  ### ###       ', '                ']),
    -19181: ((0, 5), [
        '     ##         ', '    #..#        ', '    #..#        ', '    #..#        ',
        '    #..###      ', '    #..#..###   ', ' ## #..#..#..## ', '#..##........# ',
        '#...#........#  ', ' #...........#  ', '  #..........#  ', '  #.........#   ',
        '   #........#   ', '    #......#    ', '    #......#    ', '    ########    ']),
    -19182: ((8, 8), [
        '                ', '                ', '                ', '    ## ## ##    ',
        '   #..#..#..##  ', '   #.........#  ', '    #........#  ', '   ##........#  ',
        '  #..........#  ', '  #..........#  ', '   #........#   ', '    #.......#   ',
        '     #......#   ', '     #......#   ', '     ########   ', '                ']),
    -19183: ((8, 8), [
        '       ##       ', '   ## #..###    ', '  #..##..#..#   ', '  #..##..#..# # ',
        '   #..#..#..##.#', '   #..#..#..#..#', ' ## #........#.#', '#..##..........#',
        '#...#.........# ', ' #............# ', '  #...........# ', '  #..........#  ',
        '   #.........#  ', '    #.......#   ', '     #......#   ', '     ########   ']),
}
CURSOR_INK = {'#': (0, 0, 0), '.': (255, 255, 255)}


def cursor_bytes(cid, hot, rows):
    """A stored colour cursor: the 96-byte record, its pixel map, pixel data and colour table."""
    colours = [(255, 255, 255), (0, 0, 0)]
    pixels = bytes(colours.index(CURSOR_INK[rows[y][x]]) if rows[y][x] != ' ' else 0
                   for y in range(16) for x in range(16))
    one_bit = b''.join(be16(sum(0x8000 >> x for x in range(16) if rows[y][x] == '#')) for y in range(16))
    mask = b''.join(be16(sum(0x8000 >> x for x in range(16) if rows[y][x] != ' ')) for y in range(16))
    map_at = 96
    data_at = map_at + 50
    table_at = data_at + len(pixels)
    rec = be16(0x8001) + be32(map_at) + be32(data_at) + be32(0) + be16(0) + be32(0)
    rec += one_bit + mask + be16(hot[0]) + be16(hot[1]) + be32(0) + be32(0)
    assert len(rec) == 96
    pm = be32(0) + be16(0x8000 | 16) + rect(0, 0, 16, 16) + be16(0) + be16(0) + be32(0)
    pm += be32(72 << 16) + be32(72 << 16) + be16(0) + be16(8) + be16(1) + be16(8) + be32(0) + be32(table_at) + be32(0)
    assert len(pm) == 50
    table = be32(0) + be16(0) + be16(len(colours) - 1)
    for i, (r, g, b) in enumerate(colours):
        table += be16(i) + be16(r * 257) + be16(g * 257) + be16(b * 257)
    png_pam = os.path.join(here, 'cursor_%d.pam' % -cid)
    with open(png_pam, 'wb') as f:
        f.write(b'P7\nWIDTH 16\nHEIGHT 16\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n')
        f.write(bytes(v for y in range(16) for x in range(16)
                      for v in ((0, 0, 0, 0) if rows[y][x] == ' ' else CURSOR_INK[rows[y][x]] + (255,))))
    subprocess.run(['convert', png_pam, 'PNG32:' + os.path.join(here, 'cursor_%d.png' % -cid)], check=True)
    os.remove(png_pam)
    return rec + pm + pixels + table


with open(os.path.join(here, 'cursors_crsr.inc'), 'w') as f:
    f.write('// Made by make_artwork.py: the cursors, in ID order -19176, -19181, -19182, -19183.\n')
    for cid in (-19176, -19181, -19182, -19183):
        hot, rows = CURSORS[cid]
        assert len(rows) == 16 and all(len(r) <= 16 for r in rows), cid
        rows = [r.ljust(16) for r in rows]
        data = cursor_bytes(cid, hot, rows)
        f.write('// %d (%d bytes)\n' % (cid, len(data)))
        f.write('constexpr UInt8 kCursor%d[] = {\n' % -cid)
        for i in range(0, len(data), 20):
            f.write(', '.join('0x%02X' % b for b in data[i:i + 20]) + ',\n')
        f.write('};\n')
