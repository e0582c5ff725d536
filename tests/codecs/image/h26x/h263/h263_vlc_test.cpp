// The H.263 code tables: every code of every table read back through its decoder with exactly its
// bits consumed, the codes of a table free of prefixes, the encode tables' codes and lengths, and
// the long-code paths and non-codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_vlc.h"

namespace {

// Writes each code as a string of 0s and 1s, turns it into a stream with Bits, and runs it through
// its table's decoder, checking the symbol and the stream position. The encode side is compared as
// numbers in the tables instead. Tables owns one set for each mode, because the coefficient tables
// of a set serve one direction only. Each check makes a new reader, so none starts where another
// stopped.
struct Tables {
    HuffmanTables* dec = nullptr;
    HuffmanTables* enc = nullptr;
    Tables() {
        EXPECT_EQ(InitHuffmanTables(&dec, kH26xDecoderMode), kErrNone);
        EXPECT_EQ(InitHuffmanTables(&enc, kH26xEncoderMode), kErrNone);
    }
    ~Tables() {
        KillHuffmanTables(&dec);
        KillHuffmanTables(&enc);
    }
};

// A reader over the bits given (then ones, so that a decoder reading too far shows).
struct Bits {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0xFF);
    Stream s{};
    explicit Bits(const std::string& bits) {
        // Characters fill a byte from its top bit down: a 0 at index 9 clears 0x40 of byte 1.
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '0') bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] & ~(0x80 >> (i % 8)));
        // Mask n has its low n bits set. 32 is handled apart because shifting a 32-bit value by 32
        // is undefined.
        for (int n = 0; n < 33; ++n) s.mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        StreamStartReading(&s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
};

// Runs the decoder on a fresh reader. For a non-code just the answer is checked, so a decoder may
// give up at a position of its own.
template <typename Decode, typename Table>
void ExpectCode(Decode decode, const Table* table, const std::string& bits, int32_t symbol) {
    Bits b(bits);
    EXPECT_EQ(decode(&b.s, table), symbol) << bits;
    if (symbol != kH263NoCode) {
        EXPECT_EQ(b.s.bitPos, static_cast<int32_t>(bits.size())) << bits;
    }
}

// rfind with position 0 can match only at the start, so it tells whether one code begins another.
// Going through both orders of a pair finds the shorter code either way, and two equal codes fail
// as well.
void ExpectPrefixFree(const std::vector<std::string>& codes, const char* name) {
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j)
            if (i != j) {
                EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << name << ": " << codes[i] << " begins " << codes[j];
            }
}

TEST(H263Codes, EveryCodeDecodesToItsSymbol) {
    Tables t;
    std::vector<std::string> all;
    for (int32_t s = 0; s < 9; ++s) {
        ExpectCode(decodeMCBPCINTRA, t.dec->mcbpcIntraDecode, kH263McbpcIntraBits[s], s);
        all.push_back(kH263McbpcIntraBits[s]);
    }
    ExpectPrefixFree(all, "MCBPC I");
    all.clear();
    for (int32_t s = 0; s < 21; ++s) {
        ExpectCode(decodeMCBPCINTER, t.dec->mcbpcInterDecode, kH263McbpcInterBits[s], s);
        all.push_back(kH263McbpcInterBits[s]);
    }
    ExpectPrefixFree(all, "MCBPC P");
    all.clear();
    for (int32_t s = 0; s < 16; ++s) {
        ExpectCode(decodeCBPY, t.dec->cbpyDecode, kH263CbpyBits[s], s);
        all.push_back(kH263CbpyBits[s]);
    }
    ExpectPrefixFree(all, "CBPY");
    all.clear();
    for (int32_t s = 0; s < 64; ++s) {
        ExpectCode(decodeMVD, t.dec->mvdDecode, kH263MvdBits[s], s);
        all.push_back(kH263MvdBits[s]);
    }
    ExpectPrefixFree(all, "MVD");
    all.clear();
    for (const H263TcCode& c : kH263TcCodes)
        for (int32_t sign = 0; sign < 2; ++sign) {
            // The sign is the bit after the table's code. The symbol packs run, LAST, sign and
            // level, so 101, which is run 0 and level -1, gives 64 + 1 = 65, and run 40, LAST 1,
            // level 1 gives 10240 + 128 + 1 = 10369.
            ExpectCode(decodeTC, t.dec->tcDecode, std::string(c.bits) + (sign ? "1" : "0"),
                       c.run * 256 + c.last * 128 + sign * 64 + c.level);
            all.push_back(std::string(c.bits) + (sign ? "1" : "0"));
        }
    ExpectCode(decodeTC, t.dec->tcDecode, kH263TcEscapeBits, kH263TcEscape);
    all.push_back(kH263TcEscapeBits);
    ExpectPrefixFree(all, "TCOEF");
    // The Recommendation's table sizes: 102 events with 58 of LAST 0.
    int32_t last0 = 0;
    for (const H263TcCode& c : kH263TcCodes) last0 += c.last == 0;
    EXPECT_EQ(last0, 58);
}

TEST(H263Codes, LongCodesAndNonCodesTakeTheirPaths) {
    Tables t;
    struct Case {
        int which;  // 0 TC, 1 MCBPC P, 2 MCBPC I, 3 MVD, 4 CBPY
        const char* bits;
        int32_t symbol;
    };
    const Case cases[] = {
        {0, "100", 1},        {0, "101", 65},           {0, "0000011", kH263TcEscape}, {0, "000000000", kH263NoCode},
        {1, "000000001", 20}, {1, "000000010", 19},     {1, "000000101", 7},           {1, "000000000", kH263NoCode},
        {2, "1", 0},          {2, "000000001", 8},      {2, "000000000", kH263NoCode}, {2, "000000010", kH263NoCode},
        {3, "1", 0},          {3, "0000000000101", 32}, {3, "00000000000", kH263NoCode}, {3, "0000000000100", kH263NoCode},
        {4, "000000", kH263NoCode}, {4, "000001", kH263NoCode}, {4, "11", 15},
    };
    for (const Case& c : cases) {
        switch (c.which) {
            case 0: ExpectCode(decodeTC, t.dec->tcDecode, c.bits, c.symbol); break;
            case 1: ExpectCode(decodeMCBPCINTER, t.dec->mcbpcInterDecode, c.bits, c.symbol); break;
            case 2: ExpectCode(decodeMCBPCINTRA, t.dec->mcbpcIntraDecode, c.bits, c.symbol); break;
            case 3: ExpectCode(decodeMVD, t.dec->mvdDecode, c.bits, c.symbol); break;
            default: ExpectCode(decodeCBPY, t.dec->cbpyDecode, c.bits, c.symbol); break;
        }
    }
}

TEST(H263Codes, EncodeTablesHoldCodesAndLengths) {
    Tables t;
    const H263TcEncode* tc = H263TcEncodeTable(t.enc);
    struct Event {
        int32_t last, run, level, code, length;
    };
    // Level counts from the middle of its row, so negative indices down to -128 are valid. Events
    // without a code of their own, such as run 63 or level 13 here, hold the escape 0000011, which
    // is 3 in 7 bits.
    const Event events[] = {{0, 0, 1, 4, 3},   {0, 0, -1, 5, 3},  {0, 0, 13, 3, 7},  {1, 40, 1, 190, 13},
                            {1, 40, -1, 191, 13}, {0, 63, 1, 3, 7}, {1, 0, -3, 11, 12}, {0, 0, -128, 3, 7}};
    for (const Event& e : events) {
        EXPECT_EQ(tc->codeRow[e.last][e.run][e.level], e.code) << e.last << " " << e.run << " " << e.level;
        EXPECT_EQ(tc->lengthRow[e.last][e.run][e.level], e.length) << e.last << " " << e.run << " " << e.level;
    }
    // Codes fill the first 64 entries and their lengths the next 64. The length is needed because
    // a number loses its leading zeros: symbol 32, 0000000000101, is stored as 5 with length 13.
    for (int32_t s = 0; s < 64; ++s) {
        EXPECT_EQ(t.enc->mvdEncode[64 + s], std::strlen(kH263MvdBits[s]));
        EXPECT_EQ(t.enc->mvdEncode[s], std::stoul(kH263MvdBits[s], nullptr, 2));
    }
    EXPECT_EQ(t.enc->mcbpcInterEncode[24 + 20], 9);
    EXPECT_EQ(t.enc->mcbpcInterEncode[20], 1);
    // Symbols end at 20 but lengths start at 24; the slot after the last symbol has length 0.
    EXPECT_EQ(t.enc->mcbpcInterEncode[24 + 21], 0);
    EXPECT_EQ(t.enc->cbpyEncode[15], 3);
    EXPECT_EQ(t.enc->cbpyEncode[16 + 15], 2);
    EXPECT_EQ(t.enc->tcDecode, nullptr);
    EXPECT_EQ(t.dec->tcEncode, nullptr);
    HuffmanTables* none = nullptr;
    // A mode that is neither encoder nor decoder succeeds with a record lacking both coefficient
    // tables, which still has to be released.
    EXPECT_EQ(InitHuffmanTables(&none, 2), kErrNone);
    EXPECT_EQ(none->tcDecode, nullptr);
    EXPECT_EQ(none->tcEncode, nullptr);
    KillHuffmanTables(&none);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
