// Sample retrieval of the sample-table base media handler on built sample tables: where runs
// of samples break into records and mutable-table entries, what the read calls report when a
// buffer or handle is too small or a run too large, the 32-bit calls on tables they cannot
// describe, data sizes, preloading requests, the chunk-cache copy, and samples added through
// the file data handler read back.
//
// Sample bytes live in a file of random bytes reached through an alias, so reads go through
// the bundle's file data handler.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_refs.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/temp_dir.h"

namespace {

STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// ---- A derived handler that logs the chunk-cache requests made on it ----

struct CacheCall {
    SInt16 selector;
    SInt32 first, last;
    SInt16 flags;  // MediaCCBlowChunks only
    bool operator==(const CacheCall&) const = default;
};
struct SpyLog {
    std::vector<CacheCall> calls;
    // The sound handlers' answer to MediaSTGetSampleQuantaAdjustment; kind 0: not answered.
    UInt32 quantaKind = 0;
    STSampleQuantaAdjustment adjustment{};
    // MediaSTGetSampleReferencesS64 answered with this many records (-1: passed on).
    SInt32 referenceCount = -1;
};
SpyLog* gSpy = nullptr;

std::optional<VYStatus> SpyHook(StackedMediaGlobals*, ComponentParameters* p) {
    switch (p->what) {
        case kMediaCCPrefetchChunkDataHSelect:
            if (gSpy) gSpy->calls.push_back({p->what, Arg<SInt32>(p, 0), Arg<SInt32>(p, 1), 0});
            return kErrNone;
        case kMediaSTGetSampleQuantaAdjustmentSelect:
            if (!gSpy || gSpy->quantaKind == 0) return kErrBadComponentSelector;
            *Arg<UInt32*>(p, 1) = gSpy->quantaKind;
            *Arg<STSampleQuantaAdjustment*>(p, 2) = gSpy->adjustment;
            return kErrNone;
        case kMediaSTGetSampleReferencesS64Select:
            if (!gSpy || gSpy->referenceCount < 0) return std::nullopt;
            if (SInt32* count = Arg<SInt32*>(p, 8)) *count = gSpy->referenceCount;
            return kErrNone;
        case kMediaCCBlowChunksSelect:
            if (gSpy)
                gSpy->calls.push_back({p->what, Arg<SInt32>(p, 0), Arg<SInt32>(p, 1), Arg<SInt16>(p, 2)});
            return kErrNone;
        default:
            return std::nullopt;
    }
}

// ---- Media over a file of random bytes ----

class RetrievalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        gSpy = &spy;
        spyComponent =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tSpy"), FourCC("test"), 0, 0},
                                        StackedMediaEntry<SpyHook>,
                                        "Spy",
                                        nullptr,
                                        1});
        path = dir.Join("samples.bin");
        bytes = RandomBytes(1 << 16, 7);
        ASSERT_TRUE(WriteByteFile(path, bytes));
    }
    void TearDown() override {
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        UnregisterComponent(spyComponent);
        gSpy = nullptr;
    }

    // A handler over the table; `spied`: behind the logging derived handler (which is returned).
    ComponentInstance Open(const STTableContents& contents, bool spied = false, bool fileExists = true) {
        ComponentInstance mh = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType,
                                               spied ? FourCC("tSpy") : kBaseMediaHandlerSubType, &mh));
        if (!mh) return nullptr;
        opened.push_back(mh);
        Handle alias = reinterpret_cast<Handle>(TestAliasFor(path));
        EXPECT_EQ(kErrNone, MediaHandlerInit(mh, nullptr, alias, kAliasDataRefType));
        DisposeHandle(alias);
        ComponentInstance base = spied ? StackedMediaBase(mh) : mh;
        Handle built = BuildSampleTable(contents);
        EXPECT_NE(nullptr, built);
        Handle old = G(base)->sampleTable;
        EXPECT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
        MediaMediaTimeScaleChanged(mh, 600);
        const VYStatus enabled = static_cast<VYStatus>(MediaEnable(mh, true));
        if (fileExists) {
            EXPECT_EQ(kErrNone, enabled);
        }
        return mh;
    }
    std::string FileRange(uint64_t offset, size_t size) const {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, size);
    }

    ScopedTempDir dir;
    std::string path;
    std::vector<uint8_t> bytes;
    SpyLog spy;
    Component spyComponent = nullptr;
    std::vector<ComponentInstance> opened;
};

STTableContents Contents(std::vector<uint32_t> sizes, std::vector<std::array<uint32_t, 3>> stsc,
                         std::vector<uint64_t> offsets) {
    STTableContents s;
    s.sizes = std::move(sizes);
    s.sampleCount = static_cast<uint32_t>(s.sizes.size());
    s.stts = {{s.sampleCount, 10}};
    s.stsc = std::move(stsc);
    s.chunkOffsets = std::move(offsets);
    s.descriptionDataRefs = {1};
    return s;
}

// ---- Where runs break ----

struct SampleRun {
    int64_t offset;
    uint32_t size, duration, count;
    uint32_t flags;  // records: not-sync bit; mutable entries: all their flags
    bool operator==(const SampleRun&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SampleRun& r) {
    return os << "{" << r.offset << ", " << r.size << ", " << r.duration << ", " << r.count << ", 0x"
              << std::hex << r.flags << std::dec << "}";
}

struct BoundaryCase {
    const char* name;
    STTableContents contents;
    SInt32 maxSamples;
    std::vector<SampleRun> records;  // what MediaGetSampleReferencesS64 and the mutable table both give
};

std::vector<BoundaryCase> BoundaryCases() {
    std::vector<BoundaryCase> cases;
    {
        // Chunks of three samples: a record never crosses into the next chunk.
        STTableContents s = Contents({10, 10, 10, 10, 10, 10}, {{1, 3, 1}}, {100, 1000});
        cases.push_back({"chunk", s, 0, {{100, 30, 10, 3, 0}, {1000, 30, 10, 3, 0}}});
    }
    {
        // Sync 1, 2 and 5: runs of sync and non-sync samples.
        STTableContents s = Contents({10, 10, 10, 10, 10, 10}, {{1, 6, 1}}, {200});
        s.stss = std::vector<uint32_t>{1, 2, 5};
        cases.push_back(
            {"sync change",
             s,
             0,
             {{200, 20, 10, 2, 0}, {220, 20, 10, 2, 1}, {240, 10, 10, 1, 0}, {250, 10, 10, 1, 1}}});
    }
    {
        STTableContents s = Contents({10, 10, 20, 20, 20, 10}, {{1, 6, 1}}, {300});
        cases.push_back({"size run", s, 0, {{300, 20, 10, 2, 0}, {320, 60, 10, 3, 0}, {380, 10, 10, 1, 0}}});
    }
    {
        STTableContents s = Contents({10, 10, 10, 10, 10, 10}, {{1, 6, 1}}, {400});
        s.stts = {{2, 10}, {3, 20}, {1, 10}};
        cases.push_back({"time run", s, 0, {{400, 20, 10, 2, 0}, {420, 30, 20, 3, 0}, {450, 10, 10, 1, 0}}});
    }
    {
        // The sample limit cuts the run; later chunks are not visited.
        STTableContents s = Contents({10, 10, 10, 10, 10, 10}, {{1, 6, 1}}, {500});
        cases.push_back({"sample limit", s, 4, {{500, 40, 10, 4, 0}}});
    }
    {
        // A constant sample size and two chunk runs of different lengths.
        STTableContents s = Contents({}, {{1, 2, 1}, {3, 1, 1}}, {600, 700, 800, 900});
        s.sizes.clear();
        s.constantSampleSize = 7;
        s.sampleCount = 6;
        s.stts = {{6, 5}};
        cases.push_back({"constant size",
                         s,
                         0,
                         {{600, 14, 5, 2, 0}, {700, 14, 5, 2, 0}, {800, 7, 5, 1, 0}, {900, 7, 5, 1, 0}}});
    }
    return cases;
}

TEST_F(RetrievalTest, RecordsAndMutableEntriesBreakAtEveryBoundary) {
    for (const BoundaryCase& c : BoundaryCases()) {
        SCOPED_TRACE(c.name);
        ComponentInstance mh = Open(c.contents);
        ASSERT_NE(nullptr, mh);

        std::vector<uint8_t> records(16 * kSTSampleReference64Size);
        SInt32 count = -1, index = 0;
        TimeValue first = -1;
        ASSERT_EQ(kErrNone, MediaGetSampleReferencesS64(mh, 0, &first, nullptr, &index, c.maxSamples, 0, 16,
                                                     records.data(), &count));
        EXPECT_EQ(0, first);
        EXPECT_EQ(1, index);
        std::vector<SampleRun> got;
        for (SInt32 i = 0; i < count; ++i) {
            const STSampleReference r = STLoadSampleReference64(records.data(), static_cast<size_t>(i));
            got.push_back({r.dataOffset, r.dataSize, static_cast<uint32_t>(r.durationPerSample),
                           r.numberOfSamples, r.sampleFlags});
        }
        EXPECT_EQ(c.records, got);

        // The mutable table breaks in the same places.
        void* table = nullptr;
        const TimeValue64 zero = 0;
        TimeValue64 start = -1;
        ASSERT_EQ(kErrNone, MediaCopyMutableSampleTable(mh, &zero, &start, nullptr, &index, c.maxSamples,
                                                     nullptr, 16, &table));
        auto* host = static_cast<VYSampleTableRef>(table);
        std::vector<SampleRun> entries;
        for (int64_t e = 1; e <= VYSampleTableGetNumberOfEntries(host); ++e) {
            int64_t offset = 0, duration = 0, display = 0;
            uint32_t size = 0, n = 0, flags = 0;
            ASSERT_EQ(kErrNone,
                      VYSampleTableGetEntryInfo(host, e, &offset, &size, &duration, &display, &n, &flags));
            entries.push_back({offset, size, static_cast<uint32_t>(duration), n, flags});
        }
        VYSampleTableRelease(host);
        EXPECT_EQ(c.records, entries);
    }
}

TEST_F(RetrievalTest, MutableEntriesAlsoBreakAtPartialSyncAndDependencyChanges) {
    STTableContents s = Contents({10, 10, 10, 10, 10, 10}, {{1, 6, 1}}, {0});
    s.stss = std::vector<uint32_t>{1};
    s.stps = {3, 4};
    s.sdtp = {0x10, 0x20, 0x20, 0x20, 0x20, 0x28};
    ComponentInstance mh = Open(s);
    void* table = nullptr;
    const TimeValue64 zero = 0;
    ASSERT_EQ(kErrNone,
              MediaCopyMutableSampleTable(mh, &zero, nullptr, nullptr, nullptr, 0, nullptr, 0, &table));
    auto* host = static_cast<VYSampleTableRef>(table);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1, 0x10000000},  // sync
        {1, 0x20000001},  // not sync
        {2, 0x20010001},  // partial sync 3, 4
        {1, 0x20000001},  // sample 5
        {1, 0x28000001},  // its own dependency byte
    };
    ASSERT_EQ(static_cast<int64_t>(expected.size()), VYSampleTableGetNumberOfEntries(host));
    for (size_t e = 0; e < expected.size(); ++e) {
        uint32_t n = 0, flags = 0;
        ASSERT_EQ(kErrNone, VYSampleTableGetEntryInfo(host, static_cast<int64_t>(e + 1), nullptr, nullptr,
                                                   nullptr, nullptr, &n, &flags));
        EXPECT_EQ(expected[e], std::make_pair(n, flags)) << "entry " << e + 1;
    }
    VYSampleTableRelease(host);

    // One entry asked for: that one alone; a null time: -50.
    ASSERT_EQ(kErrNone,
              MediaCopyMutableSampleTable(mh, &zero, nullptr, nullptr, nullptr, 0, nullptr, 1, &table));
    EXPECT_EQ(1, VYSampleTableGetNumberOfEntries(static_cast<VYSampleTableRef>(table)));
    VYSampleTableRelease(static_cast<VYSampleTableRef>(table));
    EXPECT_EQ(kErrParam,
              MediaCopyMutableSampleTable(mh, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &table));
}

// A copied table names, for each sample, the media's description it uses: samples of chunks with
// description 1 and 2 answer two IDs whose copies are those descriptions, with their indexes.
TEST_F(RetrievalTest, MutableTablesCarryTheSampleDescriptions) {
    STTableContents s = Contents({10, 10, 10, 10, 10}, {{1, 2, 1}, {2, 2, 2}, {3, 1, 1}}, {0, 100, 200});
    s.descriptionDataRefs = {1, 1};
    ComponentInstance mh = Open(s);
    void* table = nullptr;
    const TimeValue64 zero = 0;
    ASSERT_EQ(kErrNone,
              MediaCopyMutableSampleTable(mh, &zero, nullptr, nullptr, nullptr, 0, nullptr, 0, &table));
    auto* host = static_cast<VYSampleTableRef>(table);
    ASSERT_EQ(3, VYSampleTableGetNumberOfEntries(host));
    const VYSampleDescriptionID first = VYSampleTableGetSampleDescriptionID(host, 1);
    const VYSampleDescriptionID second = VYSampleTableGetSampleDescriptionID(host, 3);
    EXPECT_NE(0, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, VYSampleTableGetSampleDescriptionID(host, 2));
    EXPECT_EQ(second, VYSampleTableGetSampleDescriptionID(host, 4));
    EXPECT_EQ(first, VYSampleTableGetSampleDescriptionID(host, 5));
    for (const auto& [id, index] : {std::pair{first, 1}, std::pair{second, 2}}) {
        Handle copy = nullptr;
        SInt32 mediaIndex = 0;
        ASSERT_EQ(kErrNone, VYSampleTableCopySampleDescription(host, id, &mediaIndex, &copy));
        EXPECT_EQ(index, mediaIndex);
        Handle own = nullptr;
        ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(mh, static_cast<UInt32>(index), &own));
        EXPECT_EQ(std::string(*own, static_cast<size_t>(GetHandleSize(own))),
                  std::string(*copy, static_cast<size_t>(GetHandleSize(copy))));
        DisposeHandle(copy);
    }
    VYSampleTableRelease(host);
}

TEST_F(RetrievalTest, ADerivedHandlersQuantaAdjustmentSizesTheRuns) {
    // Sound as its handlers describe it: one table "sample" per frame, 'stsz' saying 1 byte, and
    // the handler's adjustment making each frame 4 bytes (two 16-bit channels).
    STTableContents s = Contents({}, {{1, 6, 1}}, {1000, 3000});
    s.constantSampleSize = 1;
    s.sampleCount = 12;
    s.stts = {{12, 1}};
    spy.quantaKind = 2;
    spy.adjustment = {1, 1, 2};  // n << 2
    ComponentInstance mh = Open(s, true);
    std::vector<uint8_t> records(4 * kSTSampleReference64Size);
    SInt32 count = 0;
    ASSERT_EQ(kErrNone,
              MediaGetSampleReferencesS64(mh, 0, nullptr, nullptr, nullptr, 0, 0, 4, records.data(), &count));
    ASSERT_EQ(2, count);
    EXPECT_EQ(1000, STLoadSampleReference64(records.data(), 0).dataOffset);
    EXPECT_EQ(24u, STLoadSampleReference64(records.data(), 0).dataSize);
    EXPECT_EQ(3000, STLoadSampleReference64(records.data(), 1).dataOffset);
    // Frames 4 and 5: 8 bytes, 12 into the first chunk.
    ASSERT_EQ(kErrNone,
              MediaGetSampleReferencesS64(mh, 3, nullptr, nullptr, nullptr, 2, 0, 4, records.data(), &count));
    ASSERT_EQ(1, count);
    EXPECT_EQ(1012, STLoadSampleReference64(records.data(), 0).dataOffset);
    EXPECT_EQ(8u, STLoadSampleReference64(records.data(), 0).dataSize);
    const TimeValue64 at = 3;
    std::string buffer(8, '\0');
    SInt64 size = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, buffer.data(), 8, &size, 2, nullptr,
                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(8, size);
    EXPECT_EQ(FileRange(1012, 8), buffer);
}

TEST_F(RetrievalTest, UnevenRunsGoOnOnlyWhileTheirRatioHolds) {
    // A derived handler that sizes n frames as n / 2 * 3 bytes: 5 frames take 6 bytes, which no
    // per-frame size divides, so runs are alike only when their frames-to-bytes ratio is equal.
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> stsc;
        uint32_t frames;
        SInt64 size;
        SInt32 count;
    } cases[] = {
        {"5 | 5: one ratio, both chunks", {{1, 5, 1}}, 10, 12, 10},
        {"5 | 4: the second ratio differs", {{1, 5, 1}, {2, 4, 1}}, 9, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STTableContents s = Contents({}, c.stsc, {100, 200});
        s.constantSampleSize = 1;
        s.sampleCount = c.frames;
        s.stts = {{c.frames, 1}};
        spy.quantaKind = 2;
        spy.adjustment = {2, 3, -1};
        ComponentInstance mh = Open(s, true);
        const TimeValue64 zero = 0;
        std::string buffer(64, '\0');
        SInt64 size = 0;
        SInt32 count = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &zero, nullptr, nullptr, nullptr, buffer.data(), 64, &size,
                                         static_cast<SInt32>(c.frames), &count, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(FileRange(100, 6), buffer.substr(0, 6));
        if (c.size == 12) {
            EXPECT_EQ(FileRange(200, 6), buffer.substr(6, 6));
        }
    }
}

// ---- Reading samples ----

TEST_F(RetrievalTest, GetSampleBReportsWhatATooSmallBufferWouldNeed) {
    // Two chunks of alike samples: one read covers both.
    ComponentInstance mh = Open(Contents({10, 10, 10, 10}, {{1, 2, 1}}, {1000, 5000}));
    const TimeValue64 zero = 0;
    struct Case {
        SInt64 bufferSize;
        VYStatus status;
    } cases[] = {{40, kErrNone}, {41, kErrNone}, {39, kErrMaxSizeToGrowTooSmall}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        std::string buffer(static_cast<size_t>(c.bufferSize), '\0');
        SInt64 size = 0;
        SInt32 count = 0;
        EXPECT_EQ(c.status, MediaGetSampleB(mh, &zero, nullptr, nullptr, nullptr, buffer.data(), c.bufferSize,
                                            &size, 4, &count, nullptr, nullptr, nullptr));
        EXPECT_EQ(40, size);
        EXPECT_EQ(4, count);
        if (c.status == kErrNone) {
            EXPECT_EQ(FileRange(1000, 20) + FileRange(5000, 20), buffer.substr(0, 40));
        }
    }
}

TEST_F(RetrievalTest, ReadsStopWhereTheRunsStopBeingAlike) {
    // 10, 10 | 15, 15: the second run's per-sample size differs, so one read gives the first.
    STTableContents s = Contents({10, 10, 15, 15}, {{1, 4, 1}}, {64});
    ComponentInstance mh = Open(s);
    const TimeValue64 zero = 0;
    std::string buffer(100, '\0');
    SInt64 size = 0;
    SInt32 count = 0;
    TimeValue64 duration = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &zero, nullptr, nullptr, nullptr, buffer.data(), 100, &size, 4,
                                     &count, nullptr, &duration, nullptr));
    EXPECT_EQ(20, size);
    EXPECT_EQ(2, count);
    EXPECT_EQ(10, duration);
    EXPECT_EQ(FileRange(64, 20), buffer.substr(0, 20));
    // From the third sample on, the second run.
    const TimeValue64 at = 20;
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, buffer.data(), 100, &size, 4, &count,
                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(30, size);
    EXPECT_EQ(FileRange(84, 30), buffer.substr(0, 30));
}

TEST_F(RetrievalTest, GetSampleWithoutAHandleReportsTheRunWithoutReading) {
    // The reference names a file that is not there: nothing could be read.
    path = dir.Join("missing.bin");
    ComponentInstance mh = Open(Contents({8, 8, 8, 9}, {{1, 4, 1}}, {123456}), false, false);
    SInt32 size = 0, count = 0, index = 0;
    TimeValue time = -1, duration = 0;
    SInt16 flags = -1;
    ASSERT_EQ(kErrNone, MediaGetSample(mh, nullptr, 0, &size, 5, &time, &duration, nullptr, &index, 10, &count,
                                    &flags));
    EXPECT_EQ(24, size);
    EXPECT_EQ(3, count);
    EXPECT_EQ(0, time);
    EXPECT_EQ(10, duration);
    EXPECT_EQ(1, index);
    EXPECT_EQ(0, flags);
}

TEST_F(RetrievalTest, HandleReadsRefuseRunsTooLargeOrLimitsTooSmall) {
    const TimeValue64 zero = 0;
    {
        // One sample over 1 GiB cannot go into a handle.
        STTableContents s = Contents({0x40000000}, {{1, 1, 1}}, {0});
        ComponentInstance mh = Open(s);
        Handle h = NewHandle(0);
        SInt64 size = 0;
        SInt32 size32 = 0, count = 0;
        EXPECT_EQ(kErrMemFull, MediaGetSampleBAsHandle(mh, &zero, nullptr, nullptr, nullptr, h, 0, &size, 1,
                                                       &count, nullptr, nullptr, nullptr));
        EXPECT_EQ(kErrMemFull, MediaGetSample(mh, h, 0, &size32, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                              &count, nullptr));
        EXPECT_EQ(0, GetHandleSize(h));
        DisposeHandle(h);
    }
    {
        // A maximum size to grow below one sample: -2027; above: as many whole samples as fit.
        ComponentInstance mh = Open(Contents({10, 10, 10, 10}, {{1, 4, 1}}, {2000}));
        struct Case {
            SInt32 maxGrow;
            VYStatus status;
            SInt32 count;
        } cases[] = {{9, kErrMaxSizeToGrowTooSmall, 0}, {10, kErrNone, 1}, {35, kErrNone, 3}, {40, kErrNone, 4}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.maxGrow);
            Handle h = NewHandle(0);
            SInt64 size = 0;
            SInt32 count = 0;
            EXPECT_EQ(c.status, MediaGetSampleBAsHandle(mh, &zero, nullptr, nullptr, nullptr, h, c.maxGrow,
                                                        &size, 4, &count, nullptr, nullptr, nullptr));
            EXPECT_EQ(c.count, count);
            EXPECT_EQ(FileRange(2000, static_cast<size_t>(c.count) * 10),
                      std::string(*h, static_cast<size_t>(GetHandleSize(h))));
            SInt32 size32 = 0;
            count = 0;
            EXPECT_EQ(c.status, MediaGetSample(mh, h, c.maxGrow, &size32, 0, nullptr, nullptr, nullptr,
                                               nullptr, 4, &count, nullptr));
            EXPECT_EQ(c.count, count);
            EXPECT_EQ(c.count * 10, size32);
            DisposeHandle(h);
        }
    }
}

// ---- The 32-bit calls ----

TEST_F(RetrievalTest, ThirtyTwoBitCallsRefuseDisplayOffsetsAndChunksAbove4GiB) {
    const TimeValue64 zero = 0;
    std::vector<uint8_t> records(100 * kSTSampleReferenceSize);
    SInt32 count = -1, offset = 0, size = 0;
    {
        STTableContents s = BFramePattern(12, 6, 10, 1);
        s.descriptionDataRefs = {1};
        ComponentInstance mh = Open(s);
        EXPECT_EQ(
            kErrDisplayOffsetsIn32BitCall,
            MediaGetSampleReferencesS(mh, 0, nullptr, nullptr, nullptr, 1, 0, 100, records.data(), &count));
        EXPECT_EQ(0, count);
        EXPECT_EQ(kErrDisplayOffsetsIn32BitCall,
                  MediaGetSampleReference(mh, &offset, &size, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                          nullptr, nullptr));
        SInt64 bytes = 0;
        EXPECT_EQ(kErrDisplayOffsetsIn32BitCall, MediaGetDataSize64(mh, 0, 10, &bytes));
        // The 64-bit read still answers.
        std::string buffer(1024, '\0');
        SInt64 read = 0;
        EXPECT_EQ(kErrNone, MediaGetSampleB(mh, &zero, nullptr, nullptr, nullptr, buffer.data(), 1024, &read, 1,
                                         nullptr, nullptr, nullptr, nullptr));
    }
    {
        // The second chunk starts above 4 GiB ('co64').
        STTableContents s = Contents({10, 10, 10, 10}, {{1, 2, 1}}, {100, (uint64_t{1} << 32) + 16});
        s.offsets64 = true;
        ComponentInstance mh = Open(s);
        EXPECT_EQ(kErrValueTooLargeFor32, MediaGetSampleReferencesS(mh, 0, nullptr, nullptr, nullptr, 0, 0,
                                                                    100, records.data(), &count));
        EXPECT_EQ(1, count);  // the records before it are given
        EXPECT_EQ(100, static_cast<int64_t>(STLoadSampleReference(records.data(), 0).dataOffset));
        EXPECT_EQ(kErrNone, MediaGetSampleReference(mh, &offset, &size, 0, nullptr, nullptr, nullptr, nullptr, 2,
                                                 nullptr, nullptr));
        EXPECT_EQ(100, offset);
        EXPECT_EQ(kErrValueTooLargeFor32, MediaGetSampleReference(mh, &offset, &size, 25, nullptr, nullptr,
                                                                  nullptr, nullptr, 2, nullptr, nullptr));
        // 64-bit records carry it.
        std::vector<uint8_t> wide(4 * kSTSampleReference64Size);
        ASSERT_EQ(kErrNone, MediaGetSampleReferencesS64(mh, 25, nullptr, nullptr, nullptr, 0, 0, 4, wide.data(),
                                                     &count));
        ASSERT_EQ(1, count);
        EXPECT_EQ((int64_t{1} << 32) + 16, STLoadSampleReference64(wide.data(), 0).dataOffset);
    }
}

TEST_F(RetrievalTest, OneReferenceAskedAndAnotherCountGivenIsRefused) {
    ComponentInstance mh = Open(Contents({4, 4}, {{1, 2, 1}}, {0}), true);
    SInt32 offset = -1, size = -1;
    for (SInt32 answered : {0, 2}) {
        SCOPED_TRACE(answered);
        spy.referenceCount = answered;
        EXPECT_EQ(kErrSampleReferenceCount, MediaGetSampleReference(mh, &offset, &size, 0, nullptr, nullptr,
                                                                    nullptr, nullptr, 1, nullptr, nullptr));
        EXPECT_EQ(-1, offset);
    }
    spy.referenceCount = -1;
    EXPECT_EQ(kErrNone, MediaGetSampleReference(mh, &offset, &size, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                             nullptr, nullptr));
    EXPECT_EQ(0, offset);
    EXPECT_EQ(4, size);
}

TEST_F(RetrievalTest, ThirtyTwoBitRecordsAreCappedAtAHundred) {
    // 300 samples alternating sync and not: one sample per record.
    STTableContents s = Contents(std::vector<uint32_t>(300, 4), {{1, 300, 1}}, {0});
    std::vector<uint32_t> sync;
    for (uint32_t n = 1; n <= 300; n += 2)
        sync.push_back(n);
    s.stss = sync;
    ComponentInstance mh = Open(s);
    std::vector<uint8_t> records(300 * kSTSampleReferenceSize);
    SInt32 count = 0;
    ASSERT_EQ(kErrNone,
              MediaGetSampleReferencesS(mh, 0, nullptr, nullptr, nullptr, 0, 0, 300, records.data(), &count));
    EXPECT_EQ(100, count);
    const STSampleReference last = STLoadSampleReference(records.data(), 99);
    EXPECT_EQ(396, last.dataOffset);
    EXPECT_EQ(1, last.sampleFlags);
}

// ---- Data sizes ----

TEST_F(RetrievalTest, DataSizesOfRanges) {
    // Five samples of 10, 20, 30, 40, 50 bytes, each 10 units long.
    ComponentInstance mh = Open(Contents({10, 20, 30, 40, 50}, {{1, 5, 1}}, {0}));
    struct Case {
        TimeValue64 start, duration;
        VYStatus status;
        SInt64 size;  // -1: left unwritten
    } cases[] = {
        {0, 50, kErrNone, 150},   {0, 10, kErrNone, 10},   {5, 10, kErrNone, 30},   {40, 10, kErrNone, 50},
        {40, 1000, kErrNone, 50},  // the last decode time: one sample
        {49, 0, kErrNone, 50},    {-20, 25, kErrNone, 60}, {30, -40, kErrNone, -1}, {50, 10, kErrInvalidTime, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " +" + std::to_string(c.duration));
        SInt64 size = -1;
        EXPECT_EQ(c.status, MediaGetDecodeDataSize64(mh, &c.start, &c.duration, &size));
        EXPECT_EQ(c.size, size);
        if (c.start >= 0 && c.start < 0x7FFFFFFF && c.duration >= 0) {
            SInt64 size64 = -1;
            UInt32 size32 = 0;
            EXPECT_EQ(c.status, MediaGetDataSize64(mh, static_cast<TimeValue>(c.start),
                                                   static_cast<TimeValue>(c.duration), &size64));
            EXPECT_EQ(c.size, size64);
            EXPECT_EQ(c.status, MediaGetDataSize(mh, static_cast<TimeValue>(c.start),
                                                 static_cast<TimeValue>(c.duration), &size32));
            if (c.size >= 0) {
                EXPECT_EQ(static_cast<UInt32>(c.size), size32);
            }
        }
    }
}

TEST_F(RetrievalTest, ThirtyTwoBitDataSizeSaturates) {
    STTableContents s = Contents({}, {{1, 3, 1}}, {0});
    s.constantSampleSize = 0x7FFFFFFF;
    s.sampleCount = 3;
    s.stts = {{3, 10}};
    ComponentInstance mh = Open(s);
    SInt64 size64 = 0;
    UInt32 size32 = 0;
    EXPECT_EQ(kErrNone, MediaGetDataSize64(mh, 0, 30, &size64));
    EXPECT_EQ(3 * SInt64{0x7FFFFFFF}, size64);
    EXPECT_EQ(kErrNone, MediaGetDataSize(mh, 0, 30, &size32));
    EXPECT_EQ(0x7FFFFFFFu, size32);
}

// ---- Preloading ----

TEST_F(RetrievalTest, LoadIntoRamAsksTheCacheForTheRangesItsFlagsName) {
    // Ten chunks of one 10-unit sample each.
    std::vector<uint32_t> sizes(10, 16);
    STTableContents s = OneSamplePerChunk(sizes, 0);
    s.stts = {{10, 10}};
    constexpr SInt16 kPrefetch = kMediaCCPrefetchChunkDataHSelect;
    constexpr SInt16 kBlow = kMediaCCBlowChunksSelect;
    struct Case {
        const char* name;
        TimeValue time, duration;
        SInt32 flags;
        std::vector<CacheCall> calls;
    } cases[] = {
        {"range", 20, 30, 0, {{kPrefetch, 3, 5, 0}}},
        {"one instant", 45, 0, 0, {{kPrefetch, 5, 5, 0}}},
        {"the range after", 20, 30, 0x10, {{kPrefetch, 6, 8, 0}}},
        {"both ranges", 20, 30, 0x18, {{kPrefetch, 3, 5, 0}, {kPrefetch, 6, 8, 0}}},
        {"and hold", 20, 30, 0x01, {{kPrefetch, 3, 5, 0}, {kBlow, 3, 5, 0x40}}},
        {"release hold", 20, 30, 0x02, {{kBlow, 3, 5, 0x80}}},
        {"release and empty", 20, 30, 0x04, {{kBlow, 3, 5, 0x81}}},
        {"past the end", 80, 50, 0, {{kPrefetch, 9, 10, 0}}},
        {"wait first", 20, 30, 0x10000000, {{kBlow, 0, 0, 0x20}, {kPrefetch, 3, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance mh = Open(s, true);
        G(StackedMediaBase(mh))->displayEnd = 100;
        spy.calls.clear();
        EXPECT_EQ(kErrNone, MediaLoadIntoRam(mh, c.time, c.duration, c.flags));
        EXPECT_EQ(c.calls, spy.calls);
        // Completion waits on, unlocks and makes purgeable what was loaded, then forgets it.
        spy.calls.clear();
        EXPECT_EQ(kErrNone, MediaLoadIntoRamComplete(mh));
        SInt32 loadedFirst = 0, loadedLast = 0;
        for (const CacheCall& call : c.calls) {
            if (call.first <= 0) continue;
            loadedFirst = loadedFirst ? std::min(loadedFirst, call.first) : call.first;
            loadedLast = std::max(loadedLast, call.last);
        }
        EXPECT_EQ(std::vector<CacheCall>{(CacheCall{kBlow, loadedFirst, loadedLast, 0x32})}, spy.calls);
        spy.calls.clear();
        EXPECT_EQ(kErrNone, MediaLoadIntoRamComplete(mh));
        EXPECT_EQ((CacheCall{kBlow, 0, 0, 0x32}), spy.calls.at(0));
    }
}

// ---- The chunk cache ----

TEST_F(RetrievalTest, LoadedChunksAreCopiedFromTheCache) {
    ComponentInstance mh = Open(OneSamplePerChunk({32, 32}, 256));
    STChunkInfo chunk1{1, 1, 1, 1};
    std::string out(32, '\0');
    // Not cached yet: 1, nothing copied.
    EXPECT_EQ(1, MediaSTCopyCachedSampleDataToBuffer(mh, out.data(), 1, 1, &chunk1, 0, 0, 32));
    Handle h = nullptr;
    SInt32 size = 0;
    ASSERT_EQ(kErrNone, MediaCCGetChunkDataH(mh, 1, &h, &size, nullptr));
    ASSERT_NE(nullptr, h);
    const SInt32 header = G(mh)->chunkHeaderSize;
    ASSERT_EQ(FileRange(256, 32), std::string(*h + header, 32));
    // Marked bytes in the cached chunk show that reads take them from there.
    std::memset(*h + header, 'c', 32);
    const TimeValue64 zero = 0;
    SInt64 read = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &zero, nullptr, nullptr, nullptr, out.data(), 32, &read, 1, nullptr,
                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(std::string(32, 'c'), out);
    Handle into = NewHandle(40);
    EXPECT_EQ(kErrNone, MediaSTGetSampleData(mh, into, 1, 1, &chunk1, 4, 8, 28));
    EXPECT_EQ(std::string(28, 'c'), std::string(*into + 8, 28));
    DisposeHandle(into);
    // The uncached chunk comes from the file.
    const TimeValue64 second = 1;
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &second, nullptr, nullptr, nullptr, out.data(), 32, &read, 1,
                                     nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(FileRange(288, 32), out);
    MediaCCReleaseChunkH(mh, h);
}

// ---- Adding samples ----

TEST_F(RetrievalTest, AddedSamplesReadBack) {
    path = dir.Join("added.mov");
    ASSERT_TRUE(WriteByteFile(path, {}));
    STTableContents empty;
    ComponentInstance mh = Open(empty);
    Handle description = NewHandleClear(16);
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, FourCC("raw "));
    Handle data = NewHandle(64);
    for (int i = 0; i < 64; ++i)
        (*data)[i] = static_cast<char>(i * 3);
    TimeValue time = -1;
    // Nothing opens the reference for writing outside edits.
    EXPECT_EQ(kErrDataNotOpenForWrite, MediaAddSample(mh, data, 0, 16, 10, description, 1, 0, &time));
    ASSERT_EQ(kErrNone, MediaBeginEdits(mh, 1));
    ASSERT_EQ(kErrNone, MediaAddSample(mh, data, 0, 16, 10, description, 1, 0, &time));
    EXPECT_EQ(0, time);
    ASSERT_EQ(kErrNone, MediaAddSample(mh, data, 16, 48, 10, description, 2, 1, &time));
    EXPECT_EQ(10, time);
    // Past the handle's bytes: refused.
    EXPECT_EQ(kErrParam, MediaAddSample(mh, data, 60, 16, 10, description, 1, 0, &time));
    ASSERT_EQ(kErrNone, MediaEndEdits(mh, 1));

    for (TimeValue64 t : {0, 10, 20}) {
        SCOPED_TRACE(t);
        const size_t from = t == 0 ? 0 : static_cast<size_t>(16 + (t - 10) / 10 * 24);
        const size_t size = t == 0 ? 16 : 24;
        std::string buffer(size, '\0');
        SInt64 read = 0;
        ASSERT_EQ(kErrNone,
                  MediaGetSampleB(mh, &t, nullptr, nullptr, nullptr, buffer.data(), static_cast<SInt64>(size),
                                  &read, 1, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(std::string(*data + from, size), buffer);
    }
    DisposeHandle(data);
    DisposeHandle(description);
}

TEST_F(RetrievalTest, AddsRefusedOnALockedMediaOrWithoutReferences) {
    ComponentInstance mh = Open(Contents({4}, {{1, 1, 1}}, {0}));
    Handle description = NewHandleClear(16);
    StoreBE32(*description, 16);
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateLock, 1, 0));
    TimeValue time = 0;
    std::vector<uint8_t> record(kSTSampleReferenceSize);
    STStoreSampleReference(record.data(), 0, STSampleReference{0, 4, 10, 1, 0});
    EXPECT_EQ(kErrMediaLocked, MediaAddSampleReference(mh, 0, 4, 10, description, 1, 0, &time));
    EXPECT_EQ(kErrMediaLocked, MediaAddSampleReferences(mh, description, 1, record.data(), &time));
    EXPECT_EQ(kErrMediaLocked, MediaAddSample(mh, description, 0, 4, 10, description, 1, 0, &time));
    const TimeValue64 d = 10, o = 0;
    EXPECT_EQ(kErrParam, MediaAddSampleB(mh, "abcd", 4, nullptr, &o, description, 1, 0, 0, nullptr));
    EXPECT_EQ(kErrMediaLocked, MediaAddSampleB(mh, "abcd", 4, &d, &o, description, 1, 0, 0, nullptr));
    DisposeHandle(description);

    // A media without references.
    ComponentInstance bare = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &bare));
    opened.push_back(bare);
    ASSERT_EQ(kErrNone, MediaHandlerInit(bare, nullptr, nullptr, 0));
    Handle d2 = NewHandleClear(16);
    StoreBE32(*d2, 16);
    EXPECT_EQ(kErrNoDefaultDataRef, MediaAddSampleReference(bare, 0, 4, 10, d2, 1, 0, &time));
    EXPECT_EQ(kErrBadDataRefIndex, MediaAddSample(bare, d2, 0, 4, 10, d2, 1, 0, &time));
    DisposeHandle(d2);
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VISTREL_HAS_SANITIZER 1
#endif
#endif
#ifndef VISTREL_HAS_SANITIZER
#define VISTREL_HAS_SANITIZER 0
#endif

namespace {

// The process's address space limited to `bytes` while it lives (not in the sanitizer builds, whose
// shadow memory takes terabytes of address space); the old limit comes back afterwards.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(rlim_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !VISTREL_HAS_SANITIZER
        if (getrlimit(RLIMIT_AS, &old_) == 0) {
            rlimit tight = old_;
            tight.rlim_cur = std::min<rlim_t>(bytes, old_.rlim_max);
            set_ = setrlimit(RLIMIT_AS, &tight) == 0;
        }
#else
        (void)bytes;
#endif
    }
    ~AddressSpaceLimit() {
        if (set_) setrlimit(RLIMIT_AS, &old_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  private:
    rlimit old_{};
    bool set_ = false;
};

}  // namespace

// A 10 KB file whose table claims one sample (one chunk) of 1 MB, 768 MB, 1 GB or 4 GB: reading the
// sample into a handle without a maximum, or its chunk into the cache, answers a status and
// allocates nothing near the claim, within a 512 MB address space: the data ends before the claim
// (-39), or a sample over 1 GB cannot go into a handle at all (-108). A query of the sample's size
// alone, which its caller takes for the buffer to allocate, answers -39 for each.
TEST_F(RetrievalTest, ClaimsBeyondTheFileAreRefusedBeforeAllocating) {
    const std::string small = dir.Join("small.bin");
    ASSERT_TRUE(WriteByteFile(small, RandomBytes(10 * 1024, 5)));
    path = small;
    struct Case {
        uint32_t claim;
        VYStatus sample, chunk;
    };
    for (const Case& c : {Case{1u << 20, kErrEOF, kErrEOF}, Case{768u << 20, kErrEOF, kErrEOF},
                          Case{1u << 30, kErrMemFull, kErrEOF}, Case{0xFFFFFFFFu, kErrMemFull, kErrEOF}}) {
        const uint32_t claim = c.claim;
        SCOPED_TRACE(claim);
        STTableContents s = Contents({claim}, {{1, 1, 1}}, {0});
        ComponentInstance mh = Open(s);
        ASSERT_NE(nullptr, mh);
        AddressSpaceLimit limit(512u << 20);
        Handle data = NewHandle(0);
        SInt32 size = -1;
        EXPECT_EQ(c.sample, MediaGetSample(mh, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1,
                                           nullptr, nullptr));
        EXPECT_LT(GetHandleSize(data), static_cast<Size>(kSTCheckedClaimBytes));
        const TimeValue64 at = 0;
        SInt64 got = 0;
        EXPECT_EQ(c.sample, MediaGetSampleBAsHandle(mh, &at, nullptr, nullptr, nullptr, data, 0, &got, 1,
                                                    nullptr, nullptr, nullptr, nullptr));
        EXPECT_LT(GetHandleSize(data), static_cast<Size>(kSTCheckedClaimBytes));
        DisposeHandle(data);
        // Asked for the size alone (its caller then allocates a buffer of it), the claim is refused too.
        got = -1;
        EXPECT_EQ(kErrEOF, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, nullptr, 0, &got, 1, nullptr,
                                           nullptr, nullptr, nullptr));
        EXPECT_EQ(0, got);
        Handle chunk = nullptr;
        SInt32 chunkSize = 0;
        EXPECT_EQ(c.chunk, MediaCCGetChunkDataH(mh, 1, &chunk, &chunkSize, nullptr));
        EXPECT_EQ(nullptr, chunk);
        Handle cached = nullptr;
        MediaCCGetChunkCacheHandle(mh, 1, &cached, 0);
        if (cached) {
            EXPECT_LT(GetHandleSize(cached), static_cast<Size>(kSTCheckedClaimBytes));
        }
    }
    // Data that cannot be opened holds nothing: a large claim on it is refused with the read's own
    // status, the size query too (a caption sample of 1 GB in a 778-byte movie was allocated).
    {
        path = dir.Join("missing.bin");
        STTableContents s = Contents({1u << 30}, {{1, 1, 1}}, {0});
        ComponentInstance mh = Open(s, false, false);
        ASSERT_NE(nullptr, mh);
        const TimeValue64 at = 0;
        SInt64 got = -1;
        EXPECT_EQ(kErrNoDataHandler, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, nullptr, 0, &got, 1,
                                                     nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, got);
        path = small;
    }
    // A claim the file holds is read.
    STTableContents s = Contents({9000}, {{1, 1, 1}}, {1000});
    ComponentInstance mh = Open(s);
    Handle data = NewHandle(0);
    SInt32 size = 0;
    ASSERT_EQ(kErrNone,
              MediaGetSample(mh, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr));
    EXPECT_EQ(9000, size);
    DisposeHandle(data);
    const TimeValue64 at = 0;
    SInt64 asked = 0;
    EXPECT_EQ(kErrNone, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, nullptr, 0, &asked, 1, nullptr, nullptr,
                                        nullptr, nullptr));
    EXPECT_EQ(9000, asked);
}

// ---- Reads inside the run the last read described ----

// What one GetSampleB call gives: its status, every output and the bytes.
struct ReadResult {
    VYStatus status = kErrNone;
    TimeValue64 sampleTime = -1, duration = -1, displayOffset = -1;
    SInt32 index = -1, count = -1;
    SInt64 size = -1;
    UInt32 flags = 0xFFFFFFFF;
    std::string bytes;
    bool operator==(const ReadResult&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ReadResult& r) {
    return os << "{status " << r.status << ", time " << r.sampleTime << ", duration " << r.duration
              << ", display offset " << r.displayOffset << ", index " << r.index << ", count " << r.count
              << ", size " << r.size << ", flags 0x" << std::hex << r.flags << std::dec << ", "
              << r.bytes.size() << " bytes}";
}

ReadResult ReadAt(ComponentInstance mh, TimeValue64 t, SInt32 maxSamples, SInt64 room) {
    ReadResult r;
    std::string buffer(static_cast<size_t>(std::max<SInt64>(room, 0)), '\0');
    r.status = static_cast<VYStatus>(
        MediaGetSampleB(mh, &t, &r.sampleTime, nullptr, &r.index, room > 0 ? buffer.data() : nullptr, room,
                        &r.size, maxSamples, &r.count, &r.flags, &r.duration, &r.displayOffset));
    if (r.status == kErrNone && room > 0) r.bytes = buffer.substr(0, static_cast<size_t>(r.size));
    return r;
}

// Reads from the same random walk through two handlers over the same table give the same answers.
void CompareRandomReads(ComponentInstance own, ComponentInstance asked, TimeValue64 end) {
    std::mt19937 rng(22);
    const SInt32 limits[] = {1, 1, 1, 1, 2, 3, 7, 100, 0};
    const SInt64 rooms[] = {4096, 4096, 4096, 16, 0};
    TimeValue64 t = 0;
    for (int i = 0; i < 2000; ++i) {
        const SInt32 maxSamples = limits[rng() % std::size(limits)];
        const SInt64 room = rooms[rng() % std::size(rooms)];
        const ReadResult want = ReadAt(asked, t, maxSamples, room);
        const ReadResult got = ReadAt(own, t, maxSamples, room);
        ASSERT_EQ(want, got) << "read " << i << " at " << t << ", " << maxSamples << " samples, room "
                             << room;
        ASSERT_EQ(want.bytes, got.bytes);
        // Mostly on from the last read (sometimes into the middle of a sample), else anywhere,
        // now and then past the end.
        const unsigned pick = rng() % 10;
        if (pick < 6 && want.status == kErrNone && want.count > 0)
            t = want.sampleTime + want.count * want.duration + (pick == 0 ? 3 : 0);
        else if (pick < 9)
            t = static_cast<TimeValue64>(rng() % static_cast<uint32_t>(end));
        else
            t = end + static_cast<TimeValue64>(rng() % 3) - 1;
    }
}

TEST_F(RetrievalTest, ReadsInsideADescribedRunAnswerAsTheFullLookupsDo) {
    // Three chunks, three durations, sync, partial-sync and dependency changes: the handler
    // reading its own table (which keeps the run it last described) against the same table
    // behind a derived handler (which asks every query). The sizes come in runs of equal
    // sizes, or change from sample to sample (one-sample reads in order then step a running
    // offset).
    const std::vector<uint32_t> runsOfSizes = {8, 8, 8, 8, 8, 5, 5, 12, 12, 12, 3, 3, 3, 3, 3, 3, 3, 3, 9, 9,
                                               9, 9, 9, 9, 9, 9, 9, 9,  9,  9,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::vector<uint32_t> everySizeNew(40);
    for (uint32_t i = 0; i < 40; ++i)
        everySizeNew[i] = 3 + (i * 7) % 11;
    const struct {
        const char* name;
        std::vector<uint32_t> sizes;
    } cases[] = {{"runs of sizes", runsOfSizes}, {"every size new", everySizeNew}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STTableContents s = Contents(c.sizes, {{1, 15, 1}, {2, 10, 1}, {3, 15, 1}}, {100, 2000, 5000});
        s.stts = {{12, 10}, {6, 25}, {22, 10}};
        s.stss = std::vector<uint32_t>{1, 2, 3, 4, 11, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
        s.stps = {6, 7, 8, 20};
        s.sdtp = std::vector<uint8_t>(40, 0x10);
        for (size_t i = 30; i < 34; ++i)
            s.sdtp[i] = 0x20;
        ComponentInstance own = Open(s);
        ComponentInstance asked = Open(s, true);
        ASSERT_TRUE(own && asked);
        CompareRandomReads(own, asked, 12 * 10 + 6 * 25 + 22 * 10);
    }
}

TEST_F(RetrievalTest, ARunReadAgainAfterTheTableChangesIsLookedUpAnew) {
    // Six samples of one size in one chunk: a read from the third runs to the table's end.
    ComponentInstance mh = Open(Contents({8, 8, 8, 8, 8, 8}, {{1, 6, 1}}, {1000}));
    ASSERT_NE(nullptr, mh);
    ReadResult r = ReadAt(mh, 20, 10, 4096);
    ASSERT_EQ(kErrNone, r.status);
    EXPECT_EQ(4, r.count);
    EXPECT_EQ(FileRange(1016, 32), r.bytes);

    // Another table of the same shape elsewhere in the file (its record may well take the
    // place of the old one): the same read gives the new table's bytes.
    Handle old = G(mh)->sampleTable;
    ASSERT_EQ(kErrNone,
              MediaSetSampleTable(mh, BuildSampleTable(Contents({8, 8, 8, 8, 8, 8}, {{1, 6, 1}}, {3000}))));
    STDisposeSampleTable(old);
    r = ReadAt(mh, 20, 10, 4096);
    ASSERT_EQ(kErrNone, r.status);
    EXPECT_EQ(4, r.count);
    EXPECT_EQ(FileRange(3016, 32), r.bytes);

    // The description replaced (the old one disposed): the run read again carries the new one.
    Handle other = NewHandleClear(24);
    StoreBE32(*other, 24);
    StoreBE32(*other + 4, FourCC("raw "));
    StoreBE16(*other + 14, 1);
    ASSERT_EQ(kErrNone, MediaSetSampleDescription(mh, 1, other));
    Handle got = NewHandle(0);
    TimeValue64 t = 30;
    SInt64 size = 0;
    std::string buffer(8, '\0');
    ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &t, nullptr, got, nullptr, buffer.data(), 8, &size, 1, nullptr,
                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(24, GetHandleSize(got));
    EXPECT_EQ(FileRange(3024, 8), buffer);
    DisposeHandle(got);
    DisposeHandle(other);

    // One-sample reads in order over sizes that change each sample, the table replaced between
    // two of them: the next read is found in the new table, not at the old running offset.
    old = G(mh)->sampleTable;
    ASSERT_EQ(kErrNone,
              MediaSetSampleTable(mh, BuildSampleTable(Contents({8, 5, 8, 5, 8, 5}, {{1, 6, 1}}, {1000}))));
    STDisposeSampleTable(old);
    EXPECT_EQ(FileRange(1000, 8), ReadAt(mh, 0, 1, 4096).bytes);
    EXPECT_EQ(FileRange(1008, 5), ReadAt(mh, 10, 1, 4096).bytes);
    old = G(mh)->sampleTable;
    ASSERT_EQ(kErrNone,
              MediaSetSampleTable(mh, BuildSampleTable(Contents({8, 5, 8, 5, 8, 5}, {{1, 6, 1}}, {5000}))));
    STDisposeSampleTable(old);
    EXPECT_EQ(FileRange(5013, 8), ReadAt(mh, 20, 1, 4096).bytes);
    EXPECT_EQ(FileRange(5021, 5), ReadAt(mh, 30, 1, 4096).bytes);
}

TEST_F(RetrievalTest, ReadsGoingOnAfterTheDataReferencesChangeReachTheNewData) {
    // One-sample reads in order over sizes that change every sample (the run and the data
    // handler are kept between reads), the media's data reference or handler changed between
    // two reads: the handler reading its own table answers as the same table behind a derived
    // handler (which finds the data handler anew every read), and the reads after the change
    // come from where the change points.
    const std::string second = dir.Join("second.bin"), third = dir.Join("third.bin");
    const std::vector<uint8_t> secondBytes = RandomBytes(1 << 16, 8), thirdBytes = RandomBytes(1 << 16, 9);
    ASSERT_TRUE(WriteByteFile(second, secondBytes));
    ASSERT_TRUE(WriteByteFile(third, thirdBytes));
    auto range = [](const std::vector<uint8_t>& b, size_t at, size_t n) {
        return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
    };
    auto setReference = [](ComponentInstance mh, const std::string& to) {
        Handle alias = reinterpret_cast<Handle>(TestAliasFor(to));
        const VYStatus err = static_cast<VYStatus>(MediaSetDataRefBlob(mh, 1, alias, kAliasDataRefType));
        DisposeHandle(alias);
        return err;
    };
    auto handlerOn = [&](const std::string& to) {
        Handle alias = reinterpret_cast<Handle>(TestAliasFor(to));
        DataHandler dh = OpenTestDataHandler(kAliasDataRefType, alias);
        DisposeHandle(alias);
        return dh;
    };
    const struct {
        const char* name;
        std::function<void(ComponentInstance mh, ComponentInstance base)> change;
        const std::vector<uint8_t>* after;  // where the reads after the change come from (null: they fail)
    } cases[] = {
        {"reference set to another file",
         [&](ComponentInstance mh, ComponentInstance) { EXPECT_EQ(kErrNone, setReference(mh, second)); },
         &secondBytes},
        {"reference set while disabled",
         [&](ComponentInstance mh, ComponentInstance) {
             EXPECT_EQ(kErrNone, MediaEnable(mh, false));
             EXPECT_EQ(kErrNone, setReference(mh, third));
             EXPECT_EQ(kErrNone, MediaEnable(mh, true));
         },
         &thirdBytes},
        {"handler changed for one on another file",
         [&](ComponentInstance mh, ComponentInstance) {
             DataHandler dh = handlerOn(second);
             ASSERT_NE(nullptr, dh);
             EXPECT_EQ(kErrNone, MediaChangeDataHandler(mh, 1, dh));
         },
         &secondBytes},
        {"handler swapped in the record without a call",
         [&](ComponentInstance, ComponentInstance base) {
             DataHandler dh = handlerOn(third);
             ASSERT_NE(nullptr, dh);
             ASSERT_EQ(kErrNone, DataHOpenForRead(dh));
             ComponentInstance old = nullptr;
             ASSERT_EQ(kErrNone, STMediaGetDataHandler(&G(base)->refs, 1, &old));
             EXPECT_EQ(kErrNone, STMediaSetDataHandler(&G(base)->refs, 1, dh));
             CloseComponent(old);
         },
         &thirdBytes},
        {"description pointed at a second reference",
         [&](ComponentInstance mh, ComponentInstance) {
             // The first add takes the place of the provisional reference (the same file).
             UInt16 index = 0;
             for (const std::string* file : {static_cast<const std::string*>(&path), &third}) {
                 Handle alias = reinterpret_cast<Handle>(TestAliasFor(*file));
                 EXPECT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, alias, kAliasDataRefType));
                 DisposeHandle(alias);
             }
             EXPECT_EQ(2, index);
             Handle description = NewHandleClear(16);
             StoreBE32(*description, 16);
             StoreBE32(*description + 4, FourCC("raw "));
             StoreBE16(*description + 14, index);
             EXPECT_EQ(kErrNone, MediaSetSampleDescription(mh, 1, description));
             DisposeHandle(description);
         },
         &thirdBytes},
        {"handler closed by someone else",
         [&](ComponentInstance mh, ComponentInstance) {
             ComponentInstance dh = nullptr;
             ASSERT_EQ(kErrNone, MediaGetDataHandler(mh, 1, &dh));
             EXPECT_EQ(kErrNone, CloseComponent(dh));
         },
         nullptr},
        {"disabled and enabled again",
         [&](ComponentInstance mh, ComponentInstance) {
             EXPECT_EQ(kErrNone, MediaEnable(mh, false));
             EXPECT_EQ(kErrNone, MediaEnable(mh, true));
         },
         &bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const STTableContents s = Contents({8, 5, 8, 5, 8, 5, 8, 5}, {{1, 8, 1}}, {1000});
        ComponentInstance own = Open(s);
        ComponentInstance asked = Open(s, true);
        ASSERT_TRUE(own && asked);
        for (TimeValue64 t : {0, 10}) {
            ASSERT_EQ(ReadAt(asked, t, 1, 4096), ReadAt(own, t, 1, 4096));
        }
        EXPECT_EQ(range(bytes, 1008, 5), ReadAt(own, 10, 1, 4096).bytes);
        c.change(own, own);
        c.change(asked, StackedMediaBase(asked));
        for (TimeValue64 t : {20, 30, 40}) {
            const ReadResult want = ReadAt(asked, t, 1, 4096);
            ASSERT_EQ(want, ReadAt(own, t, 1, 4096)) << "at " << t;
        }
        if (!c.after) {
            EXPECT_NE(kErrNone, ReadAt(own, 20, 1, 4096).status);
            continue;
        }
        EXPECT_EQ(range(*c.after, 1013, 8), ReadAt(own, 20, 1, 4096).bytes);
        EXPECT_EQ(range(*c.after, 1021, 5), ReadAt(own, 30, 1, 4096).bytes);
    }
}
