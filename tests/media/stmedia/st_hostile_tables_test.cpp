// Sample tables from hostile files: a few bytes may claim billions of samples, and every query
// on what the reader accepts must still answer after work bounded by the table's entries, not
// by the counts it claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/atom_cursor.h"
#include "host/atoms.h"
#include "host/memory.h"
#include "host/status.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_sample_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutType(Bytes* b, const char* type) {
    for (int i = 0; i < 4; ++i)
        b->push_back(static_cast<uint8_t>(type[i]));
}

void Put32(Bytes* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b->push_back(static_cast<uint8_t>(v >> shift));
}

// A full atom (version/flags 0) with the given 32-bit fields.
Bytes FullAtom(const char* type, std::initializer_list<uint32_t> fields) {
    Bytes b;
    Put32(&b, static_cast<uint32_t>(12 + 4 * fields.size()));
    PutType(&b, type);
    Put32(&b, 0);
    for (uint32_t f : fields)
        Put32(&b, f);
    return b;
}

Bytes Container(const char* type, std::initializer_list<Bytes> children) {
    Bytes body;
    for (const Bytes& c : children)
        for (uint8_t byte : c)
            body.push_back(byte);
    Bytes b;
    Put32(&b, static_cast<uint32_t>(8 + body.size()));
    PutType(&b, type);
    for (uint8_t byte : body)
        b.push_back(byte);
    return b;
}

// One chunk at offset 40 holding every sample, constant sample size, no descriptions.
Bytes Table(const Bytes& stts, const Bytes& ctts, uint32_t sampleCount) {
    return Container("stbl", {FullAtom("stsd", {0}), stts, ctts, FullAtom("stsc", {1, 1, sampleCount, 1}),
                              FullAtom("stsz", {1, sampleCount}), FullAtom("stco", {1, 40})});
}

struct Lookup {
    uint32_t sample;        // the sample whose display successor is asked for
    uint32_t nextSample;    // expected successor (0: none)
    int64_t nextShownTime;  // expected display time of the successor
};

struct HostileTable {
    const char* name;
    Bytes stbl;
    std::vector<Lookup> lookups;
};

// Each lookup used to walk the samples one by one, up to the count the size table claims.
std::vector<HostileTable> HostileTables() {
    constexpr uint32_t kHuge = 0x7FFFFFF0;
    return {
        // 178 timed samples with display offsets; the size table claims two billion. Only the
        // timed samples have display times: none follows the last of them.
        {"size table claims far more samples than the time runs",
         // Shown: sample 1 at 100, then n at 42 (n - 1).
         Table(FullAtom("stts", {1, 178, 42}), FullAtom("ctts", {2, 1, 100, 177, 0}), kHuge),
         {{1, 4, 126}, {2, 3, 84}, {3, 1, 100}, {177, 178, 177 * 42}, {178, 0, 0}}},
        // One run of two billion samples of duration 1; the first is shown 2^30 late, so a
        // lookup far into the run starts 2^30 samples back.
        {"display offset of 2^30 in a run of two billion samples",
         Table(FullAtom("stts", {1, kHuge, 1}), FullAtom("ctts", {2, 1, 0x40000000, kHuge - 1, 0}), kHuge),
         {{0x40000100, 0x40000101, 0x40000100}, {kHuge - 1, kHuge, kHuge - 1}, {2, 3, 2}}},
    };
}

TEST(STHostileTables, DisplayLookupsStayWithinTheTimedSamples) {
    for (const HostileTable& c : HostileTables()) {
        SCOPED_TRACE(c.name);
        MemoryAtomSource source(c.stbl.data(), c.stbl.size());
        AtomReader reader(source);
        Handle table = nullptr;
        ASSERT_EQ(STNewSampleTable(&table), noErr);
        ASSERT_EQ(STGetSampleTableAtom(&reader, table), noErr);
        STSampleTableQueries q(table);
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(l.sample);
            int64_t shown = -1;
            uint32_t next = 99;
            ASSERT_EQ(q.SampleNumToNextDisplayTime(l.sample, true, &shown, &next), noErr);
            EXPECT_EQ(next, l.nextSample);
            if (l.nextSample) {
                EXPECT_EQ(shown, l.nextShownTime);
            }
            // The display lookup of the sample's own time asks for its display duration, which
            // is the same walk.
            STSampleTimeInfo info{};
            ASSERT_EQ(q.SampleNumToDecodeTime(l.sample, &info), noErr);
            const int64_t own = info.decodeTime + info.displayOffset;
            int64_t found = 0, duration = 0;
            EXPECT_EQ(q.DisplayTimeToSampleNum(&own, &info, &found, &duration), noErr);
            EXPECT_EQ(found, own);
        }
        STDisposeSampleTable(table);
    }
}

}  // namespace
