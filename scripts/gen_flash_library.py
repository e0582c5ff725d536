#!/usr/bin/env python3
"""Assembles the built-in class library movie from flash/script/library/library.asm into
flash/script/library/library_movie.inc (the movie zlib-compressed, as C++ array initialisers).

The listing: one statement a line, `#` starts a comment line. Lines are statements of the fixture
kit's expression compiler, or block lines:
    function NAME(P, ...) {        a named function (defined where it stands)
    LHS = function(P, ...) {       an anonymous function stored in LHS (a name or a dotted path)
    if (COND) {   } else if (COND) {   } else {   while (COND) {   }
`@` starts a line of the kit's assembler, `@value EXPR` pushes the value of an expression.
The string actions the compiler has no syntax for are written as calls after a name or `return`:
    [var] NAME = @mblength(S)   @mbsubstr(S, INDEX, COUNT) (INDEX from 1)   @mbord(C)   @mbchr(N)
Every string pushed goes into one constant pool at the head of the DoAction.

    gen_flash_library.py [--check] [--movie OUT.swf]
--check fails (status 1) when the committed file differs from what the listing gives."""
import argparse
import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import flash_swf as kit  # noqa: E402

LISTING = os.path.join(ROOT, "flash/script/library/library.asm")
OUTPUT = os.path.join(ROOT, "flash/script/library/library_movie.inc")


MACROS = {"mblength": ("MBStringLength", 1), "mbsubstr": ("MBStringExtract", 3), "mbord": ("MBCharToAscii", 1),
          "mbchr": ("MBAsciiToChar", 1)}


def split_args(text):
    out, depth, cur = [], 0, ""
    quote = None
    for ch in text:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
            continue
        if ch in "'\"":
            quote = ch
        elif ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
            continue
        cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


class Listing:
    def __init__(self):
        self.a = kit.Asm()
        self.n = 0
        self.blocks = []

    def label(self):
        self.n += 1
        return "_L%d" % self.n

    def code(self, asm):
        # The compiler's own labels (_eN) made unique to each piece; the listing's labels stand.
        self.n += 1
        tag = "_c%d" % self.n

        def rename(lab):
            return tag + lab if lab.startswith("_e") else lab
        for it in asm.items:
            if it[0] == "label":
                self.a.items.append(("label", rename(it[1])))
            elif isinstance(it[2], tuple):
                name, lab, prefix = it[2]
                self.a.items.append(("op", it[1], (name, rename(lab), prefix)))
            else:
                self.a.items.append(it)

    def condition_false(self, cond, target):
        self.code(kit.expression_value(cond))
        self.a.op("Not")
        self.a.if_(target)

    def line(self, text):
        s = text.strip()
        if not s or s.startswith("#"):
            return
        if s.startswith("@value "):
            self.code(kit.expression_value(s[7:]))
            return
        if s.startswith("@"):
            self.code(kit.assemble(s[1:]))
            return
        m = re.fullmatch(r"(?:(var)\s+)?(\w+)\s*=\s*@(\w+)\((.*)\)|(return)\s+@(\w+)\((.*)\)", s)
        if m:
            macro = m.group(3) or m.group(6)
            action, count = MACROS[macro]
            args = split_args(m.group(4) if m.group(3) else m.group(7))
            if len(args) != count:
                raise ValueError("@%s takes %d arguments" % (macro, count))
            if m.group(2):
                self.a.push(m.group(2))
            for arg in args:
                self.code(kit.expression_value(arg))
            self.a.op(action)
            self.a.op("Return" if m.group(5) else "DefineLocal" if m.group(1) else "SetVariable")
            return
        m = re.fullmatch(r"function\s+(\w+)\s*\(([^)]*)\)\s*\{", s)
        if m:
            end = self.label()
            self.a.function(m.group(1), [p.strip() for p in m.group(2).split(",") if p.strip()], end)
            self.blocks.append(("function", end, None))
            return
        m = re.fullmatch(r"([\w.$]+)\s*=\s*function\s*\(([^)]*)\)\s*\{", s)
        if m:
            path = m.group(1).split(".")
            if len(path) == 1:
                self.a.push(path[0])
            else:
                self.a.push(path[0])
                self.a.op("GetVariable")
                for p in path[1:-1]:
                    self.a.push(p)
                    self.a.op("GetMember")
                self.a.push(path[-1])
            end = self.label()
            self.a.function("", [p.strip() for p in m.group(2).split(",") if p.strip()], end)
            self.blocks.append(("function", end, "SetVariable" if len(path) == 1 else "SetMember"))
            return
        m = re.fullmatch(r"(if|while)\s*\((.*)\)\s*\{", s)
        if m:
            if m.group(1) == "if":
                other, end = self.label(), self.label()
                self.condition_false(m.group(2), other)
                self.blocks.append(("if", other, end))
            else:
                top, end = self.label(), self.label()
                self.a.label(top)
                self.condition_false(m.group(2), end)
                self.blocks.append(("while", top, end))
            return
        m = re.fullmatch(r"\}\s*else\s+if\s*\((.*)\)\s*\{", s)
        if m:
            kind, other, end = self.blocks.pop()
            assert kind == "if", text
            self.a.jump(end)
            self.a.label(other)
            nxt = self.label()
            self.condition_false(m.group(1), nxt)
            self.blocks.append(("if", nxt, end))
            return
        if re.fullmatch(r"\}\s*else\s*\{", s):
            kind, other, end = self.blocks.pop()
            assert kind == "if", text
            self.a.jump(end)
            self.a.label(other)
            self.blocks.append(("else", None, end))
            return
        if s == "}":
            kind, x, y = self.blocks.pop()
            if kind == "function":
                self.a.label(x)
                if y:
                    self.a.op(y)
            elif kind == "if":
                self.a.label(x)
                self.a.label(y)
            elif kind == "else":
                self.a.label(y)
            else:
                self.a.jump(x)
                self.a.label(y)
            return
        self.code(kit.compile_expression(s))


def decode_push(body):
    out, p = [], 0
    while p < len(body):
        t = body[p]
        p += 1
        if t == 0:
            z = body.index(b"\0", p)
            out.append(body[p:z].decode("latin-1"))
            p = z + 1
            continue
        size = {1: 4, 2: 0, 3: 0, 4: 1, 5: 1, 6: 8, 7: 4, 8: 1, 9: 2}[t]
        out.append((t, body[p:p + size]))
        p += size
    return out


def pooled(asm):
    """Every pushed string replaced by its index in one pool (in order of first use)."""
    pool, index = [], {}
    push = kit.ACTIONS["Push"]
    items = []
    for it in asm.items:
        if it[0] == "op" and it[1] == push and not isinstance(it[2], tuple):
            body = b""
            for v in decode_push(it[2]):
                if isinstance(v, str):
                    if v not in index:
                        index[v] = len(pool)
                        pool.append(v)
                    i = index[v]
                    body += bytes([8, i]) if i < 256 else bytes([9]) + struct.pack("<H", i)
                else:
                    body += bytes([v[0]]) + v[1]
            it = ("op", push, body)
        items.append(it)
    out = kit.Asm()
    out.constant_pool(pool)
    out.items += items
    return out, pool


def build():
    lst = Listing()
    with open(LISTING, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            try:
                lst.line(text)
            except Exception as e:  # noqa: BLE001
                raise SystemExit("%s:%d: %s" % (LISTING, number, e))
    if lst.blocks:
        raise SystemExit("%s: %d blocks left open" % (LISTING, len(lst.blocks)))
    asm, pool = pooled(lst.a)
    movie = kit.Movie(version=5, frame=(0, 20, 0, 20), rate=12.0, frame_count=1)
    movie.add(kit.set_background_color((255, 255, 255)))
    movie.add(kit.do_action(asm))
    movie.add(kit.show_frame())
    movie.add(kit.end())
    return movie.bytes(), pool


def render(swf):
    z = zlib.compress(swf, 9)
    lines = ["// Generated by scripts/gen_flash_library.py from library.asm: do not edit.",
             "// The class library movie, zlib-compressed; its header states %d bytes." % len(swf),
             "const uint32_t kVYLibraryMovieLength = %d;" % len(swf),
             "const uint32_t kVYLibraryMovieSize = %d;" % len(z),
             "const unsigned char kVYLibraryMovie[] = {"]
    for i in range(0, len(z), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in z[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--movie")
    args = ap.parse_args()
    swf, _ = build()
    text = render(swf)
    if args.movie:
        with open(args.movie + ".tmp", "wb") as f:
            f.write(swf)
        os.replace(args.movie + ".tmp", args.movie)
    if args.check:
        try:
            with open(OUTPUT, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print("gen_flash_library: %s differs from what library.asm gives" % OUTPUT, file=sys.stderr)
            return 1
        return 0
    with open(OUTPUT + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(OUTPUT + ".tmp", OUTPUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
