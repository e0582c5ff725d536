#!/usr/bin/env python3
"""Outside truth for the Flash engine's core primitives, printed for tests/flash/core.

  make_core_tables.py dates N SEED   N random times (whole milliseconds, years 1-9999) with their
                                     UTC fields from datetime (proleptic Gregorian): t year month(0-11)
                                     date weekday(0 Sunday) hour minute second millisecond; then lines
                                     "h t hour" for times half a millisecond before an hour, whose hour
                                     is that of t + 0.5 ms
  make_core_tables.py dst            for every hour of 1987-2006 (UTC), the spans (start and end in
                                     milliseconds since 1970) in which zoneinfo's America/New_York
                                     observes daylight-saving time
  make_core_tables.py hasher         n and the integer hash h(n) the random numbers are mixed by, from
                                     its formula in 32-bit wrapping arithmetic; then "seq SEED v1 v2 ..."
                                     lines: the generator's values stepped from a seed
  make_core_tables.py sjis           Shift-JIS texts made by python's shift_jis codec (hex bytes) with
                                     their character counts ("len HEX N"), slices ("extract HEX INDEX
                                     COUNT HEX") and the order of their code sequences ("compare HEXA
                                     HEXB SIGN")
"""
import datetime
import random
import sys

EPOCH = datetime.datetime(1970, 1, 1)
MS_FIRST = int((datetime.datetime(1, 1, 1) - EPOCH).total_seconds() * 1000)
MS_LAST = int((datetime.datetime(9999, 12, 31, 23, 59, 59, 999000) - EPOCH).total_seconds() * 1000)


def fields(t_ms):
    days, ms = divmod(t_ms, 86400000)
    d = datetime.date.fromordinal(days + 719163)  # 1970-01-01 is day 719163 of the proleptic calendar
    hour, ms = divmod(ms, 3600000)
    minute, ms = divmod(ms, 60000)
    second, ms = divmod(ms, 1000)
    return (d.year, d.month - 1, d.day, d.isoweekday() % 7, hour, minute, second, ms)


def dates(n, seed):
    rng = random.Random(seed)
    lines = []
    for _ in range(n):
        t = rng.randint(MS_FIRST, MS_LAST)
        lines.append('%d %d %d %d %d %d %d %d %d' % ((t,) + fields(t)))
    for _ in range(n // 100):
        hour = rng.randint(MS_FIRST // 3600000 + 1, MS_LAST // 3600000)
        t = hour * 3600000 - 0.5
        lines.append('h %r %d' % (t, (EPOCH + datetime.timedelta(milliseconds=hour * 3600000)).hour))
    sys.stdout.write('\n'.join(lines) + '\n')


def dst():
    from zoneinfo import ZoneInfo
    zone = ZoneInfo('America/New_York')
    start = datetime.datetime(1987, 1, 1, tzinfo=datetime.timezone.utc)
    end = datetime.datetime(2007, 1, 1, tzinfo=datetime.timezone.utc)
    hour = datetime.timedelta(hours=1)
    t, span = start, None
    while t < end:
        on = bool(t.astimezone(zone).dst())
        ms = int(t.timestamp()) * 1000
        if on and span is None:
            span = ms
        elif not on and span is not None:
            print(span, ms)
            span = None
        t += hour
    if span is not None:
        print(span, int(end.timestamp()) * 1000)


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def hasher(n):
    def mix(v):
        return s32((v ^ (v << 13)) - (s32(v) >> 21))  # python's >> on a negative int is arithmetic
    h = mix(s32(n))
    h = s32(h + ((h * (h * h * 15731 + 789221) + 1376312589) & 0x7FFFFFFF))
    return mix(h)


def hashes():
    inputs = [0, 1, -1, 2, 71, 12345, -12345, 0x7FFFFFFF, -0x80000000, 0x12345678, -0x2468ACE0, 1 << 21,
              (1 << 21) - 1, 1 << 19, 0x55555555, -0x55555556, 999999937, 65536 * 71]
    rng = random.Random(272)
    inputs += [rng.randint(-0x80000000, 0x7FFFFFFF) for _ in range(40)]
    for n in inputs:
        print(n, hasher(n))
    for seed in (1, 0xDEADBEEF, 0x80000000, 123456789):
        values, s = [], seed
        for _ in range(16):
            out = s & 1
            s >>= 1
            if out:
                s ^= 0xA3000000
            values.append(hasher(s32(s * 71)) & 0x7FFFFFFF)
        print('seq', seed, *values)


def sjis():
    texts = ['日本語のテキスト', 'abc', 'ｱｲｳｴｵ', 'aあbいc', '漢字とｶﾅとABC', '', 'ー〜〒', 'x表y',
             '予定表', 'ソフト', 'ａｂｃ', '\\~']
    enc = lambda s: s.encode('shift_jis').hex().upper() or '-'
    for s in texts:
        print('len', enc(s), len(s))
        for index, count in [(0, 2), (-3, 2), (1, 3), (2, -1), (len(s), 1), (len(s) + 5, 2), (0, 100),
                             (len(s) - 1, 1), (1, 0)]:
            i = max(index, 0)
            i = min(i, len(s))
            part = s[i:] if count < 0 else s[i:i + count]
            print('extract', enc(s), index, count, enc(part))
    codes = lambda s: [int.from_bytes(c.encode('shift_jis'), 'big') for c in s]
    for a in texts:
        for b in texts:
            ca, cb = codes(a), codes(b)
            print('compare', enc(a), enc(b), (ca > cb) - (ca < cb))


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ''
    if what == 'dates':
        dates(int(sys.argv[2]), int(sys.argv[3]))
    elif what == 'dst':
        dst()
    elif what == 'hasher':
        hashes()
    elif what == 'sjis':
        sjis()
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
