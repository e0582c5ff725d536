// The decoder: concealment of invalid and implausible packets, its fading over runs of
// erasures, blank frames, and the per-mode bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/tables.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

// A decoder that has decoded the start of the speech fixture, so concealment has a history.
struct WarmDecoder {
    DECODER_MEM state{};
    CODEC_CONTROL control = DefaultControl();
    std::vector<pvtest::Packet> speech;
    explicit WarmDecoder(size_t frames = 60) {
        EXPECT_EQ(initialize_encoder_and_decoder(nullptr, &state, &control), 0);
        const std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
        speech = pvtest::Encode(pcm, control).packets;
        for (size_t f = 0; f < frames; ++f)
            Decode(speech[f]);
    }
    ~WarmDecoder() { free_encoder_and_decoder(nullptr, &state); }
    std::vector<float> Decode(const pvtest::Packet& bytes, int* mode = nullptr) {
        PACKET p{};
        std::memcpy(p.packed, bytes.data(), std::min(bytes.size(), sizeof p.packed));
        std::vector<float> out(kFrameSize, -12345.0f);
        control.samples_out = 0;
        EXPECT_EQ(decoder(out.data(), &p, &control, &state), 0);
        EXPECT_EQ(control.samples_out, kFrameSize);
        if (mode != nullptr) *mode = p.mode;
        return out;
    }
};

bool AllFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v) || v == -12345.0f) return false;
    return true;
}

double Energy(const std::vector<float>& x) {
    double e = 0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    return e;
}

// A packet of a mode from index values (the LSP indices of a plausible set by default).
pvtest::Packet MakePacket(int mode, std::vector<int32_t> g, std::vector<int32_t> lsp = {30, 33, 94, 60, 8}) {
    PACKET p{};
    for (size_t k = 0; k < lsp.size(); ++k)
        p.lsp_index[k] = lsp[k];
    for (size_t k = 0; k < g.size(); ++k)
        p.G_index[k] = g[k];
    for (int j = 0; j < 4; ++j) {
        p.lag_index[j] = 40;
        p.b_index[j] = 2;
    }
    pack_frame(mode, &p);
    return pvtest::Packet(p.packed, p.packed + PackedLength(mode));
}

TEST(PureVoiceDecoder, EveryInvalidRateByteIsConcealed) {
    WarmDecoder d;
    for (int rate = 5; rate < 256; ++rate) {  // 5..13, the erasure 14 itself, 15..255
        pvtest::Packet bytes(1 + kDataBytes, 0x5A);
        bytes[0] = static_cast<uint8_t>(rate);
        int mode = -1;
        const std::vector<float> out = d.Decode(bytes, &mode);
        EXPECT_EQ(mode, kModeErasure) << "rate byte " << rate;
        EXPECT_TRUE(AllFinite(out)) << "rate byte " << rate;
    }
}

// Quarter-rate gain indices that step by more than 10, or bend by more than 12, cannot be
// speech: the frame is concealed. Implausible LSPs are too.
TEST(PureVoiceDecoder, QuarterRatePlausibility) {
    struct Case {
        std::vector<int32_t> g;
        std::vector<int32_t> lsp;
        int mode;
    } cases[] = {
        {{0, 11, 0, 0, 0}, {30, 33, 94, 60, 8}, kModeErasure},  // a step of 11
        {{0, 7, 14, 7, 0}, {30, 33, 94, 60, 8}, kModeErasure},  // second difference -14
        {{0, 6, 12, 6, 0}, {30, 33, 94, 60, 8}, kModeQuarter},  // steps of 6, bends 0 and -12
        {{5, 15, 15, 5, 0}, {30, 33, 94, 60, 8}, kModeQuarter},  // steps of 10, bends -10, -10, 5
        {{3, 3, 3, 3, 3}, {13, 13, 68, 6, 0}, kModeErasure},   // LSPs three apart too close
        {{3, 3, 3, 3, 3}, {42, 71, 60, 4, 39}, kModeErasure},  // LSP[9] 0.99
    };
    for (const Case& c : cases) {
        WarmDecoder d(20);
        int mode = -1;
        const std::vector<float> out = d.Decode(MakePacket(kModeQuarter, c.g, c.lsp), &mode);
        EXPECT_EQ(mode, c.mode) << c.g[0] << " " << c.g[1] << " " << c.g[2] << " " << c.g[3] << " " << c.g[4];
        EXPECT_TRUE(AllFinite(out));
        if (c.mode == kModeQuarter) {
            EXPECT_EQ(d.state.erasure_run, 0);
            EXPECT_EQ(d.state.prev_G, GA[4 * c.g[4] + 6]);
        }
    }
}

TEST(PureVoiceDecoder, ImplausibleHalfAndFullRateLspsAreConcealed) {
    for (int mode : {kModeHalf, kModeFull}) {
        WarmDecoder d(20);
        int got = -1;
        d.Decode(MakePacket(mode, {}, {42, 71, 60, 4, 39}), &got);
        EXPECT_EQ(got, kModeErasure) << mode;
        d.Decode(MakePacket(mode, {}, {30, 33, 94, 60, 8}), &got);
        EXPECT_EQ(got, mode);
    }
}

// A run of erasures fades: the pitch gain is held under 0.90, 0.60, 0.30 and then 0, the
// gain's dB index falls by the erasure count (6 dB a frame from the fourth on), the count
// stays at 3, and the output energy falls away. A good frame ends the run.
TEST(PureVoiceDecoder, LongErasureRunsFade) {
    WarmDecoder d;
    pvtest::Packet erasure = {kModeErasure};
    std::vector<double> energies;
    int h = d.state.gain_history_int[1];
    ASSERT_NE(d.state.prev_mode, kModeEighth);
    for (int k = 0; k < 12; ++k) {
        const std::vector<float> out = d.Decode(erasure);
        ASSERT_TRUE(AllFinite(out));
        energies.push_back(Energy(out));
        const int e = std::min(k, 3);
        EXPECT_LE(d.state.prev_b, ERA_B_SAT[e]) << "erasure " << k;
        h = std::max(e < 3 ? h - e : h - 2 * e, 0);
        EXPECT_EQ(d.state.gain_history_int[1], h) << "erasure " << k;
        EXPECT_EQ(d.state.erasure_run, std::min(k + 1, 3));
        EXPECT_EQ(d.state.prev_mode, kModeErasure);
    }
    EXPECT_EQ(d.state.prev_b, 0.0f);
    EXPECT_LT(energies.back(), energies.front() / 100);
    // The LSPs drift toward the uniform set.
    for (int k = 0; k < kLpcOrder; ++k)
        EXPECT_NEAR(d.state.prev_lsp[k], (k + 1) / 11.0, 0.05) << k;
    d.Decode(d.speech[60]);
    EXPECT_EQ(d.state.erasure_run, 0);
}

// After an eighth-rate frame a low gain (13 dB or less) is kept for the first erasure.
TEST(PureVoiceDecoder, ErasureAfterQuietEighthRateKeepsTheGain) {
    WarmDecoder d(20);
    for (int k = 0; k < 12; ++k)
        d.Decode(MakePacket(kModeEighth, {0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(d.state.prev_mode, kModeEighth);
    ASSERT_LE(d.state.gain_history_int[1], 13);
    const int h = d.state.gain_history_int[1];
    d.Decode({kModeErasure});
    d.Decode({kModeErasure});
    EXPECT_EQ(d.state.gain_history_int[1], std::max(h - 1, 0)) << "only the second erasure lowers it";
}

TEST(PureVoiceDecoder, BlankFramesRepeatTheLastPitchWithoutNewExcitation) {
    WarmDecoder d;
    d.Decode({kModeErasure});
    const int prev_lag = d.state.prev_lag;
    const int run = d.state.erasure_run;
    int mode = -1;
    const std::vector<float> out = d.Decode({kModeBlank}, &mode);
    EXPECT_EQ(mode, kModeBlank);
    EXPECT_TRUE(AllFinite(out));
    EXPECT_EQ(d.state.prev_G, 0.0f);
    EXPECT_EQ(d.state.erasure_run, run) << "a blank frame leaves the erasure count";
    EXPECT_LE(d.state.prev_b, 1.0f);
    EXPECT_EQ(d.state.prev_lag, prev_lag);
}

TEST(PureVoiceDecoder, EighthRateRunsAreCounted) {
    WarmDecoder d(20);
    for (int k = 1; k <= 11; ++k) {
        d.Decode(MakePacket(kModeEighth, {2}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
        EXPECT_EQ(d.state.eighth_run, k);
    }
    d.Decode(MakePacket(kModeQuarter, {3, 3, 3, 3, 3}));
    EXPECT_EQ(d.state.eighth_run, 0);
}

}  // namespace
