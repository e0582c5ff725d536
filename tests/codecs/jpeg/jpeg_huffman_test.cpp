// Huffman decode tables: every code of the standard's tables and of random canonical tables
// (the codes made independently by the common prefix-code builder) found in the two levels
// with its length, symbol and, in combined entries, its coefficient; the edge cases of the
// table builder; the shared default tables.
#include <gtest/gtest.h>

#include <random>

#include "codecs/common/vlc.h"
#include "codecs/jpeg/jpeg_huffman.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

const UInt16* First(const JPEGDecodeTable& t) {
    return reinterpret_cast<const UInt16*>(*t.firstLevel);
}
const UInt16* Second(const JPEGDecodeTable& t) {
    return reinterpret_cast<const UInt16*>(*t.secondLevel);
}

// What a table says of the 32 bits `pattern` (the code first): bits taken and the symbol,
// or for a combined entry the run and the coefficient. False for an absent code.
struct Decoded {
    int bits = 0;  // code bits, plus magnitude bits for a combined entry
    bool combined = false;
    int symbol = 0;
    int run = 0, value = 0;
};

bool Look(const JPEGDecodeTable& t, UInt32 pattern, Decoded* out) {
    UInt16 e = First(t)[pattern >> (32 - t.lookaheadBits)];
    int skipped = 0;
    if (JPEGEntryIsAbsent(e)) {
        skipped = t.leadingOnes;
        e = Second(t)[(pattern << skipped) >> (32 - t.secondLevelBits)];
        if (JPEGEntryIsAbsent(e)) return false;
    }
    if (JPEGEntryIsCombined(e)) {
        out->combined = true;
        out->bits = skipped + ((e >> 11) & 15);
        out->run = (e >> 8) & 7;
        out->value = static_cast<SInt8>(e & 0xFF);
    } else {
        out->bits = skipped + (e >> 8);
        out->symbol = e & 0xFF;
    }
    return true;
}

// The JPEG difference of `size` magnitude bits.
int Extend(UInt32 bits, int size) {
    const int v = static_cast<int>(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Checks every code of counts/values in `table`, followed by several trailing bit patterns.
void CheckEveryCode(const JPEGDecodeTable& table, const UInt8* counts, const UInt8* values, std::mt19937& rng,
                    const std::string& what) {
    std::vector<int32_t> symbols;
    int total = 0;
    for (int len = 1; len <= 16; ++len)
        total += counts[len];
    for (int i = 0; i < total; ++i)
        symbols.push_back(values[i]);
    std::vector<VlcCode> codes;
    ASSERT_EQ(CanonicalCodesFromCounts(std::span(counts + 1, 16), symbols, &codes), kErrNone) << what;
    for (const VlcCode& code : codes) {
        for (int trial = 0; trial < 4; ++trial) {
            const UInt32 tail = trial == 0 ? 0 : trial == 1 ? 0xFFFFFFFF : static_cast<UInt32>(rng());
            const UInt32 pattern =
                (code.bits << (32 - code.length)) | (code.length < 32 ? tail >> code.length : 0);
            Decoded d;
            ASSERT_TRUE(Look(table, pattern, &d))
                << what << ": code of length " << int(code.length) << " absent";
            const int size = code.symbol & 15;
            if (d.combined) {
                ASSERT_EQ(d.bits, code.length + size) << what;
                ASSERT_EQ(d.run, code.symbol >> 4) << what;
                const UInt32 magnitude = (pattern << code.length) >> (32 - size);
                ASSERT_EQ(d.value, Extend(magnitude, size)) << what << " symbol " << code.symbol;
            } else {
                ASSERT_EQ(d.bits, code.length) << what << " symbol " << code.symbol;
                ASSERT_EQ(d.symbol, code.symbol) << what;
            }
        }
    }
}

struct TableCase {
    const char* name;
    int lookahead;
    const UInt8* counts;
    const UInt8* values;
};

TEST(HuffmanTables, EveryCodeOfTheStandardTables) {
    const TableCase cases[] = {
        {"DC luminance", 5, tables.dcLuminanceBits, tables.dcValues},
        {"DC chrominance", 5, tables.dcChrominanceBits, tables.dcValues},
        {"AC luminance", 12, tables.acLuminanceBits, tables.acLuminanceValues},
        {"AC chrominance", 12, tables.acChrominanceBits, tables.acChrominanceValues},
    };
    std::mt19937 rng(7);
    for (const TableCase& c : cases) {
        JPEGDecodeTable t = {};
        ASSERT_EQ(MakeDecodeTable(c.lookahead, c.counts, c.values, &t), kErrNone) << c.name;
        CheckEveryCode(t, c.counts, c.values, rng, c.name);
        DisposeDecodeTable(&t);
    }
}

// Random complete-or-not canonical codes: lengths drawn under the Kraft sum, 1 to 16 bits.
void RandomCounts(std::mt19937& rng, int symbols, int longest, UInt8 counts[17]) {
    for (;;) {
        std::fill(counts, counts + 17, 0);
        SInt64 room = SInt64{1} << 16;  // code space in units of 2^-16
        int placed = 0;
        for (int s = 0; s < symbols; ++s) {
            const int len = 1 + static_cast<int>(rng() % longest);
            const SInt64 cost = SInt64{1} << (16 - len);
            if (cost >= room) continue;  // leaves the all-ones code free, as JPEG asks
            room -= cost;
            ++counts[len];
            ++placed;
        }
        if (placed > 0) return;
    }
}

TEST(HuffmanTables, EveryCodeOfRandomTables) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        const bool ac = round % 2 == 0;
        UInt8 counts[17];
        RandomCounts(rng, ac ? 1 + static_cast<int>(rng() % 162) : 1 + static_cast<int>(rng() % 12),
                     1 + static_cast<int>(rng() % 16), counts);
        UInt8 values[256];
        for (int i = 0; i < 256; ++i)
            values[i] = ac ? static_cast<UInt8>(rng()) : static_cast<UInt8>(rng() % 12);
        JPEGDecodeTable t = {};
        ASSERT_EQ(MakeDecodeTable(ac ? 12 : 5, counts, values, &t), kErrNone) << "round " << round;
        CheckEveryCode(t, counts, values, rng, "round " + std::to_string(round));
        DisposeDecodeTable(&t);
    }
}

TEST(HuffmanTables, EdgeCasesOfTheBuilder) {
    // The standard AC luminance table: code 00 (run 0, size 1) fills 0x000-0x3FF of the
    // first level, -1 in the lower half and +1 in the upper.
    JPEGDecodeTable ac = {};
    ASSERT_EQ(MakeDecodeTable(12, tables.acLuminanceBits, tables.acLuminanceValues, &ac), kErrNone);
    EXPECT_EQ(ac.lookaheadBits, 12);
    for (int i = 0; i < 0x400; ++i)
        ASSERT_EQ(First(ac)[i], i < 0x200 ? 0x98FF : 0x9801) << i;
    // Its codes longer than 12 bits all start with nine 1 bits.
    EXPECT_EQ(ac.leadingOnes, 9);
    EXPECT_EQ(ac.secondLevelBits, 16 - 9);
    DisposeDecodeTable(&ac);

    // A DC table whose longest code has 5 bits or fewer: a second level of two absent entries.
    const UInt8 shortDC[17] = {0, 0, 3, 1, 0, 1};
    const UInt8 dcValues[12] = {0, 1, 2, 3, 4};
    JPEGDecodeTable dc = {};
    ASSERT_EQ(MakeDecodeTable(5, shortDC, dcValues, &dc), kErrNone);
    EXPECT_EQ(dc.lookaheadBits, 5);
    EXPECT_EQ(dc.secondLevelBits, 1);
    EXPECT_EQ(GetHandleSize(dc.secondLevel), 4);
    EXPECT_EQ(Second(dc)[0], kJPEGEntryAbsent);
    EXPECT_EQ(Second(dc)[1], kJPEGEntryAbsent);
    DisposeDecodeTable(&dc);

    // The lookahead never exceeds the longest code.
    const UInt8 tiny[17] = {0, 1, 1};
    JPEGDecodeTable small = {};
    ASSERT_EQ(MakeDecodeTable(12, tiny, dcValues, &small), kErrNone);
    EXPECT_EQ(small.lookaheadBits, 2);
    DisposeDecodeTable(&small);

    // Counts that overflow the code space, and a table with no code at all.
    const UInt8 overflowing[][17] = {
        {0, 3}, {0, 1, 2, 2}, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 33}};
    UInt8 anyValues[256] = {};
    for (const auto& counts : overflowing) {
        JPEGDecodeTable t = {};
        EXPECT_EQ(MakeDecodeTable(5, counts, anyValues, &t), kErrCodecBadData);
        t.owned = 1;
        DisposeDecodeTable(&t);
    }
    const UInt8 none[17] = {};
    JPEGDecodeTable empty = {};
    EXPECT_EQ(MakeDecodeTable(12, none, anyValues, &empty), kErrCodecBadData);
    DisposeDecodeTable(&empty);
}

TEST(HuffmanTables, SharedTablesAreBuiltOnceAndNeverOwned) {
    JPEGSharedDGlobals* shared = initSharedDGlobals();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(initSharedDGlobals(), shared);
    for (const JPEGDecodeTable& t : shared->tables) {
        EXPECT_EQ(t.owned, 0);
        EXPECT_TRUE(IsValidHandle(t.firstLevel));
        EXPECT_TRUE(IsValidHandle(t.secondLevel));
    }
    EXPECT_EQ(shared->tables[kJPEGSharedDCLuminance].lookaheadBits, 5);
    EXPECT_EQ(shared->tables[kJPEGSharedACChrominance].lookaheadBits, 12);
    // Disposing of a copy only forgets it.
    JPEGDecodeTable copy = shared->tables[kJPEGSharedACLuminance];
    DisposeDecodeTable(&copy);
    EXPECT_EQ(copy.firstLevel, nullptr);
    EXPECT_TRUE(IsValidHandle(shared->tables[kJPEGSharedACLuminance].firstLevel));
}

}  // namespace
