// The H.263 encoder's motion estimation and quantiser per CIF picture (396 macroblocks) of a
// panned picture: the SAD, the searches, the strip search plain and SSE2, the three drivers, and
// Q_QuantizeS16 beside a plain dividing quantiser. Each reports nanoseconds per macroblock.
//
// The picture is the first frame of tests/data/codecs/h26x/pan_176x144.y (ffmpeg's mandelbrot)
// doubled to CIF; the reference is the same picture 11 samples right and 7 up.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <random>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "codecs/image/h26x/h263/h263_quant.h"

namespace {

// Times the motion search and quantiser functions over one fixed pair of pictures, walking the
// macroblocks in raster order, 22 to a row. Pics() builds the pictures once, with a 16-sample
// margin on each side, and owns the tables the functions share. A State holds the search's working
// memory, set up for full or fast mode before the timed loop; the strip search needs none, since
// it calls its kernel directly. The quantiser takes its coefficients from QuantFixture instead.
// PerMacroblock turns each run's time into the common figure.
constexpr int32_t kW = 352, kH = 288, kStride = kW + 32, kMBs = 396;

// Must stay where it was built: the frame stores point into this object's own vectors and the
// destructor frees the tables, so a copy would point at the source's samples and free the tables
// twice.
struct Pictures {
    std::vector<uint8_t> src = std::vector<uint8_t>(kStride * (kH + 32)), ref = src;
    FrameStore srcStore{}, refStore{};
    SundryTables* tables = nullptr;
    Pictures() {
        std::ifstream in(VISTREL_TEST_DATA "/codecs/h26x/pan_176x144.y", std::ios::binary);
        const std::vector<uint8_t> qcif{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto sample = [&](int32_t y, int32_t x) {  // the QCIF picture doubled, edges repeated
            y = y < 0 ? 0 : y >= kH ? kH - 1 : y;
            x = x < 0 ? 0 : x >= kW ? kW - 1 : x;
            // A missing or short file does not stop the run: the pattern x ^ y stands in for the
            // picture.
            return qcif.size() >= 176 * 144 ? qcif[(y / 2) * 176 + x / 2] : static_cast<uint8_t>(x ^ y);
        };
        for (int32_t y = -16; y < kH + 16; ++y)
            for (int32_t x = -16; x < kW + 16; ++x) {
                src[(y + 16) * kStride + x + 16] = sample(y, x);
                // Reference sample (y, x) is source sample (y - 7, x + 11), so the source block at
                // row 32, column 32 lies in the reference at row 39, column 21: 7 down and 11
                // left, within a displacement of 15.
                ref[(y + 16) * kStride + x + 16] = sample(y - 7, x + 11);
            }
        // The stores start at the margin's corner and count its rows, while s() and r() point 16
        // rows and 16 columns further in, at the picture's first sample.
        srcStore = {src.data(), nullptr, nullptr, kStride, kH + 32};
        refStore = {ref.data(), nullptr, nullptr, kStride, kH + 32};
        InitSundryTables(&tables, kH26xEncoderMode);
    }
    ~Pictures() { KillSundryTables(&tables); }
    const uint8_t* s() const { return src.data() + 16 * kStride + 16; }
    const uint8_t* r() const { return ref.data() + 16 * kStride + 16; }
};

const Pictures& Pics() {
    static const Pictures p;
    return p;
}

struct State {
    MotionState* s = nullptr;
    explicit State(int32_t flags) {
        H263ME_Init(&s, 132);
        // Init comes first because it supplies the object whose context and stats the next two
        // calls take. The statistics cover 22 columns by 18 rows of macroblocks, the whole
        // picture.
        H263ME_Prep(0, kH, kW, kH, kW, 0, 0, 0, 1, flags, &s->context);
        H263ME_BlkStat(s->stats, Pics().s(), kStride, flags, Pics().tables->abs, 0, 22, 0, 18);
    }
    ~State() { H263ME_Kill(&s); }
};

void PerMacroblock(benchmark::State& st, int64_t mbs) {
    // The rate is mbs * 1e-9 * iterations / seconds, and inverting it gives nanoseconds per
    // macroblock: 396 macroblocks in 39.6 microseconds give 0.01, inverted 100.
    st.counters["ns_per_mb"] = benchmark::Counter(static_cast<double>(mbs) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_PredErr3(benchmark::State& st) {
    const Pictures& p = Pics();
    State m(kMEFullMode);
    for (auto _ : st)
        for (int32_t mb = 0; mb < kMBs; ++mb) {
            // Macroblock 25 is row 1, column 3, at offset 16 * 384 + 48 = 6192. The same offset
            // serves both pictures, so this measures the block against the one at its own place.
            const int32_t at = (mb / 22) * 16 * kStride + (mb % 22) * 16;
            benchmark::DoNotOptimize(PredErr3(16, p.s() + at, p.r() + at, INT_MAX, p.tables->abs, m.s->context));
        }
    PerMacroblock(st, kMBs);
}
BENCHMARK(BM_PredErr3);

void BM_FullSearch(benchmark::State& st) {
    const Pictures& p = Pics();
    State m(kMEFullMode);
    MotionRecord rec{};
    for (auto _ : st)
        for (int32_t mb = 0; mb < kMBs; ++mb)
            Motion_MBFS(16 * (mb / 22), 16 * (mb % 22), 16, p.s(), p.r(), 15, &rec, m.s, 0, 0, p.tables);
    PerMacroblock(st, kMBs);
}
BENCHMARK(BM_FullSearch);

void BM_ThreeStepSearch(benchmark::State& st) {
    const Pictures& p = Pics();
    State m(kMEFastMode);
    MotionRecord rec{};
    for (auto _ : st)
        for (int32_t mb = 0; mb < kMBs; ++mb)
            Motion_MB2(16 * (mb / 22), 16 * (mb % 22), 16, p.s(), p.r(), 15, &rec, m.s->context, m.s->halfPelBuffer,
                       p.tables->abs, 0, 0);
    PerMacroblock(st, kMBs);
}
BENCHMARK(BM_ThreeStepSearch);

// Both strips of the exhaustive search at the 320 interior macroblocks, by one variant.
void BM_StripSearch(benchmark::State& st) {
    const Pictures& p = Pics();
    const auto& variant = H263SearchFamily().variants()[static_cast<size_t>(st.range(0))];
    st.SetLabel(variant.name);
    // Checked before the kernel is called, as running instructions the processor lacks would end
    // the whole program.
    if ((CodecKernelFeatures() & variant.needs) != variant.needs) {
        st.SkipWithError("the processor lacks this variant");
        return;
    }
    int32_t c, r;
    for (auto _ : st)
        for (int32_t row = 1; row < 17; ++row)
            for (int32_t col = 1; col < 21; ++col) {
                // The area starts 16 rows and 16 columns before the block, which at row 1, column
                // 1 is the picture's first sample.
                const uint8_t* area = p.r() + (16 * row - 16) * kStride + 16 * col - 16;
                const uint8_t* block = p.s() + 16 * row * kStride + 16 * col;
                // Both strips start 15 rows above the block, the first 16 columns to its left and
                // the second at its own column.
                benchmark::DoNotOptimize(variant.table.strip(area + kStride, block, kStride, kStride, 31, 1, &c, &r));
                benchmark::DoNotOptimize(
                    variant.table.strip(area + kStride + 16, block, kStride, kStride, 31, 0, &c, &r));
            }
    PerMacroblock(st, 320);
}
BENCHMARK(BM_StripSearch)->Arg(0)->Arg(1);

void BM_Driver(benchmark::State& st) {
    const Pictures& p = Pics();
    const int32_t which = static_cast<int32_t>(st.range(0));
    static const char* names[] = {"full, plain search", "full, exhaustive search", "fast, checkerboard"};
    st.SetLabel(names[which]);
    State m(which == 2 ? kMEFastMode : kMEFullMode);
    uint8_t gob[18] = {};
    for (auto _ : st) {
        // Cleared for every pass, so that none starts from the count the last one left.
        m.s->visitedCount = 0;
        if (which == 0) H263ME_GetVectorsUMV(m.s, &p.srcStore, &p.refStore, 15, 0, gob, kH263CIF, p.tables);
        if (which == 1) H263ME_GetVectorsUMVAltivec(m.s, &p.srcStore, &p.refStore, 15, 0, gob, kH263CIF, p.tables);
        if (which == 2) H263ME_GetVectors(m.s, &p.srcStore, &p.refStore, 15, 0, p.tables->abs);
    }
    PerMacroblock(st, kMBs);
}
BENCHMARK(BM_Driver)->Arg(0)->Arg(1)->Arg(2);

struct QuantFixture {
    QuantTables* tables = nullptr;
    MacroBlock* mb = nullptr;
    std::vector<int16_t> coefficients = std::vector<int16_t>(kMBs * 6 * 64);
    QuantFixture() {
        InitQuantTables(&tables, kH26xEncoderMode);
        InitMacroBlock(&mb);
        std::mt19937 rng(3);
        // The remainder is made signed before 300 is taken off, giving -300 to 300. The fixed seed
        // gives both quantisers the same coefficients.
        for (auto& c : coefficients) c = static_cast<int16_t>(static_cast<int32_t>(rng() % 601) - 300);
    }
    ~QuantFixture() {
        KillQuantTables(&tables);
        KillMacroBlock(&mb);
    }
};

void BM_Quantise(benchmark::State& st) {
    QuantFixture f;
    const bool table = st.range(0) == 0;
    const int32_t q = static_cast<int32_t>(st.range(1));
    st.SetLabel(table ? "Q_QuantizeS16" : "dividing loop");
    const Pictures& p = Pics();
    for (auto _ : st)
        for (int32_t mb = 0; mb < kMBs; ++mb) {
            // The blocks are loaded afresh for each macroblock, 64 coefficients of 2 bytes each;
            // both forms carry the cost of this copy in their times.
            for (int32_t b = 0; b < 6; ++b)
                std::memcpy(f.mb->block[b], &f.coefficients[(mb * 6 + b) * 64], 128);
            f.mb->quant = static_cast<uint8_t>(q);
            f.mb->dquant = 0;
            f.mb->mbType = kH263Inter;
            if (table) {
                Q_QuantizeS16(f.mb, f.tables, p.tables->abs);
            } else {
                const int32_t e = q % 2 == 0 ? 1 : 0;
                for (int32_t b = 0; b < 6; ++b)
                    for (int32_t k = 0; k < 64; ++k) {
                        const int32_t c = f.mb->block[b][k], m = c < 0 ? -c : c;
                        // With q = 4, e is 1 and a coefficient of -30 gives (30 - 4 + 1) / 8 = 3,
                        // stored as -3. With q = 12 it gives 19 / 24 = 0. Magnitudes up to q - e
                        // are sent to 0 without dividing.
                        const int32_t l = m - q + e <= 0 ? 0 : (m - q + e) / (2 * q);
                        f.mb->blockB[b][k] = static_cast<int16_t>(std::min(127, c < 0 ? -l : l));
                    }
            }
            benchmark::DoNotOptimize(f.mb->blockB[0][0]);
        }
    PerMacroblock(st, kMBs);
}
// The first argument picks the form, 0 for Q_QuantizeS16 and 1 for the dividing loop; the second
// is the quantiser.
BENCHMARK(BM_Quantise)->Args({0, 4})->Args({1, 4})->Args({0, 12})->Args({1, 12});

}  // namespace
