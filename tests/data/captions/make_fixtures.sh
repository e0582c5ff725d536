#!/bin/sh
# Closed-caption and 3GPP timed text movies made by ffmpeg, with ffmpeg's own decoding of them, for the
# caption parsers' tests:
#   pop.mov       pop-on captions: preamble codes with indents, a mid-row italics code, special and
#                 extended characters, doubled and tripled end-of-caption codes, erasures
#   rollup.mov    roll-up captions: two, three and four rows with carriage returns
#   painton.mov   paint-on captions
#   channels.mov  captions on data channel 2 (not shown), channel 1, text restart and resume
#   parity.mov    a character byte with a wrong parity bit
# Each X.mov is the SCC file written here (byte pairs with odd parity) copied by ffmpeg into a movie
# ('c608' samples of 'cdat' atoms); X.srt is ffmpeg's plain-text decoding of the movie.
#   styled.mp4    3GPP timed text from a styled .ass; styled.ass is ffmpeg's decoding of it as .ass tags,
#                 styled.srt as plain text (ffmpeg's mov_text encoder keeps bold, italic, underline and
#                 size, not the colour)
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY'
import sys
out = sys.argv[1]

def parity(b):
    b &= 0x7F
    return b | (0x80 if bin(b).count('1') % 2 == 0 else 0)

def text(s):
    codes = [ord(c) for c in s]
    if len(codes) % 2:
        codes.append(0)
    return [(codes[i], codes[i + 1]) for i in range(0, len(codes), 2)]

def twice(code):
    return [code, code]

RCL, EOC, EDM, ENM, CR = (0x14, 0x20), (0x14, 0x2F), (0x14, 0x2C), (0x14, 0x2E), (0x14, 0x2D)
RU2, RU3, RU4, RDC, TR, RTD = (0x14, 0x25), (0x14, 0x26), (0x14, 0x27), (0x14, 0x29), (0x14, 0x2A), (0x14, 0x2B)
def pac(row, indent=0, channel=1):
    # First bytes and second-byte ranges of the rows (channel 1).
    rows = {1: (0x11, 0x40), 2: (0x11, 0x60), 3: (0x12, 0x40), 4: (0x12, 0x60), 5: (0x15, 0x40), 6: (0x15, 0x60),
            7: (0x16, 0x40), 8: (0x16, 0x60), 9: (0x17, 0x40), 10: (0x17, 0x60), 11: (0x10, 0x40),
            12: (0x13, 0x40), 13: (0x13, 0x60), 14: (0x14, 0x40), 15: (0x14, 0x60)}
    b1, b2 = rows[row]
    if channel == 2:
        b1 |= 0x08
    return (b1, b2 + (0x10 + indent // 2 if indent else 0))

def scc(name, cues, bad_parity=()):
    lines = ['Scenarist_SCC V1.0', '']
    for seconds, pairs in cues:
        words = []
        for a, b in pairs:
            pa, pb = parity(a), parity(b)
            if (a, b) in bad_parity:
                pb ^= 0x80
            words.append('%02x%02x' % (pa, pb))
        lines.append('00:00:%02d;00\t%s' % (seconds, ' '.join(words)))
        lines.append('')
    open('%s/%s.scc' % (out, name), 'w').write('\n'.join(lines) + '\n')

scc('pop', [
    (1, twice(RCL) + twice(ENM) + twice(pac(14, 4)) + text('Caf\x5c ') + twice((0x11, 0x37)) +
        twice(pac(15)) + text('HELLO') + twice((0x11, 0x2E)) + text('WORLD') + twice(EOC)),
    (3, twice(RCL) + twice(ENM) + twice(pac(15, 8)) + text('SECOND') + twice(EOC)),
    (5, twice(RCL) + twice(ENM) + twice(pac(13)) + text('Ae') + twice((0x12, 0x2B)) + text(' O') +
        twice((0x13, 0x30)) + twice(EOC)),
    (7, twice(EDM)),
    (8, twice(RCL) + twice(ENM) + twice(pac(15)) + text('LAST') + twice(EOC)),
    (9, twice(EDM)),
])
scc('rollup', [
    (1, twice(RU2) + twice(pac(15)) + text('LINE ONE')),
    (2, twice(CR) + text('LINE TWO')),
    (3, twice(CR) + text('LINE THREE')),
    (4, twice(RU3) + twice(CR) + text('LINE FOUR')),
    (5, twice(RU4) + twice(CR) + text('LINE FIVE')),
    (6, twice(CR) + text('LINE SIX')),
    (7, twice(EDM)),
])
scc('painton', [
    (1, twice(RDC) + twice(pac(10)) + text('PAINT')),
    (2, text(' ON')),
    (3, twice(pac(11)) + text('BELOW')),
    (4, twice(EDM)),
])
scc('channels', [
    (1, twice((0x1C, 0x20)) + twice((0x1C, 0x2E)) + twice(pac(15, 0, 2)) + text('CHANNEL TWO') + twice((0x1C, 0x2F))),
    (2, twice(RCL) + twice(ENM) + twice(pac(15)) + text('CHANNEL ONE') + twice(EOC)),
    (3, twice(TR) + text('TEXT MODE') + twice(RTD)),
    (4, twice(RCL) + twice(ENM) + twice(pac(15)) + text('BACK') + twice(EOC)),
    (5, twice(EDM)),
])
scc('parity', [
    (1, twice(RCL) + twice(ENM) + twice(pac(15)) + text('ODD') + [(0x42, 0x41)] + twice(EOC)),
    (2, twice(EDM)),
], bad_parity=[(0x42, 0x41)])
PY

cat > "$tmp/styled.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,18,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Plain {\b1}bold{\b0} and {\i1}italic{\i0}
Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,Then {\fs30}big{\fs18} and {\c&H0000FF&}red{\c&HFFFFFF&} done
Dialogue: 0,0:00:03.50,0:00:04.00,Default,,0,0,0,,{\u1}under{\u0}\Nline two café
ASS

ff() { ffmpeg -nostdin -v error -y "$@"; }
for name in pop rollup painton channels parity; do
    ff -i "$tmp/$name.scc" -c:s copy "$name.mov"
    # Paint-on text shows as it is written: ffmpeg reports it only when it emits every change (its end
    # times are then meaningless).
    realtime=""
    [ "$name" = painton ] && realtime="-real_time 1 -real_time_latency_msec 0"
    ff $realtime -copyts -i "$name.mov" -map 0:s -c:s text -f srt "$name.srt"
done
ff -i "$tmp/styled.ass" -c:s mov_text styled.mp4
ff -i styled.mp4 -c:s ass -f ass styled.ass
ff -i styled.mp4 -c:s text -f srt styled.srt
