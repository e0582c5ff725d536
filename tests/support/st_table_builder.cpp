/*
 * Builds in-memory sample tables from plain lists, and makes such lists for common layouts.
 * BuildSampleTable works in a fixed order: timing runs come first and are merged with the display
 * offsets, and the chunk count must be set before the sample-to-chunk entries, which are checked
 * against it. OneSamplePerChunk and BFramePattern produce contents to pass to it, while
 * ExpandTiming lists the same timing sample by sample, as a simple model to compare a table with.
 */
#include "tests/support/st_table_builder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// Copies the items behind a zeroed slot 0, so that item n is found at index n, counting from 1.
// Three 4-byte items take 16 bytes and start at byte 4; `extra` adds zeroed slots at the end. The
// items are copied as raw memory, so T must be trivially copyable.
template <typename T>
Handle Table1(const std::vector<T>& items, size_t extra = 0) {
    Handle h = NewHandleClear(static_cast<Size>((items.size() + 1 + extra) * sizeof(T)));
    if (!items.empty()) std::memcpy(*h + sizeof(T), items.data(), items.size() * sizeof(T));
    return h;
}

}  // namespace

Handle BuildSampleTable(const STTableContents& contents) {
    Handle table = nullptr;
    if (STNewSampleTable(&table)) return nullptr;
    STSampleTable* t = STRecord(table);

    // Time table, one run per entry.
    std::vector<STTimeToSampleRun> runs;
    int64_t time = 0;
    uint32_t first = 1;
    for (auto [count, duration] : contents.stts) {
        // Durations below 1 count as 1, as in ExpandTiming; the two must agree for model and table
        // to match.
        const int64_t d = duration < 1 ? 1 : duration;
        // Entries {3, 10} and {2, 20} give runs starting at time 0, sample 1 and at time 30,
        // sample 4, with a total of 70.
        runs.push_back({time, first, count, d, 0});
        time += static_cast<int64_t>(count) * d;
        first += count;
    }
    t->decodeDuration = time;
    t->displayStart = 0;
    t->displayEnd = time;
    // Explicit bounds win: the merge below still splits the runs but leaves these five values
    // alone.
    if (contents.cslg) {
        const auto& c = *contents.cslg;
        t->compositionShift = c[0];
        t->leastDisplayOffset = c[1];
        t->greatestDisplayOffset = c[2];
        t->displayStart = c[3];
        t->displayEnd = c[4];
        t->displayBoundsKnown = 1;
    }
    for (auto [count, offset] : contents.ctts)
        if (offset != 0) t->hasDisplayOffsets = 1;
    // Cuts the runs wherever either list changes, so that each has one duration and one offset. A
    // run of 5 samples against offsets {2, 0} and {3, 20} becomes a run of 2 and a run of 3.
    if (!runs.empty() && !contents.ctts.empty()) {
        std::vector<STTimeToSampleRun> merged;
        size_t r = 0, c = 0;
        uint32_t leftInRun = runs[0].count, leftInEntry = contents.ctts[0].first;
        int64_t at = 0;
        uint32_t sample = 1;
        int64_t least = contents.ctts[0].second, greatest = contents.ctts[0].second;
        int64_t displayStart = std::numeric_limits<int64_t>::max(),
                displayEnd = std::numeric_limits<int64_t>::min();
        while (r < runs.size()) {
            // Also steps over runs with a count of zero.
            if (leftInRun == 0) {
                if (++r == runs.size()) break;
                leftInRun = runs[r].count;
                continue;
            }
            bool haveEntry = c < contents.ctts.size();
            // Skips used-up and empty entries. Once the list is exhausted, the remaining samples
            // get offset 0, which does not enter into `least` and `greatest`.
            while (haveEntry && leftInEntry == 0) {
                if (++c == contents.ctts.size()) {
                    haveEntry = false;
                    break;
                }
                leftInEntry = contents.ctts[c].first;
            }
            const int64_t offset = haveEntry ? contents.ctts[c].second : 0;
            if (haveEntry) {
                least = std::min(least, offset);
                greatest = std::max(greatest, offset);
            }
            // Both counts are at least 1 here, so each pass makes progress and `n - 1` below
            // cannot wrap.
            const uint32_t n = haveEntry ? std::min(leftInRun, leftInEntry) : leftInRun;
            const int64_t d = runs[r].sampleDuration;
            merged.push_back({at, sample, n, d, offset});
            // Display times rise within a run, so its first sample gives the earliest start and
            // its last the latest end. Three samples of 10 at time 20 with offset 20 span 40 to
            // 70.
            displayStart = std::min(displayStart, at + offset);
            displayEnd = std::max(displayEnd, at + offset + static_cast<int64_t>(n - 1) * d + d);
            at += static_cast<int64_t>(n) * d;
            sample += n;
            leftInRun -= n;
            if (haveEntry) leftInEntry -= n;
        }
        runs = merged;
        if (!contents.cslg) {
            t->displayStart = displayStart;
            t->displayEnd = displayEnd;
            t->leastDisplayOffset = least;
            t->greatestDisplayOffset = greatest;
            // Shifts by just enough to bring the lowest offset to zero: a least offset of -20
            // gives 20.
            t->compositionShift = least < 0 ? -least : 0;
            t->displayBoundsKnown = 1;
        }
    }
    t->sttsCount = static_cast<int32_t>(runs.size());
    if (!runs.empty()) t->stts = Table1(runs);

    // Sample sizes.
    t->constantSampleSize = contents.constantSampleSize;
    // With a constant size the count comes from the contents, otherwise from the size list;
    // neither is compared with the time table's total.
    t->sampleCount =
        static_cast<int32_t>(contents.constantSampleSize ? contents.sampleCount : contents.sizes.size());
    if (!contents.constantSampleSize && !contents.sizes.empty()) t->stsz = Table1(contents.sizes);

    // Chunk offsets.
    t->chunkCount = static_cast<int32_t>(contents.chunkOffsets.size());
    if (!contents.chunkOffsets.empty()) {
        if (contents.offsets64) {
            t->co64 = Table1(contents.chunkOffsets);
        } else {
            std::vector<uint32_t> narrow;
            for (uint64_t o : contents.chunkOffsets) {
                // An offset that needs more than 32 bits cannot go into the narrow table, so the
                // build is given up and null returned.
                if (o >> 32) {
                    STDisposeSampleTable(table);
                    return nullptr;
                }
                narrow.push_back(static_cast<uint32_t>(o));
            }
            t->stco = Table1(narrow);
        }
    }

    // Sample to chunk: first samples, two equal trailing entries read as one, a sentinel.
    std::vector<STSampleToChunkEntry> stsc;
    for (const auto& e : contents.stsc) {
        if (e[0] < 1 || e[1] < 1 || e[2] < 1 || e[0] > static_cast<uint32_t>(t->chunkCount)) {
            STDisposeSampleTable(table);
            return nullptr;
        }
        uint32_t firstSample = 1;
        // Counts the samples in the chunks the previous entry covers: after {1, 5, 1}, an entry
        // starting at chunk 3 has first sample 11. The subtraction is unsigned, so entries must
        // come in rising chunk order.
        if (!stsc.empty())
            firstSample =
                (e[0] - stsc.back().firstChunk) * stsc.back().samplesPerChunk + stsc.back().firstSample;
        stsc.push_back({firstSample, e[0], e[1], e[2]});
    }
    if (stsc.size() >= 2) {
        const auto& a = stsc[stsc.size() - 2];
        const auto& b = stsc.back();
        if (a.firstChunk == b.firstChunk && a.samplesPerChunk == b.samplesPerChunk &&
            a.sampleDescriptionIndex == b.sampleDescriptionIndex)
            stsc.pop_back();
    }
    t->stscCount = static_cast<int32_t>(stsc.size());
    if (!stsc.empty()) {
        // The sentinel marks where another chunk would begin and is left out of `stscCount`. With
        // 3 chunks of 5 it holds sample 16 and chunk 4, even if the last chunk is not full. `last`
        // refers into the vector and must not be used after the push.
        const auto& last = stsc.back();
        stsc.push_back({(static_cast<uint32_t>(t->chunkCount) + 1 - last.firstChunk) * last.samplesPerChunk +
                            last.firstSample,
                        static_cast<uint32_t>(t->chunkCount) + 1, 0, 0});
        t->stsc = Table1(stsc);
    }

    // Sync, partial sync, shadow sync, dependencies.
    if (contents.stss) {
        t->stssCount = static_cast<int32_t>(contents.stss->size());
        t->stss = Table1(*contents.stss);  // allocated also when empty, as the reader does
        t->syncState = kSTSyncStateAuthoritative;
    }
    t->stpsCount = static_cast<int32_t>(contents.stps.size());
    if (!contents.stps.empty()) t->stps = Table1(contents.stps);
    std::vector<STShadowSyncEntry> shadows;
    for (auto [s, y] : contents.stsh)
        shadows.push_back({s, y});
    t->stshCount = static_cast<int32_t>(shadows.size());
    if (!shadows.empty()) t->stsh = Table1(shadows);
    if (!contents.sdtp.empty()) t->sdtp = Table1(contents.sdtp);

    // Descriptions: a minimal stored record with its data-reference index at bytes 14-15.
    t->stsdCount = static_cast<int32_t>(contents.descriptionDataRefs.size());
    if (!contents.descriptionDataRefs.empty()) {
        // The table stores the handles themselves, one separate 16-byte block per description.
        std::vector<Handle> descriptions;
        for (uint16_t ref : contents.descriptionDataRefs) {
            Handle d = NewHandleClear(16);
            StoreBE32(*d, 16);
            StoreBE32(*d + 4, 0x61766331);  // 'avc1'
            StoreBE16(*d + 14, ref);
            descriptions.push_back(d);
        }
        t->stsd = Table1(descriptions);
    }
    return table;
}

// Lays the samples end to end: sizes 100 and 50 from offset 1000 give chunks at 1000 and 1050.
// With no sizes there is no chunk for the one 'stsc' entry, and BuildSampleTable returns null for
// the result.
STTableContents OneSamplePerChunk(const std::vector<uint32_t>& sizes, uint64_t firstOffset) {
    STTableContents contents;
    contents.stts = {{static_cast<uint32_t>(sizes.size()), 1}};
    contents.sizes = sizes;
    uint64_t at = firstOffset;
    for (uint32_t s : sizes) {
        contents.chunkOffsets.push_back(at);
        at += s;
    }
    // Decided by the end of the data, so wide offsets are also chosen when only the last sample
    // reaches 4 GB.
    contents.offsets64 = (at >> 32) != 0;
    contents.stsc = {{1, 1, 1}};
    contents.descriptionDataRefs = {1};
    return contents;
}

std::vector<STModelSample> ExpandTiming(const STTableContents& contents) {
    std::vector<STModelSample> samples;
    int64_t at = 0;
    for (auto [count, duration] : contents.stts) {
        const int64_t d = duration < 1 ? 1 : duration;
        for (uint32_t i = 0; i < count; ++i) {
            samples.push_back({at, d, 0});
            at += d;
        }
    }
    // `k` runs on across entries. Surplus offsets are ignored and uncovered samples keep 0,
    // matching the merge in BuildSampleTable.
    size_t k = 0;
    for (auto [count, offset] : contents.ctts)
        for (uint32_t i = 0; i < count && k < samples.size(); ++i)
            samples[k++].displayOffset = offset;
    return samples;
}

STTableHolder::~STTableHolder() {
    if (table_) STDisposeSampleTable(table_);
}

// `gopLength` must not be zero, since the loops over groups advance by it. `delay` is counted in
// frames; with 2 or more no offset is negative, because a B-frame is shown at most two places
// before its decode position.
STTableContents BFramePattern(uint32_t frames, uint32_t gopLength, int64_t duration, int64_t delay) {
    // Display index of each frame in decode order: I, then groups of a P and three B-frames
    // as a B-pyramid puts them (P, the middle B, the first b, the last b).
    std::vector<int64_t> shownAt(frames);
    for (uint32_t gop = 0; gop < frames; gop += gopLength) {
        const uint32_t end = std::min(frames, gop + gopLength);
        uint32_t i = gop;
        shownAt[i] = gop;
        ++i;
        uint32_t next = gop + 1;  // display index of the next frame to place
        while (i < end) {
            const uint32_t left = end - i;
            // The first five frames in decode order are shown at 0, 4, 2, 1, 3. When fewer than
            // four remain in the group, they are shown in decode order.
            if (left >= 4) {
                shownAt[i] = next + 3;
                shownAt[i + 1] = next + 1;
                shownAt[i + 2] = next;
                shownAt[i + 3] = next + 2;
                i += 4;
                next += 4;
            } else {
                shownAt[i] = next;
                ++i;
                ++next;
            }
        }
    }
    STTableContents contents;
    contents.stts = {{frames, duration}};
    for (uint32_t i = 0; i < frames; ++i) {
        // With delay 1 and duration 100, the first five offsets are 100, 400, 100, -100 and 0.
        // Equal neighbours share one entry.
        const int32_t offset = static_cast<int32_t>((shownAt[i] + delay - i) * duration);
        if (!contents.ctts.empty() && contents.ctts.back().second == offset)
            ++contents.ctts.back().first;
        else
            contents.ctts.push_back({1, offset});
    }
    std::vector<uint32_t> sizes(frames);
    // Sizes vary between 100 and 999 but are the same on each run: frame 0 has 100, frame 1 has
    // 819.
    for (uint32_t i = 0; i < frames; ++i)
        sizes[i] = 100 + (i * 7919) % 900;
    contents.sizes = sizes;
    // Five frames to a chunk, 4 KB apart.
    const uint32_t chunks = (frames + 4) / 5;
    // The chunk count is rounded up: 13 frames make 3 chunks, the last holding only 3 frames.
    for (uint32_t c = 0; c < chunks; ++c)
        contents.chunkOffsets.push_back(4096 + uint64_t{c} * 4096);
    contents.stsc = {{1, 5, 1}};
    contents.stss = std::vector<uint32_t>{};
    // Sync samples are numbered from 1, so groups of 12 give 1, 13, 25.
    for (uint32_t gop = 0; gop < frames; gop += gopLength)
        contents.stss->push_back(gop + 1);
    contents.descriptionDataRefs = {1};
    return contents;
}
