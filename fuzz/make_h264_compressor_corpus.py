#!/usr/bin/env python3
"""Writes the seed inputs of h264_compressor_fuzz into fuzz/corpus/h264_compressor/: eight
configuration bytes (size, entropy mode and tools, slices and references, QPs, picture count
and hierarchy), a kind byte per picture (0 I, 1 P, 2 reference B, 3 non-reference B) and a few
sample bytes, for intra pictures, P sequences and reordered B sequences."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "h264_compressor")

# name: (width - 16, height - 16, tools, slices/refs/intra, qp I, qp P, qp B, levels << 4 | count - 1, kinds)
SEEDS = {
    "intra_cavlc": (48, 32, 0x00, 0x00, 30, 30, 30, 0x00, [0]),
    "p_cabac_8x8_deblocked": (48, 32, 0x03, 0x05, 26, 28, 30, 0x03, [0, 1, 1, 1]),
    "ibbp_spatial_cavlc": (32, 16, 0x24, 0x00, 26, 28, 30, 0x03, [0, 3, 3, 1]),
    "ibp_temporal_cabac_inferred": (32, 32, 0x43, 0x04, 26, 28, 30, 0x04, [0, 3, 1, 3, 1]),
    "pyramid_early_skip_fast_intra": (63, 47, 0xE7, 0x96, 24, 26, 28, 0x34, [0, 3, 2, 3, 1]),
    "gates_four_slices": (40, 24, 0x81, 0xC7, 34, 36, 38, 0x05, [0, 1, 3, 1, 3, 1]),
    "b_without_future_reference": (16, 16, 0x01, 0x00, 20, 22, 24, 0x02, [0, 3, 2]),
    # QP bytes above 51: the rate controller (52 version 1, 104 version 2, 156 single pass),
    # per-macroblock QP (an odd multiple of 52 in the second), the buffer (the third).
    "version1_per_mb_qp": (48, 32, 0x01, 0x00, 52 + 26, 52 + 3, 30, 0x03, [0, 1, 1, 1]),
    "version2_buffer_reencode": (32, 32, 0x03, 0x04, 104 + 26, 2, 104 + 30, 0x04, [0, 3, 1, 3, 1]),
    "single_pass_low_rate": (32, 16, 0x00, 0x00, 156 + 26, 0, 156 + 30, 0x02, [0, 1, 1]),
    # Bit 3 of the count byte: the scaling matrix.
    "scaling_matrix_ibp": (48, 32, 0x01, 0x00, 24, 26, 28, 0x0B, [0, 3, 1, 1]),
}

os.makedirs(OUT, exist_ok=True)
for name, (w, h, tools, srs, qi, qp, qb, lc, kinds) in SEEDS.items():
    data = bytes([w, h, tools, srs, qi, qp, qb, lc]) + bytes(kinds) + bytes(range(0, 256, 7))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
