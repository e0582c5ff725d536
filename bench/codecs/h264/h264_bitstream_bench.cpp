// Cost of the H.264 bit reader per code (ReadUE, ReadSE, fixed-width reads and a random
// mix of the three) and per slice header of the fixture streams in tests/data/codecs/h264.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/common/bitstream.h"
#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"

namespace {

using namespace h264;

// Codes as headers and macroblock layers see them: mostly small values, now and then a few
// thousand. Kind 2 is the mix: a field of 1-11 bits (its width kept), a ue and an se.
struct Codes {
    std::vector<uint8_t> data = std::vector<uint8_t>(1 << 16);
    std::vector<unsigned> widths;
    size_t count = 0;

    // The generator is seeded from the kind, so a kind gives the same codes in each run and
    // timings can be compared between runs.
    explicit Codes(int kind) {
        std::mt19937 rng(static_cast<unsigned>(kind) + 1);
        BitWriter w(data.data(), data.size());
        // The largest item is the mix at 11 + 25 + 7 = 43 bits (a ue of 4999 takes 25), below the
        // 64 kept free here, so an item begun inside the limit also ends before the last 8 bytes
        // of the buffer.
        while (w.BitCount() + 64 < (data.size() - 8) * 8) {
            const uint32_t small = rng() % 16 == 0 ? rng() % 5000 : rng() % 8;
            if (kind == 0) w.PutUE(small);
            if (kind == 1) w.PutSE(rng() % 2 ? static_cast<int32_t>(small) : -static_cast<int32_t>(small));
            if (kind == 2) {
                // Entry i belongs to item i; the stream itself does not carry the width, so the
                // reader has to take it from here.
                widths.push_back(1 + rng() % 11);
                w.Put(rng() & 0x7FF, static_cast<int>(widths.back()));
                w.PutUE(small);
                w.PutSE(static_cast<int32_t>(rng() % 9) - 4);
            }
            ++count;
        }
        w.Finish();
    }
};

// An iteration is one pass over the ue codes. The reader is set up anew for each pass, so it
// starts at the first code, and count stops it at the last one written, ahead of the unused tail.
void BM_ReadUE(benchmark::State& state) {
    Codes codes(0);
    for (auto _ : state) {
        BitStream bs;
        InitBitStreamDeco(codes.data.data(), static_cast<unsigned>(codes.data.size()), &bs);
        uint32_t sum = 0;
        for (size_t i = 0; i < codes.count; ++i)
            sum += ReadUE(&bs);
        // The values are summed and the sum handed over so that the compiler cannot drop the reads
        // as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.count));
}
BENCHMARK(BM_ReadUE);

void BM_ReadSE(benchmark::State& state) {
    Codes codes(1);
    for (auto _ : state) {
        BitStream bs;
        InitBitStreamDeco(codes.data.data(), static_cast<unsigned>(codes.data.size()), &bs);
        // A signed sum cannot overflow here: even a buffer full of 27-bit codes of 4999 would
        // reach only about 97 million.
        int32_t sum = 0;
        for (size_t i = 0; i < codes.count; ++i)
            sum += ReadSE(&bs);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.count));
}
BENCHMARK(BM_ReadSE);

void BM_ReadBits(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(1 << 16);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    const unsigned widths[8] = {1, 7, 3, 12, 5, 16, 2, 9};  // 55 bits a round
    // 524,224 usable bits over 55 give 9531 rounds, or 524,205 bits, so the reads end before the
    // last 8 bytes.
    const size_t rounds = (data.size() - 8) * 8 / 55;
    for (auto _ : state) {
        BitStream bs;
        InitBitStreamDeco(data.data(), static_cast<unsigned>(data.size()), &bs);
        uint32_t sum = 0;
        for (size_t r = 0; r < rounds; ++r) {
            for (unsigned w : widths)
                sum += ReadBits(&bs, w);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rounds * 8));
}
BENCHMARK(BM_ReadBits);

// Random codes: a field of 1-11 bits, a ue and an se, in turn (three codes an item).
void BM_ReadRandomCodes(benchmark::State& state) {
    Codes codes(2);
    for (auto _ : state) {
        BitStream bs;
        InitBitStreamDeco(codes.data.data(), static_cast<unsigned>(codes.data.size()), &bs);
        uint32_t sum = 0;
        for (size_t i = 0; i < codes.count; ++i) {
            // The three reads must keep the order in which Codes wrote them, and the same width;
            // one bit too many or too few would shift every code after it.
            sum += ReadBits(&bs, codes.widths[i]);
            sum += ReadUE(&bs);
            sum += static_cast<uint32_t>(ReadSE(&bs));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.count * 3));
}
BENCHMARK(BM_ReadRandomCodes);

// ---- Slice headers of the fixtures ------------------------------------------------------

std::vector<uint8_t> Unescaped(const std::vector<uint8_t>& s, size_t from, size_t to) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = from; i < to; ++i) {
        // A 3 after two zeros is an emulation prevention byte, not payload. Dropping it restarts
        // the run of zeros, so 00 00 03 00 00 03 becomes 00 00 00 00.
        if (zeros >= 2 && s[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(s[i]);
        zeros = s[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Cuts an Annex B file at its 00 00 01 start codes and unescapes each unit, with the NAL header
// byte kept as its first byte. A file that cannot be opened reads as empty and gives an empty
// list.
std::vector<std::vector<uint8_t>> Rbsps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    auto startAt = [&](size_t i) { return i + 3 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1; };
    size_t i = 0;
    while (i < s.size() && !startAt(i))
        ++i;
    while (i < s.size()) {
        size_t j = i + 3;
        // Runs to the next start code or the end of the file. Before a four-byte start code the
        // extra zero stays at the end of this unit.
        while (j < s.size() && !startAt(j))
            ++j;
        out.push_back(Unescaped(s, i + 3, j));
        i = j;
    }
    return out;
}

// The parameter sets of a stream and its slice units, unescaped once here so that the benchmark
// times header parsing alone.
struct Fixture {
    std::unique_ptr<ParameterSets> ps;
    std::vector<std::vector<uint8_t>> slices;
};

Fixture Load(const std::string& name) {
    Fixture f{std::make_unique<ParameterSets>(), {}};
    std::memset(f.ps.get(), 0, sizeof *f.ps);
    for (auto& r : Rbsps(VISTREL_TEST_DATA "/codecs/h264/" + name + ".264")) {
        // Two start codes in a row give an empty unit, which has no header byte to read below.
        if (r.empty()) continue;
        BitStream bs;
        InitBitStreamDeco(r.data(), static_cast<unsigned>(r.size()), &bs);
        // The low five bits of the header byte are the unit type: 0x67 gives 7, an SPS, and 0x65
        // gives 5, an IDR slice.
        const int type = r[0] & 0x1F;
        if (type == 7 && f.ps->spsCount < kMaxSeqParamSets) {
            PullParamSetSPS(&bs, &f.ps->spsList[f.ps->spsCount++]);
        } else if (type == 8 && f.ps->ppsCount < kMaxPicParamSets) {
            // The PPS parser is given the whole table as well, so the units are taken in stream
            // order, with the SPS read so far already in place.
            PullParamSetPPS(&bs, f.ps.get(), &f.ps->ppsList[f.ps->ppsCount++]);
        } else if (type == 1 || type == 5) {
            f.slices.push_back(std::move(r));
        }
    }
    return f;
}

// An iteration parses the header of every slice in the fixture once, and an item is one header.
// The parameter sets are complete before the timing starts.
void BM_SliceHeader(benchmark::State& state, const char* name) {
    Fixture f = Load(name);
    // A missing file and a file without slices both end here, as an error on this benchmark while
    // the others still run.
    if (f.slices.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    SliceHeader sh;
    for (auto _ : state) {
        for (auto& slice : f.slices) {
            BitStream bs;
            InitBitStreamDeco(slice.data(), static_cast<unsigned>(slice.size()), &bs);
            benchmark::DoNotOptimize(
                PullSliceHeader(&bs, f.ps.get(), &sh, 0, nullptr, 0, nullptr, false, nullptr));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.slices.size()));
}
// The second argument labels the benchmark; the third is the file name, without its extension,
// that Load opens.
BENCHMARK_CAPTURE(BM_SliceHeader, baseline_cavlc, "baseline_cavlc");
BENCHMARK_CAPTURE(BM_SliceHeader, main_cabac_b, "main_cabac_b");
BENCHMARK_CAPTURE(BM_SliceHeader, high_cabac, "high_cabac");
BENCHMARK_CAPTURE(BM_SliceHeader, high_cavlc, "high_cavlc");
BENCHMARK_CAPTURE(BM_SliceHeader, mbaff_cabac, "mbaff_cabac");
BENCHMARK_CAPTURE(BM_SliceHeader, gray, "gray");
BENCHMARK_CAPTURE(BM_SliceHeader, hrd, "hrd");

}  // namespace
