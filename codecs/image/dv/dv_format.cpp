/*
 * Builds at compile time the constant tables that place, decode and scale DV data, and looks up
 * systems by component subtype or by flags. The macroblock tables come from two five-entry shuffle
 * arrays and a placement rule per sampling, and the system list points at them, so one lookup
 * leads from a subtype to its frame size and block positions. The code table expands the header's
 * run/amplitude list so that one index resolves a code of up to 13 bits. All of it is constant
 * data, so no initialisation call or order is needed.
 */
#include "codecs/image/dv/dv_format.h"

namespace {

// ---- Macroblock placement ---------------------------------------------------------------

constexpr int kSuperBlockColumn[5] = {2, 1, 3, 0, 4};
// Steps count super-block rows and wrap at the number of sequences. They are distinct and below
// 10, so the five macroblocks of a segment come from five different super-block rows. Sequence 9
// of 10 with i = 1 gives (9 + 6) % 10 = 5.
constexpr int kSuperBlockRowStep[5] = {2, 6, 8, 0, 4};

// Row inside the super block and absolute column of macroblock k of super-block column sbc.
constexpr void Place411(int sbc, int k, int* row, int* column) {
    // A super block holds 27 macroblocks in columns of six, so neighbours share a column: super
    // block 0 ends with rows 0 to 2 of column 4 and super block 1 starts with rows 3 to 5 of it.
    // Super blocks 2 and 3 share column 13 in the same way.
    constexpr int start[5] = {0, 4, 9, 13, 18};
    if (sbc == 0 || sbc == 2 || sbc == 4) {
        if (k < 24) {
            const int c = k / 6;
            *column = start[sbc] + c;
            *row = (c % 2 == 0) ? k % 6 : 5 - k % 6;
        } else if (sbc == 4) {
            *column = 22;  // the right-edge macroblocks, two macroblock rows each
            *row = 2 * (k - 24);
        } else {
            *column = start[sbc] + 4;
            *row = k - 24;
        }
    } else if (k < 3) {
        *column = start[sbc];
        *row = 3 + k;
    } else {
        const int c = (k - 3) / 6;
        *column = start[sbc] + 1 + c;
        *row = (c % 2 == 0) ? 5 - (k - 3) % 6 : (k - 3) % 6;
    }
}

// Nine columns of three, walked down and up in turn: k = 5 gives c = 1 and row 2 - 2 = 0, next to
// k = 6 at row 0 of column 2.
constexpr void Place9x3(int sbc, int k, int* row, int* column) {
    const int c = k / 3;
    *column = 9 * sbc + c;
    *row = (c % 2 == 0) ? k % 3 : 2 - k % 3;
}

constexpr mbpStruct BuildPositions(DVSampling sampling, int sequences) {
    mbpStruct t{};
    for (int s = 0; s < sequences; ++s) {
        for (int i = 0; i < 5; ++i) {
            const int r = (s + kSuperBlockRowStep[i]) % sequences;
            // For s = 0 and i = 0 the base row is 6 in 4:2:0 and 12 otherwise. With 10 sequences
            // the last two rows of sbBaseRow stay zero.
            t.sbBaseRow[s][i] = static_cast<UInt8>(sampling == DVSampling::k420 ? 3 * r : 6 * r);
        }
    }
    for (int k = 0; k < 27; ++k) {
        for (int i = 0; i < 5; ++i) {
            int row = 0, column = 0;
            if (sampling == DVSampling::k411)
                Place411(kSuperBlockColumn[i], k, &row, &column);
            else
                Place9x3(kSuperBlockColumn[i], k, &row, &column);
            t.mbRowCol[5 * k + i][0] = static_cast<UInt8>(row);
            t.mbRowCol[5 * k + i][1] = static_cast<UInt8>(column);
        }
    }
    return t;
}

// ---- Variable-length code ----------------------------------------------------------------

struct VLCTable {
    UInt16 e[kDVVLCTableSize];
};

constexpr const DVRunAmpCode (&kCodes)[kDVRunAmpCodeCount] = kDVRunAmpCodeList;

// The mask keeps the amplitude as six two's-complement bits, so a reader must sign-extend it:
// Entry(-1, 0, 3) is 63 << 10 | 3 = 0xFC03.
constexpr UInt16 Entry(int amp, int run, int length) {
    return static_cast<UInt16>((static_cast<unsigned>(amp) & 63) << 10 | run << 4 | length);
}

// Fills the entries a code of `length` bits (value `code`) owns, at its level.
constexpr void Fill(VLCTable& t, UInt32 code, int length, UInt16 entry) {
    // Dropping the 1111 prefix leaves at most 9 of 13 bits as the index. Other codes stay below
    // 480, since nine bits that do not start with 1111 end at 0x1DF. The escape for run 63 lands
    // on 480 + 0x1BF = 927, the last entry.
    if (length >= 4 && (code >> (length - 4)) == 0xF) {
        const int restLength = length - 4;
        const UInt32 rest = code & ((1u << restLength) - 1);
        const UInt32 first = 480 + (rest << (9 - restLength));
        for (UInt32 i = 0; i < (1u << (9 - restLength)); ++i) t.e[first + i] = entry;
    } else {
        // Each 9-bit window that starts with the code gets the same entry: the 6-bit code 0x28
        // fills 320 to 327, whatever the three bits after it.
        const UInt32 first = code << (9 - length);
        for (UInt32 i = 0; i < (1u << (9 - length)); ++i) t.e[first + i] = entry;
    }
}

constexpr VLCTable BuildVLC() {
    VLCTable t{};
    for (const DVRunAmpCode& c : kCodes) {
        if (c.amp == 0) {
            Fill(t, c.code, c.length, Entry(0, c.run, c.length));
        } else {
            // The sign bit follows the code and counts in the length. Run 0 with amplitude 1 is
            // 00, so 000 fills entries 0 to 63 with +1 and 001 fills 64 to 127 with -1.
            const int length = c.length + 1;
            Fill(t, static_cast<UInt32>(c.code) << 1, length, Entry(c.amp, c.run, length));
            Fill(t, static_cast<UInt32>(c.code) << 1 | 1, length, Entry(-c.amp, c.run, length));
        }
    }
    // 1111110 and a 6-bit run: that run with amplitude 0.
    for (int run = 0; run < 64; ++run) Fill(t, 0x7Eu << 6 | run, 13, Entry(0, run, 13));
    return t;
}

constexpr VLCTable kVLC = BuildVLC();

// ---- Scan orders ----------------------------------------------------------------------------

constexpr UInt8 kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr UInt8 kScan248[64] = {0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49,
                                10, 42, 3,  35, 4,  36, 11, 43, 18, 50, 25, 57, 26, 58, 19, 51,
                                12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59, 28, 60, 21, 53,
                                14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};

// Areas are cut by scan index, not by position. Index 6 of the 8x8 scan is position 3 in area 1,
// which BuildScan packs as 1 << 6 | 3 = 0x43.
constexpr int ScanArea(int n) { return n < 6 ? 0 : n < 21 ? 1 : n < 43 ? 2 : 3; }

struct ScanTable {
    UInt8 e[128];
};
constexpr ScanTable BuildScan() {
    ScanTable t{};
    for (int n = 0; n < 64; ++n) {
        t.e[n] = static_cast<UInt8>(ScanArea(n) << 6 | kZigZag8x8[n]);
        t.e[64 + n] = static_cast<UInt8>(ScanArea(n) << 6 | kScan248[n]);
    }
    return t;
}
constexpr ScanTable kScan = BuildScan();

}  // namespace

constinit const mbpStruct mbpTablesSD_525_60_411 = BuildPositions(DVSampling::k411, 10);
constinit const mbpStruct mbpTablesSD_625_50_420 = BuildPositions(DVSampling::k420, 12);
constinit const mbpStruct mbpTablesSD_625_50_411 = BuildPositions(DVSampling::k411, 12);
constinit const mbpStruct mbpTablesSD_525_60_422 = BuildPositions(DVSampling::k422, 10);
constinit const mbpStruct mbpTablesSD_625_50_422 = BuildPositions(DVSampling::k422, 12);

const UInt16 (&VLCLookupTable)[kDVVLCTableSize] = kVLC.e;
const UInt8 (&sgkZigZagToDirectAreaArray)[128] = kScan.e;
const DVRunAmpCode (&kDVRunAmpCodes)[kDVRunAmpCodeCount] = kCodes;

// DV_SEG(5) is block 25, stored as 1 << 4 | 10 = 0x1A. Under the Place9x3 layout each group of
// nine is one macroblock row of the super blocks, left to right.
const UInt8 SuperBlockIndexToAVsecVideo[27] = {
#define DV_SEG(k) static_cast<UInt8>(((5 * (k)) / 15) << 4 | ((5 * (k)) % 15))
    DV_SEG(0),  DV_SEG(5),  DV_SEG(6),  DV_SEG(11), DV_SEG(12), DV_SEG(17), DV_SEG(18), DV_SEG(23), DV_SEG(24),
    DV_SEG(1),  DV_SEG(4),  DV_SEG(7),  DV_SEG(10), DV_SEG(13), DV_SEG(16), DV_SEG(19), DV_SEG(22), DV_SEG(25),
    DV_SEG(2),  DV_SEG(3),  DV_SEG(8),  DV_SEG(9),  DV_SEG(14), DV_SEG(15), DV_SEG(20), DV_SEG(21), DV_SEG(26),
#undef DV_SEG
};

// The lowest hex digit belongs to area 0: 0x5667 shifts area 0 by 7, areas 1 and 2 by 6 and area 3
// by 5.
const UInt16 QuantClassToShiftList[16][4] = {
    {0x5667, 0x4556, 0x4455, 0x3344}, {0x5667, 0x5566, 0x4455, 0x3445}, {0x6677, 0x5566, 0x4556, 0x3445},
    {0x6677, 0x5667, 0x4556, 0x4455}, {0x6778, 0x5667, 0x5566, 0x4455}, {0x6778, 0x6677, 0x5566, 0x4556},
    {0x7788, 0x6677, 0x5667, 0x4556}, {0x7788, 0x6778, 0x5667, 0x5566}, {0x7888, 0x6778, 0x6677, 0x5566},
    {0x8888, 0x7788, 0x6677, 0x5667}, {0x8888, 0x7788, 0x6778, 0x5667}, {0x8888, 0x7888, 0x6778, 0x6677},
    {0x8888, 0x8888, 0x7788, 0x6677}, {0x8888, 0x8888, 0x7788, 0x6777}, {0x8888, 0x8888, 0x7888, 0x7777},
    {0x8888, 0x8888, 0x8888, 0x7777},
};

alignas(16) const UInt16 sgkWeight8x8Array[64] = {
    16384, 11585, 11585, 10703, 9362,  11327, 13985, 15760, 11585, 16384, 16384, 15137, 13240,
    16019, 19777, 22289, 11585, 16384, 16384, 15137, 13240, 16019, 19777, 22289, 10703, 15137,
    15137, 13985, 12232, 14799, 18272, 20592, 9362,  13240, 13240, 12232, 10700, 12945, 15982,
    18012, 11327, 16019, 16019, 14799, 12945, 15662, 19336, 21792, 13985, 19777, 19777, 18272,
    15982, 19336, 23873, 26905, 15760, 22289, 22289, 20592, 18012, 21792, 26905, 30321,
};

// Rows 4 to 7 repeat rows 0 to 3 except for their first entry, which is 8192 where position 0 has
// 16384. The 2-4-8 scan pairs the same halves, visiting position p and then p + 32.
alignas(16) const UInt16 sgkWeight2x4x8Array[64] = {
    16384, 11585, 11585, 10703, 9362,  11327, 13985, 15760, 11585, 16384, 16384, 15137, 13240,
    16019, 19777, 22289, 9362,  13240, 13240, 12232, 10700, 12945, 15982, 18012, 5793,  8192,
    8192,  7568,  6620,  8009,  9889,  11144, 8192,  11585, 11585, 10703, 9362,  11327, 13985,
    15760, 11585, 16384, 16384, 15137, 13240, 16019, 19777, 22289, 9362,  13240, 13240, 12232,
    10700, 12945, 15982, 18012, 5793,  8192,  8192,  7568,  6620,  8009,  9889,  11144,
};

namespace {
constexpr DVSystem kSystems[] = {
    {FourCC("dvc "), 0x00, 1, 10, 120000, &mbpTablesSD_525_60_411, -19107},
    {FourCC("dvcp"), 0x05, 1, 12, 144000, &mbpTablesSD_625_50_420, -19091},
    {FourCC("dvpp"), 0x04, 1, 12, 144000, &mbpTablesSD_625_50_411, -18068},
    {FourCC("dv5n"), 0x02, 2, 10, 240000, &mbpTablesSD_525_60_422, -18065},
    {FourCC("dv5p"), 0x06, 2, 12, 288000, &mbpTablesSD_625_50_422, -18064},
};
constexpr DVSystem kNoSystem = {0, kDVUnknownSystem, 0, 0, 0, nullptr, 0};
}  // namespace

const DVSystem& DVSystemForSubtype(OSType subtype) {
    for (const DVSystem& s : kSystems)
        if (s.subtype == subtype) return s;
    return kNoSystem;
}

// The mask drops the processor flags, so 0x44 still finds 'dvpp'. Flags of 0 name 'dvc ', while
// 0x07, the value of the unknown system, matches no entry.
OSType DVSubtypeForFlags(UInt8 flags) {
    for (const DVSystem& s : kSystems)
        if (s.flags == (flags & 0x07)) return s.subtype;
    return 0;
}
