/*
 * Expands compact code lists into lookup tables for the variable-length codes of H.261 and reads
 * symbols from a bit stream through them. A decoding call takes a fixed number of lookahead bits,
 * indexes a table with them and gives back the bits past the code word; for long codes it reads
 * further bits instead. The encoding tables hold a code value and a bit length per symbol.
 * H261HUFF_InitTables builds one record for one role, the first TCOEFF table before the second,
 * because the second points into it. H261HUFF_KillTables releases the record together with its
 * tables.
 */
#include "codecs/image/h26x/h261/h261_vlc.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/h261/h261_alloc.h"
#include "codecs/image/h26x/h261/h261_stream.h"

namespace {

// The code lists: a count N, then N + 1 triplets (symbol, top index, spare bits). Triplet i
// claims the lookahead values from its top index down to the next triplet's top index (not
// included); the last triplet only ends the one before it.
// clang-format off
constexpr int16_t kDecMType[] = {10,
    2, 1023, 9, 8, 511, 8, 7, 255, 7, 0, 127, 6,
    3, 63, 5, 9, 31, 4, 1, 15, 3, 5, 7, 2,
    4, 3, 1, 6, 1, 0,
    0, 0, 0};
// Indexed by nine bits of lookahead. The first triplet claims 511 down to 448 for CBP 60, the
// values that begin with '111'. The code has 3 bits, so 6 are spare, and entry 60 of kEncCBP
// agrees with value 7, length 3.
constexpr int16_t kDecCBP[] = {63,
    60, 511, 6, 4, 447, 5, 8, 415, 5, 16, 383, 5,
    32, 351, 5, 12, 319, 4, 48, 303, 4, 20, 287, 4,
    40, 271, 4, 28, 255, 4, 44, 239, 4, 52, 223, 4,
    56, 207, 4, 1, 191, 4, 61, 175, 4, 2, 159, 4,
    62, 143, 4, 24, 127, 3, 36, 119, 3, 3, 111, 3,
    63, 103, 3, 5, 95, 2, 9, 91, 2, 17, 87, 2,
    33, 83, 2, 6, 79, 2, 10, 75, 2, 18, 71, 2,
    34, 67, 2, 7, 63, 1, 11, 61, 1, 19, 59, 1,
    35, 57, 1, 13, 55, 1, 49, 53, 1, 21, 51, 1,
    41, 49, 1, 14, 47, 1, 50, 45, 1, 22, 43, 1,
    42, 41, 1, 15, 39, 1, 51, 37, 1, 23, 35, 1,
    43, 33, 1, 25, 31, 1, 37, 29, 1, 26, 27, 1,
    38, 25, 1, 29, 23, 1, 45, 21, 1, 53, 19, 1,
    57, 17, 1, 30, 15, 1, 46, 13, 1, 54, 11, 1,
    58, 9, 1, 31, 7, 0, 47, 6, 0, 55, 5, 0,
    59, 4, 0, 27, 3, 0, 39, 2, 0,
    0, 1, 0};
// The list stops above 5, so entries 0..5 stay invalid. H261HUFF_decodeMBA resolves those
// lookaheads itself, since their codes are longer than eight bits.
constexpr int16_t kDecMBA[] = {15,
    1, 255, 7, 2, 127, 5, 3, 95, 5, 4, 63, 4,
    5, 47, 4, 6, 31, 3, 7, 23, 3, 8, 15, 1,
    9, 13, 1, 10, 11, 0, 11, 10, 0, 12, 9, 0,
    13, 8, 0, 14, 7, 0, 15, 6, 0,
    0, 5, 0};
// Claims the same ranges as kDecMBA with other symbols. Differences are modulo 32, so 31 stands
// for -1 and owns 127 down to 96, the code '011'.
constexpr int16_t kDecMVD[] = {15,
    0, 255, 7, 31, 127, 5, 1, 95, 5, 30, 63, 4,
    2, 47, 4, 29, 31, 3, 3, 23, 3, 28, 15, 1,
    4, 13, 1, 27, 11, 0, 5, 10, 0, 26, 9, 0,
    6, 8, 0, 25, 7, 0, 7, 6, 0,
    0, 5, 0};
// A symbol such as 0x01FF is run 1, level -1. The claimed values end at 8; a lookahead below that
// starts with six zeros and is resolved by the seven short lists after kDecTC2.
constexpr int16_t kDecTC1[] = {48,
    0x00FF, 511, 6, 0x0001, 447, 6, 0x0000, 383, 7, 0x01FF, 255, 5,
    0x0101, 223, 5, 0x02FF, 191, 4, 0x0201, 175, 4, 0x00FE, 159, 4,
    0x0002, 143, 4, 0x03FF, 127, 3, 0x0301, 119, 3, 0x04FF, 111, 3,
    0x0401, 103, 3, 0x00FD, 95, 3, 0x0003, 87, 3, 0x0AFF, 79, 0,
    0x0A01, 78, 0, 0x00FB, 77, 0, 0x0005, 76, 0, 0x01FD, 75, 0,
    0x0103, 74, 0, 0x03FE, 73, 0, 0x0302, 72, 0, 0x0BFF, 71, 0,
    0x0B01, 70, 0, 0x0CFF, 69, 0, 0x0C01, 68, 0, 0x00FA, 67, 0,
    0x0006, 66, 0, 0x0DFF, 65, 0, 0x0D01, 64, 0, 0x05FF, 63, 2,
    0x0501, 59, 2, 0x01FE, 55, 2, 0x0102, 51, 2, 0x06FF, 47, 2,
    0x0601, 43, 2, 0x07FF, 39, 2, 0x0701, 35, 2, 0x08FF, 31, 1,
    0x0801, 29, 1, 0x00FC, 27, 1, 0x0004, 25, 1, 0x09FF, 23, 1,
    0x0901, 21, 1, 0x02FE, 19, 1, 0x0202, 17, 1, 0x1B01, 15, 3,
    0, 7, 0};
// Differs from kDecTC1 only at the top: without an end of block, '10' and '11' are free for run 0
// with level 1 and -1.
constexpr int16_t kDecTC2[] = {47,
    0x00FF, 511, 7, 0x0001, 383, 7, 0x01FF, 255, 5, 0x0101, 223, 5,
    0x02FF, 191, 4, 0x0201, 175, 4, 0x00FE, 159, 4, 0x0002, 143, 4,
    0x03FF, 127, 3, 0x0301, 119, 3, 0x04FF, 111, 3, 0x0401, 103, 3,
    0x00FD, 95, 3, 0x0003, 87, 3, 0x0AFF, 79, 0, 0x0A01, 78, 0,
    0x00FB, 77, 0, 0x0005, 76, 0, 0x01FD, 75, 0, 0x0103, 74, 0,
    0x03FE, 73, 0, 0x0302, 72, 0, 0x0BFF, 71, 0, 0x0B01, 70, 0,
    0x0CFF, 69, 0, 0x0C01, 68, 0, 0x00FA, 67, 0, 0x0006, 66, 0,
    0x0DFF, 65, 0, 0x0D01, 64, 0, 0x05FF, 63, 2, 0x0501, 59, 2,
    0x01FE, 55, 2, 0x0102, 51, 2, 0x06FF, 47, 2, 0x0601, 43, 2,
    0x07FF, 39, 2, 0x0701, 35, 2, 0x08FF, 31, 1, 0x0801, 29, 1,
    0x00FC, 27, 1, 0x0004, 25, 1, 0x09FF, 23, 1, 0x0901, 21, 1,
    0x02FE, 19, 1, 0x0202, 17, 1, 0x1B01, 15, 3,
    0, 7, 0};
// The sub-lists end with top index -1 instead of 0 or more, so that the last real triplet also
// claims index 0.
constexpr int16_t kDecTC1B111[] = {4,
    0x04FE, 3, 0, 0x0402, 2, 0, 0x0EFF, 1, 0, 0x0E01, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B110[] = {4,
    0x0FFF, 3, 0, 0x0F01, 2, 0, 0x01FC, 1, 0, 0x0104, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B101[] = {4,
    0x02FD, 3, 0, 0x0203, 2, 0, 0x00F9, 1, 0, 0x0007, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B100[] = {4,
    0x05FE, 3, 0, 0x0502, 2, 0, 0x10FF, 1, 0, 0x1001, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B11[] = {16,
    0x11FF, 15, 0, 0x1101, 14, 0, 0x06FE, 13, 0, 0x0602, 12, 0,
    0x00F8, 11, 0, 0x0008, 10, 0, 0x03FD, 9, 0, 0x0303, 8, 0,
    0x01FB, 7, 0, 0x0105, 6, 0, 0x12FF, 5, 0, 0x1201, 4, 0,
    0x13FF, 3, 0, 0x1301, 2, 0, 0x00F7, 1, 0, 0x0009, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B10[] = {16,
    0x14FF, 15, 0, 0x1401, 14, 0, 0x15FF, 13, 0, 0x1501, 12, 0,
    0x07FE, 11, 0, 0x0702, 10, 0, 0x02FC, 9, 0, 0x0204, 8, 0,
    0x00F6, 7, 0, 0x000A, 6, 0, 0x04FD, 5, 0, 0x0403, 4, 0,
    0x08FE, 3, 0, 0x0802, 2, 0, 0x00F5, 1, 0, 0x000B, 0, 0,
    0, -1, 0};
constexpr int16_t kDecTC1B1[] = {32,
    0x16FF, 31, 0, 0x1601, 30, 0, 0x17FF, 29, 0, 0x1701, 28, 0,
    0x18FF, 27, 0, 0x1801, 26, 0, 0x19FF, 25, 0, 0x1901, 24, 0,
    0x1AFF, 23, 0, 0x1A01, 22, 0, 0x00F4, 21, 0, 0x000C, 20, 0,
    0x00F3, 19, 0, 0x000D, 18, 0, 0x00F2, 17, 0, 0x000E, 16, 0,
    0x00F1, 15, 0, 0x000F, 14, 0, 0x01FA, 13, 0, 0x0106, 12, 0,
    0x01F9, 11, 0, 0x0107, 10, 0, 0x02FB, 9, 0, 0x0205, 8, 0,
    0x03FC, 7, 0, 0x0304, 6, 0, 0x05FD, 5, 0, 0x0503, 4, 0,
    0x09FE, 3, 0, 0x0902, 2, 0, 0x0AFE, 1, 0, 0x0A02, 0, 0,
    0, -1, 0};
// clang-format on

// The encoding lists: (code value, length) by MBA 1..34 (34 stuffing), CBP 1..63 and MVD modulo
// 32; the MTYPE lengths (every value is 1); (run, level, value without the sign bit, length with it).
constexpr uint8_t kEncMBA[35][2] = {{0, 0},   {1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},
                                    {2, 5},   {7, 7},   {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},
                                    {7, 8},   {6, 8},   {23, 10}, {22, 10}, {21, 10}, {20, 10}, {19, 10},
                                    {18, 10}, {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11}, {30, 11},
                                    {29, 11}, {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}, {15, 11}};
constexpr uint8_t kEncCBP[64][2] = {
    {0, 0},  {11, 5}, {9, 5},  {13, 6}, {13, 4}, {23, 7}, {19, 7}, {31, 8}, {12, 4}, {22, 7}, {18, 7},
    {30, 8}, {19, 5}, {27, 8}, {23, 8}, {19, 8}, {11, 4}, {21, 7}, {17, 7}, {29, 8}, {17, 5}, {25, 8},
    {21, 8}, {17, 8}, {15, 6}, {15, 8}, {13, 8}, {3, 9},  {15, 5}, {11, 8}, {7, 8},  {7, 9},  {10, 4},
    {20, 7}, {16, 7}, {28, 8}, {14, 6}, {14, 8}, {12, 8}, {2, 9},  {16, 5}, {24, 8}, {20, 8}, {16, 8},
    {14, 5}, {10, 8}, {6, 8},  {6, 9},  {18, 5}, {26, 8}, {22, 8}, {18, 8}, {13, 5}, {9, 8},  {5, 8},
    {5, 9},  {12, 5}, {8, 8},  {4, 8},  {4, 9},  {7, 3},  {10, 5}, {8, 5},  {12, 6}};
constexpr uint8_t kEncMVD[32][2] = {{1, 1},   {2, 3},   {2, 4},   {2, 5},   {6, 7},   {10, 8},  {8, 8},
                                    {6, 8},   {22, 10}, {20, 10}, {18, 10}, {34, 11}, {32, 11}, {30, 11},
                                    {28, 11}, {26, 11}, {25, 11}, {27, 11}, {29, 11}, {31, 11}, {33, 11},
                                    {35, 11}, {19, 10}, {21, 10}, {23, 10}, {7, 8},   {9, 8},   {11, 8},
                                    {7, 7},   {3, 5},   {3, 4},   {3, 3}};
constexpr uint8_t kEncMType[10] = {4, 7, 1, 5, 9, 8, 10, 3, 2, 6};
// {1, 3, 37, 9} is run 1 with level 3 or -3: InitEncTC1 stores 74 for 3 and 75 for -3, nine bits
// each. The largest value here, 39, gives at most 79 and so fits a byte.
constexpr uint8_t kEncTC1[63][4] = {
    {0, 1, 3, 3},    {0, 2, 4, 5},    {0, 3, 5, 6},    {0, 4, 6, 8},    {0, 5, 38, 9},   {0, 6, 33, 9},
    {0, 7, 10, 11},  {0, 8, 29, 13},  {0, 9, 24, 13},  {0, 10, 19, 13}, {0, 11, 16, 13}, {0, 12, 26, 14},
    {0, 13, 25, 14}, {0, 14, 24, 14}, {0, 15, 23, 14}, {1, 1, 3, 4},    {1, 2, 6, 7},    {1, 3, 37, 9},
    {1, 4, 12, 11},  {1, 5, 27, 13},  {1, 6, 22, 14},  {1, 7, 21, 14},  {2, 1, 5, 5},    {2, 2, 4, 8},
    {2, 3, 11, 11},  {2, 4, 20, 13},  {2, 5, 20, 14},  {3, 1, 7, 6},    {3, 2, 36, 9},   {3, 3, 28, 13},
    {3, 4, 19, 14},  {4, 1, 6, 6},    {4, 2, 15, 11},  {4, 3, 18, 13},  {5, 1, 7, 7},    {5, 2, 9, 11},
    {5, 3, 18, 14},  {6, 1, 5, 7},    {6, 2, 30, 13},  {7, 1, 4, 7},    {7, 2, 21, 13},  {8, 1, 7, 8},
    {8, 2, 17, 13},  {9, 1, 5, 8},    {9, 2, 17, 14},  {10, 1, 39, 9},  {10, 2, 16, 14}, {11, 1, 35, 9},
    {12, 1, 34, 9},  {13, 1, 32, 9},  {14, 1, 14, 11}, {15, 1, 13, 11}, {16, 1, 8, 11},  {17, 1, 31, 13},
    {18, 1, 26, 13}, {19, 1, 25, 13}, {20, 1, 23, 13}, {21, 1, 22, 13}, {22, 1, 31, 14}, {23, 1, 30, 14},
    {24, 1, 29, 14}, {25, 1, 28, 14}, {26, 1, 27, 14},
};
// Turns ranges into one entry per lookahead value, so that decoding is a plain index. In kDecMVD
// the triplet (31, 127, 5) is followed by top index 95, so entries 127 down to 96 get symbol 31
// and 5 spare bits. Entries that no triplet claims keep `invalid`.
template <typename Symbol>
void Expand(const int16_t* list, Symbol* symbols, int8_t* spare, int32_t entries, Symbol invalid) {
    for (int32_t i = 0; i < entries; ++i)
        symbols[i] = invalid;
    if (spare) std::memset(spare, 0, static_cast<size_t>(entries));
    const int32_t n = list[0];
    for (int32_t t = 0; t < n; ++t) {
        const int16_t* triplet = list + 1 + 3 * t;
        const int32_t top = triplet[1];
        // For the last real triplet this reads the closing one, which is why a list needs count +
        // 1 triplets.
        const int32_t end = triplet[4];  // the next triplet's top index
        for (int32_t i = top; i > end && i >= 0; --i) {
            if (i >= entries) continue;
            symbols[i] = static_cast<Symbol>(static_cast<uint16_t>(triplet[0]));
            if (spare) spare[i] = static_cast<int8_t>(triplet[2]);
        }
    }
}

template <typename T>
VYStatus NewTable(T** slot) {
    if (*slot) return kErrNone;
    *slot = static_cast<T*>(MEM_NewSysClear(static_cast<int32_t>(sizeof(T))));
    return H261AllocStatus(*slot);
}

// The pointer is cleared only after MemError reports no error, so a table whose release failed
// stays reachable for another H261HUFF_KillTables call.
template <typename T>
VYStatus KillTable(T*& table) {
    if (table == nullptr) return kErrNone;
    MEM_Dispose(table);
    if (const VYStatus err = MemError()) return err;
    table = nullptr;
    return kErrNone;
}

// The sub-tables get no spare bits because their index ends exactly where the code ends: two more
// bits after '000000101' complete 11, four after '000000011' complete 13, and five after
// '000000001' complete 14.
VYStatus InitDecodeT1(H261VLCTables* v) {
    if (const VYStatus err = NewTable(&v->tc1Decode)) return err;
    H261TC1Decode* t = v->tc1Decode;
    H261HUFF_InitShortTable(kDecTC1, t->symbol, t->spare, 512);
    H261HUFF_InitShortTable(kDecTC1B111, t->b111, nullptr, 4);
    H261HUFF_InitShortTable(kDecTC1B110, t->b110, nullptr, 4);
    H261HUFF_InitShortTable(kDecTC1B101, t->b101, nullptr, 4);
    H261HUFF_InitShortTable(kDecTC1B100, t->b100, nullptr, 4);
    H261HUFF_InitShortTable(kDecTC1B11, t->b11, nullptr, 16);
    H261HUFF_InitShortTable(kDecTC1B10, t->b10, nullptr, 16);
    H261HUFF_InitShortTable(kDecTC1B1, t->b1, nullptr, 32);
    return kErrNone;
}

VYStatus InitDecodeT2(H261VLCTables* v) {
    if (const VYStatus err = NewTable(&v->tc2Decode)) return err;
    H261TC2Decode* t = v->tc2Decode;
    H261HUFF_InitShortTable(kDecTC2, t->symbol, t->spare, 512);
    // The long codes are shared; a decoder builds the first table before this one.
    const H261TC1Decode* t1 = v->tc1Decode;
    if (t1) {
        // These pointers lead into tc1Decode and own nothing, so that table must live as long as
        // this one. DecodeTC fixes the order by taking sub(7 - v) for lookahead v: 7 reaches b111
        // and 1 reaches b1.
        t->sub[0] = t1->b111;
        t->sub[1] = t1->b110;
        t->sub[2] = t1->b101;
        t->sub[3] = t1->b100;
        t->sub[4] = t1->b11;
        t->sub[5] = t1->b10;
        t->sub[6] = t1->b1;
    }
    return kErrNone;
}

// N fixes both the table size and the lookahead width: 1024 entries need 10 bits, 512 need 9 and
// 256 need 8. A reader must fetch exactly that many bits before indexing.
template <int32_t N>
VYStatus InitByteDecode(H261ByteDecode<N>** slot, const int16_t* list) {
    if (const VYStatus err = NewTable(slot)) return err;
    H261HUFF_InitCharTable(list, (*slot)->symbol, (*slot)->spare, N);
    return kErrNone;
}

// M comes from the list and must not exceed N. kEncMBA has 35 rows for a table of 36, so the start
// code's entry is not written. `first` skips the unused row 0 of MBA and CBP; MVD begins at 0,
// because a zero difference has the code '1'.
template <int32_t N, int32_t M>
VYStatus InitByteEncode(H261ByteEncode<N>** slot, const uint8_t (&list)[M][2], int32_t first) {
    if (const VYStatus err = NewTable(slot)) return err;
    for (int32_t i = first; i < M; ++i) {
        (*slot)->code[i] = list[i][0];
        (*slot)->length[i] = list[i][1];
    }
    return kErrNone;
}

VYStatus InitEncMType(H261VLCTables* v) {
    if (const VYStatus err = NewTable(&v->mtypeEncode)) return err;
    for (int32_t m = 0; m < 10; ++m) {
        v->mtypeEncode->code[m] = 1;  // every MTYPE code is zeros ending in a one
        v->mtypeEncode->length[m] = kEncMType[m];
    }
    return kErrNone;
}

// Puts the escape everywhere and then overwrites the listed pairs, so an encoder can look up any
// run 0..63 and level -128..127 without asking first whether a code exists.
VYStatus InitEncTC1(H261VLCTables* v) {
    if (const VYStatus err = NewTable(&v->tc1Encode)) return err;
    H261TC1Encode* t = v->tc1Encode;
    std::memset(t->code, 1, sizeof t->code);
    std::memset(t->length, 6, sizeof t->length);
    for (int32_t r = 0; r < 64; ++r) {
        // The row pointer stands in the middle of its 256 entries, so a negative level is simply a
        // negative index. It refers to this same allocation; a byte copy of the table would still
        // point into the old one.
        t->codeRow[r] = t->code[r] + 128;
        t->lengthRow[r] = t->length[r] + 128;
    }
    for (const auto& e : kEncTC1) {
        const int32_t run = e[0], level = e[1], value = e[2], length = e[3];
        // The sign is the last bit of the code word, hence the doubling. Run 0, level 1 has value
        // 3: level 1 becomes '110' and -1 becomes '111'. The listed length 3 already counts the
        // sign.
        t->codeRow[run][level] = static_cast<uint8_t>(2 * value);
        t->codeRow[run][-level] = static_cast<uint8_t>(2 * value + 1);
        t->lengthRow[run][level] = static_cast<uint8_t>(length);
        t->lengthRow[run][-level] = static_cast<uint8_t>(length);
    }
    return kErrNone;
}

VYStatus InitEncTC2(H261VLCTables* v) {
    if (const VYStatus err = NewTable(&v->tc2Encode)) return err;
    H261TC2Encode* t = v->tc2Encode;
    const H261TC1Encode* t1 = v->tc1Encode;
    if (t1 == nullptr) return kErrNone;  // an encoder builds the first table before this one
    std::memcpy(t->code, t1->code[0], 256);
    std::memcpy(t->length, t1->length[0], 256);
    // Two bits suffice here because no end of block competes for '10'. Only row 0 differs, so it
    // is a copy; the other rows stay the property of tc1Encode, which must outlive their use.
    t->code[128 + 1] = 2;
    t->code[128 - 1] = 3;
    t->length[128 + 1] = 2;
    t->length[128 - 1] = 2;
    t->codeRow[0] = t->code + 128;
    t->lengthRow[0] = t->length + 128;
    for (int32_t r = 1; r < 64; ++r) {
        t->codeRow[r] = t1->codeRow[r];
        t->lengthRow[r] = t1->lengthRow[r];
    }
    return kErrNone;
}

// A TCOEFF symbol: a long code through its sub-table, the others by the lookahead.
template <typename SubTables>
int32_t DecodeTC(H261Stream* s, const uint16_t* symbols, const int8_t* spare, const SubTables& sub) {
    // A value of 8 or more has a one among its first six bits, and its code word ends within these
    // nine. Below 8 the code continues, so nothing is given back and more bits are read.
    const uint32_t v = H261_GetBits(s, 9);
    if (v >= 8) {
        // For the bits 110xxxxxx the index lies in 384..447 and the symbol is 0x0001 with 6 spare
        // bits, so three bits stay consumed.
        H261_GiveBack(s, spare[v]);
        // The cast turns the invalid mark 0xFFFF into -1. Listed symbols cannot become negative,
        // as their runs end at 27.
        return static_cast<int16_t>(symbols[v]);
    }
    // Run 0, level 7 is the 11-bit code 00000010100. Its first nine bits give v = 5, the last two
    // give index 0 of b101, and that entry is 0x0007.
    switch (v) {
        case 1:
            return static_cast<int16_t>(sub(6)[H261_GetBits(s, 5)]);
        case 2:
            return static_cast<int16_t>(sub(5)[H261_GetBits(s, 4)]);
        case 3:
            return static_cast<int16_t>(sub(4)[H261_GetBits(s, 4)]);
        case 4:
            return static_cast<int16_t>(sub(3)[H261_GetBits(s, 2)]);
        case 5:
            return static_cast<int16_t>(sub(2)[H261_GetBits(s, 2)]);
        case 6:
            return static_cast<int16_t>(sub(1)[H261_GetBits(s, 2)]);
        case 7:
            return static_cast<int16_t>(sub(0)[H261_GetBits(s, 2)]);
        default:
            return -1;
    }
}

}  // namespace

void H261HUFF_InitShortTable(const int16_t* list, uint16_t* symbols, int8_t* spare, int32_t entries) {
    Expand<uint16_t>(list, symbols, spare, entries, 0xFFFF);
}

void H261HUFF_InitCharTable(const int16_t* list, uint8_t* symbols, int8_t* spare, int32_t entries) {
    Expand<uint8_t>(list, symbols, spare, entries, kH261InvalidCode);
}

// A record already in the slot is kept as it is, and a role other than the two gives a record
// without tables. After an error the slot keeps what was built so far, so that H261HUFF_KillTables
// can release it.
VYStatus H261HUFF_InitTables(H261VLCTables** slot, int32_t role) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewTable(slot)) return err;
    H261VLCTables* v = *slot;
    if (role == kH261DecodeRole) {
        // InitDecodeT2 takes its sub-table pointers from this table and leaves them unset if it
        // does not exist yet.
        if (const VYStatus err = InitDecodeT1(v)) return err;
        if (const VYStatus err = InitDecodeT2(v)) return err;
        if (const VYStatus err = InitByteDecode(&v->mtypeDecode, kDecMType)) return err;
        if (const VYStatus err = InitByteDecode(&v->cbpDecode, kDecCBP)) return err;
        if (const VYStatus err = InitByteDecode(&v->mbaDecode, kDecMBA)) return err;
        if (const VYStatus err = InitByteDecode(&v->mvdDecode, kDecMVD)) return err;
    } else if (role == kH261EncodeRole) {
        if (const VYStatus err = InitEncMType(v)) return err;
        if (const VYStatus err = InitByteEncode(&v->mbaEncode, kEncMBA, 1)) return err;
        if (const VYStatus err = InitByteEncode(&v->cbpEncode, kEncCBP, 1)) return err;
        if (const VYStatus err = InitByteEncode(&v->mvdEncode, kEncMVD, 0)) return err;
        if (const VYStatus err = InitEncTC1(v)) return err;
        if (const VYStatus err = InitEncTC2(v)) return err;
    }
    return kErrNone;
}

// One list serves both roles, since KillTable passes over null tables. The first error in it ends
// the call with the record still in the slot; tables already released are null by then, so another
// call continues where this one stopped.
VYStatus H261HUFF_KillTables(H261VLCTables** slot) {
    H261VLCTables* v = *slot;
    if (v == nullptr) return kErrNone;
    if (const VYStatus err = KillTable(v->tc1Decode)) return err;
    if (const VYStatus err = KillTable(v->tc2Decode)) return err;
    if (const VYStatus err = KillTable(v->mtypeDecode)) return err;
    if (const VYStatus err = KillTable(v->cbpDecode)) return err;
    if (const VYStatus err = KillTable(v->mbaDecode)) return err;
    if (const VYStatus err = KillTable(v->mvdDecode)) return err;
    if (const VYStatus err = KillTable(v->mtypeEncode)) return err;
    if (const VYStatus err = KillTable(v->mbaEncode)) return err;
    if (const VYStatus err = KillTable(v->cbpEncode)) return err;
    if (const VYStatus err = KillTable(v->mvdEncode)) return err;
    if (const VYStatus err = KillTable(v->tc1Encode)) return err;
    if (const VYStatus err = KillTable(v->tc2Encode)) return err;
    MEM_Dispose(v);
    *slot = nullptr;
    return kErrNone;
}

int32_t H261HUFF_decodeTC1(H261Stream* s, const H261TC1Decode* t) {
    const uint16_t* const sub[7] = {t->b111, t->b110, t->b101, t->b100, t->b11, t->b10, t->b1};
    return DecodeTC(s, t->symbol, t->spare, [&](int32_t i) { return sub[i]; });
}

int32_t H261HUFF_decodeTC2(H261Stream* s, const H261TC2Decode* t) {
    return DecodeTC(s, t->symbol, t->spare, [&](int32_t i) { return t->sub[i]; });
}

int32_t H261HUFF_decodeMBA(H261Stream* s, const H261ByteDecode<256>* t) {
    const uint32_t v = H261_GetBits(s, 8);
    if (v > 5) {
        H261_GiveBack(s, t->spare[v]);
        return t->symbol[v];
    }
    switch (v) {
        case 0:
            return H261_GetBits(s, 8) == 1 ? kH261MBAStartCode : -1;
        case 1:
            return H261_GetBits(s, 3) == 7 ? kH261MBAStuffing : -1;
        case 3:
            return 33 - static_cast<int32_t>(H261_GetBits(s, 3));
        // Two code lengths share this prefix. Final bits 000 to 011 complete 11-bit codes for 25
        // down to 22. From 100 on the code has only 10 bits, so the third bit goes back: 10x is 21
        // and 11x is 20.
        case 4: {
            const int32_t w = static_cast<int32_t>(H261_GetBits(s, 3));
            if (w <= 3) return 25 - w;
            H261_GiveBack(s, 1);
            return w <= 5 ? 21 : 20;
        }
        case 5:
            return 19 - static_cast<int32_t>(H261_GetBits(s, 2));
        default:
            return -1;
    }
}

// Splits the lookahead as H261HUFF_decodeMBA does, but the long codes mostly alternate between a
// difference and its negative modulo 32, so small tables replace the subtraction.
int32_t H261HUFF_decodeMVD(H261Stream* s, const H261ByteDecode<256>* t) {
    const uint32_t v = H261_GetBits(s, 8);
    if (v > 5) {
        H261_GiveBack(s, t->spare[v]);
        return t->symbol[v];
    }
    switch (v) {
        case 3: {
            static constexpr int8_t kLong[8] = {-1, 16, 15, 17, 14, 18, 13, 19};
            return kLong[H261_GetBits(s, 3)];
        }
        case 4: {
            // w = 1 gives 20, which is -12 modulo 32. From 4 on the code has 10 bits and the last
            // bit read goes back.
            const int32_t w = static_cast<int32_t>(H261_GetBits(s, 3));
            static constexpr int8_t kLong[4] = {12, 20, 11, 21};
            if (w <= 3) return kLong[w];
            H261_GiveBack(s, 1);
            return w <= 5 ? 10 : 22;
        }
        case 5: {
            static constexpr int8_t kLong[4] = {9, 23, 8, 24};
            return kLong[H261_GetBits(s, 2)];
        }
        default:
            return -1;
    }
}
