// The sample-table base reads its own table directly when its target only passes its queries
// back, and goes through the target when a derived handler takes one over. Samples are read
// from a long chunk of uneven sizes (the place of a sample in it is a running total), through
// the base alone, a derived handler whose table lists none of the queries, one that takes the
// size query over, and one written by hand (whose dispatcher cannot be seen through): every
// reader gets the file's bytes at the same offsets, and the one that took the query over hears
// it, also after the base's target changes to it from a handler that passed everything on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_sample_refs.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/temp_dir.h"

namespace {

// ---- Derived handlers built on selector tables ----

struct DerivedGlobals {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
};

int gSizeQueries = 0;  // size queries the overriding handler heard
int gChunkLooks = 0;   // loaded-chunk looks it heard
int gSyncQueries = 0;  // sync queries the sync-overriding handler heard

VYStatus DerivedOpen(DerivedGlobals*, ComponentInstance self) {
    DerivedGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    return OpenBaseComponent(self, kMediaHandlerComponentType, kBaseMediaHandlerSubType, &g->base);
}
VYStatus DerivedClose(DerivedGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus DerivedTarget(DerivedGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}
VYStatus CountedSizes(DerivedGlobals* g, UInt32 first, UInt32 count, UInt32* size) {
    ++gSizeQueries;
    return MediaSTGetSizeOfSamples(g->base, first, count, size);
}
VYStatus CountedSizes64(DerivedGlobals* g, UInt32 first, UInt32 count, SInt64* size) {
    ++gSizeQueries;
    return MediaSTGetSizeOfSamples64(g->base, first, count, size);
}

VYStatus CountedChunkLook(DerivedGlobals* g, SInt32 chunk, Handle* h, SInt32 size) {
    ++gChunkLooks;
    return MediaCCGetChunkCacheHandle(g->base, chunk, h, size);
}

// Answers that every sample is a sync sample, whatever the table lists.
VYStatus EverySampleSync(DerivedGlobals* g, UInt32 sample, Boolean forward, UInt32* previous,
                                UInt32* next, UInt16* isSync) {
    ++gSyncQueries;
    UInt32 count = 0;
    if (VYStatus err = static_cast<VYStatus>(MediaSTGetSampleCount(g->base, &count))) return err;
    if (sample < 1 || sample > count) return kErrSampleNumberOutOfRange;
    if (isSync) *isSync = 1;
    if (previous) *previous = forward ? sample : sample - 1;
    if (next) *next = forward ? (sample == count ? sample : sample + 1) : sample;
    return kErrNone;
}

constexpr SelectorEntry kPassingRows[] = {
    ROW(ComponentTarget, DerivedTarget),
    ROW(ComponentClose, DerivedClose),
    ROW(ComponentOpen, DerivedOpen),
};
constexpr SelectorRange kPassingRanges[] = {{0}};
constexpr SelectorTable kPassingTable{kPassingRows, 6, kPassingRanges};
VYStatus PassingDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kPassingTable, &DerivedGlobals::base>(p, storage);
}

constexpr SelectorEntry kOverridingRows[] = {
    ROW(ComponentTarget, DerivedTarget),
    ROW(ComponentClose, DerivedClose),
    ROW(ComponentOpen, DerivedOpen),
    ROW(MediaSTGetSizeOfSamples, CountedSizes),
    ROW(MediaSTGetSizeOfSamples64, CountedSizes64),
    ROW(MediaCCGetChunkCacheHandle, CountedChunkLook),
};
constexpr SelectorRange kOverridingRanges[] = {{0}, {0}, {0}, {0x40}, {0x06}};
constexpr SelectorTable kOverridingTable{kOverridingRows, 6, kOverridingRanges};
VYStatus OverridingDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kOverridingTable, &DerivedGlobals::base>(p, storage);
}

constexpr SelectorEntry kSyncOverridingRows[] = {
    ROW(ComponentTarget, DerivedTarget),
    ROW(ComponentClose, DerivedClose),
    ROW(ComponentOpen, DerivedOpen),
    ROW(MediaSTSampleNumToSyncSamples, EverySampleSync),
};
constexpr SelectorRange kSyncOverridingRanges[] = {{0}, {0}, {0}, {0x0a}};
constexpr SelectorTable kSyncOverridingTable{kSyncOverridingRows, 6, kSyncOverridingRanges};
VYStatus SyncOverridingDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kSyncOverridingTable, &DerivedGlobals::base>(p, storage);
}

// ---- The media ----

constexpr OSType kPassing = FourCC("tPas");
constexpr OSType kOverriding = FourCC("tOvr");
constexpr OSType kHandWritten = FourCC("tHnd");
constexpr OSType kSyncOverriding = FourCC("tSyn");
constexpr uint32_t kLongChunk = 3000;  // samples in chunk 1; chunk 2 holds five more
constexpr uint64_t kSecondChunkAt = 60000;

STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}
ComponentInstance BaseOf(ComponentInstance mh) {
    const ComponentDescription d = [&] {
        ComponentDescription out{};
        GetComponentInfo(mh, &out, nullptr, nullptr, nullptr);
        return out;
    }();
    if (d.componentSubType == kBaseMediaHandlerSubType) return mh;
    if (d.componentSubType == kHandWritten) return StackedMediaBase(mh);
    return static_cast<DerivedGlobals*>(GetComponentInstanceStorage(mh))->base;
}

class OwnRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        registered = {
            RegisterComponentWithEntry({{kMediaHandlerComponentType, kPassing, FourCC("test"), 0, 0},
                                        PassingDispatch,
                                        "Passing",
                                        nullptr,
                                        1}),
            RegisterComponentWithEntry({{kMediaHandlerComponentType, kOverriding, FourCC("test"), 0, 0},
                                        OverridingDispatch,
                                        "Overriding",
                                        nullptr,
                                        1}),
            RegisterComponentWithEntry({{kMediaHandlerComponentType, kHandWritten, FourCC("test"), 0, 0},
                                        StackedMediaEntry<nullptr>,
                                        "Hand-written",
                                        nullptr,
                                        1}),
            RegisterComponentWithEntry({{kMediaHandlerComponentType, kSyncOverriding, FourCC("test"), 0, 0},
                                        SyncOverridingDispatch,
                                        "Sync-overriding",
                                        nullptr,
                                        1}),
        };
        path = dir.Join("samples.bin");
        bytes = RandomBytes(1 << 16, 11);
        ASSERT_TRUE(WriteByteFile(path, bytes));
        std::mt19937 rng(5);
        std::uniform_int_distribution<uint32_t> size(1, 30);
        for (uint32_t i = 0; i < kLongChunk + 5; ++i)
            sizes.push_back(size(rng));
        offsets.resize(sizes.size());
        uint64_t at = 0;
        for (uint32_t i = 0; i < sizes.size(); ++i) {
            if (i == kLongChunk) at = kSecondChunkAt;
            offsets[i] = at;
            at += sizes[i];
        }
        ASSERT_LT(offsets[kLongChunk - 1] + sizes[kLongChunk - 1], kSecondChunkAt);
        // Dependency bytes in runs of uneven length.
        for (uint32_t i = 0; i < sizes.size(); ++i)
            dependencies.push_back(static_cast<uint8_t>(((i * i / 4000) % 3) << 4));
        gSizeQueries = 0;
    }
    void TearDown() override {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            CloseComponent(*it);
        for (Component c : registered)
            UnregisterComponent(c);
    }

    ComponentInstance Open(OSType subType) {
        ComponentInstance mh = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, subType, &mh));
        if (!mh) return nullptr;
        opened.push_back(mh);
        Handle alias = reinterpret_cast<Handle>(TestAliasFor(path));
        EXPECT_EQ(kErrNone, MediaHandlerInit(mh, nullptr, alias, kAliasDataRefType));
        DisposeHandle(alias);
        STTableContents s;
        s.sizes = sizes;
        s.sampleCount = static_cast<uint32_t>(sizes.size());
        s.stts = {{s.sampleCount, 10}};
        s.stsc = {{1, kLongChunk, 1}, {2, 5, 1}};
        s.chunkOffsets = {0, kSecondChunkAt};
        s.stss = std::vector<uint32_t>(kSyncSamples.begin(), kSyncSamples.end());
        s.stps = {50, 51, 52, 1500};
        s.sdtp = dependencies;
        s.descriptionDataRefs = {1};
        Handle built = BuildSampleTable(s);
        EXPECT_NE(nullptr, built);
        ComponentInstance base = BaseOf(mh);
        Handle old = G(base)->sampleTable;
        EXPECT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
        MediaMediaTimeScaleChanged(mh, 600);
        EXPECT_EQ(kErrNone, static_cast<VYStatus>(MediaEnable(mh, true)));
        return mh;
    }

    std::string FileRange(uint64_t offset, size_t size) const {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, size);
    }

    // Sample s (1-based) read alone with GetSampleB, and its place as the other calls give it.
    void ExpectSample(ComponentInstance mh, uint32_t s) {
        SCOPED_TRACE("sample " + std::to_string(s));
        const TimeValue64 at = static_cast<TimeValue64>(s - 1) * 10;
        std::string buffer(64, '\0');
        SInt64 size = 0;
        SInt32 count = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, buffer.data(), 64, &size, 1,
                                         &count, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, count);
        ASSERT_EQ(sizes[s - 1], size);
        EXPECT_EQ(FileRange(offsets[s - 1], sizes[s - 1]), buffer.substr(0, sizes[s - 1]));

        uint8_t record[kSTSampleReference64Size];
        SInt32 records = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleReferencesS64(mh, static_cast<TimeValue>(at), nullptr, nullptr,
                                                     nullptr, 1, 0, 1, record, &records));
        ASSERT_EQ(1, records);
        EXPECT_EQ(static_cast<int64_t>(offsets[s - 1]), STLoadSampleReference64(record, 0).dataOffset);

        void* table = nullptr;
        ASSERT_EQ(kErrNone,
                  MediaCopyMutableSampleTable(mh, &at, nullptr, nullptr, nullptr, 1, nullptr, 1, &table));
        SInt64 entryOffset = -1;
        UInt32 entrySize = 0;
        EXPECT_EQ(kErrNone, VYSampleTableGetEntryInfo(static_cast<VYSampleTableRef>(table), 1, &entryOffset,
                                                   &entrySize, nullptr, nullptr, nullptr, nullptr));
        VYSampleTableRelease(static_cast<VYSampleTableRef>(table));
        EXPECT_EQ(static_cast<int64_t>(offsets[s - 1]), entryOffset);
        EXPECT_EQ(sizes[s - 1], entrySize);
    }

    static constexpr std::array<uint32_t, 6> kSyncSamples = {1, 700, 701, 702, 2999, 3001};

    ScopedTempDir dir;
    std::vector<uint8_t> dependencies;
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> offsets;
    std::vector<Component> registered;
    std::vector<ComponentInstance> opened;
};

TEST_F(OwnRoutes, EveryReaderGetsEachSampleAtItsOffset) {
    const struct {
        const char* name;
        OSType subType;
        bool direct;  // the base reads its own table (its queries come back to it unchanged)
    } cases[] = {
        {"the base alone", kBaseMediaHandlerSubType, true},
        {"a derived table that passes the queries on", kPassing, true},
        {"a derived table that takes the size query over", kOverriding, false},
        {"a hand-written derived dispatcher", kHandWritten, false},
    };
    std::mt19937 rng(9);
    std::uniform_int_distribution<uint32_t> anySample(1, static_cast<uint32_t>(sizes.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance mh = Open(c.subType);
        ASSERT_NE(nullptr, mh);
        ComponentInstance base = BaseOf(mh);
        ResolvedComponentCall end;
        const bool told = ResolveComponentCall(G(base)->refs.target, kMediaSTGetSizeOfSamples64Select, &end);
        EXPECT_EQ(c.direct, told && end.instance == base);
        gSizeQueries = 0;
        // In order through the long chunk and into the next, then jumps both ways.
        for (uint32_t s = 1; s <= sizes.size(); s += (s < 40 || s > kLongChunk - 3) ? 1 : 97)
            ExpectSample(mh, s);
        for (int i = 0; i < 40; ++i)
            ExpectSample(mh, anySample(rng));
        ExpectSample(mh, kLongChunk);
        ExpectSample(mh, 1);
        EXPECT_EQ(c.subType == kOverriding, gSizeQueries > 0);

        // The long chunk's size, and several samples read in one call from inside it.
        UInt32 chunkSize = 0;
        SInt64 chunkOffset = -1;
        ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, 1, &chunkSize, &chunkOffset));
        EXPECT_EQ(offsets[kLongChunk - 1] + sizes[kLongChunk - 1], chunkSize);
        const TimeValue64 at = 1234 * 10;
        std::string buffer(4096, '\0');
        SInt64 size = 0;
        SInt32 count = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleB(mh, &at, nullptr, nullptr, nullptr, buffer.data(), 4096, &size, 1,
                                         &count, nullptr, nullptr, nullptr));
        EXPECT_EQ(FileRange(offsets[1234], sizes[1234]), buffer.substr(0, static_cast<size_t>(size)));
    }
}

TEST_F(OwnRoutes, ATargetThatTakesTheSizeQueryAndChunkLooksOverIsHeardOnceTheBaseIsRetargeted) {
    // The base under a passing handler learns that its queries come back to it, and reads its
    // table directly: the overriding handler, open beside it, hears nothing.
    ComponentInstance passing = Open(kPassing);
    ComponentInstance overriding = Open(kOverriding);
    ASSERT_TRUE(passing && overriding);
    ComponentInstance base = BaseOf(passing);
    gSizeQueries = gChunkLooks = 0;  // what opening asked
    ExpectSample(passing, 1500);
    ExpectSample(passing, 1501);
    EXPECT_EQ(0, gSizeQueries);
    EXPECT_EQ(0, gChunkLooks);
    // Retargeted at the overriding handler (whose own base holds the same table), the base's
    // queries go out through it: it hears them, and the bytes stay right; also for the sample
    // read last, whose run the base kept while it read its own table.
    ASSERT_EQ(kErrNone, ComponentSetTarget(base, overriding));
    ExpectSample(passing, 1501);
    EXPECT_GT(gSizeQueries, 0);
    ExpectSample(passing, 1502);
    ExpectSample(passing, 2000);
    EXPECT_GT(gSizeQueries, 0);
    EXPECT_GT(gChunkLooks, 0);
    // Back to the passing handler: direct again.
    ASSERT_EQ(kErrNone, ComponentSetTarget(base, passing));
    gSizeQueries = gChunkLooks = 0;
    ExpectSample(passing, 2001);
    EXPECT_EQ(0, gSizeQueries);
    EXPECT_EQ(0, gChunkLooks);
}

// The sync, partial-sync and dependency flags of every sample, as the whole media copied into
// a host table and its sample references give them, match the table's lists, and a target that
// takes the sync query over is heard and its answer used. A handler that takes only the size
// query over leaves the sync queries to the base, which then reads its lists directly.
TEST_F(OwnRoutes, SyncFlagsFollowTheTableUnlessTheTargetTakesTheSyncQueryOver) {
    const struct {
        const char* name;
        OSType subType;
        bool syncTakenOver;
    } cases[] = {
        {"the base alone", kBaseMediaHandlerSubType, false},
        {"a derived table that passes the queries on", kPassing, false},
        {"a derived table that takes the size query over", kOverriding, false},
        {"a derived table that takes the sync query over", kSyncOverriding, true},
        {"a hand-written derived dispatcher", kHandWritten, false},
    };
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance mh = Open(c.subType);
        ASSERT_NE(nullptr, mh);
        gSyncQueries = 0;
        const TimeValue64 zero = 0;
        void* table = nullptr;
        ASSERT_EQ(kErrNone, MediaCopyMutableSampleTable(mh, &zero, nullptr, nullptr, nullptr, 0, nullptr, 100000,
                                                     &table));
        const auto t = static_cast<VYSampleTableRef>(table);
        std::vector<uint32_t> flags;
        const int64_t entries = VYSampleTableGetNumberOfEntries(t);
        for (int64_t e = 1; e <= entries; ++e) {
            uint32_t samples = 0, entryFlags = 0;
            ASSERT_EQ(kErrNone, VYSampleTableGetEntryInfo(t, e, nullptr, nullptr, nullptr, nullptr, &samples,
                                                       &entryFlags));
            flags.insert(flags.end(), samples, entryFlags);
        }
        VYSampleTableRelease(t);
        ASSERT_EQ(count, flags.size());
        for (uint32_t s = 1; s <= count; ++s) {
            const bool listed = std::find(kSyncSamples.begin(), kSyncSamples.end(), s) != kSyncSamples.end();
            const bool sync = c.syncTakenOver || listed;
            const bool partial = s == 50 || s == 51 || s == 52 || s == 1500;
            const uint32_t expected = (sync ? 0 : kVYSampleFlagNotSync) |
                                      (partial ? kVYSampleFlagPartialSync : 0) |
                                      (static_cast<uint32_t>(dependencies[s - 1]) << 24);
            ASSERT_EQ(expected, flags[s - 1]) << "sample " << s;
        }
        EXPECT_EQ(c.syncTakenOver, gSyncQueries > 0);

        // The sample references give each run's sync status the same way (runs are short here:
        // the sizes are uneven), read in calls of 64 records up past the run of sync samples.
        std::vector<uint8_t> records(kSTSampleReference64Size * 64);
        uint32_t s = 1;
        while (s < 710) {
            SInt32 made = 0;
            ASSERT_EQ(kErrNone, MediaGetSampleReferencesS64(mh, static_cast<TimeValue>((s - 1) * 10), nullptr,
                                                         nullptr, nullptr, 0, 0, 64, records.data(), &made));
            ASSERT_GT(made, 0);
            for (SInt32 i = 0; i < made; ++i) {
                const STSampleReference ref = STLoadSampleReference64(records.data(), static_cast<size_t>(i));
                for (uint32_t k = 0; k < ref.numberOfSamples; ++k, ++s) {
                    const bool listed =
                        std::find(kSyncSamples.begin(), kSyncSamples.end(), s) != kSyncSamples.end();
                    ASSERT_EQ(!(c.syncTakenOver || listed),
                              (ref.sampleFlags & kSTSampleReferenceNotSync) != 0)
                        << "sample " << s;
                }
            }
        }
    }
}

}  // namespace
