// The H.264 bit reader and writer: against the codecs' common bit reader and writer (an
// independent implementation) on random fields of every width and code length, the edge
// cases of the trailing bits and more_rbsp_data, and reads that run off the buffer.
#include "codecs/h264/bitstream/bitstream.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "codecs/common/bitstream.h"

namespace {

using namespace h264;

// "1 0011 1" as bytes, padded with zero bits (blanks are ignored).
std::vector<uint8_t> Bits(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Runs of one character: {{'0', 3}, {'1', 1}} is "0001".
std::string Runs(std::initializer_list<std::pair<char, size_t>> runs) {
    std::string s;
    for (const auto& [c, n] : runs)
        s.resize(s.size() + n, c);
    return s;
}

// The first n bits of a buffer as text.
std::string BitText(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (p[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

BitStream Reader(std::vector<uint8_t>& bytes) {
    BitStream bs;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
    return bs;
}

enum class Kind { Bits, UE, SE };
struct Element {
    Kind kind;
    unsigned width;  // Bits
    uint32_t u;
    int32_t s;
};

// Fields of every width, and codes of every length: small values mostly, then values of
// each number of leading zeros up to 31 and the extremes.
std::vector<Element> RandomElements(std::mt19937& rng, size_t count) {
    std::vector<Element> out;
    for (size_t i = 0; i < count; ++i) {
        Element e{};
        switch (rng() % 3) {
            case 0:
                e.kind = Kind::Bits;
                e.width = 1 + rng() % 32;
                e.u = static_cast<uint32_t>(rng()) >> (32 - e.width);
                break;
            case 1: {
                e.kind = Kind::UE;
                const unsigned k = rng() % 4 == 0 ? rng() % 32 : rng() % 6;
                const uint64_t base = (uint64_t{1} << k) - 1;
                e.u = static_cast<uint32_t>(base + (k == 0 ? 0 : rng() % (uint64_t{1} << k)));
                if (rng() % 50 == 0) e.u = 0xFFFFFFFEu;
                break;
            }
            default: {
                e.kind = Kind::SE;
                const unsigned k = rng() % 4 == 0 ? rng() % 31 : rng() % 6;
                int64_t v = static_cast<int64_t>(rng() % (uint64_t{1} << k));
                if (rng() % 2) v = -v;
                if (rng() % 50 == 0) v = rng() % 2 ? INT32_MAX : -INT32_MAX;
                e.s = static_cast<int32_t>(v);
                break;
            }
        }
        out.push_back(e);
    }
    return out;
}

TEST(H264BitStream, ReadsWhatTheCommonWriterWrites) {
    std::mt19937 rng(58);
    for (int round = 0; round < 200; ++round) {
        const std::vector<Element> elements = RandomElements(rng, 1 + rng() % 60);
        std::vector<uint8_t> buffer(elements.size() * 9 + 8);
        BitWriter w(buffer.data(), buffer.size());
        std::vector<uint64_t> ends;
        for (const Element& e : elements) {
            if (e.kind == Kind::Bits) w.Put(e.u, static_cast<int>(e.width));
            if (e.kind == Kind::UE) w.PutUE(e.u);
            if (e.kind == Kind::SE) w.PutSE(e.s);
            ends.push_back(w.BitCount());
        }
        buffer.resize(w.Finish());  // exactly the bytes written: a read past them is caught
        ASSERT_TRUE(w.Ok());
        BitStream bs = Reader(buffer);
        for (size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            if (e.kind == Kind::Bits) {
                ASSERT_EQ(ReadBits32(&bs, e.width), e.u) << "width " << e.width;
            }
            if (e.kind == Kind::UE) {
                ASSERT_EQ(ReadUE(&bs), e.u);
            }
            if (e.kind == Kind::SE) {
                ASSERT_EQ(ReadSE(&bs), e.s);
            }
            ASSERT_EQ(BitStreamPosition(&bs), ends[i]) << "element " << i;
        }
        EXPECT_FALSE(BitStreamOverrun(&bs));
    }
}

TEST(H264BitStream, WritesWhatTheCommonReaderReads) {
    std::mt19937 rng(59);
    for (int round = 0; round < 200; ++round) {
        const std::vector<Element> elements = RandomElements(rng, 1 + rng() % 60);
        std::vector<uint8_t> buffer(elements.size() * 9 + 8, 0xAA);
        BitStream bs;
        InitBitStreamComp(buffer.data(), &bs);
        std::vector<uint64_t> ends;
        for (const Element& e : elements) {
            if (e.kind == Kind::Bits) WriteBits(&bs, e.u, e.width);
            if (e.kind == Kind::UE) WriteUE(&bs, e.u);
            if (e.kind == Kind::SE) WriteSE(&bs, e.s);
            ends.push_back(BitStreamPosition(&bs));
        }
        // Nothing is stored past the byte that holds the last bit.
        const size_t used = static_cast<size_t>((BitStreamPosition(&bs) + 7) / 8);
        for (size_t i = used; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " of " << used;
        buffer.resize(used);
        BitReader r(buffer.data(), buffer.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            if (e.kind == Kind::Bits) {
                ASSERT_EQ(r.Read(static_cast<int>(e.width)), e.u);
            }
            if (e.kind == Kind::UE) {
                ASSERT_EQ(r.ReadUE(), e.u);
            }
            if (e.kind == Kind::SE) {
                ASSERT_EQ(r.ReadSE(), e.s);
            }
            ASSERT_EQ(r.Position(), ends[i]) << "element " << i;
        }
        EXPECT_TRUE(r.Ok());
    }
}

// A writer given a capacity stores nothing at or past it: the write that would pass it sets
// the overflow state and leaves the position, and so does every later one; the trailing
// bits too.
TEST(H264BitStream, BoundedWriterStoresNothingPastItsCapacity) {
    const struct {
        uint32_t capacity;
        std::vector<std::pair<uint32_t, unsigned>> writes;  // value, width
        bool overflow;
        uint64_t position;
    } kCases[] = {
        {4, {{0xABCDEF01u, 32}}, false, 32},
        {4, {{0xABCDEF01u, 32}, {1, 1}}, true, 32},
        {3, {{0x7FFFFFu, 23}, {1, 1}}, false, 24},
        {3, {{0x7FFFFFu, 23}, {3, 2}}, true, 23},
        {2, {{0x5, 3}, {0xFFFFFFFFu, 32}}, true, 3},
        {0, {{1, 1}}, true, 0},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> buffer(c.capacity + 8, 0xAA);
        BitStream w;
        InitBitStreamComp(buffer.data(), c.capacity, &w);
        for (const auto& [value, width] : c.writes) WriteBits(&w, value, width);
        EXPECT_EQ(w.overflow != 0, c.overflow) << c.capacity;
        EXPECT_EQ(BitStreamPosition(&w), c.position) << c.capacity;
        for (size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;
    }
    // The trailing bits need the byte they end in.
    std::vector<uint8_t> buffer(3, 0xAA);
    BitStream w;
    InitBitStreamComp(buffer.data(), 2, &w);
    WriteBits(&w, 0xFFFF, 16);
    rbsp_slice_trailing_bits_push(&w);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(buffer[2], 0xAA);
    InitBitStreamComp(buffer.data(), 2, &w);
    WriteBits(&w, 0x7FFF, 15);
    rbsp_slice_trailing_bits_push(&w);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(w.cur - w.start, 2);
}

TEST(H264BitStream, ExpGolombCodesAsTheStandardWritesThem) {
    const struct {
        std::string bits;
        uint32_t ue;
    } kCodes[] = {
        {"1", 0},
        {"010", 1},
        {"011", 2},
        {"00111", 6},
        {"0000000000001 111111111111", 8190},    // 25 bits, the longest in the cache
        {"00000000000001 0000000000000", 8191},  // 27 bits
        {"0000000000000000000000000000000 1 1111111111111111111111111111111", 0xFFFFFFFEu},
    };
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.bits);
        std::string compact;
        for (char ch : c.bits)
            if (ch != ' ') compact += ch;
        std::vector<uint8_t> bytes = Bits(c.bits);
        BitStream r = Reader(bytes);
        EXPECT_EQ(ReadUE(&r), c.ue);
        EXPECT_EQ(BitStreamPosition(&r), compact.size());
        std::vector<uint8_t> out(12);
        BitStream w;
        InitBitStreamComp(out.data(), &w);
        WriteUE(&w, c.ue);
        EXPECT_EQ(BitStreamPosition(&w), compact.size());
        EXPECT_EQ(BitText(out.data(), compact.size()), compact);
    }
    const struct {
        std::string bits;
        int32_t se;
    } kSigned[] = {{"1", 0}, {"010", 1}, {"011", -1}, {"00100", 2}, {"00101", -2}};
    for (const auto& c : kSigned) {
        std::vector<uint8_t> bytes = Bits(c.bits);
        BitStream r = Reader(bytes);
        EXPECT_EQ(ReadSE(&r), c.se) << c.bits;
        std::vector<uint8_t> out(4);
        BitStream w;
        InitBitStreamComp(out.data(), &w);
        WriteSE(&w, c.se);
        EXPECT_EQ(BitText(out.data(), c.bits.size()), c.bits);
        EXPECT_EQ(BitStreamPosition(&w), c.bits.size());
    }
}

TEST(H264BitStream, CodesBeyondThirtyTwoBitsAreWrittenExactly) {
    // ue 2^32 - 1 and se -2^31 need 65 bits: 32 zeros, the one bit, 32 information bits.
    std::vector<uint8_t> out(12);
    BitStream w;
    InitBitStreamComp(out.data(), &w);
    WriteUE(&w, 0xFFFFFFFFu);
    EXPECT_EQ(BitStreamPosition(&w), 65u);
    EXPECT_EQ(BitText(out.data(), 65), Runs({{'0', 32}, {'1', 1}, {'0', 32}}));
    InitBitStreamComp(out.data(), &w);
    WriteSE(&w, INT32_MIN);  // codeNum 2^32
    EXPECT_EQ(BitText(out.data(), 65), Runs({{'0', 32}, {'1', 1}, {'0', 31}, {'1', 1}}));
    // A field of 32 bits at a bit offset.
    InitBitStreamComp(out.data(), &w);
    WriteBits(&w, 1, 3);
    WriteBits(&w, 0x80000001u, 32);
    EXPECT_EQ(BitText(out.data(), 35), "00110000000000000000000000000000001");
}

TEST(H264BitStream, ReadBits32TakesAllThirtyTwoBits) {
    std::vector<uint8_t> bytes = {0x5A, 0xDE, 0xAD, 0xBE, 0xEF};
    BitStream r = Reader(bytes);
    ReadBits(&r, 4);
    EXPECT_EQ(ReadBits32(&r, 32), 0xADEADBEEu);
    EXPECT_EQ(ReadBits32(&r, 4), 0xFu);
    EXPECT_FALSE(BitStreamOverrun(&r));
    EXPECT_EQ(ReadBits32(&r, 0), 0u);
}

TEST(H264BitStream, ReadsPastTheEndGiveZerosAndAreSeenAsOverruns) {
    // The buffer is exactly one byte: the reader must never touch the next.
    std::vector<uint8_t> one = {0xFF};
    BitStream r = Reader(one);
    EXPECT_EQ(ReadBits(&r, 8), 0xFFu);
    EXPECT_FALSE(BitStreamOverrun(&r));  // exactly at the end is no overrun
    EXPECT_EQ(ReadBits(&r, 25), 0u);
    EXPECT_TRUE(BitStreamOverrun(&r));
    for (int i = 0; i < 100; ++i)
        ReadBits(&r, 25);  // stays bounded however long one reads on
    EXPECT_TRUE(BitStreamOverrun(&r));

    // One bit too far inside the last byte counts as an overrun as well.
    std::vector<uint8_t> two = {0x12, 0x34};
    r = Reader(two);
    ReadBits(&r, 15);
    EXPECT_FALSE(BitStreamOverrun(&r));
    ReadBits(&r, 1);
    EXPECT_FALSE(BitStreamOverrun(&r));
    ReadBits(&r, 1);
    EXPECT_TRUE(BitStreamOverrun(&r));

    // An empty buffer reads zeros.
    r = Reader(two);
    InitBitStreamDeco(nullptr, 0, &r);
    EXPECT_EQ(ReadBits(&r, 1), 0u);
    EXPECT_TRUE(BitStreamOverrun(&r));
}

TEST(H264BitStream, ExpGolombCodesThatCannotEndFail) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        unsigned skip;
    } kCases[] = {
        {"only zeros to the end", {0x00, 0x00}, 0},
        {"zeros after a few bits", {0xF0, 0x00, 0x00}, 4},
        {"a one bit past the last byte is missing", {0x00, 0x00, 0x00}, 0},
        {"32 leading zeros inside the buffer", {0x00, 0x00, 0x00, 0x00, 0x80, 0xFF}, 0},
        {"32 zeros across a byte offset", {0xE0, 0x00, 0x00, 0x00, 0x10, 0xFF}, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        for (int form = 0; form < 3; ++form) {
            std::vector<uint8_t> bytes = c.bytes;
            BitStream r = Reader(bytes);
            if (c.skip) ReadBits(&r, c.skip);
            if (form == 0) {
                EXPECT_EQ(ReadUE(&r), kBadExpGolomb);
            }
            if (form == 1) {
                EXPECT_EQ(ReadUELong(&r), kBadExpGolomb);
            }
            if (form == 2) {
                EXPECT_EQ(ReadSE(&r), 0);
            }
            EXPECT_TRUE(BitStreamOverrun(&r));
        }
    }
    // 31 zeros with the one bit and its information bits inside the buffer still read.
    std::vector<uint8_t> longest = Bits(Runs({{'0', 31}, {'1', 32}}));
    BitStream r = Reader(longest);
    EXPECT_EQ(ReadUELong(&r), 0xFFFFFFFEu);
    EXPECT_FALSE(BitStreamOverrun(&r));
}

TEST(H264BitStream, MoreRbspDataLooksAtWhatFollowsTheStopBit) {
    const struct {
        std::vector<uint8_t> bytes;
        unsigned skip;
        uint32_t dataLength;
        int more;
    } kCases[] = {
        {{0x80}, 0, 1, 0},               // only the stop bit
        {{0xC0}, 0, 1, 1},               // two one bits: data and the stop bit
        {{0xC0}, 1, 1, 0},               // after the data bit only the stop bit
        {{0x80, 0x00, 0x00}, 0, 1, 0},   // zero bytes at the end are not data
        {{0x00, 0x00, 0x00}, 0, 0, 0},   // nothing but zeros
        {{0xA0}, 1, 1, 1},               // "0100000" left: a zero before the one bit is data
        {{0xA0}, 2, 1, 0},               // "100000" left: the stop bit
        {{0x01}, 7, 1, 0},               // the stop bit in the last bit of the byte
        {{0x55, 0x80}, 0, 2, 1},         // before the last byte
        {{0x55, 0x80}, 9, 2, 0},         // past the last non-zero byte's stop bit
        {{0x55, 0x80, 0x00}, 16, 2, 0},  // past the last non-zero byte
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes = c.bytes;
        BitStream r = Reader(bytes);
        EXPECT_EQ(r.dataLength, c.dataLength);
        if (c.skip) AdvanceBits(&r, c.skip);
        EXPECT_EQ(more_rbsp_data(&r), c.more) << "byte 0 = " << int(c.bytes[0]) << ", skipped " << c.skip;
    }
}

TEST(H264BitStream, TrailingBitsEndTheLastByte) {
    const struct {
        std::string before;
        std::vector<uint8_t> expected;
    } kCases[] = {
        {"", {0x80}},                  // on a byte boundary: a byte of its own
        {"101", {0xB0}},               // stop bit, then zeros
        {"1010101", {0xAB}},           // the stop bit in the last bit, no alignment bits
        {"1111111111", {0xFF, 0xE0}},  // across a byte
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> out(c.expected.size() + 2, 0xAA);
        BitStream w;
        InitBitStreamComp(out.data(), &w);
        for (char ch : c.before)
            WriteBits(&w, ch == '1', 1);
        rbsp_slice_trailing_bits_push(&w);
        EXPECT_EQ(static_cast<size_t>(w.cur - w.start), c.expected.size()) << c.before;
        EXPECT_EQ(w.bitPos, 0);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.expected.size())),
                  c.expected)
            << c.before;
        EXPECT_EQ(out[c.expected.size()], 0xAA);  // nothing stored after it
    }
}

TEST(H264BitStream, SkipToByteBoundaryMovesOnlyWithinAByte) {
    std::vector<uint8_t> bytes = {0xFF, 0x0F};
    BitStream r = Reader(bytes);
    SkipToByteBoundary(&r);
    EXPECT_EQ(BitStreamPosition(&r), 0u);
    ReadBits(&r, 1);
    SkipToByteBoundary(&r);
    EXPECT_EQ(BitStreamPosition(&r), 8u);
    EXPECT_EQ(ReadBits(&r, 8), 0x0Fu);
}

}  // namespace
