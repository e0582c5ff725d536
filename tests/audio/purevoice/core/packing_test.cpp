// The packet format: bit positions, round trips through pack and unpack, the checks that
// turn a packet into an erasure, and the noise seeds carried in the packed bits.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/packing.h"

namespace {

using namespace purevoice;

// Checks the packet format in two ways: hand-listed bit positions are compared with the raw bytes,
// and random parameters are packed, moved to a second packet as bytes alone and unpacked again.
// Field turns a layout kind into the index array of PACKET that holds it, so a table row can set
// one bit of one element. Seed and reserved kinds give null there, so a caller must handle them
// before indexing. DataBitSet and SetDataBits read the bytes without the codec's own unpacking,
// which keeps a matching mistake in packer and unpacker from hiding itself.
int32_t* Field(PACKET& p, int kind) {
    switch (kind) {
        case kBitLsp:
        case kBitLspVq:
            return p.lsp_index;
        case kBitB:
            return p.b_index;
        case kBitLag:
            return p.lag_index;
        case kBitFrac:
            return p.frac_index;
        case kBitG:
            return p.G_index;
        case kBitI:
            return p.i_index;
        case kBitS:
            return p.s_index;
        default:
            return nullptr;
    }
}

// Byte 0 holds the rate, so data bits start at byte 1, most significant first: k = 15 reads the
// lowest bit of packed[2].
bool DataBitSet(const PACKET& p, int k) {
    return (p.packed[1 + k / 8] >> (7 - k % 8)) & 1;
}

// Scans the whole data area and not just the rate's own bits, so a stray bit past the end of a
// short packet shows up in the result.
std::vector<int> SetDataBits(const PACKET& p) {
    std::vector<int> bits;
    for (int k = 0; k < kPackedBits; ++k)
        if (DataBitSet(p, k)) bits.push_back(k);
    return bits;
}

// Single field bits and where the rate's layout puts them (bit 0 = first data bit, most
// significant first), read off the layout lists by hand.
TEST(PureVoicePacking, FieldBitsLandWhereTheLayoutPutsThem) {
    // A row reads as "this bit of this field element, set alone, must appear as this data bit":
    // seed bit 11 at eighth rate, for example, is data bit 4.
    struct Case {
        int mode, kind, element, bit, data_bit;
    } cases[] = {
        {kModeEighth, kBitSeed, 0, 15, 0},  {kModeEighth, kBitLsp, 0, 0, 1},    {kModeEighth, kBitSeed, 0, 11, 4},
        {kModeEighth, kBitSeed, 0, 3, 12},  {kModeEighth, kBitLsp, 9, 0, 13},   {kModeEighth, kBitG, 0, 1, 14},
        {kModeEighth, kBitG, 0, 0, 15},     {kModeQuarter, kBitLspVq, 2, 2, 0}, {kModeQuarter, kBitLspVq, 1, 6, 3},
        {kModeQuarter, kBitLspVq, 2, 6, 28}, {kModeQuarter, kBitG, 3, 3, 32},   {kModeQuarter, kBitG, 0, 0, 47},
        {kModeQuarter, kBitG, 4, 0, 53},    {kModeHalf, kBitS, 0, 0, 32},       {kModeHalf, kBitFrac, 0, 0, 37},
        {kModeHalf, kBitLag, 1, 6, 79},     {kModeHalf, kBitB, 2, 2, 95},       {kModeHalf, kBitI, 2, 6, 107},
        {kModeHalf, kBitS, 3, 0, 119},      {kModeHalf, kBitG, 3, 0, 123},      {kModeFull, kBitI, 1, 3, 48},
        {kModeFull, kBitG, 3, 0, 64},       {kModeFull, kBitLag, 1, 3, 111},    {kModeFull, kBitG, 3, 2, 94},
        {kModeFull, kBitB, 3, 2, 223},      {kModeFull, kBitI, 13, 6, 255},     {kModeFull, kBitI, 15, 0, 264},
        {kModeFull, kBitS, 15, 0, 265},
    };
    for (const Case& c : cases) {
        PACKET p{};
        // The seed is a plain member and not an index array; Field would return null for it.
        if (c.kind == kBitSeed)
            p.encoder_seed = 1 << c.bit;
        else
            Field(p, c.kind)[c.element] = 1 << c.bit;
        pack_frame(c.mode, &p);
        EXPECT_EQ(p.packed[0], c.mode);
        // Comparing the full list of set bits catches a bit that is missing, misplaced or written
        // twice.
        EXPECT_EQ(SetDataBits(p), std::vector<int>{c.data_bit})
            << "mode " << c.mode << " kind " << c.kind << " element " << c.element << " bit " << c.bit;
    }
}

// Each table names every bit of the rate's fields once, with the field widths of the
// format, and nothing else but its reserved bits.
TEST(PureVoicePacking, EachTableCoversEveryFieldBitOnce) {
    for (int mode = kModeEighth; mode <= kModeFull; ++mode) {
        std::map<std::tuple<int, int, int>, int> seen;
        std::map<std::pair<int, int>, int> widths;
        int reserved = 0;
        for (const BIT_DATA& e : BitTable(mode)) {
            if (e.kind == kBitReserved) {
                ++reserved;
                continue;
            }
            // A new map entry starts at 0, so the first sighting of a bit counts 1 and a repeat
            // counts 2.
            const int times = ++seen[std::make_tuple(e.kind, e.element, e.bit)];
            EXPECT_EQ(times, 1) << "mode " << mode << " repeats a bit";
            // The width is the highest bit number seen plus one. That alone would miss holes,
            // hence the comparison with seen.size() below.
            widths[{e.kind, e.element}] = std::max(widths[{e.kind, e.element}], e.bit + 1);
        }
        // Reserved entries count here too, since the table has one entry per data bit of the rate.
        EXPECT_EQ(static_cast<int>(BitTable(mode).size()), NUMBITS[mode]);
        // Every field is whole (the eighth-rate seed lends only bits 15, 11, 7 and 3).
        size_t bits = 0;
        // A field listing only bits 0 and 2 would add width 3 here but just 2 entries to seen, and
        // the totals would differ.
        for (const auto& [field, width] : widths)
            bits += field.first == kBitSeed ? 4 : static_cast<size_t>(width);
        EXPECT_EQ(bits, seen.size()) << "mode " << mode << ": a field has a gap";
        if (mode == kModeEighth) {
            EXPECT_EQ(reserved, 4);
            // The width is 16 though only four seed bits are packed, because the highest of them
            // is bit 15. Indexing the map with an absent field yields 0, so a missing field fails
            // the comparison.
            EXPECT_EQ((widths[{kBitSeed, 0}]), 16);
            EXPECT_EQ((widths[{kBitG, 0}]), 2);
            for (int j = 0; j < 10; ++j)
                EXPECT_EQ((widths[{kBitLsp, j}]), 1);
            continue;
        }
        const int lsp_widths[5] = {6, 7, 7, 6, 6};
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ((widths[{kBitLspVq, j}]), lsp_widths[j]) << "mode " << mode;
        EXPECT_EQ(reserved, mode == kModeHalf ? 0 : 2);
        for (int k = 0; k < CBSF[mode]; ++k) {
            // At full rate subframes 3, 7, 11 and 15 have a gain index of 3 bits; the other gains
            // take 4.
            const int g = mode == kModeFull && k % 4 == 3 ? 3 : 4;
            EXPECT_EQ((widths[{kBitG, k}]), g) << "mode " << mode << " G " << k;
            if (mode == kModeQuarter) continue;
            EXPECT_EQ((widths[{kBitI, k}]), 7);
            EXPECT_EQ((widths[{kBitS, k}]), 1);
        }
        if (mode == kModeQuarter) continue;
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ((widths[{kBitB, j}]), 3);
            EXPECT_EQ((widths[{kBitLag, j}]), 7);
            EXPECT_EQ((widths[{kBitFrac, j}]), 1);
        }
    }
}

// Random parameter sets of every rate survive packing and unpacking, signs and positions
// included (the sign-offset coding of 89 and 39), and nothing lands past the rate's bits.
TEST(PureVoicePacking, RandomParametersRoundTrip) {
    // The fixed generator seed makes a failing round repeatable.
    std::mt19937 rng(71);
    // Masks to the field's width, so width 3 gives 0..7. A wider value could not survive the round
    // trip.
    auto bits = [&](int width) { return static_cast<int32_t>(rng() & ((1u << width) - 1)); };
    const int lsp_widths[5] = {6, 7, 7, 6, 6};
    for (int mode = kModeEighth; mode <= kModeFull; ++mode) {
        for (int round = 0; round < 300; ++round) {
            PACKET p{};
            int32_t lsp[10] = {};
            // Eighth rate has ten one-bit LSP indices, the other rates five wider ones. Elements
            // 5..9 stay 0 for those, and the comparison after unpacking expects them back as 0.
            for (int k = 0; k < 10; ++k)
                lsp[k] = mode == kModeEighth ? bits(1) : (k < 5 ? bits(lsp_widths[k]) : 0);
            pack_lpc(mode, lsp, &p);
            PITCH_PARAMS pitch[4] = {};
            for (PITCH_PARAMS& pp : pitch) {
                pp.min_lag = 17;
                pp.b_index = bits(3);
                pp.lag_index = bits(7);
                pp.frac_index = bits(1);
            }
            pack_pitch(mode, pitch, &p);
            CB_PARAMS cb[16] = {};
            // From half rate up the codebook subframes are split evenly among the pitch subframes,
            // four to each at full rate. The lower rates are treated as one group with sp = 0.
            const int per_pitch = mode >= kModeHalf ? CBSF[mode] / PITCHSF[mode] : CBSF[mode];
            const int pitch_subframes = mode >= kModeHalf ? PITCHSF[mode] : 1;
            for (int sp = 0; sp < pitch_subframes; ++sp) {
                for (int c = 0; c < per_pitch; ++c) {
                    CB_PARAMS& q = cb[sp * per_pitch + c];
                    q.G_index = bits(mode == kModeEighth ? 2 : (mode == kModeFull && c == 3 ? 3 : 4));
                    q.i = bits(7);
                    q.sign_index = bits(1);
                    pack_cb(mode, &q, &p, c, sp);
                }
            }
            p.encoder_seed = bits(16);
            // Kept aside because packing an eighth-rate frame replaces encoder_seed with the
            // packed 16 bits.
            const int32_t seed = p.encoder_seed;
            pack_frame(mode, &p);
            for (int k = NUMBITS[mode]; k < kPackedBits; ++k)
                ASSERT_FALSE(DataBitSet(p, k)) << "mode " << mode << " bit " << k;

            // Only the bytes move to a fresh packet, so unpacking cannot lean on index values left
            // over from packing.
            PACKET q{};
            std::memcpy(q.packed, p.packed, sizeof q.packed);
            unpack_frame(&q);
            ASSERT_EQ(q.mode, mode);
            int32_t back[10];
            unpack_lpc(mode, &q, back);
            EXPECT_EQ(std::vector<int32_t>(back, back + 10), std::vector<int32_t>(lsp, lsp + 10));
            if (mode == kModeEighth) {
                // The seed's four packed bits come back in the received seed's first 16 bits.
                EXPECT_EQ(q.received_seed, (p.packed[1] << 8) | p.packed[2]);
                // The mask 0x8888 picks bits 15, 11, 7 and 3, the ones taken from the original
                // seed; LSP and gain bits fill the other twelve places.
                EXPECT_EQ(q.received_seed & 0x8888, seed & 0x8888);
                // The encoder must go on from the same seed the decoder reads out of the packet,
                // or their noise would differ.
                EXPECT_EQ(p.encoder_seed, q.received_seed);
            }
            if (mode >= kModeHalf) {
                PITCH_PARAMS got[4] = {};
                unpack_pitch(mode, &q, got);
                for (int j = 0; j < 4; ++j) {
                    EXPECT_EQ(got[j].b_index, pitch[j].b_index);
                    EXPECT_EQ(got[j].lag_index, pitch[j].lag_index);
                    EXPECT_EQ(got[j].frac_index, pitch[j].frac_index);
                }
            }
            for (int sp = 0; sp < pitch_subframes; ++sp) {
                for (int c = 0; c < per_pitch; ++c) {
                    const CB_PARAMS& want = cb[sp * per_pitch + c];
                    CB_PARAMS got{};
                    unpack_cb(mode, &q, &got, c, sp);
                    EXPECT_EQ(got.G_index, want.G_index);
                    // Below half rate only the gain index is compared; the position and sign drawn
                    // above are not expected back.
                    if (mode < kModeHalf) continue;
                    EXPECT_EQ(got.i, want.i);
                    EXPECT_EQ(got.sign_index, want.sign_index);
                }
            }
        }
    }
}

// With the sign set, the stored value is (i + 89) mod 128, and adding 39 mod 128 undoes it because
// 89 + 39 = 128. Position 39 is stored as 0, and 0 + 39 gives 39 again.
TEST(PureVoicePacking, CodebookPositionIsOffsetBySign) {
    struct Case {
        int i, sign, stored;
    } cases[] = {{0, 0, 0}, {127, 0, 127}, {0, 1, 89}, {38, 1, 127}, {39, 1, 0}, {127, 1, 88}};
    for (const Case& c : cases) {
        PACKET p{};
        CB_PARAMS cb{};
        cb.i = c.i;
        cb.sign_index = c.sign;
        // Codebook subframe 2 of pitch subframe 1 lands in slot 1 * 4 + 2 = 6.
        pack_cb(kModeFull, &cb, &p, 2, 1);
        EXPECT_EQ(p.i_index[6], c.stored) << c.i << " sign " << c.sign;
        CB_PARAMS back{};
        unpack_cb(kModeFull, &p, &back, 2, 1);
        EXPECT_EQ(back.i, c.i);
    }
}

// Rate bytes that are not a mode, and reserved bits set where a rate checks them, decode
// as erasures; half rate has no reserved bits and stays itself.
TEST(PureVoicePacking, InvalidRatesAndReservedBitsAreErasures) {
    // All data bits are zero here, so the rate byte alone decides the outcome.
    for (int rate = 0; rate < 256; ++rate) {
        PACKET p{};
        p.packed[0] = static_cast<uint8_t>(rate);
        unpack_frame(&p);
        const bool valid = rate <= 4 || rate == 14;
        EXPECT_EQ(p.mode, valid ? rate : kModeErasure) << "rate byte " << rate;
        // Lengths include the rate byte: half rate's 124 bits fill 16 bytes, making 17. The last
        // entry serves rate 14, which has no data.
        static constexpr int kLengths[6] = {1, 4, 8, 17, 35, 1};
        EXPECT_EQ(PackedLength(rate), valid ? kLengths[rate == 14 ? 5 : rate] : 0);
    }
    // The rows set reserved bits, then neighbouring field bits such as 15, 50 and 258, which must
    // not trigger the check.
    struct Case {
        int mode, data_bit, decoded;
    } cases[] = {
        {kModeEighth, 16, kModeErasure}, {kModeEighth, 19, kModeErasure}, {kModeQuarter, 48, kModeErasure},
        {kModeQuarter, 49, kModeErasure}, {kModeFull, 256, kModeErasure}, {kModeFull, 257, kModeErasure},
        {kModeEighth, 15, kModeEighth},   {kModeQuarter, 50, kModeQuarter}, {kModeFull, 258, kModeFull},
        {kModeHalf, 48, kModeHalf},       {kModeHalf, 123, kModeHalf},
    };
    for (const Case& c : cases) {
        PACKET p{};
        pack_frame(c.mode, &p);
        // Data bit 19 becomes 0x80 >> 3 = 0x10 in packed[3].
        p.packed[1 + c.data_bit / 8] |= static_cast<uint8_t>(0x80 >> (c.data_bit % 8));
        p.G_index[0] = 5;  // stale values are cleared whatever the outcome
        unpack_frame(&p);
        EXPECT_EQ(p.mode, c.decoded) << "mode " << c.mode << " data bit " << c.data_bit;
        // Zero is asserted for erasures only, since a valid frame may carry a gain: data bit 15 at
        // eighth rate is gain bit 0 and unpacks as 1.
        if (c.decoded == kModeErasure) {
            EXPECT_EQ(p.G_index[0], 0);
        }
    }
}

TEST(PureVoicePacking, BlankPacketIsOneByteAndClearsTheIndices) {
    PACKET p{};
    p.G_index[3] = 9;
    p.lsp_index[0] = 4;
    pack_frame(kModeBlank, &p);
    EXPECT_EQ(PackedLength(p.packed[0]), 1);
    EXPECT_EQ(p.packed[0], 0);
    // The range runs through kDataBytes inclusive because the data starts at index 1.
    for (int k = 1; k <= kDataBytes; ++k)
        EXPECT_EQ(p.packed[k], 0);
    unpack_frame(&p);
    EXPECT_EQ(p.mode, kModeBlank);
    EXPECT_EQ(p.G_index[3], 0);
    EXPECT_EQ(p.lsp_index[0], 0);
}

// Bits 15..12 from data byte 2 bits 3..0, 11..6 from byte 3 bits 7..2, 5 from byte 0 bit 0,
// 4..0 from byte 1 bits 7..3; everything else of those bytes is left out.
TEST(PureVoicePacking, QuarterRateSeedComesFromThePackedLspBits) {
    // The first two rows are complements: all the selected bits set give 0xFFFF, all the others
    // set give 0. In the fourth, 0x84 >> 2 = 0x21, and shifted up by 6 that is 0x0840.
    struct Case {
        uint8_t d0, d1, d2, d3;
        int32_t seed;
    } cases[] = {
        {0x01, 0xF8, 0x0F, 0xFC, 0xFFFF}, {0xFE, 0x07, 0xF0, 0x03, 0x0000}, {0x00, 0x00, 0x05, 0x00, 0x5000},
        {0x00, 0x00, 0x00, 0x84, 0x0840}, {0x01, 0x00, 0x00, 0x00, 0x0020}, {0x00, 0x48, 0x00, 0x00, 0x0009},
    };
    for (const Case& c : cases) {
        PACKET p{};
        p.packed[1] = c.d0;
        p.packed[2] = c.d1;
        p.packed[3] = c.d2;
        p.packed[4] = c.d3;
        EXPECT_EQ(quarter_rate_seed(&p), c.seed) << std::hex << int(c.d0) << " " << int(c.d1) << " " << int(c.d2)
                                                 << " " << int(c.d3);
    }
}

// With every LSP bit and gain bit one, a seed whose next value has bits 15, 11, 7 and 3 set
// would pack sixteen ones; the packer clears seed bit 3 instead.
TEST(PureVoicePacking, EighthRateNeverStartsWithSixteenOnes) {
    int32_t start = -1;
    // Searches for a seed whose successor, 521 * s + 259 modulo 65536, has all four packed bits
    // set.
    for (int32_t s = 0; s < 65536 && start < 0; ++s) {
        if ((((521 * s + 259) & 0xFFFF) & 0x8888) == 0x8888) start = s;
    }
    ASSERT_GE(start, 0);
    PACKET p{};
    for (int32_t& b : p.lsp_index)
        b = 1;
    p.G_index[0] = 3;
    p.encoder_seed = start;
    pack_eighth_frame(&p);
    // Seed bit 3 is data bit 12, which has the value 0x0008 in the first 16 bits, so clearing it
    // turns 0xFFFF into 0xFFF7.
    EXPECT_EQ((p.packed[1] << 8) | p.packed[2], 0xFFF7);
    EXPECT_EQ(p.encoder_seed, 0xFFF7);
    // An ordinary seed packs as it is: the encoder seed becomes the first 16 bits.
    PACKET q{};
    q.encoder_seed = 1;
    pack_eighth_frame(&q);
    EXPECT_EQ(q.encoder_seed, (q.packed[1] << 8) | q.packed[2]);
    // Seed 1 steps to 780 = 0x030C, of which the mask keeps 0x0008. Bit 3 stays set here because
    // the other packed bits are not all ones.
    EXPECT_EQ(q.encoder_seed & 0x8888, ((521 * 1 + 259) & 0xFFFF) & 0x8888);
}

}  // namespace
