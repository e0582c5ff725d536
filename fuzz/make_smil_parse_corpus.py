#!/usr/bin/env python3
"""Seeds of the SMIL document reader's fuzz target (fuzz/smil/importer/smil_parse_fuzz.cpp): a byte
picking the build context, then a document: the hand-written presentations and a few hostile ones.

    fuzz/make_smil_parse_corpus.py      (rewrites fuzz/corpus/smil_parse/)
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'smil_parse')
PRESENTATIONS = os.path.join(HERE, '..', 'tests', 'data', 'smil', 'presentations')
NS = b'xmlns:vy="http://www.vistrel.com/resources/smilextensions"'

TEXTS = [
    b'<smil ' + NS + b' vy:autoplay="true"/>',
    b'<smil><body/><head/></smil>',
    b'<smil><body>' + b'<par>' * 300 + b'<audio/>' + b'</par>' * 300 + b'</body></smil>',
    b'<smil><body>' + b'<a href="x">' * 100 + b'<img/>' + b'</a>' * 100 + b'</body></smil>',
    b'<smil><head><layout><root-layout height="99999999999" width="2147483647"/>'
    b'<region id="r" height="99999999%" left="-5%" width="4294967295%"/></layout></head>'
    b'<body><video region="r" dur="99999999999999999999h" clip-begin="smpte-30-drop=99:99:99:99.99" '
    b'repeat="99999999999"><anchor coords="32767,32767,9999999%,-1"/></video></body></smil>',
    b'<smil ' + NS + b'><body><switch><video system-bitrate="56000" system-language="fr"/>'
    b'<video system-screen-size="99999X99999" system-screen-depth="64"/>'
    b'<video vy:system-mime-type-supported="image/png" vy:composite-mode="straight-alpha-blend;a;"/>'
    b'</switch></body></smil>',
]


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    n = 0
    for name in sorted(os.listdir(PRESENTATIONS)):
        if not name.endswith('.smil'):
            continue
        with open(os.path.join(PRESENTATIONS, name), 'rb') as f:
            body = f.read()
        for pick in (0, 7, 15):
            with open(os.path.join(OUT, 'doc%03d' % n), 'wb') as f:
                f.write(bytes([pick]) + body)
            n += 1
    for text in TEXTS:
        for pick in (0, 7):
            with open(os.path.join(OUT, 'hostile%03d' % n), 'wb') as f:
                f.write(bytes([pick]) + text)
            n += 1


if __name__ == '__main__':
    main()
