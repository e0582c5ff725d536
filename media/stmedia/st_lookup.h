// Shared pieces of the sample-table queries: bounded views of the tables and the entry
// lookup with a cursor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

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

// The last index in [lo, hi] whose key is <= k, given key(lo) <= k. Each round guesses the
// index from the keys at both ends (run starts grow nearly evenly in real tables, so the
// guess usually lands on the answer and costs one cache line) and checks the guess and its
// neighbour; a guess that does not halve the range is followed by a halving step, so the
// search never takes more than about 2 log2(n) rounds.
template <typename K, typename KeyOf>
int32_t STSearchEntries(int32_t lo, int32_t hi, K k, KeyOf keyOf) {
    if (keyOf(hi) <= k) return hi;
    // Now key(lo) <= k < key(hi).
    bool bisect = false;
    while (hi - lo > 1) {
        int32_t m;
        if (bisect) {
            m = lo + (hi - lo) / 2;
        } else {
            const double klo = static_cast<double>(keyOf(lo)), khi = static_cast<double>(keyOf(hi));
            const double guess = (static_cast<double>(k) - klo) / (khi - klo) * (hi - lo);
            m = lo + (guess >= 1 ? static_cast<int32_t>(std::min<double>(guess, hi - lo - 1)) : 1);
        }
        const int32_t before = hi - lo;
        if (keyOf(m) > k) {
            hi = m;
        } else if (keyOf(m + 1) > k) {
            return m;
        } else {
            lo = m + 1;
            if (lo == hi) return lo;  // key(hi) > k was known, so this cannot happen; kept for safety
        }
        bisect = !bisect && (hi - lo) * 2 > before;
    }
    return lo;
}

// Before searching, only the cursor's entry and the one after it are read (the previous
// lookup read both, so they are in cache), and the search's first guess is made from them and
// the table's ends. The entry after next is read only when the key lies within about one
// entry's span of the cursor (sequential play): a far jump goes straight to its guess instead
// of first waiting on a cache miss beside the cursor. The keys are ascending (the tables are
// built so), so every branch finds the same entry.
template <typename K, typename KeyOf>
int32_t STFindEntryFrom(int32_t count, int32_t cursor, K k, KeyOf keyOf) {
    int32_t c = (cursor >= 1 && cursor <= count) ? cursor : 1;
    const K kc = keyOf(c);
    if (kc > k) {
        if (c == 1 || keyOf(1) > k) return 1;
        return STSearchEntries(1, c, k, keyOf);  // key(c) > k is known, so it bounds the search
    }
    if (c == count) return c;
    const K next = keyOf(c + 1);
    if (next > k) return c;
    if (c + 1 == count) return c + 1;
    // Distances taken unsigned: both are non-negative, and a signed difference of far-apart
    // times could overflow.
    using U = std::make_unsigned_t<K>;
    if (static_cast<U>(static_cast<U>(k) - static_cast<U>(next)) >=
        static_cast<U>(static_cast<U>(next) - static_cast<U>(kc)))
        return STSearchEntries(c + 1, count, k, keyOf);
    if (keyOf(c + 2) > k) return c + 1;
    return STSearchEntries(c + 2, count, k, keyOf);
}

// The last entry in 1..count whose key is <= k, ties going to the later entry; entry 1 when
// none is. firstKey and lastKey say that k is the first or last possible key (time 0,
// sample 1, the last sample...), which answer entry 1 and the last entry directly.
//
// Sequential access is answered from the cursor's entry or the one after it; anything else
// is a search over the ordered keys (STSearchEntries), so a far jump never walks the table.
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
    return run.startDecodeTime + (static_cast<int64_t>(sample) - run.firstSample) * run.sampleDuration;
}

// The time-table run holding sample n, or decode time t. Runs of no samples (a file may hold
// time-to-sample entries with a count of 0) share their key with the run after them; the
// direct answers for the first and last key can land on one, so an answer that does not hold
// the key is looked up again by search, where ties go to the later, non-empty run.
inline int32_t STFindRunBySample(const STEntries<STTimeToSampleRun>& runs, int32_t* cursor, uint32_t n,
                                 uint32_t sampleCount) {
    auto keyOf = [&runs](int32_t i) { return runs[i].firstSample; };
    int32_t e = STFindEntry(runs.count, cursor, n, n == 1, n == sampleCount, keyOf);
    const STTimeToSampleRun& run = runs[e];
    if (n < run.firstSample || n - run.firstSample >= run.count) {
        e = STFindEntryFrom(runs.count, *cursor, n, keyOf);
        *cursor = e;
    }
    return e;
}

inline int32_t STFindRunByTime(const STEntries<STTimeToSampleRun>& runs, int32_t* cursor, int64_t t,
                               int64_t decodeDuration) {
    auto keyOf = [&runs](int32_t i) { return runs[i].startDecodeTime; };
    int32_t e = STFindEntry(runs.count, cursor, t, t == 0, t == decodeDuration - 1, keyOf);
    const STTimeToSampleRun& run = runs[e];
    const int64_t duration = run.sampleDuration > 1 ? run.sampleDuration : 1;
    if (t < run.startDecodeTime || (t - run.startDecodeTime) / duration >= static_cast<int64_t>(run.count)) {
        e = STFindEntryFrom(runs.count, *cursor, t, keyOf);
        *cursor = e;
    }
    return e;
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
        run_ = STFindRunBySample(runs_, cursor_, n, static_cast<uint32_t>(sampleCount));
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
    // Moves to sample n of the current run (the caller keeps it inside the run).
    void MoveWithinRun(uint32_t n) { n_ = n; }
    uint32_t RunFirstSample() const { return runs_[run_].firstSample; }
    uint32_t RunLastSample() const { return runs_[run_].firstSample + runs_[run_].count - 1; }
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
