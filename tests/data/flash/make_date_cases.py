#!/usr/bin/env python3
"""Writes the Date cases: time values worked out with python3's datetime (proleptic Gregorian
ordinals and weekdays, years outside 1-9999 moved into it by whole 400-year cycles, which keep
both), the host location's offset and the fixed daylight-saving rule (first Sunday of April at
2:00 to the last Sunday of October at 1:00, local standard time), itself checked here against
zoneinfo's America/New_York for 1987-2006.

Usage: make_date_cases.py OUT [COUNT]   (COUNT field sets, 20000 by default; seeded, so the same
file every run)

Lines, fields separated by tabs:
  L OFFSET DST           the host location for the lines after it (seconds east of UTC, 0/1)
  C ARGS T LOCAL UTC TZ TEXT
      ARGS: the constructor's numbers (2 to 7, comma-separated); T: the time value it gives;
      LOCAL and UTC: the nine getters 0-8 (and 128-136); TZ: getTimezoneOffset; TEXT: toString
  S DATA T ARGS RESULT   setter DATA (9-15, 20, 137-143) on time value T with ARGS (1 to 4)
Numbers are integers or NaN.
"""
import datetime
import math
import random
import sys

MS_DAY = 86400000
EPOCH = datetime.date(1970, 1, 1).toordinal()
CYCLE_DAYS = 146097  # 400 years
DAYS = "SunMonTueWedThuFriSat"
MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec"


def trunc(x):
    return int(math.trunc(x))


def ordinal(year, month0, day):
    """The day number (from 1970-01-01) of day `day` of month0 (0-11) in year, via datetime."""
    cycles = 0
    while year < 1:
        year += 400
        cycles -= 1
    while year > 9999:
        year -= 400
        cycles += 1
    return datetime.date(year, month0 + 1, 1).toordinal() - EPOCH + cycles * CYCLE_DAYS + day - 1


def civil(days):
    """(year, month0, day, weekday with 0 Sunday) of a day number, via datetime."""
    n = days + EPOCH
    cycles = 0
    while n < 1:
        n += CYCLE_DAYS
        cycles -= 1
    while n > datetime.date(9999, 12, 31).toordinal():
        n -= CYCLE_DAYS
        cycles += 1
    d = datetime.date.fromordinal(n)
    return d.year + 400 * cycles, d.month - 1, d.day, d.isoweekday() % 7


def make_day(year, month, date):
    y, m, d = trunc(year), trunc(month), trunc(date)
    return ordinal(y + m // 12, m % 12, 1) + d - 1


def make_time(h, m, s, ms):
    return trunc(h) * 3600000 + trunc(m) * 60000 + trunc(s) * 1000 + trunc(ms)


class Zone:
    def __init__(self, offset, dst):
        self.tza = (offset - 3600 if dst else offset) * 1000

    def daylight(self, t):
        y = civil(t // MS_DAY)[0]
        start = datetime.date(2001, 4, 1)  # weekday arithmetic on the cycle-moved year
        def sunday_after(year, month0, day):
            wd = civil(ordinal(year, month0, day))[3]
            return ordinal(year, month0, day) + (7 - wd) % 7
        def sunday_before(year, month0, day):
            wd = civil(ordinal(year, month0, day))[3]
            return ordinal(year, month0, day) - wd
        del start
        begin = sunday_after(y, 3, 1) * MS_DAY + 2 * 3600000
        end = sunday_before(y, 9, 31) * MS_DAY + 1 * 3600000
        tl = t + self.tza
        return 3600000 if begin <= tl < end else 0

    def local(self, t):
        return t + self.tza + self.daylight(t)

    def utc(self, t):
        return t - self.tza - self.daylight(t - self.tza)


def fields(t):
    day = t // MS_DAY
    y, m, d, wd = civil(day)
    within = t - day * MS_DAY
    return {"year": y, "month": m, "date": d, "weekday": wd, "hour": within // 3600000,
            "minute": within // 60000 % 60, "second": within // 1000 % 60, "ms": within % 1000,
            "day": day, "within": within}


def getters(t):
    f = fields(t)
    return [f["year"], f["year"] - 1900, f["month"], f["date"], f["weekday"], f["hour"], f["minute"],
            f["second"], f["ms"]]


def clip(t):
    return "NaN" if abs(t) > 8.64e15 else t


def text(zone, t):
    lt = zone.local(t)
    f = fields(lt)
    off = (lt - t) // 60000 if lt >= t else -((t - lt) // 60000)
    sign = "+" if off >= 0 else "-"
    return "%s %s %d %02d:%02d:%02d GMT%s%02d%02d %d" % (
        DAYS[3 * f["weekday"]:3 * f["weekday"] + 3], MONTHS[3 * f["month"]:3 * f["month"] + 3], f["date"],
        f["hour"], f["minute"], f["second"], sign, abs(off) // 60, abs(off) % 60, f["year"])


def setter(zone, data, t, args):
    utc = data >= 128
    m = data - 128 if utc else data
    lt = t if utc else zone.local(t)
    f = fields(lt)
    a = args + [None] * (4 - len(args))
    def opt(i, default):
        return default if a[i] is None else a[i]
    if m in (9, 20):
        y = a[0]
        if m == 20 and 0 <= trunc(y) <= 99:
            y = trunc(y) + 1900
        n = make_day(y, opt(1, f["month"]), opt(2, f["date"])) * MS_DAY + f["within"]
    elif m == 10:
        n = make_day(f["year"], a[0], opt(1, f["date"])) * MS_DAY + f["within"]
    elif m == 11:
        n = make_day(f["year"], f["month"], a[0]) * MS_DAY + f["within"]
    elif m == 12:
        n = f["day"] * MS_DAY + make_time(a[0], opt(1, f["minute"]), opt(2, f["second"]), opt(3, f["ms"]))
    elif m == 13:
        n = f["day"] * MS_DAY + make_time(f["hour"], a[0], opt(1, f["second"]), opt(2, f["ms"]))
    elif m == 14:
        n = f["day"] * MS_DAY + make_time(f["hour"], f["minute"], a[0], opt(1, f["ms"]))
    else:
        n = f["day"] * MS_DAY + make_time(f["hour"], f["minute"], f["second"], a[0])
    return clip(n if utc else zone.utc(n))


SETTER_ARGS = {9: 3, 20: 3, 10: 2, 11: 1, 12: 4, 13: 3, 14: 2, 15: 1}


def check_rule_against_zoneinfo():
    import zoneinfo
    ny = zoneinfo.ZoneInfo("America/New_York")
    zone = Zone(-5 * 3600, False)
    r = random.Random(7)
    start = ordinal(1987, 0, 1) * MS_DAY
    end = ordinal(2007, 0, 1) * MS_DAY
    for _ in range(20000):
        t = r.randrange(start, end) // 60000 * 60000
        when = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(milliseconds=t)
        want = int(when.astimezone(ny).utcoffset().total_seconds()) * 1000
        if zone.local(t) - t != want:
            raise SystemExit("daylight rule disagrees with zoneinfo at %d" % t)


def number(r, lo, hi, fraction=0.1):
    v = r.randint(lo, hi)
    if r.random() < fraction:
        return v + r.choice((0.25, 0.5, 0.75, -0.25, -0.5))
    return v


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    check_rule_against_zoneinfo()
    r = random.Random(285)
    locations = [(-8 * 3600, 0), (-8 * 3600, 1), (3600, 0), (3600, 1), (19800, 0), (19800, 1)]
    lines = []
    per = count // len(locations)
    for offset, dst in locations:
        zone = Zone(offset, dst)
        lines.append("L\t%d\t%d" % (offset, dst))
        for _ in range(per):
            kind = r.random()
            year = r.randint(-400, 99) if kind < 0.15 else r.randint(1, 9999)
            args = [year, number(r, -30, 40), number(r, -40, 70), number(r, -30, 50), number(r, -100, 160),
                    number(r, -100, 160), number(r, -2000, 3000)]
            args = args[:r.randint(2, 7)]
            full = args + [0, 0, 1, 0, 0, 0, 0][len(args):]
            y = full[0] + 1900 if full[0] < 100 else full[0]
            local = make_day(y, full[1], full[2]) * MS_DAY + make_time(*full[3:])
            t = zone.utc(local)
            lt = zone.local(t)
            tz = -(zone.tza + zone.daylight(t)) / 60000
            tz = int(tz) if tz == int(tz) else tz
            lines.append("C\t%s\t%d\t%s\t%s\t%s\t%s" % (
                ",".join(str(a) for a in args), t, ",".join(map(str, getters(lt))),
                ",".join(map(str, getters(t))), tz, text(zone, t)))
            data = r.choice(sorted(SETTER_ARGS))
            if data <= 15 and r.random() < 0.5:
                data += 128
            most = SETTER_ARGS[data - 128 if data >= 128 else data]
            n = r.randint(1, most)
            if data in (9, 137, 20):
                sargs = [r.choice((r.randint(-50, 120), r.randint(1, 9999)))]
                sargs += [number(r, -30, 40), number(r, -40, 70)][:n - 1]
            else:
                ranges = {10: [(-30, 40), (-40, 70)], 11: [(-40, 70)], 12: [(-30, 50), (-100, 160), (-100, 160), (-2000, 3000)],
                          13: [(-100, 160), (-100, 160), (-2000, 3000)], 14: [(-100, 160), (-2000, 3000)],
                          15: [(-5000, 5000)]}[data - 128 if data >= 128 else data]
                sargs = [number(r, lo, hi) for lo, hi in ranges[:n]]
            lines.append("S\t%d\t%d\t%s\t%s" % (data, t, ",".join(map(str, sargs)), setter(zone, data, t, sargs)))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
