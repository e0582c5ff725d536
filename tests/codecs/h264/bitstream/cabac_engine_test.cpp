// The CABAC engines and context initialisation: random bins encoded and decoded back with
// every kind of bin and random contexts (slice data starting off a byte boundary, an I_PCM
// restart in the middle, the decoder ending right after the stop bit), the engines' edge
// cases, the initialisation values' rules. Then the x264 CABAC fixtures: each slice's
// first macroblocks read through the engine (skip runs with their end_of_slice_flags, then
// the first coded macroblock's type) agree with what ffmpeg's decoder reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_contexts.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

enum class BinKind { Decision, Bypass, Terminate0, Pcm };
struct Bin {
    BinKind kind;
    unsigned value;
    int ctx;
};

std::vector<Bin> RandomBins(std::mt19937& rng, size_t count, bool withPcm, bool intra) {
    std::vector<Bin> bins;
    std::uniform_int_distribution<int> ctx(0, kCabacContextCount - 1);
    // Skewed bins, so that contexts reach high states and runs of outstanding bits occur.
    std::bernoulli_distribution skew(0.9), fair(0.5), rare(0.02);
    for (size_t i = 0; i < count; ++i) {
        const int r = static_cast<int>(rng() % 100);
        Bin b{};
        if (r < 70) {
            b.kind = BinKind::Decision;
            b.ctx = ctx(rng) % 24;                  // a few contexts, each used often
            if (intra && b.ctx >= 11) b.ctx += 49;  // intra slices do not set ctxIdx 11-59
            b.value = (b.ctx & 1) ? skew(rng) : fair(rng);
        } else if (r < 95) {
            b.kind = BinKind::Bypass;
            b.value = fair(rng);
        } else if (withPcm && rare(rng)) {
            b.kind = BinKind::Pcm;
            b.value = static_cast<unsigned>(rng() & 0xFF);
        } else {
            b.kind = BinKind::Terminate0;
        }
        bins.push_back(b);
    }
    return bins;
}

// Encodes the bins after `leadBits` header bits, ends the slice with the terminating bin 1,
// the flush and the trailing bits; an I_PCM bin is the terminating bin 1, the flush, a
// one bit, alignment zeros, three sample bytes of its value and a restart.
std::vector<uint8_t> Encode(const std::vector<Bin>& bins, unsigned leadBits, int sliceType, int idc, int qp,
                            uint64_t* stopBit) {
    std::vector<uint8_t> buffer(bins.size() * 4 + 64, 0);
    BitStream w;
    InitBitStreamComp(buffer.data(), &w);
    WriteBits(&w, 0x5, leadBits);
    CABACCompInfo enc;
    InitCABACCompEngine(&enc, &w);
    EXPECT_TRUE(InitCABACCompContext(&enc, sliceType, idc, static_cast<signed char>(qp)));
    for (const Bin& b : bins) {
        switch (b.kind) {
            case BinKind::Decision:
                AE_EncodeDecision(&enc.env, static_cast<unsigned char>(b.value), &enc.contexts[b.ctx]);
                break;
            case BinKind::Bypass:
                AE_EncodeBypass(&enc.env, static_cast<unsigned char>(b.value));
                break;
            case BinKind::Terminate0:
                AE_EncodeTerminate(&enc.env, 0);
                break;
            case BinKind::Pcm:
                AE_EncodeTerminate(&enc.env, 1);
                ReleaseCABACCompEngine(&enc);
                WriteBits(&w, 1, 1);
                while (w.bitPos != 0)
                    WriteBits(&w, 0, 1);
                for (int i = 0; i < 3; ++i)
                    WriteBits(&w, b.value, 8);
                InitCABACCompEngine(&enc, &w);
                break;
        }
    }
    AE_EncodeTerminate(&enc.env, 1);
    ReleaseCABACCompEngine(&enc);
    *stopBit = BitStreamPosition(&w);
    rbsp_slice_trailing_bits_push(&w);
    buffer.resize(static_cast<size_t>(w.cur - w.start) + (w.bitPos ? 1 : 0));
    return buffer;
}

struct EngineCase {
    unsigned leadBits;
    int sliceType;
    int idc;
    int qp;
    bool withPcm;
};

class CabacRoundTrip : public ::testing::TestWithParam<EngineCase> {};

TEST_P(CabacRoundTrip, RandomBinsDecodeAsEncodedAndTheDecoderStopsAfterTheStopBit) {
    const EngineCase c = GetParam();
    std::mt19937 rng(1234 + c.leadBits * 7 + c.qp);
    for (int round = 0; round < 20; ++round) {
        const std::vector<Bin> bins =
            RandomBins(rng, 200 + round * 150, c.withPcm, SliceKind(c.sliceType) == kSliceI);
        uint64_t stopBit = 0;
        std::vector<uint8_t> bytes = Encode(bins, c.leadBits, c.sliceType, c.idc, c.qp, &stopBit);
        BitStream r;
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &r);
        ASSERT_EQ(ReadBits32(&r, c.leadBits), 0x5u & ((1u << c.leadBits) - 1));
        NonOptCabacDecInfo dec;
        InitCABACDecoEngine(&dec, &r);
        ASSERT_TRUE(InitCABACDecoContext(&dec, c.sliceType, c.idc, static_cast<signed char>(c.qp)));
        for (size_t i = 0; i < bins.size(); ++i) {
            const Bin& b = bins[i];
            SCOPED_TRACE("bin " + std::to_string(i));
            switch (b.kind) {
                case BinKind::Decision:
                    ASSERT_EQ(AE_DecodeDecision(&dec.env, &dec.contexts[b.ctx]), b.value);
                    break;
                case BinKind::Bypass:
                    ASSERT_EQ(AE_DecodeBypass(&dec.env), b.value);
                    break;
                case BinKind::Terminate0:
                    ASSERT_EQ(AE_DecodeTerminate(&dec.env), 0u);
                    break;
                case BinKind::Pcm:
                    ASSERT_EQ(AE_DecodeTerminate(&dec.env), 1u);
                    SkipToByteBoundary(&r);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(ReadBits(&r, 8), b.value);
                    InitCABACDecoEngine(&dec, &r);
                    break;
            }
        }
        ASSERT_EQ(AE_DecodeTerminate(&dec.env), 1u);
        // The decoder has read exactly up to and including the stop bit.
        EXPECT_EQ(BitStreamPosition(&r), stopBit + 1);
        EXPECT_FALSE(BitStreamOverrun(&r));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CabacRoundTrip,
                         ::testing::Values(EngineCase{0, 2, 0, 26, false}, EngineCase{3, 0, 0, 0, false},
                                           EngineCase{7, 1, 2, 51, true}, EngineCase{5, 0, 1, 12, true},
                                           EngineCase{1, 7, 3, 40, true}));

TEST(CabacEngine, DecodingStartsOnTheNextByteWithNineBits) {
    uint8_t data[] = {0xFF, 0xA5, 0xC3, 0x00, 0x00};
    BitStream r;
    InitBitStreamDeco(data, sizeof data, &r);
    ReadBits(&r, 3);
    NonOptCabacDecInfo dec;
    InitCABACDecoEngine(&dec, &r);
    EXPECT_EQ(AE_DecodeOffset(&dec.env), (0xA5u << 1) | 1u);
    EXPECT_EQ(dec.env.range, 510u);
    EXPECT_EQ(BitStreamPosition(&r), 17u);
}

// The engine reads ahead into a cache of its own: bypass bins give the buffer's bits one by
// one across every refill, the reader follows the bits taken at each terminating bin, and
// overrun is reported from the first bit taken past the end, for buffers of every length
// around the refill size and starts at any byte.
TEST(CabacEngine, BitsTakenThroughTheCacheAreTheBuffersAndOverrunStartsPastItsEnd) {
    std::mt19937 rng(77);
    for (unsigned length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 40u}) {
        for (unsigned startByte : {0u, 1u}) {
            if (startByte >= length) continue;
            SCOPED_TRACE("length " + std::to_string(length) + " start " + std::to_string(startByte));
            std::vector<uint8_t> data(length);
            for (auto& b : data)
                b = static_cast<uint8_t>(rng());
            auto bit = [&](uint64_t i) { return i < 8u * length ? (data[i / 8] >> (7 - i % 8)) & 1 : 0; };
            BitStream r;
            InitBitStreamDeco(data.data(), length, &r);
            if (startByte > 0) ReadBits(&r, 8 * startByte - 3);  // the engine starts on the next byte
            NonOptCabacDecInfo dec;
            InitCABACDecoEngine(&dec, &r);
            uint64_t taken = 8 * startByte + 9;
            uint32_t expectOffset = 0;
            for (uint64_t i = 8 * startByte; i < taken; ++i)
                expectOffset = (expectOffset << 1) | bit(i);
            ASSERT_EQ(AE_DecodeOffset(&dec.env), expectOffset);
            ASSERT_EQ(BitStreamPosition(&r), taken);
            // range 256 and offset below it: each bypass bin is the next bit of the buffer.
            dec.env.range = 256;
            AE_DecodeSetOffset(&dec.env, AE_DecodeOffset(&dec.env) & 0xFF);
            for (int k = 0; k < 8 * 48; ++k) {
                const uint32_t shifted = (AE_DecodeOffset(&dec.env) << 1) | bit(taken);
                ASSERT_EQ(AE_DecodeBypass(&dec.env), shifted >= 256 ? 1u : 0u) << "bin " << k;
                ++taken;
                ASSERT_EQ(AE_DecodeOverrun(&dec.env), taken > 8u * length) << "bin " << k;
                if (k % 5 == 0) {
                    AE_DecodeSetOffset(&dec.env, 0);  // a terminating bin of 0 with no renormalisation
                    dec.env.range = 510;
                    ASSERT_EQ(AE_DecodeTerminate(&dec.env), 0u);
                    EXPECT_EQ(BitStreamOverrun(&r), taken > 8u * length) << "bin " << k;
                    if (taken <= 8u * length) {
                        EXPECT_EQ(BitStreamPosition(&r), taken);
                    }
                    dec.env.range = 256;
                }
                AE_DecodeSetOffset(&dec.env, AE_DecodeOffset(&dec.env) & 0xFF);
            }
        }
    }
}

// The engine held in locals over a residual block: the same bins, contexts and engine state
// as the environment's own calls, bin for bin, for random mixes of decisions (few contexts,
// so that they reach every state) and bypass bins, over buffers ending before, at and after
// a refill and read well past their end.
TEST(CabacEngine, LocalEngineDecodesAsTheEnvironment) {
    std::mt19937 rng(5);
    for (unsigned length : {1u, 3u, 4u, 5u, 8u, 9u, 31u, 200u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        BitStream ra, rb;
        InitBitStreamDeco(data.data(), length, &ra);
        InitBitStreamDeco(data.data(), length, &rb);
        NonOptCabacDecInfo a, b;
        InitCABACDecoEngine(&a, &ra);
        InitCABACDecoEngine(&b, &rb);
        BiContextType ctxA[4], ctxB[4];
        for (int c = 0; c < 4; ++c)
            ctxA[c] = ctxB[c] =
                BiContextType::Of(static_cast<unsigned>(rng() % 64), static_cast<unsigned>(rng() % 2));
        CabacLocalEngine local(&b.env);
        for (int k = 0; k < 8 * static_cast<int>(length) + 400; ++k) {
            const bool bypass = rng() % 4 == 0;
            const int c = static_cast<int>(rng() % 4);
            const unsigned expected = bypass ? AE_DecodeBypass(&a.env) : AE_DecodeDecision(&a.env, &ctxA[c]);
            const unsigned actual = bypass ? local.Bypass() : local.Decision(&ctxB[c]);
            ASSERT_EQ(actual, expected) << "bin " << k;
            ASSERT_EQ(ctxB[c].state(), ctxA[c].state()) << "bin " << k;
            ASSERT_EQ(ctxB[c].mps(), ctxA[c].mps()) << "bin " << k;
            if (k % 7 == 0) {
                local.Write();
                ASSERT_EQ(b.env.range, a.env.range) << "bin " << k;
                ASSERT_EQ(b.env.window, a.env.window) << "bin " << k;
                ASSERT_EQ(b.env.loaded, a.env.loaded) << "bin " << k;
                ASSERT_EQ(AE_DecodeOverrun(&b.env), AE_DecodeOverrun(&a.env)) << "bin " << k;
            }
        }
    }
}

// Decisions that leave the refill to the next step, one or two in a row after each refilling
// step, at their widest: most bins are the LPS of a context in state 62, which takes 5 or 6
// bits, so that a third such step in a row would read past the bits the window holds. The
// bins come back as the encoder coded them, and the engine ends where the environment's own
// (always refilling) calls end.
TEST(CabacEngine, DecisionsLeavingTheRefillToTheNextStepDecodeAsCoded) {
    std::mt19937 rng(62);
    for (int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        struct Step {
            unsigned value, mps;
            bool refill;
        };
        std::vector<Step> steps;
        for (int k = 0; k < 6000; ++k) {
            const unsigned mps = rng() & 1u;
            const bool lps = rng() % 8 != 0;
            steps.push_back({lps ? 1u - mps : mps, mps, k % (run + 1) == 0});
        }
        std::vector<uint8_t> buffer(steps.size() + 64, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, &w);
        for (const Step& s : steps) {
            BiContextType ctx = BiContextType::Of(62, s.mps);
            AE_EncodeDecision(&enc.env, static_cast<unsigned char>(s.value), &ctx);
        }
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(&w);
        buffer.resize(static_cast<size_t>(w.cur - w.start) + 1);

        BitStream ra, rb;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &ra);
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &rb);
        NonOptCabacDecInfo a, b;
        InitCABACDecoEngine(&a, &ra);
        InitCABACDecoEngine(&b, &rb);
        CabacLocalEngine local(&b.env);
        for (size_t k = 0; k < steps.size(); ++k) {
            BiContextType ctxA = BiContextType::Of(62, steps[k].mps), ctxB = ctxA;
            ASSERT_EQ(AE_DecodeDecision(&a.env, &ctxA), steps[k].value) << "bin " << k;
            const unsigned bin = steps[k].refill ? local.Decision(&ctxB) : local.DecisionNoRefill(&ctxB);
            ASSERT_EQ(bin, steps[k].value) << "bin " << k;
        }
        local.Write();
        ASSERT_EQ(AE_DecodeTerminate(&b.env), 1u);
        ASSERT_EQ(AE_DecodeTerminate(&a.env), 1u);
        EXPECT_EQ(BitStreamPosition(&rb), BitStreamPosition(&ra));
        EXPECT_FALSE(BitStreamOverrun(&rb));
    }
}

// The engines' lookup by context byte (state * 2 + MPS) against the standard's tables: the
// LPS range at every range quarter, the next context after an MPS and after an LPS (the MPS
// flipped by an LPS in state 0).
TEST(CabacEngine, DecisionTablesAreTheTransitionTables) {
    const detail::CabacDecodeTables& t = detail::kCabacDecodeTables;
    for (unsigned s = 0; s < 64; ++s) {
        EXPECT_EQ(kCabacNextState[0][s], stateTransMPS[s]) << s;
        EXPECT_EQ(kCabacNextState[1][s], stateTransLPS[s]) << s;
        for (unsigned mps = 0; mps < 2; ++mps) {
            SCOPED_TRACE("state " + std::to_string(s) + " mps " + std::to_string(mps));
            const unsigned sm = BiContextType::Of(s, mps).stateMps;
            for (unsigned range = 256; range < 512; range += 64)
                EXPECT_EQ(t.rLPS[sm][range >> 6], rLPS_table_64x4[s][(range >> 6) & 3]) << range;
            const BiContextType afterMps{t.next[127 - sm]}, afterLps{t.next[128 + sm]};
            EXPECT_EQ(afterMps.state(), stateTransMPS[s]);
            EXPECT_EQ(afterMps.mps(), mps);
            EXPECT_EQ(afterLps.state(), stateTransLPS[s]);
            EXPECT_EQ(afterLps.mps(), s == 0 ? 1 - mps : mps);
        }
    }
}

// The decision step the engine runs (written out for the host's processor where it can be)
// against the plain one, at every context byte and range, with the offset on both sides of
// the MPS range's edge and at the ends, and stream bits below it.
TEST(CabacEngine, DecisionStepIsThePlainStepAtEveryStateRangeAndOffset) {
    const uint64_t lowBits[] = {0, 0x5A5A5A5A5A5A5ull, (uint64_t{1} << kCabacOffsetShift) - 1};
    int mismatches = 0;
    for (unsigned sm = 0; sm < 128; ++sm) {
        for (uint32_t range = 256; range < 511; ++range) {
            const uint32_t rMPS = range - detail::kCabacDecodeTables.rLPS[sm][range >> 6];
            for (const uint32_t offset : {0u, rMPS - 1, rMPS, rMPS + 1, range - 1}) {
                for (const uint64_t low : lowBits) {
                    const uint64_t window = static_cast<uint64_t>(offset) << kCabacOffsetShift | low;
                    uint32_t rangeA = range, rangeB = range;
                    uint64_t windowA = window, windowB = window;
                    BiContextType ctxA{static_cast<uint8_t>(sm)}, ctxB = ctxA;
                    const int64_t xA = detail::DecideStep(rangeA, windowA, &ctxA);
                    const int64_t xB = detail::DecideStepPortable(rangeB, windowB, &ctxB);
                    if (xA != xB || rangeA != rangeB || windowA != windowB || ctxA.stateMps != ctxB.stateMps) {
                        if (++mismatches <= 5)
                            ADD_FAILURE() << "sm " << sm << " range " << range << " offset " << offset;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A sign read as a bypass bin: the value negated after a 1, the window as after the plain
// bypass bin, at every range with the offset on both sides of the range's edge.
TEST(CabacEngine, BypassSignIsTheBypassBin) {
    uint8_t data[16] = {};
    BitStream bs;
    InitBitStreamDeco(data, sizeof data, &bs);
    int mismatches = 0;
    for (uint32_t range = 256; range < 511; ++range) {
        for (const uint32_t doubled : {0u, range - 1, range, range + 1, 2 * range - 1}) {
            // The offset before the bin doubles it with the next bit: doubled / 2 and that bit.
            for (const uint64_t low : {uint64_t{0x3F} << 20, uint64_t{1} << 32, uint64_t{0x15555} << 33}) {
                const uint64_t window = static_cast<uint64_t>(doubled >> 1) << kCabacOffsetShift |
                                        static_cast<uint64_t>(doubled & 1) << (kCabacOffsetShift - 1) | low;
                int64_t loadedA = 16, loadedB = 16;
                uint64_t windowA = window, windowB = window;
                const int sign = detail::BypassSignBin(&bs, loadedA, range, windowA, 37);
                const int plain = detail::BypassBin(&bs, loadedB, range, windowB) ? -37 : 37;
                if (sign != plain || windowA != windowB || loadedA != loadedB) {
                    if (++mismatches <= 5) ADD_FAILURE() << "range " << range << " offset*2 " << doubled;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CabacEngine, LpsInStateZeroFlipsTheMpsAndStaysInStateZero) {
    // offset just below range: after the LPS range is taken off, offset >= range.
    uint8_t data[8] = {0xFF, 0x80};
    BitStream r;
    InitBitStreamDeco(data, sizeof data, &r);
    NonOptCabacDecInfo dec;
    InitCABACDecoEngine(&dec, &r);
    ASSERT_EQ(AE_DecodeOffset(&dec.env), 0x1FFu);
    BiContextType ctx = BiContextType::Of(0, 0);
    EXPECT_EQ(AE_DecodeDecision(&dec.env, &ctx), 1u);
    EXPECT_EQ(ctx.state(), 0u);
    EXPECT_EQ(ctx.mps(), 1u);
    // range was rLPS 240 (state 0, (510 >> 6) & 3 == 3), doubled once.
    EXPECT_EQ(dec.env.range, 480u);
    // And an MPS moves up one state.
    BiContextType up = BiContextType::Of(5, 1);
    AE_DecodeSetOffset(&dec.env, 0);
    EXPECT_EQ(AE_DecodeDecision(&dec.env, &up), 1u);
    EXPECT_EQ(up.state(), 6u);
}

TEST(CabacEngine, TerminatingBinOneLeavesTheEngineAsItIs) {
    uint8_t data[8] = {0xFF, 0x00};
    BitStream r;
    InitBitStreamDeco(data, sizeof data, &r);
    NonOptCabacDecInfo dec;
    InitCABACDecoEngine(&dec, &r);
    AE_DecodeSetOffset(&dec.env, 508);  // == range - 2
    const uint64_t at = BitStreamPosition(&r);
    EXPECT_EQ(AE_DecodeTerminate(&dec.env), 1u);
    EXPECT_EQ(dec.env.range, 510u);
    EXPECT_EQ(AE_DecodeOffset(&dec.env), 508u);
    EXPECT_EQ(BitStreamPosition(&r), at);
    AE_DecodeSetOffset(&dec.env, 507);
    EXPECT_EQ(AE_DecodeTerminate(&dec.env), 0u);
    EXPECT_EQ(dec.env.range, 508u);  // no doubling needed
}

// A slice (or the rest of one after I_PCM) whose arithmetic code is only the terminating
// bin: the engine has put out no bit before its flush, which must still drop the first one,
// so that the decoder reads the terminating 1 and ends right after the stop bit.
TEST(CabacEngine, FlushRightAfterTheStartDropsTheFirstBit) {
    for (unsigned lead : {0u, 3u, 8u}) {
        SCOPED_TRACE("lead bits " + std::to_string(lead));
        std::vector<uint8_t> buffer(16, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        WriteBits(&w, 0, lead);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, &w);
        const uint64_t start = BitStreamPosition(&w);
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        const uint64_t stop = BitStreamPosition(&w);
        rbsp_slice_trailing_bits_push(&w);
        EXPECT_EQ(stop - start, 8u);  // seven renormalisation bits less the first, and two of the flush

        BitStream r;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
        if (lead > 0) ReadBits(&r, lead);
        NonOptCabacDecInfo dec;
        InitCABACDecoEngine(&dec, &r);
        EXPECT_EQ(AE_DecodeTerminate(&dec.env), 1u);
        EXPECT_EQ(BitStreamPosition(&r), stop + 1);  // just after rbsp_stop_one_bit
    }
}

TEST(CabacEngine, EncoderAlignsWithOnesAndDropsTheFirstBit) {
    uint8_t buffer[16] = {};
    BitStream w;
    InitBitStreamComp(buffer, &w);
    WriteBits(&w, 0, 3);
    CABACCompInfo enc;
    InitCABACCompEngine(&enc, &w);
    EXPECT_EQ(BitStreamPosition(&w), 8u);
    EXPECT_EQ(buffer[0], 0x1F);
    EXPECT_EQ(enc.env.firstBitFlag, 1u);
    AE_EncodeBypass(&enc.env, 0);  // low 0: the first bit, 0, is not written
    EXPECT_EQ(CABACCompCountBitsWritten(&enc), 8u);
    EXPECT_EQ(enc.env.firstBitFlag, 0u);
    AE_EncodeBypass(&enc.env, 0);
    EXPECT_EQ(CABACCompCountBitsWritten(&enc), 9u);
}

TEST(CabacEngine, BitCountHoldsOutstandingBitsAndSavedStatesAreWholeCopies) {
    uint8_t buffer[16] = {};
    BitStream w;
    InitBitStreamComp(buffer, &w);
    CABACCompInfo enc;
    InitCABACCompEngine(&enc, &w);
    ASSERT_TRUE(InitCABACCompContext(&enc, 0, 1, 30));
    AE_EncodeBypass(&enc.env, 0);  // the dropped first bit
    // Bits queued in the engine and bytes held for a carry count as written.
    for (int i = 0; i < 21; ++i)
        AE_EncodeBypass(&enc.env, 1);
    EXPECT_GT(enc.env.held, 0u);
    EXPECT_EQ(BitStreamPosition(&w) + 8 * enc.env.held + enc.env.queued, 21u);
    EXPECT_EQ(CABACCompCountBitsWritten(&enc), 21u);

    CABACCompInfo copy;
    BitStream other;
    SaveCABACCompStates(&enc, &copy, &other);
    EXPECT_EQ(copy.env.bitStream, &other);
    EXPECT_EQ(copy.env.low, enc.env.low);
    EXPECT_EQ(copy.env.queued, enc.env.queued);
    EXPECT_EQ(copy.env.held, enc.env.held);
    EXPECT_EQ(copy.env.heldByte, enc.env.heldByte);
    for (int i = 0; i < kCabacContextCount; ++i) {
        EXPECT_EQ(copy.contexts[i].state(), enc.contexts[i].state());
        EXPECT_EQ(copy.contexts[i].mps(), enc.contexts[i].mps());
    }
}

// ---- Initialisation -------------------------------------------------------------------

TEST(CabacContexts, PreStateRules) {
    struct Case {
        CabacInitPair p;
        int qp;
        unsigned state;
        unsigned mps;
    };
    const Case cases[] = {
        {{0, 64}, 26, 0, 1},      // pre 64
        {{-28, 127}, 0, 62, 1},   // pre 127: above 126
        {{20, -15}, 0, 62, 0},    // pre -15, taken as 1
        {{0, 63}, 10, 0, 0},      // pre 63
        {{-1, 64}, 1, 0, 0},      // (-1 >> 4) is -1: pre 63, not 64
        {{0, 126}, 0, 62, 1},     // pre 126
        {{23, 33}, 51, 42, 1},    // (1173 >> 4) + 33 = 106
        {{-46, 127}, 51, 62, 0},  // (-2346 >> 4) + 127 = -20, taken as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.m) + "," + std::to_string(c.p.n) + " qp " + std::to_string(c.qp));
        const BiContextType ctx = CabacContextFromPair(c.p, c.qp);
        EXPECT_EQ(ctx.state(), c.state);
        EXPECT_EQ(ctx.mps(), c.mps);
    }
}

TEST(CabacContexts, IntraSlicesLeaveThePredictedSliceContextsAlone) {
    NonOptCabacDecInfo dec;
    ASSERT_TRUE(InitCABACDecoContext(&dec, 0, 2, 30));  // P slice, model 2
    BiContextType before[kCabacContextCount];
    std::copy(std::begin(dec.contexts), std::end(dec.contexts), before);
    ASSERT_TRUE(InitCABACDecoContext(&dec, 7, 3, 20));  // I slice: the model number is ignored
    int changed = 0;
    for (int i = 0; i < kCabacContextCount; ++i) {
        const bool same =
            dec.contexts[i].state() == before[i].state() && dec.contexts[i].mps() == before[i].mps();
        if (i >= 11 && i <= 59) {
            EXPECT_TRUE(same) << "ctxIdx " << i;
        }
        if (!same) ++changed;
    }
    EXPECT_GT(changed, 100);
    EXPECT_FALSE(InitCABACDecoContext(&dec, 1, 3, 20));  // B slice with no such model
    CABACCompInfo enc;
    EXPECT_FALSE(InitCABACCompContext(&enc, 5, -1, 20));
}

TEST(CabacContexts, EndOfSliceContextStaysUnsetInEveryModel) {
    for (int intra = 0; intra <= 1; ++intra) {
        for (int idc = 0; idc <= 2; ++idc) {
            for (int qp : {0, 26, 51}) {
                BiContextType ctx[kCabacContextCount];
                init_contexts(intra, idc, qp, ctx);
                EXPECT_EQ(ctx[276].state(), 62u);
                EXPECT_EQ(ctx[276].mps(), 0u);
                const CabacInitPair p = CabacInitPairFor(intra, idc, 276);
                EXPECT_EQ(p.m, 0);
                EXPECT_EQ(p.n, 0);
            }
        }
    }
}

// The first and last pair of each of the standard's tables, where the merged table puts them.
TEST(CabacContexts, EveryTableSitsAtItsContextIndices) {
    struct Case {
        int intra, idc, ctx, m, n;
    };
    const Case cases[] = {
        {1, 0, 0, 20, -15},    {0, 2, 10, 7, 51},    {0, 0, 11, 23, 33},   {0, 2, 23, 14, 57},
        {0, 1, 24, 26, 34},    {0, 0, 39, 9, 45},    {0, 2, 40, -11, 89},  {0, 1, 53, -5, 95},
        {0, 0, 54, -7, 67},    {0, 2, 59, 1, 60},    {1, 0, 60, 0, 41},    {0, 1, 69, 3, 62},
        {1, 0, 70, 0, 11},     {1, 0, 72, 0, 69},    {0, 1, 70, 13, 15},   {0, 2, 72, -20, 127},
        {1, 0, 73, -17, 127},  {0, 0, 84, -29, 127}, {1, 0, 85, -17, 123}, {0, 2, 104, -13, 98},
        {1, 0, 105, -7, 93},   {0, 1, 165, 0, 89},   {1, 0, 166, 24, 0},   {0, 2, 226, -24, 127},
        {1, 0, 227, -3, 71},   {0, 0, 275, -8, 85},  {1, 0, 277, -6, 93},  {0, 2, 337, 25, 42},
        {1, 0, 338, 15, 6},    {0, 1, 398, 11, 83},  {1, 0, 399, 31, 21},  {0, 2, 401, 17, 61},
        {1, 0, 402, -17, 120}, {0, 0, 459, 42, 62},  {1, 0, 459, 14, 67},  {0, 1, 402, -5, 85},
        {0, 1, 426, -5, 71},   {0, 1, 436, -3, 81},  {0, 1, 459, 47, 57},
    };
    for (const Case& c : cases) {
        const CabacInitPair p = CabacInitPairFor(c.intra, c.idc, c.ctx);
        EXPECT_EQ(p.m, c.m) << "ctxIdx " << c.ctx << " model " << c.idc << " intra " << c.intra;
        EXPECT_EQ(p.n, c.n) << "ctxIdx " << c.ctx << " model " << c.idc << " intra " << c.intra;
    }
    // The merged tables hold the per-element ones unchanged.
    for (int k = 0; k < kMergedCount; ++k) {
        const int ctx = kMergedFirst + k;
        EXPECT_EQ(CabacInitPairFor(1, 0, ctx).m, init_m_n_I_Slice_from_ctx_70_to_398[k].m);
        for (int idc = 0; idc < 3; ++idc)
            EXPECT_EQ(CabacInitPairFor(0, idc, ctx).n, init_m_n_PB_Slice_from_ctx_70_to_398[idc][k].n);
    }
}

// ---- The x264 fixtures against ffmpeg ---------------------------------------------------

struct FfmpegPicture {
    std::vector<std::string> cells;  // raster order, five characters each
};

std::vector<FfmpegPicture> ReadMbTypes(const std::string& name, uint32_t width) {
    std::vector<FfmpegPicture> pictures;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".mbtypes.txt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("picture ", 0) == 0) {
            pictures.emplace_back();
        } else if (!pictures.empty() && !line.empty()) {
            for (uint32_t x = 0; x < width && x * 5 + 5 <= line.size() + 1; ++x) {
                std::string cell = line.substr(x * 5, 5);
                cell.resize(5, ' ');
                pictures.back().cells.push_back(cell);
            }
        }
    }
    return pictures;
}

// What the first macroblocks of a slice read: the run of skipped ones and the coded one after.
struct SliceStart {
    uint32_t skipped = 0;
    bool coded = false;  // a coded macroblock followed the run (else the slice ended)
    std::string letter;  // ffmpeg's type letter and partition of the coded macroblock
    bool checkPartition = true;
};

// Reads the slice's first macroblocks: while every macroblock so far is skipped, the
// neighbour-dependent context increments are all zero.
bool ReadSliceStart(NonOptCabacDecInfo* d, uint32_t sliceKind, bool mbaff, uint32_t mbsInSlice,
                    SliceStart* out) {
    auto dec = [&](int ctx) { return AE_DecodeDecision(&d->env, &d->contexts[ctx]); };
    auto intraSuffix = [&](int firstCtx) {
        if (!dec(firstCtx)) return std::string("i ");
        return std::string(AE_DecodeTerminate(&d->env) ? "P " : "I ");
    };
    for (uint32_t n = 0; n < mbsInSlice; ++n) {
        if (sliceKind != kSliceI) {
            const unsigned skip = dec(sliceKind == kSliceB ? 24 : 11);
            if (skip) {
                ++out->skipped;
                // end_of_slice_flag: in MBAFF frames only after the bottom macroblock of a pair.
                if ((!mbaff || n % 2 == 1) && AE_DecodeTerminate(&d->env)) return true;
                continue;
            }
        }
        if (mbaff && (n % 2 == 0 || out->skipped == n)) dec(70);  // mb_field_decoding_flag
        out->coded = true;
        if (sliceKind == kSliceI) {
            if (!dec(3)) {
                out->letter = "i ";
            } else {
                out->letter = AE_DecodeTerminate(&d->env) ? "P " : "I ";
            }
        } else if (sliceKind == kSliceP) {
            if (dec(14)) {
                out->letter = intraSuffix(17);
            } else if (!dec(15)) {
                out->letter = dec(16) ? ">+" : "> ";
            } else {
                out->letter = dec(17) ? ">-" : ">|";
            }
        } else {
            if (!dec(27)) {
                out->letter = "D ";
                out->checkPartition = false;
            } else if (!dec(30)) {
                out->letter = dec(32) ? "< " : "> ";
            } else {
                int type;
                if (!dec(31)) {
                    type = 3 + 4 * static_cast<int>(dec(32));
                    type += 2 * static_cast<int>(dec(32));
                    type += static_cast<int>(dec(32));
                } else {
                    int v = 12 + 8 * static_cast<int>(dec(32));
                    v += 4 * static_cast<int>(dec(32));
                    v += 2 * static_cast<int>(dec(32));
                    if (v == 24) {
                        type = 11;
                    } else if (v == 26) {
                        type = 22;
                    } else if (v == 22) {
                        out->letter = intraSuffix(32);
                        return true;
                    } else {
                        type = v + dec(32);
                    }
                }
                if (type == 3) {
                    out->letter = "X ";
                } else if (type == 22) {
                    out->letter = "X+";
                } else {
                    const char lists = type <= 5 ? '>' : type <= 7 ? '<' : 'X';
                    out->letter = std::string(1, lists) + ((type % 2 == 0) ? '-' : '|');
                }
            }
        }
        return true;
    }
    return true;
}

struct CabacSlice {
    int pictureIndex;  // decoding order
    SliceStart start;
    uint32_t firstMb;
    bool mbaff;
};

TEST(CabacFixtures, SliceStartsReadThroughTheEngineAreWhatFfmpegDecodes) {
    int comparedFixtures = 0, comparedSkips = 0, comparedTypes = 0;
    for (const std::string& name : H264FixtureNames()) {
        const std::vector<uint8_t> file = ReadBinaryFile(H264FixturePath(name + ".264"));
        ParameterSets* ps = new ParameterSets;
        std::memset(ps, 0, sizeof *ps);
        struct Picture {
            int idr;
            int64_t poc;  // pic_order_cnt_lsb with its wraps counted
        };
        int64_t prevMsb = 0, prevLsb = 0;  // of the last reference picture
        std::vector<Picture> pictures;
        std::vector<CabacSlice> slices;
        uint32_t width = 0, frameHeight = 0;
        int idrs = 0;
        bool cabac = false, pocType0 = true;
        SliceHeader last{};
        for (const std::vector<uint8_t>& escaped : SplitAnnexB(file)) {
            std::vector<uint8_t> unit = RemoveEmulationPrevention(escaped);
            if (unit.empty()) continue;
            const unsigned type = unit[0] & 0x1F;
            if (type == 7) {
                ASSERT_EQ(kErrNone,
                          DecodeSeqParamSet(unit.data(), static_cast<unsigned>(unit.size()), ps, nullptr));
                continue;
            }
            if (type == 8) {
                ASSERT_EQ(kErrNone,
                          DecodePicParamSet(unit.data(), static_cast<unsigned>(unit.size()), ps, nullptr));
                continue;
            }
            if (type != 1 && type != 5) continue;
            BitStream bs;
            InitBitStreamDeco(unit.data(), static_cast<unsigned>(unit.size()), &bs);
            SliceHeader sh;
            ASSERT_EQ(kErrNone, PullSliceHeader(&bs, ps, &sh, 0, nullptr, 0, nullptr, false, nullptr));
            PicParamSet* pps = nullptr;
            SeqParamSet* sps = nullptr;
            FindPPS_ByID(ps, static_cast<int>(sh.pic_parameter_set_id), &pps);
            FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps);
            if (!pps->entropy_coding_mode_flag) break;
            cabac = true;
            if (sps->pic_order_cnt_type != 0 || sh.field_pic_flag) pocType0 = false;
            width = sps->pic_width_in_mbs_minus1 + 1;
            frameHeight = (2 - sps->frame_mbs_only_flag) * (sps->pic_height_in_map_units_minus1 + 1);
            const bool mbaff = sps->mb_adaptive_frame_field_flag && !sh.field_pic_flag;
            if (pictures.empty() || sh.firstMbAddr == 0) {
                if (sh.nal_unit_type == 5) {
                    ++idrs;
                    prevMsb = prevLsb = 0;
                }
                const int64_t maxLsb = int64_t{1} << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
                const int64_t lsb = sh.pic_order_cnt_lsb;
                int64_t msb = prevMsb;
                if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) msb += maxLsb;
                if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) msb -= maxLsb;
                pictures.push_back({idrs, msb + lsb});
                if ((unit[0] >> 5) & 3) {
                    prevMsb = msb;
                    prevLsb = lsb;
                }
            }
            last = sh;

            const int qp = 26 + pps->pic_init_qp_minus26 + sh.slice_qp_delta;
            NonOptCabacDecInfo dec;
            InitCABACDecoEngine(&dec, &bs);
            ASSERT_TRUE(InitCABACDecoContext(&dec, static_cast<int>(sh.slice_type), sh.cabac_init_idc,
                                             static_cast<signed char>(qp)));
            const uint32_t picMbs = width * frameHeight;
            const uint32_t firstMb = sh.firstMbAddr;  // already doubled in MBAFF frames
            CabacSlice s{static_cast<int>(pictures.size()) - 1, {}, firstMb, mbaff};
            ASSERT_TRUE(ReadSliceStart(&dec, SliceKind(sh.slice_type), mbaff, picMbs - firstMb, &s.start))
                << name << ": a skip run ended the slice early";
            EXPECT_FALSE(BitStreamOverrun(&bs));
            slices.push_back(s);
        }
        delete ps;
        if (!cabac) continue;
        ASSERT_TRUE(pocType0) << name;
        ++comparedFixtures;
        // ffmpeg's pictures are in output order: by order count within each IDR period.
        std::vector<int> order(pictures.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return pictures[a].idr != pictures[b].idr ? pictures[a].idr < pictures[b].idr
                                                      : pictures[a].poc < pictures[b].poc;
        });
        std::vector<int> outputIndex(pictures.size());
        for (size_t i = 0; i < order.size(); ++i)
            outputIndex[order[i]] = static_cast<int>(i);
        const std::vector<FfmpegPicture> reference = ReadMbTypes(name, width);
        ASSERT_EQ(reference.size(), pictures.size()) << name;
        for (const CabacSlice& s : slices) {
            const FfmpegPicture& ref = reference[outputIndex[s.pictureIndex]];
            ASSERT_EQ(ref.cells.size(), static_cast<size_t>(width) * frameHeight) << name;
            // The n-th macroblock of the slice in the frame's raster order.
            auto cellOf = [&](uint32_t n) -> const std::string& {
                const uint32_t addr = s.firstMb + n;
                if (!s.mbaff) return ref.cells[addr];
                const uint32_t pair = addr / 2;
                const uint32_t x = pair % width, y = 2 * (pair / width) + (addr & 1);
                return ref.cells[y * width + x];
            };
            for (uint32_t n = 0; n < s.start.skipped; ++n) {
                const char t = cellOf(n)[2];
                EXPECT_TRUE(t == 'S' || t == 'd')
                    << name << " picture " << s.pictureIndex << " mb " << n << " '" << cellOf(n) << "'";
                ++comparedSkips;
            }
            if (!s.start.coded) continue;
            const std::string& cell = cellOf(s.start.skipped);
            SCOPED_TRACE(name + " picture " + std::to_string(s.pictureIndex) + " cell '" + cell + "' read '" +
                         s.start.letter + "'");
            EXPECT_EQ(cell[2], s.start.letter[0]);
            if (s.start.checkPartition && cell[2] != 'i' && cell[2] != 'I' && cell[2] != 'P') {
                EXPECT_EQ(cell[3], s.start.letter[1]);
            }
            ++comparedTypes;
        }
    }
    EXPECT_GE(comparedFixtures, 4);
    EXPECT_GT(comparedTypes, 20);
    EXPECT_GT(comparedSkips, 0);
    std::printf("fixtures %d, skipped macroblocks %d, coded macroblocks %d\n", comparedFixtures,
                comparedSkips, comparedTypes);
}

}  // namespace

// ---- A CABAC intra picture written through the encoding engine, decoded by ffmpeg -------

namespace written {

template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// One IDR picture of Intra_16x16 macroblocks with no residual (each with a random
// prediction mode its neighbours allow, a random chroma mode and a random QP change),
// coded with the engine and the intra contexts; the QP of every macroblock comes back.
std::vector<uint8_t> IntraPicture(uint32_t widthMbs, uint32_t heightMbs, int sliceQp, std::mt19937& rng,
                                  std::vector<int>* qps) {
    SeqParamSet sps = Zeroed<SeqParamSet>();
    sps.profile_idc = 77;
    sps.level_idc = 31;
    sps.chroma_format_idc = 1;
    sps.log2_max_frame_num_minus4 = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.num_ref_frames = 1;
    sps.pic_width_in_mbs_minus1 = widthMbs - 1;
    sps.pic_height_in_map_units_minus1 = heightMbs - 1;
    sps.frame_mbs_only_flag = 1;
    sps.direct_8x8_inference_flag = 1;
    PicParamSet pps = Zeroed<PicParamSet>();
    pps.entropy_coding_mode_flag = 1;
    pps.pic_init_qp_minus26 = 0;
    pps.deblocking_filter_control_present_flag = 1;
    SliceHeader sh = Zeroed<SliceHeader>();
    sh.slice_type = 7;
    sh.slice_qp_delta = sliceQp - 26;
    sh.disable_deblocking_filter_idc = 1;

    std::vector<uint8_t> out;
    auto unit = [&](const std::function<void(BitStream*)>& write) {
        std::vector<uint8_t> buffer(1 << 20, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        write(&w);
        const unsigned length = static_cast<unsigned>(w.cur - w.start);
        std::vector<uint8_t> framed(MaxFramedNALUSize(length));
        framed.resize(BuildNALUnit(buffer.data(), length, framed.data()));
        out.insert(out.end(), framed.begin(), framed.end());
    };
    unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetSPS(&sps, w)); });
    unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetPPS(&pps, 1, 77, w)); });
    unit([&](BitStream* w) {
        EXPECT_EQ(kErrNone, PushSliceHeader(&sh, &sps, &pps, 5, 1, w));
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, w);
        EXPECT_TRUE(InitCABACCompContext(&enc, 7, 0, static_cast<signed char>(sliceQp)));
        auto put = [&](int ctx, unsigned bin) {
            AE_EncodeDecision(&enc.env, static_cast<unsigned char>(bin), &enc.contexts[ctx]);
        };
        std::vector<int> chroma(static_cast<size_t>(widthMbs) * heightMbs, 0);
        int qp = sliceQp;
        int prevDelta = 0;
        const uint32_t count = widthMbs * heightMbs;
        for (uint32_t a = 0; a < count; ++a) {
            const uint32_t x = a % widthMbs, y = a / widthMbs;
            const bool left = x > 0, up = y > 0;
            // Prediction modes: 0 vertical (needs the macroblock above), 1 horizontal (the
            // left one), 2 DC, 3 plane (both); chroma 0 DC, 1 horizontal, 2 vertical, 3 plane.
            std::vector<int> modes = {2};
            if (up) modes.push_back(0);
            if (left) modes.push_back(1);
            if (up && left) modes.push_back(3);
            const int mode = modes[rng() % modes.size()];
            std::vector<int> cmodes = {0};
            if (left) cmodes.push_back(1);
            if (up) cmodes.push_back(2);
            if (up && left) cmodes.push_back(3);
            const int cmode = cmodes[rng() % cmodes.size()];
            chroma[a] = cmode;
            // mb_type I_16x16_<mode>_0_0: 1, the terminating 0, no luma, no chroma, the mode.
            put(3 + (left ? 1 : 0) + (up ? 1 : 0), 1);
            AE_EncodeTerminate(&enc.env, 0);
            put(3 + 3, 0);
            put(3 + 4, 0);
            put(3 + 6, static_cast<unsigned>(mode >> 1));
            put(3 + 7, static_cast<unsigned>(mode & 1));
            // intra_chroma_pred_mode, truncated unary of at most 3.
            const int inc = (left && chroma[a - 1] != 0 ? 1 : 0) + (up && chroma[a - widthMbs] != 0 ? 1 : 0);
            for (int i = 0; i < 3; ++i) {
                const unsigned bin = cmode > i ? 1 : 0;
                put(i == 0 ? 64 + inc : 67, bin);
                if (!bin) break;
            }
            // mb_qp_delta, unary of its code number; small changes mostly, now and then a large one.
            int delta = static_cast<int>(rng() % 7) - 3;
            if (rng() % 16 == 0) delta = static_cast<int>(rng() % 52) - 26;
            if (qp + delta < 0 || qp + delta > 51) delta = -delta;
            if (qp + delta < 0 || qp + delta > 51) delta = 0;
            const unsigned code =
                delta > 0 ? static_cast<unsigned>(2 * delta - 1) : static_cast<unsigned>(-2 * delta);
            for (unsigned i = 0; i <= code; ++i) {
                const int ctx = i == 0 ? 60 + (prevDelta != 0 ? 1 : 0) : i == 1 ? 62 : 63;
                put(ctx, i < code ? 1 : 0);
            }
            prevDelta = delta;
            qp += delta;
            qps->push_back(qp);
            // The DC block's coded_block_flag, 0; unavailable neighbours of an intra
            // macroblock count as coded.
            put(85 + (left ? 0 : 1) + (up ? 0 : 2), 0);
            AE_EncodeTerminate(&enc.env, a + 1 == count ? 1 : 0);
        }
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(w);
    });
    return out;
}

}  // namespace written

TEST(CabacWrittenStreams, IntraPicturesThroughTheEncoderDecodeInFfmpegWithEveryQp) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    std::mt19937 rng(60);
    ScopedTempDir dir;
    for (int sliceQp : {0, 12, 26, 40, 51}) {
        SCOPED_TRACE("slice QP " + std::to_string(sliceQp));
        const uint32_t W = 11, H = 9;
        std::vector<int> qps;
        const std::vector<uint8_t> stream = written::IntraPicture(W, H, sliceQp, rng, &qps);
        const std::string path = dir.Join("intra" + std::to_string(sliceQp) + ".264");
        ASSERT_TRUE(WriteBinaryFile(path, stream));
        const ToolRun run = RunCommand(
            "ffmpeg -hide_banner -nostdin -threads 1 -debug mb_type+qp -err_detect explode "
            "-xerror -i " +
            ShellQuoted(path) + " -f null - 2>&1");
        ASSERT_EQ(run.status, 0) << run.out.substr(0, 4000);
        // The rows of the last picture reported.
        std::vector<std::string> rows;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("] ");
            if (line.find("[h264 @") == std::string::npos || at == std::string::npos) continue;
            const std::string text = line.substr(at + 2);
            if (text.rfind("New frame", 0) == 0) rows.clear();
            if (text.size() >= 3 && (text[0] == ' ' || std::isdigit(static_cast<unsigned char>(text[0]))) &&
                std::isdigit(static_cast<unsigned char>(text[1])) && text[2] == 'I')
                rows.push_back(text);
        }
        ASSERT_EQ(rows.size(), H);
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                ASSERT_GE(rows[y].size(), x * 5 + 3);
                const std::string cell = rows[y].substr(x * 5, 3);
                EXPECT_EQ(std::stoi(cell.substr(0, 2)), qps[y * W + x]) << "mb " << x << "," << y;
                EXPECT_EQ(cell[2], 'I');
            }
        }
    }
}
