// The byte-at-a-time CABAC encoding engine against a bit-at-a-time engine written the way the
// standard's flow charts are (PutBit with outstanding bits, RenormE one doubling at a time):
// random decisions over skewed and even contexts, bypass runs one and several bins at a time,
// terminating bins and I_PCM-style restarts, at byte-aligned and odd positions. The bytes
// written, the writer's position and the engine's bit count must agree after every bin, and
// a copy of the engine taken mid-slice into another writer must go on as the original does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"

namespace h264 {
namespace {

// The standard's encoder, a bit at a time.
struct BitEngine {
    uint32_t low = 0, range = 510, outstanding = 0;
    bool first = true;
    BitStream* bs = nullptr;

    void Start(BitStream* w) {
        bs = w;
        while (bs->bitPos != 0)
            WriteBits(bs, 1, 1);
        low = 0;
        range = 510;
        outstanding = 0;
        first = true;
    }
    void PutBit(unsigned b) {
        if (first)
            first = false;
        else
            WriteBits(bs, b, 1);
        for (; outstanding > 0; --outstanding)
            WriteBits(bs, 1u - b, 1);
    }
    void Renorm() {
        while (range < 256) {
            if (low >= 512) {
                PutBit(1);
                low -= 512;
            } else if (low >= 256) {
                ++outstanding;
                low -= 256;
            } else {
                PutBit(0);
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void Decision(unsigned bin, BiContextType* ctx) {
        const unsigned s = ctx->state(), mps = ctx->mps();
        const uint32_t lps = rLPS_table_64x4[s][(range >> 6) & 3];
        range -= lps;
        if (bin != mps) {
            low += range;
            range = lps;
            *ctx = BiContextType::Of(s == 0 ? 0 : stateTransLPS[s], s == 0 ? 1 - mps : mps);
        } else {
            *ctx = BiContextType::Of(stateTransMPS[s], mps);
        }
        Renorm();
    }
    void Bypass(unsigned bin) {
        low <<= 1;
        if (bin) low += range;
        if (low >= 1024) {
            PutBit(1);
            low -= 1024;
        } else if (low >= 512) {
            low -= 512;
            ++outstanding;
        } else {
            PutBit(0);
        }
    }
    void Terminate(unsigned bin) {
        range -= 2;
        if (bin) {
            low += range;
            range = 2;
        }
        Renorm();
    }
    void Flush() {
        const unsigned b = (low >> 9) & 1;
        PutBit(b);
        WriteBits(bs, (low >> 8) & 1, 1);
    }
    uint64_t Count() const { return BitStreamPosition(bs) + outstanding; }
};

constexpr size_t kBufferBytes = 1 << 16;

struct Pair {
    std::vector<uint8_t> refBuf = std::vector<uint8_t>(kBufferBytes), bufA = std::vector<uint8_t>(kBufferBytes);
    BitStream ref{}, w{};
    BitEngine bits;
    CABACCompInfo enc{};
    BiContextType refCtx[8]{}, ctx[8]{};

    explicit Pair(unsigned lead) {
        InitBitStreamComp(refBuf.data(), kBufferBytes, &ref);
        InitBitStreamComp(bufA.data(), kBufferBytes, &w);
        WriteBits(&ref, 0x5, lead);
        WriteBits(&w, 0x5, lead);
    }
    void Start() {
        bits.Start(&ref);
        InitCABACCompEngine(&enc, &w);
    }
};

// Contexts from nearly even to nearly certain, and a stream of bins that follows each one's
// bias (so long MPS runs, and LPS bins that leave long outstanding runs and carries).
void CheckSame(const Pair& p, const char* what, int step) {
    ASSERT_EQ(CABACCompCountBitsWritten(&p.enc), p.bits.Count()) << what << " at step " << step;
}

void RunRandom(uint32_t seed, unsigned lead, int steps, bool copyMidway) {
    std::mt19937 rng(seed);
    Pair p(lead);
    p.Start();
    for (int c = 0; c < 8; ++c) {
        const unsigned state = (c * 9 + seed) % 63;
        p.refCtx[c] = p.ctx[c] = BiContextType::Of(state, c & 1);
    }
    // A copy of the engine taken into another writer part way, run beside the original.
    std::vector<uint8_t> copyBuf(kBufferBytes);
    BitStream copyW{};
    CABACCompInfo copy{};
    bool copied = false;
    uint64_t copyBase = 0, origBase = 0;
    BiContextType copyCtx[8]{};
    for (int step = 0; step < steps; ++step) {
        const unsigned kind = rng() % 100;
        if (kind < 70) {
            const int c = static_cast<int>(rng() % 8);
            // Mostly the MPS, as the context's state says; sometimes the other.
            const unsigned s = p.refCtx[c].state();
            const bool lps = rng() % 128 < static_cast<unsigned>(64 - s) || rng() % 64 == 0;
            const unsigned bin = lps ? 1u - p.refCtx[c].mps() : p.refCtx[c].mps();
            p.bits.Decision(bin, &p.refCtx[c]);
            if (rng() % 2) {
                AE_EncodeDecision(&p.enc.env, static_cast<unsigned char>(bin), &p.ctx[c]);
            } else {
                AE_EncodeDecisionStep(&p.enc.env, bin, &p.ctx[c]);
                if (p.enc.env.range < 256) AE_EncodeRenorm(&p.enc.env);
            }
            if (copied) AE_EncodeDecision(&copy.env, static_cast<unsigned char>(bin), &copyCtx[c]);
            ASSERT_EQ(p.ctx[c].stateMps, p.refCtx[c].stateMps);
        } else if (kind < 85) {
            const unsigned bin = rng() % 2;
            p.bits.Bypass(bin);
            AE_EncodeBypass(&p.enc.env, static_cast<unsigned char>(bin));
            if (copied) AE_EncodeBypass(&copy.env, static_cast<unsigned char>(bin));
        } else if (kind < 95) {
            // A run of bypass bins, all ones or zeros at times (the longest carries).
            const unsigned count = rng() % 9;
            const uint32_t r = rng();
            const uint32_t binsValue = rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : r;
            for (unsigned i = count; i-- > 0;)
                p.bits.Bypass((binsValue >> i) & 1);
            AE_EncodeBypassBins(&p.enc.env, binsValue, count);
            if (copied) AE_EncodeBypassBins(&copy.env, binsValue, count);
        } else if (kind < 99) {
            p.bits.Terminate(0);
            AE_EncodeTerminate(&p.enc.env, 0);
            if (copied) AE_EncodeTerminate(&copy.env, 0);
        } else {
            // The slice data stops (as before I_PCM samples): a few bits, and the engine starts again.
            p.bits.Terminate(1);
            p.bits.Flush();
            AE_EncodeTerminate(&p.enc.env, 1);
            ReleaseCABACCompEngine(&p.enc);
            ASSERT_EQ(BitStreamPosition(&p.w), BitStreamPosition(&p.ref)) << "flush at step " << step;
            const unsigned n = rng() % 12;
            const uint32_t v = rng();
            WriteBits(&p.ref, v, n);
            WriteBits(&p.w, v, n);
            p.Start();
            copied = false;  // the copy's slice ended elsewhere
        }
        CheckSame(p, "count", step);
        if (copied) {
            ASSERT_EQ(CABACCompCountBitsWritten(&copy) - copyBase, CABACCompCountBitsWritten(&p.enc) - origBase)
                << "copy at step " << step;
        }
        if (copyMidway && !copied && step % 97 == 50) {
            InitBitStreamComp(copyBuf.data(), kBufferBytes, &copyW);
            WriteBits(&copyW, 0, static_cast<unsigned>(rng() % 8));
            SaveCABACCompStates(&p.enc, &copy, &copyW);
            for (int c = 0; c < 8; ++c)
                copyCtx[c] = p.ctx[c];
            copyBase = CABACCompCountBitsWritten(&copy);
            origBase = CABACCompCountBitsWritten(&p.enc);
            copied = true;
        }
    }
    p.bits.Terminate(1);
    p.bits.Flush();
    AE_EncodeTerminate(&p.enc.env, 1);
    ReleaseCABACCompEngine(&p.enc);
    rbsp_slice_trailing_bits_push(&p.ref);
    rbsp_slice_trailing_bits_push(&p.w);
    ASSERT_EQ(BitStreamPosition(&p.w), BitStreamPosition(&p.ref));
    const size_t bytes = static_cast<size_t>(BitStreamPosition(&p.ref) / 8);
    ASSERT_LT(bytes, kBufferBytes);
    for (size_t i = 0; i < bytes; ++i)
        ASSERT_EQ(p.bufA[i], p.refBuf[i]) << "byte " << i << " of " << bytes << " (seed " << seed << ")";
}

TEST(CabacByteEncoder, WritesTheBitEnginesBytesOverRandomBins) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        RunRandom(seed, seed % 8, 4000, seed % 3 == 0);
        if (HasFatalFailure()) return;
    }
}

// The cases at the start of a slice, where the first bit is dropped: the engine still
// counts as the bit engine does (bits outstanding before any is written), and flushes right
// after the start or after bins that leave the first bit unknown.
TEST(CabacByteEncoder, TheStartAndShortSlicesMatch) {
    struct Case {
        const char* name;
        std::vector<int> bins;  // -1: terminate 0; 2, 3: bypass 0, 1; 0, 1: decision on a near-certain context
    };
    const Case cases[] = {
        {"flush at once", {}},
        {"one bypass 0", {2}},
        {"bypass ones keep the first bit outstanding", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"bypass 1 then 0", {3, 2, 2, 3}},
        {"LPS at once", {1}},
        {"LPS twice", {1, 1}},
        {"terminate 0 runs", {-1, -1, -1, -1}},
        {"MPS run then LPS", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned lead = 0; lead < 8; ++lead) {
            Pair p(lead);
            p.Start();
            BiContextType refCtx = BiContextType::Of(62, 0), ctx = refCtx;
            int step = 0;
            for (int b : c.bins) {
                if (b == -1) {
                    p.bits.Terminate(0);
                    AE_EncodeTerminate(&p.enc.env, 0);
                } else if (b >= 2) {
                    p.bits.Bypass(static_cast<unsigned>(b - 2));
                    AE_EncodeBypass(&p.enc.env, static_cast<unsigned char>(b - 2));
                } else {
                    p.bits.Decision(static_cast<unsigned>(b), &refCtx);
                    AE_EncodeDecision(&p.enc.env, static_cast<unsigned char>(b), &ctx);
                }
                CheckSame(p, c.name, step++);
            }
            p.bits.Terminate(1);
            AE_EncodeTerminate(&p.enc.env, 1);
            CheckSame(p, c.name, step);
            p.bits.Flush();
            ReleaseCABACCompEngine(&p.enc);
            ASSERT_EQ(BitStreamPosition(&p.w), BitStreamPosition(&p.ref));
            const size_t bits = static_cast<size_t>(BitStreamPosition(&p.ref));
            for (size_t i = 0; i < bits / 8; ++i)
                ASSERT_EQ(p.bufA[i], p.refBuf[i]) << "byte " << i;
            if (bits % 8) {
                const uint8_t mask = static_cast<uint8_t>(0xFF00 >> (bits % 8));
                ASSERT_EQ(p.bufA[bits / 8] & mask, p.refBuf[bits / 8] & mask);
            }
        }
    }
}

}  // namespace
}  // namespace h264
