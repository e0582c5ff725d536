#!/usr/bin/env python3
"""Seeds of the effects' fuzz targets: parameter resources (fuzz/corpus/parameter_resource/) and effect
descriptions with their three leading bytes (fuzz/corpus/effect_description/)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def text(tag, s):
    return tag.encode() + bytes([len(s)]) + s.encode()


def entry(kind, id_, children, values, body=b""):
    return kind.encode() + struct.pack(">iII", id_, children, values) + body


def atom(kind, id_, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I", 20 + len(body)) + kind.encode() + struct.pack(">iHHI", id_, 0, len(children), 0) + body


def container(*atoms):
    body = b"".join(atoms)
    root = struct.pack(">I", 20 + len(body)) + b"sean" + struct.pack(">iHHI", 1, 0, len(atoms), 0) + body
    return bytes(12) + root


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


resources = {
    "every_tag": struct.pack(">I", 2)
    + entry("leaf", 1, 0, 8, text("long", "-2") + text("shrt", "7") + text("fixd", "1.5") + text("doub", "1.2.3")
            + text("osty", "chan") + text("str ", "name") + b"lstr" + struct.pack(">I", 3) + b"abc" + text("nmaD", ""))
    + entry("grup", 1, 1, 0) + entry("kid ", 1, 0, 1, text("nmiF", "")),
    "nested": struct.pack(">I", 1) + entry("a   ", 1, 1, 0) + entry("b   ", 1, 1, 0) + entry("c   ", 1, 0, 0),
}
for name, data in resources.items():
    write("parameter_resource", name, data)


def src(id_, name):
    return atom("src ", id_, name.encode())


descriptions = {
    "two_sources": container(atom("what", 1, b"chnl"), src(1, "srcA"), src(2, "srcB")),
    "selectors": container(atom("what", 1, b"chnl"), src(1, "srcA"), src(2, "srcB"),
                           atom("chan", 1, struct.pack(">I", 0x23)), atom("chan", 4, struct.pack(">I", 0x07))),
    "nested": container(atom("what", 1, b"chnl"), src(1, "srcA"),
                        atom("src ", 2, children=(atom("what", 1, b"chnl"), src(1, "srcB"), src(2, "srcA")))),
    "missing_id": container(atom("what", 1, b"chnl"), src(1, "srcA"), src(3, "srcB")),
}
for name, data in descriptions.items():
    write("effect_description", name + "_still", bytes([0, 0, 1]) + data)
    write("effect_description", name + "_queued", bytes([0, 3, 3]) + data)


# Parameter descriptions: one item of each common kind, an enumeration, a tweened default and a group.
def type_record(value, id_, flags, name):
    r = value.encode() + struct.pack(">iI", id_, flags) + bytes([len(name)]) + name.encode()
    return r + bytes(268 - len(r))


def item(id_, value, data_type, kind, rang, name):
    return [atom("type", id_, type_record(value, id_, 0, name)), atom("data", id_, data_type),
            atom("ditl", id_, kind.encode() + struct.pack(">IiiII", 0x10001, 2, 1, 0, 0)), atom("rang", id_, rang)]


descriptions = {
    "items": container(
        atom("name", 1, b"\x04Test"), atom("what", 1, b"test"), atom("srcs", 1, struct.pack(">i", 2)),
        atom("enum", 7, struct.pack(">iiB3siB5s", 2, 1, 3, b"One", 2, 5, b"(Two)")),
        *item(1, "pcnt", struct.pack(">I", 2), "cntl", struct.pack(">iiii", 0, 100, 10, 0), "Percent"),
        *item(2, "kind", b"enum", "popu", struct.pack(">i", 7), "Kind"),
        *item(3, "flag", b"bool", "chex", struct.pack(">I", 4), "Flag"),
        *item(4, "dubl", struct.pack(">I", 11), "doub", struct.pack(">ddd", 0.0, 1.0, 0.0) + struct.pack(">i", -1),
              "Double"),
        atom("dflt", 1, children=(atom("twnt", 1, struct.pack(">I", 2)), atom("data", 1, struct.pack(">ii", 5, 9)))),
        atom("type", 5, type_record("none", 0, 0, "Group")),
        atom("ditl", 5, b"divi" + struct.pack(">I", 0x30000)),
        atom("data", 5, children=(atom("type", 1, type_record("none", 0, 0, "Line")), atom("ditl", 1, b"line")))),
    "short_records": container(
        atom("type", 1, b"pcnt\x00\x00"), atom("data", 1, b"\x00"), atom("ditl", 1, b"cntl"),
        atom("rang", 1, b"\x00\x00\x00\x05"), atom("enum", 1, struct.pack(">iiB", 1000, 1, 200))),
}
for name, data in descriptions.items():
    write("parameter_description", name, data)
