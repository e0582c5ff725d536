// Sample tables come from movie files: whatever a reader lets through (runs out of order,
// counts that disagree with their tables, descriptions too short to hold a data-reference
// index, sync lists out of order) must never make a query read outside its tables or loop.
// The bytes fill a small record field by field; every query is then asked a few questions.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// Builds one sample-table record straight from the input, without a reader to filter it, and then
// puts four rounds of questions to it. Bytes hands out the values, Table1 makes the one-based
// arrays, and a lambda per table turns bytes into an entry. Counts, arrays and optional tables are
// chosen independently, so they may contradict one another. The query object works on the same
// record in all rounds, and the table is disposed after the last of them.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // An exhausted input reads as zeros, so the record and the four rounds are completed even for
    // an empty one.
    uint32_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t U16() { return U8() | U8() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    int64_t Small() { return static_cast<int64_t>(U8()) - 16; }  // mostly small, sometimes negative
    int64_t Time() { return static_cast<int64_t>(U16()) - 64; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Entries are numbered from 1, so the block has room for count + 1 and slot 0 stays zero. Three
// uint32_t entries take 16 bytes and fill p[1] to p[3]; a count of 0 still gives a table, holding
// just the unused slot.
template <typename T>
Handle Table1(Bytes& b, uint32_t count, T (*make)(Bytes&)) {
    Handle h = NewHandleClear(static_cast<Size>((count + 1) * sizeof(T)));
    T* p = reinterpret_cast<T*>(*h);
    for (uint32_t i = 1; i <= count; ++i)
        p[i] = make(b);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes b(data, size);
    Handle table = nullptr;
    if (STNewSampleTable(&table)) return 0;
    STSampleTable* t = STRecord(table);
    // Counts may exceed what the tables hold (by up to 3): the queries must cut them.
    auto count = [&b](uint32_t limit, uint32_t* held) {
        *held = b.U8() % (limit + 1);
        // The second factor is 0 or 1 and switches the excess off half the time. With 5 entries
        // held, factors 3 and 1 give a count of 8, while 3 and 0 give 5. The allocation uses held,
        // the record gets the sum.
        return static_cast<int32_t>(*held + b.U8() % 4 * (b.U8() % 2));
    };
    uint32_t runs, stsc, stss, stps, stsh, chunks, samples, descriptions;
    t->sttsCount = count(16, &runs);
    t->stts = Table1<STTimeToSampleRun>(b, runs, [](Bytes& x) {
        return STTimeToSampleRun{x.Time(), x.U8(), x.U8() % 8, x.Small(), x.Small()};
    });
    t->sampleCount = count(64, &samples);
    t->decodeDuration = b.Time();
    t->hasDisplayOffsets = static_cast<uint8_t>(b.U8() % 2);
    t->displayStart = b.Time();
    t->displayEnd = b.Time();
    t->leastDisplayOffset = b.Small();
    t->greatestDisplayOffset = b.Small();
    t->stscCount = count(8, &stsc);
    // Nothing sorts these entries, and zero is possible in all four values. The first goes up to
    // 69 although at most 32 chunk offsets are held.
    t->stsc = Table1<STSampleToChunkEntry>(b, stsc, [](Bytes& x) {
        return STSampleToChunkEntry{x.U8() % 70, x.U8() % 40, x.U8() % 6, x.U8() % 4};
    });
    t->chunkCount = count(32, &chunks);
    // One of the two offset tables is filled, the other stays as STNewSampleTable left it. The
    // shift of 0 to 33 spreads the 64-bit offsets over both sides of 4 GiB; bits pushed past the
    // top are lost.
    if (b.U8() % 2)
        t->co64 = Table1<uint64_t>(b, chunks, [](Bytes& x) { return uint64_t{x.U32()} << (x.U8() % 34); });
    else
        t->stco = Table1<uint32_t>(b, chunks, [](Bytes& x) { return x.U32(); });
    // Either one size for the whole table or a size per sample. About half of the per-sample sizes
    // are forced to 0 by the second factor.
    if (b.U8() % 2) {
        t->constantSampleSize = b.U32();
    } else {
        t->stsz = Table1<uint32_t>(b, samples, [](Bytes& x) { return x.U16() * (x.U8() % 2); });
    }
    t->stssCount = count(16, &stss);
    // The count is already set, so when the table is left out the record can claim sync samples
    // without a list. The same holds for stps and stsh below.
    if (b.U8() % 4) t->stss = Table1<uint32_t>(b, stss, [](Bytes& x) { return x.U8() % 70; });
    t->syncState = static_cast<int32_t>(b.U8() % 3);
    t->stpsCount = count(8, &stps);
    if (b.U8() % 2) t->stps = Table1<uint32_t>(b, stps, [](Bytes& x) { return x.U8() % 70; });
    t->stshCount = count(8, &stsh);
    if (b.U8() % 2)
        t->stsh = Table1<STShadowSyncEntry>(b, stsh, [](Bytes& x) {
            return STShadowSyncEntry{x.U8() % 70, x.U8()};
        });
    // Half as many entries as samples: with 9 samples, slots 1 to 4 exist and samples 5 to 9 have
    // none. The stid table is cut short in the same way.
    if (b.U8() % 2)
        t->sdtp = Table1<uint8_t>(b, samples / 2, [](Bytes& x) { return static_cast<uint8_t>(x.U8()); });
    if (b.U8() % 2) t->stid = Table1<uint32_t>(b, samples / 2, [](Bytes& x) { return x.U8() % 5; });
    t->stsdCount = count(3, &descriptions);
    std::vector<Handle> stsd(descriptions + 1, nullptr);
    for (uint32_t i = 1; i <= descriptions; ++i) {
        // Lengths run from 0 to 23. Below 16 there is no room for the data-reference index in
        // bytes 14-15, so it is written just to the longer ones, with a value from 0 to 3.
        const Size length = static_cast<Size>(b.U8() % 24);
        stsd[i] = NewHandleClear(length);
        if (length >= 16) {
            (*stsd[i])[14] = 0;
            (*stsd[i])[15] = static_cast<char>(b.U8() % 4);
        }
    }
    // The handles themselves are copied into the block, with slot 0 null. From here on the table
    // refers to them, and this function disposes none of them itself.
    t->stsd = NewHandleClear(static_cast<Size>(stsd.size() * sizeof(Handle)));
    std::memcpy(*t->stsd, stsd.data(), stsd.size() * sizeof(Handle));

    STSampleTableQueries q(table);
    for (int round = 0; round < 4; ++round) {
        // Up to 71 and 39, while the counts can't exceed 67 samples and 35 chunks, so numbers past
        // the end are asked for as well as 0.
        const uint32_t n = b.U8() % 72;
        const uint32_t c = b.U8() % 40;
        const bool forward = b.U8() % 2;
        int64_t time = b.Time(), length = b.Small();
        STSampleTimeInfo info{};
        STSampleTimeInfo32 info32{};
        STChunkInfo chunk{};
        int64_t x = 0, y = 0, z = 0;
        uint32_t u = 0, v = 0, w = 0, r = 0;
        uint16_t s = 0;
        Handle h = nullptr;
        q.DecodeTimeToSampleNum(&time, &info);
        q.SampleNumToDecodeTime(n, &info);
        q.DisplayTimeToSampleNum(&time, &info, &x, &y);
        q.SampleNumToDisplayTime(n, &info, &x, &y);
        q.SampleNumToNextDisplayTime(n, forward, &x, &u);
        q.MediaTimeToSampleNum(static_cast<int32_t>(time), &info32);
        q.SampleNumToMediaTime(n, &info32);
        q.DisplayTimeRangeToSampleNumRange(&time, &length, &u, &v);
        q.SampleNumRangeToDisplayTimeRange(n, c % 8, &x, &y, &z, &u, &v);
        q.SampleNumToChunkInfo(n, &chunk);
        q.ChunkNumToChunkInfo(c, &chunk);
        q.GetChunkOffset64Size(c, &u, &x);
        q.GetChunkOffsetSize(c, &u, &v);
        q.GetSizeOfSamples64(n, c, &x);
        q.SampleNumToNextDescription(n, c % 4, forward, &u);
        q.GetSampleDescription(c % 5, &h);
        q.GetMinMaxOffsets(c % 4, &x, &y);
        q.GetCachedMinMaxOffsets(c % 5, &x, &y);
        q.SampleNumToSyncSamples(n, forward, &u, &v, &s);
        q.SampleNumToPartialSyncSamples(n, forward, &u, &v, &s);
        q.SampleNumToShadowSyncs(n, forward, &s, &u, &v, &w);
        q.NumSyncSamples(&u);
        q.MaxSamplesBetweenKeyFrames(&u);
        q.GetSampleFlags(n, b.U32(), &u);
        q.FindFirstKeySampleDecodeTime(&time, &x);
        q.FindPreviousCopyBoundarySampleDecodeTime(&time, &x);
        q.FindPreviousCopyBoundarySampleDisplayTime(&time, &x);
        q.DisplayTimeRangeToCopyBoundaryDecodeTimeRange(&time, &length, b.Time(), &x, &y);
        // The map points to the record and the record to the range, so they have to stay in scope
        // until the query returns; the indexes handle is disposed after it.
        STDataAvailabilityRange range{b.U16(), b.U16()};
        STDataAvailabilityRecord record{1, &range, static_cast<uint8_t>(b.U8() % 2)};
        Handle indexes = NewHandleClear(4);
        STDataAvailabilityMap map{static_cast<int16_t>(b.U8() % 3), indexes, 1, &record};
        // The variable time is passed both as the first argument and as the fifth, so input and
        // result share storage.
        q.DisplayTimeRangeToContainedDisplayTimeRange(&time, &length, &map, 1 + b.U8() % 7, &time, &x, &y,
                                                      &r);
        DisposeHandle(indexes);
        // This one sets instead of asking, so an ID stored here can show up in the two lookups
        // below and in later rounds.
        q.SetSampleID(n, b.U8() % 5);
        q.GetSampleID(n, &u);
        q.SampleIDToSampleNumber(b.U8() % 5, &u);
    }
    STDisposeSampleTable(table);
    return 0;
}
