/*
 * Turns the H.263 codes, written as strings of 0 and 1, into lookup tables for the encoder or the
 * decoder, and reads symbols from a stream through the decoder's set. A decode table holds symbols
 * followed by one give-back byte for each entry: the decoder reads a fixed number of bits, looks
 * up the symbol and returns the bits its code did not use. Codes longer than that peek go through
 * a second table or are matched by hand. Peek widths and table layouts are repeated in builders
 * and decoders, so both sides must change together.
 */
#include "codecs/image/h26x/h263/h263_vlc.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"

// --- The codes ------------------------------------------------------------------------------------

const H263TcCode kH263TcCodes[102] = {
    {0, 0, 1, "10"},           {0, 0, 2, "1111"},         {0, 0, 3, "010101"},       {0, 0, 4, "0010111"},
    {0, 0, 5, "00011111"},     {0, 0, 6, "000100101"},    {0, 0, 7, "000100100"},    {0, 0, 8, "0000100001"},
    {0, 0, 9, "0000100000"},   {0, 0, 10, "00000000111"}, {0, 0, 11, "00000000110"}, {0, 0, 12, "00000100000"},
    {0, 1, 1, "110"},          {0, 1, 2, "010100"},       {0, 1, 3, "00011110"},     {0, 1, 4, "0000001111"},
    {0, 1, 5, "00000100001"},  {0, 1, 6, "000001010000"}, {0, 2, 1, "1110"},         {0, 2, 2, "00011101"},
    {0, 2, 3, "0000001110"},   {0, 2, 4, "000001010001"}, {0, 3, 1, "01101"},        {0, 3, 2, "000100011"},
    {0, 3, 3, "0000001101"},   {0, 4, 1, "01100"},        {0, 4, 2, "000100010"},    {0, 4, 3, "000001010010"},
    {0, 5, 1, "01011"},        {0, 5, 2, "0000001100"},   {0, 5, 3, "000001010011"}, {0, 6, 1, "010011"},
    {0, 6, 2, "0000001011"},   {0, 6, 3, "000001010100"}, {0, 7, 1, "010010"},       {0, 7, 2, "0000001010"},
    {0, 8, 1, "010001"},       {0, 8, 2, "0000001001"},   {0, 9, 1, "010000"},       {0, 9, 2, "0000001000"},
    {0, 10, 1, "0010110"},     {0, 10, 2, "000001010101"}, {0, 11, 1, "0010101"},    {0, 12, 1, "0010100"},
    {0, 13, 1, "00011100"},    {0, 14, 1, "00011011"},    {0, 15, 1, "000100001"},   {0, 16, 1, "000100000"},
    {0, 17, 1, "000011111"},   {0, 18, 1, "000011110"},   {0, 19, 1, "000011101"},   {0, 20, 1, "000011100"},
    {0, 21, 1, "000011011"},   {0, 22, 1, "000011010"},   {0, 23, 1, "00000100010"}, {0, 24, 1, "00000100011"},
    {0, 25, 1, "000001010110"}, {0, 26, 1, "000001010111"}, {1, 0, 1, "0111"},       {1, 0, 2, "000011001"},
    {1, 0, 3, "00000000101"},  {1, 1, 1, "001111"},       {1, 1, 2, "00000000100"},  {1, 2, 1, "001110"},
    {1, 3, 1, "001101"},       {1, 4, 1, "001100"},       {1, 5, 1, "0010011"},      {1, 6, 1, "0010010"},
    {1, 7, 1, "0010001"},      {1, 8, 1, "0010000"},      {1, 9, 1, "00011010"},     {1, 10, 1, "00011001"},
    {1, 11, 1, "00011000"},    {1, 12, 1, "00010111"},    {1, 13, 1, "00010110"},    {1, 14, 1, "00010101"},
    {1, 15, 1, "00010100"},    {1, 16, 1, "00010011"},    {1, 17, 1, "000011000"},   {1, 18, 1, "000010111"},
    {1, 19, 1, "000010110"},   {1, 20, 1, "000010101"},   {1, 21, 1, "000010100"},   {1, 22, 1, "000010011"},
    {1, 23, 1, "000010010"},   {1, 24, 1, "000010001"},   {1, 25, 1, "0000000111"},  {1, 26, 1, "0000000110"},
    {1, 27, 1, "0000000101"},  {1, 28, 1, "0000000100"},  {1, 29, 1, "00000100100"}, {1, 30, 1, "00000100101"},
    {1, 31, 1, "00000100110"}, {1, 32, 1, "00000100111"}, {1, 33, 1, "000001011000"}, {1, 34, 1, "000001011001"},
    {1, 35, 1, "000001011010"}, {1, 36, 1, "000001011011"}, {1, 37, 1, "000001011100"}, {1, 38, 1, "000001011101"},
    {1, 39, 1, "000001011110"}, {1, 40, 1, "000001011111"},
};
// InitEncodeTC writes this code as the numbers 3 and 7, its value and length.
const char* const kH263TcEscapeBits = "0000011";

// The ninth code is stuffing: too long for the 6-bit peek, it is matched by hand in
// decodeMCBPCINTRA, and the encoder's table takes only the first eight.
const char* const kH263McbpcIntraBits[9] = {"1",      "001",    "010",    "011",      "0001",
                                            "000001", "000010", "000011", "000000001"};
// The nine-bit codes, entries 7 and 17 to 20, are matched by hand in decodeMCBPCINTER, so moving
// them means changing the numbers there.
const char* const kH263McbpcInterBits[21] = {
    "1",        "0011",      "0010",      "000101",    "011",      "0000111",   "0000110",
    "000000101", "010",      "0000101",   "0000100",   "00000101", "00011",     "00000100",
    "00000011", "0000011",   "000100",    "000000100", "000000011", "000000010", "000000001"};
const char* const kH263CbpyBits[16] = {"0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011",
                                       "00010", "000011", "0101", "1010", "0100", "1000", "0110", "11"};

namespace {

// Table 14 by row, the rows' first values running from -16 to 15.5 samples.
const char* const kMvdRows[64] = {
    "0000000000101", "0000000000111", "000000000101", "000000000111", "000000001001", "000000001011",
    "000000001101", "000000001111", "00000001001", "00000001011", "00000001101", "00000001111",
    "00000010001", "00000010011", "00000010101", "00000010111", "00000011001", "00000011011",
    "00000011101", "00000011111", "00000100001", "00000100011", "0000010011", "0000010101",
    "0000010111", "00000111", "00001001", "00001011", "0000111", "00011", "0011", "011",
    "1", "010", "0010", "00010", "0000110", "00001010", "00001000", "00000110",
    "0000010110", "0000010100", "0000010010", "00000100010", "00000100000", "00000011110", "00000011100",
    "00000011010", "00000011000", "00000010110", "00000010100", "00000010010", "00000010000", "00000001110",
    "00000001100", "00000001010", "00000001000", "000000001110", "000000001100", "000000001010",
    "000000001000", "000000000110", "000000000100", "0000000000110"};

}  // namespace

// Index k: k half-samples for k < 32, k - 64 above; the row of Table 14 whose first value it is.
const char* const kH263MvdBits[64] = {
    kMvdRows[32], kMvdRows[33], kMvdRows[34], kMvdRows[35], kMvdRows[36], kMvdRows[37], kMvdRows[38], kMvdRows[39],
    kMvdRows[40], kMvdRows[41], kMvdRows[42], kMvdRows[43], kMvdRows[44], kMvdRows[45], kMvdRows[46], kMvdRows[47],
    kMvdRows[48], kMvdRows[49], kMvdRows[50], kMvdRows[51], kMvdRows[52], kMvdRows[53], kMvdRows[54], kMvdRows[55],
    kMvdRows[56], kMvdRows[57], kMvdRows[58], kMvdRows[59], kMvdRows[60], kMvdRows[61], kMvdRows[62], kMvdRows[63],
    kMvdRows[0],  kMvdRows[1],  kMvdRows[2],  kMvdRows[3],  kMvdRows[4],  kMvdRows[5],  kMvdRows[6],  kMvdRows[7],
    kMvdRows[8],  kMvdRows[9],  kMvdRows[10], kMvdRows[11], kMvdRows[12], kMvdRows[13], kMvdRows[14], kMvdRows[15],
    kMvdRows[16], kMvdRows[17], kMvdRows[18], kMvdRows[19], kMvdRows[20], kMvdRows[21], kMvdRows[22], kMvdRows[23],
    kMvdRows[24], kMvdRows[25], kMvdRows[26], kMvdRows[27], kMvdRows[28], kMvdRows[29], kMvdRows[30], kMvdRows[31]};

// --- Building -------------------------------------------------------------------------------------

namespace {

int32_t Length(const char* bits) {
    return static_cast<int32_t>(std::strlen(bits));
}
// Leading zeros vanish in the number: 0010 and 10 both give 2. A code is complete only together
// with its Length.
uint32_t Value(const char* bits) {
    uint32_t v = 0;
    for (const char* p = bits; *p; ++p) v = 2 * v + static_cast<uint32_t>(*p - '0');
    return v;
}

// Every entry a code of L bits covers in a table read with a peek of `peek` bits: the symbol, and
// the peeked bits not belonging to the code given back.
template <typename T>
void Fill(T* values, uint8_t* giveBack, int32_t peek, uint32_t code, int32_t length, int32_t symbol) {
    // length must not exceed peek. For code 11 in a 6-bit table spare is 4, so entries 48..63 get
    // the symbol and 4 bits to give back. No code begins another, so these ranges do not overlap.
    const int32_t spare = peek - length;
    const uint32_t first = code << spare, count = 1u << spare;
    for (uint32_t i = 0; i < count; ++i) {
        values[first + i] = static_cast<T>(symbol);
        giveBack[first + i] = static_cast<uint8_t>(spare);
    }
}

template <typename T>
T* NewDecodeTable(int32_t entries) {
    // One block holds the values and, after them, one give-back byte for each entry, so disposing
    // of the values pointer releases both. Peeks that no code covers keep kH263NoCode and give
    // back 0 bits.
    auto* t = static_cast<uint8_t*>(MEM_NewSysClear(entries * static_cast<int32_t>(sizeof(T) + 1)));
    if (!t) return nullptr;
    T* values = reinterpret_cast<T*>(t);
    for (int32_t i = 0; i < entries; ++i) values[i] = static_cast<T>(kH263NoCode);
    return values;
}

template <typename T>
uint8_t* GiveBack(T* values, int32_t entries) {
    return reinterpret_cast<uint8_t*>(values + entries);
}

template <typename T>
VYStatus ShortCodeTable(T** slot, int32_t peek, const char* const* codes, size_t count) {
    const int32_t entries = 1 << peek;
    T* values = NewDecodeTable<T>(entries);
    if (!values) return kH26xNoMemory;
    *slot = values;
    for (size_t s = 0; s < count; ++s)
        if (Length(codes[s]) <= peek)  // the longer codes have their own paths in the decoders
            Fill(values, GiveBack(values, entries), peek, Value(codes[s]), Length(codes[s]), static_cast<int32_t>(s));
    return kErrNone;
}

VYStatus InitDecodeTC(int16_t** slot) {
    // The main part (10-bit peek, 1,024 entries) then the sub part (13-bit peek, 512 entries).
    auto* block = static_cast<uint8_t*>(MEM_NewSysClear(1024 * 3 + 512 * 3));
    if (!block) return kH26xNoMemory;
    // In each part the give-back bytes follow the values: main at bytes 0 and 2048, sub at 3072
    // and 4096. decodeTC repeats these offsets.
    auto* main = reinterpret_cast<int16_t*>(block);
    uint8_t* mainBack = block + 2048;
    auto* sub = reinterpret_cast<int16_t*>(block + 3072);
    uint8_t* subBack = block + 4096;
    for (int32_t i = 0; i < 1024; ++i) main[i] = kH263NoCode;
    for (int32_t i = 0; i < 512; ++i) sub[i] = kH263NoCode;
    *slot = main;
    const auto place = [&](uint32_t code, int32_t length, int32_t symbol) {
        // The first ten bits choose the part: from 34 up they contain the whole code with its
        // sign, below that up to 13 bits are needed. Code 10 with sign 0 has 3 bits, 100, and
        // fills main entries 512..639.
        const uint32_t first10 = length >= 10 ? code >> (length - 10) : code << (10 - length);
        if (first10 >= 34) {
            Fill(main, mainBack, 10, code, length, symbol);
        } else {
            // The 13-bit index of the code, less the 10-bit peeks below 34 it starts with (0..271).
            const int32_t spare = 13 - length;
            const uint32_t first = (code << spare) & 511, count = 1u << spare;
            for (uint32_t i = 0; i < count; ++i) {
                sub[first + i] = static_cast<int16_t>(symbol);
                subBack[first + i] = static_cast<uint8_t>(spare);
            }
        }
    };
    // The sign bit follows the code and is placed as part of it, so one lookup yields the sign
    // too. Run 2, last 1, level 1, negative packs to 512 + 128 + 64 + 1 = 705.
    for (const H263TcCode& c : kH263TcCodes)
        for (int32_t sign = 0; sign < 2; ++sign)
            place(Value(c.bits) * 2 + static_cast<uint32_t>(sign), Length(c.bits) + 1,
                  c.run * 256 + c.last * 128 + sign * 64 + c.level);
    // Placed once, without a sign bit: seven bits that fill sub entries 192..255.
    place(Value(kH263TcEscapeBits), Length(kH263TcEscapeBits), kH263TcEscape);
    return kErrNone;
}

VYStatus EncodeTable(uint8_t** slot, int32_t rows, const char* const* codes, size_t count) {
    // Values take the first half of the block and lengths the second. The inter table has 24 rows
    // for 21 codes, so its lengths start at byte 24 and the spare rows stay 0.
    auto* t = static_cast<uint8_t*>(MEM_NewSysClear(2 * rows));
    if (!t) return kH26xNoMemory;
    *slot = t;
    for (size_t s = 0; s < count; ++s) {
        // A byte holds even the 13-bit codes, because their ones lie at the low end; the length
        // restores the leading zeros.
        t[s] = static_cast<uint8_t>(Value(codes[s]));
        t[rows + s] = static_cast<uint8_t>(Length(codes[s]));
    }
    return kErrNone;
}

VYStatus InitEncodeTC(uint8_t** slot) {
    auto* t = static_cast<H263TcEncode*>(MEM_NewSysClear(sizeof(H263TcEncode)));
    if (!t) return kH26xNoMemory;
    *slot = reinterpret_cast<uint8_t*>(t);
    // The value 3 in 7 bits is the escape code, so a combination that the code loop below does not
    // overwrite, level 0 included, yields an escape.
    std::memset(t->code, 3, sizeof t->code);
    std::memset(t->length, 7, sizeof t->length);
    for (int32_t last = 0; last < 2; ++last)
        for (int32_t run = 0; run < 64; ++run) {
            // These pointers stand on level 0, so signed levels index them directly. They point
            // into this same block: a byte copy of the table would still refer to the original.
            t->codeRow[last][run] = t->code[last][run] + 128;
            t->lengthRow[last][run] = t->length[last][run] + 128;
        }
    for (const H263TcCode& c : kH263TcCodes) {
        const uint32_t v = Value(c.bits);
        const auto length = static_cast<uint8_t>(Length(c.bits) + 1);
        // The sign is the last bit, 1 for negative. Level -1 with run 0 and last 0 extends 10 to
        // 101, stored as 5 with length 3 at column 127.
        t->code[c.last][c.run][128 + c.level] = static_cast<uint8_t>(2 * v);
        t->code[c.last][c.run][128 - c.level] = static_cast<uint8_t>(2 * v + 1);
        t->length[c.last][c.run][128 + c.level] = length;
        t->length[c.last][c.run][128 - c.level] = length;
    }
    return kErrNone;
}

}  // namespace

VYStatus InitHuffmanTables(HuffmanTables** slot, int32_t mode) {
    if (*slot) return kErrNone;
    auto* t = static_cast<HuffmanTables*>(MEM_NewSysClear(sizeof(HuffmanTables)));
    if (!t) return kH26xNoMemory;
    *slot = t;
    // Each step runs only if the ones before it succeeded. The struct is already in *slot, so
    // parts built before a failure stay within reach of KillHuffmanTables.
    VYStatus err = kErrNone;
    if (mode == kH26xEncoderMode) {
        if (err == kErrNone) err = EncodeTable(&t->mcbpcIntraEncode, 8, kH263McbpcIntraBits, 8);
        if (err == kErrNone) err = EncodeTable(&t->mcbpcInterEncode, 24, kH263McbpcInterBits, 21);
        if (err == kErrNone) err = EncodeTable(&t->cbpyEncode, 16, kH263CbpyBits, 16);
        if (err == kErrNone) err = EncodeTable(&t->mvdEncode, 64, kH263MvdBits, 64);
        if (err == kErrNone) err = InitEncodeTC(&t->tcEncode);
    } else if (mode == kH26xDecoderMode) {
        if (err == kErrNone) err = InitDecodeTC(&t->tcDecode);
        // The peeks 8, 6, 6 and 11 appear again in the decode functions, as bits read and as the
        // argument of Lookup.
        if (err == kErrNone) err = ShortCodeTable(&t->mcbpcInterDecode, 8, kH263McbpcInterBits, 21);
        if (err == kErrNone) err = ShortCodeTable(&t->cbpyDecode, 6, kH263CbpyBits, 16);
        if (err == kErrNone) err = ShortCodeTable(&t->mcbpcIntraDecode, 6, kH263McbpcIntraBits, 9);
        if (err == kErrNone) err = ShortCodeTable(&t->mvdDecode, 11, kH263MvdBits, 64);
    }
    return err;
}

VYStatus KillHuffmanTables(HuffmanTables** slot) {
    // The parts go before the struct that holds their pointers, and the cleared slot lets
    // InitHuffmanTables build again.
    if (HuffmanTables* t = *slot) {
        MEM_Dispose(t->tcDecode);
        MEM_Dispose(t->mcbpcIntraDecode);
        MEM_Dispose(t->mcbpcInterDecode);
        MEM_Dispose(t->cbpyDecode);
        MEM_Dispose(t->mvdDecode);
        MEM_Dispose(t->tcEncode);
        MEM_Dispose(t->mcbpcIntraEncode);
        MEM_Dispose(t->mcbpcInterEncode);
        MEM_Dispose(t->cbpyEncode);
        MEM_Dispose(t->mvdEncode);
        MEM_Dispose(t);
    }
    *slot = nullptr;
    return kErrNone;
}

// --- Decoding -------------------------------------------------------------------------------------

int32_t decodeTC(Stream* s, const int16_t* table) {
    const auto* block = reinterpret_cast<const uint8_t*>(table);
    if (s->bitsLeft >= 13) {
        // Both peeks inside the word already loaded: read the 13 bits at once and take only the
        // code's length, which is what reading 10 (and 3) bits and giving back the rest leaves.
        const uint32_t bits = (s->word >> (s->bitsLeft - 13)) & 0x1FFF;
        const uint32_t p = bits >> 3;
        int32_t used, v;
        if (p >= 34) {
            // A 3-bit code is stored with 7 bits to give back, so 10 - 7 = 3 bits are used.
            used = 10 - block[2048 + p];
            v = table[p];
        } else {
            const uint32_t i = (8 * p + (bits & 7)) & 511;
            used = 13 - block[4096 + i];
            v = reinterpret_cast<const int16_t*>(block + 3072)[i];
        }
        // The word is not shifted; the next peek finds its place from bitsLeft, so the count must
        // drop by exactly the code's length.
        s->bitsLeft -= used;
        s->bitPos += used;
        return v;
    }
    // With fewer than 13 bits loaded, the stream functions fetch them. Both paths use the same
    // tables and must use up the same number of bits.
    const uint32_t p = StreamGetBits(s, 10);
    if (p >= 34) {
        StreamGiveBack(s, block[2048 + p]);
        return table[p];
    }
    // Three more bits complete the 13-bit index: p = 33 followed by 111 gives 271, the highest
    // entry used.
    const uint32_t i = (8 * p + StreamGetBits(s, 3)) & 511;
    const auto* sub = reinterpret_cast<const int16_t*>(block + 3072);
    StreamGiveBack(s, block[4096 + i]);
    return sub[i];
}

namespace {

// The caller has already read Peek bits into p. Peek must be the width the table was built with,
// since the give-back bytes start after 1 << Peek one-byte values.
template <int32_t Peek>
int32_t Lookup(Stream* s, const int8_t* table, uint32_t p) {
    StreamGiveBack(s, reinterpret_cast<const uint8_t*>(table)[(1 << Peek) + p]);
    return table[p];
}

}  // namespace

int32_t decodeMCBPCINTRA(Stream* s, const int8_t* table) {
    // Six zeros can only begin the stuffing code 000000001, so three more bits settle it; any
    // other ending is no code.
    const uint32_t p = StreamGetBits(s, 6);
    if (p > 0) return Lookup<6>(s, table, p);
    return StreamGetBits(s, 3) == 1 ? kH263McbpcIntraStuffing : kH263NoCode;
}

int32_t decodeMCBPCINTER(Stream* s, const int8_t* table) {
    const uint32_t p = StreamGetBits(s, 8);
    if (p > 2) return Lookup<8>(s, table, p);
    const uint32_t b = StreamGetBits(s, 1);
    // Peeks 1 and 2 are the first eight bits of nine-bit codes, and the ninth bit picks the entry
    // of kH263McbpcInterBits: 00000001 then 1 is entry 18.
    if (p == 1) return b ? 18 : 19;
    if (p == 2) return b ? 7 : 17;
    return b ? kH263McbpcInterStuffing : kH263NoCode;
}

int32_t decodeCBPY(Stream* s, const int8_t* table) {
    const uint32_t p = StreamGetBits(s, 6);
    // No code begins with five zeros. The six bits read stay used up.
    if (p < 2) return kH263NoCode;
    return Lookup<6>(s, table, p);
}

// Returns an index into kH263MvdBits, not a signed vector: 33 stands for -31 half-samples.
int32_t decodeMVD(Stream* s, const int8_t* table) {
    const uint32_t p = StreamGetBits(s, 11);
    if (p >= 8) return Lookup<11>(s, table, p);
    const uint32_t b = StreamGetBits(s, 1);
    if (p == 0) return kH263NoCode;
    // A peek of 1 begins the three 13-bit codes at the ends of the range: the endings 111, 110 and
    // 101 give 33, 31 and 32, while 100 is no code.
    if (p == 1) {
        const uint32_t c = StreamGetBits(s, 1);
        if (b && c) return 33;
        if (b) return 31;
        return c ? 32 : kH263NoCode;
    }
    // For peeks 2 to 7 the twelfth bit picks the side of entry 32: p = 5 gives 37 or 27, that is
    // -27 or 27 half-samples.
    return b ? 32 + static_cast<int32_t>(p) : 32 - static_cast<int32_t>(p);
}
