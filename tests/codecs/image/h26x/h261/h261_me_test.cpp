// H.261 motion estimation: the sparse three-step search, the candidate choice of the other
// macroblocks, the type decision and the forced intra refresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/h26x/h261/h261_me.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"

namespace {

// Checks the encoder's motion estimation against answers worked out in the test itself. Checker
// and ThreeStep form a slow, plain model of the search, and the first test holds the estimator's
// vectors to it on a panned clip. The other tests use small synthetic pictures whose vector, error
// or type can be found by hand. Estimator owns one encoder instance and gathers statistics before
// it searches, because the type decision weighs the MAD they leave in the motion state. Vectors,
// types and refresh counts live in that instance, so they carry over from run to run unless a test
// resets them.
constexpr int32_t kCIFW = 352, kCIFH = 288;

std::vector<uint8_t> LoadPan() {
    std::ifstream f(VISTREL_TEST_DATA "/codecs/h26x/h261/pan_cif.gray", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // An ASSERT cannot be used in a function that returns a value, so a missing file is only
    // recorded here; the caller must stop on an empty vector before it indexes into the frames.
    EXPECT_EQ(d.size(), 3u * kCIFW * kCIFH);
    return d;
}

// Copies row by row from a picture 352 samples wide into a tightly packed one. There is no
// clipping: the window must lie inside the source.
std::vector<uint8_t> Crop(const uint8_t* cif, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(w * h));
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(&out[r * w], cif + (y + r) * kCIFW + x, w);
    return out;
}

// SAD of one 16x16 macroblock over a checkerboard: even rows start at column 0 and odd rows at
// column 1, which gives 8 samples a row and 128 in all. (x, y) is the corner in the source and
// (vx, vy) the displacement into the reference. Bounds are not checked, so the caller must reject
// vectors that leave the picture.
int32_t Checker(const uint8_t* ref, const uint8_t* src, int32_t w, int32_t x, int32_t y, int32_t vx,
                int32_t vy) {
    int32_t sad = 0;
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = r & 1; c < 16; c += 2)
            sad += std::abs(ref[(y + r + vy) * w + x + c + vx] - src[(y + r) * w + x + c]);
    return sad;
}

// The three-step search written plainly: every point's whole SAD, no abandonment.
void ThreeStep(const uint8_t* ref, const uint8_t* src, int32_t w, int32_t h, int32_t x, int32_t y,
               int32_t* vx, int32_t* vy) {
    *vx = *vy = 0;
    int32_t best = Checker(ref, src, w, x, y, 0, 0);
    // The two exits differ on purpose: a zero vector at exactly 768 ends the search, but a
    // displaced point has to fall below 768 to do so.
    if (best <= 768) return;
    // Steps of 4, 2 and 1 add up to 7, the largest component a vector can reach.
    for (int32_t s = 4; s >= 1; s /= 2) {
        // The centre is frozen for the whole ring. Reading *vx and *vy inside the loops would
        // shift the remaining points as soon as one of them won.
        const int32_t cx = *vx, cy = *vy;
        for (int32_t dx = -s; dx <= s; dx += s)
            for (int32_t dy = -s; dy <= s; dy += s) {
                if (!dx && !dy) continue;
                const int32_t px = cx + dx, py = cy + dy;
                // The upper limit excludes w - 16 itself. A macroblock in the last column
                // therefore cannot even keep its x: at x = 336 in CIF, px = 0 is already rejected,
                // and the same goes for the last row.
                if (x + px < 0 || x + px >= w - 16 || y + py < 0 || y + py >= h - 16) continue;
                const int32_t sad = Checker(ref, src, w, x, y, px, py);
                // Strictly less, so the earlier point wins a tie. The loop order, dx outside and
                // dy inside, is thus part of the result.
                if (sad < best) {
                    best = sad;
                    *vx = px;
                    *vy = py;
                    if (best < 768) return;
                }
            }
    }
}

struct Estimator {
    explicit Estimator(int32_t isCIF) : inst(kH261EncodeRole, isCIF) {}
    H261InstanceGlobals* g() { return inst.g(); }
    const H261SundryTables* tables() { return inst.shared.sundryTables; }
    H261MotionState* m() { return inst.g()->motion; }
    void Stats(const uint8_t* src, int32_t flag) {
        const int32_t w = g()->width;
        // The window is in macroblocks, as first and end column, then first and end row; here it
        // spans the whole picture, 0 to 11 and 0 to 9 for QCIF.
        int32_t* win = g()->sundry->mbWindow;
        win[0] = 0;
        win[1] = w / 16;
        win[2] = 0;
        win[3] = g()->height / 16;
        H261ME_BlkStat2(m(), src, w, flag, tables()->abs, g()->sundry);
    }
    void Run(const uint8_t* ref, const uint8_t* src) {
        Stats(src, 1);
        NCC_1701D(ref, src, g()->width, g()->height, g()->sundry, tables(), m(), 1);
    }
    H261Instance inst;
};

// Runs the estimator and the plain model on the same crops in both formats and demands identical
// vectors, so any shortcut in the estimator must not change the outcome.
TEST(H261MotionSearch, EqualsAPlainThreeStepSearchOnAPannedClip) {
    const std::vector<uint8_t> pan = LoadPan();
    ASSERT_FALSE(pan.empty());
    const size_t frame = static_cast<size_t>(kCIFW * kCIFH);
    struct Pair {
        int32_t from, to, vx, vy;  // the pan between the pictures, from ffmpeg's crop windows
    };
    const Pair pairs[] = {{0, 1, 3, 2}, {1, 2, -5, 4}};
    for (int32_t isCIF = 0; isCIF < 2; ++isCIF) {
        Estimator e(isCIF);
        const int32_t w = isCIF ? kCIFW : 176, h = isCIF ? kCIFH : 144;
        for (const Pair& p : pairs) {
            SCOPED_TRACE(testing::Message() << "CIF " << isCIF << " pair " << p.from);
            // The QCIF window starts 40 samples in, covering columns 40 to 215 and rows 40 to 183
            // of the CIF picture.
            const int32_t at = isCIF ? 0 : 40;
            const std::vector<uint8_t> ref = Crop(&pan[p.from * frame], at, at, w, h);
            const std::vector<uint8_t> src = Crop(&pan[p.to * frame], at, at, w, h);
            e.Run(ref.data(), src.data());
            // Only macroblocks at odd rows and odd columns get a full search; the rest choose
            // among candidates and are checked below for range and type alone.
            int32_t searched = 0, onThePan = 0;
            for (int32_t r = 1; r < h / 16; r += 2)
                for (int32_t c = 1; c < w / 16; c += 2) {
                    int32_t vx, vy;
                    ThreeStep(ref.data(), src.data(), w, h, 16 * c, 16 * r, &vx, &vy);
                    const int32_t n = H261ME_MBNumber(r, c, w);
                    ASSERT_EQ(e.m()->vectorX[n], vx) << r << "," << c;
                    ASSERT_EQ(e.m()->vectorY[n], vy) << r << "," << c;
                    ++searched;
                    onThePan += vx == p.vx && vy == p.vy;
                }
            // The search follows the pan where the picture has detail enough to show it.
            EXPECT_GT(onThePan * 2, searched) << onThePan << " of " << searched;
            // Every vector stays in -7..7 and every displaced match inside the picture.
            for (int32_t r = 0; r < h / 16; ++r)
                for (int32_t c = 0; c < w / 16; ++c) {
                    const int32_t n = H261ME_MBNumber(r, c, w);
                    const int32_t vx = e.m()->vectorX[n], vy = e.m()->vectorY[n];
                    ASSERT_LE(std::abs(vx), 7);
                    ASSERT_LE(std::abs(vy), 7);
                    ASSERT_TRUE(16 * c + vx >= 0 && 16 * c + vx + 16 <= w && 16 * r + vy >= 0 &&
                                16 * r + vy + 16 <= h);
                    // Type 0 is intra, 2 is predicted with a zero vector and 8 is predicted with a
                    // moving one.
                    const int32_t t = e.m()->mtype[n];
                    ASSERT_TRUE(t == 0 || t == (vx || vy ? 8 : 2)) << t;
                }
        }
    }
}

TEST(H261MotionSearch, SearchStartsEndsAndStaysInsideAsRuled) {
    Estimator e(1);
    const H261SundryTables* t = e.tables();
    std::mt19937 rng(7);
    std::vector<uint8_t> ref(kCIFW * kCIFH), src(kCIFW * kCIFH);
    // Samples stay in 64 to 191, so the 6 or 7 added below cannot wrap a byte.
    for (uint8_t& v : ref)
        v = static_cast<uint8_t>(64 + (rng() % 128));
    H261MEWork work{};
    // A zero-vector SAD of 768 (6 on each of the 128 samples) is not searched; 769 is.
    for (int32_t extra : {0, 1}) {
        src = ref;
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t c = r & 1; c < 16; c += 2)
                src[(16 + r) * kCIFW + 16 + c] += 6;
        // The corner sample is on the checkerboard, so one more there raises the SAD by exactly
        // one.
        src[16 * kCIFW + 16] += static_cast<uint8_t>(extra);
        Ambassador_Sarek(ref.data(), src.data(), 16, 16, t, &work, kCIFW);
        EXPECT_EQ(work.zeroSAD, 768 + extra);
        EXPECT_EQ(work.pointsTried > 0, extra == 1);
        if (!extra) {
            EXPECT_TRUE(work.vx == 0 && work.vy == 0);
        }
    }
    // The first point (-4, -4) matches: the search ends there.
    for (int32_t y = 4; y < kCIFH; ++y)
        for (int32_t x = 4; x < kCIFW; ++x)
            src[y * kCIFW + x] = ref[(y - 4) * kCIFW + x - 4];
    // The ring begins at (-4, -4), where the SAD is 0 and so below 768; no second point is tried.
    Ambassador_Sarek(ref.data(), src.data(), 48, 48, t, &work, kCIFW);
    EXPECT_EQ(work.pointsTried, 1);
    EXPECT_EQ(work.vx, -4);
    EXPECT_EQ(work.vy, -4);
    EXPECT_EQ(work.bestSAD, 0);
    // The bottom-right searched macroblock can only move up and left.
    for (int32_t y = 0; y < kCIFH - 3; ++y)
        for (int32_t x = 0; x < kCIFW - 2; ++x)
            src[y * kCIFW + x] = ref[(y + 3) * kCIFW + x + 2];
    // This macroblock sits at (336, 272), on the excluded limit, so of the first ring only (-4,
    // -4) is allowed. The true match at (2, 3) lies out of reach.
    Ambassador_Sarek(ref.data(), src.data(), 16 * 21, 16 * 17, t, &work, kCIFW);
    EXPECT_GT(work.pointsTried, 0);
    EXPECT_TRUE(work.vx < 0 && work.vy < 0) << work.vx << "," << work.vy;
    // E = trunc(sqrt(SSD >> 6)) over the checkerboard.
    int32_t sums[2];
    std::vector<uint8_t> a(kCIFW * 16, 10), b(kCIFW * 16, 10);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = r & 1; c < 16; c += 2)
            b[r * kCIFW + c] = 13;  // 128 x 9 = 1152
    b[1] = 200;                     // off the checkerboard: not counted
    // 1152 >> 6 is 18, whose root 4.24 is cut to 4. The last argument is twice the row width.
    Sarek_GutsCIF(a.data(), b.data(), sums, t->square, 2 * kCIFW);
    EXPECT_EQ(sums[0], 1152);
    EXPECT_EQ(sums[1], 4);  // sqrt(18)
}

TEST(H261MotionSearch, CandidatesOfTheOtherMacroBlocks) {
    Estimator e(0);
    const H261SundryTables* t = e.tables();
    const int32_t w = 176, h = 144;
    std::mt19937 rng(11);
    std::vector<uint8_t> ref(w * h), src(w * h);
    for (uint8_t& v : ref)
        v = static_cast<uint8_t>(rng() & 255);
    // The picture moves 2 to the right: src(x) = ref(x + 2).
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            src[y * w + x] = ref[y * w + (x + 2 < w ? x + 2 : x)];
    H261MotionState* m = e.m();
    H261MEWork work{};
    const int32_t top = H261ME_MBNumber(0, 1, w), below = H261ME_MBNumber(1, 1, w);
    struct Case {
        int32_t nx, ny;  // the searched neighbour's vector
        int32_t vx, vy;  // what the top-row macroblock takes
    };
    // The vector below is fitted to the top row, not dropped: -3 would reach above the picture, so
    // (2, -3) becomes (2, 0), which is the true shift. A downward part such as 5 is kept.
    const Case cases[] = {{0, -3, 0, 0}, {2, -3, 2, 0}, {2, 5, 2, 5}};
    for (const Case& c : cases) {
        // The previous case left its vectors behind; clearing them makes the macroblock below the
        // only source of a non-zero candidate.
        std::memset(m->vectorX, 0, sizeof m->vectorX);
        std::memset(m->vectorY, 0, sizeof m->vectorY);
        m->vectorX[below] = c.nx;
        m->vectorY[below] = c.ny;
        H261ME_mcQCIF(ref.data(), src.data(), w, h, t, &work, m, e.g()->sundry->refreshCount);
        EXPECT_EQ(m->vectorX[top], c.vx) << c.nx << "," << c.ny;
        EXPECT_EQ(m->vectorY[top], c.vy) << c.nx << "," << c.ny;
    }
    // Ties: a candidate beats the zero vector, an earlier candidate a later one; the zero vector
    // wins only when strictly better.
    std::vector<uint8_t> flat(w * h, 90);
    // Candidates are x, y pairs: (1, 0), then (0, 1). On a flat picture each has an error of 0, so
    // order alone decides.
    const int32_t two[] = {1, 0, 0, 1};
    H261ME_ComputErr(flat.data(), flat.data(), 32, 32, two, 2, &work, w, t);
    EXPECT_TRUE(work.vx == 1 && work.vy == 0);
    const int32_t reversed[] = {0, 1, 1, 0};
    H261ME_ComputErr(flat.data(), flat.data(), 32, 32, reversed, 2, &work, w, t);
    EXPECT_TRUE(work.vx == 0 && work.vy == 1);
    // Against itself the noise matches perfectly only at zero, which is now strictly better than
    // both candidates.
    H261ME_ComputErr(ref.data(), ref.data(), 32, 32, two, 2, &work, w, t);
    EXPECT_TRUE(work.vx == 0 && work.vy == 0);
    // With no candidates the zero vector remains, and the list may be null.
    H261ME_ComputErr(ref.data(), src.data(), 32, 32, nullptr, 0, &work, w, t);
    EXPECT_TRUE(work.vx == 0 && work.vy == 0);
}

TEST(H261MotionSearch, TypeDecisionStatisticsAndIntraCount) {
    Estimator e(0);
    H261MotionState* m = e.m();
    int32_t* refresh = e.g()->sundry->refreshCount;
    struct Case {
        int32_t mad, error, vx, vy, type;
    };
    // The cases sit on the boundary error > MAD + 16: with a MAD of 10, 27 turns intra and 26 does
    // not.
    const Case cases[] = {{10, 27, 0, 0, 0}, {10, 26, 0, 0, 2}, {10, 26, 1, 0, 8}, {0, 16, 0, -1, 8}};
    for (const Case& c : cases) {
        m->mbNumber = 5;
        m->mad[5] = c.mad;
        m->error[5] = c.error;
        m->vectorX[5] = c.vx;
        m->vectorY[5] = c.vy;
        m->intraCount = 0;
        refresh[5] = 100;
        H261ME_SetMBMode(m, refresh);
        EXPECT_EQ(m->mtype[5], c.type) << c.mad << " " << c.error;
        EXPECT_EQ(m->intraCount, c.type == 0 ? 1 : 0);
        EXPECT_EQ(refresh[5], c.type == 0 ? 132 : 100);
    }
    // A used-up refresh count forces intra without counting it.
    m->mad[5] = 0;
    // An error of 0 would never choose intra by itself, so the type 0 below can only come from the
    // refresh count.
    m->error[5] = 0;
    refresh[5] = 0;
    m->intraCount = 0;
    H261ME_SetMBMode(m, refresh);
    EXPECT_EQ(m->mtype[5], 0);
    EXPECT_EQ(m->intraCount, 0);

    // Statistics from all 256 samples or the 64 at even rows and columns.
    std::vector<uint8_t> src(176 * 144, 0);
    for (int32_t r = 0; r < 16; r += 2)
        for (int32_t c = 0; c < 16; c += 2)
            src[r * 176 + c] = 100;
    e.Stats(src.data(), 1);
    EXPECT_EQ(m->mean[0], 25);
    EXPECT_EQ(m->mad[0], 37);  // (64 x 75 + 192 x 25) / 256
    // With flag 0 only the 64 samples of 100 are seen, so the zeros between them no longer affect
    // mean or MAD.
    e.Stats(src.data(), 0);
    EXPECT_EQ(m->mean[0], 100);
    EXPECT_EQ(m->mad[0], 0);

    // A flat source over a reference with noise in one searched and one other macroblock: the
    // searched one is decided and counted twice.
    std::vector<uint8_t> flat(176 * 144, 120), ref(176 * 144, 120);
    std::mt19937 rng(3);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) {
            ref[(16 + r) * 176 + 16 + c] = static_cast<uint8_t>(rng() & 255);  // row 1, column 1
            ref[(64 + r) * 176 + 96 + c] = static_cast<uint8_t>(rng() & 255);  // row 4, column 6
        }
    // The flat source has a MAD of 0, so noise in the reference pushes the error past the limit.
    // The count of 3 is 2 for the searched macroblock plus 1 for the other.
    e.Run(ref.data(), flat.data());
    EXPECT_EQ(m->mtype[H261ME_MBNumber(1, 1, 176)], 0);
    EXPECT_EQ(m->mtype[H261ME_MBNumber(4, 6, 176)], 0);
    EXPECT_EQ(m->intraCount, 3);
}

TEST(H261MotionSearch, EveryMacroBlockIsRefreshedWithin132Transmissions) {
    Estimator e(0);
    const int32_t w = 176, h = 144;
    std::mt19937 rng(132);
    std::vector<uint8_t> ref(w * h, 128), src(w * h);
    int32_t* refresh = e.g()->sundry->refreshCount;
    std::vector<int32_t> sinceIntra(99, 0), longest(99, 0), intras(99, 0);
    for (int32_t picture = 0; picture < 300; ++picture) {
        // Samples of 126 to 130 differ by at most 4, so the SSD is at most 128 x 16 = 2048 and E
        // at most 5. That stays below MAD + 16, which leaves the refresh count as the only cause
        // of intra after the first picture.
        for (uint8_t& v : src)
            v = static_cast<uint8_t>(126 + rng() % 5);
        e.Run(ref.data(), src.data());
        for (int32_t n = 0; n < 99; ++n) {
            // The first picture is a key picture; then every macroblock is sent as decided.
            const bool intra = picture == 0 || e.m()->mtype[n] == 0;
            // The type decision leaves the count of a predicted macroblock alone, so it has to be
            // updated here, once for each one sent.
            H261ME_CountTransmission(refresh, n, intra);
            sinceIntra[n] = intra ? 0 : sinceIntra[n] + 1;
            intras[n] += intra;
            if (sinceIntra[n] > longest[n]) longest[n] = sinceIntra[n];
        }
        // The picture just sent becomes the next reference; the old buffer is refilled completely
        // on the next pass.
        ref.swap(src);
    }
    for (int32_t n = 0; n < 99; ++n) {
        EXPECT_LE(longest[n], 131) << n;  // any 132 transmissions in a row hold an intra one
        EXPECT_GE(intras[n], 2) << n;
    }
}

}  // namespace
