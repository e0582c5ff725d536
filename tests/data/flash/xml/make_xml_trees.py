#!/usr/bin/env python3
"""Writes xml_trees.txt: generated well-formed documents (elements, attributes, text, CDATA,
entities and character references, comments, an XML declaration and a DOCTYPE) and the tree
python3's xml.dom.minidom builds of each, once as it is and once with whitespace-only text nodes
dropped (the script XML object's ignoreWhite). The XML tests parse each document in the player
and compare the trees.

Tree lines: "E name HEXATTRS" (attributes sorted, "k=v" joined by NUL, hex) opens an element,
"U" closes it, "T HEX" is a text node (CDATA sections count as text, comments are left out).
A document: "doc HEX", "decl 0|1 doctype 0|1", its tree, "white", the tree with ignoreWhite,
"end".

Usage: make_xml_trees.py > xml_trees.txt
       make_xml_trees.py --trees FILE   (FILE: one document a line in hex; prints each one's tree
                                         and "end", for the printer's round trip)
"""
import random
import sys
import xml.dom.minidom

NAMES = ["a", "b", "item", "Row", "x1", "data-set", "n_2", "p"]
WORDS = ["hi", "hello world", "x", "1 < 2", "a & b", "\"quoted\"", "it's", "  sp  ", "tab\tin", "7 > 3"]
BLANKS = [" ", "\n", "  \n  ", "\t", " \n\t"]


def esc_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def esc_attr(s, quote):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return s.replace(quote, "&quot;" if quote == '"' else "&apos;")


def text_piece(r):
    k = r.random()
    if k < 0.5:
        return esc_text(r.choice(WORDS))
    if k < 0.6:
        return "&#%d;" % r.choice([65, 97, 48, 33, 126])
    if k < 0.7:
        return r.choice(["&AMP;", "&Lt;", "&gt;", "&quot;", "&apos;"]).lower() if r.random() < 0.5 else "&amp;"
    if k < 0.85:
        return "<![CDATA[%s]]>" % r.choice(["raw <b> & stuff", "x", "]] >", "a]b"])
    return "<!-- %s -->" % r.choice(["note", "a - b", ""])


def element(r, depth):
    name = r.choice(NAMES)
    attrs = r.sample(["id", "k", "v", "long-name", "q"], r.randint(0, 3))
    parts = []
    for a in attrs:
        quote = r.choice(['"', "'"])
        value = r.choice(["1", "two words", "a&b", "<x>", "it's", "say \"hi\"", ""])
        eq = r.choice(["=", " = ", "="])
        parts.append(" %s%s%s%s%s" % (a, eq, quote, esc_attr(value, quote), quote))
    head = "<" + name + "".join(parts)
    if depth > 3 or r.random() < 0.2:
        return head + r.choice(["/>", " />"])
    body = []
    for _ in range(r.randint(0, 4)):
        k = r.random()
        if k < 0.35:
            body.append(element(r, depth + 1))
        elif k < 0.55:
            body.append(r.choice(BLANKS))
        else:
            body.append(text_piece(r))
    return head + ">" + "".join(body) + "</" + name + ">"


def document(r):
    prolog = ""
    if r.random() < 0.5:
        prolog += r.choice(['<?xml version="1.0"?>', "<?xml version='1.0' encoding='UTF-8'?>"])
    if r.random() < 0.3:
        prolog += "<!DOCTYPE root>"
    return prolog + element(r, 0)


def tree(node, white, out):
    for c in node.childNodes:
        if c.nodeType == c.ELEMENT_NODE:
            attrs = sorted("%s=%s" % (k, v) for k, v in c.attributes.items())
            out.append("E %s %s" % (c.tagName, "\0".join(attrs).encode("latin-1").hex() or "-"))
            tree(c, white, out)
            out.append("U")
        elif c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE):
            if white and c.data.strip(" \t\r\n") == "":
                continue
            out.append("T " + (c.data.encode("latin-1").hex() or "-"))


def merged(doc):
    # minidom joins adjacent character data around entity references into one node already.
    return doc


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--trees":
        for line in open(sys.argv[2]):
            line = line.strip()
            if not line:
                continue
            doc = xml.dom.minidom.parseString(bytes.fromhex(line))
            out = []
            tree(doc, False, out)
            print("\n".join(out + ["end"]))
        return
    r = random.Random(286)
    lines = []
    for _ in range(200):
        text = document(r)
        doc = xml.dom.minidom.parseString(text.encode("latin-1"))
        lines.append("doc " + text.encode("latin-1").hex())
        lines.append("decl %d doctype %d" % (text.startswith("<?xml"), doc.doctype is not None))
        out = []
        tree(doc, False, out)
        lines += out
        lines.append("white")
        out = []
        tree(doc, True, out)
        lines += out
        lines.append("end")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
