#!/usr/bin/env python3
"""Writes edit_text.swf with the kit (scripts/flash_swf.py; the kit reads every DefineEditText
back with yaswfp as it writes), and edit_records.txt, yaswfp's decode of each DefineEditText.

edit_text.swf (version 6, stage 400 x 300 pixels, one twip a pixel of layout in the tests: the
fields' font heights are their pixel sizes): fonts 1 "_sans" and 2 "_serif" (DefineFont with no
glyphs and a DefineFontInfo: device fonts), then the fields of FIELDS, each placed in frame 0 at
its depth with its name, except "late", placed in frame 1.

Also tool.swf, outline.swf, outline_words.swf, html.swf and button_field.swf (their functions say what they hold).

Usage: make_edit_text_fixtures.py (writes beside itself; needs python3-yaswfp under /usr/bin/python3)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

# (id, depth, name, keyword arguments of define_edit_text)
FIELDS = [
    (10, 1, "limited", dict(bounds=(0, 4000, 0, 600), variable="limited", font=1, height=12, max_length=5)),
    (11, 2, "initial", dict(bounds=(0, 4000, 600, 1200), text="hello", font=1, height=12)),
    (12, 3, "para", dict(bounds=(0, 2000, 1200, 3000), variable="para", font=1, height=12, word_wrap=True,
                         multiline=True)),
    (13, 4, "plain", dict(bounds=(0, 4000, 3000, 3050), variable="plain", font=1, height=12, multiline=True)),
    (14, 5, "reader", dict(bounds=(0, 4000, 3600, 4200), variable="reader", font=2, height=16, read_only=True,
                           multiline=True, color=(0x12, 0x34, 0x56, 0xFF))),
    (15, 6, "secret", dict(bounds=(0, 4000, 4200, 4800), variable="secret", font=1, height=12, password=True)),
    (16, 7, "styled", dict(bounds=(0, 4000, 4800, 5400), variable="styled", font=1, height=12, html=True,
                           layout=(2, 10, 20, 30, 4))),
    (17, 8, "laid", dict(bounds=(0, 4000, 5400, 6000), variable="laid", font=2, height=14,
                         layout=(2, 100, 200, 30, 6), color=(0xFF, 0, 0, 0x80))),
    (18, 9, "boxed", dict(bounds=(0, 4000, 0, 6000), variable="boxed", border=True, no_select=True)),
    (19, 10, "wrapper", dict(bounds=(0, 4000, 0, 6000), variable="wrapper", font=1, height=12, word_wrap=True,
                             multiline=True)),
    (20, 11, "serifwrap", dict(bounds=(0, 4000, 0, 6000), variable="serifwrap", font=2, height=12,
                               word_wrap=True, multiline=True)),
    (21, 12, "late", dict(bounds=(0, 4000, 0, 600), variable="count", font=1, height=12)),
    (23, 14, "draw", dict(bounds=(0, 400, 0, 200), variable="draw", font=1, height=12, multiline=True)),
    (24, 15, "drawpw", dict(bounds=(0, 400, 0, 200), variable="drawpw", font=1, height=12, password=True)),
    (22, 13, "outline", dict(bounds=(0, 4000, 0, 600), variable="outline", font=1, height=240, outlines=True)),
]


def movie():
    m = swf.Movie(version=6, frame=(0, 8000, 0, 6000))
    m.add(swf.define_font(1, []))
    m.add(swf.define_font_info(1, "_sans", []))
    m.add(swf.define_font(2, []))
    m.add(swf.define_font_info(2, "_serif", []))
    for char, _, _, kw in FIELDS:
        m.add(swf.define_edit_text(char, **kw))
    for char, depth, name, _ in FIELDS:
        if name != "late":
            m.add(swf.place_object2(depth, char=char, matrix=swf.Matrix(), name=name))
    m.add(swf.show_frame())
    for char, depth, name, _ in FIELDS:
        if name == "late":
            m.add(swf.place_object2(depth, char=char, matrix=swf.Matrix(), name=name))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "edit_text.swf"))


def truth():
    from yaswfp import swfparser
    parsed = swfparser.parsefile(os.path.join(HERE, "edit_text.swf"))
    lines = ["# yaswfp's decode of edit_text.swf's DefineEditText records:",
             "# id flags maxlength font height color(rrggbbaa or -) align left right indent leading "
             "var=NAME text=TEXT"]
    for t in parsed.tags:
        if t.name != "DefineEditText":
            continue
        flags = (t.HasFont * 0x01 | t.HasMaxLength * 0x02 | t.HasTextColor * 0x04 | t.ReadOnly * 0x08 |
                 t.Password * 0x10 | t.Multiline * 0x20 | t.WordWrap * 0x40 | t.HasText * 0x80 |
                 t.UseOutlines * 0x100 | t.HTML * 0x200 | t.Border * 0x800 | t.NoSelect * 0x1000 |
                 t.HasLayout * 0x2000 | t.AutoSize * 0x4000)
        color = "%02x%02x%02x%02x" % tuple(t.TextColor) if t.HasTextColor else "-"
        lay = ([t.Align, t.LeftMargin, t.RightMargin, t.Indent, t.Leading] if t.HasLayout else [0, 0, 0, 0, 0])
        lines.append("%d %d %d %d %d %s %d %d %d %d %d var=%s text=%s" % (
            t.CharacterID, flags, t.MaxLength if t.HasMaxLength else 0, t.FontID if t.HasFont else 0,
            t.FontHeight if t.HasFont else 0, color, *lay, t.VariableName,
            t.InitialText if t.HasText else ""))
    with open(os.path.join(HERE, "edit_records.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def tool_movie():
    """tool.swf: a 200 x 100 pixel stage with one word-wrapped field "greeting" bound to the variable
    greeting, in "_sans" at 240 twips (12 pixels at scale 1), inside (0, 4000, 0, 2000) twips."""
    m = swf.Movie(version=6, frame=(0, 4000, 0, 2000))
    m.add(swf.define_font(1, []))
    m.add(swf.define_font_info(1, "_sans", []))
    m.add(swf.define_edit_text(5, (0, 4000, 0, 2000), variable="greeting", font=1, height=240, word_wrap=True,
                               multiline=True))
    m.add(swf.place_object2(1, char=5, matrix=swf.Matrix(), name="greeting"))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "tool.swf"))


def converted_font(char, chars):
    """DefineFont2 `char` "DejaVu Sans": DejaVu Sans's outlines of `chars` (ascending codes) through
    the shapes fixture's converter (tests/data/flash/shapes/make_shapes.py: fontTools, a 1024 em, y
    down) with its layout (ascent 950, descent 241, the advances scaled to 1024)."""
    sys.path.insert(0, os.path.join(HERE, "..", "shapes"))
    import make_shapes  # noqa: E402
    from fontTools.ttLib import TTFont
    font = TTFont(make_shapes.FONT)
    cmap = font.getBestCmap()
    names = [cmap[ord(ch)] for ch in chars]
    records = []
    for contours in (make_shapes.glyph_outlines(font, n) for n in names):
        recs = []
        for i, (st, sg) in enumerate(contours):
            recs += make_shapes.records_of(st, sg, move_styles=(1, None, None) if i == 0 else None)
        records.append(recs)
    units = font["head"].unitsPerEm
    advances = [int(round(font["hmtx"][n][0] * 1024.0 / units)) for n in names]
    return swf.define_font2(char, "DejaVu Sans", records, codes=[ord(c) for c in chars],
                            layout=(950, 241, 0, advances))


def outline_words_movie():
    """outline_words.swf (stage 8000 x 48000 twips, 400 x 2400 pixels at 20 twips a pixel): font 3,
    the converted DejaVu Sans of the space and the lower-case letters; field "words" (font 3, 240
    twips, word-wrapped, multiline, UseOutlines) over the whole stage, bound to "words". The edit-text
    bench's outline field."""
    m = swf.Movie(version=6, frame=(0, 8000, 0, 48000))
    m.add(converted_font(3, " " + "".join(chr(c) for c in range(ord("a"), ord("z") + 1))))
    m.add(swf.define_edit_text(30, (0, 8000, 0, 48000), variable="words", font=3, height=240, word_wrap=True,
                               multiline=True, outlines=True))
    m.add(swf.place_object2(1, char=30, matrix=swf.Matrix(), name="words"))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "outline_words.swf"))


def outline_movie():
    """outline.swf (stage 8000 x 6000 twips): font 3, the converted DejaVu Sans of OUTLINE_CHARS
    (converted_font); font 4 "Half", one glyph 'a' (a 512-unit square) of advance 512; field "outline"
    (font 3, 240 twips, word-wrapped) and field "half" (font 4, 240 twips), both UseOutlines, and
    "device", the same as "outline" without outlines."""
    m = swf.Movie(version=6, frame=(0, 8000, 0, 6000))
    m.add(converted_font(3, OUTLINE_CHARS))
    square = [("move", 0, -512, 1, None, None), ("line", 512, 0), ("line", 0, 512), ("line", -512, 0),
              ("line", 0, -512)]
    m.add(swf.define_font2(4, "Half", [square], codes=[ord("a")], layout=(512, 0, 0, [512])))
    m.add(swf.define_edit_text(30, (0, 6000, 0, 2000), variable="outline", font=3, height=240, word_wrap=True,
                               multiline=True, outlines=True))
    m.add(swf.define_edit_text(31, (0, 6000, 2000, 3000), variable="half", font=4, height=240, outlines=True))
    m.add(swf.define_edit_text(32, (0, 6000, 0, 2000), variable="device", font=3, height=240, word_wrap=True,
                               multiline=True))
    m.add(swf.place_object2(1, char=30, matrix=swf.Matrix(), name="outline"))
    m.add(swf.place_object2(2, char=31, matrix=swf.Matrix(), name="half"))
    m.add(swf.place_object2(3, char=32, matrix=swf.Matrix(), name="device"))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "outline.swf"))


def html_movie():
    """html.swf (stage 400 x 300 pixels): font 1 "_sans" (a device font); "rich", an HTML field
    (word-wrapped, multiline, 240 twips: 12 points) bound to the variable rich, over the stage's
    upper half, and "richplain", the same without HTML over its lower half, bound to richplain."""
    m = swf.Movie(version=6, frame=(0, 8000, 0, 6000))
    m.add(swf.define_font(1, []))
    m.add(swf.define_font_info(1, "_sans", []))
    m.add(swf.define_edit_text(40, (0, 8000, 0, 3000), variable="rich", font=1, height=240, word_wrap=True,
                               multiline=True, html=True))
    m.add(swf.define_edit_text(41, (0, 8000, 3000, 6000), variable="richplain", font=1, height=240,
                               word_wrap=True, multiline=True))
    m.add(swf.place_object2(1, char=40, matrix=swf.Matrix(), name="rich"))
    m.add(swf.place_object2(2, char=41, matrix=swf.Matrix(), name="richplain"))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "html.swf"))


def button_field_movie():
    """button_field.swf (stage 400 x 300 pixels): field 50 (0, 600, 0, 200 twips, bound to
    "shared") is the only record of button 51, in its up and hit states at layer 1; the button
    is placed at depth 1 moved by (800, 300) twips, and field 52 (0, 600, 1200, 1400 twips, bound
    to "shared" too) at depth 2 as "owner"."""
    m = swf.Movie(version=6, frame=(0, 8000, 0, 6000))
    m.add(swf.define_font(1, []))
    m.add(swf.define_font_info(1, "_sans", []))
    m.add(swf.define_edit_text(50, (0, 600, 0, 200), variable="shared", font=1, height=240))
    m.add(swf.define_edit_text(52, (0, 600, 1200, 1400), variable="shared", font=1, height=240))
    cx = swf.cxform(alpha=True)
    m.add(swf.define_button2(51, [swf.button_record(swf.BUTTON_UP | swf.BUTTON_HIT, 50, 1, swf.Matrix(), cx)],
                             [(0x0008, swf.assemble("play"))]))
    m.add(swf.place_object2(1, char=51, matrix=swf.Matrix(translate=(800, 300)), name="button"))
    m.add(swf.place_object2(2, char=52, matrix=swf.Matrix(), name="owner"))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "button_field.swf"))


# Ascending codes: the code table is searched by halves.
OUTLINE_CHARS = " ABEditx"


if __name__ == "__main__":
    movie()
    truth()
    tool_movie()
    outline_movie()
    outline_words_movie()
    html_movie()
    button_field_movie()
