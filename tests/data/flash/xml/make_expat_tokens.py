#!/usr/bin/env python3
"""Writes expat_tokens.txt: well-formed documents in expat's own test style (elements,
attributes, text with entities and character references, CDATA, comments, an XML declaration and
a DOCTYPE) and the items python3's xml.parsers.expat reports for each: start tags with their
attribute sets, end tags and the character data joined between tags. The tokenizer's tests read
the file back and compare item by item.

Lines: "doc HEX" (the document's bytes), then "S name HEXATTRS" (attributes sorted, "k=v" joined
by NUL, hex), "E name", "T HEX" (joined character data), "X decl|doctype" (declarations, counted
separately), and "end".

Usage: make_expat_tokens.py > expat_tokens.txt
"""
import random
import sys
import xml.parsers.expat

NAMES = ["a", "b", "item", "Row", "x1", "data-set", "n_2"]
WORDS = ["hi", "hello world", "x", "tab\there", "1 < 2", "a & b", "\"quoted\"", "it's", "  sp  "]


def esc_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def esc_attr(s, quote):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return s.replace(quote, "&quot;" if quote == '"' else "&apos;")


def text(rng):
    w = rng.choice(WORDS)
    pick = rng.random()
    if pick < 0.15:
        return esc_text(w) + "&#65;&#x42;"[:5]  # a decimal reference
    if pick < 0.25:
        return "<![CDATA[" + w.replace("]]>", "") + " &amp; <raw>]]>"
    if pick < 0.35:
        return "<!-- note " + str(rng.randint(0, 99)) + " -->" + esc_text(w)
    return esc_text(w)


def element(rng, depth):
    name = rng.choice(NAMES)
    attrs = {}
    for _ in range(rng.randint(0, 3)):
        attrs[rng.choice(["id", "k", "Value", "w2"]) + str(len(attrs))] = rng.choice(WORDS).replace("\t", " ")
    parts = []
    for k, v in attrs.items():
        q = rng.choice(['"', "'"])
        sp = rng.choice(["", " "])
        parts.append(" " + k + sp + "=" + sp + q + esc_attr(v, q) + q)
    head = "<" + name + "".join(parts)
    if depth > 3 or rng.random() < 0.2:
        return head + rng.choice(["/>", " />"])
    body = []
    for _ in range(rng.randint(0, 4)):
        body.append(element(rng, depth + 1) if rng.random() < 0.5 else text(rng))
    return head + ">" + "".join(body) + "</" + name + ">"


def document(rng, i):
    prolog = ""
    if i % 3 == 0:
        prolog += '<?xml version="1.0"?>'
    if i % 5 == 0:
        prolog += "<!DOCTYPE r [<!ENTITY e \"v\"> <!ELEMENT r ANY>]>"
    return prolog + element(rng, 0)


def items(doc):
    out = []
    chars = []

    def flush():
        if chars:
            out.append("T " + "".join(chars).encode("utf-8").hex())
            chars.clear()

    def start(name, attrs):
        flush()
        pairs = sorted(k + "=" + v for k, v in attrs.items())
        out.append("S " + name + " " + "\0".join(pairs).encode("utf-8").hex())

    def end(name):
        flush()
        out.append("E " + name)

    p = xml.parsers.expat.ParserCreate()
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = lambda d: chars.append(d)
    p.XmlDeclHandler = lambda *a: out.append("X decl")
    p.StartDoctypeDeclHandler = lambda *a: out.append("X doctype")
    p.Parse(doc, True)
    flush()
    return out


def main():
    rng = random.Random(276)
    w = sys.stdout
    for i in range(60):
        doc = document(rng, i)
        w.write("doc " + doc.encode("utf-8").hex() + "\n")
        for line in items(doc):
            w.write(line + "\n")
        w.write("end\n")


if __name__ == "__main__":
    main()
