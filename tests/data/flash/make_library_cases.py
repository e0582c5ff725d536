#!/usr/bin/env python3
"""Writes library_cases.txt and script/library_cases.swf: scripts that run over the class
library (the form of script_cases.txt: MODE KIND VALUE :: SOURCE, r the value read back), first
the hand-written cases below, then 2,000 random String and Array method calls whose expected
values come from a model of the library's rules applied to python's own strings and lists: the
clamping of AsClamp and AsClamp2, the one-character separator of split, splice's bounds, the
string order of the default sort. The tests run each case on a player that loaded the library.

Usage: make_library_cases.py (writes beside itself; needs python3-yaswfp for the read-back)
"""
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "script"))
import make_script_cases as cases  # noqa: E402

HAND = r"""
# Members: typeof, natives behaving as their numbers say, flags.
5 string function :: typeof XML
5 string function :: typeof Array.prototype.splice
5 string object :: typeof Math
5 number 0.479425538604203 :: Math.sin(0.5)
5 string %20 :: escape(' ')
5 number 26 :: parseInt('0x1A')
5 boolean true :: isNaN(0 / 0)
5 string ABC :: 'abc'.toUpperCase()
5 number 3.141592653589793 :: Math.PI = 4; Math.PI
5 boolean true :: delete_ok = 0; Math.PI == 3.141592653589793
5 number 1 :: Math.LOG2E * Math.LN2
5 number 37 :: Key.LEFT
5 number 37 :: Key.LEFT = 1; Key.LEFT
5 number 1.7976931348623157e308 :: Number.MAX_VALUE
5 number 5e-324 :: Number.MIN_VALUE
5 number -Infinity :: Number.NEGATIVE_INFINITY
5 number 946684800000 :: Date.UTC(2000, 0)
# Number, Boolean, Object.
5 number 5 :: new Number(5).value
5 number 5 :: n = new Number(5); n.value = 7; n.value
5 number 1 :: Number(true)
5 string object :: typeof new Number(5)
5 string 5 :: n = new Number(5); n.toString()
5 string true :: b = new Boolean(1); b.toString()
5 string [object Object] :: o = new Object(); o.toString()
# Arrays.
5 number 3 :: a = new Array(3); a.length
5 string undefined :: a = new Array(3); typeof a[0]
5 number 1 :: a = new Array('3'); a.length
5 string 10,2,3 :: a = new Array(); a.push(3, 10, 2); a.sort(); a.join(',')
5 number -1 :: a = new Array(); a.pop(); a.length
5 string b,c/a,x,d :: a = new Array('a', 'b', 'c', 'd'); d = a.splice(1, 2, 'x'); d.join(',') + '/' + a.join(',')
5 string 4/a|b||c :: p = 'a,b,,c'.split(); p.length + '/' + p.join('|')
5 string 1/a,b :: p = 'a,b'.split('ab'); p.length + '/' + p.join('|')
5 string ab :: 'abc'.substring(2, 0)
5 string bc :: 'abc'.slice(-2)
5 string b :: 'abc'.substr(-2, 1)
5 string AB :: String.fromCharCode(65, 66)
5 number 98 :: 'abc'.charCodeAt(1)
5 boolean true :: AsInstanceOf(new Array(), Array.prototype)
5 boolean false :: AsInstanceOf(3, Number.prototype)
# XML.
5 number 1 :: x = new XML('<?xml version="1.0"?><a/>'); x.childNodes.length
5 number -9 :: x = new XML('<a>'); x.status
5 string a :: x = new XML('<a id="q"/>'); x.q.nodeName
5 string <a /> :: x = new XML(); e = x.createElement('a'); x.appendChild(e); x.toString()
"""

LETTERS = "ab,c"


def clamp(v, mn, mx):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        v = 0
    return max(mn, min(v, mx))


def clamp2(v, mn, mx):
    if v is None:
        v = float("nan")
    return clamp(mx + v if v < 0 else v, mn, mx)


def lit(v):
    if isinstance(v, str):
        return "'" + v + "'"
    return str(v)


def args_text(*vals):
    return ", ".join(lit(v) for v in vals if v is not None)


def string_case(r):
    s = "".join(r.choice(LETTERS) for _ in range(r.randint(0, 8)))
    n = len(s)
    small = lambda: r.randint(-10, 10)  # noqa: E731
    opt = lambda f: f() if r.random() < 0.7 else None  # noqa: E731
    which = r.choice(["charAt", "charCodeAt", "indexOf", "lastIndexOf", "slice", "substring", "substr", "split"])
    if which == "charAt":
        i = r.randint(-2, n + 2)
        return "string", (s[i] if 0 <= i < n else ""), "'%s'.charAt(%d)" % (s, i)
    if which == "charCodeAt":
        i = r.randint(0, n + 2)
        return "number", (ord(s[i]) if i < n else 0), "'%s'.charCodeAt(%d)" % (s, i)
    if which in ("indexOf", "lastIndexOf"):
        v = "".join(r.choice(LETTERS) for _ in range(r.randint(1, 2)))
        i = opt(lambda: r.randint(-1, n + 2)) if which == "lastIndexOf" else opt(lambda: r.randint(0, n + 2))
        vl = len(v)
        found = -1
        if which == "indexOf":
            k = 0 if i is None else i
            while k <= n - vl:
                if s[k:k + vl] == v:
                    found = k
                    break
                k += 1
        else:
            k = n - vl if i is None else i
            while k >= 0:
                if s[k:k + vl] == v:
                    found = k
                    break
                k -= 1
        return "number", found, "'%s'.%s(%s)" % (s, which, args_text(v, i))
    if which == "slice":
        a, b = small(), opt(small)
        ia, ib = clamp2(a, 0, n), clamp2(n if b is None else b, 0, n)
        return "string", (s[ia:ib] if ia < ib else ""), "'%s'.slice(%s)" % (s, args_text(a, b))
    if which == "substring":
        a, b = small(), opt(small)
        ia, ib = clamp(a, 0, n), clamp(n if b is None else b, 0, n)
        if ia > ib:
            ia, ib = ib, ia
        return "string", s[ia:ib], "'%s'.substring(%s)" % (s, args_text(a, b))
    if which == "substr":
        i, c = small(), opt(small)
        ii = clamp2(i, 0, n)
        out = s[ii:] if c is None else ("" if c <= 0 else s[ii:ii + c])
        return "string", out, "'%s'.substr(%s)" % (s, args_text(i, c))
    sep = opt(lambda: r.choice([",", "a", "ab", "", "c"]))
    limit = opt(lambda: r.randint(0, 4)) if r.random() < 0.4 else None
    if limit is not None and sep is None:
        sep = ","
    real = "," if sep is None else sep
    parts, l = [], 0
    for i in range(n + 1):
        if limit is not None and len(parts) >= limit:
            break
        if i == n or s[i] == real:
            parts.append(s[l:i])
            l = i + 1
    return "string", "%d/%s" % (len(parts), "|".join(parts)), \
        "p = '%s'.split(%s); p.length + '/' + p.join('|')" % (s, args_text(sep, limit))


def array_case(r):
    items = [r.choice(["a", "b", "cc", 1, 2, 10, 33]) for _ in range(r.randint(0, 6))]
    n = len(items)
    make = "a = new Array(); a.push(%s); " % ", ".join(lit(x) for x in items) if items else "a = new Array(); "
    text = lambda xs: ",".join(str(x) for x in xs)  # noqa: E731
    small = lambda: r.randint(-8, 8)  # noqa: E731
    which = r.choice(["push", "pop", "shift", "unshift", "slice", "splice", "concat", "join", "reverse", "sort"])
    a = list(items)
    if which == "push":
        add = [r.choice(["x", 5]) for _ in range(r.randint(0, 3))]
        a += add
        return "string", "%d/%s" % (len(a), text(a)), make + "q = a.push(%s); q + '/' + a.join(',')" % args_text(*add)
    if which in ("pop", "shift"):
        if not a:
            a = ["z"]
            make = "a = new Array(); a.push('z'); "
        got = a.pop() if which == "pop" else a.pop(0)
        return "string", "%s/%s" % (got, text(a)), make + "q = a.%s(); q + '/' + a.join(',')" % which
    if which == "unshift":
        add = [r.choice(["x", 5]) for _ in range(r.randint(0, 3))]
        a = add + a
        return "string", "%d/%s" % (len(a), text(a)), make + "q = a.unshift(%s); q + '/' + a.join(',')" % args_text(*add)
    if which == "slice":
        lo, hi = small(), (small() if r.random() < 0.7 else None)
        ia, ib = clamp2(lo, 0, n), clamp2(n if hi is None else hi, 0, n)
        return "string", "%s/%s" % (text(a[ia:ib]), text(a)), \
            make + "q = a.slice(%s); q.join(',') + '/' + a.join(',')" % args_text(lo, hi)
    if which == "splice":
        i = small()
        count = r.choice([None, small(), r.randint(0, 3)])
        add = [r.choice(["x", 5]) for _ in range(r.randint(0, 3))] if count is not None else []
        isp = clamp2(i, 0, n)
        nd = n - isp if count is None else clamp(count, 0, n - isp)
        removed = a[isp:isp + nd]
        a[isp:isp + nd] = add
        return "string", "%s/%s" % (text(removed), text(a)), \
            make + "q = a.splice(%s); q.join(',') + '/' + a.join(',')" % args_text(i, count, *add)
    if which == "concat":
        other = [r.choice(["y", 7]) for _ in range(r.randint(0, 3))]
        single = r.choice(["s", 9])
        out = a + other + [single]
        return "string", "%s/%s" % (text(out), text(a)), make + \
            "b = new Array(); b.push(%s); q = a.concat(b, %s); q.join(',') + '/' + a.join(',')" % (args_text(*other), lit(single))
    if which == "join":
        sep = r.choice([None, "-", "", "::"])
        return "string", (sep if sep is not None else ",").join(str(x) for x in a), make + "a.join(%s)" % args_text(sep)
    if which == "reverse":
        return "string", text(a[::-1]), make + "a.reverse(); a.join(',')"
    return "string", text(sorted(a, key=str)), make + "a.sort(); a.join(',')"


def main():
    r = random.Random(286)
    lines = []
    for line in HAND.strip("\n").splitlines():
        head, sep, source = line.partition(" :: ")
        parts = head.split(" ", 2)
        if sep and parts[1] == "string":
            line = '%s string "%s" :: %s' % (parts[0], parts[2], source)
        lines.append(line)
    lines.append("# Random String and Array cases from the model.")
    for k in range(2000):
        kind, value, source = (string_case if k % 2 == 0 else array_case)(r)
        shown = '"%s"' % value if kind == "string" else str(value)
        lines.append("5 %s %s :: %s" % (kind, shown, source))
    path = os.path.join(HERE, "library_cases.txt")
    with open(path, "w") as f:
        f.write("# Written by make_library_cases.py: scripts over the class library (the form of script_cases.txt).\n")
        f.write("\n".join(lines) + "\n")
    m = cases.swf.Movie(version=5)
    compiled = cases.read_cases(path)
    for mode, source in compiled:
        m.add(cases.swf.do_action(cases.compile_case(mode, source)))
    m.add(cases.swf.show_frame())
    swf_path = os.path.join(HERE, "script", "library_cases.swf")
    m.write(swf_path, check=False)
    cases.check(swf_path, m)
    print("%d cases" % len(compiled))


if __name__ == "__main__":
    main()
