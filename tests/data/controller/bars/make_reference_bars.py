#!/usr/bin/env python3
"""Composes reference control bars from the controller's artwork (controller/resources/sheet.png)
with ImageMagick, laying each bar out on its own from the layout rules: 16-pixel cells, the
volume button with 2 cells (3 beside a custom button), play, the custom button, the step buttons
with more than 57 pixels free, a slider too small for a thumb under 26, the grow box of a detached
bar with flag 0x800; every part copied from its cell (column base + variant, state row), the
slider's strips with their caps and tiles, the thumb through its mask, the bar's end caps.

Each case is a detached bar 16 pixels high at the port's top-left, without a movie (the volume
level 0, the thumb at time 0). Writes CASE.png for each case and cases.txt (one line a case:
name width flags sound active pressed busy grow). Run from this folder:
    python3 make_reference_bars.py
"""
import os
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
SHEET = os.path.join(here, '..', '..', '..', '..', 'controller', 'resources', 'sheet.png')
SHEET_W, SHEET_H = 386, 96

VOLUME, PLAY, THUMB, SLIDER, STEP_BACK, STEP_FWD, GROW, CHAPTERS, CUSTOM = range(9)
COLUMN = {VOLUME: 0, PLAY: 4, THUMB: 19, STEP_BACK: 14, STEP_FWD: 15, GROW: 17, CUSTOM: 16}

CASES = [
    # name, width, flags, sound, active, pressed, busy, grow
    ('w40', 40, 0, 1, 1, 0, 0, 0),
    ('w57', 57, 0, 1, 1, 0, 0, 0),
    ('w160', 160, 0, 1, 1, 0, 0, 0),
    ('w641', 641, 0, 1, 1, 0, 0, 0),
    ('w160_nosound', 160, 0, 0, 1, 0, 0, 0),
    ('w160_nosteps', 160, 0x2, 1, 1, 0, 0, 0),
    ('w160_novolume', 160, 0x4, 1, 1, 0, 0, 0),
    ('w160_custom', 160, 0x20, 1, 1, 0, 0, 0),
    ('w57_custom', 57, 0x20, 1, 1, 0, 0, 0),
    ('w160_grow', 160, 0x800, 1, 1, 0, 0, 1),
    ('w641_inactive', 641, 0, 1, 0, 0, 0, 0),
    ('w160_pressed', 160, 0, 1, 1, 1, 0, 0),
    ('w160_busy', 160, 0, 1, 1, 0, 3, 0),
]


def layout(width, flags, grow):
    L, R = 0, width
    parts = {}
    n = (R - L - 1) // 16 if R - L - 1 >= 0 else -((L - R + 1) // 16)
    if grow:
        parts[GROW] = (R - 17, R)
        R -= 16
        if n > 0:
            n -= 1
    edge = L
    if n > 0:
        x = L
        # Without a movie the volume button is wanted unless flag 0x4 hides it.
        if not flags & 0x4 and n >= (3 if flags & 0x20 else 2):
            parts[VOLUME] = (L, L + 17)
            n -= 1
            x = L + 16
        parts[PLAY] = (x, x + 17)
        edge = x + 16
        if n - 1 > 0 and flags & 0x20:
            parts[CUSTOM] = (R - 17, R)
            R -= 16
    too_small = True
    if R - edge > 0:
        if not flags & 0x2 and (R - edge) - 32 > 25:
            parts[STEP_BACK] = (R - 33, R - 16)
            parts[STEP_FWD] = (R - 17, R)
            R -= 32
        parts[SLIDER] = (edge, R)
        if R - edge > 25:
            too_small = False
            parts[THUMB] = (edge + 2, edge + 2 + 13)
    return parts, too_small


class Bar:
    def __init__(self, width, active):
        self.width, self.active = width, active
        self.ops = []

    def copy(self, sx, sy, w, h, dx):
        if w > 0:
            self.ops += ['(', SHEET, '-crop', '%dx%d+%d+%d' % (w, h, sx, sy), '+repage', ')',
                         '-geometry', '+%d+0' % dx, '-composite']

    def end_caps(self, left, right, row):
        if left == 0:
            self.copy(SHEET_W - 1, row * 16, 1, 16, left)
        if right == self.width:
            self.copy(SHEET_W - 1, row * 16, 1, 16, right - 1)

    def icon(self, rect, column, state, mask=None):
        left, right = rect
        row = state if self.active else 0
        w = right - left
        if mask is None:
            self.copy(column * 16, row * 16, w, 16, left)
        else:
            # The icon where its mask (the next cell) is black.
            self.ops += ['(', SHEET, '-crop', '%dx16+%d+%d' % (w, column * 16, row * 16), '+repage',
                         '(', SHEET, '-crop', '%dx16+%d+%d' % (w, mask * 16, row * 16), '+repage',
                         '-colorspace', 'gray', '-negate', ')', '-alpha', 'off', '-compose', 'CopyOpacity',
                         '-composite', ')', '-compose', 'Over', '-geometry', '+%d+0' % left, '-composite']
        self.end_caps(left, right, row)

    def strip(self, rect, sl, sr, c):
        left, right = rect
        y = SHEET_H - (16 if self.active else 32)
        width = right - left
        cap = width // 2 if width < 2 * c else c
        if cap > 0:
            self.copy(sl, y, cap, 16, left)
        tile = (sr - c) - (sl + c)
        x = left + cap
        while tile > 0 and x < right - cap:
            n = min(tile, right - cap - x)
            self.copy(sl + c, y, n, 16, x)
            x += tile
        if cap > 0:
            rest = min(c, width - cap)
            self.copy(sr - rest, y, rest, 16, right - rest)
        self.end_caps(left, right, 2 if self.active else 0)


def compose(name, width, flags, sound, active, pressed, busy, grow):
    parts, too_small = layout(width, flags, grow)
    bar = Bar(width, active)
    if VOLUME in parts:
        bar.icon(parts[VOLUME], COLUMN[VOLUME] + 0, 2 if sound else 1)
    if PLAY in parts:
        variant = 2 + busy % 8 if busy else 0
        bar.icon(parts[PLAY], COLUMN[PLAY] + variant, 3 if pressed else 2)
    if SLIDER in parts:
        if too_small:
            bar.strip(parts[SLIDER], 280, 385, 1)
        else:
            bar.strip(parts[SLIDER], 0, 120, 9)
            bar.icon(parts[THUMB], COLUMN[THUMB], 2, mask=COLUMN[THUMB] + 1)
    for part in (STEP_BACK, STEP_FWD, GROW):
        if part in parts:
            bar.icon(parts[part], COLUMN[part], 2)
    if CUSTOM in parts:
        bar.icon(parts[CUSTOM], COLUMN[CUSTOM], 2)
    out = os.path.join(here, name + '.png')
    subprocess.run(['convert', '-size', '%dx16' % width, 'xc:white'] + bar.ops +
                   ['-alpha', 'off', '-define', 'png:exclude-chunks=date,time', 'PNG24:' + out], check=True)


# Bars of a movie 600 units long without sound (so without a volume button), editing on: the thumb
# in its editing cells (21 with its mask in 22), a selection band or the not-yet-loaded band laid
# from the times as the slider maps them (usable width = slider - 13, the product rounded to
# nearest, halves away from zero), 6 pixels in.
DURATION = 600
BANDS = [
    # name, selection start, selection length (or None), loaded time (or None)
    ('w160_sel_start', 0, 300, None),
    ('w160_sel_mid', 200, 100, None),
    ('w160_loading', None, None, 300),
]


def position(slider, t):
    usable = slider[1] - slider[0] - 13
    q, r = divmod(t * usable, DURATION)
    if 2 * r >= DURATION:
        q += 1
    return slider[0] + q


def band(bar, slider, x0, x1, base):
    dl = min(max(x0 - slider[0], 0), 9)
    dr = min(max(slider[1] - x1, 0), 9)
    bar.strip((x0, x1), base + dl, base + 80 - dr, 9 - min(dl, dr))


# Attached under the movie's 160-pixel box: with flag 0x1 the bar has the box's width, without it
# one pixel more on each side (162 pixels from x -1, which the port shows from 0).
ATTACHED = [('attached_noframe', 0x1, 160, 0), ('attached_frame', 0, 162, 1)]
with open(os.path.join(here, 'attached.txt'), 'w') as f:
    for name, flags, width, shown_from in ATTACHED:
        parts, _ = layout(width, 0x4, 0)  # the movie has no sound
        bar = Bar(width, 1)
        bar.icon(parts[PLAY], COLUMN[PLAY], 2)
        bar.strip(parts[SLIDER], 0, 120, 9)
        bar.icon(parts[THUMB], COLUMN[THUMB], 2, mask=COLUMN[THUMB] + 1)
        bar.icon(parts[STEP_BACK], COLUMN[STEP_BACK], 2)
        bar.icon(parts[STEP_FWD], COLUMN[STEP_FWD], 2)
        subprocess.run(['convert', '-size', '%dx16' % width, 'xc:white'] + bar.ops +
                       ['-crop', '160x16+%d+0' % shown_from, '+repage', '-alpha', 'off',
                        '-define', 'png:exclude-chunks=date,time', 'PNG24:' + os.path.join(here, name + '.png')],
                       check=True)
        f.write('%s %d\n' % (name, flags))

with open(os.path.join(here, 'bands.txt'), 'w') as f:
    for name, sel_start, sel_length, loaded in BANDS:
        parts, _ = layout(160, 0x4, 0)  # no volume button: the movie has no sound
        bar = Bar(160, 1)
        bar.icon(parts[PLAY], COLUMN[PLAY], 2)
        slider = parts[SLIDER]
        bar.strip(slider, 0, 120, 9)
        if sel_start is not None:
            x0 = position(slider, sel_start) + 6
            x1 = position(slider, sel_start + sel_length) + 6
            if x1 == x0:
                x1 = x0 + 1
            band(bar, slider, x0, x1 + 1, 120)
        if loaded is not None:
            band(bar, slider, position(slider, loaded) + 6, position(slider, DURATION) + 6, 200)
        bar.icon(parts[THUMB], COLUMN[THUMB] + 2, 2, mask=COLUMN[THUMB] + 3)
        bar.icon(parts[STEP_BACK], COLUMN[STEP_BACK], 2)
        bar.icon(parts[STEP_FWD], COLUMN[STEP_FWD], 2)
        subprocess.run(['convert', '-size', '160x16', 'xc:white'] + bar.ops +
                       ['-alpha', 'off', '-define', 'png:exclude-chunks=date,time',
                        'PNG24:' + os.path.join(here, name + '.png')], check=True)
        f.write('%s %d %d %d\n' % (name, -1 if sel_start is None else sel_start, 0 if sel_length is None else sel_length,
                                   -1 if loaded is None else loaded))

with open(os.path.join(here, 'cases.txt'), 'w') as f:
    for case in CASES:
        compose(*case)
        f.write(' '.join(str(v) for v in case) + '\n')

# The status text over a 160-pixel bar: the plain strip over the slider (32-128), then "Loading" in
# DejaVu Sans (the application font) at 10 pixels drawn by hb-view, black on white, multiplied onto
# it 2 pixels in, its baseline centred by the font's whole-pixel ascent (10) and descent (3).
STATUS_TEXT, ASCENT, DESCENT = 'Loading', 10, 3
parts, _ = layout(160, 0, 0)
bar = Bar(160, 1)
bar.icon(parts[VOLUME], COLUMN[VOLUME], 2)
bar.icon(parts[PLAY], COLUMN[PLAY], 2)
bar.strip(parts[SLIDER], 280, 385, 1)
bar.icon(parts[STEP_BACK], COLUMN[STEP_BACK], 2)
bar.icon(parts[STEP_FWD], COLUMN[STEP_FWD], 2)
text = os.path.join(here, 'status_text.png')
subprocess.run(['hb-view', '--font-size=10', '--margin=0', '--font-extents=%d,%d,0' % (ASCENT, DESCENT),
                '--foreground=000000', '--background=FFFFFF', '--output-format=png', '-o', text,
                '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', STATUS_TEXT], check=True)
top = (16 - (ASCENT + DESCENT)) // 2
subprocess.run(['convert', '-size', '160x16', 'xc:white'] + bar.ops +
               [text, '-compose', 'Multiply', '-geometry', '+%d+%d' % (parts[SLIDER][0] + 2, top), '-composite',
                '-alpha', 'off', '-define', 'png:exclude-chunks=date,time', 'PNG24:' + os.path.join(here, 'w160_status.png')],
               check=True)
os.remove(text)

# The current chapter's name in the chapter pop-up (part 7): "Middle act" in DejaVu Sans at 9 pixels
# drawn by hb-view, black on white, its top at the baseline less the font's whole-pixel ascent (9)
# and descent (3); the test multiplies it onto the pop-up drawn without a name, 8 pixels in.
subprocess.run(['hb-view', '--font-size=9', '--margin=0', '--font-extents=9,3,0',
                '--foreground=000000', '--background=FFFFFF', '--output-format=png', '-o', text,
                '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'Middle act'], check=True)
subprocess.run(['convert', text, '-alpha', 'off', '-define', 'png:exclude-chunks=date,time',
                'PNG24:' + os.path.join(here, 'chapter_name.png')], check=True)
os.remove(text)

# The scratcher over a 160-pixel bar with sound: the two step buttons (127-160) give way to the
# selection strip (sheet 120-200, caps of 9) with the rate's indicator, 4 pixels wide from its
# position less 2 and from 6 to 9 down (the buttons inset by 6), light grey (243) with a grey-blue
# middle (155, 164, 173) 2 pixels wide. Positions on the inner rectangle 134-154 (its left moved in
# by 1): the centre 144 for rate 0, 152 for full scale forwards.
SCRATCH = [('w160_scratch_0', 144), ('w160_scratch_full', 152)]
for name, p in SCRATCH:
    parts, _ = layout(160, 0, 0)
    bar = Bar(160, 1)
    bar.icon(parts[VOLUME], COLUMN[VOLUME], 2)
    bar.icon(parts[PLAY], COLUMN[PLAY], 2)
    bar.strip(parts[SLIDER], 0, 120, 9)
    bar.icon(parts[THUMB], COLUMN[THUMB], 2, mask=COLUMN[THUMB] + 1)
    area = (parts[STEP_BACK][0], parts[STEP_FWD][1])
    bar.strip(area, 120, 200, 9)
    bar.ops += ['-fill', 'rgb(243,243,243)', '-draw', 'rectangle %d,6 %d,8' % (p - 2, p + 1),
                '-fill', 'rgb(155,164,173)', '-draw', 'rectangle %d,6 %d,8' % (p - 1, p)]
    subprocess.run(['convert', '-size', '160x16', 'xc:white'] + bar.ops +
                   ['-alpha', 'off', '-define', 'png:exclude-chunks=date,time', 'PNG24:' + os.path.join(here, name + '.png')],
                   check=True)
