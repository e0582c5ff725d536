// The bitmap and shape readers, one run each (figures, not checks):
// - a 1920 x 1080 DefineBitsLossless2 (32-bit pixels, a zlib stream of a busy pattern) through
//   BuildBits beside zlib's uncompress of the same stream (goal: at least 0.9x its speed);
// - a 1920 x 1080 DefineBitsJPEG2 (libturbojpeg's file, quality 85, 4:2:0) through BuildBits and the
//   host's JPEG importer into a 16-bit world beside libturbojpeg's tjDecompress2 to RGB (goal 0.5x);
// - GetEdge over a shape of 100,000 edges (straight and curved, written here by the kit's rules):
//   edges per second (no outside peer).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bundle/bundle.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "flash/swf/shape_parser.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each timing covers kPasses decodes, so the counters divide by it to give milliseconds for one
// picture.
constexpr int kWidth = 1920, kHeight = 1080, kPasses = 5;

// Packs values into bytes with the highest bit first: Put(1, 4) then Put(0, 4) yields 0x10.
// Between calls n stays in 0..7 and counts the bits waiting in acc.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    void Put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | (v >> i & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    // Pads the last partial byte with zero bits. Without it up to seven trailing bits would never
    // reach out; on a byte boundary it adds nothing.
    void Flush() {
        if (n) Put(0, 8 - n);
    }
};

// The smallest two's complement width that holds v, sign bit included: 0 and -1 need 1 bit, 1
// needs 2, and 2000 needs 12 because 11 bits end at 1023.
int SBits(int v) {
    int n = 1;
    while (v < -(1 << (n - 1)) || v >= (1 << (n - 1))) ++n;
    return n;
}

void Le(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A movie of one long-header tag of the given code and body, then ShowFrame and End.
std::vector<uint8_t> Movie(int code, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> m{'F', 'W', 'S', 6, 0, 0, 0, 0, 0x00, 12, 0, 1, 0};  // an empty RECT (5 bits), rate, 1 frame
    // The low six bits of a tag header hold its length, and 63 there announces a 32-bit length
    // after it. Code 36 gives 36 * 64 + 63 = 0x093F, stored as 3F 09.
    Le(m, static_cast<uint32_t>(code << 6 | 63), 2);
    Le(m, static_cast<uint32_t>(body.size()), 4);
    m.insert(m.end(), body.begin(), body.end());
    Le(m, 1 << 6, 2);
    Le(m, 0, 2);
    // The length field counts the whole file, header included, so it can be filled in only after
    // the last tag is appended.
    const uint32_t n = static_cast<uint32_t>(m.size());
    for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    return m;
}

// Seconds for `passes` decodes of bitmap 1 (the cache freed before each).
double TimeBuildBits(const std::vector<uint8_t>& movie, int passes) {
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display(&player);
    flash::ScriptPlayer* m = player.Level0();
    m->PushDataBuf(movie.data(), static_cast<long>(movie.size()));
    // Loading and drawing come before the lookup of character 1 and before the clock starts, so
    // the timed loop holds only the cache release and the decode.
    m->DrawFrame(0, 0);
    flash::SCharacter* ch = m->FindCharacter(1);
    const auto t0 = Clock::now();
    for (int i = 0; i < passes; ++i) {
        m->FreeCache();
        m->BuildBits(ch);
        // A decode that leaves no pixels ends the run with -1, which the callers report as ours_ms
        // = -200.
        if (!ch->bitmap.pixelHandle) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_LosslessBeside_uncompress(benchmark::State& state) {
    VistrelInitialize();
    std::vector<uint8_t> raw(static_cast<size_t>(kWidth) * kHeight * 4);
    std::mt19937 rng(288);
    for (size_t i = 0; i < raw.size(); i += 4) {
        const size_t p = i / 4;
        // Alpha comes first in each pixel and is opaque, so premultiplied colours equal plain
        // ones. The casts wrap the ramps at 256 (x = 300 stores 44), and six random bits in the
        // last byte keep the stream from compressing to almost nothing.
        raw[i] = 255;
        raw[i + 1] = static_cast<uint8_t>(p % kWidth);
        raw[i + 2] = static_cast<uint8_t>(p / kWidth);
        raw[i + 3] = static_cast<uint8_t>(rng() & 0x3F);
    }
    // zn carries the buffer's capacity into compress2 and the stream's real size out, hence the
    // resize after it.
    uLongf zn = compressBound(raw.size());
    std::vector<uint8_t> z(zn);
    compress2(z.data(), &zn, raw.data(), raw.size(), 6);
    z.resize(zn);
    std::vector<uint8_t> body;
    // The body is id 1, which TimeBuildBits looks up, then format 5 (32-bit pixels), the width,
    // the height and the zlib stream.
    Le(body, 1, 2);
    body.push_back(5);
    Le(body, kWidth, 2);
    Le(body, kHeight, 2);
    body.insert(body.end(), z.begin(), z.end());
    const std::vector<uint8_t> movie = Movie(36, body);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = TimeBuildBits(movie, kPasses);
        std::vector<uint8_t> out(raw.size());
        const auto t0 = Clock::now();
        for (int i = 0; i < kPasses; ++i) {
            // Reset on each pass, because uncompress reads the capacity from n and overwrites it
            // with the size produced.
            uLongf n = out.size();
            uncompress(out.data(), &n, z.data(), z.size());
        }
        theirs = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["ours_ms"] = 1000 * ours / kPasses;
    state.counters["uncompress_ms"] = 1000 * theirs / kPasses;
    // Their time over ours: above 1 means BuildBits was faster, and 0.9 means it ran at nine
    // tenths of zlib's speed.
    state.counters["speed_vs_zlib"] = theirs / ours;
}
BENCHMARK(BM_LosslessBeside_uncompress)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JPEG2Beside_tjDecompress2(benchmark::State& state) {
    VistrelInitialize();
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(x ^ y);
            p[1] = static_cast<uint8_t>((x * y) >> 6);
            p[2] = static_cast<uint8_t>(x + 2 * y);
        }
    }
    tjhandle c = tjInitCompress();
    // Starting from null with no flags lets tjCompress2 allocate the buffer. It must be released
    // with tjFree, and only after the loop, since each tjDecompress2 pass reads it.
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    tjCompress2(c, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 85, 0);
    tjDestroy(c);
    std::vector<uint8_t> body;
    Le(body, 1, 2);
    body.insert(body.end(), jpeg, jpeg + jpegSize);
    const std::vector<uint8_t> movie = Movie(21, body);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours = TimeBuildBits(movie, kPasses);
        tjhandle d = tjInitDecompress();
        std::vector<uint8_t> out(rgb.size());
        const auto t0 = Clock::now();
        for (int i = 0; i < kPasses; ++i) tjDecompress2(d, jpeg, jpegSize, out.data(), kWidth, 0, kHeight, TJPF_RGB, 0);
        theirs = std::chrono::duration<double>(Clock::now() - t0).count();
        tjDestroy(d);
    }
    tjFree(jpeg);
    state.counters["ours_ms"] = 1000 * ours / kPasses;
    state.counters["tjDecompress2_ms"] = 1000 * theirs / kPasses;
    state.counters["speed_vs_turbojpeg"] = theirs / ours;
}
BENCHMARK(BM_JPEG2Beside_tjDecompress2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetEdge(benchmark::State& state) {
    std::mt19937 rng(276);
    BitWriter w;
    // One solid fill, no lines; 1 fill bit, 0 line bits; a move selecting fill 1; then the edges.
    for (uint8_t b : {1, 0, 10, 20, 30, 0}) w.Put(b, 8);
    w.Put(1, 4);
    w.Put(0, 4);
    w.Put(0, 1);
    // After the 0 that marks a non-edge record come five flags; these two say that a move and a
    // fill index follow.
    w.Put(0x01 | 0x02, 5);
    // The move is a width of 1 and two one-bit deltas of 0, so the pen stays at the origin. The
    // final 1 is the fill index, one bit wide as declared above.
    w.Put(1, 5);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(1, 1);
    constexpr int kEdges = 100000;
    for (int i = 0; i < kEdges; ++i) {
        if (rng() % 3) {
            const int dx = static_cast<int>(rng() % 4001) - 2000, dy = static_cast<int>(rng() % 4001) - 2000;
            // Both deltas share one width, stored as n - 2 in four bits, so n may not drop below
            // 2. A delta of 2000 needs 12 bits and stores 10.
            const int n = std::max(2, std::max(SBits(dx), SBits(dy)));
            // The bits 11 mean an edge that is straight; the single 1 after the width marks a
            // general line, with both deltas present.
            w.Put(3, 2);
            w.Put(static_cast<uint32_t>(n - 2), 4);
            w.Put(1, 1);
            // The mask keeps the low n bits of the two's complement value: -3 in three bits is
            // 101.
            w.Put(static_cast<uint32_t>(dx) & ((1u << n) - 1), n);
            w.Put(static_cast<uint32_t>(dy) & ((1u << n) - 1), n);
        } else {
            int v[4];
            int n = 2;
            for (int& x : v) {
                x = static_cast<int>(rng() % 2001) - 1000;
                n = std::max(n, SBits(x));
            }
            // The bits 10 mean an edge that is curved. Four deltas of one shared width follow:
            // control x and y, then anchor x and y relative to the control point.
            w.Put(2, 2);
            w.Put(static_cast<uint32_t>(n - 2), 4);
            for (int x : v) w.Put(static_cast<uint32_t>(x) & ((1u << n) - 1), n);
        }
    }
    // A non-edge record with all five flags clear ends the shape, which is what stops the GetEdge
    // loop below.
    w.Put(0, 6);
    w.Flush();
    // The scale is 16.16 fixed point: 262144 / 20 truncates to 13107, about 0.2, so 20 shape units
    // become 4.
    flash::MATRIX m{0x10000 * 4 / 20, 0, 0, 0x10000 * 4 / 20, 0, 0};
    double seconds = 0;
    long edges = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int pass = 0; pass < 20; ++pass) {
            flash::SShapeParser p(nullptr, w.out.data(), 0, &m, static_cast<long>(w.out.size()));
            // The styles and the bit widths precede the edges in the stream, so they must be read
            // first; a new parser starts each pass from the beginning.
            p.GetStyles();
            flash::CURVE c;
            for (int r; (r = p.GetEdge(&c)) != flash::kVYShapeEndRecord;) {
                // Only results of 0 count as edges; other records are read past until the end
                // record.
                if (r == 0) {
                    ++edges;
                    sum += c.anchor2.x;
                }
            }
        }
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(sum);
    // edges adds up over all 20 passes, as seconds does. It is not cleared between iterations
    // while seconds is overwritten, so the rate relies on the single iteration registered below.
    state.counters["edges_per_s"] = static_cast<double>(edges) / seconds;
}
BENCHMARK(BM_GetEdge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
