#!/usr/bin/env python3
"""Writes the expected values of the wired mathematical and date operands.

operands_math.txt: each line the operand code, the operand bit patterns (hex, big-endian single
floats) and the result's bit pattern. Single precision as python's struct 'f' rounds: the
function is taken in double precision and the result rounded once, which lies within one unit in
the last place of a single-precision library's answer; 8196 (atan2 in double precision, then
rounded) is exact. 8197 and 8198 multiply first and divide second, each step rounded.

operands_dates.txt: each line GetDateTime's seconds (since 1904, local time), the location offset
in seconds, then the universal day, month, year, hour, minute, second and the local ones, as
python's datetime gives them."""
import datetime
import math
import struct


def f(x):
    return struct.unpack('>f', struct.pack('>f', x))[0]


def bits(x):
    return struct.pack('>f', x).hex()


PI = f(3.1415927)
INPUTS = [0.5, -1.25, 2.0, 10.0, 0.001, 3.1415927, -0.0, 100.0]
FUNCS = {
    8192: math.sin, 8193: math.cos, 8194: math.tan, 8195: math.atan,
    8199: lambda a: math.sqrt(a) if a >= 0 else math.nan,
    8200: lambda a: math.exp(a) if a < 88 else math.inf,
    8201: lambda a: math.log(a) if a > 0 else (-math.inf if a == 0 else math.nan),
}

with open('operands_math.txt', 'w') as out:
    for code, fn in FUNCS.items():
        for a in INPUTS:
            a = f(a)
            out.write(f'{code} {bits(a)} = {bits(f(fn(a)))}\n')
    for a in INPUTS:
        a = f(a)
        out.write(f'8197 {bits(a)} = {bits(f(f(a * PI) / 180.0))}\n')
        out.write(f'8198 {bits(a)} = {bits(f(f(a * 180.0) / PI))}\n')
    for a, b in [(1.0, -1.0), (1.0, 1.0), (-1.0, -1.0), (0.0, -1.0), (3.0, 0.0), (-2.5, 4.0)]:
        out.write(f'8196 {bits(f(a))} {bits(f(b))} = {bits(f(math.atan2(f(a), f(b))))}\n')

EPOCH = datetime.datetime(1904, 1, 1)
with open('operands_dates.txt', 'w') as out:
    for seconds, offset in [(3786825600, 0), (3786825600, 3600), (3786825600, -5 * 3600), (2082844800, 0),
                            (3913056059, 19800), (1, -3600)]:
        local = EPOCH + datetime.timedelta(seconds=seconds)
        utc = EPOCH + datetime.timedelta(seconds=seconds - offset)
        fields = [utc.day, utc.month, utc.year, utc.hour, utc.minute, utc.second,
                  local.day, local.month, local.year, local.hour, local.minute, local.second]
        out.write(f'{seconds} {offset} ' + ' '.join(str(v) for v in fields) + '\n')
