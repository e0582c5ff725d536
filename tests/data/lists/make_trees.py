#!/usr/bin/env python3
"""Writes trees.txt: XML documents and the trees xml.etree parses from them.

Each record is two lines: the document, then the tree in the test's description form:
name{text @attr=value ... children}s for an element holding text only, name{ ...} otherwise
(an element with children keeps no text; one without children or text is an empty list).
The description starts at the list's root, which has no name and holds the document's element.
"""
import xml.etree.ElementTree as ET

DOCS = [
    '<movie title="Tom &amp; Jerry" id="7"><opColor><red>255</red><green>0</green></opColor><empty/></movie>',
    '<a k="v" z=""><b>x &amp; y</b><c/><d><e>1</e><e>2</e></d></a>',
    '<event><where><h>12</h><v>-3</v></where><key>65</key></event>',
    '<t a="1 &lt; 2"><s>caf\u00e9 d\u00e9j\u00e0</s><l><m n="1"/><m n="2">two</m></l></t>',
    '<deep><a><b><c><d><e>bottom</e></d></c></b></a></deep>',
]


def describe(el):
    kids = list(el)
    text = (el.text or '') if not kids else ''
    out = el.tag + '{' + text
    for k, v in el.attrib.items():
        out += ' @' + k + '=' + v
    for k in kids:
        out += ' ' + describe(k)
    return out + ('}s' if text else '}')


with open('trees.txt', 'w', encoding='utf-8') as f:
    for doc in DOCS:
        f.write(doc + '\n')
        f.write('{ ' + describe(ET.fromstring(doc)) + '}\n')
