// Shared pieces of the sample-table queries: bounded views of the tables and the entry
// lookup with a cursor.
#pragma once

#include <algorithm>
#include <cstdint>

#include "media/stmedia/st_sample_table.h"

// Entries 1..count of a table. The count is the record's, cut to what the handle holds, so
// a record whose count disagrees with its table can never lead a lookup past the block.
template <typename T>
struct STEntries {
    T* data = nullptr;  // data[0] is the clear element 0
    int32_t count = 0;

    STEntries() = default;
    STEntries(Handle h, int32_t recordCount) {
        size_t capacity = STTableCapacity<T>(h);
        if (capacity < 2 || recordCount <= 0) return;
        data = STTable<T>(h);
        count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(recordCount), capacity - 1));
    }
    T& operator[](int32_t i) const { return data[i]; }
};

// The last entry in 1..count whose key is <= k, ties going to the later entry; entry 1 when
// none is. firstKey and lastKey say that k is the first or last possible key (time 0,
// sample 1, the last sample...), which answer entry 1 and the last entry directly.
//
// Sequential access is answered from the cursor's entry or the one after it; anything else
// is a binary search over the ordered keys, so a far jump costs log2(count) steps.
template <typename K, typename KeyOf>
int32_t STFindEntryFrom(int32_t count, int32_t cursor, K k, KeyOf keyOf) {
    int32_t c = (cursor >= 1 && cursor <= count) ? cursor : 1;
    int32_t lo, hi;  // the answer lies in [lo, hi]
    if (keyOf(c) > k) {
        if (c == 1) return 1;
        if (keyOf(c - 1) <= k) return c - 1;
        lo = 1;
        hi = c - 2;
    } else {
        if (c == count || keyOf(c + 1) > k) return c;
        if (c + 1 == count || keyOf(c + 2) > k) return c + 1;
        lo = c + 2;
        hi = count;
    }
    // First index in [lo, hi] whose key is > k, minus one.
    int32_t first = lo, len = hi - lo + 1;
    while (len > 0) {
        int32_t half = len / 2;
        if (keyOf(first + half) <= k) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return std::max(first - 1, 1);
}

template <typename K, typename KeyOf>
int32_t STFindEntry(int32_t count, int32_t* cursor, K k, bool firstKey, bool lastKey, KeyOf keyOf) {
    int32_t found;
    if (count <= 1 || firstKey)
        found = 1;
    else if (lastKey)
        found = count;
    else
        found = STFindEntryFrom(count, *cursor, k, keyOf);
    *cursor = found;
    return found;
}

// Decode time and display time of one sample of a run.
inline int64_t STRunDecodeTime(const STTimeToSampleRun& run, uint32_t sample) {
    return run.startDecodeTime + static_cast<int64_t>(sample - run.firstSample) * run.sampleDuration;
}

// Walks samples in decode order from a given sample, keeping the run, for the scans that
// step sample by sample (display order, display ranges).
class STSampleWalker {
  public:
    STSampleWalker(const STEntries<STTimeToSampleRun>& runs, int32_t* cursor)
        : runs_(runs), cursor_(cursor) {}

    // Positions on sample n (1..sampleCount); false when no run holds it.
    bool Seek(uint32_t n, int32_t sampleCount) {
        if (!runs_.count || n < 1 || static_cast<int64_t>(n) > sampleCount) return false;
        run_ = STFindEntry(runs_.count, cursor_, n, n == 1, static_cast<int64_t>(n) == sampleCount,
                           [this](int32_t i) { return runs_[i].firstSample; });
        n_ = n;
        return true;
    }
    // Moves to n + 1 or n - 1 (the caller keeps it inside 1..sampleCount).
    void Next() {
        ++n_;
        while (run_ < runs_.count && n_ >= runs_[run_ + 1].firstSample)
            ++run_;
    }
    void Previous() {
        --n_;
        while (run_ > 1 && n_ < runs_[run_].firstSample)
            --run_;
    }
    uint32_t Sample() const { return n_; }
    int64_t DecodeTime() const { return STRunDecodeTime(runs_[run_], n_); }
    int64_t DisplayTime() const { return DecodeTime() + runs_[run_].displayOffset; }
    int64_t Duration() const { return runs_[run_].sampleDuration; }
    int64_t DisplayOffset() const { return runs_[run_].displayOffset; }

  private:
    const STEntries<STTimeToSampleRun>& runs_;
    int32_t* cursor_;
    int32_t run_ = 1;
    uint32_t n_ = 1;
};
