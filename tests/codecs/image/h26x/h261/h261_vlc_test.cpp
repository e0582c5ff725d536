// The H.261 code tables against Recommendation H.261's Tables 1 to 5, typed here from the
// Recommendation (code words as it prints them), and the bit reader they decode through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/image/h26x/h261/h261_state.h"
#include "codecs/image/h26x/h261/h261_stream.h"
#include "codecs/image/h26x/h261/h261_vlc.h"

namespace {

// One row of a code table: the symbol a decoder must return and the word as printed, with its
// spaces. Bits() strips the spaces, so a row can be compared with the printed table by eye.
struct Word {
    int32_t symbol;
    const char* code;
};

// Table 1: MBA (33 increments, stuffing, start code).
const Word kMBA[] = {
    {1, "1"},
    {2, "011"},
    {3, "010"},
    {4, "0011"},
    {5, "0010"},
    {6, "0001 1"},
    {7, "0001 0"},
    {8, "0000 111"},
    {9, "0000 110"},
    {10, "0000 1011"},
    {11, "0000 1010"},
    {12, "0000 1001"},
    {13, "0000 1000"},
    {14, "0000 0111"},
    {15, "0000 0110"},
    {16, "0000 0101 11"},
    {17, "0000 0101 10"},
    {18, "0000 0101 01"},
    {19, "0000 0101 00"},
    {20, "0000 0100 11"},
    {21, "0000 0100 10"},
    {22, "0000 0100 011"},
    {23, "0000 0100 010"},
    {24, "0000 0100 001"},
    {25, "0000 0100 000"},
    {26, "0000 0011 111"},
    {27, "0000 0011 110"},
    {28, "0000 0011 101"},
    {29, "0000 0011 100"},
    {30, "0000 0011 011"},
    {31, "0000 0011 010"},
    {32, "0000 0011 001"},
    {33, "0000 0011 000"},
    {34, "0000 0001 111"},
    {35, "0000 0000 0000 0001"},
};

// Table 2: MTYPE, in the Recommendation's row order.
const Word kMType[] = {{0, "0001"},      {1, "0000 001"},     {2, "1"},   {3, "0000 1"}, {4, "0000 0000 1"},
                       {5, "0000 0001"}, {6, "0000 0000 01"}, {7, "001"}, {8, "01"},     {9, "0000 01"}};

// Table 3: MVD; one word serves the pair of differences on its line (here the one in -16..15).
const Word kMVD[] = {
    {-16, "0000 0011 001"},
    {-15, "0000 0011 011"},
    {-14, "0000 0011 101"},
    {-13, "0000 0011 111"},
    {-12, "0000 0100 001"},
    {-11, "0000 0100 011"},
    {-10, "0000 0100 11"},
    {-9, "0000 0101 01"},
    {-8, "0000 0101 11"},
    {-7, "0000 0111"},
    {-6, "0000 1001"},
    {-5, "0000 1011"},
    {-4, "0000 111"},
    {-3, "0001 1"},
    {-2, "0011"},
    {-1, "011"},
    {0, "1"},
    {1, "010"},
    {2, "0010"},
    {3, "0001 0"},
    {4, "0000 110"},
    {5, "0000 1010"},
    {6, "0000 1000"},
    {7, "0000 0110"},
    {8, "0000 0101 10"},
    {9, "0000 0101 00"},
    {10, "0000 0100 10"},
    {11, "0000 0100 010"},
    {12, "0000 0100 000"},
    {13, "0000 0011 110"},
    {14, "0000 0011 100"},
    {15, "0000 0011 010"},
};

// Table 4: CBP.
const Word kCBP[] = {
    {60, "111"},         {4, "1101"},         {8, "1100"},         {16, "1011"},        {32, "1010"},
    {12, "1001 1"},      {48, "1001 0"},      {20, "1000 1"},      {40, "1000 0"},      {28, "0111 1"},
    {44, "0111 0"},      {52, "0110 1"},      {56, "0110 0"},      {1, "0101 1"},       {61, "0101 0"},
    {2, "0100 1"},       {62, "0100 0"},      {24, "0011 11"},     {36, "0011 10"},     {3, "0011 01"},
    {63, "0011 00"},     {5, "0010 111"},     {9, "0010 110"},     {17, "0010 101"},    {33, "0010 100"},
    {6, "0010 011"},     {10, "0010 010"},    {18, "0010 001"},    {34, "0010 000"},    {7, "0001 1111"},
    {11, "0001 1110"},   {19, "0001 1101"},   {35, "0001 1100"},   {13, "0001 1011"},   {49, "0001 1010"},
    {21, "0001 1001"},   {41, "0001 1000"},   {14, "0001 0111"},   {50, "0001 0110"},   {22, "0001 0101"},
    {42, "0001 0100"},   {15, "0001 0011"},   {51, "0001 0010"},   {23, "0001 0001"},   {43, "0001 0000"},
    {25, "0000 1111"},   {37, "0000 1110"},   {26, "0000 1101"},   {38, "0000 1100"},   {29, "0000 1011"},
    {45, "0000 1010"},   {53, "0000 1001"},   {57, "0000 1000"},   {30, "0000 0111"},   {46, "0000 0110"},
    {54, "0000 0101"},   {58, "0000 0100"},   {31, "0000 0011 1"}, {47, "0000 0011 0"}, {55, "0000 0010 1"},
    {59, "0000 0010 0"}, {27, "0000 0001 1"}, {39, "0000 0001 0"},
};

// Table 5: TCOEFF (run, |level|), the word before its sign bit s. (0, 1) is '1s' as the first
// coefficient of a block and '11s' otherwise.
struct Coefficient {
    // The run is the number of zero coefficients before this one; the level is a magnitude, so
    // each row stands for two words that differ only in the sign bit added after the code.
    int32_t run, level;
    const char* code;
};
// Neither end of block nor escape is a row here, because they stand for no (run, level) pair; the
// tests check them apart. The runs end at 26 and the magnitudes at 15, so any pair beyond them has
// to be escaped.
const Coefficient kTCOEFF[] = {
    {0, 1, "11"},
    {0, 2, "0100"},
    {0, 3, "0010 1"},
    {0, 4, "0000 110"},
    {0, 5, "0010 0110"},
    {0, 6, "0010 0001"},
    {0, 7, "0000 0010 10"},
    {0, 8, "0000 0001 1101"},
    {0, 9, "0000 0001 1000"},
    {0, 10, "0000 0001 0011"},
    {0, 11, "0000 0001 0000"},
    {0, 12, "0000 0000 1101 0"},
    {0, 13, "0000 0000 1100 1"},
    {0, 14, "0000 0000 1100 0"},
    {0, 15, "0000 0000 1011 1"},
    {1, 1, "011"},
    {1, 2, "0001 10"},
    {1, 3, "0010 0101"},
    {1, 4, "0000 0011 00"},
    {1, 5, "0000 0001 1011"},
    {1, 6, "0000 0000 1011 0"},
    {1, 7, "0000 0000 1010 1"},
    {2, 1, "0101"},
    {2, 2, "0000 100"},
    {2, 3, "0000 0010 11"},
    {2, 4, "0000 0001 0100"},
    {2, 5, "0000 0000 1010 0"},
    {3, 1, "0011 1"},
    {3, 2, "0010 0100"},
    {3, 3, "0000 0001 1100"},
    {3, 4, "0000 0000 1001 1"},
    {4, 1, "0011 0"},
    {4, 2, "0000 0011 11"},
    {4, 3, "0000 0001 0010"},
    {5, 1, "0001 11"},
    {5, 2, "0000 0010 01"},
    {5, 3, "0000 0000 1001 0"},
    {6, 1, "0001 01"},
    {6, 2, "0000 0001 1110"},
    {7, 1, "0001 00"},
    {7, 2, "0000 0001 0101"},
    {8, 1, "0000 111"},
    {8, 2, "0000 0001 0001"},
    {9, 1, "0000 101"},
    {9, 2, "0000 0000 1000 1"},
    {10, 1, "0010 0111"},
    {10, 2, "0000 0000 1000 0"},
    {11, 1, "0010 0011"},
    {12, 1, "0010 0010"},
    {13, 1, "0010 0000"},
    {14, 1, "0000 0011 10"},
    {15, 1, "0000 0011 01"},
    {16, 1, "0000 0010 00"},
    {17, 1, "0000 0001 1111"},
    {18, 1, "0000 0001 1010"},
    {19, 1, "0000 0001 1001"},
    {20, 1, "0000 0001 0111"},
    {21, 1, "0000 0001 0110"},
    {22, 1, "0000 0000 1111 1"},
    {23, 1, "0000 0000 1111 0"},
    {24, 1, "0000 0000 1110 1"},
    {25, 1, "0000 0000 1110 0"},
    {26, 1, "0000 0000 1101 1"},
};

// Keeps only the binary digits, so "0001 1" becomes "00011" and the size of the result is the
// length of the word in bits.
std::string Bits(const char* code) {
    std::string s;
    for (const char* p = code; *p; ++p)
        if (*p == '0' || *p == '1') s += *p;
    return s;
}

// Reads the string as a binary number, first character highest: "0101" gives 5. Leading zeros
// vanish in the result, which is why the tests compare a word's length beside its value. An empty
// string gives 0, and more than 32 bits would push the first ones out.
uint32_t Value(const std::string& bits) {
    uint32_t v = 0;
    for (char b : bits)
        v = 2 * v + (b == '1');
    return v;
}

// A stream over the given bits, then `fill` to a whole number of bytes and 8 bytes more.
class BitSource {
  public:
    // Packs the word into bytes, highest bit first. "011" with fill '0' becomes the byte 0x60 and
    // eight zero bytes after it. With knownSize false the reader gets -1 for the size instead of a
    // byte count.
    BitSource(const std::string& bits, char fill, bool knownSize = true) {
        std::string all = bits;
        // Value() takes eight characters at a time below, so the string must be a whole number of
        // bytes before it is cut up.
        while (all.size() % 8)
            all += fill;
        // A decoder looks further ahead than a short word reaches. These 64 bits make it see the
        // fill there and not the end of the data.
        all += std::string(64, fill);
        for (size_t i = 0; i < all.size(); i += 8)
            bytes_.push_back(static_cast<uint8_t>(Value(all.substr(i, 8))));
        bytes_.resize(bytes_.size() + 4, 0);  // room for a whole last word when the size is not given
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(H261_InitStream(&stream_), kErrNone);
        // The buffer must have its final size by now: the stream reads from this address later,
        // and a vector that grew could move its bytes. The size passed leaves out the four spare
        // bytes.
        H261_StartReading(stream_, bytes_.data(), knownSize ? static_cast<int32_t>(bytes_.size() - 4) : -1);
    }
    ~BitSource() { H261_KillStream(&stream_); }
    H261Stream* stream() { return stream_; }

  private:
    std::vector<uint8_t> bytes_;
    H261Stream* stream_ = nullptr;
};

// Builds both halves of the tables for one test and frees them at its end, so that the calls that
// free them are checked in every test that uses this type.
struct Tables {
    Tables() {
        EXPECT_EQ(H261HUFF_InitTables(&decode, kH261DecodeRole), kErrNone);
        EXPECT_EQ(H261HUFF_InitTables(&encode, kH261EncodeRole), kErrNone);
    }
    ~Tables() {
        EXPECT_EQ(H261HUFF_KillTables(&decode), kErrNone);
        EXPECT_EQ(H261HUFF_KillTables(&encode), kErrNone);
        // Freeing must also clear the caller's pointer, not just release the memory behind it.
        EXPECT_EQ(decode, nullptr);
    }
    H261VLCTables* decode = nullptr;
    H261VLCTables* encode = nullptr;
};

// Decodes a word from a table with one entry for every value of `width` bits: read the full width,
// then hand back the bits that belong to what follows. The MTYPE word "1" is looked up with ten
// bits, so its entry must give nine of them back. The table needs at least 1 << width entries.
template <int32_t N>
int32_t DecodeByte(H261Stream* s, const H261ByteDecode<N>* t, int32_t width) {
    const uint32_t v = H261_GetBits(s, width);
    H261_GiveBack(s, t->spare[v]);
    return t->symbol[v];
}

// Each word is decoded from a fresh stream, and both the symbol and the bit position are checked.
// A right symbol with a wrong length would throw off every word after it in a real stream.
TEST(H261Codes, EveryRecommendationWordDecodesToItsSymbolAndLength) {
    Tables t;
    // The bits after a word must not change its meaning, so everything runs twice, once followed
    // by zeros and once by ones.
    for (char fill : {'0', '1'}) {
        for (const Word& w : kMBA) {
            BitSource src(Bits(w.code), fill);
            EXPECT_EQ(H261HUFF_decodeMBA(src.stream(), t.decode->mbaDecode), w.symbol) << w.code;
            EXPECT_EQ(src.stream()->bitPosition, static_cast<int32_t>(Bits(w.code).size())) << w.code;
        }
        for (const Word& w : kMVD) {
            BitSource src(Bits(w.code), fill);
            // The decoder returns the difference modulo 32, in 0..31: -1 comes out as 31, -16 as
            // 16, and 5 stays 5.
            EXPECT_EQ(H261HUFF_decodeMVD(src.stream(), t.decode->mvdDecode), (w.symbol + 32) % 32) << w.code;
            EXPECT_EQ(src.stream()->bitPosition, static_cast<int32_t>(Bits(w.code).size())) << w.code;
        }
        for (const Word& w : kMType) {
            BitSource src(Bits(w.code), fill);
            EXPECT_EQ(DecodeByte(src.stream(), t.decode->mtypeDecode, 10), w.symbol) << w.code;
            EXPECT_EQ(src.stream()->bitPosition, static_cast<int32_t>(Bits(w.code).size())) << w.code;
        }
        for (const Word& w : kCBP) {
            BitSource src(Bits(w.code), fill);
            EXPECT_EQ(DecodeByte(src.stream(), t.decode->cbpDecode, 9), w.symbol) << w.code;
            EXPECT_EQ(src.stream()->bitPosition, static_cast<int32_t>(Bits(w.code).size())) << w.code;
        }
        for (const Coefficient& c : kTCOEFF) {
            for (int32_t sign = 0; sign < 2; ++sign) {
                const int32_t level = sign ? -c.level : c.level;
                // The symbol packs the run above the low byte of the signed level: (1, 1) is
                // 0x0101 and (1, -1) is 0x01FF. Without the mask the sign bits of a negative level
                // would overwrite the run.
                const int32_t symbol = (c.run << 8) | (level & 0xFF);
                const std::string word = Bits(c.code) + (sign ? "1" : "0");
                BitSource later(word, fill);
                EXPECT_EQ(H261HUFF_decodeTC1(later.stream(), t.decode->tc1Decode), symbol) << c.code;
                EXPECT_EQ(later.stream()->bitPosition, static_cast<int32_t>(word.size())) << c.code;
                // Only (0, 1) and (0, -1) have a shorter word at the start of a block, "10" and
                // "11" with the sign included. Every other pair uses the same word in both tables.
                const std::string firstWord =
                    c.run == 0 && c.level == 1 ? std::string(sign ? "11" : "10") : word;
                BitSource first(firstWord, fill);
                EXPECT_EQ(H261HUFF_decodeTC2(first.stream(), t.decode->tc2Decode), symbol) << c.code;
                EXPECT_EQ(first.stream()->bitPosition, static_cast<int32_t>(firstWord.size())) << c.code;
            }
        }
        // End of block (not a first coefficient's word) and escape.
        BitSource eob("10", fill);
        // The same two bits "10" mean +1 when they open a block, so the caller has to choose the
        // table by its position in the block.
        EXPECT_EQ(H261HUFF_decodeTC1(eob.stream(), t.decode->tc1Decode), kH261TCEndOfBlock);
        EXPECT_EQ(eob.stream()->bitPosition, 2);
        for (int32_t table = 0; table < 2; ++table) {
            // A new source for each table, because decoding moves the stream on. Only the six bits
            // of the escape itself may be consumed; what follows it is left for the caller to
            // read.
            BitSource esc("000001", fill);
            EXPECT_EQ(table ? H261HUFF_decodeTC2(esc.stream(), t.decode->tc2Decode)
                            : H261HUFF_decodeTC1(esc.stream(), t.decode->tc1Decode),
                      kH261TCEscape);
            EXPECT_EQ(esc.stream()->bitPosition, 6);
        }
    }
}

// Patterns that begin no word of their table. The decoding functions report them as -1, while the
// byte tables behind DecodeByte hold 0xFF in the symbol.
TEST(H261Codes, InvalidPatternsGiveTheInvalidResult) {
    Tables t;
    struct Case {
        const char* bits;
        int32_t which;  // 0 MBA, 1 MVD, 2 MTYPE, 3 CBP, 4 TCOEFF (later), 5 TCOEFF (first)
        int32_t expected;
    };
    // Some patterns are words of another table: "0000 0011 000" is increment 33 in MBA but no
    // vector difference, and the stuffing word "0000 0001 111" means nothing in MVD. The two CBP
    // patterns are cut to nine bits by the lookup and so reach entries 0 and 1.
    const Case cases[] = {
        {"0000 0010 1111", 0, -1}, {"0000 0001 1101", 0, -1}, {"0000 0000 0000 0010", 0, -1},
        {"0000 0000 1111", 0, -1}, {"0000 0011 0001", 1, -1}, {"0000 0000 1111", 1, -1},
        {"0000 0001 1111", 1, -1}, {"0000 0010 1111", 1, -1}, {"0000 0000 0011", 2, 0xFF},
        {"0000 0000 01", 3, 0xFF}, {"0000 0000 11", 3, 0xFF}, {"0000 0000 0111", 4, -1},
        {"0000 0000 0111", 5, -1},
    };
    for (const Case& c : cases) {
        BitSource src(Bits(c.bits), '0');
        H261Stream* s = src.stream();
        int32_t got = 0;
        switch (c.which) {
            case 0:
                got = H261HUFF_decodeMBA(s, t.decode->mbaDecode);
                break;
            case 1:
                got = H261HUFF_decodeMVD(s, t.decode->mvdDecode);
                break;
            case 2:
                got = DecodeByte(s, t.decode->mtypeDecode, 10);
                break;
            case 3:
                got = DecodeByte(s, t.decode->cbpDecode, 9);
                break;
            case 4:
                got = H261HUFF_decodeTC1(s, t.decode->tc1Decode);
                break;
            default:
                got = H261HUFF_decodeTC2(s, t.decode->tc2Decode);
                break;
        }
        EXPECT_EQ(got, c.expected) << c.bits << " in table " << c.which;
    }
}

TEST(H261Codes, EncodingTablesHoldTheRecommendationWords) {
    Tables t;
    const H261VLCTables* e = t.encode;
    EXPECT_EQ(t.decode->mbaEncode, nullptr);  // each role builds its own half
    EXPECT_EQ(e->tc1Decode, nullptr);
    for (const Word& w : kMBA) {
        // The start code, symbol 35, is checked only on the decoding side.
        if (w.symbol > 34) continue;
        EXPECT_EQ(e->mbaEncode->code[w.symbol], Value(Bits(w.code))) << w.symbol;
        EXPECT_EQ(e->mbaEncode->length[w.symbol], Bits(w.code).size()) << w.symbol;
    }
    for (const Word& w : kMType) {
        EXPECT_EQ(e->mtypeEncode->code[w.symbol], Value(Bits(w.code))) << w.symbol;
        EXPECT_EQ(e->mtypeEncode->length[w.symbol], Bits(w.code).size()) << w.symbol;
    }
    for (const Word& w : kMVD) {
        // The encoder's table is indexed by the same modulo 32 value that the decoder returns, so
        // -16 is found at 16.
        const int32_t v = (w.symbol + 32) % 32;
        EXPECT_EQ(e->mvdEncode->code[v], Value(Bits(w.code))) << w.symbol;
        EXPECT_EQ(e->mvdEncode->length[v], Bits(w.code).size()) << w.symbol;
    }
    for (const Word& w : kCBP) {
        EXPECT_EQ(e->cbpEncode->code[w.symbol], Value(Bits(w.code))) << w.symbol;
        EXPECT_EQ(e->cbpEncode->length[w.symbol], Bits(w.code).size()) << w.symbol;
    }
    // Every (run, level) pair: the listed word with its sign bit, or the escape.
    std::vector<std::vector<std::string>> listed(64, std::vector<std::string>(256));
    // Column 128 stands for level 0, so the levels -128..127 fill columns 0..255. The sign bit is
    // part of the stored word: (0, 2) goes in column 130 as "01000" and (0, -2) in column 126 as
    // "01001".
    for (const Coefficient& c : kTCOEFF) {
        listed[c.run][128 + c.level] = Bits(c.code) + "0";
        listed[c.run][128 - c.level] = Bits(c.code) + "1";
    }
    for (int32_t run = 0; run < 64; ++run) {
        for (int32_t level = -128; level <= 127; ++level) {
            const std::string& word = listed[run][128 + level];
            // An empty string means the pair has no word of its own, and the entry must be the
            // escape "000001": value 1, length 6. Level 0 falls under this too, as no row lists
            // it.
            const uint32_t code = word.empty() ? 1 : Value(word);
            const uint32_t length = word.empty() ? 6 : static_cast<uint32_t>(word.size());
            // The level indexes the row directly, negative values included, so a row must be valid
            // from -128 to 127. ASSERT stops at the first mismatch instead of reporting up to 64
            // times 256 of them.
            ASSERT_EQ(e->tc1Encode->codeRow[run][level], code) << run << " " << level;
            ASSERT_EQ(e->tc1Encode->lengthRow[run][level], length) << run << " " << level;
            const bool firstWord = run == 0 && (level == 1 || level == -1);
            // At the start of a block +1 is "10" and -1 is "11", the values 2 and 3 in two bits;
            // the other pairs must match the table for later coefficients.
            ASSERT_EQ(e->tc2Encode->codeRow[run][level], firstWord ? (level == 1 ? 2u : 3u) : code) << run;
            ASSERT_EQ(e->tc2Encode->lengthRow[run][level], firstWord ? 2u : length) << run;
        }
    }
    // Spot checks with the numbers written out, independent of the loop above: "11" and a sign bit
    // give 6 and 7, while run 40 and level 20 are outside the listed pairs and give the escape.
    EXPECT_EQ(e->tc1Encode->codeRow[0][1], 6);
    EXPECT_EQ(e->tc1Encode->codeRow[0][-1], 7);
    EXPECT_EQ(e->tc1Encode->lengthRow[40][1], 6);
    EXPECT_EQ(e->tc1Encode->codeRow[0][20], 1);
}

// A lookahead that no word claims must hold the invalid mark, not a leftover zero, which could
// pass for a real symbol.
TEST(H261Codes, DecodeTablesLeaveUnclaimedLookaheadsInvalid) {
    Tables t;
    const H261VLCTables* d = t.decode;
    EXPECT_EQ(d->mtypeDecode->symbol[0], kH261InvalidCode);
    EXPECT_EQ(d->cbpDecode->symbol[0], kH261InvalidCode);
    // The lowest nine-bit CBP word is "0000 0001 0", value 2, so 0 and 1 are the unclaimed values.
    EXPECT_EQ(d->cbpDecode->symbol[1], kH261InvalidCode);
    // The mark here is 16 bits wide because a symbol holds a run and a level; 0xFFFF would mean
    // run 255, which no coefficient can have.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(d->tc1Decode->symbol[i], 0xFFFF) << i;
    // Taken as eight-bit numbers, the words of at most eight bits start at 6, "0000 0110". The
    // values 0 to 5 only begin longer words, or none at all.
    for (int32_t i = 0; i <= 5; ++i)
        EXPECT_EQ(d->mbaDecode->symbol[i], kH261InvalidCode) << i;
    // The first-coefficient table reaches the long codes of the other one.
    EXPECT_EQ(d->tc2Decode->sub[0], d->tc1Decode->b111);
    EXPECT_EQ(d->tc2Decode->sub[6], d->tc1Decode->b1);
}

TEST(H261Codes, ReaderGivesZerosPastTheDataAndKeepsAPartWordsLastBits) {
    // Five bytes: the second word holds one byte of data (ASan checks nothing past it is read).
    std::vector<uint8_t> data = {0xFF, 0x00, 0xFF, 0x00, 0xA5};
    H261Stream* s = nullptr;
    ASSERT_EQ(H261_InitStream(&s), kErrNone);
    // The buffer holds exactly five bytes with no padding, unlike BitSource, so loading a whole
    // second word would read three bytes beyond it.
    H261_StartReading(s, data.data(), 5);
    EXPECT_EQ(H261_GetBits(s, 20), 0xFF00Fu);
    EXPECT_EQ(H261_GetBits(s, 16), 0xF00Au);   // the last four bits of the first word, four of 0xA5
    EXPECT_EQ(H261_GetBits(s, 20), 0x50000u);  // the rest of 0xA5, then zeros
    EXPECT_EQ(H261_GetBits(s, 20), 0u);        // into the word past the data
    // The position stands at 76 here, in the third word. Two steps of 20 take it to 56 and then
    // 36, back across the word boundary at 64.
    H261_GiveBack(s, 20);
    H261_GiveBack(s, 20);  // back into the part word: its byte is there again
    EXPECT_EQ(s->bitPosition, 36);
    EXPECT_EQ(H261_GetBits(s, 4), 0x5u);

    // A lookahead that runs past the end still sees the last byte.
    H261_StartReading(s, data.data(), 5);
    H261_GetBits(s, 20);
    H261_GetBits(s, 10);
    // The position is 30, so the twelve bits take two from the first word, all eight of 0xA5 and
    // two zeros from beyond the data.
    EXPECT_EQ(H261_GetBits(s, 12), 0x294u);  // '00' then '1010 0101 00'
    EXPECT_EQ(s->totalWords, 2);             // the words the first reading ended in
    H261_KillStream(&s);
}

// Pins the raw return values and the exact number of bits consumed, for failed lookups as well as
// good ones.
TEST(H261Codes, PartsEdgeCasesOfTheDecoders) {
    Tables t;
    struct Case {
        const char* bits;
        int32_t which;  // 0 MBA, 1 MVD, 4 TCOEFF (later), 5 TCOEFF (first)
        int32_t expected;
        int32_t consumed;
    };
    // End of block is 0, which no coefficient can produce since its level is never 0. The escape
    // is 0x1B01, which would be run 27, one more than the longest listed run, so it cannot be
    // mistaken for a pair. The last row is run 22, level -1: 0x16FF after 13 bits and a sign.
    const Case cases[] = {
        {"1000 0000", 0, 1, 1},
        {"0000 0001 111", 0, 34, 11},
        {"0000 0000 0000 0001", 0, 35, 16},
        {"0000 0010", 0, -1, 8},
        {"0000 0100 10", 0, 21, 10},
        {"0000 0100 011", 0, 22, 11},
        {"011", 1, 31, 3},
        {"010", 1, 1, 3},
        {"0000 0011 000", 1, -1, 11},
        {"10", 4, 0, 2},
        {"110", 4, 1, 3},
        {"10", 5, 1, 2},
        {"11", 5, 0x00FF, 2},
        {"000001", 4, 0x1B01, 6},
        {"000001", 5, 0x1B01, 6},
        {"000000000", 4, -1, 9},
        {"0000 0000 1111 11", 4, 0x16FF, 14},
    };
    for (const Case& c : cases) {
        BitSource src(Bits(c.bits), '0');
        H261Stream* s = src.stream();
        int32_t got = 0;
        switch (c.which) {
            case 0:
                got = H261HUFF_decodeMBA(s, t.decode->mbaDecode);
                break;
            case 1:
                got = H261HUFF_decodeMVD(s, t.decode->mvdDecode);
                break;
            case 4:
                got = H261HUFF_decodeTC1(s, t.decode->tc1Decode);
                break;
            default:
                got = H261HUFF_decodeTC2(s, t.decode->tc2Decode);
                break;
        }
        EXPECT_EQ(got, c.expected) << c.bits;
        // A failed lookup has a defined position too: "0000 0010" stops after 8 bits in MBA, and
        // "0000 0011 000" after 11 in MVD.
        EXPECT_EQ(s->bitPosition, c.consumed) << c.bits;
    }
}

}  // namespace
