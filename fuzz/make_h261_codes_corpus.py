#!/usr/bin/env python3
"""Seeds of h261_codes_fuzz: macroblock symbol runs of H.261, written from the standard's code
words, with the five leading bytes that choose the picture format and the reconstructed
macroblock. Run from the repository root: python3 fuzz/make_h261_codes_corpus.py"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "h261_codes")


def pack(bits):
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


SEEDS = {
    # CIF, group 0, macroblock 0, intra: MBA 1, MTYPE Intra, DC, run 0 level 1, end of block.
    "intra_cif": (bytes([1, 0, 0, 0, 63]), "1" + "0001" + ("10000000" + "110" + "10") * 6),
    # QCIF, Inter+MC+FIL with CBP: MBA 2, MTYPE 01, MVD -1 and 1, CBP 60, first coefficients '1s'.
    "mcfil_qcif": (bytes([0, 1, 12, 8, 60]), "011" + "01" + "011" + "010" + "111" + ("10" + "10") * 4),
    # Escape and a long code: MBA 33, Inter with CBP, escape run 5 level -3, run 22 level -1.
    "escape": (bytes([1, 11, 32, 2, 32]), "0000 0011 000".replace(" ", "") + "1" + "1010" +
               "000001" + "000101" + "11111101" + "00000000111111" + "10"),
    # A vector that leaves the picture at the top-left macroblock, stuffing, a start code.
    "outside": (bytes([0, 0, 0, 4, 0]), "0000 0001 111".replace(" ", "") + "1" + "000000001" +
                "00000011001" + "00000011001" + "0000000000000001"),
}

os.makedirs(OUT, exist_ok=True)
for name, (head, bits) in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(head + pack(bits.replace(" ", "")))
