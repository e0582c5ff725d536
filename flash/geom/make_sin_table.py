#!/usr/bin/env python3
"""Writes sin_table.inc: entry k = floor(sin(k/4 degrees) x 2^31) for k = 0..511, entry 360
exactly 0x80000000, computed with 60-digit decimal arithmetic (a Taylor series), so that no
entry depends on a floating-point library's rounding."""
from decimal import Decimal, getcontext
import math
import os

getcontext().prec = 60

def pi():
    # Machin's formula.
    def arctan_inv(n):
        x = Decimal(1) / n
        x2 = x * x
        term, total, k = x, x, 1
        while True:
            term *= -x2
            t = term / (2 * k + 1)
            if abs(t) < Decimal(10) ** -58:
                return total
            total += t
            k += 1
    return 16 * arctan_inv(5) - 4 * arctan_inv(239)

def sin(x):
    term, total, k = x, x, 1
    while True:
        term *= -x * x / ((2 * k) * (2 * k + 1))
        if abs(term) < Decimal(10) ** -58:
            return total
        total += term
        k += 1

PI = pi()
rows = []
for k in range(512):
    if k == 360:
        rows.append(0x80000000)
        continue
    v = sin(PI * k / 720) * (Decimal(2) ** 31)
    # sin 30 degrees is exactly 1/2: a value within the working precision of an integer is that
    # integer (the series lands just below it).
    n = v.to_integral_value()
    rows.append(int(n) if abs(v - n) < Decimal(10) ** -40 else int(math.floor(v)))
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sin_table.inc")
with open(out, "w") as f:
    f.write("// Written by make_sin_table.py: floor(sin(k/4 degrees) x 2^31), entry 360 exactly 2^31.\n")
    for i in range(0, 512, 6):
        f.write("    " + " ".join("0x%08Xu," % v for v in rows[i:i + 6]) + "\n")
