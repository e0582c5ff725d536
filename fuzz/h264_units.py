"""NAL units of an H.264 Annex B stream, for the corpus scripts."""


def unit_spans(stream):
    """(start, end) of the escaped NAL units between the start codes, trailing zeros left out."""
    out, i = [], stream.find(b"\x00\x00\x01")
    while i >= 0:
        j = stream.find(b"\x00\x00\x01", i + 3)
        end = j if j >= 0 else len(stream)
        while end > i + 3 and stream[end - 1] == 0:
            end -= 1
        out.append((i + 3, end))
        i = j
    return out


def rbsp(unit):
    """A unit's bytes with the emulation-prevention bytes removed."""
    out, zeros = bytearray(), 0
    for b in unit:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)
