/*
 * Checks prefix codes and their lookup tables against answers found without the tables: code words
 * published in standards, and a decoder that tries the codes one by one. Code sets come from the
 * canonical builders, from random trees or from strings of 0 and 1. Build turns a set into a
 * VlcTable, and Decode then takes symbols from a BitReader; without a successful Build it answers
 * kVlcInvalid. The random generator starts from a fixed seed, so a failing set comes back on the
 * next run.
 */
#include "codecs/common/vlc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/core/status.h"

namespace {

// The code word sits in the low bits of c.bits and its first bit is the highest of them: bits 2
// with length 3 reads "010".
std::string CodeText(const VlcCode& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i)
        s += ((c.bits >> i) & 1) ? '1' : '0';
    return s;
}

// The inverse of CodeText. Leading zeros survive only through the length: "010" and "10" both give
// the value 2, with lengths 3 and 2.
VlcCode Code(const std::string& bits, int32_t symbol) {
    uint32_t v = 0;
    for (char b : bits)
        v = (v << 1) | (b == '1');
    return VlcCode{v, static_cast<uint8_t>(bits.size()), symbol};
}

// The luminance tables of the JPEG standard's Annex K.
const uint8_t kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// Symbols are listed in code order and the counts cut the list up by length: one 2-bit code for
// symbol 0, then five 3-bit codes for 1 to 5, and so on. The counts must add up to the 12 symbols.
const int32_t kDcLumaSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Entry i counts the codes of i + 1 bits, so the last one says that 0x7d = 125 of the 162 codes
// are 16 bits long.
const uint8_t kAcLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const int32_t kAcLumaSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Deflate's fixed literal/length code (RFC 1951, 3.2.6).
std::vector<uint8_t> FixedLiteralLengths() {
    // All 288 symbols are needed, although deflate data never uses 286 and 287: they take part in
    // building the code, and with them it fills its space exactly (152/256 + 112/512 + 24/128 =
    // 1).
    std::vector<uint8_t> l(288);
    for (int i = 0; i < 288; ++i)
        l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

// Keyed by symbol, so the order in which a builder returns its codes does not matter to the tests.
std::map<int32_t, std::string> ByCode(const std::vector<VlcCode>& codes) {
    std::map<int32_t, std::string> m;
    for (const VlcCode& c : codes)
        m[c.symbol] = CodeText(c);
    return m;
}

// Canonical codes count upwards within a length and shift left when the length grows. In the fixed
// literal code the 24 codes of 7 bits take 0 to 23, so the 8-bit codes start at 24 * 2 = 48, which
// is "00110000" for symbol 0. The 144 literals bring symbol 280 to 192, "11000000".
TEST(Vlc, CanonicalCodesAreTheStandardsCodeWords) {
    std::vector<VlcCode> dc, ac, lit;
    ASSERT_EQ(kErrNone, CanonicalCodesFromCounts(kDcLumaCounts, kDcLumaSymbols, &dc));
    ASSERT_EQ(kErrNone, CanonicalCodesFromCounts(kAcLumaCounts, kAcLumaSymbols, &ac));
    ASSERT_EQ(kErrNone, CanonicalCodesFromLengths(FixedLiteralLengths(), &lit));
    const struct {
        const std::vector<VlcCode>* codes;
        int32_t symbol;
        const char* bits;
    } cases[] = {
        {&dc, 0, "00"},
        {&dc, 1, "010"},
        {&dc, 5, "110"},
        {&dc, 6, "1110"},
        {&dc, 11, "111111110"},  // Table K.3
        {&ac, 0x01, "00"},
        {&ac, 0x00, "1010"},
        {&ac, 0x04, "1011"},
        {&ac, 0x31, "111010"},
        {&ac, 0xf0, "11111111001"},       // ZRL
        {&ac, 0x82, "111111111000000"},   // the one 15-bit code
        {&ac, 0x09, "1111111110000010"},  // the first 16-bit code
        {&ac, 0xfa, "1111111111111110"},  // Table K.5
        {&lit, 0, "00110000"},
        {&lit, 143, "10111111"},
        {&lit, 144, "110010000"},
        {&lit, 255, "111111111"},
        {&lit, 256, "0000000"},
        {&lit, 279, "0010111"},
        {&lit, 280, "11000000"},
        {&lit, 287, "11000111"},  // RFC 1951
    };
    // A symbol missing from the set gives an empty string from the map, which fails the
    // comparison.
    for (const auto& c : cases) {
        EXPECT_EQ(ByCode(*c.codes)[c.symbol], c.bits) << c.symbol;
    }
    EXPECT_EQ(dc.size(), 12u);
    EXPECT_EQ(ac.size(), 162u);
    EXPECT_EQ(lit.size(), 288u);
}

// Random prefix codes: leaves of a random binary tree up to 32 deep, some taken away so
// that the code does not fill its space.
std::vector<VlcCode> RandomPrefixCode(std::mt19937& rng, size_t leaves, bool complete) {
    std::vector<std::string> words = {"0", "1"};
    // A split replaces one leaf by its two children, so the number of words grows by one and the
    // set stays prefix-free and complete.
    while (words.size() < leaves) {
        // Half the time the newest word is split again, which makes long codes.
        const size_t i = (rng() & 1) ? words.size() - 1 : rng() % words.size();
        // 32 bits is the longest code Build accepts, so a word of that length is not split and
        // another is drawn.
        if (words[i].size() >= 32) continue;
        const std::string w = words[i];
        words[i] = w + "0";
        words.push_back(w + "1");
    }
    std::vector<VlcCode> codes;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!complete && rng() % 4 == 0) continue;
        codes.push_back(Code(words[i], static_cast<int32_t>(i) - 7));  // negative symbols too
    }
    // Every word may have been dropped, and Build refuses an empty set.
    if (codes.empty()) codes.push_back(Code(words[0], 0));
    return codes;
}

// The symbol the code set gives for the bits at pos, by trying every code.
int32_t ModelDecode(const std::vector<VlcCode>& codes, const std::vector<uint8_t>& d, uint64_t pos,
                    int* length) {
    // No code is a prefix of another, so at most one can match and the order of the search is of
    // no account.
    for (const VlcCode& c : codes) {
        bool match = true;
        for (int i = 0; i < c.length && match; ++i) {
            const uint64_t p = pos + i;
            // Bits count from the top of each byte, and those past the end read as zero, as they
            // do in BitReader.
            const int bit = p < d.size() * 8 ? (d[p / 8] >> (7 - p % 8)) & 1 : 0;
            match = bit == static_cast<int>((c.bits >> (c.length - 1 - i)) & 1);
        }
        if (match) {
            *length = c.length;
            return c.symbol;
        }
    }
    return kVlcInvalid;
}

TEST(Vlc, TablesDecodeWhatTheirCodesSayAtEveryLookupWidth) {
    std::mt19937 rng(11);
    std::vector<VlcCode> dc, ac, lit;
    ASSERT_EQ(kErrNone, CanonicalCodesFromCounts(kDcLumaCounts, kDcLumaSymbols, &dc));
    ASSERT_EQ(kErrNone, CanonicalCodesFromCounts(kAcLumaCounts, kAcLumaSymbols, &ac));
    ASSERT_EQ(kErrNone, CanonicalCodesFromLengths(FixedLiteralLengths(), &lit));
    // A unary code: lengths 1 to 32, the deepest levels there are.
    std::vector<VlcCode> unary;
    // Symbol i has i zeros and a one. The code of 32 zeros added after the loop takes the last
    // free place and makes the set complete.
    for (int i = 0; i < 32; ++i)
        unary.push_back(Code(std::string(i, '0') + "1", i));
    unary.push_back(Code(std::string(32, '0'), 32));
    std::vector<std::vector<VlcCode>> sets = {dc, ac, lit, unary};
    // Even rounds give complete codes and odd ones codes with gaps, each grown from 2 to 301
    // leaves.
    for (int i = 0; i < 20; ++i)
        sets.push_back(RandomPrefixCode(rng, 2 + rng() % 300, i % 2 == 0));

    for (size_t s = 0; s < sets.size(); ++s) {
        const std::vector<VlcCode>& codes = sets[s];
        // 1 and 16 are the narrowest and widest lookups Build takes. At 1 nearly all codes go past
        // the first level; at 16 most sets fit within it.
        for (int rootBits : {1, 3, 9, 16}) {
            SCOPED_TRACE("set " + std::to_string(s) + " root " + std::to_string(rootBits));
            VlcTable table;
            ASSERT_EQ(kErrNone, table.Build(codes, rootBits));

            // Symbols written with their codes come back in order.
            std::vector<int32_t> symbols;
            // 300 codes of at most 32 bits need no more than 1200 bytes, so the writer can't run
            // out of room.
            std::vector<uint8_t> buffer(4096);
            BitWriter w(buffer.data(), buffer.size());
            for (int k = 0; k < 300; ++k) {
                const VlcCode& c = codes[rng() % codes.size()];
                symbols.push_back(c.symbol);
                w.Put(c.bits, c.length);
            }
            // Taken before Finish, whose result is a size in bytes; the reader's position is
            // compared with the exact number of code bits.
            const uint64_t bits = w.BitCount();
            buffer.resize(w.Finish());
            ASSERT_TRUE(w.Ok());
            BitReader r(buffer.data(), buffer.size());
            for (size_t k = 0; k < symbols.size(); ++k)
                ASSERT_EQ(table.Decode(r), symbols[k]) << "symbol " << k;
            EXPECT_EQ(r.Position(), bits);
            // The last code may be shorter than the lookup width, and looking beyond it must not
            // count as reading past the end.
            EXPECT_TRUE(r.Ok());

            // Random bits decode as the model says, invalid patterns included.
            std::vector<uint8_t> noise(64);
            for (auto& b : noise)
                b = static_cast<uint8_t>(rng());
            for (int k = 0; k < 64; ++k) {
                BitReader n(noise.data(), noise.size());
                // Starting below bit 256 of 512 leaves room for even a 32-bit code, so the end of
                // the data plays no part here.
                const uint64_t at = rng() % 256;
                n.SeekBits(at);
                int length = 0;
                const int32_t expected = ModelDecode(codes, noise, at, &length);
                ASSERT_EQ(table.Decode(n), expected) << "at bit " << at;
                // The position is checked for valid codes only; where the reader stands after an
                // invalid pattern is left open.
                if (expected != kVlcInvalid) {
                    ASSERT_EQ(n.Position(), at + length);
                }
            }
        }
    }
}

TEST(Vlc, AnIncompleteCodeDecodesItsGapsAsInvalid) {
    std::vector<VlcCode> dc;
    ASSERT_EQ(kErrNone, CanonicalCodesFromCounts(kDcLumaCounts, kDcLumaSymbols, &dc));
    VlcTable table;
    // A lookup of 4 bits is narrower than the longest DC code of 9, so the gap at nine ones lies
    // past the first level.
    ASSERT_EQ(kErrNone, table.Build(dc, 4));
    const uint8_t allOnes[2] = {0xFF, 0x80};  // nine ones: no DC code
    BitReader r(allOnes, sizeof allOnes);
    EXPECT_EQ(table.Decode(r), kVlcInvalid);
    // Past the end the reader gives zero bits: "00" is category 0, and the reader says so.
    BitReader end(allOnes, 0);
    EXPECT_EQ(table.Decode(end), 0);
    EXPECT_FALSE(end.Ok());
    VlcTable unbuilt;
    BitReader any(allOnes, sizeof allOnes);
    EXPECT_EQ(unbuilt.Decode(any), kVlcInvalid);
}

TEST(Vlc, BadCodeSetsAreRefused) {
    const struct {
        const char* what;
        std::vector<VlcCode> codes;
        int rootBits;
        VYStatus expected;
    } cases[] = {
        {"empty", {}, 9, kErrCodecBadData},
        {"two equal codes", {Code("01", 0), Code("01", 1)}, 9, kErrCodecBadData},
        {"a prefix first", {Code("0", 0), Code("01", 1)}, 9, kErrCodecBadData},
        {"a prefix last", {Code("01", 1), Code("0", 0)}, 9, kErrCodecBadData},
        {"a prefix of a code past the first level",
         {Code("0", 0), Code("0000000000001", 1)},
         9,
         kErrCodecBadData},
        {"a first-level code over a longer one",
         {Code("000000000", 0), Code("0000000001", 1)},
         9,
         kErrCodecBadData},
        {"equal long codes",
         {Code(std::string(30, '1'), 0), Code(std::string(30, '1'), 1)},
         4,
         kErrCodecBadData},
        {"length 0", {VlcCode{0, 0, 0}}, 9, kErrCodecBadData},
        {"length 33", {VlcCode{0, 33, 0}}, 9, kErrCodecBadData},
        {"bits beyond the length", {VlcCode{2, 1, 0}}, 9, kErrCodecBadData},
        {"the invalid symbol", {VlcCode{0, 1, kVlcInvalid}}, 9, kErrCodecBadData},
        {"no lookup width", {Code("0", 0)}, 0, kErrParam},
        {"too wide a lookup", {Code("0", 0)}, 17, kErrParam},
    };
    // Each set breaks one rule: no codes, a code that equals or begins another, a length outside 1
    // to 32, a value too big for its length, the reserved symbol, or a width outside 1 to 16. The
    // prefix cases come in both orders and on both sides of the first level, and a refused Build
    // must leave the table empty.
    for (const auto& c : cases) {
        VlcTable table;
        EXPECT_EQ(table.Build(c.codes, c.rootBits), c.expected) << c.what;
        EXPECT_TRUE(table.empty()) << c.what;
    }

    // Thousands of 32-bit codes scattered over the code space would need millions of
    // entries: refused instead of built.
    std::vector<VlcCode> scattered;
    // The codes are 2^20 apart and differ in their top 12 bits, so the set is a valid prefix code
    // and its table size is the reason for refusal.
    for (uint32_t i = 0; i < 4096; ++i)
        scattered.push_back(VlcCode{i << 20, 32, static_cast<int32_t>(i)});
    VlcTable table;
    EXPECT_EQ(table.Build(scattered, 9), kErrCodecBadData);

    std::vector<VlcCode> codes;
    const uint8_t overfull[2] = {2, 1};  // two 1-bit codes leave no room for a 2-bit one
    const int32_t three[3] = {0, 1, 2};
    EXPECT_EQ(CanonicalCodesFromCounts(overfull, three, &codes), kErrCodecBadData);
    const uint8_t counts[2] = {1, 1};
    EXPECT_EQ(CanonicalCodesFromCounts(counts, three, &codes), kErrCodecBadData)
        << "counts and symbols differ";
    // The same counts with two symbols are accepted, giving "0" and "10"; "11" stays unused, and
    // an incomplete code is no error.
    EXPECT_EQ(CanonicalCodesFromCounts(counts, std::span<const int32_t>(three, 2), &codes), kErrNone);
    // Only two 1-bit codes exist, so a third symbol of length 1 has no place.
    const uint8_t lengths[3] = {1, 1, 1};
    EXPECT_EQ(CanonicalCodesFromLengths(lengths, &codes), kErrCodecBadData);
    const uint8_t tooLong[2] = {1, 33};
    EXPECT_EQ(CanonicalCodesFromLengths(tooLong, &codes), kErrCodecBadData);
    // Codes go out by length first and then by symbol: symbol 2 has the shortest and gets "0",
    // then 0 and 3 get "10" and "11".
    const uint8_t gaps[4] = {2, 0, 1, 2};  // symbol 1 has no code
    ASSERT_EQ(CanonicalCodesFromLengths(gaps, &codes), kErrNone);
    EXPECT_EQ(ByCode(codes), (std::map<int32_t, std::string>{{0, "10"}, {2, "0"}, {3, "11"}}));
}

}  // namespace
