#!/usr/bin/env python3
"""Seeds of the XML parser's fuzz target (fuzz/smil/xml/xml_parse_fuzz.cpp): a flags byte, a
vocabulary byte, then a text: the comparison corpus's documents and a few hostile ones.

    fuzz/make_xml_parse_corpus.py      (rewrites fuzz/corpus/xml_parse/)
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'xml_parse')
CORPUS = os.path.join(HERE, '..', 'tests', 'data', 'xml', 'corpus')

TEXTS = [
    b'<smil xmlns:x="urn:x" x:dur="50%" dur="t"><par fill="fr" color="rgb(1,2,3)"> a <img>b</par></smil>',
    b'<?xml version="1.0"?><!DOCTYPE smil><!-- c --><smil><![CDATA[x]]><?pi a="1"?></smil>',
    b'<a b="x>y" c=d e>&#x10FFFF;&#1114112;&#xD800;&lt;&quote;</ab>',
    b'<' + b'<e>' * 2000 + b'x',
    b'<a ' + b'=' * 3000 + b'/>',
    b'\xfe\xff\x00<\x00a\x00/\x00>',
    b'<\x00a\x00/\x00>\x00',
    b'<!-->',
    b'<?x?>',
]


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    n = 0
    for name in sorted(os.listdir(CORPUS))[:12]:
        with open(os.path.join(CORPUS, name), 'rb') as f:
            body = f.read()
        for flags, vocabulary in ((0, 1), (4, 6), (17, 3)):
            with open(os.path.join(OUT, 'doc%03d' % n), 'wb') as f:
                f.write(bytes([flags, vocabulary]) + body)
            n += 1
    for text in TEXTS:
        for flags, vocabulary in ((0, 1), (2, 7), (4, 6), (27, 15)):
            with open(os.path.join(OUT, 'hostile%03d' % n), 'wb') as f:
                f.write(bytes([flags, vocabulary]) + text)
            n += 1


if __name__ == '__main__':
    main()
