#!/usr/bin/env python3
"""Writes the XML parser's comparison corpus: documents inside the subset the parser accepts
(nesting, double-quoted attributes, the five entities, numeric references up to U+10FFFF,
comments, CDATA sections, processing instructions before the document element), and UTF-16
copies of some of them made by iconv, with a byte-order mark (UTF-16) and without (UTF-16BE,
UTF-16LE: these begin with an XML declaration, which is what tells the encoding).

The tests read each document with expat and with the parser and compare them.

    tests/data/xml/make_corpus.py        (from anywhere; rewrites tests/data/xml/corpus/)
"""
import os
import random
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus')

NAMES = ['smil', 'head', 'body', 'par', 'seq', 'img', 'video', 'audio', 'text', 'region', 'layout', 'meta']
ATTRS = ['id', 'src', 'dur', 'begin', 'end', 'fill', 'region', 'title', 'alt', 'left', 'top']
ENTITIES = ['&lt;', '&gt;', '&amp;', '&apos;', '&quot;']
WORDS = ['alpha', 'beta', 'gamma', 'delta', '12', '50%', 'x y', 'caf\u00e9', '\u4e2d\u6587', '\U0001f600']


def char_ref(rng):
    # Characters a document may hold, up to U+10FFFF: no controls, no surrogates, no FFFE/FFFF.
    while True:
        c = rng.choice([rng.randint(0x20, 0x7E), rng.randint(0xA0, 0xD7FF), rng.randint(0xE000, 0xFFFD),
                        rng.randint(0x10000, 0x10FFFF)])
        if c not in (0x26, 0x3C):
            break
    return ('&#x%X;' % c) if rng.random() < 0.5 else ('&#%d;' % c)


def text(rng, entities):
    parts = []
    for _ in range(rng.randint(1, 4)):
        r = rng.random()
        if entities and r < 0.25:
            parts.append(rng.choice(ENTITIES))
        elif entities and r < 0.4:
            parts.append(char_ref(rng))
        else:
            parts.append(rng.choice(WORDS))
        parts.append(rng.choice([' ', '', '\n  ', '  ']))
    return ''.join(parts)


def value(rng, entities):
    return text(rng, entities).replace('"', '').replace('<', '&lt;').replace('\n', ' ')


def element(rng, depth, entities):
    name = rng.choice(NAMES)
    attrs = rng.sample(ATTRS, rng.randint(0, 4))
    sep = lambda: rng.choice([' ', '  ', '\n    ', '\t'])
    head = '<' + name + ''.join(sep() + a + '="' + value(rng, entities) + '"' for a in attrs)
    if depth > 3 or rng.random() < 0.2:
        return head + rng.choice(['/>', ' />'])
    out = [head + '>']
    for _ in range(rng.randint(0, 4)):
        r = rng.random()
        if r < 0.4:
            out.append(element(rng, depth + 1, entities))
        elif r < 0.7:
            out.append(text(rng, entities))
        elif r < 0.8:
            out.append('<!--' + rng.choice(['', ' note ', 'a-b', ' <x> ']) + '-->')
        elif r < 0.9:
            out.append('<![CDATA[' + rng.choice(['raw <b> & c', 'x', ' ']) + ']]>')
        else:
            out.append('\n' + ' ' * rng.randint(0, 4))
    out.append('</' + name + '>')
    return ''.join(out)


def document(rng, entities, declaration):
    prolog = ''
    if declaration:
        prolog = '<?xml version="1.0"?>\n'
    if rng.random() < 0.5:
        prolog += '<?app mode="fast" level="2"?>\n'
    if rng.random() < 0.5:
        prolog += '<!-- made for the tests -->\n'
    return prolog + element(rng, 0, entities) + '\n'


def main():
    rng = random.Random(110)
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for i in range(40):
        entities = i % 4 != 0  # every fourth document has no references at all
        doc = document(rng, entities, declaration=(i % 5 == 0))
        path = os.path.join(OUT, 'doc%02d.xml' % i)
        with open(path, 'w', encoding='utf-8', newline='') as f:
            f.write(doc)
        if i % 5 == 0:
            for enc, suffix in (('UTF-16', 'utf16bom'), ('UTF-16BE', 'utf16be'), ('UTF-16LE', 'utf16le')):
                with open(path, 'rb') as src, open(os.path.join(OUT, 'doc%02d.%s.xml' % (i, suffix)), 'wb') as dst:
                    subprocess.run(['iconv', '-f', 'UTF-8', '-t', enc], stdin=src, stdout=dst, check=True)


if __name__ == '__main__':
    main()
