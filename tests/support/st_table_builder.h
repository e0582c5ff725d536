// Builds in-memory sample tables for tests, filling the same fields, in the same way, as the
// sample table atom reader does: one time-table run per time-to-sample entry (a duration
// below 1 read as 1), the composition offsets merged into the runs, the display bounds
// computed from the merge (or taken from the given composition values), first sample numbers
// and a sentinel in the sample-to-chunk table, and 1-based tables with element 0 clear.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "host/core/types.h"

// What a sample table built for a test holds, table by table.
struct STTableContents {
    std::vector<std::pair<uint32_t, int64_t>> stts;  // {sample count, duration}
    std::vector<std::pair<uint32_t, int32_t>> ctts;  // {sample count, display offset}
    // {composition shift, least offset, greatest offset, display start, display end}
    std::optional<std::array<int64_t, 5>> cslg;
    std::vector<std::array<uint32_t, 3>> stsc;  // {first chunk, samples per chunk, description index}
    uint32_t constantSampleSize = 0;
    uint32_t sampleCount = 0;     // taken from sizes when those are given
    std::vector<uint32_t> sizes;  // per sample, when constantSampleSize is 0
    std::vector<uint64_t> chunkOffsets;
    bool offsets64 = false;                     // 'co64' instead of 'stco'
    std::optional<std::vector<uint32_t>> stss;  // absent: no sync table at all
    std::vector<uint32_t> stps;
    std::vector<std::pair<uint32_t, uint32_t>> stsh;  // {shadowed sample, sync sample}
    std::vector<uint8_t> sdtp;                        // one byte per sample from sample 1
    std::vector<uint16_t> descriptionDataRefs;        // one description per element, with this data ref
};

// A new table (dispose with STDisposeSampleTable), or null when the description is inconsistent.
Handle BuildSampleTable(const STTableContents& contents);

// The same table with every sample in its own chunk at the given offsets, one description.
STTableContents OneSamplePerChunk(const std::vector<uint32_t>& sizes, uint64_t firstOffset = 0);

// Per-sample timing of the contents, expanded sample by sample (index 0 = sample 1): the plain
// model the lookups are checked against.
struct STModelSample {
    int64_t decodeTime;
    int64_t duration;
    int64_t displayOffset;
    int64_t DisplayTime() const { return decodeTime + displayOffset; }
};
std::vector<STModelSample> ExpandTiming(const STTableContents& contents);

// Disposes a built table at the end of a scope.
class STTableHolder {
  public:
    explicit STTableHolder(Handle table) : table_(table) {}
    ~STTableHolder();
    STTableHolder(const STTableHolder&) = delete;
    STTableHolder& operator=(const STTableHolder&) = delete;
    Handle get() const { return table_; }

  private:
    Handle table_;
};

// A B-frame pattern as an encoder with a B-pyramid of three B-frames writes it: decode
// order I P B b b P B b b ..., one GOP of gopLength frames after another, every frame of the
// given duration, the first frame shown `delay` frames late. Every sample gets its own run
// once the display offsets are merged.
STTableContents BFramePattern(uint32_t frames, uint32_t gopLength, int64_t duration, int64_t delay);
