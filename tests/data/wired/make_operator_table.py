#!/usr/bin/env python3
"""Writes operators.txt: wired operators over single-precision operands, with the results that
IEEE single precision gives (python's struct 'f' rounds every step to single precision).

Each line: the operator code, the operand bit patterns (hex, big-endian single floats), then the
result's bit pattern. Operators fold from the left; one operand means the second is 0.0."""
import math
import struct


def f(x):
    try:
        return struct.unpack('>f', struct.pack('>f', x))[0]
    except OverflowError:  # beyond the largest single float: IEEE rounds to infinity
        return math.copysign(math.inf, x)


def bits(x):
    return struct.pack('>f', x).hex()


def trunc32(x):
    if math.isnan(x):
        return -2**31
    t = math.trunc(x) if not math.isinf(x) else (2**40 if x > 0 else -2**40)
    return max(-2**31, min(2**31 - 1, t))


def idiv(a, b):
    a, b = trunc32(a), trunc32(b)
    if b == 0:
        return 0.0
    q = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
    if q > 2**31 - 1:
        q = -2**31
    return f(float(q))


def mod(a, b):
    a, b = trunc32(a), trunc32(b)
    if b == 0:
        return 0.0
    q = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
    return f(float(a - q * b))


T = lambda v: 1.0 if v else 0.0
OPS = {
    'add ': lambda a, b: f(a + b),
    'sub ': lambda a, b: f(a - b),
    'mult': lambda a, b: f(a * b),
    'div ': lambda a, b: 0.0 if b == 0.0 else f(a / b) if not (math.isinf(a) and math.isinf(b)) else math.nan,
    'or  ': lambda a, b: 0.0 if a == 0.0 and b == 0.0 else 1.0,
    'and ': lambda a, b: T(a != 0.0 and b != 0.0),
    'not ': lambda a, b: T(a == 0.0),
    '<   ': lambda a, b: T(a < b),
    '<=  ': lambda a, b: T(a <= b),
    '=   ': lambda a, b: T(a == b),
    '!=  ': lambda a, b: T(a != b),
    '>   ': lambda a, b: T(a > b),
    '>=  ': lambda a, b: T(a >= b),
    'mod ': mod,
    'idiv': idiv,
    'abs ': lambda a, b: -a if a < 0.0 else a,
    'neg ': lambda a, b: -a,
}
NAN = math.nan
BIG = f(3.4e38)
CASES = [
    ('sub ', [10, 3, 2]), ('div ', [1, 0]), ('div ', [7, 2]), ('div ', [1, -0.0]), ('div ', [1, 3]),
    ('idiv', [7.9, 2.9]), ('mod ', [-7.5, 2]), ('mod ', [5, 0.4]), ('mod ', [7, -2]), ('mod ', [-7, 2]),
    ('idiv', [-2147483648.0, -1]), ('mod ', [-2147483648.0, -1]), ('idiv', [3e9, 2]), ('idiv', [NAN, 1]),
    ('not ', [0.0]), ('not ', [NAN]), ('not ', [-0.0]), ('and ', [2, -1]), ('and ', [NAN, 1]), ('or ', [0.0, -0.0]),
    ('abs ', [-0.0]), ('neg ', [0.0]), ('neg ', [NAN]), ('neg ', [1, 2]), ('neg ', [1, 2, 3]),
    ('<   ', [NAN, 1]), ('<=  ', [1, NAN]), ('=   ', [NAN, NAN]), ('!=  ', [NAN, NAN]), ('>   ', [2, 1]),
    ('>=  ', [1, 1]), ('=   ', [0.0, -0.0]),
    ('add ', [BIG, BIG]), ('mult', [BIG, -2]), ('add ', [0.1, 0.2, 0.3]), ('mult', [1.1, 1.1, 1.1]),
    ('sub ', [5]), ('div ', [5]), ('add ', [16777216.0, 1.0]),
]
with open('operators.txt', 'w') as out:
    for code, operands in CASES:
        code = code.ljust(4)[:4]
        ops = [f(x) for x in operands]
        acc = ops[0]
        if len(ops) == 1:
            acc = OPS[code](acc, 0.0)
        for b in ops[1:]:
            acc = OPS[code](acc, b)
        out.write('%s %s = %s\n' % (code.replace(' ', '_'), ' '.join(bits(x) for x in ops), bits(f(acc))))
