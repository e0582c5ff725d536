// The SWF reader's record reads, one run (no outside peer reads bit records; MB/s reported):
// - the ffmpeg-made movie (tests/data/flash/swf/av.swf): the header and every tag header walked,
//   each PlaceObject's matrix read, 200 passes;
// - a shape of 100,000 edges (straight and curved, the kit's record layout, written here by the
//   same rules): every edge record read field by field through GetBits and GetSBits, 20 passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include "flash/swf/sparser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Packs fields into bytes with the highest bit first, the order GetBits reads them back in. acc
// holds the n bits (0 to 7) that don't yet fill a byte.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    void Put(uint32_t v, int bits) {
        // One bit a turn, so a field may straddle bytes: after Put(3, 2) and Put(5, 4) acc is
        // 110101 with n at 6, and the next two bits complete the byte.
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | (v >> i & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    // Pads the last byte with zero bits: with n at 3, five zeros go in. On a byte boundary it adds
    // nothing.
    void Flush() {
        if (n) Put(0, 8 - n);
    }
};

// The smallest two's complement width that holds v: 0 and -1 take 1 bit, 1 takes 2, -5 takes 4,
// 2000 takes 12.
int SBits(int v) {
    int n = 1;
    while (v < -(1 << (n - 1)) || v >= (1 << (n - 1))) ++n;
    return n;
}

std::vector<uint8_t> Edges(int count) {
    // A fixed seed gives the same edges, and so the same bytes, on each run.
    std::mt19937 rng(276);
    BitWriter w;
    for (int i = 0; i < count; ++i) {
        if (rng() % 3) {
            const int dx = static_cast<int>(rng() % 4001) - 2000, dy = static_cast<int>(rng() % 4001) - 2000;
            // The width is stored as n - 2, so it can't go below 2, even for an edge of (0, 0).
            // Deltas up to 2000 either way need at most 12 bits, stored as 10, which fits the
            // 4-bit field.
            const int n = std::max(2, std::max(SBits(dx), SBits(dy)));
            w.Put(3, 2);  // edge, straight
            w.Put(static_cast<uint32_t>(n - 2), 4);
            w.Put(1, 1);  // general line
            // The mask drops the sign extension above n bits: -5 in 4 bits goes out as 1011, and
            // GetSBits(4) has to restore the sign.
            w.Put(static_cast<uint32_t>(dx) & ((1u << n) - 1), n);
            w.Put(static_cast<uint32_t>(dy) & ((1u << n) - 1), n);
        } else {
            int v[4];
            int n = 2;
            // The four deltas of a curve share one width, that of the widest.
            for (int& x : v) {
                x = static_cast<int>(rng() % 2001) - 1000;
                n = std::max(n, SBits(x));
            }
            w.Put(2, 2);  // edge, curved
            w.Put(static_cast<uint32_t>(n - 2), 4);
            for (int x : v) w.Put(static_cast<uint32_t>(x) & ((1u << n) - 1), n);
        }
    }
    w.Put(0, 6);  // end of shape
    w.Flush();
    return w.out;
}

void BM_SwfRecords(benchmark::State& state) {
    std::ifstream f(VISTREL_TEST_DATA "/flash/swf/av.swf", std::ios::binary);
    std::vector<uint8_t> movie((std::istreambuf_iterator<char>(f)), {});
    std::vector<uint8_t> edges = Edges(100000);
    double movieSeconds = 0, edgeSeconds = 0;
    long tags = 0, edgeCount = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int pass = 0; pass < 200; ++pass) {
            flash::SParser p;
            const long size = static_cast<long>(movie.size());
            // Starts at byte 8, past the signature, version and file length. The frame rectangle
            // follows, then the frame rate and frame count, which the GetDWord below takes
            // together.
            p.Attach(movie.data(), 8, static_cast<int32_t>(size));
            flash::SRECT r;
            p.GetRect(&r, size);
            p.GetDWord();
            for (;;) {
                const int code = p.GetTag(size);
                if (code <= 0) break;
                ++tags;
                if (code == 4) {
                    // Steps over the character id and the depth, 16 bits each, to reach the
                    // matrix.
                    p.GetDWord();
                    flash::MATRIX m;
                    p.GetMatrix(&m);
                    sum += m.a;
                }
                // Jumps to the next tag however much of this one's body was read, so the walk
                // doesn't depend on the matrix's length.
                p.position = p.tagEnd;
            }
        }
        const auto t1 = Clock::now();
        for (int pass = 0; pass < 20; ++pass) {
            flash::SParser p;
            p.Attach(edges.data(), 0, static_cast<int32_t>(edges.size()));
            for (;;) {
                // Records carry no length, so the fields must be taken in the order and widths
                // that Edges wrote; one bit too many or too few garbles all that follows.
                if (!p.GetBits(1)) break;  // the end record (no style changes here)
                const bool straight = p.GetBits(1);
                const int n = static_cast<int>(p.GetBits(4)) + 2;
                if (straight) {
                    if (p.GetBits(1)) {
                        sum += p.GetSBits(n);
                        sum += p.GetSBits(n);
                    } else {
                        p.GetBits(1);
                        sum += p.GetSBits(n);
                    }
                } else {
                    for (int i = 0; i < 4; ++i) sum += p.GetSBits(n);
                }
                ++edgeCount;
            }
        }
        const auto t2 = Clock::now();
        movieSeconds = std::chrono::duration<double>(t1 - t0).count();
        edgeSeconds = std::chrono::duration<double>(t2 - t1).count();
    }
    // Using the sum keeps the compiler from dropping the reads that fed it.
    benchmark::DoNotOptimize(sum);
    state.counters["movie_MBps"] = 200.0 * static_cast<double>(movie.size()) / (1 << 20) / movieSeconds;
    state.counters["movie_tags_per_s"] = static_cast<double>(tags) / movieSeconds;
    state.counters["edges_MBps"] = 20.0 * static_cast<double>(edges.size()) / (1 << 20) / edgeSeconds;
    state.counters["edges_per_s"] = static_cast<double>(edgeCount) / edgeSeconds;
}
// The rates rely on the single iteration: tags and edgeCount add up over iterations, while the
// seconds are those of the latest one.
BENCHMARK(BM_SwfRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
