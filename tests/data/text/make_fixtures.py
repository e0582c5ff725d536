#!/usr/bin/env python3
"""Makes the text conversion fixtures of this folder, by the C library's iconv, uconv and Python.

For each script encoding, NAME.txt holds text in the encoding and NAME.utf8 what iconv reads it as:
a sentence of the script, then a sweep of the code table (every single-byte character, and for every
lead byte its first, middle and last trail byte, and the trail bytes that look like ASCII: 0x5C,
0x7E). Only characters that iconv and uconv (ICU) read alike, and that iconv writes back as the same
bytes, are kept; the script prints how many codes each leaves out. Sweep entries are one to a line.

  NAME           iconv     ICU (uconv)
  japanese       CP932     ibm-943_P15A-2003
  chinese_trad   BIG5      windows-950-2000
  korean         EUC-KR    ibm-970_P110_P110-2006_U2
  chinese_simp   GB2312    ibm-1383_P110-1999

unicode.utf8 is a text of every plane's kind (ASCII, Latin, CJK, an emoji past U+FFFF);
unicode.FORM is it as iconv writes FORM (utf16be, utf16le, utf32be, utf32le), without a byte-order
mark; unicode.bom.FORM with the mark put before it.

annotations.mov: a one-frame movie (ffmpeg's) whose movie user data holds text items with entries
in several languages, each in its language's encoding as iconv writes it; annotations.json lists the
entries in order with their text in UTF-8, as `vistrel probe --json` should give them.

characters.txt: for code points at the boundaries of each form and of the script tables, the bytes
Python's encoders give ("-" where they give none): "CODEPOINT ENCODING HEXBYTES"; a code point that
iconv, or for the script encodings ICU, writes otherwise is left out (the script prints it).

Run it from anywhere: python3 tests/data/text/make_fixtures.py
"""
import ctypes
import ctypes.util
import json
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]


def iconv(data, src, dst):
    """The whole of data converted by iconv(3), or None when iconv refuses any of it."""
    cd = libc.iconv_open(dst.encode(), src.encode())
    if cd in (None, ctypes.c_void_p(-1).value):
        raise SystemExit("iconv has no %s to %s" % (src, dst))
    try:
        inbuf = ctypes.create_string_buffer(data, len(data))
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outsize = len(data) * 8 + 16
        outbuf = ctypes.create_string_buffer(outsize)
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        outleft = ctypes.c_size_t(outsize)
        r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value:
            return None
        r = libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:outsize - outleft.value]
    finally:
        libc.iconv_close(cd)


SCRIPTS = [
    ("japanese", "CP932", "ibm-943_P15A-2003",
     "日本語のテキスト、カタカナとひらがな。ｶﾀｶﾅ ①Ⅲ㈱ ASCII \\ ~ \x1a\x1c\x7f end\n"),
    ("chinese_trad", "BIG5", "windows-950-2000", "繁體中文的文字，臺灣與香港。ＡＢＣ１２３ ASCII \\ ~ end\n"),
    ("korean", "EUC-KR", "ibm-970_P110_P110-2006_U2", "한국어 텍스트입니다. 漢字와 ㄱㄴㄷ ASCII \\ ~ end\n"),
    ("chinese_simp", "GB2312", "ibm-1383_P110-1999", "简体中文的文字，北京和上海。ＡＢＣ ASCII \\ ~ end\n"),
]


def is_private(ch):
    return 0xE000 <= ord(ch) <= 0xF8FF


def sweep(iconv_name):
    """Candidate codes, one to an entry: single bytes, then per lead byte a few trail bytes."""
    entries = []
    for b in list(range(0x20, 0x7F)) + list(range(0x80, 0x100)):
        text = iconv(bytes([b]), iconv_name, "UTF-8")
        if text is not None and len(text.decode()) == 1 and not is_private(text.decode()):
            entries.append(bytes([b]))
    for lead in range(0x81, 0xFF):
        good = []
        for trail in range(0x40, 0xFF):
            code = bytes([lead, trail])
            text = iconv(code, iconv_name, "UTF-8")
            if text is None or len(text.decode()) != 1 or is_private(text.decode()):
                continue
            if iconv(text, "UTF-8", iconv_name) != code:  # a character of two codes
                continue
            good.append(trail)
        if not good:
            continue
        picks = {good[0], good[len(good) // 2], good[-1]} | ({0x5C, 0x7E} & set(good))
        entries.extend(bytes([lead, t]) for t in sorted(picks))
    return entries


def uconv_lines(data, icu_name):
    out = subprocess.run(["uconv", "-f", icu_name, "-t", "UTF-8", "--callback", "substitute"], input=data,
                         capture_output=True, check=True).stdout
    return out.split(b"\n")


def make_script(name, iconv_name, icu_name, sentence):
    entries = sweep(iconv_name)
    by_iconv = [iconv(e, iconv_name, "UTF-8") for e in entries]
    by_icu = uconv_lines(b"\n".join(entries), icu_name)
    kept = [e for e, a, b in zip(entries, by_iconv, by_icu) if a == b]
    print("%s: %d sweep codes, %d kept, %d left out where iconv and ICU differ" %
          (name, len(entries), len(kept), len(entries) - len(kept)))
    head = iconv(sentence.encode(), "UTF-8", iconv_name)
    if head is None:
        raise SystemExit("%s: iconv cannot write the sentence" % name)
    # ICU's Japanese table swaps the control codes 0x1A, 0x1C and 0x7F (the host's converter keeps
    # them ASCII, as iconv does), so uconv checks the sentence without them.
    plain = "".join(ch for ch in sentence if ch not in "\x1a\x1c\x7f")
    if uconv_lines(iconv(plain.encode(), "UTF-8", iconv_name), icu_name)[0] + b"\n" != plain.encode():
        raise SystemExit("%s: uconv reads the sentence otherwise" % name)
    data = head + b"\n".join(kept) + b"\n"
    with open(os.path.join(HERE, name + ".txt"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, name + ".utf8"), "wb") as f:
        f.write(iconv(data, iconv_name, "UTF-8"))


UNICODE_TEXT = ("Unicode text: ASCII, Latin àéîõü ßÆ, Greek αβγ, Cyrillic жщ, CJK 日本語 中文 한국어, "
                "symbols €™, past the basic plane 😀𝄞 𠀋, end\n")
FORMS = [("utf16be", "UTF-16BE", b"\xfe\xff"), ("utf16le", "UTF-16LE", b"\xff\xfe"),
         ("utf32be", "UTF-32BE", b"\x00\x00\xfe\xff"), ("utf32le", "UTF-32LE", b"\xff\xfe\x00\x00")]


def make_unicode():
    utf8 = UNICODE_TEXT.encode()
    with open(os.path.join(HERE, "unicode.utf8"), "wb") as f:
        f.write(utf8)
    for suffix, iconv_name, mark in FORMS:
        data = iconv(utf8, "UTF-8", iconv_name)
        with open(os.path.join(HERE, "unicode." + suffix), "wb") as f:
            f.write(data)
        with open(os.path.join(HERE, "unicode.bom." + suffix), "wb") as f:
            f.write(mark + data)


CODE_POINTS = [0x0, 0x1, 0x7F, 0x80, 0xFF, 0x100, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xD800, 0xDBFF, 0xDC00,
               0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1F600, 0xFFFFF, 0x100000, 0x10FFFF, 0x110000,
               0xFFFFFFFF, 0xA5, 0x203E, 0x20AC, 0x3000, 0x3042, 0x30A2, 0x4E00, 0x65E5, 0x9F8D, 0xAC00, 0xD7A3,
               0xFF01, 0xFF61, 0xFF9F, 0xFFE5]
# The Orvane Roman set as the reference tools name it (Python's codec, iconv's table): their names are
# only passed to them; the fixtures and the tests call it "orvane-roman".
ROMAN_PYTHON, ROMAN_ICONV = "mac_roman", "MAC"
LABELS = {ROMAN_PYTHON: "orvane-roman"}

# Python's encoder and iconv's name for each encoding; only code points both write alike are kept.
# For the script encodings, ICU's (uconv's) answer must agree too. Each line of characters.txt names
# its encoding by Python's name, or by its label above.
ENCODERS = [("utf-8", "UTF-8", None), ("utf-16-be", "UTF-16BE", None), ("utf-16-le", "UTF-16LE", None),
            ("utf-32-be", "UTF-32BE", None), ("utf-32-le", "UTF-32LE", None),
            ("cp932", "CP932", "ibm-943_P15A-2003"), ("cp950", "BIG5", "windows-950-2000"),
            ("euc_kr", "EUC-KR", "ibm-970_P110_P110-2006_U2"), ("gb2312", "GB2312", "ibm-1383_P110-1999"),
            (ROMAN_PYTHON, ROMAN_ICONV, None), ("latin-1", "ISO-8859-1", None)]


def uconv_write(text, icu_name):
    r = subprocess.run(["uconv", "-f", "UTF-8", "-t", icu_name, "--callback", "stop"], input=text.encode(),
                       capture_output=True)
    return r.stdout if r.returncode == 0 else None


def make_characters():
    lines = []
    for cp in CODE_POINTS:
        for enc, iconv_name, icu_name in ENCODERS:
            try:
                data = chr(cp).encode(enc) if cp <= 0x10FFFF else None
            except UnicodeEncodeError:
                data = None
            if cp <= 0x10FFFF and not 0xD800 <= cp <= 0xDFFF:
                by_iconv = iconv(chr(cp).encode(), "UTF-8", iconv_name)
                # Below 0x80 the host's converter is ASCII whatever ICU's table says.
                by_icu = uconv_write(chr(cp), icu_name) if icu_name and cp >= 0x80 else data
                if by_iconv != data or by_icu != data:
                    print("characters: U+%04X in %s: Python %s, iconv %s, ICU %s; left out" %
                          (cp, enc, data and data.hex(), by_iconv and by_iconv.hex(), by_icu and by_icu.hex()))
                    continue
            lines.append("%X %s %s" % (cp, LABELS.get(enc, enc), data.hex().upper() if data is not None else "-"))
    with open(os.path.join(HERE, "characters.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def packed_language(letters):
    return ((ord(letters[0]) - 0x60) << 10) | ((ord(letters[1]) - 0x60) << 5) | (ord(letters[2]) - 0x60)


# (item type, language: a classic code or three ISO letters, text, how the text is stored)
ANNOTATIONS = [
    ("\xa9nam", 11, "日本語の題名「テスト」", "CP932"),
    ("\xa9nam", 19, "繁體中文的標題", "BIG5"),
    ("\xa9nam", 23, "한국어 제목", "EUC-KR"),
    ("\xa9nam", 33, "简体中文的标题", "GB2312"),
    ("\xa9nam", 0, "Café crème", ROMAN_ICONV),
    ("\xa9nam", "eng", "Title in UTF-8 ☕", "UTF-8"),
    ("\xa9cmt", "jpn", "コメント", "UTF-16-MARKED"),
    ("\xa9cmt", 12, "\xd8\xb9", None),  # Arabic: an encoding the host does not have, the bytes kept
]


def atom(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def make_movie():
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.mov")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=black:s=16x16:d=0.04", "-frames:v", "1", "-c:v", "mjpeg", "-bitexact",
                        "-fflags", "+bitexact", "-f", "mov", base], check=True)
        data = open(base, "rb").read()
    items, expected = {}, []
    for kind, language, text, stored in ANNOTATIONS:
        if stored is None:
            raw = text.encode("latin-1")
        elif stored == "UTF-16-MARKED":
            raw = b"\xfe\xff" + iconv(text.encode(), "UTF-8", "UTF-16BE")
        else:
            raw = iconv(text.encode(), "UTF-8", stored)
        code = language if isinstance(language, int) else packed_language(language)
        items.setdefault(kind, b"")
        items[kind] += struct.pack(">HH", len(raw), code) + raw
        entry = {"key": kind.encode("latin-1").hex(), "text": text if stored else "??"}
        entry["language" if isinstance(language, int) else "locale"] = language
        expected.append(entry)
    udta = atom(b"udta", b"".join(atom(k.encode("latin-1"), v) for k, v in items.items()))
    # The movie atom comes last (ffmpeg writes the media data first), so it grows without moving
    # any chunk.
    pos = 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"moov":
            if pos + size != len(data):
                raise SystemExit("annotations: the movie atom is not last")
            data = data[:pos] + struct.pack(">I", size + len(udta)) + data[pos + 4:] + udta
            break
        pos += size
    else:
        raise SystemExit("annotations: no movie atom")
    with open(os.path.join(HERE, "annotations.mov"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, "annotations.json"), "w") as f:
        json.dump(expected, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    for s in SCRIPTS:
        make_script(*s)
    make_unicode()
    make_characters()
    make_movie()
