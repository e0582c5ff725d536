// Sample-table lookups on a 1,000,000-sample B-frame table (and a 10,000-sample one that
// fits the processor caches, to tell the search's cost from the memory's) in which every sample is its own
// time-table run (the display offsets change from each sample to the next): sequential play
// against random jumps, for time -> sample and sample -> chunk, offset and size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// Length of every sample in time units. Since all samples are this long, sample n (counted from 1)
// is decoded from (n - 1) * 512 up to, but not including, n * 512.
constexpr int64_t kDuration = 512;

template <typename T>
Handle Table1(const std::vector<T>& items) {
    // One zeroed entry is left ahead of the items, so entry n sits at index n, matching the sample
    // and chunk numbers that count from 1. The caller owns the handle. T is copied as raw bytes
    // and so must be trivially copyable.
    Handle h = NewHandleClear(static_cast<Size>((items.size() + 1) * sizeof(T)));
    std::memcpy(*h + sizeof(T), items.data(), items.size() * sizeof(T));
    return h;
}

// Decode order I P B b b P B b b ... in GOPs of 24 + 1: display offsets 2, 5, 2, 0, 1, 5, ...
// frames, every one different from its neighbour's.
Handle BuildTable(uint32_t count) {
    Handle table = nullptr;
    STNewSampleTable(&table);
    std::vector<STTimeToSampleRun> runs(count);
    std::vector<uint32_t> sizes(count);
    int64_t least = INT64_MAX, greatest = INT64_MIN, end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t inGop = i % 25;
        int64_t shownAt = i;  // display index
        if (inGop != 0) {
            static const int kShift[4] = {3, 0, -2, -1};
            shownAt = i + kShift[(inGop - 1) % 4];
        }
        // The added 2 cancels the largest backward shift, -2, so no offset is negative. For i = 3
        // the frame is shown at 1 and the offset is 0; for i = 1 it is shown at 4 and the offset
        // is 5 * 512 = 2560.
        const int64_t offset = (shownAt + 2 - i) * kDuration;
        runs[i] = {i * kDuration, i + 1, 1, kDuration, offset};
        least = std::min(least, offset);
        greatest = std::max(greatest, offset);
        end = std::max(end, i * kDuration + offset + kDuration);
        // Uneven but repeatable sizes from 100 to 4099: i = 1 gives 100 + 7919 % 4000 = 4019. For
        // large i the product wraps as unsigned arithmetic, which leaves the range unchanged.
        sizes[i] = 100 + (i * 7919) % 4000;
    }
    // Chunks of 5 and 4 samples by turns, so every chunk has a sample-to-chunk entry of its own.
    std::vector<uint32_t> offsets;
    std::vector<STSampleToChunkEntry> stsc;
    // Chunk offsets are 32-bit here. With 1,000,000 samples even the greatest size throughout
    // would end at 4,099,004,096, still below 2^32; a much larger table could pass it.
    uint32_t at = 4096;
    for (uint32_t first = 1; first <= count;) {
        const uint32_t perChunk = offsets.size() % 2 ? 4 : 5;
        offsets.push_back(at);
        // The offset is pushed first, so offsets.size() is already this chunk's number, counted
        // from 1. Chunk 1 starts at sample 1, chunk 2 at 6, chunk 3 at 10.
        stsc.push_back({first, static_cast<uint32_t>(offsets.size()), perChunk, 1});
        // The bound on count keeps the last chunk from reading past sizes: 1,000,000 is 111,111 *
        // 9 + 1, so chunk 223 thousand or so, the last, has one sample left to add.
        for (uint32_t k = 0; k < perChunk && first + k <= count; ++k)
            at += sizes[first + k - 1];
        first += perChunk;
    }
    const uint32_t chunks = static_cast<uint32_t>(offsets.size());
    STSampleTable* t = STRecord(table);
    t->stts = Table1(runs);
    t->stsz = Table1(sizes);
    t->stco = Table1(offsets);
    t = STRecord(table);
    // The counts leave out the blank entry at index 0, so each is one less than the entries its
    // handle holds.
    t->sttsCount = static_cast<int32_t>(count);
    t->sampleCount = static_cast<int32_t>(count);
    t->chunkCount = static_cast<int32_t>(chunks);
    t->decodeDuration = count * kDuration;
    t->hasDisplayOffsets = 1;
    t->displayBoundsKnown = 1;
    t->leastDisplayOffset = least;
    t->greatestDisplayOffset = greatest;
    // Sample 1 has display index 0 and offset 2 * 512, so the display range begins at 1024. The
    // end found above is (1,000,000 + 2) * 512 for the larger table.
    t->displayStart = 2 * kDuration;
    t->displayEnd = end;
    t->stsc = Table1(stsc);
    t = STRecord(table);
    t->stscCount = static_cast<int32_t>(stsc.size());
    return table;
}

// One table per size, built on first use and kept for the process.
Handle Table(uint32_t samples) {
    static std::map<uint32_t, Handle> tables;
    // A size asked for the first time inserts a null handle, which is what triggers the build.
    // Callers do this before their timed loops.
    Handle& table = tables[samples];
    if (!table) table = BuildTable(samples);
    return table;
}

// Draws 65,536 sample numbers from 1 to count, both included, ahead of the timing so that the
// generator's cost stays out of it. The fixed seed repeats the same jumps in every run.
std::vector<uint32_t> RandomSamples(uint32_t count) {
    std::vector<uint32_t> v(1 << 16);
    std::mt19937 rng(42);
    std::uniform_int_distribution<uint32_t> pick(1, count);
    for (uint32_t& s : v)
        s = pick(rng);
    return v;
}

// Sample numbers in sequential order or at random, cycling.
template <bool kRandom>
struct Samples {
    explicit Samples(uint32_t count) : count(count) {
        if (kRandom) random = RandomSamples(count);
    }
    uint32_t count;
    std::vector<uint32_t> random;
    uint32_t i = 0;
    uint32_t Next() {
        // The mask replaces a remainder and works only while the vector's length is a power of
        // two.
        if (kRandom) return random[i++ & (random.size() - 1)];
        // Runs 1, 2, ... count and then 1 again; 0 is never returned.
        i = i % count + 1;
        return i;
    }
};

template <bool kRandom>
void BM_DecodeTimeToSample(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    for (auto _ : state) {
        // A point 100 units into the sample rather than on its edge: sample 3 gives 1124, within
        // 1024 to 1535.
        const int64_t t = (int64_t{s.Next()} - 1) * kDuration + 100;
        STSampleTimeInfo info;
        benchmark::DoNotOptimize(q.DecodeTimeToSampleNum(&t, &info));
        benchmark::DoNotOptimize(info);
    }
}

template <bool kRandom>
void BM_DisplayTimeToSample(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    for (auto _ : state) {
        // Here Next() walks display positions, not decode order. Position 1 gives 1124, in sample
        // 1; position 2 gives 1636, in sample 4, the first B frame shown. The last position still
        // falls before displayEnd.
        const int64_t t = (int64_t{s.Next()} + 1) * kDuration + 100;  // inside the display range
        STSampleTimeInfo info;
        benchmark::DoNotOptimize(q.DisplayTimeToSampleNum(&t, &info, nullptr, nullptr));
        benchmark::DoNotOptimize(info);
    }
}

template <bool kRandom>
void BM_SampleToDecodeTime(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    for (auto _ : state) {
        STSampleTimeInfo info;
        // The reverse lookup: sample 3 starts at decode time 1024. DoNotOptimize keeps the
        // compiler from dropping a call whose result is otherwise unused.
        benchmark::DoNotOptimize(q.SampleNumToDecodeTime(s.Next(), &info));
        benchmark::DoNotOptimize(info);
    }
}

template <bool kRandom>
void BM_SampleToChunk(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    for (auto _ : state) {
        STChunkInfo info;
        // Sample 7 lies in chunk 2, which holds samples 6 to 9. With one entry per chunk, the
        // search has as many entries to cover as there are chunks.
        benchmark::DoNotOptimize(q.SampleNumToChunkInfo(s.Next(), &info));
        benchmark::DoNotOptimize(info);
    }
}

template <bool kRandom>
void BM_ChunkOffsetAndSize(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    const uint32_t chunks = static_cast<uint32_t>(STRecord(Table(samples))->chunkCount);
    for (auto _ : state) {
        // Folds sample numbers onto 1 to chunks, so sequential play goes through neighbouring
        // chunks and starts again after the last. Both variants pay for this remainder within the
        // timed loop.
        const uint32_t chunk = (s.Next() - 1) % chunks + 1;
        uint32_t size;
        int64_t offset;
        benchmark::DoNotOptimize(q.GetChunkOffset64Size(chunk, &size, &offset));
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(offset);
    }
}

template <bool kRandom>
void BM_SampleSize(benchmark::State& state) {
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    STSampleTableQueries q(Table(samples));
    Samples<kRandom> s(samples);
    for (auto _ : state) {
        int64_t size;
        // Asks for a run of one sample, so the answer is a single table entry: 4019 bytes for
        // sample 2.
        benchmark::DoNotOptimize(q.GetSizeOfSamples64(s.Next(), 1, &size));
        benchmark::DoNotOptimize(size);
    }
}

BENCHMARK(BM_DecodeTimeToSample<false>)->Name("DecodeTimeToSample/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_DecodeTimeToSample<true>)->Name("DecodeTimeToSample/random")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_DisplayTimeToSample<false>)->Name("DisplayTimeToSample/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_DisplayTimeToSample<true>)->Name("DisplayTimeToSample/random")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleToDecodeTime<false>)->Name("SampleToDecodeTime/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleToDecodeTime<true>)->Name("SampleToDecodeTime/random")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleToChunk<false>)->Name("SampleToChunk/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleToChunk<true>)->Name("SampleToChunk/random")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_ChunkOffsetAndSize<false>)->Name("ChunkOffsetAndSize/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_ChunkOffsetAndSize<true>)->Name("ChunkOffsetAndSize/random")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleSize<false>)->Name("SampleSize/sequential")->Arg(1000000)->Arg(10000);
BENCHMARK(BM_SampleSize<true>)->Name("SampleSize/random")->Arg(1000000)->Arg(10000);

}  // namespace
