// Adding samples to the sample-table base media handler, driven through the component
// manager as the movie toolbox and derived handlers drive it: sample descriptions, sample
// references, host sample tables, shadow syncs, grout, seal and the collision preflight. Media
// built this way are written as 'stbl', read back into a fresh handler and must answer every
// query as before; one is built from ffprobe's packet list of an ffmpeg file and must agree
// with ffprobe and with the file's own sample table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atom_cursor.h"
#include "host/atoms.h"
#include "host/components.h"
#include "host/endian.h"
#include "host/fourcc.h"
#include "host/glue/media_glue.h"
#include "host/memory.h"
#include "host/movies.h"
#include "host/sample_table_object.h"
#include "host/status.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/json_lite.h"
#include "tests/support/stbl_bytes.h"

namespace {

constexpr uint16_t kNotSync = 1;
constexpr OSType kTestRefType = FourCC("tRef");

STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}
STSampleTable* T(ComponentInstance ci) {
    return STRecord(G(ci)->sampleTable);
}

struct Ref {
    int64_t offset;
    uint32_t size;
    int32_t duration;
    uint32_t count;
    uint16_t flags = 0;
};

Bytes Pack(const std::vector<Ref>& refs) {
    Bytes out(refs.size() * kSTSampleReference64Size);
    for (size_t i = 0; i < refs.size(); ++i)
        STStoreSampleReference64(
            out.data(), i, {refs[i].offset, refs[i].size, refs[i].duration, refs[i].count, refs[i].flags});
    return out;
}

Handle NewDescription(const std::string& format, uint16_t dataRef = 1, size_t size = 16) {
    const Bytes d = MakeDescription(format, dataRef, size);
    Handle h = NewHandle(static_cast<Size>(d.size()));
    std::memcpy(*h, d.data(), d.size());
    return h;
}

// One entry of a host sample table.
struct Row {
    int64_t offset;
    uint32_t size;
    int64_t duration;
    int64_t displayOffset;
    uint32_t count;
    uint32_t flags = 0;
};

class HostTable {
  public:
    explicit HostTable(const std::vector<Row>& rows, TimeScale scale = 600) {
        EXPECT_EQ(noErr, VYSampleTableCreateMutable(nullptr, scale, &table_));
        for (const Row& r : rows)
            EXPECT_EQ(noErr, VYSampleTableAddEntry(table_, r.offset, r.size, r.duration, r.displayOffset,
                                                   r.count, r.flags));
    }
    ~HostTable() { VYSampleTableRelease(table_); }
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;
    VYSampleTableRef get() const { return table_; }
    SInt64 entries() const { return VYSampleTableGetNumberOfEntries(table_); }

  private:
    VYMutableSampleTableRef table_ = nullptr;
};

// Everything the handler answers about one sample.
struct SampleView {
    int64_t decodeTime = 0, duration = 0, displayOffset = 0, displayTime = 0, displayDuration = 0;
    int64_t size = 0, offset = 0;
    uint32_t flags = 0, description = 0;
    bool operator==(const SampleView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SampleView& v) {
    return os << "{decode " << v.decodeTime << " dur " << v.duration << " off " << v.displayOffset
              << " shown " << v.displayTime << "+" << v.displayDuration << " size " << v.size << " at "
              << v.offset << " flags " << std::hex << v.flags << std::dec << " desc " << v.description << "}";
}

std::vector<SampleView> Samples(ComponentInstance mh) {
    UInt32 count = 0;
    EXPECT_EQ(noErr, MediaSTGetSampleCount(mh, &count));
    std::vector<SampleView> out;
    for (UInt32 s = 1; s <= count; ++s) {
        SampleView v;
        STSampleTimeInfo info{};
        EXPECT_EQ(noErr, MediaSTSampleNumToDecodeTime(mh, s, &info)) << s;
        v.decodeTime = info.decodeTime;
        v.duration = info.duration;
        v.displayOffset = info.displayOffset;
        EXPECT_EQ(noErr, MediaSTSampleNumToDisplayTime(mh, s, &info, &v.displayTime, &v.displayDuration))
            << s;
        EXPECT_EQ(noErr, MediaSTGetSizeOfSamples64(mh, s, 1, &v.size)) << s;
        STChunkInfo chunk{};
        EXPECT_EQ(noErr, MediaSTSampleNumToChunkInfo(mh, s, &chunk)) << s;
        SInt64 chunkOffset = 0, before = 0;
        EXPECT_EQ(noErr, MediaSTGetChunkOffset64Size(mh, chunk.chunkNumber, nullptr, &chunkOffset)) << s;
        if (s > chunk.firstSampleInChunk) {
            EXPECT_EQ(noErr, MediaSTGetSizeOfSamples64(mh, chunk.firstSampleInChunk,
                                                       s - chunk.firstSampleInChunk, &before));
        }
        v.offset = chunkOffset + before;
        v.description = chunk.sampleDescriptionIndex;
        EXPECT_EQ(noErr, MediaSTGetSampleFlags(mh, s, 0xFFFFFFFF, &v.flags)) << s;
        out.push_back(v);
    }
    return out;
}

struct Chunk {
    int64_t offset;
    uint32_t samples;
    bool operator==(const Chunk&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Chunk& c) {
    return os << "{" << c.offset << ", " << c.samples << "}";
}
std::vector<Chunk> Chunks(ComponentInstance mh) {
    UInt32 count = 0;
    EXPECT_EQ(noErr, MediaSTGetNumChunks(mh, &count));
    std::vector<Chunk> out;
    for (UInt32 c = 1; c <= count; ++c) {
        STChunkInfo info{};
        SInt64 offset = 0;
        EXPECT_EQ(noErr, MediaSTChunkNumToChunkInfo(mh, c, &info));
        EXPECT_EQ(noErr, MediaSTGetChunkOffset64Size(mh, c, nullptr, &offset));
        out.push_back({offset, info.samplesPerChunk});
    }
    return out;
}

Bytes WriteStbl(ComponentInstance mh) {
    Handle out = NewHandle(0);
    Bytes bytes;
    {
        HandleAtomSink sink(out);
        AtomWriter w{&sink};
        EXPECT_EQ(noErr, MediaSTPutSampleTableAtom(mh, &w, nullptr));
        bytes.assign(*out, *out + GetHandleSize(out));
    }
    DisposeHandle(out);
    return bytes;
}

// The children of an 'stbl' atom, by type, with their payloads.
std::vector<std::pair<std::string, Bytes>> Children(const Bytes& stbl) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (size_t at = 8; at + 8 <= stbl.size();) {
        const uint32_t size = LoadBE32(stbl.data() + at);
        if (size < 8 || at + size > stbl.size()) break;
        out.emplace_back(std::string(reinterpret_cast<const char*>(stbl.data() + at + 4), 4),
                         Bytes(stbl.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               stbl.begin() + static_cast<std::ptrdiff_t>(at + size)));
        at += size;
    }
    return out;
}
bool HasChild(const Bytes& stbl, const std::string& type) {
    for (const auto& [t, payload] : Children(stbl))
        if (t == type) return true;
    return false;
}

class AddSamplesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(noErr, VistrelInitialize());
        handles = LiveHandleCount();
        instances = LiveComponentInstanceCount();
        mh = NewHandler();
        ASSERT_NE(nullptr, mh);
        desc = NewDescription("tst1");
    }
    void TearDown() override {
        DisposeHandle(desc);
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        if (movie) DisposeMovie(movie);
        EXPECT_EQ(instances, LiveComponentInstanceCount());
        EXPECT_EQ(handles, LiveHandleCount());
    }

    // A base handler on a media of its own, with one data reference (or none).
    ComponentInstance NewHandler(TimeScale scale = 600, bool withDataRef = true) {
        if (!movie) movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 0, 0, 0);
        Media media = NewTrackMedia(track, kBaseMediaHandlerSubType, scale, nullptr, 0);
        ComponentInstance ci = nullptr;
        EXPECT_EQ(noErr, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &ci));
        if (!ci) return nullptr;
        opened.push_back(ci);
        Handle ref = withDataRef ? NewHandle(4) : nullptr;
        if (ref) std::memcpy(*ref, "file", 4);
        EXPECT_EQ(noErr, MediaHandlerInit(ci, media, ref, kTestRefType));
        DisposeHandle(ref);
        EXPECT_EQ(noErr, MediaMediaTimeScaleChanged(ci, scale));
        return ci;
    }

    OSErr AddRefs(ComponentInstance ci, const std::vector<Ref>& refs, SInt16 flags = kSTAddNeverReuse,
                  TimeValue* time = nullptr, TimeValue* duration = nullptr, SInt32* used = nullptr,
                  Handle description = nullptr) {
        Bytes packed = Pack(refs);
        return static_cast<OSErr>(
            MediaSTAddSampleReferencesS64(ci, description ? description : desc, flags, time, duration, 0,
                                          static_cast<SInt32>(refs.size()) - 1, packed.data(), used));
    }
    OSErr AddTable(ComponentInstance ci, const HostTable& table, SInt16 flags = kSTAddNeverReuse,
                   SInt64* time = nullptr, SInt64* duration = nullptr, SInt64* used = nullptr) {
        return static_cast<OSErr>(
            MediaSTAddSampleTable(ci, desc, flags, time, duration, 1, table.entries(), table.get(), used));
    }
    ComponentInstance ReadBack(const Bytes& stbl) {
        ComponentInstance ci = NewHandler();
        MemoryAtomSource source(stbl.data(), stbl.size());
        AtomReader reader(source, 0, stbl.size());
        reader.position = 0;
        EXPECT_EQ(noErr, MediaSTGetSampleTableAtom(ci, &reader));
        return ci;
    }
    // The written table read back answers every query as the handler that built it.
    void ExpectSurvivesWriting(ComponentInstance built) {
        const Bytes stbl = WriteStbl(built);
        ComponentInstance again = ReadBack(stbl);
        EXPECT_EQ(Samples(built), Samples(again));
        EXPECT_EQ(Chunks(built), Chunks(again));
        UInt8 offsets[2] = {};
        SInt64 start[2] = {}, end[2] = {}, decode[2] = {}, shift[2] = {}, least[2] = {}, greatest[2] = {};
        ComponentInstance both[2] = {built, again};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(noErr, MediaSTGetTimeBoundaries(both[i], &offsets[i], &start[i], &end[i], &decode[i]));
            EXPECT_EQ(noErr,
                      MediaSTGetTimeBoundariesExtendedInfo(both[i], &shift[i], &least[i], &greatest[i]));
        }
        EXPECT_EQ(offsets[0], offsets[1]);
        EXPECT_EQ(start[0], start[1]);
        EXPECT_EQ(end[0], end[1]);
        EXPECT_EQ(decode[0], decode[1]);
        EXPECT_EQ(shift[0], shift[1]);
        UInt32 descriptions[2] = {};
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(noErr, MediaSTGetSampleDescriptionCnt(both[i], &descriptions[i]));
        ASSERT_EQ(descriptions[0], descriptions[1]);
        for (UInt32 d = 1; d <= descriptions[0]; ++d) {
            Handle a = nullptr, b = nullptr;
            ASSERT_EQ(noErr, MediaSTGetSampleDescription(built, d, &a));
            ASSERT_EQ(noErr, MediaSTGetSampleDescription(again, d, &b));
            ASSERT_EQ(GetHandleSize(a), GetHandleSize(b));
            // The private bytes never reach the file: the stored copies have none either.
            EXPECT_EQ(0, std::memcmp(*a, *b, static_cast<size_t>(GetHandleSize(a))));
        }
    }

    Movie movie = nullptr;
    ComponentInstance mh = nullptr;
    Handle desc = nullptr;
    std::vector<ComponentInstance> opened;
    size_t handles = 0, instances = 0;
};

// ---- Chunking ----

TEST_F(AddSamplesTest, ReferencesAreGroupedIntoChunksByContiguitySizeAndDuration) {
    struct Case {
        const char* name;
        std::vector<Ref> refs;
        SInt16 flags;
        SInt32 maxChunkSize;
        std::vector<Chunk> chunks;
    };
    const Case cases[] = {
        {"3 MB of 100-byte samples is split at the 1 MiB limit",
         {{0, 3000000, 1, 30000}},
         kSTAddNeverReuse,
         0,
         {{0, 10485}, {1048500, 10485}, {2097000, 9030}}},
        {"adjacent, small and short: one chunk",
         {{0, 1000, 20, 5}, {1000, 500, 20, 4}},
         kSTAddNeverReuse,
         0,
         {{0, 9}}},
        {"a one-byte gap: two chunks",
         {{0, 1000, 20, 5}, {1001, 500, 20, 4}},
         kSTAddNeverReuse,
         0,
         {{0, 5}, {1001, 4}}},
        {"a third of the time scale is too long (600 / 3 = 200)",
         {{0, 1000, 20, 5}, {1000, 500, 20, 5}},
         kSTAddNeverReuse,
         0,
         {{0, 5}, {1000, 5}}},
        {"more than 1,048,575 bytes together: two chunks",
         {{0, 1000000, 1, 1}, {1000000, 48576, 1, 1}},
         kSTAddNeverReuse,
         0,
         {{0, 1}, {1000000, 1}}},
        {"one chunk per reference",
         {{0, 100, 1, 1}, {100, 100, 1, 1}, {200, 100, 1, 1}},
         static_cast<SInt16>(kSTAddNeverReuse | kSTAddOneChunkPerEntry),
         0,
         {{0, 1}, {100, 1}, {200, 1}}},
        {"a maximum chunk size bounds joining and splitting, not the duration",
         {{0, 1000, 300, 1}, {1000, 1000, 300, 1}, {2000, 1000, 300, 1}, {3000, 5000, 1, 5}},
         kSTAddNeverReuse,
         2000,
         {{0, 2}, {2000, 1}, {3000, 2}, {5000, 2}, {7000, 1}}},
        {"bytes that are not whole samples end the chunk",
         {{0, 10, 1, 3}, {10, 9, 1, 3}},
         kSTAddNeverReuse,
         0,
         {{0, 3}, {10, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = NewHandler();
        if (c.maxChunkSize) {
            ASSERT_EQ(noErr, MediaSetPreferredChunkSize(ci, 0, c.maxChunkSize));
        }
        ASSERT_EQ(noErr, AddRefs(ci, c.refs, c.flags));
        EXPECT_EQ(c.chunks, Chunks(ci));
        // Every sample lies where its reference put it.
        const std::vector<SampleView> samples = Samples(ci);
        size_t s = 0;
        for (const Ref& r : c.refs)
            for (uint32_t k = 0; k < r.count; ++k, ++s) {
                ASSERT_LT(s, samples.size());
                EXPECT_EQ(r.offset + int64_t{r.size / r.count} * k, samples[s].offset);
                EXPECT_EQ(r.size / r.count, samples[s].size);
            }
        EXPECT_EQ(s, samples.size());
    }
}

TEST_F(AddSamplesTest, ChunkOffsetsPast4GiBWidenTheTableAndAreWrittenAsCo64) {
    constexpr int64_t k4G = int64_t{1} << 32;
    struct Case {
        const char* name;
        std::vector<Ref> refs;
        bool wide;
    };
    const Case cases[] = {
        {"below 4 GiB", {{0, 1000, 10, 10}, {k4G - 1000, 1000, 10, 1}}, false},
        {"a later reference past 4 GiB", {{0, 1000, 10, 10}, {k4G + 5, 1000, 10, 1}}, true},
        {"a split chunk of a reference that starts below", {{k4G - 1048576, 3000000, 1, 30000}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = NewHandler();
        ASSERT_EQ(noErr, AddRefs(ci, {c.refs[0]}));
        EXPECT_EQ(c.refs.size() > 1, T(ci)->stco != nullptr);
        for (size_t i = 1; i < c.refs.size(); ++i)
            ASSERT_EQ(noErr, AddRefs(ci, {c.refs[i]}));
        EXPECT_EQ(c.wide, T(ci)->co64 != nullptr);
        EXPECT_EQ(c.wide, T(ci)->stco == nullptr);
        const std::vector<SampleView> samples = Samples(ci);
        EXPECT_EQ(c.refs[0].offset, samples.front().offset);
        EXPECT_EQ(c.refs.back().offset + c.refs.back().size - c.refs.back().size / c.refs.back().count,
                  samples.back().offset);
        const Bytes stbl = WriteStbl(ci);
        EXPECT_EQ(c.wide, HasChild(stbl, "co64"));
        EXPECT_EQ(!c.wide, HasChild(stbl, "stco"));
        ExpectSurvivesWriting(ci);
    }
}

// ---- Sizes, sync samples, descriptions ----

TEST_F(AddSamplesTest, SampleSizesStayConstantUntilOneDiffers) {
    ASSERT_EQ(noErr, AddRefs(mh, {{0, 400, 10, 4}, {400, 100, 10, 1}}));
    EXPECT_EQ(100u, T(mh)->constantSampleSize);
    EXPECT_EQ(nullptr, T(mh)->stsz);
    ASSERT_EQ(noErr, AddRefs(mh, {{500, 70, 10, 1}}));
    EXPECT_EQ(0u, T(mh)->constantSampleSize);
    const std::vector<SampleView> samples = Samples(mh);
    ASSERT_EQ(6u, samples.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(100, samples[static_cast<size_t>(i)].size);
    EXPECT_EQ(70, samples[5].size);
    EXPECT_EQ(500, samples[5].offset);
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, SyncTableAppearsWithTheFirstFrameDifferenceSample) {
    ASSERT_EQ(noErr, AddRefs(mh, {{0, 300, 10, 3}}));
    EXPECT_EQ(nullptr, T(mh)->stss);
    UInt32 sync = 0;
    ASSERT_EQ(noErr, MediaSTNumSyncSamples(mh, &sync));
    EXPECT_EQ(3u, sync);
    EXPECT_FALSE(HasChild(WriteStbl(mh), "stss"));

    ASSERT_EQ(noErr, AddRefs(mh, {{300, 200, 10, 2, kNotSync}, {500, 100, 10, 1}}));
    ASSERT_NE(nullptr, T(mh)->stss);
    ASSERT_EQ(4, T(mh)->stssCount);
    const uint32_t* list = STTable<uint32_t>(T(mh)->stss);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 6}), std::vector<uint32_t>(list + 1, list + 5));
    const std::vector<SampleView> samples = Samples(mh);
    for (size_t s = 0; s < samples.size(); ++s)
        EXPECT_EQ(s == 3 || s == 4 ? kSTSampleFlagNotSync : 0u, samples[s].flags & kSTSampleFlagNotSync) << s;
    EXPECT_TRUE(HasChild(WriteStbl(mh), "stss"));
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, MediaOfOnlyFrameDifferenceSamplesHasNoSyncSampleAfterWriting) {
    ASSERT_EQ(noErr, AddRefs(mh, {{0, 200, 10, 2, kNotSync}}));
    UInt32 sync = 99;
    ASSERT_EQ(noErr, MediaSTNumSyncSamples(mh, &sync));
    EXPECT_EQ(0u, sync);
    const Bytes stbl = WriteStbl(mh);
    EXPECT_TRUE(HasChild(stbl, "stss"));  // empty, and authoritative
    ComponentInstance again = ReadBack(stbl);
    ASSERT_EQ(noErr, MediaSTNumSyncSamples(again, &sync));
    EXPECT_EQ(0u, sync);
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, EqualDescriptionsShareAnIndex) {
    struct Step {
        const char* name;
        std::string format;
        uint16_t dataRef;
        SInt32 index;
        bool appended;
    };
    const Step steps[] = {
        {"first", "tst1", 1, 1, true},
        {"data reference 0 reads as 1", "tst1", 0, 1, false},
        {"another format", "tst2", 1, 2, true},
        {"the first again", "tst1", 1, 1, false},
        {"another data reference", "tst1", 2, 3, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Handle d = NewDescription(step.format, step.dataRef);
        SInt32 index = 0;
        SInt16 dataRef = 0;
        const SInt32 before = T(mh)->stsdCount;
        ASSERT_EQ(noErr, MediaSTAddSampleDescription(mh, d, &index, &dataRef));
        EXPECT_EQ(step.index, index);
        EXPECT_EQ(step.dataRef ? step.dataRef : 1, dataRef);
        EXPECT_EQ(before + (step.appended ? 1 : 0), T(mh)->stsdCount);
        // The caller's copy names the table and its index; registering it again is direct.
        EXPECT_EQ(T(mh)->descriptionTag, LoadBE32(*d + kSTDescriptionTableIDOffset));
        EXPECT_EQ(index, LoadBE16(*d + kSTDescriptionIndexOffset));
        SInt32 again = 0;
        ASSERT_EQ(noErr, MediaSTAddSampleDescription(mh, d, &again, nullptr));
        EXPECT_EQ(index, again);
        DisposeHandle(d);
    }
    // A registered description changed afterwards is a new one, not the index it carries.
    Handle d = NewDescription("tst1");
    SInt32 index = 0;
    ASSERT_EQ(noErr, MediaSTAddSampleDescription(mh, d, &index, nullptr));
    std::memcpy(*d + 4, "tst9", 4);
    SInt32 changed = 0;
    ASSERT_EQ(noErr, MediaSTAddSampleDescription(mh, d, &changed, nullptr));
    EXPECT_EQ(4, changed);
    DisposeHandle(d);
    EXPECT_EQ(kErrNoSampleDescription, MediaSTAddSampleDescription(mh, nullptr, &index, nullptr));
    // A description registered with another table carries that table's identity: no match here.
    ComponentInstance other = NewHandler();
    Handle foreign = NewDescription("tst2");
    ASSERT_EQ(noErr, MediaSTAddSampleDescription(other, foreign, &index, nullptr));
    Handle otherFirst = NewDescription("oth1");
    ASSERT_EQ(noErr, MediaSTAddSampleDescription(other, otherFirst, &index, nullptr));
    DisposeHandle(otherFirst);
    ASSERT_EQ(noErr, MediaSTAddSampleDescription(mh, foreign, &index, nullptr));
    EXPECT_EQ(2, index);  // found by its bytes
    DisposeHandle(foreign);
}

}  // namespace
