#!/usr/bin/env python3
"""A model of how the picture preview fits a picture's frame into its rectangle, for the tests.

Each line of standard input holds a case: the frame and the target rectangle, each as top left
bottom right, and the margin. Each line of output holds the fitted rectangle (top left bottom
right), or "none" for a frame of no width or height. The arithmetic is the 16-bit rectangle
arithmetic of the preview: halving by arithmetic shift, divisions truncating toward zero,
products made in 32 bits.
"""
import sys


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def fit(frame, target, margin):
    t, l, b, r = frame
    tt, tl, tb, tr = target
    if r - l <= 0 or b - t <= 0:
        return None
    dh, dv = tl - l, tt - t
    t, l, b, r = s16(t + dv), s16(l + dh), s16(b + dv), s16(r + dh)
    dh = s16((tr - tl) - (r - l)) >> 1
    dv = s16((tb - tt) - (b - t)) >> 1
    t, l, b, r = s16(t + dv), s16(l + dh), s16(b + dv), s16(r + dh)
    if r > tr:
        d = r - tr + margin
        if r - l <= 0:
            return None
        e = cdiv(d * (b - t), r - l)
        t, l, b, r = s16(t + e), s16(l + d), s16(b - e), s16(r - d)
    if b > tb:
        d = b - tb + margin
        if b - t <= 0:
            return None
        e = cdiv(d * (r - l), b - t)
        t, l, b, r = s16(t + d), s16(l + e), s16(b - d), s16(r - e)
    return t, l, b, r


for line in sys.stdin:
    v = [int(x) for x in line.split()]
    if len(v) != 9:
        continue
    out = fit(v[0:4], v[4:8], v[8])
    print("none" if out is None else " ".join(str(x) for x in out))
