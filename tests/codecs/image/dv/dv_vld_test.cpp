// Variable-length decoding of hand-built video segments: empty and DC-only blocks, a block
// that continues in its macroblock's spare bits (pass 2) and in another macroblock's (pass 3),
// the error status that confines every block to its own area, the 16-bit escape, the
// one-pass limits and the 2-4-8 tables; both decoder families on every case.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

constexpr int kAreaOffset[6] = {4, 18, 32, 46, 60, 70};
constexpr int kAreaBytes[6] = {14, 14, 14, 14, 10, 10};

std::string Bits(UInt32 value, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
    return s;
}
std::string Header(int dc, int mode = 0, int cls = 0) {
    return Bits(static_cast<UInt32>(dc) & 0x1FF, 9) + Bits(mode, 1) + Bits(cls, 2);
}
const std::string kEOB = "0110";
// The code of (run, amplitude); amplitude 0 runs beyond the table as 1111110 rrrrrr, large
// amplitudes of run 0 as the escape 1111111 aaaaaaaa s.
std::string Code(int run, int amp) {
    const int mag = amp < 0 ? -amp : amp;
    for (const DVRunAmpCode& c : kDVRunAmpCodes)
        if (c.run == run && c.amp == mag && c.run != 63)
            return Bits(c.code, c.length) + (mag ? (amp < 0 ? "1" : "0") : "");
    if (mag == 0) return "1111110" + Bits(run, 6);
    EXPECT_EQ(run, 0) << "no code for run " << run << " amplitude " << amp;
    return "1111111" + Bits(mag, 8) + (amp < 0 ? "1" : "0");
}
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

struct Segment {
    UInt8 bytes[400] = {};
    Segment() {
        // Every block empty (0x8006: DC -256, 8x8, class 0, end of block), QNO 15.
        for (int m = 0; m < 5; ++m) {
            bytes[80 * m + 3] = 0x0F;
            for (int a = 0; a < 6; ++a) Area(m, a, Header(-256) + kEOB);
        }
    }
    // `bits` from the area's first bit; the rest of the area zero.
    void Area(int m, int a, const std::string& bits) {
        ASSERT_LE(bits.size(), size_t(8 * kAreaBytes[a]));
        UInt8* p = bytes + 80 * m + kAreaOffset[a];
        std::memset(p, 0, kAreaBytes[a]);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') p[i / 8] |= 0x80 >> (i % 8);
    }
};

struct Decoded {
    dvtest::Engine engine;
    DVDecodeThreadState state;
    explicit Decoded(const Segment& s, bool vector, SInt16 accuracy = 1023)
        : engine(FourCC("dvc "), kDV2vuyFormat, accuracy, false, vector) {
        std::vector<UInt8> pic(720 * 480 * 2);
        DVBeginFrameDecode(&engine.g, &state, pic.data(), 1440);
        for (DCTBlockRecord& b : state.context.block)
            for (SInt16& c : b.coef) c = 0x7777;  // what was there before
        // Only the segment itself is readable: any read outside its 400 bytes shows under ASan.
        std::unique_ptr<UInt8[]> heap(new UInt8[400]);
        std::memcpy(heap.get(), s.bytes, 400);
        state.vld(heap.get(), &state.context, state.modes);
    }
    const DCTBlockRecord& Block(int m, int a) const { return state.context.block[6 * m + a]; }
};

// The scalar coefficient of amplitude `amp` at scan index n.
SInt16 Expected(int amp, int n, int mode, UInt16 shifts) {
    const UInt8 z = sgkZigZagToDirectAreaArray[64 * mode + n];
    const UInt16* w = mode ? sgkWeight2x4x8Array : sgkWeight8x8Array;
    const int s = (shifts >> (4 * (z >> 6))) & 15;
    return static_cast<SInt16>((((amp * int(w[z & 63])) >> s) + 1) >> 1);
}

class DVVLDTest : public testing::TestWithParam<bool> {};

TEST_P(DVVLDTest, EmptyAndDCOnlyBlocks) {
    Segment s;
    s.Area(0, 0, Header(10) + kEOB);
    const Decoded d(s, GetParam());
    EXPECT_EQ(d.Block(0, 0).coef[0], 320);
    EXPECT_EQ(d.Block(0, 0).coefIndex, 1);
    EXPECT_EQ(d.Block(1, 4).coef[0], -256 * 32);  // 0x8006
    for (int m = 0; m < 5; ++m)
        for (int a = 0; a < 6; ++a)
            for (int p = 1; p < 64; ++p) ASSERT_EQ(d.Block(m, a).coef[p], 0) << m << " " << a << " " << p;
}

// 40 codes of (0, 1) and the end: 124 bits, of which 100 fit the area; the rest follows the
// end-of-block code of area 1 (pass 2: the same macroblock's spare bits).
TEST_P(DVVLDTest, BlockContinuesInItsMacroblocksSpareBits) {
    const std::string block = Repeat(Code(0, 1), 40) + kEOB;
    Segment s;
    s.Area(2, 0, Header(5) + block.substr(0, 100));
    s.Area(2, 1, Header(7) + kEOB + block.substr(100));
    const Decoded d(s, GetParam());
    const DCTBlockRecord& b = d.Block(2, 0);
    EXPECT_EQ(b.coefIndex, 41);
    for (int n = 1; n <= 40; ++n)
        EXPECT_EQ(b.coef[sgkZigZagToDirectAreaArray[n] & 63], Expected(1, n, 0, QuantClassToShiftList[15][0])) << n;
    EXPECT_EQ(d.Block(2, 1).coefIndex, 1);
    EXPECT_EQ(d.Block(2, 1).coef[0], 7 * 32);
}

// The same block in macroblock 0 whose other areas are full: it continues in macroblock 1's
// spare bits (pass 3), the first of the segment's spare list.
TEST_P(DVVLDTest, BlockContinuesInTheSegmentsSpareBits) {
    const std::string block = Repeat(Code(0, 1), 50) + kEOB;  // 154 bits
    Segment s;
    s.Area(0, 0, Header(1) + block.substr(0, 100));
    for (int a = 1; a < 4; ++a) s.Area(0, a, Header(2) + Repeat(Code(0, 1), 32) + kEOB);  // exactly 100
    for (int a = 4; a < 6; ++a) s.Area(0, a, Header(3) + Repeat(Code(0, 1), 20) + Code(0, 2) + kEOB);  // 68
    const std::string rest = block.substr(100);
    s.Area(1, 0, Header(4) + kEOB + rest);
    const Decoded d(s, GetParam());
    EXPECT_EQ(d.Block(0, 0).coefIndex, 51);
    EXPECT_EQ(d.Block(0, 1).coefIndex, 33);
    EXPECT_EQ(d.Block(0, 4).coefIndex, 22);
    EXPECT_EQ(d.Block(0, 4).coef[sgkZigZagToDirectAreaArray[21] & 63],
              Expected(2, 21, 0, QuantClassToShiftList[15][0]));
    EXPECT_EQ(d.Block(0, 0).coef[sgkZigZagToDirectAreaArray[50] & 63],
              Expected(1, 50, 0, QuantClassToShiftList[15][0]));
}

// An error status (0x90 bits of byte 3) in any macroblock: no block of the segment uses
// spare bits, so the long block stops where its area ends (33 codes in 100 bits).
TEST_P(DVVLDTest, ErrorStatusConfinesEveryBlock) {
    const std::string block = Repeat(Code(0, 1), 40) + kEOB;
    for (UInt8 sta : {0xF0, 0x80, 0x10}) {
        Segment s;
        s.Area(2, 0, Header(5) + block.substr(0, 100));
        s.Area(2, 1, Header(7) + kEOB + block.substr(100));
        s.bytes[80 * 4 + 3] = static_cast<UInt8>(sta | 0x0F);
        const Decoded d(s, GetParam());
        EXPECT_EQ(d.Block(2, 0).coefIndex, 34) << int(sta);
    }
    Segment s;  // STA bits 0x60 are no error here
    s.Area(2, 0, Header(5) + block.substr(0, 100));
    s.Area(2, 1, Header(7) + kEOB + block.substr(100));
    s.bytes[80 * 4 + 3] = 0x6F;
    EXPECT_EQ(Decoded(s, GetParam()).Block(2, 0).coefIndex, 41);
}

TEST_P(DVVLDTest, EscapeCode) {
    Segment s;
    s.Area(0, 2, Header(0) + "1111111" "00010111" "1" + kEOB);
    s.bytes[3] = 0x00;  // QNO 0: shift word 0x5667
    const Decoded d(s, GetParam());
    EXPECT_EQ(d.Block(0, 2).coefIndex, 2);
    EXPECT_EQ(d.Block(0, 2).coef[1], Expected(-23, 1, 0, QuantClassToShiftList[0][0]));
    EXPECT_LT(d.Block(0, 2).coef[1], 0);
}

// A run past index 63 ends the block like the end-of-block code; an amplitude-0 run writes a
// zero and moves past it.
TEST_P(DVVLDTest, RunsAndZeroAmplitudes) {
    Segment s;
    s.Area(0, 0, Header(0) + Code(0, 3) + Code(9, 0) + Code(0, 1) + "1111110" + Bits(63, 6) + Code(0, 5));
    const Decoded d(s, GetParam());
    EXPECT_EQ(d.Block(0, 0).coefIndex, 13);  // 1, then 10 zeros (2 .. 11), then index 12
    EXPECT_EQ(d.Block(0, 0).coef[sgkZigZagToDirectAreaArray[12] & 63],
              Expected(1, 12, 0, QuantClassToShiftList[15][0]));
    for (int n = 13; n < 64; ++n) EXPECT_EQ(d.Block(0, 0).coef[sgkZigZagToDirectAreaArray[n] & 63], 0);
}

// One pass (accuracy below 512): scan indexes 1 .. 5 (8x8) or 1 .. 11 (2-4-8) only, nothing
// from other areas, and no position outside the 24 cleared ones written.
TEST_P(DVVLDTest, OnePassLimits) {
    const bool vector = GetParam();
    Segment s;
    s.Area(0, 0, Header(9, 0) + Repeat(Code(0, 1), 20) + kEOB);
    s.Area(0, 1, Header(9, 1, 2) + Repeat(Code(0, 2), 20) + kEOB);
    const Decoded d(s, vector, 256);
    const DCTBlockRecord& a = d.Block(0, 0);
    const DCTBlockRecord& b = d.Block(0, 1);
    EXPECT_EQ(a.coefIndex, 6);
    EXPECT_EQ(b.coefIndex, 12);
    for (int n = 1; n < 64; ++n) {
        const int pa = sgkZigZagToDirectAreaArray[n] & 63, pb = sgkZigZagToDirectAreaArray[64 + n] & 63;
        const bool cleared = (pa % 8) < 4 && pa / 8 != 3 && pa / 8 != 7;
        if (n <= 5) {
            EXPECT_EQ(a.coef[pa], Expected(1, n, 0, QuantClassToShiftList[15][0]));
        } else if (vector) {
            EXPECT_EQ(a.coef[pa], 0);  // the vector decoder writes whole blocks
        } else {
            EXPECT_EQ(a.coef[pa], cleared ? 0 : 0x7777) << pa;
        }
        if (n <= 11) {
            EXPECT_EQ(b.coef[pb], Expected(2, n, 1, QuantClassToShiftList[15][2])) << n;
        }
    }
}

// The 2-4-8 mode takes its own scan order and weights; the next block in 8x8 the others.
TEST_P(DVVLDTest, ModesSwitchTables) {
    Segment s;
    const std::string codes = Code(0, 4) + Code(1, 2) + Code(0, -3) + kEOB;
    s.Area(3, 0, Header(1, 1, 1) + codes);
    s.Area(3, 1, Header(1, 0, 1) + codes);
    const Decoded d(s, GetParam());
    const UInt16 shifts = QuantClassToShiftList[15][1];
    for (int mode = 0; mode < 2; ++mode) {
        const DCTBlockRecord& b = d.Block(3, 1 - mode);
        EXPECT_EQ(b.dctMode != 0, mode == 1);
        const UInt8* scan = sgkZigZagToDirectAreaArray + 64 * mode;
        EXPECT_EQ(b.coef[scan[1] & 63], Expected(4, 1, mode, shifts));
        EXPECT_EQ(b.coef[scan[2] & 63], 0);
        EXPECT_EQ(b.coef[scan[3] & 63], Expected(2, 3, mode, shifts));
        EXPECT_EQ(b.coef[scan[4] & 63], Expected(-3, 4, mode, shifts));
        EXPECT_EQ(b.coefIndex, 5);
    }
}

// Any bytes: every block ends inside its bounds (the segment is exactly 400 readable bytes).
TEST_P(DVVLDTest, HostileBitsStayInside) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Segment s;
        for (UInt8& b : s.bytes) b = static_cast<UInt8>(round % 3 == 0 ? 0xFF : rng());
        for (SInt16 accuracy : {1023, 256}) {
            const Decoded d(s, GetParam(), accuracy);
            for (const DCTBlockRecord& b : d.state.context.block) ASSERT_LE(b.coefIndex, 64);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DVVLDTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "vector" : "scalar"; });

}  // namespace
