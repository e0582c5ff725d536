#include "codecs/h264/bitstream/mb_layer_write.h"

#include "codecs/h264/bitstream/cavlc_tables.h"

namespace h264 {

const uint8_t table_to_value[5] = {1, 3, 15, 3, 1};
const uint8_t table_to_length[5] = {1, 2, 4, 6, 2};
const uint16_t Square_vlc_inc_Table[6] = {0, 9, 36, 144, 576, 2304};

void PushMbLayer_MbSkipRun(BitStream* bs, uint32_t run) {
    WriteUE(bs, run);
}

namespace {

// The levels of a block, highest position first.
struct Scan {
    int total = 0;       // TotalCoeff
    int t1 = 0;          // TrailingOnes
    int totalZeros = 0;  // zeros below the last non-zero level
    int level[16];       // from the highest position down
    int run[16];         // zeros right below each of those levels
};

Scan ScanBlock(const int16_t* levels, int maxNumCoeff) {
    Scan s;
    int last = -1;
    for (int i = maxNumCoeff - 1; i >= 0; --i) {
        if (levels[i] == 0) continue;
        if (last < 0) last = i;
        s.level[s.total++] = levels[i];
    }
    // Runs: zeros between each level and the next lower one.
    int k = 0, zeros = 0;
    for (int i = last; i >= 0; --i) {
        if (levels[i] != 0) {
            if (k > 0) s.run[k - 1] = zeros;
            ++k;
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    if (k > 0) s.run[k - 1] = zeros;  // below the lowest level: not coded
    s.totalZeros = last + 1 - s.total;
    while (s.t1 < s.total && s.t1 < 3 && (s.level[s.t1] == 1 || s.level[s.t1] == -1))
        ++s.t1;
    return s;
}

// level_prefix and the bits of level_suffix of one levelCode.
struct LevelBits {
    int prefix;
    int suffixLength;
    uint32_t suffix;
};

LevelBits LevelCode(int levelCode, int s) {
    if (s == 0) {
        if (levelCode <= 13) return {levelCode, 0, 0};
        if (levelCode <= 29) return {14, 4, static_cast<uint32_t>(levelCode - 14)};
    } else if ((levelCode >> s) <= 14) {
        const int p = levelCode >> s;
        return {p, s, static_cast<uint32_t>(levelCode - (p << s))};
    }
    const int base = levelCode - (15 << s) - (s == 0 ? 15 : 0);
    if (base < 4096) return {15, 12, static_cast<uint32_t>(base)};
    for (int p = 16;; ++p) {
        const int64_t v = int64_t{base} - (int64_t{1} << (p - 3)) + 4096;
        if (v >= 0 && v < (int64_t{1} << (p - 3))) return {p, p - 3, static_cast<uint32_t>(v)};
    }
}

}  // namespace

int PushMbLayer_ResidualBlockCAVLC(int tableNumber, const int16_t* levels, int maxNumCoeff, int* totalCoeff,
                                   BitStream* bs) {
    const Scan s = ScanBlock(levels, maxNumCoeff);
    *totalCoeff = s.total;
    const int table = tableNumber < 0 || tableNumber > 4 ? 4 : tableNumber;
    if (s.total == 0) {
        WriteBits(bs, table_to_value[table], table_to_length[table]);
        return table_to_length[table];
    }
    int bits = 0;
    int length;
    unsigned code;
    CAVLC_coeff_token_comp(table, s.total, s.t1, &length, &code);
    WriteBits(bs, code, static_cast<unsigned>(length));
    bits += length;
    for (int i = 0; i < s.t1; ++i)
        WriteBits(bs, s.level[i] < 0 ? 1 : 0, 1);
    bits += s.t1;
    int suffixLength = s.total > 10 && s.t1 < 3 ? 1 : 0;
    for (int i = s.t1; i < s.total; ++i) {
        const int level = s.level[i];
        int levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == s.t1 && s.t1 < 3) levelCode -= 2;
        const LevelBits l = LevelCode(levelCode, suffixLength);
        // level_prefix zeros and a one, then the suffix, each within one write.
        if (l.prefix >= 16) {
            WriteBits(bs, 0, 16);
            WriteBits(bs, 1, static_cast<unsigned>(l.prefix - 16 + 1));
        } else {
            WriteBits(bs, 1, static_cast<unsigned>(l.prefix + 1));
        }
        if (l.suffixLength > 0) WriteBits(bs, l.suffix, static_cast<unsigned>(l.suffixLength));
        bits += l.prefix + 1 + l.suffixLength;
        if (suffixLength == 0) suffixLength = 1;
        const int magnitude = level < 0 ? -level : level;
        if (suffixLength < 6 && magnitude > (3 << (suffixLength - 1))) ++suffixLength;
    }
    int zerosLeft = s.totalZeros;
    if (s.total < maxNumCoeff) {
        if (maxNumCoeff == 4) {
            CAVLC_total_zeros_chromaDC_comp(s.total, zerosLeft, &length, &code);
        } else {
            CAVLC_total_zeros_comp(s.total, zerosLeft, &length, &code);
        }
        WriteBits(bs, code, static_cast<unsigned>(length));
        bits += length;
    }
    for (int i = 0; i < s.total - 1 && zerosLeft > 0; ++i) {
        CAVLC_run_before_comp(zerosLeft, s.run[i], &length, &code);
        WriteBits(bs, code, static_cast<unsigned>(length));
        bits += length;
        zerosLeft -= s.run[i];
    }
    return bits;
}

int PushMbLayer_ResidualBlockCAVLC_MeasureBits(const int16_t* levels, int maxNumCoeff) {
    const Scan s = ScanBlock(levels, maxNumCoeff);
    if (s.total == 0) return 1;
    int length;
    CAVLC_coeff_token_comp_MeasureBits(0, s.total, s.t1, &length);
    int bits = length + s.t1;
    int suffixLength = s.total > 10 && s.t1 < 3 ? 1 : 0;
    for (int i = s.t1; i < s.total; ++i) {
        const int level = s.level[i];
        int levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == s.t1 && s.t1 < 3) levelCode -= 2;
        if (suffixLength == 0) {
            bits += levelCode <= 13 ? levelCode + 1 : levelCode <= 29 ? 19 : 28;
        } else {
            bits += (levelCode >> suffixLength) <= 14 ? (levelCode >> suffixLength) + 1 + suffixLength : 28;
        }
        if (suffixLength == 0) suffixLength = 1;
        if (suffixLength < 6 && level * level > Square_vlc_inc_Table[suffixLength]) ++suffixLength;
    }
    int zerosLeft = s.totalZeros;
    if (s.total < maxNumCoeff) {
        if (maxNumCoeff == 4) {
            CAVLC_total_zeros_chromaDC_comp_MeasureBits(s.total, zerosLeft, &length);
        } else {
            CAVLC_total_zeros_comp_MeasureBits(s.total, zerosLeft, &length);
        }
        bits += length;
    }
    for (int i = 0; i < s.total - 1 && zerosLeft > 0; ++i) {
        CAVLC_run_before_comp_MeasureBits(zerosLeft, s.run[i], &length);
        bits += length;
        zerosLeft -= s.run[i];
    }
    return bits;
}

void exatrct_8x8_from_16x16(const int16_t* src, int16_t* dst, int quadrant) {
    const int16_t* from = src + 128 * (quadrant >> 1) + 8 * (quadrant & 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[8 * y + x] = from[16 * y + x];
}

}  // namespace h264
