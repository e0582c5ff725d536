// H.261 quantiser tables, the quantiser step for small quantisers and the rate control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "host/interfaces/imagecodec_types.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"

namespace {

// The largest level whose H.261 reconstruction does not exceed |c| (the dead zone).
int32_t LevelOf(int32_t c, int32_t q) {
    const int32_t a = std::abs(c);
    int32_t l = 0;
    while (H261Reconstruction(q, l + 1) <= a)
        ++l;
    return l;
}

TEST(H261QuantTables, DequantisationRowsAndLevelTables) {
    H261QuantTables* dec = nullptr;
    H261QuantTables* enc = nullptr;
    ASSERT_EQ(H261Q_InitTab(&dec, 1), kErrNone);
    ASSERT_EQ(H261Q_InitTab(&enc, 0), kErrNone);
    for (int32_t q = 0; q < 32; ++q)
        EXPECT_EQ(dec->quantRow[q], nullptr);
    struct Case {
        int32_t q, level, value;
    };
    const Case cases[] = {{1, 1, 3},       {1, -1, -3},       {2, 1, 5}, {2, -2, -9},
                          {31, 127, 7905}, {30, -128, -7709}, {8, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(dec->dequant[c.q][c.level + 128], c.value * 256) << c.q << " " << c.level;
        EXPECT_EQ(dec->dequantFloat[c.q][c.level + 128], static_cast<float>(c.value) * 0.25f);
        const double scaled = c.value * 256.0 * 0.7071067811865476;
        EXPECT_EQ(dec->dequantScaled[c.q][c.level + 128],
                  static_cast<int32_t>(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5)));
    }
    EXPECT_EQ(dec->levelFloat[255], 255.0f);
    for (int32_t q = 1; q <= 31; ++q) {
        for (int32_t c = -4096; c < 4096; ++c) {
            const int32_t l = LevelOf(c, q);
            if (q >= 8) {
                ASSERT_EQ(H261QuantRow8(enc, q)[c], (c < 0 ? -1 : 1) * std::min(l, 127)) << q << " " << c;
            } else if (l <= 127) {
                ASSERT_EQ(H261QuantRow16(enc, q)[c], c < 0 ? -l : l) << q << " " << c;
            } else {
                int32_t fits = q + 1;
                while (fits < 8 && LevelOf(c, fits) > 127)
                    ++fits;
                ASSERT_EQ(H261QuantRow16(enc, q)[c], 127 + fits) << q << " " << c;
            }
        }
    }
    EXPECT_EQ(H261QuantRow16(enc, 1)[300], 129);  // level 149 overflows; at 2 it is 74
    EXPECT_EQ(H261QuantRow16(enc, 2)[300], 74);
    EXPECT_EQ(H261Q_KillTab(&dec), kErrNone);
    EXPECT_EQ(H261Q_KillTab(&enc), kErrNone);
    EXPECT_EQ(enc, nullptr);
}

struct Quantizer {
    Quantizer() : inst(kH261EncodeRole, 0) {}
    H261MacroBlock* mb() { return inst.g()->macroBlock; }
    // Coefficients go to the working blocks, as the forward transform leaves them.
    void Set(int32_t block, int32_t index, int32_t value) { mb()->working[block][index] = value; }
    void Run(int32_t quant, int32_t mtype) {
        mb()->quant = quant;
        mb()->mtype = mtype;
        H261Q_Quantize(mb(), inst.shared.quantTables);
    }
    int32_t Level(int32_t block, int32_t index) { return mb()->working[block][index]; }
    H261Instance inst;
};

TEST(H261Quantize, RaisesTheQuantiserUntilEveryLumaLevelFits) {
    struct Case {
        const char* what;
        int32_t block, coefficient, start, mtype;
        int32_t finalQuant;
    };
    const Case cases[] = {
        {"300 at 1", 0, 300, 1, kH261Inter, 2},   {"300 at 1, third block", 2, -300, 1, kH261Inter, 2},
        {"3000 at 1", 1, 3000, 1, kH261Inter, 8}, {"chroma only", 4, 300, 1, kH261Inter, 1},
        {"fits", 3, 250, 1, kH261Inter, 1},       {"600 at 3", 3, 600, 3, kH261Intra, 3},
        {"900 at 3", 3, 900, 3, kH261Intra, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quantizer z;
        for (int32_t b = 0; b < 6; ++b)
            for (int32_t i = 0; i < 64; ++i)
                z.Set(b, i, 40 + b);  // fit at any quantiser
        z.Set(c.block, 5, c.coefficient);
        z.Set(0, 0, 77);  // an intra DC passes unchanged
        int32_t* before[6];
        for (int32_t b = 0; b < 6; ++b)
            before[b] = z.mb()->working[b];
        z.Run(c.start, c.mtype);
        for (int32_t b = 0; b < 6; ++b)
            EXPECT_EQ(z.mb()->residual[b], before[b]);  // the blocks were exchanged
        EXPECT_EQ(z.mb()->quant, c.finalQuant);
        const int32_t q = c.finalQuant;
        for (int32_t b = 0; b < 6; ++b)
            for (int32_t i = 0; i < 64; ++i) {
                const int32_t coef = z.mb()->residual[b][i];
                int32_t want = (coef < 0 ? -1 : 1) * std::min(LevelOf(coef, q), 127);
                if (i == 0 && c.mtype == kH261Intra && b == 0)
                    want = 77;
                else if (i == 0 && c.mtype == kH261Intra)
                    want = coef;
                ASSERT_EQ(z.Level(b, i), want) << "block " << b << " at " << i;
            }
    }
}

TEST(H261RateControl, FixedQuantiserFromTheSpatialQuality) {
    struct Case {
        int32_t quality, difference, key;
    };
    const Case cases[] = {{0, 31, 10}, {256, 19, 6}, {512, 8, 2}, {768, 4, 1}, {1023, 1, 1}, {1024, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(H261RC_FixedQuant(c.quality, 0), c.difference) << c.quality;
        EXPECT_EQ(H261RC_FixedQuant(c.quality, 1), c.key) << c.quality;
    }
    // Without data-rate settings, or with a rate or budget of nothing, the fixed quantiser rules.
    H261Instance inst(kH261EncodeRole, 0);
    H261InstanceGlobals* g = inst.g();
    const DataRateParams none{0, 0, 33, 0, 0, 0};
    const DataRateParams oneByte{1, 0, 33, 0, 0, 0};      // 0.26 bits a picture
    const DataRateParams tinyDuration{1, 0, 1, 0, 0, 0};  // 0.008 bits
    for (const DataRateParams* p :
         {static_cast<const DataRateParams*>(nullptr), &none, &oneByte, &tinyDuration}) {
        g->sundry->keyFrame = 1;
        EXPECT_EQ(H261RC_frameSetTargetBits(g->quant, g->sourceInfo, g->sundry, g->motion, 512, p), 0);
        EXPECT_EQ(g->quant->noRateControl, 1);
        EXPECT_EQ(g->quant->fixedQuant, 2);
        g->sundry->keyFrame = 0;
        EXPECT_EQ(H261RC_frameSetTargetBits(g->quant, g->sourceInfo, g->sundry, g->motion, 0, p), 0);
        EXPECT_EQ(g->quant->fixedQuant, 31);
        g->quant->lastPictureBits = 5000;
        EXPECT_EQ(H261RC_frameUpdateBuffer(g->quant, g->sundry, 0, p, 0), 0);
        EXPECT_EQ(g->quant->bufferFullness, 0);  // untouched
    }
}

TEST(H261RateControl, StartUpFixesTheBufferThenTheModelRuns) {
    H261Instance inst(kH261EncodeRole, 0);
    H261InstanceGlobals* g = inst.g();
    H261RateState* r = g->quant;
    EXPECT_EQ(r->startUp, 1);
    EXPECT_EQ(r->startUpTimeLeft, 3.0);
    EXPECT_EQ(r->k, 0.5f);
    const DataRateParams p{1000, 0, 100, 0, 0, 0};  // 8,000 bits a second, 800 a picture
    // A key picture in start-up may spend several pictures: 3 s / (0.1 s x 3) = 10, within the
    // limit trunc(8 / bpp + 0.5).
    g->sundry->keyFrame = 1;
    EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &p), 0);
    EXPECT_EQ(r->bitsPerPicture, 800);
    EXPECT_EQ(r->keyMultiplier, 10u);
    EXPECT_EQ(r->target, 8000);
    g->sundry->keyFrame = 0;
    // A difference picture more than twice its target is sent skipped, except frame 0.
    for (int32_t frame : {0, 1}) {
        g->sundry->currentFrameNumber = frame;
        EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &p), 0);
        r->lastPictureBits = 1600;
        EXPECT_EQ(H261RC_frameUpdateBuffer(r, g->sundry, 512, &p, 0), frame == 0 ? 0 : 1) << frame;
    }
    EXPECT_EQ(r->lastPictureBits, 0);
    int32_t pictures = 1;
    while (r->startUp && pictures < 100) {
        EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &p), 0);
        r->lastPictureBits = 700;
        EXPECT_EQ(H261RC_frameUpdateBuffer(r, g->sundry, 512, &p, 0), 0);
        ++pictures;
    }
    EXPECT_EQ(r->startUp, 0);
    EXPECT_GE(r->startUpCount, 29);  // about 3 s of pictures, the first two 0.2 s
    EXPECT_EQ(r->bufferSize, r->startUpCount * r->bitsPerPicture);

    // Normal operation: with the statistics flag 0 the fullness stops at 0, with 1 it goes below.
    r->bufferFullness = 100;
    r->lastPictureBits = 200;
    EXPECT_EQ(H261RC_frameUpdateBuffer(r, g->sundry, 512, &p, 0), 0);
    EXPECT_EQ(r->bufferFullness, 0);
    r->bufferFullness = 100;
    r->lastPictureBits = 200;
    EXPECT_EQ(H261RC_frameUpdateBuffer(r, g->sundry, 512, &p, 1), 0);
    EXPECT_EQ(r->bufferFullness, -500);
    // A picture that would overflow the buffer is sent skipped and leaves the fullness.
    r->bufferFullness = r->bufferSize - 100;
    r->lastPictureBits = 1000;
    EXPECT_EQ(H261RC_frameUpdateBuffer(r, g->sundry, 512, &p, 0), 1);
    EXPECT_EQ(r->bufferFullness, r->bufferSize - 100);
    // A target beyond the free buffer plus one picture is skipped before any macroblock.
    r->bufferFullness = 5 * r->bufferSize;
    EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &p), 1);
    // An emptying buffer raises the target.
    r->bufferFullness = 0;
    EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &p), 0);
    EXPECT_EQ(r->target, 800 + 80);
    // The rate at 1 byte a second after start-up: nothing to model, the fixed quantiser.
    const DataRateParams slow{1, 0, 100, 0, 0, 0};
    EXPECT_EQ(H261RC_frameSetTargetBits(r, g->sourceInfo, g->sundry, g->motion, 512, &slow), 0);
    EXPECT_EQ(r->noRateControl, 1);
}

TEST(H261RateControl, MacroBlockQuantisersFromTheModel) {
    H261Instance inst(kH261EncodeRole, 0);
    H261InstanceGlobals* g = inst.g();
    H261RateState* r = g->quant;
    H261MotionState* m = g->motion;
    for (int32_t n = 0; n < 99; ++n) {
        m->mtype[n] = n % 2 ? 2 : 0;  // sigma: MAD for intra, E otherwise
        m->mad[n] = 10;
        m->error[n] = 20;
    }
    r->bitsPerPicture = 25344;  // one bit a sample: every alpha is 1
    r->target = 20000;
    H261RC_mbFirstMQuant(g);
    EXPECT_EQ(r->remainingBits, 20000 - 32);
    EXPECT_EQ(r->kCount, 1);
    EXPECT_EQ(r->mbLeft, 99);
    const float s = 50 * 10.0f + 49 * 20.0f;
    EXPECT_EQ(r->activitySum, s);
    const double q0 = std::sqrt(static_cast<double>(256.0f * 0.5f * 10.0f * s / (19968.0f * 1.0f)));
    EXPECT_EQ(g->macroBlock->quant, static_cast<int32_t>((q0 + 1.0) * 0.5));

    // After macroblock 0: one K sample and one C sample, each mean over one more than the samples.
    H261MacroBlock* mb = g->macroBlock;
    mb->quant = 4;
    mb->bitStart = 100;
    mb->coefficientStart = 120;
    mb->bitEnd = 200;
    mb->coded = 1;
    m->mbNumber = 0;
    H261RC_mbUpdateMQuant(mb, r, g->stream, g->sourceInfo, m);
    const float f = 1.0f / 99.0f;
    const float kn = static_cast<float>(4u * 80u * 4u * 4u) / (10.0f * 10.0f * 256.0f);
    EXPECT_EQ(r->kCount, 2);
    EXPECT_FLOAT_EQ(r->k, 0.5f * (1.0f - f) + f * (kn / 2.0f));
    EXPECT_EQ(r->cCount, 2);
    EXPECT_FLOAT_EQ(r->c, f * (20.0f * 0.00390625f / 2.0f));
    EXPECT_EQ(r->remainingBits, 19968 - 100);
    EXPECT_EQ(r->mbBits[0], 100);
    EXPECT_EQ(r->mbLeft, 98);

    // A budget below the modelled header cost gives 31 to the rest.
    r->remainingBits = 0;
    m->mbNumber = 1;
    H261RC_mbUpdateMQuant(mb, r, g->stream, g->sourceInfo, m);
    EXPECT_EQ(mb->quant, 31);
    r->target = 10;
    H261RC_mbFirstMQuant(g);
    EXPECT_EQ(mb->quant, 31);
}

}  // namespace
