#!/usr/bin/env python3
"""Writes html_docs.txt: 500 generated HTML texts for edit fields and, for each, the characters
python3's html.parser reports for it (entities decoded), with a line feed where a paragraph
closes and where a br stands and a carriage return where an sbr stands.

Each document is two lines: the HTML (one line), then its characters with backslash, line feed
and carriage return written as \\\\, \\n and \\r. The documents are paragraphs (p, with or without
an alignment) of text, entities, character references and br or sbr, inside font (face, size,
colour), a (href, target), b, i and u elements, tag and attribute names in mixed case, values
quoted either way, and stray closing tags that close nothing.

Usage: make_html.py (writes beside itself; python3 only)
"""
import html.parser
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
COUNT = 500

WORDS = ["one", "two", "three", "Hi", "edit", "text", "field", "x", "y2", "a_b", "stop.", "(go)", "50%",
         "end-line", "quote\"d", "it's", "a>b"]
ENTITIES = ["&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;", "&#126;"]
FACES = ["_sans", "_serif", "Times New Roman", "Verdana"]
SIZES = ["12", "+2", "-3", "200", "1", "18"]
COLORS = ["#FF0000", "#00ff7f", "#123456", "#ABCDEF"]
HREFS = ["page.html", "http://example.org/a?b=1&amp;c=2", "asfunction:go,now"]
TARGETS = ["_blank", "_self", "frame1"]


def case(rng, s):
    return "".join(c.upper() if rng.random() < 0.3 else c for c in s)


def attr(rng, name, value):
    q = rng.choice(['"', "'"])
    if q in value:
        q = '"' if q == "'" else "'"
    return " %s=%s%s%s" % (case(rng, name), q, value, q)


def inline(rng, depth):
    out = []
    for _ in range(rng.randint(1, 4)):
        r = rng.random()
        if r < 0.35 or depth > 3:
            out.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))) + rng.choice(["", " "]))
        elif r < 0.45:
            out.append(rng.choice(ENTITIES))
        elif r < 0.5:
            out.append("<%s>" % case(rng, rng.choice(["br", "br/", "sbr"])))
        elif r < 0.53:
            out.append("</%s>" % case(rng, rng.choice(["i", "u", "font"])))
        else:
            tag = rng.choice(["font", "a", "b", "i", "u"])
            attrs = ""
            if tag == "font":
                for name, values in (("face", FACES), ("size", SIZES), ("color", COLORS)):
                    if rng.random() < 0.6:
                        attrs += attr(rng, name, rng.choice(values))
            elif tag == "a":
                attrs = attr(rng, "href", rng.choice(HREFS))
                if rng.random() < 0.5:
                    attrs += attr(rng, "target", rng.choice(TARGETS))
            out.append("<%s%s>%s</%s>" % (case(rng, tag), attrs, inline(rng, depth + 1), case(rng, tag)))
    return "".join(out)


def document(rng):
    paras = []
    for _ in range(rng.randint(1, 5)):
        align = rng.choice([None, "left", "right", "center", "CENTER", "justify"])
        a = attr(rng, "align", align) if align else ""
        paras.append("<%s%s>%s</%s>" % (case(rng, "p"), a, inline(rng, 0), case(rng, "p")))
    return "".join(paras)


class Characters(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.paragraph = False

    def handle_starttag(self, tag, attrs):
        if tag == "p":
            self.paragraph = True
        elif tag == "br":
            self.text.append("\n")
        elif tag == "sbr":
            self.text.append("\r")

    def handle_endtag(self, tag):
        if tag == "p" and self.paragraph:
            self.text.append("\n")
            self.paragraph = False

    def handle_data(self, data):
        self.text.append(data)


def characters(doc):
    p = Characters()
    p.feed(doc)
    p.close()
    return "".join(p.text)


def main():
    rng = random.Random(291)
    lines = []
    for _ in range(COUNT):
        doc = document(rng)
        text = characters(doc).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
        lines += [doc, text]
    with open(os.path.join(HERE, "html_docs.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
