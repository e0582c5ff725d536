// Cost of the codecs' bit reading: fixed-width reads, Exp-Golomb codes and Huffman
// decoding with the JPEG standard's AC luminance table, per element decoded.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codecs/common/bitstream.h"
#include "codecs/common/vlc.h"

namespace {

// Measures bit reading on 64 KiB buffers built in advance from fixed seeds, so runs see the same
// data. Fixed-width reads work on plain random bits, while the Exp-Golomb and Huffman cases first
// write a valid stream with BitWriter, remember how many codes went in and decode exactly that
// many. Each iteration starts a new reader at the first byte, and the sum of the results is kept
// alive so that the decoding cannot be optimised away.
std::vector<uint8_t> RandomBits(size_t bytes) {
    std::mt19937 rng(1);
    std::vector<uint8_t> d(bytes);
    for (auto& b : d)
        b = static_cast<uint8_t>(rng());
    return d;
}

void BM_ReadBits(benchmark::State& state) {
    const std::vector<uint8_t> data = RandomBits(1 << 16);
    // Widths in mixed order, 55 bits a round, so reads start at changing bit positions.
    const int widths[8] = {1, 7, 3, 12, 5, 16, 2, 9};
    size_t n = 0;
    for (auto _ : state) {
        BitReader r(data.data(), data.size());
        uint32_t sum = 0;
        while (r.BitsLeft() > 32) {
            for (int w : widths)
                sum += r.Read(w);
            n += 8;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_ReadBits);

void BM_ReadUE(benchmark::State& state) {
    // Values of the sizes parsers meet: mostly small, now and then a few thousand.
    std::mt19937 rng(2);
    std::vector<uint8_t> data(1 << 16);
    BitWriter w(data.data(), data.size());
    size_t count = 0;
    // The 64 spare bits keep a code from overrunning the buffer: the largest value, 4999, takes 25
    // bits.
    while (w.BitCount() + 64 < data.size() * 8) {
        w.PutUE(rng() % 16 == 0 ? rng() % 5000 : rng() % 8);
        ++count;
    }
    w.Finish();
    for (auto _ : state) {
        BitReader r(data.data(), data.size());
        uint32_t sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += r.ReadUE();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ReadUE);

void BM_VlcDecode(benchmark::State& state) {
    // Number of codes of each length from 1 to 16 bits; they add up to the 162 symbols below.
    static const uint8_t counts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    std::vector<int32_t> symbols(162);
    // Index numbers stand in for the real symbols, as the cost of decoding depends on the code
    // lengths.
    for (int i = 0; i < 162; ++i)
        symbols[i] = i;
    std::vector<VlcCode> codes;
    CanonicalCodesFromCounts(counts, symbols, &codes);
    VlcTable table;
    // The benchmark's argument, 9 or 12, is passed on to the table builder.
    table.Build(codes, static_cast<int>(state.range(0)));
    // Short codes far more often than long ones, as in real coefficient data.
    std::mt19937 rng(3);
    std::vector<uint8_t> data(1 << 16);
    BitWriter w(data.data(), data.size());
    size_t count = 0;
    while (w.BitCount() + 64 < data.size() * 8) {
        // By the counts, the twelve shortest codes have 2 to 7 bits; three draws in four come from
        // them, the rest from the whole set.
        const VlcCode& c = codes[rng() % 4 == 0 ? rng() % codes.size() : rng() % 12];
        w.Put(c.bits, c.length);
        ++count;
    }
    w.Finish();
    for (auto _ : state) {
        BitReader r(data.data(), data.size());
        int32_t sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += table.Decode(r);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_VlcDecode)->Arg(9)->Arg(12);

}  // namespace
