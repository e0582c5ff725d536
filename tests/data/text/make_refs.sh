#!/bin/sh
# Makes the text references the host's font tests compare with: HarfBuzz's own shaping of a
# table of strings (hb-shape) and its own drawings (hb-view, which renders with FreeType through
# cairo: grey anti-aliasing, no hinting, glyphs on whole pixels), with the registry's font files.
#   fonts/strings.txt   the strings, UTF-8, one a line
#   fonts/advances.txt  file, size, string number, then every glyph's advance in 1/64 pixel
#   fonts/*.png         drawings (see the list below); the text boxes are made of one hb-view line
#                       each, laid where the box's justification puts it
# Run from anywhere: sh tests/data/text/make_refs.sh (needs libharfbuzz-bin and the fonts of
# scripts/setup-deps.sh). The references are committed; regenerate them only with this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fonts"
dejavu=/usr/share/fonts/truetype/dejavu
droid=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
mkdir -p "$out"

cat > "$out/strings.txt" <<'STRINGS'
Hamburg
Vistrel plays media, 1234.
café naïve façade
ÀÉÎÕÜ àéîõü ßæøå
漢字とかな
Mixed 日本 text
STRINGS

faces="$dejavu/DejaVuSans.ttf $dejavu/DejaVuSans-Bold.ttf $dejavu/DejaVuSans-Oblique.ttf
$dejavu/DejaVuSans-BoldOblique.ttf $dejavu/DejaVuSerif.ttf $dejavu/DejaVuSerif-Bold.ttf
$dejavu/DejaVuSerif-Italic.ttf $dejavu/DejaVuSerif-BoldItalic.ttf $dejavu/DejaVuSansMono.ttf
$dejavu/DejaVuSansMono-Bold.ttf $dejavu/DejaVuSansMono-Oblique.ttf $dejavu/DejaVuSansMono-BoldOblique.ttf $droid"

: > "$out/advances.txt"
for face in $faces; do
  for size in 12 24; do
    n=0
    while IFS= read -r s; do
      # Font size in 1/64 pixel, so that the advances come in 26.6 fixed point.
      hb-shape --font-size=$((size * 64)) --output-format=json "$face" "$s" |
        python3 -c 'import json,sys; print(sys.argv[1], sys.argv[2], sys.argv[3], ",".join(str(g["ax"]) for g in json.load(sys.stdin)))' \
          "$(basename "$face")" "$size" "$n" >> "$out/advances.txt"
      n=$((n + 1))
    done < "$out/strings.txt"
  done
done

# One line: file, size, ascent (whole pixels, the baseline's row), descent, colour, text, output.
line() {
  hb-view --font-size="$2" --margin=0 --font-extents="$3,$4,0" --foreground="$5" --background=FFFFFF \
    --output-format=png -o "$7" "$1" "$6"
}
line "$dejavu/DejaVuSans.ttf" 24 23 6 1F4E9A "Hamburg Été" "$out/sans24.png"
line "$dejavu/DejaVuSerif-Bold.ttf" 18 17 5 000000 "Quixotic façade" "$out/serifbold18.png"
line "$dejavu/DejaVuSansMono.ttf" 12 12 3 A02010 "mono 0123 {}" "$out/mono12.png"
line "$droid" 20 22 6 000000 "漢字とかな" "$out/droid20.png"

# Text boxes: DejaVu Sans 16 (ascent 15, descent 4, no leading: lines 19 pixels apart) in a box
# 200 pixels wide, one per justification (left, centre, right).
box_lines="The quick brown fox
jumps over the lazy dog.
Pack my box."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
echo "$box_lines" | while IFS= read -r l; do
  line "$dejavu/DejaVuSans.ttf" 16 15 4 000000 "$l" "$tmp/line$i.png"
  hb-shape --font-size=1024 --output-format=json "$dejavu/DejaVuSans.ttf" "$l" |
    python3 -c 'import json,sys; print(sum(g["ax"] for g in json.load(sys.stdin)))' > "$tmp/width$i"
  i=$((i + 1))
done
python3 - "$tmp" "$out" <<'PY'
import struct, sys, zlib, os
tmp, out = sys.argv[1], sys.argv[2]

def read_png(path):
    d = open(path, 'rb').read()
    w, h = struct.unpack('>II', d[16:24])
    ctype = d[25]
    bpp = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
    i, idat = 8, b''
    while i < len(d):
        n, = struct.unpack('>I', d[i:i + 4])
        if d[i + 4:i + 8] == b'IDAT':
            idat += d[i + 8:i + 8 + n]
        i += 12 + n
    raw = zlib.decompress(idat)
    rows, prev, o = [], bytearray(w * bpp), 0
    for _ in range(h):
        f = raw[o]; o += 1
        line = bytearray(raw[o:o + w * bpp]); o += w * bpp
        for x in range(len(line)):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rgb = bytearray()
        for x in range(w):
            px = line[x * bpp:(x + 1) * bpp]
            rgb += bytes(px[:3]) if bpp >= 3 else bytes([px[0]] * 3)
        rows.append(rgb)
        prev = line
    return w, h, rows

def write_png(path, w, h, rows):
    raw = b''.join(b'\0' + bytes(r) for r in rows)
    def chunk(t, data):
        return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

W, H, LINE = 200, 60, 19
lines = sorted(int(n[4:-4]) for n in os.listdir(tmp) if n.startswith('line'))
for name, just in (('box_left', 0), ('box_center', 1), ('box_right', -1)):
    canvas = [bytearray(b'\xff' * (W * 3)) for _ in range(H)]
    for i in lines:
        w, h, rows = read_png(os.path.join(tmp, 'line%d.png' % i))
        width = int(open(os.path.join(tmp, 'width%d' % i)).read())
        # The line's offset in whole pixels: half (or all) of the room left, rounded to nearest.
        room = W * 64 - width
        off = 0 if just == 0 else ((room // 2 if just == 1 else room) + 32) // 64
        for y in range(h):
            cy = i * LINE + y
            if cy >= H:
                break
            for x in range(w):
                cx = off + x
                if 0 <= cx < W:
                    canvas[cy][cx * 3:cx * 3 + 3] = rows[y][x * 3:x * 3 + 3]
    write_png(os.path.join(out, name + '.png'), W, H, canvas)
PY
