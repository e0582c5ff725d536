// The H.263 quantiser and its rate controls: the DQUANT steps of the quantiser, quality and
// activity to quantiser, the buffer control driven by synthetic bit counts through its start-up
// and overflow, and the time-based control's quantiser map and re-coding.
#include <gtest/gtest.h>

#include <random>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "codecs/image/h26x/h263/h263_vlc.h"
#include "host/interfaces/imagecodec_types.h"

namespace {

// Drives the quantiser and the two rate controls with made-up inputs instead of coded pictures. In
// the buffer control, RC_frameSetTargetBits answers before a picture, RC_mbFirstMQuant and
// RC_mbUpdateMQuant choose quantisers within it, and RC_frameUpdateBuffer takes in its bits. In
// the time-based control, Q_Setup builds the quantiser map, and Q_RateControl accepts, skips or
// asks for another pass. Both keep their state in a Quantization record, so calls on one fixture
// build on each other, while a new RateFixture starts afresh.
TEST(H263Quantiser, QualityAndActivityGiveTheirQuantisers) {
    struct Quality {
        int32_t quality;
        bool key;
        int32_t quant;
    };
    // The key flag halves 31 to 15 and 8 to 4, but leaves the 3 of quality 900 alone.
    const Quality qualities[] = {{0, false, 31}, {511, false, 8}, {512, false, 8}, {1023, false, 1},
                                 {0, true, 15},  {512, true, 4},  {900, false, 3}, {900, true, 3}};
    for (const Quality& q : qualities) EXPECT_EQ(H263QualityQuant(q.quality, q.key), q.quant) << q.quality;
    struct Activity {
        int32_t activity, quant;
    };
    for (const Activity& a : {Activity{0, 1}, Activity{94, 8}, Activity{95, 8}, Activity{13, 2}, Activity{1000, 8}})
        EXPECT_EQ(H263MinQuant(a.activity), a.quant) << a.activity;
}

// Owns the encoder tables and the macroblock for one test. The constructor uses EXPECT because
// ASSERT returns from the function, which a constructor does not allow, so a failed build is
// reported but the test goes on.
struct Tables {
    QuantTables* quant = nullptr;
    SundryTables* sundry = nullptr;
    MacroBlock* mb = nullptr;
    Tables() {
        EXPECT_EQ(InitQuantTables(&quant, kH26xEncoderMode), kErrNone);
        EXPECT_EQ(InitSundryTables(&sundry, kH26xEncoderMode), kErrNone);
        EXPECT_EQ(InitMacroBlock(&mb), kErrNone);
    }
    ~Tables() {
        KillQuantTables(&quant);
        KillSundryTables(&sundry);
        KillMacroBlock(&mb);
    }
    // Below QUANT 8 a level can pass 127, so those rows hold 16-bit entries and the rest 8-bit
    // ones. The row pointer is untyped and points at coefficient 0, so the cast must match q, and
    // c may be negative.
    int32_t Level(int32_t q, int32_t c) const {
        return q < 8 ? static_cast<const int16_t*>(quant->quantCentre[q])[c]
                     : static_cast<const int8_t*>(quant->quantCentre[q])[c];
    }
};

TEST(H263Quantiser, LevelsThatOverflowRaiseTheQuantiserOrAreClipped) {
    Tables t;
    struct Case {
        uint8_t type;
        int8_t dquant;
        int16_t coefficient;  // at block 2, position 9
        uint8_t quant, finalQuant, finalType;
        int8_t finalDquant;
    };
    // A level is the largest whose reconstruction stays within the coefficient: 4 x 257 - 1 = 1027
    // is level 128 at QUANT 4, one too many, while at 5 it is 102, from 5 x 205 = 1025. DQUANT
    // counts from the picture's quantiser, so raising 4 to 5 cancels a DQUANT of -1 and the type
    // loses its Q.
    const Case cases[] = {
        {kH263Inter, 0, 1027, 4, 5, kH263InterQ, 1},    // 128 at QUANT 4, 102 at 5
        {kH263Inter, 0, 1285, 4, 6, kH263InterQ, 2},    // still 128 at 5: two steps
        {kH263IntraQ, -1, 1027, 4, 5, kH263Intra, 0},   // back to the picture's quantiser
        {kH263InterQ, 2, 1285, 4, 4, kH263InterQ, 2},   // no step left: clipped
        {kH263Inter4V, 0, 1285, 4, 4, kH263Inter4V, 0}, // a four-vector type cannot carry DQUANT
        {kH263Inter, 0, 1000, 4, 4, kH263Inter, 0},     // 124 fits
        {kH263Inter, 0, 2047, 9, 9, kH263Inter, 0},     // QUANT 9 fits every coefficient
    };
    std::mt19937 rng(113);
    for (const Case& c : cases) {
        MacroBlock* mb = t.mb;
        // Values from -200 to 200 reach at most level 24 at QUANT 4, so an overflow can come only
        // from the coefficients set by hand below.
        for (int32_t b = 0; b < 6; ++b)
            for (int32_t k = 0; k < 64; ++k) mb->block[b][k] = static_cast<int16_t>(int32_t(rng() % 401) - 200);
        mb->block[2][9] = c.coefficient;
        // This is level 255 at QUANT 4, yet the case with 1000 must still end at QUANT 4.
        mb->block[4][3] = 2047;  // chroma: clipped, never raising
        mb->block[0][0] = 1000;  // an intra DC passes unchanged
        mb->mbType = c.type;
        mb->dquant = c.dquant;
        mb->quant = c.quant;
        Q_QuantizeS16(mb, t.quant, t.sundry->abs);
        EXPECT_EQ(mb->quant, c.finalQuant) << c.coefficient;
        EXPECT_EQ(mb->mbType, c.finalType) << c.coefficient;
        EXPECT_EQ(mb->dquant, c.finalDquant) << c.coefficient;
        const bool intra = c.type == kH263Intra || c.type == kH263IntraQ;
        for (int32_t b = 0; b < 6; ++b)
            for (int32_t k = 0; k < 64; ++k) {
                if (intra && k == 0) {
                    EXPECT_EQ(mb->blockB[b][0], mb->block[b][0]);
                    continue;
                }
                // Looks up the quantiser that the call settled on, not the one it was given, so
                // levels left over from a try at a lower quantiser would fail.
                const int32_t want = std::clamp(t.Level(mb->quant, mb->block[b][k]), -127, 127);
                ASSERT_EQ(mb->blockB[b][k], want) << "block " << b << " " << k << " coefficient " << c.coefficient;
            }
    }
}

// Holds one rate control and its inputs. The records have a border, so macroblock (r, c) is at
// records[r + 1][c + 1]; they are large enough for CIF's 18 rows of 22, of which QCIF uses a part.
// The fixture owns q and info, so pointers taken from it must not outlive it.
struct RateFixture {
    Quantization* q = nullptr;
    SourceInfo* info = nullptr;
    SundryGlobals sundry{};
    MotionRecord records[19][24]{};
    BlockStats stats[18][22]{};
    explicit RateFixture(int32_t format = kH263QCIF) {
        EXPECT_EQ(InitSourceInfo(&info, 0, 0, format), kErrNone);
        // No rate is given here; a test that needs a data rate calls Rate.
        EXPECT_EQ(InitQuantization(&q, 132, nullptr), kErrNone);
        sundry.codedColumnEnd = info->mbPerGob;
        sundry.codedRowEnd = info->gobCount;
    }
    ~RateFixture() {
        KillQuantization(&q);
        KillSourceInfo(&info);
    }
    // Gives 0 when the rate is taken and 1 when the control is left without a data rate.
    int32_t Rate(int32_t bytesPerSecond, int32_t ms) {
        DataRateParams p{bytesPerSecond, 0, ms, 0, 0, 0};
        return Q_PreSetup(q, &p);
    }
    // One 'tmn ' picture that produced `bits`; the two answers of the control.
    std::pair<int32_t, int32_t> Picture(int32_t bits, bool key) {
        sundry.keyFrame = key;
        const int32_t target = RC_frameSetTargetBits(q, info, &sundry, records, 512, nullptr);
        q->producedBits = bits;
        // A picture refused beforehand produces no bits, so the buffer update is left out and its
        // answer reads 0.
        const int32_t after = target ? 0 : RC_frameUpdateBuffer(q, &sundry);
        if (key) sundry.lastKeyFrameNumber = sundry.frameNumber;
        sundry.previousFrameNumber = sundry.frameNumber++;
        return {target, after};
    }
};

TEST(H263RateControl, TheBufferControlSizesItsBufferFromTheStartUp) {
    RateFixture f;
    ASSERT_EQ(f.Rate(2000, 100), 0);  // 1,600 bits a picture
    EXPECT_EQ(f.Picture(4000, true), (std::pair{0, 0}));
    EXPECT_EQ(f.q->intraSpread, 10u);  // 3 s / (0.1 s x 3)
    EXPECT_EQ(f.q->targetBits, 16000);
    // A second key picture straight after the first during the start-up is replaced.
    EXPECT_EQ(f.Picture(1600, true).first, 1);
    int32_t pictures = 1;
    // Pictures of exactly the budget run the start-up to its end; the bound turns a start-up that
    // never ends into a failed ASSERT instead of a hang.
    while (f.q->startup && pictures < 100) {
        EXPECT_EQ(f.Picture(1600, false), (std::pair{0, 0}));
        ++pictures;
    }
    ASSERT_EQ(f.q->startup, 0);
    EXPECT_EQ(f.q->bufferSize, static_cast<int32_t>(f.q->startupFrames) * f.q->frameBits);
    EXPECT_GE(f.q->startupFrames, 29u);
    // A picture that would fill the buffer is replaced, and its bits are not counted.
    EXPECT_EQ(f.Picture(f.q->bufferSize + 1600, false), (std::pair{0, 1}));
    EXPECT_EQ(f.q->producedBits, 0);
    EXPECT_EQ(f.Picture(1600, false), (std::pair{0, 0}));
}

TEST(H263RateControl, RatesOfNothingAndOfAByteASecondAreSafe) {
    RateFixture f;
    EXPECT_EQ(Q_PreSetup(f.q, nullptr), 1);
    EXPECT_EQ(f.Picture(100000, true), (std::pair{0, 0}));
    EXPECT_EQ(f.Rate(1, 1), 1);  // a picture budget of 0.008 bits: no data rate
    // Without a data rate, 100,000 bits draw no refusal, and the time-based control accepts 1e9
    // bits as well.
    EXPECT_EQ(f.Picture(100000, false), (std::pair{0, 0}));
    EXPECT_EQ(Q_RateControl(f.q, &f.sundry, 1e9), kH263RateAccept);
    // A byte a second at a picture a second: 8 bits a picture, and 8 / bpp far past 32 bits.
    ASSERT_EQ(f.Rate(1, 1000), 0);
    for (int32_t i = 0; i < 8; ++i) f.Picture(i == 0 ? 3000 : 50, (i % 3) == 0);
    EXPECT_GE(f.q->intraSpreadMax, 1u);
    EXPECT_GT(f.q->bufferLevel, -1);
}

TEST(H263RateControl, TheBufferControlsLowestQuantisersRiseTowardsBusyMacroblocks) {
    RateFixture f;
    ASSERT_EQ(f.Rate(2000, 100), 0);
    f.q->averageQuant = 3;
    // The 94 asks for quantiser 8. Walking back from it the floor falls by two a macroblock, to 6,
    // 4 and 2, and then rests at 1, while the macroblock after it drops to 1 at once.
    const uint16_t errors[] = {0, 0, 0, 0, 94, 0};
    for (int32_t i = 0; i < 6; ++i) f.records[1][1 + i].normError = errors[i];
    EXPECT_EQ(RC_frameSetTargetBits(f.q, f.info, &f.sundry, f.records, 512, nullptr), 0);
    const uint8_t want[] = {1, 2, 4, 6, 8, 1, 1};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(f.q->mbQuant[i], want[i]) << i;
}

TEST(H263RateControl, MacroblockQuantisersFollowTheModelAndTheAverageIsKept) {
    RateFixture f;
    ASSERT_EQ(f.Rate(20000, 100), 0);
    MacroBlock* mb = nullptr;
    PictureHeader* picture = nullptr;
    ASSERT_EQ(InitMacroBlock(&mb), kErrNone);
    ASSERT_EQ(H263PICT_Init(&picture, kH263QCIF), kErrNone);
    H263PICT_Setup(picture, kH263QCIF);
    // Borrows its pointers: f still owns q and info, so the test itself releases just mb and
    // picture.
    InstanceGlobals g{};
    g.quant = f.q;
    g.sourceInfo = f.info;
    g.sundry = &f.sundry;
    g.macroBlock = mb;
    g.picture = picture;
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = 0; c < 11; ++c) f.records[r + 1][c + 1].normError = static_cast<uint16_t>(1 + (r * 11 + c) % 7);
    for (bool coded : {false, true}) {
        ASSERT_EQ(RC_frameSetTargetBits(f.q, f.info, &f.sundry, f.records, 512, nullptr), 0);
        mb->headerBits = 50;
        RC_mbFirstMQuant(&g, f.records);
        EXPECT_GE(mb->rcQuant, 1);
        EXPECT_LE(mb->rcQuant, 31);
        mb->codedCount = 0;
        const int32_t before = f.q->averageQuant;
        int32_t bit = 0;
        for (int32_t i = 0; i < 99; ++i) {
            mb->mbIndex = i;
            mb->mbCoded = coded;
            mb->quant = 10;
            mb->bitStart = bit;
            mb->headerEnd = bit + 12;
            mb->bitEnd = bit += coded ? 200 : 1;
            RC_mbUpdateMQuant(mb, f.q, nullptr, f.info, f.records);
            // After the last macroblock there is no next one to choose a quantiser for.
            if (i < 98) {
                EXPECT_GE(mb->rcQuant, 1);
                EXPECT_LE(mb->rcQuant, 31);
            }
        }
        // The old average counts as one more term in the sum: from 8, (8 + 990) / 99 + 0.5 =
        // 10.58, cut to 10. Macroblocks that are not coded leave the average alone.
        const int32_t average = coded ? static_cast<int32_t>((before + 990) / 99.0 + 0.5) : before;
        EXPECT_EQ(f.q->averageQuant, average);
        EXPECT_EQ(f.q->remainingMBs, 0);
    }
    KillMacroBlock(&mb);
    H263PICT_Kill(&picture);
}

TEST(H263RateControl, TheTimeBasedMapFollowsTheActivities) {
    // 100 macroblocks of the rectangle, all predicted with error 10: the median bin is 11 and
    // every macroblock gets max(2, QP0); the rows below the rectangle take the last value.
    for (const auto& [quality, want] : {std::pair{512, 8}, std::pair{1023, 2}}) {
        RateFixture f(kH263CIF);
        // The rectangle covers 10 of CIF's 22 columns and 10 of its 18 rows, yet the map must fill
        // all 396 entries.
        f.sundry.codedColumnEnd = 10;
        f.sundry.codedRowEnd = 10;
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t c = 0; c < 10; ++c) f.records[r + 1][c + 1] = {0, 0, 0, 10, 0};
        PictureHeader picture{};
        EXPECT_EQ(Q_Setup(&picture, f.q, &f.sundry, quality, f.info, f.stats, f.records, 1), 0);
        EXPECT_EQ(f.q->medianBin, 11);
        EXPECT_EQ(f.q->activityCount, 100u);
        for (int32_t i = 0; i < 396; ++i) ASSERT_EQ(f.q->mbQuant[i], want) << i;
        EXPECT_EQ(picture.quant, want);
    }
    // Coding the same picture again builds its map from the same histogram: equal to a full setup
    // that arrives at the new quantiser directly.
    std::mt19937 rng(5);
    RateFixture a(kH263CIF), b(kH263CIF);
    for (int32_t r = 0; r < 18; ++r)
        for (int32_t c = 0; c < 22; ++c) {
            const uint16_t e = static_cast<uint16_t>(rng() % 60 + (r == 3 ? 900 : 0));  // past 255 too
            a.records[r + 1][c + 1] = b.records[r + 1][c + 1] = {0, 0, 0, e, 0};
        }
    a.sundry.keyFrame = b.sundry.keyFrame = 0;
    PictureHeader pa{}, pb{};
    Q_Setup(&pa, a.q, &a.sundry, 512, a.info, a.stats, a.records, 1);
    // The closing 0 of the next call keeps this quantiser; a full setup at quality 512 would start
    // from 8 again.
    a.q->frameQuant = 12;
    Q_Setup(&pa, a.q, &a.sundry, 512, a.info, a.stats, a.records, 0);
    Q_Setup(&pb, b.q, &b.sundry, 420, b.info, b.stats, b.records, 1);
    // The two maps can be compared only if quality 420 arrives at the 12 set by hand above.
    ASSERT_EQ(b.q->frameQuant, 12);
    for (int32_t i = 0; i < 396; ++i) ASSERT_EQ(a.q->mbQuant[i], b.q->mbQuant[i]) << i;
}

TEST(H263RateControl, TheTimeBasedControlRecodesAFewTimesAtMost) {
    for (bool key : {false, true})
        for (double scale : {1e3, 1e5, 1e7}) {
            // At 3,200 bits a picture the scales cover both ends: 1e3 yields at most 1,000 bits,
            // and 1e7 still about 322,581 at quantiser 31.
            RateFixture f;
            ASSERT_EQ(f.Rate(4000, 100), 0);
            f.sundry.keyFrame = f.sundry.rateKeyFrame = key;
            PictureHeader picture{};
            Q_Setup(&picture, f.q, &f.sundry, 512, f.info, f.stats, f.records, 1);
            int32_t passes = 1, answer;
            // Bits fall as the quantiser rises, as an encoder's do.
            while ((answer = Q_RateControl(f.q, &f.sundry, scale / f.q->frameQuant)) == kH263RateRecode) {
                Q_Setup(&picture, f.q, &f.sundry, 512, f.info, f.stats, f.records, 0);
                // Ends the loop if the control swings between quantisers without settling.
                ASSERT_LT(++passes, 62) << key << " " << scale;
            }
            EXPECT_TRUE(answer == kH263RateAccept || answer == kH263RateSkip);
            EXPECT_GE(f.q->frameQuant, 1);
            EXPECT_LE(f.q->frameQuant, 31);
        }
    // The clocks: the start-up budget absorbs the first sending times.
    RateFixture f;
    ASSERT_EQ(f.Rate(2000, 100), 0);
    f.q->lastFrameBits = 32000;  // 2 s at 16,000 bits a second
    Q_UpdateHistory(f.q, &f.sundry);
    EXPECT_DOUBLE_EQ(f.q->sendClock, 0);
    EXPECT_DOUBLE_EQ(f.q->startupBudget, 1.0);
    // The second 2 s do not fit the 1 s left in the budget, so they are charged to the clock in
    // full. The slack is then two picture intervals of 0.1 s less that clock.
    Q_UpdateHistory(f.q, &f.sundry);
    EXPECT_DOUBLE_EQ(f.q->sendClock, 2.0);
    EXPECT_DOUBLE_EQ(f.q->slack, 0.2 - 2.0);
}

}  // namespace

namespace {

// The family's layers build and release their records inside the core's instance.
TEST(H263StateLayers, InstancesCarryTheFamilysRecords) {
    // Installed before the shared tables are built, since the core creates the H.263 records
    // through these layers.
    H263InstallStateLayers();
    for (int32_t mode : {kH26xEncoderMode, kH26xDecoderMode}) {
        SharedTables shared{};
        ASSERT_EQ(InitSharedTables(&shared, mode), kErrNone);
        EXPECT_NE(shared.quantTables, nullptr);
        ASSERT_NE(shared.huffmanTables, nullptr);
        EXPECT_EQ(shared.huffmanTables->tcDecode != nullptr, mode == kH26xDecoderMode);
        H263ComponentStorage storage{nullptr, &shared};
        const DataRateParams rate{1000, 0, 100, 30, 0, 0};
        ASSERT_EQ(InitInstanceGlobals(&storage, 176, 144, kH263QCIF, mode, 132, &rate), kErrNone);
        InstanceGlobals* g = storage.instance;
        ASSERT_NE(g->quant, nullptr);
        EXPECT_EQ(g->quant->keyFrameRate, 30);
        EXPECT_EQ(g->quant->averageQuant, 8);
        ASSERT_NE(g->motion, nullptr);
        EXPECT_EQ(g->motion->refreshCounters[8][10], 132);
        ASSERT_NE(g->picture, nullptr);
        // The instance was built on the shared tables, so it is released before them.
        EXPECT_EQ(KillInstanceGlobals(&storage.instance), kErrNone);
        EXPECT_EQ(KillSharedTables(&shared), kErrNone);
        EXPECT_EQ(shared.quantTables, nullptr);
        EXPECT_EQ(shared.huffmanTables, nullptr);
    }
}

}  // namespace
