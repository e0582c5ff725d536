// Adding samples to the sample-table base media handler, driven through the component
// manager as the movie toolbox and derived handlers drive it: sample descriptions, sample
// references, host sample tables, shadow syncs, grout, seal and the collision preflight. Media
// built this way are written as 'stbl', read back into a fresh handler and must answer every
// query as before; one is built from ffprobe's packet list of an ffmpeg file and must agree
// with ffprobe and with the file's own sample table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/json_lite.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/stbl_bytes.h"

namespace {

// Set in Ref::flags, it marks every sample of the run as a frame difference.
constexpr uint16_t kNotSync = 1;
constexpr OSType kTestRefType = FourCC("tRef");

// Reads the handler's private state directly. The cast is unchecked, so the instance must be a
// base handler; the derived one keeps other globals in its storage.
STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}
// The record is fetched again on each call, and the tests call T anew after an add instead of
// keeping the pointer, since an add may replace or grow what it refers to.
STSampleTable* T(ComponentInstance ci) {
    return STRecord(G(ci)->sampleTable);
}

// A run of equal samples. `size` is the whole run's bytes while `duration` is that of one sample:
// {0, 1000, 20, 5} is five samples of 200 bytes, each lasting 20 units, 100 units together.
struct Ref {
    int64_t offset;
    uint32_t size;
    int32_t duration;
    uint32_t count;
    uint16_t flags = 0;
};

// Lays the runs out back to back in the 64-bit reference format, kSTSampleReference64Size bytes
// each, which is what the add call takes as raw data.
Bytes Pack(const std::vector<Ref>& refs) {
    Bytes out(refs.size() * kSTSampleReference64Size);
    for (size_t i = 0; i < refs.size(); ++i)
        STStoreSampleReference64(
            out.data(), i, {refs[i].offset, refs[i].size, refs[i].duration, refs[i].count, refs[i].flags});
    return out;
}

// The caller owns the handle and must dispose of it, because TearDown compares the number of live
// handles.
Handle NewDescription(const std::string& format, uint16_t dataRef = 1, size_t size = 16) {
    const Bytes d = MakeDescription(format, dataRef, size);
    Handle h = NewHandle(static_cast<Size>(d.size()));
    std::memcpy(*h, d.data(), d.size());
    return h;
}

// One entry of a host sample table.
struct Row {
    // As in Ref, `size` covers the whole entry and `duration` one sample. `displayOffset` is added
    // to each sample's decode time to give the time it is shown, and may be negative.
    int64_t offset;
    uint32_t size;
    int64_t duration;
    int64_t displayOffset;
    uint32_t count;
    uint32_t flags = 0;
};

// Owns its table and releases it at the end of the scope, which is why it cannot be copied: two
// owners would release the same table twice.
class HostTable {
  public:
    explicit HostTable(const std::vector<Row>& rows, VYTimeScale scale = 600) {
        EXPECT_EQ(kErrNone, VYSampleTableCreateMutable(nullptr, scale, &table_));
        for (const Row& r : rows)
            EXPECT_EQ(kErrNone, VYSampleTableAddEntry(table_, r.offset, r.size, r.duration, r.displayOffset,
                                                   r.count, r.flags));
    }
    ~HostTable() { VYSampleTableRelease(table_); }
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;
    VYSampleTableRef get() const { return table_; }
    // This counts rows, not samples: a single row with a count of 3 is one entry. The add and
    // preflight calls take their range in entries.
    SInt64 entries() const { return VYSampleTableGetNumberOfEntries(table_); }

  private:
    VYMutableSampleTableRef table_ = nullptr;
};

// Everything the handler answers about one sample.
struct SampleView {
    int64_t decodeTime = 0, duration = 0, displayOffset = 0, displayTime = 0, displayDuration = 0;
    int64_t size = 0, offset = 0;
    uint32_t flags = 0, description = 0;
    SInt32 shadowSync = 0;
    // Comparing all fields lets a whole media be checked with one vector comparison. The printer
    // below leaves out shadowSync, so two views that differ only there print alike.
    bool operator==(const SampleView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SampleView& v) {
    return os << "{decode " << v.decodeTime << " dur " << v.duration << " off " << v.displayOffset
              << " shown " << v.displayTime << "+" << v.displayDuration << " size " << v.size << " at "
              << v.offset << " flags " << std::hex << v.flags << std::dec << " desc " << v.description << "}";
}

// Walks the media by sample number, from 1, using only the handler's queries and never its tables.
// It therefore gives the same kind of answer for a media that was built and for one read from a
// file, which is what ExpectSurvivesWriting relies on.
std::vector<SampleView> Samples(ComponentInstance mh) {
    UInt32 count = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSampleCount(mh, &count));
    std::vector<SampleView> out;
    for (UInt32 s = 1; s <= count; ++s) {
        SampleView v;
        STSampleTimeInfo info{};
        EXPECT_EQ(kErrNone, MediaSTSampleNumToDecodeTime(mh, s, &info)) << s;
        // The decode values are copied out before `info` is handed to the display query, which may
        // fill it again.
        v.decodeTime = info.decodeTime;
        v.duration = info.duration;
        v.displayOffset = info.displayOffset;
        EXPECT_EQ(kErrNone, MediaSTSampleNumToDisplayTime(mh, s, &info, &v.displayTime, &v.displayDuration))
            << s;
        EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, s, 1, &v.size)) << s;
        STChunkInfo chunk{};
        EXPECT_EQ(kErrNone, MediaSTSampleNumToChunkInfo(mh, s, &chunk)) << s;
        // No query gives a sample's offset directly, so it is the chunk's offset plus the sizes of
        // the samples before it in the chunk. The third 100-byte sample of a chunk at 1000 lies at
        // 1000 + 200 = 1200. The first sample has nothing before it and skips the size query.
        SInt64 chunkOffset = 0, before = 0;
        EXPECT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, chunk.chunkNumber, nullptr, &chunkOffset)) << s;
        if (s > chunk.firstSampleInChunk) {
            EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, chunk.firstSampleInChunk,
                                                       s - chunk.firstSampleInChunk, &before));
        }
        v.offset = chunkOffset + before;
        v.description = chunk.sampleDescriptionIndex;
        EXPECT_EQ(kErrNone, MediaSTGetSampleFlags(mh, s, 0xFFFFFFFF, &v.flags)) << s;
        EXPECT_EQ(kErrNone, MediaGetShadowSync(mh, static_cast<SInt32>(s), &v.shadowSync)) << s;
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
// Chunk numbers also count from 1. The result is in table order, so tests can compare it with a
// literal list of offsets and sample counts.
std::vector<Chunk> Chunks(ComponentInstance mh) {
    UInt32 count = 0;
    EXPECT_EQ(kErrNone, MediaSTGetNumChunks(mh, &count));
    std::vector<Chunk> out;
    for (UInt32 c = 1; c <= count; ++c) {
        STChunkInfo info{};
        SInt64 offset = 0;
        EXPECT_EQ(kErrNone, MediaSTChunkNumToChunkInfo(mh, c, &info));
        EXPECT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, c, nullptr, &offset));
        out.push_back({offset, info.samplesPerChunk});
    }
    return out;
}

Bytes WriteStbl(ComponentInstance mh) {
    // The handle starts empty and grows as the sink writes. It is dereferenced only after the
    // writing is done, since growing can move its block, and the inner scope ends the sink before
    // the handle is disposed of.
    Handle out = NewHandle(0);
    Bytes bytes;
    {
        HandleAtomSink sink(out);
        AtomWriter w{&sink};
        EXPECT_EQ(kErrNone, MediaSTPutSampleTableAtom(mh, &w, nullptr));
        bytes.assign(*out, *out + GetHandleSize(out));
    }
    DisposeHandle(out);
    return bytes;
}

// The children of an 'stbl' atom, by type, with their payloads.
std::vector<std::pair<std::string, Bytes>> Children(const Bytes& stbl) {
    std::vector<std::pair<std::string, Bytes>> out;
    // The walk starts at 8 to step over the 'stbl' header itself. An atom's size includes its own
    // 8-byte header, so a child of size 20 has 12 bytes of payload.
    for (size_t at = 8; at + 8 <= stbl.size();) {
        const uint32_t size = LoadBE32(stbl.data() + at);
        // A size below 8 would make the walk stand still or land inside a header, and one past the
        // end would read outside the buffer. Either ends the walk with the children found so far.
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

// ---- A derived handler stacked on the base ----
//
// It answers the two selectors only derived handlers implement: the reuse policy (1, never
// reuse, for descriptions of format 'nreu') and the size adjustment kind (0: sizes are then
// adjusted through MediaSTAdjustSizeOfSamples, which it answers with twice the size for
// format 'dbl2'). Everything else goes to the base; every selector it sees is logged.
constexpr OSType kNoReuseFormat = FourCC("nreu");
constexpr OSType kDoubleSizeFormat = FourCC("dbl2");

// The hook is a plain function given as a template argument and has no access to the fixture, so
// the running test publishes its log here. It is null between tests, and the hook then logs
// nothing.
std::vector<SInt16>* gSeen = nullptr;

template <class A>
A Arg(const ComponentParameters* p, size_t i) {
    // The caller names the type the selector declares at that position; nothing checks it against
    // what the slot really holds.
    return FromComponentSlot<A>(p->params[i]);
}

// The format code is at byte 4 of a description, after its 32-bit size. A missing or shorter
// description gives 0, which matches neither of the two special formats. The handle stays the
// handler's and is not disposed of here.
OSType FormatOf(ComponentInstance base, UInt32 index) {
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(base, index, &d) != kErrNone || !d || GetHandleSize(d) < 8) return 0;
    return LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4);
}

// An empty result means the call was not handled here and goes on to the base. The questions the
// hook asks itself are put to g->base, so they neither come back through the hook nor show up in
// the log.
std::optional<VYStatus> DerivedHook(StackedMediaGlobals* g, ComponentParameters* p) {
    if (gSeen) gSeen->push_back(p->what);
    switch (p->what) {
        case kMediaSTGetSampleReusePolicySelect:
            *Arg<UInt32*>(p, 1) = FormatOf(g->base, Arg<UInt32>(p, 0)) == kNoReuseFormat ? 1 : 0;
            return kErrNone;
        case kMediaSTGetSampleQuantaAdjustmentSelect:
            *Arg<UInt32*>(p, 1) = 0;
            return kErrNone;
        case kMediaSTAdjustSizeOfSamplesSelect: {
            // Its media have one description each: the last one registered decides.
            UInt32 count = 0;
            // Indexes count from 1, so the count is also the index of the last description.
            MediaSTGetSampleDescriptionCnt(g->base, &count);
            const UInt32 size = Arg<UInt32>(p, 2);
            *Arg<UInt32*>(p, 3) = FormatOf(g->base, count) == kDoubleSizeFormat ? 2 * size : size;
            return kErrNone;
        }
        default:
            return std::nullopt;
    }
}

// Each test starts with one base handler, `mh`, and a plain description, `desc`. Handlers made by
// NewHandler are recorded in `opened` and closed by TearDown, so tests do not close them. Any
// handle a test creates itself must be disposed of by that test.
class AddSamplesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        derived =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tDrv"), FourCC("test"), 0, 0},
                                        StackedMediaEntry<DerivedHook>,
                                        "Derived",
                                        nullptr,
                                        0x00010000});
        gSeen = &seen;
        // The baselines are taken after the toolbox is initialised and the derived component
        // registered, but before the first handler and description exist. TearDown must get back
        // to exactly these numbers.
        handles = LiveHandleCount();
        instances = LiveComponentInstanceCount();
        mh = NewHandler();
        ASSERT_NE(nullptr, mh);
        desc = NewDescription("tst1");
    }
    void TearDown() override {
        // The handlers were initialised with media of the movie, so they are closed before it is
        // disposed of. The counts are read only after that, while the component is still
        // registered, as it was when the baselines were taken.
        DisposeHandle(desc);
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        if (movie) DisposeMovie(movie);
        EXPECT_EQ(instances, LiveComponentInstanceCount());
        EXPECT_EQ(handles, LiveHandleCount());
        UnregisterComponent(derived);
        gSeen = nullptr;
    }

    // A base handler (or the derived one) on a media of its own, with one data reference (or none).
    ComponentInstance NewHandler(VYTimeScale scale = 600, bool withDataRef = true,
                                 OSType subType = kBaseMediaHandlerSubType) {
        // One movie is made on first use and shared by all handlers of the test, while each
        // handler gets a track and media of its own.
        if (!movie) movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 0, 0, 0);
        Media media = NewTrackMedia(track, kBaseMediaHandlerSubType, scale, nullptr, 0);
        ComponentInstance ci = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, subType, &ci));
        if (!ci) return nullptr;
        opened.push_back(ci);
        // The reference is passed to MediaHandlerInit and disposed of straight after, so the
        // fixture keeps nothing to clean up. Without one, the handler gets null and has no data
        // reference to add samples to.
        Handle ref = withDataRef ? NewHandle(4) : nullptr;
        if (ref) std::memcpy(*ref, "file", 4);
        EXPECT_EQ(kErrNone, MediaHandlerInit(ci, media, ref, kTestRefType));
        DisposeHandle(ref);
        // The scale has to be set before samples are added, because the limit on a chunk's
        // duration is derived from it: a third of the scale, 200 units at 600.
        EXPECT_EQ(kErrNone, MediaMediaTimeScaleChanged(ci, scale));
        return ci;
    }

    // The default flag keeps tests about chunking or sizes from being answered with samples that
    // are already there; tests about reuse pass 0 or another flag. A null description stands for
    // the fixture's own.
    VYStatus AddRefs(ComponentInstance ci, const std::vector<Ref>& refs, SInt16 flags = kSTAddNeverReuse,
                  TimeValue* time = nullptr, TimeValue* duration = nullptr, SInt32* used = nullptr,
                  Handle description = nullptr) {
        // The call takes the first and last reference as zero-based indexes, so n references are
        // passed as 0 to n - 1. At least one is needed for a valid range.
        Bytes packed = Pack(refs);
        return static_cast<VYStatus>(
            MediaSTAddSampleReferencesS64(ci, description ? description : desc, flags, time, duration, 0,
                                          static_cast<SInt32>(refs.size()) - 1, packed.data(), used));
    }
    // Unlike the reference call, this one takes a first entry counted from 1 and a number of
    // entries.
    VYStatus AddTable(ComponentInstance ci, const HostTable& table, SInt16 flags = kSTAddNeverReuse,
                   SInt64* time = nullptr, SInt64* duration = nullptr, SInt64* used = nullptr) {
        return static_cast<VYStatus>(
            MediaSTAddSampleTable(ci, desc, flags, time, duration, 1, table.entries(), table.get(), used));
    }
    // The bytes are read into a new handler, so nothing of the handler that wrote them can help
    // with the answers. The reader starts at position 0, the header of the 'stbl' atom itself.
    ComponentInstance ReadBack(const Bytes& stbl) {
        ComponentInstance ci = NewHandler();
        MemoryAtomSource source(stbl.data(), stbl.size());
        AtomReader reader(source, 0, stbl.size());
        reader.position = 0;
        EXPECT_EQ(kErrNone, MediaSTGetSampleTableAtom(ci, &reader));
        return ci;
    }
    void RebuildFromPackets(const std::string& movies, const std::string& name);
    // The written table read back answers every query as the handler that built it.
    void ExpectSurvivesWriting(ComponentInstance built) {
        // Writing is checked through the answers rather than the bytes, so a table may be stored
        // differently as long as every sample and chunk reads the same.
        const Bytes stbl = WriteStbl(built);
        ComponentInstance again = ReadBack(stbl);
        EXPECT_EQ(Samples(built), Samples(again));
        EXPECT_EQ(Chunks(built), Chunks(again));
        UInt8 offsets[2] = {};
        SInt64 start[2] = {}, end[2] = {}, decode[2] = {}, shift[2] = {}, least[2] = {}, greatest[2] = {};
        // Index 0 is the handler that built the media and index 1 the one that read it back, in
        // all the arrays here.
        ComponentInstance both[2] = {built, again};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(kErrNone, MediaSTGetTimeBoundaries(both[i], &offsets[i], &start[i], &end[i], &decode[i]));
            EXPECT_EQ(kErrNone,
                      MediaSTGetTimeBoundariesExtendedInfo(both[i], &shift[i], &least[i], &greatest[i]));
        }
        EXPECT_EQ(offsets[0], offsets[1]);
        EXPECT_EQ(start[0], start[1]);
        EXPECT_EQ(end[0], end[1]);
        EXPECT_EQ(decode[0], decode[1]);
        EXPECT_EQ(shift[0], shift[1]);
        UInt32 descriptions[2] = {};
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(kErrNone, MediaSTGetSampleDescriptionCnt(both[i], &descriptions[i]));
        // The counts must agree before the loop, which uses the first one to index the
        // descriptions of both handlers.
        ASSERT_EQ(descriptions[0], descriptions[1]);
        for (UInt32 d = 1; d <= descriptions[0]; ++d) {
            Handle a = nullptr, b = nullptr;
            ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(built, d, &a));
            ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(again, d, &b));
            ASSERT_EQ(GetHandleSize(a), GetHandleSize(b));
            // The private bytes never reach the file: the stored copies have none either.
            EXPECT_EQ(0, std::memcmp(*a, *b, static_cast<size_t>(GetHandleSize(a))));
        }
    }

    Movie movie = nullptr;
    ComponentInstance mh = nullptr;
    Handle desc = nullptr;
    std::vector<ComponentInstance> opened;
    Component derived = nullptr;
    std::vector<SInt16> seen;
    size_t handles = 0, instances = 0;
};

// ---- Chunking ----

TEST_F(AddSamplesTest, ReferencesAreGroupedIntoChunksByContiguitySizeAndDuration) {
    // Each case gives the references of one add and the chunks they must end up in. A run joins
    // the chunk before it only when it starts where that chunk ends and both the bytes and the
    // duration of the two together stay within their limits.
    struct Case {
        const char* name;
        std::vector<Ref> refs;
        SInt16 flags;
        SInt32 maxChunkSize;
        std::vector<Chunk> chunks;
    };
    // In the first case 1,048,575 / 100 gives 10,485 whole samples a chunk, so chunks start at 0,
    // 1,048,500 and 2,097,000 and the last holds 30,000 - 20,970 = 9,030. On duration, 5 x 20 + 4
    // x 20 = 180 stays below 200 and joins, while 5 x 20 + 5 x 20 = 200 does not. On bytes,
    // 1,000,000 + 48,576 is one more than the limit.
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
    // With a maximum of 2000, the first two references fill a chunk exactly although they last 600
    // units; the third would make 3000 and stands alone. The last reference, five samples of 1000
    // bytes, is split into 2, 2 and 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A handler of its own keeps a case from joining onto the last chunk of the case before.
        ComponentInstance ci = NewHandler();
        // Zero leaves the default limits in place. The size has to be set before the add, which
        // consults it while grouping.
        if (c.maxChunkSize) {
            ASSERT_EQ(kErrNone, MediaSetPreferredChunkSize(ci, 0, c.maxChunkSize));
        }
        ASSERT_EQ(kErrNone, AddRefs(ci, c.refs, c.flags));
        EXPECT_EQ(c.chunks, Chunks(ci));
        // Every sample lies where its reference put it.
        const std::vector<SampleView> samples = Samples(ci);
        size_t s = 0;
        // Offsets are derived from chunk starts and sample sizes, so wrong grouping would show
        // here. In the last case 10 bytes in 3 samples make 3 bytes each and end at 9; a run at 10
        // joined to them would be placed at 9, so it needs a chunk of its own.
        for (const Ref& r : c.refs)
            for (uint32_t k = 0; k < r.count; ++k, ++s) {
                ASSERT_LT(s, samples.size());
                EXPECT_EQ(r.offset + int64_t{r.size / r.count} * k, samples[s].offset);
                EXPECT_EQ(r.size / r.count, samples[s].size);
            }
        EXPECT_EQ(s, samples.size());
    }
}

// The 32-bit offset table is used until a chunk starts beyond its range; then all offsets move to
// the 64-bit table and the narrow one goes. Only the start of a chunk counts, not where its bytes
// end.
TEST_F(AddSamplesTest, ChunkOffsetsPast4GiBWidenTheTableAndAreWrittenAsCo64) {
    constexpr int64_t k4G = int64_t{1} << 32;
    struct Case {
        const char* name;
        std::vector<Ref> refs;
        bool wide;
    };
    // The first case ends exactly at 4 GiB but starts 1000 bytes below, so it stays narrow. In the
    // last, chunks of 1,048,500 bytes start 1,048,576 below, 76 below and 1,048,424 above the
    // boundary, so the third one forces the wide table.
    const Case cases[] = {
        {"below 4 GiB", {{0, 1000, 10, 10}, {k4G - 1000, 1000, 10, 1}}, false},
        {"a later reference past 4 GiB", {{0, 1000, 10, 10}, {k4G + 5, 1000, 10, 1}}, true},
        {"a split chunk of a reference that starts below", {{k4G - 1048576, 3000000, 1, 30000}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = NewHandler();
        ASSERT_EQ(kErrNone, AddRefs(ci, {c.refs[0]}));
        // After the first reference alone, the cases with two references are still narrow. The one
        // with a single reference is wide already, because its own split crosses the boundary.
        EXPECT_EQ(c.refs.size() > 1, T(ci)->stco != nullptr);
        for (size_t i = 1; i < c.refs.size(); ++i)
            ASSERT_EQ(kErrNone, AddRefs(ci, {c.refs[i]}));
        EXPECT_EQ(c.wide, T(ci)->co64 != nullptr);
        EXPECT_EQ(c.wide, T(ci)->stco == nullptr);
        const std::vector<SampleView> samples = Samples(ci);
        // The last sample starts one sample size before the end of its reference: in the split
        // case 3,000,000 - 100 = 2,999,900 bytes after the start.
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
    // Both runs have samples of 100 bytes, 400 / 4 and 100 / 1, so one number describes them all
    // and no size table exists.
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 400, 10, 4}, {400, 100, 10, 1}}));
    EXPECT_EQ(100u, T(mh)->constantSampleSize);
    EXPECT_EQ(nullptr, T(mh)->stsz);
    // A 70-byte sample makes the table necessary. The constant becomes 0, and the five earlier
    // samples must get entries of their own or their size would be lost.
    ASSERT_EQ(kErrNone, AddRefs(mh, {{500, 70, 10, 1}}));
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
    // Without a sync table every sample counts as a sync sample, so three are reported although
    // nothing is stored or written.
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 300, 10, 3}}));
    EXPECT_EQ(nullptr, T(mh)->stss);
    UInt32 sync = 0;
    ASSERT_EQ(kErrNone, MediaSTNumSyncSamples(mh, &sync));
    EXPECT_EQ(3u, sync);
    EXPECT_FALSE(HasChild(WriteStbl(mh), "stss"));

    // Samples 4 and 5 are frame differences and 6 is a sync sample again. The new table must also
    // name samples 1 to 3, added before it existed; leaving them out would turn them into frame
    // differences.
    ASSERT_EQ(kErrNone, AddRefs(mh, {{300, 200, 10, 2, kNotSync}, {500, 100, 10, 1}}));
    ASSERT_NE(nullptr, T(mh)->stss);
    ASSERT_EQ(4, T(mh)->stssCount);
    // Entry 0 of the in-memory list is not used, so the four sample numbers are entries 1 to 4.
    const uint32_t* list = STTable<uint32_t>(T(mh)->stss);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 6}), std::vector<uint32_t>(list + 1, list + 5));
    const std::vector<SampleView> samples = Samples(mh);
    for (size_t s = 0; s < samples.size(); ++s)
        EXPECT_EQ(s == 3 || s == 4 ? kSTSampleFlagNotSync : 0u, samples[s].flags & kSTSampleFlagNotSync) << s;
    EXPECT_TRUE(HasChild(WriteStbl(mh), "stss"));
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, MediaOfOnlyFrameDifferenceSamplesHasNoSyncSampleAfterWriting) {
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 200, 10, 2, kNotSync}}));
    // The start value of 99 shows that the 0 checked below was really written by the call.
    UInt32 sync = 99;
    ASSERT_EQ(kErrNone, MediaSTNumSyncSamples(mh, &sync));
    EXPECT_EQ(0u, sync);
    const Bytes stbl = WriteStbl(mh);
    EXPECT_TRUE(HasChild(stbl, "stss"));  // empty, and authoritative
    // An empty sync table and a missing one mean opposite things: no sample is a sync sample, or
    // all are. If the empty table were dropped on writing, both samples would come back as sync
    // samples.
    ComponentInstance again = ReadBack(stbl);
    ASSERT_EQ(kErrNone, MediaSTNumSyncSamples(again, &sync));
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
    // Format and data reference both take part in the comparison, so "tst1" with data reference 2
    // is a third description. The steps run on one table in this order, and each expected index
    // depends on the steps before it.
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
        ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(mh, d, &index, &dataRef));
        EXPECT_EQ(step.index, index);
        EXPECT_EQ(step.dataRef ? step.dataRef : 1, dataRef);
        EXPECT_EQ(before + (step.appended ? 1 : 0), T(mh)->stsdCount);
        // The caller's copy names the table and its index; registering it again is direct.
        EXPECT_EQ(T(mh)->descriptionTag, LoadBE32(*d + kSTDescriptionTableIDOffset));
        // Together with the tag checked above, this lets a description that comes back be matched
        // by table and index rather than searched for.
        EXPECT_EQ(index, LoadBE16(*d + kSTDescriptionIndexOffset));
        SInt32 again = 0;
        ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(mh, d, &again, nullptr));
        EXPECT_EQ(index, again);
        DisposeHandle(d);
    }
    // A registered description changed afterwards is a new one, not the index it carries.
    Handle d = NewDescription("tst1");
    // The table now holds three descriptions, so one that counts as new must get index 4.
    SInt32 index = 0;
    ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(mh, d, &index, nullptr));
    // Only the format changes; the tag and index written by the registration stay. The index may
    // thus be used only if the bytes still match, or samples would be filed under the old format.
    std::memcpy(*d + 4, "tst9", 4);
    SInt32 changed = 0;
    ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(mh, d, &changed, nullptr));
    EXPECT_EQ(4, changed);
    DisposeHandle(d);
    EXPECT_EQ(kErrNoSampleDescription, MediaSTAddSampleDescription(mh, nullptr, &index, nullptr));
    // A description registered with another table carries that table's identity: no match here.
    ComponentInstance other = NewHandler();
    // In the other table this description gets index 1, while the equal one here has index 2. An
    // index taken over without comparing the tag would give the wrong description.
    Handle foreign = NewDescription("tst2");
    ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(other, foreign, &index, nullptr));
    Handle otherFirst = NewDescription("oth1");
    ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(other, otherFirst, &index, nullptr));
    DisposeHandle(otherFirst);
    ASSERT_EQ(kErrNone, MediaSTAddSampleDescription(mh, foreign, &index, nullptr));
    EXPECT_EQ(2, index);  // found by its bytes
    DisposeHandle(foreign);
}

// ---- Reuse ----

TEST_F(AddSamplesTest, AddingTheSameReferencesAgainReturnsTheirTime) {
    // The runs last 10 x 10 and 5 x 10 units, 150 together, and follow one sample of 10 units, so
    // they start at 10. `used` counts references, not samples.
    const std::vector<Ref> refs = {{0, 1000, 10, 10}, {1000, 500, 10, 5, kNotSync}};
    TimeValue time = -1, duration = -1;
    SInt32 used = 0;
    ASSERT_EQ(kErrNone, AddRefs(mh, {{5000, 100, 10, 1}}, 0, &time));
    ASSERT_EQ(kErrNone, AddRefs(mh, refs, 0, &time, &duration, &used));
    EXPECT_EQ(10, time);
    EXPECT_EQ(150, duration);
    EXPECT_EQ(2, used);
    const std::vector<SampleView> before = Samples(mh);
    const Bytes stbl = WriteStbl(mh);
    // The variables are reset so that the same values as before can only come from the second
    // call.
    time = duration = -1;
    used = 0;
    ASSERT_EQ(kErrNone, AddRefs(mh, refs, 0, &time, &duration, &used));
    EXPECT_EQ(10, time);
    EXPECT_EQ(150, duration);
    EXPECT_EQ(2, used);
    EXPECT_EQ(before, Samples(mh));
    EXPECT_EQ(stbl, WriteStbl(mh));
    // Never reusing appends them once more; insisting on reuse of new data fails.
    ASSERT_EQ(kErrNone, AddRefs(mh, refs, kSTAddNeverReuse, &time));
    // The first copy occupies 10 to 160, so the appended one starts at 160.
    EXPECT_EQ(160, time);
    EXPECT_EQ(before.size() + 15, Samples(mh).size());
    // With the must-reuse flag, data that is not in the media is refused instead of added. The
    // second call names samples that are there but passes no place for their time, and it is
    // refused as well.
    EXPECT_EQ(kErrCantReuseSamples, AddRefs(mh, {{9000, 100, 10, 1}}, kSTAddMustReuse, &time));
    EXPECT_EQ(kErrCantReuseSamples, AddRefs(mh, {{0, 1000, 10, 10}}, kSTAddMustReuse, nullptr));
}

TEST_F(AddSamplesTest, ReuseFindsRunsAcrossChunksAndEndsBeforeSyncSamples) {
    // Two chunks back to back (together they would last too long for one).
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 1000, 15, 10}, {1000, 1000, 15, 10}}));
    // Each run lasts 10 x 15 = 150 units, and 300 is over the limit of 200. A reused run may
    // therefore have to continue from one chunk into the next.
    ASSERT_EQ(2u, Chunks(mh).size());
    // Samples 21-23 at 2000..2300: sync, frame difference, frame difference.
    ASSERT_EQ(kErrNone,
              AddRefs(mh, {{2000, 100, 10, 1}, {2100, 100, 10, 1, kNotSync}, {2200, 100, 10, 1, kNotSync}}));
    struct Case {
        const char* name;
        std::vector<Ref> refs;
        TimeValue time;  // -1: nothing reused, all appended
        SInt32 used;
    };
    // A start in the middle is found by sample: byte 500 is the sixth 100-byte sample, shown at 5
    // x 15 = 75. If only the first references are found, `used` says how many, and nothing is
    // appended. When the first one left over is a frame difference, the reused part is cut back to
    // before a sync reference, so that the rest begins with the sync sample it depends on.
    const Case cases[] = {
        {"one run over both chunks", {{0, 2000, 15, 20}}, 0, 1},
        {"a run starting inside a chunk", {{500, 1000, 15, 10}}, 75, 1},
        {"a prefix followed by a sync reference",
         {{2000, 100, 10, 1}, {2100, 100, 10, 1, kNotSync}, {9000, 100, 10, 1}},
         300,
         2},
        {"a prefix followed by a frame difference is cut back to before a sync one",
         {{1000, 1000, 15, 10},
          {2000, 100, 10, 1},
          {2100, 100, 10, 1, kNotSync},
          {9000, 100, 10, 1, kNotSync}},
         150,
         1},
        {"nothing left once the cut reaches the first reference",
         {{2000, 100, 10, 1}, {2100, 100, 10, 1, kNotSync}, {9000, 100, 10, 1, kNotSync}},
         -1,
         3},
        {"a second reference found elsewhere ends the prefix", {{0, 100, 15, 1}, {2000, 100, 10, 1}}, 0, 1},
        {"found elsewhere, before a frame difference",
         {{0, 100, 15, 1}, {2100, 100, 10, 1, kNotSync}},
         -1,
         2},
        {"another duration is another sample", {{0, 1000, 16, 10}}, -1, 1},
        {"another sync state is another sample", {{2000, 100, 10, 1, kNotSync}}, -1, 1},
        {"the bytes must start a sample", {{50, 100, 15, 1}}, -1, 1},
    };
    // All cases work on the same media, and those with time -1 append to it. A later case can
    // therefore find samples added by an earlier one, so changing the order or inserting a case
    // can change the answers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t samplesBefore = Samples(mh).size();
        // Appended samples start at the old decode end, which has to be read before the add.
        const int64_t end = T(mh)->decodeDuration;
        TimeValue time = -5;
        SInt32 used = 0;
        ASSERT_EQ(kErrNone, AddRefs(mh, c.refs, 0, &time, nullptr, &used));
        EXPECT_EQ(c.used, used);
        if (c.time >= 0) {
            EXPECT_EQ(c.time, time);
            EXPECT_EQ(samplesBefore, Samples(mh).size());
        } else {
            EXPECT_EQ(end, time);
            EXPECT_GT(Samples(mh).size(), samplesBefore);
        }
    }
}

TEST_F(AddSamplesTest, ADerivedHandlersPolicyAndSizeAdjustmentAreHeard) {
    // This handler sits on top of the base, so the test shows that the base asks the topmost
    // handler for its policy and sizes instead of answering them itself.
    ComponentInstance ci = NewHandler(600, true, FourCC("tDrv"));
    Handle noReuse = NewDescription("nreu");
    const std::vector<Ref> refs = {{0, 100, 10, 1}};
    TimeValue time = -1;
    ASSERT_EQ(kErrNone, AddRefs(ci, refs, 0, &time, nullptr, nullptr, noReuse));
    // Every inner call of the add went to the derived handler first.
    for (SInt16 s : {kMediaSTAddSampleDescriptionSelect, kMediaGetDataRefBlobCountSelect,
                     kMediaSTGetSampleQuantaAdjustmentSelect, kMediaSTGetSampleReusePolicySelect,
                     kMediaSTAdjustSizeOfSamplesSelect, kMediaCCIncreaseChunkCacheSelect,
                     kMediaSTGetCachedMinMaxOffsetsSelect, kMediaGetPreferredChunkSizeSelect})
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), s)) << std::hex << s;
    // Policy 1: flags 0 never reuse; other flags do not ask the policy.
    ASSERT_EQ(kErrNone, AddRefs(ci, refs, 0, &time, nullptr, nullptr, noReuse));
    // The format "nreu" makes the policy 1, so the same reference was added again after the first
    // one, at 10.
    EXPECT_EQ(10, time);
    // With any flag set, the policy is not consulted and the existing sample at 0 is found. The
    // media keeps its two samples.
    ASSERT_EQ(kErrNone, AddRefs(ci, refs, kSTAddOneChunkPerEntry, &time, nullptr, nullptr, noReuse));
    EXPECT_EQ(0, time);
    UInt32 samples = 0;
    ASSERT_EQ(kErrNone, MediaSTGetSampleCount(ci, &samples));
    EXPECT_EQ(2u, samples);
    DisposeHandle(noReuse);

    // Sizes the derived handler doubles: runs join where the doubled bytes end.
    ComponentInstance doubled = NewHandler(600, true, FourCC("tDrv"));
    Handle twice = NewDescription("dbl2");
    // Each 100-byte reference counts as 200 bytes. The first ends at 200 and the second joins it
    // there; together they end at 400, so the third, at 300, does not follow on and starts a new
    // chunk.
    ASSERT_EQ(kErrNone, AddRefs(doubled, {{0, 100, 10, 1}, {200, 100, 10, 1}, {300, 100, 10, 1}},
                             kSTAddNeverReuse, nullptr, nullptr, nullptr, twice));
    EXPECT_EQ((std::vector<Chunk>{{0, 2}, {300, 1}}), Chunks(doubled));
    DisposeHandle(twice);
}

// ---- Checks and failures ----

TEST_F(AddSamplesTest, BadReferencesAndStatesAreRefusedWithoutChangingTheTable) {
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 100, 10, 1}}));
    const Bytes before = WriteStbl(mh);
    struct Case {
        const char* name;
        Ref ref;
        VYStatus status;
    };
    // Where two things are wrong, the duration is reported first, as the case with a negative
    // duration and no bytes shows. Three bytes for four samples make a size of 0 after the
    // whole-number division, which is refused like no bytes at all.
    const Case cases[] = {
        {"no bytes", {100, 0, 10, 1}, kErrParam},
        {"no samples", {100, 100, 10, 0}, kErrParam},
        {"no duration", {100, 100, 0, 1}, kErrInvalidDuration},
        {"negative duration, no bytes", {100, 0, -1, 1}, kErrInvalidDuration},
        {"samples of less than a byte", {100, 3, 10, 4}, kErrParam},
        {"an offset beyond 63 bits", {-1, 100, 10, 1}, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeValue time = 0;
        // The bad reference comes second, behind a good one. An add that stored references as it
        // checked them would leave the good one behind, and the comparison below would see it.
        EXPECT_EQ(c.status, AddRefs(mh, {{200, 100, 10, 1}, c.ref}, 0, &time));
        EXPECT_EQ(before, WriteStbl(mh));
    }
    // These calls go around AddRefs, which cannot express them: a range whose first index is
    // behind its last, then a null pointer for the data.
    Bytes packed = Pack({{200, 100, 10, 1}});
    EXPECT_EQ(kErrParam,
              MediaSTAddSampleReferencesS64(mh, desc, 0, nullptr, nullptr, 1, 0, packed.data(), nullptr));
    EXPECT_EQ(kErrParam,
              MediaSTAddSampleReferencesS64(mh, desc, 0, nullptr, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(kErrParam, CallComponent(mh, kMediaSTAddSampleReferenceSelect));

    // A media without data references, and a locked one.
    ComponentInstance bare = NewHandler(600, false);
    EXPECT_EQ(kErrNoDefaultDataRef, AddRefs(bare, {{0, 100, 10, 1}}));
    // The lock covers every kind of change: references, shadow syncs, descriptions and host tables
    // each give the same status. It is released before the comparison at the end, which shows that
    // none of them left a trace.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateLock, 1, 0));
    EXPECT_EQ(kErrMediaLocked, AddRefs(mh, {{200, 100, 10, 1}}));
    EXPECT_EQ(kErrMediaLocked, MediaSetShadowSync(mh, 2, 1));
    SInt32 index = 0;
    EXPECT_EQ(kErrMediaLocked, MediaSTAddSampleDescription(mh, desc, &index, nullptr));
    HostTable table({{200, 100, 10, 0, 1}});
    EXPECT_EQ(kErrMediaLocked, AddTable(mh, table));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateLock, 0, 0));
    EXPECT_EQ(before, WriteStbl(mh));

    // References carry no display offsets: a media that has some refuses them.
    ComponentInstance shifted = NewHandler();
    // An offset of 20 on a single sample is enough for the media to refuse the reference call from
    // then on; the host table call can still carry offsets.
    HostTable offsets({{0, 100, 10, 20, 1}});
    ASSERT_EQ(kErrNone, AddTable(shifted, offsets));
    EXPECT_EQ(kErrDisplayOffsetsIn32BitCall, AddRefs(shifted, {{100, 100, 10, 1}}));
}

TEST_F(AddSamplesTest, AnAddThatCannotGrowATableLeavesTheTableAsItWas) {
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 100, 10, 1}, {100, 100, 10, 1, kNotSync}}));
    ASSERT_NE(nullptr, T(mh)->stss);
    const Bytes before = WriteStbl(mh);
    const std::vector<SampleView> samples = Samples(mh);
    // A locked handle cannot grow past its block: the sync list fails after the time, chunk
    // and offset tables have grown and a size table has been made.
    std::vector<Ref> many;
    // The references lie 200 bytes apart but hold only 70, so each needs a chunk of its own. Their
    // size differs from the 100 bytes so far, and all are sync samples, so the size and sync
    // tables would have to grow too.
    for (int i = 0; i < 300; ++i)
        many.push_back({1000 + 200 * i, 70, 10, 1});
    HLock(T(mh)->stss);
    EXPECT_EQ(kErrMemFull, AddRefs(mh, many));
    HUnlock(T(mh)->stss);
    EXPECT_EQ(before, WriteStbl(mh));
    EXPECT_EQ(samples, Samples(mh));
    // The size table made during the failed add has to be gone and the constant back at 100, not
    // just the sample count restored.
    EXPECT_EQ(nullptr, T(mh)->stsz);
    EXPECT_EQ(100u, T(mh)->constantSampleSize);
    // The same add succeeds once the handle can grow, so the failed attempt left nothing that
    // stands in its way: 2 + 300 samples.
    ASSERT_EQ(kErrNone, AddRefs(mh, many));
    EXPECT_EQ(302u, Samples(mh).size());
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, ConvenienceFormAddsEveryReference) {
    // This form takes a number of references instead of a range, and adds them under the
    // description with no flags to pass.
    Bytes packed = Pack({{0, 100, 10, 1}, {100, 100, 10, 1, kNotSync}, {500, 200, 10, 2}});
    ASSERT_EQ(kErrNone, AddRefs(mh, {{9000, 100, 10, 1}}));
    TimeValue time = -1;
    ASSERT_EQ(kErrNone, MediaSTAddSampleReferences64(mh, desc, 3, packed.data(), &time));
    EXPECT_EQ(10, time);
    const std::vector<SampleView> samples = Samples(mh);
    ASSERT_EQ(5u, samples.size());
    EXPECT_EQ(100, samples[2].offset);
    EXPECT_EQ(kSTSampleFlagNotSync, samples[2].flags & kSTSampleFlagNotSync);
    // The third reference holds two samples in 200 bytes, so the last one lies at 500 + 100.
    EXPECT_EQ(600, samples[4].offset);
    // Never reused: the same references again are appended.
    ASSERT_EQ(kErrNone, MediaSTAddSampleReferences64(mh, desc, 3, packed.data(), &time));
    // The first call added four samples of 10 units from 10 on, so the media ended at 50. A count
    // of zero is refused.
    EXPECT_EQ(50, time);
    EXPECT_EQ(kErrParam, MediaSTAddSampleReferences64(mh, desc, 0, packed.data(), &time));
}

TEST_F(AddSamplesTest, MediaSharingTheTableHearOfTheNewBounds) {
    // These handlers belong to media of the movie and go with it, so they are not put in `opened`.
    // The bounds are passed on through the media, which is why the media's own handlers are used
    // here.
    Track sourceTrack = NewMovieTrack(movie, 0, 0, 0);
    Handle ref = NewHandle(4);
    std::memcpy(*ref, "file", 4);
    Media source = NewTrackMedia(sourceTrack, kBaseMediaHandlerSubType, 600, ref, kTestRefType);
    DisposeHandle(ref);
    Media clone = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
    ComponentInstance owner = GetMediaHandler(source), dependent = GetMediaHandler(clone);
    ASSERT_NE(nullptr, owner);
    ASSERT_EQ(kErrNone, MediaCloneMedia(dependent, source));
    ASSERT_EQ(kErrNone, AddRefs(owner, {{0, 500, 20, 5}}));
    HostTable table({{500, 200, 10, 30, 2}});
    ASSERT_EQ(kErrNone, AddTable(owner, table));
    TimeValue64 decode = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = false;
    ASSERT_EQ(kErrNone, GetMediaBoundaryTimes(clone, &decode, &start, &end, &shift, &offsets));
    // Five samples of 20 and two of 10 decode until 120. The last is decoded at 110, shown 30
    // later at 140 and ends at 150. The numbers are read from the clone, though both adds went to
    // the owner.
    EXPECT_EQ(120, decode);
    EXPECT_EQ(0, start);
    EXPECT_EQ(150, end);
    EXPECT_TRUE(offsets);
    EXPECT_EQ(120, G(dependent)->mediaDuration);
    UInt32 samples = 0;
    ASSERT_EQ(kErrNone, MediaSTGetSampleCount(dependent, &samples));
    EXPECT_EQ(7u, samples);
    // The dependent answers from the owner's table and cannot change it.
    EXPECT_EQ(kErrMediaLocked, AddRefs(dependent, {{900, 100, 10, 1}}));
    UInt8 changed = 0;
    EXPECT_EQ(kErrMediaLocked, MediaSTSeal(dependent, 0, &changed));
}

// ---- Shadow syncs ----

TEST_F(AddSamplesTest, ShadowSyncsStayOrderedAndAreReplacedInPlace) {
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 1000, 10, 10}}));
    // The edits arrive out of order and name sample 5 twice, so the list must sort them and
    // overwrite the first answer for 5 instead of keeping two entries. Three entries remain,
    // stored from index 1.
    const std::pair<SInt32, SInt32> edits[] = {{5, 1}, {3, 1}, {8, 6}, {5, 4}};
    for (const auto& [shadowed, sync] : edits)
        ASSERT_EQ(kErrNone, MediaSetShadowSync(mh, shadowed, sync));
    ASSERT_EQ(3, T(mh)->stshCount);
    const STShadowSyncEntry* e = STTable<STShadowSyncEntry>(T(mh)->stsh);
    EXPECT_EQ(3u, e[1].shadowedSample);
    EXPECT_EQ(5u, e[2].shadowedSample);
    EXPECT_EQ(4u, e[2].syncSample);
    EXPECT_EQ(8u, e[3].shadowedSample);
    // Samples 4 and 10 have no entry and answer 0, which is not an error. A number past the ten
    // samples of the media is one.
    const std::pair<SInt32, SInt32> answers[] = {{3, 1}, {4, 0}, {5, 4}, {8, 6}, {10, 0}};
    for (const auto& [shadowed, sync] : answers) {
        SInt32 got = -1;
        EXPECT_EQ(kErrNone, MediaGetShadowSync(mh, shadowed, &got));
        EXPECT_EQ(sync, got) << shadowed;
    }
    SInt32 got = -1;
    EXPECT_EQ(kErrSampleNumberOutOfRange, MediaGetShadowSync(mh, 11, &got));
    EXPECT_EQ(kErrParam, MediaSetShadowSync(mh, 0, 1));
    EXPECT_TRUE(HasChild(WriteStbl(mh), "stsh"));
    ComponentInstance again = ReadBack(WriteStbl(mh));
    for (const auto& [shadowed, sync] : answers) {
        got = -1;
        EXPECT_EQ(kErrNone, MediaGetShadowSync(again, shadowed, &got));
        EXPECT_EQ(sync, got) << shadowed;
    }
}

// ---- Host sample tables ----

TEST_F(AddSamplesTest, TableEntriesSetTheCompositionValues) {
    struct Case {
        const char* name;
        std::vector<std::vector<Row>> adds;  // one add per element
        bool hasOffsets;
        int64_t displayStart, displayEnd, least, greatest, shift;
    };
    // With offsets 0, -2 and 4 the samples are shown at 0, 8 and 24, so the range ends at 34 and a
    // shift of 2 makes the least offset 0. In the third case the sample decoded at 20 is shown at
    // 40 and ends at 50, later than the one decoded after it, shown at 15.
    const Case cases[] = {
        {"no offsets keep the decode range",
         {{{0, 300, 10, 0, 3}}, {{300, 100, 10, 0, 1}}},
         false,
         0,
         40,
         0,
         0,
         0},
        {"a least offset of -2 shifts composition by 2",
         {{{0, 100, 10, 0, 1}, {100, 100, 10, -2, 1}, {200, 100, 10, 4, 1}}},
         true,
         0,
         34,
         -2,
         4,
         2},
        {"offsets arriving in a later add widen the range",
         {{{0, 200, 10, 0, 2}}, {{200, 100, 10, 20, 1}, {300, 100, 10, -15, 1}}},
         true,
         0,
         50,
         -15,
         20,
         15},
        {"a first sample shown late starts the display range late",
         {{{0, 200, 10, 30, 2}}},
         true,
         30,
         50,
         0,
         30,
         0},
    };
    // The least and greatest offsets are measured from zero: in the last case both samples have an
    // offset of 30, yet the least is reported as 0 and only the display start moves to 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = NewHandler();
        // Each element is a separate add, so a case with two of them checks that the bounds are
        // extended from what the media already had, not computed from the new entries alone.
        for (const std::vector<Row>& rows : c.adds) {
            HostTable table(rows);
            ASSERT_EQ(kErrNone, AddTable(ci, table));
        }
        UInt8 offsets = 0;
        SInt64 start = -1, end = -1, decode = -1, shift = -1, least = -1, greatest = -1;
        ASSERT_EQ(kErrNone, MediaSTGetTimeBoundaries(ci, &offsets, &start, &end, &decode));
        ASSERT_EQ(kErrNone, MediaSTGetTimeBoundariesExtendedInfo(ci, &shift, &least, &greatest));
        EXPECT_EQ(c.hasOffsets, offsets != 0);
        EXPECT_EQ(c.displayStart, start);
        EXPECT_EQ(c.displayEnd, end);
        EXPECT_EQ(c.least, least);
        EXPECT_EQ(c.greatest, greatest);
        EXPECT_EQ(c.shift, shift);
        // The host hears the same bounds.
        TimeValue64 hostDecode = -1, hostStart = -1, hostEnd = -1, hostShift = -1;
        Boolean hostOffsets = false;
        ASSERT_EQ(kErrNone, GetMediaBoundaryTimes(G(ci)->refs.media, &hostDecode, &hostStart, &hostEnd,
                                               &hostShift, &hostOffsets));
        EXPECT_EQ(decode, hostDecode);
        EXPECT_EQ(start, hostStart);
        EXPECT_EQ(end, hostEnd);
        EXPECT_EQ(shift, hostShift);
        EXPECT_EQ(c.hasOffsets, hostOffsets != 0);
        ExpectSurvivesWriting(ci);
    }
}

TEST_F(AddSamplesTest, PartialSyncAndDependencyFlagsBuildTheirTables) {
    // A media without such flags has neither table. The next add must create them and cover the
    // two samples that are already there.
    HostTable plain({{0, 200, 10, 0, 2}});
    ASSERT_EQ(kErrNone, AddTable(mh, plain));
    EXPECT_EQ(nullptr, T(mh)->sdtp);
    EXPECT_EQ(nullptr, T(mh)->stps);
    HostTable flagged({{200, 100, 10, 0, 1, 0x02000000 | kVYSampleFlagNotSync},
                       {300, 200, 10, 0, 2, kVYSampleFlagPartialSync | kVYSampleFlagNotSync},
                       {500, 100, 10, 0, 1, 0x10000000}});
    // The new entries start after 2 x 10 units and last 10 + 2 x 10 + 10 = 40. `used` counts the
    // three entries, although they hold four samples.
    SInt64 time = -1, duration = -1, used = -1;
    ASSERT_EQ(kErrNone, AddTable(mh, flagged, kSTAddNeverReuse, &time, &duration, &used));
    EXPECT_EQ(20, time);
    EXPECT_EQ(40, duration);
    EXPECT_EQ(3, used);
    const std::vector<SampleView> samples = Samples(mh);
    // The flags come back from different tables, and the sync bit is combined with the others. The
    // partial sync entry has a count of 2, so its flags must appear on both of its samples.
    const uint32_t expected[] = {0,
                                 0,
                                 0x02000000 | kSTSampleFlagNotSync,
                                 kSTSampleFlagPartialSync | kSTSampleFlagNotSync,
                                 kSTSampleFlagPartialSync | kSTSampleFlagNotSync,
                                 0x10000000};
    ASSERT_EQ(std::size(expected), samples.size());
    for (size_t s = 0; s < samples.size(); ++s)
        EXPECT_EQ(expected[s], samples[s].flags) << s + 1;
    UInt32 partial = 0;
    ASSERT_EQ(kErrNone, MediaSTNumPartialSyncSamples(mh, &partial));
    EXPECT_EQ(2u, partial);
    const Bytes stbl = WriteStbl(mh);
    EXPECT_TRUE(HasChild(stbl, "sdtp"));
    EXPECT_TRUE(HasChild(stbl, "stps"));
    ExpectSurvivesWriting(mh);
}

TEST_F(AddSamplesTest, TableEntriesAreReusedWholeOrAtTheMediasEnd) {
    HostTable first({{0, 100, 10, 0, 1}, {100, 100, 10, 0, 1}, {200, 100, 10, 0, 1}});
    ASSERT_EQ(kErrNone, AddTable(mh, first));
    // The first two entries are the media's last two samples, at 10 and 20; the other two are new
    // to it.
    HostTable tail({{100, 100, 10, 0, 1}, {200, 100, 10, 0, 1}, {300, 100, 10, 0, 1}, {400, 100, 10, 0, 1}});
    struct Case {
        const char* name;
        const HostTable* table;
        SInt16 flags;
        SInt64 time, duration, used;
        size_t samples;
    };
    // Without flags only the entries found are answered: two of them, lasting 20, and nothing is
    // added. With the partial flag the call covers all four, reusing two and appending two. The
    // cases run on one media in this order, and the last one finds what the third appended.
    const Case cases[] = {
        {"the same entries again", &first, 0, 0, 30, 3, 3},
        {"a repeated start, without the partial flag", &tail, 0, 10, 20, 2, 3},
        {"the media's tail reused and the rest appended", &tail, kSTAddPartialReuse, 10, 40, 4, 5},
        {"now every entry is there", &tail, kSTAddPartialReuse, 10, 40, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInt64 time = -1, duration = -1, used = -1;
        ASSERT_EQ(kErrNone, AddTable(mh, *c.table, c.flags, &time, &duration, &used));
        EXPECT_EQ(c.time, time);
        EXPECT_EQ(c.duration, duration);
        EXPECT_EQ(c.used, used);
        EXPECT_EQ(c.samples, Samples(mh).size());
    }
    // Entries found elsewhere than at the media's end are not reused with the partial flag.
    HostTable middle({{100, 100, 10, 0, 1}, {900, 100, 10, 0, 1}});
    // The entry at byte 100 is sample 2 of 5, so entries appended for the rest would not follow it
    // directly. Both are therefore added, at 5 x 10 = 50, and the media grows to seven samples.
    SInt64 time = -1, used = -1;
    ASSERT_EQ(kErrNone, AddTable(mh, middle, kSTAddPartialReuse, &time, nullptr, &used));
    EXPECT_EQ(50, time);
    EXPECT_EQ(2, used);
    EXPECT_EQ(7u, Samples(mh).size());
    HostTable fresh({{5000, 100, 10, 0, 1}});
    EXPECT_EQ(kErrCantReuseSamples, AddTable(mh, fresh, kSTAddMustReuse, &time));
    // An entry's display offset, flags and duration are part of what is compared.
    HostTable shifted({{0, 100, 10, 5, 1}});
    // The bytes are those of the first sample, but the offset is 5 instead of 0. It counts as
    // another sample and goes to the end, at 70.
    ASSERT_EQ(kErrNone, AddTable(mh, shifted, 0, &time));
    EXPECT_EQ(70, time);
}

TEST_F(AddSamplesTest, GroutLengthensTheLastSample) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        SInt64 amount;
        bool changed;
        int32_t runs;
        int64_t lastDuration;
    };
    // Grouting closes the gap between the decode end and the display end by lengthening the last
    // sample. With offset 5 the media decodes until 30 and shows until 35, so the last sample
    // grows by 5. In the second case the gap is 29 - 20 = 9 and the amount 4 is taken off it,
    // which again leaves 5.
    const Case cases[] = {
        {"a last run of 3 samples becomes runs of 2 and 1", {{0, 300, 10, 5, 3}}, 0, true, 2, 15},
        {"a last run of one sample grows", {{0, 100, 10, 0, 1}, {100, 100, 10, 9, 1}}, 4, true, 2, 15},
        {"no gap left", {{0, 300, 10, 5, 3}}, 5, false, 1, 10},
        {"no display offsets", {{0, 300, 10, 0, 3}}, 0, false, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance ci = NewHandler();
        HostTable table(c.rows);
        ASSERT_EQ(kErrNone, AddTable(ci, table));
        const int64_t decode = T(ci)->decodeDuration;
        UInt8 changed = 9;
        ASSERT_EQ(kErrNone, MediaSTGrout(ci, &c.amount, &changed));
        EXPECT_EQ(c.changed, changed == 1);
        // Only the last sample may change its duration, so a run it shares with others has to be
        // split: 3 samples of 10 become 2 of 10 and 1 of 15.
        EXPECT_EQ(c.runs, T(ci)->sttsCount);
        const std::vector<SampleView> samples = Samples(ci);
        EXPECT_EQ(c.lastDuration, samples.back().duration);
        EXPECT_EQ(decode + (c.lastDuration - 10), T(ci)->decodeDuration);
        // The new end is kept in three places, the sample table, the handler's globals and the
        // host's media, and they must not drift apart.
        EXPECT_EQ(T(ci)->decodeDuration, G(ci)->mediaDuration);
        TimeValue64 hostDecode = -1;
        ASSERT_EQ(kErrNone,
                  GetMediaBoundaryTimes(G(ci)->refs.media, &hostDecode, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(T(ci)->decodeDuration, hostDecode);
        ExpectSurvivesWriting(ci);
    }
}

TEST_F(AddSamplesTest, SealClosesTheDisplayRangeAtTheDecodeEnd) {
    // Decoded at 0, 10 and 20 but shown 5 earlier, the last sample ends at 15 + 10 = 25, while
    // decoding ends at 30.
    HostTable early({{0, 300, 10, -5, 3}});
    ASSERT_EQ(kErrNone, AddTable(mh, early));
    EXPECT_EQ(25, T(mh)->displayEnd);
    EXPECT_EQ(5, T(mh)->compositionShift);
    UInt8 changed = 0;
    EXPECT_EQ(kErrParam, MediaSTSeal(mh, 1, &changed));
    // Sealing moves the display end up to the decode end, in the table and in the globals. Doing
    // it again finds nothing to move and reports no change; flags other than 0 are refused.
    ASSERT_EQ(kErrNone, MediaSTSeal(mh, 0, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ(30, T(mh)->displayEnd);
    EXPECT_EQ(30, G(mh)->displayEnd);
    ASSERT_EQ(kErrNone, MediaSTSeal(mh, 0, &changed));
    EXPECT_EQ(0, changed);
}

TEST_F(AddSamplesTest, GroutFlagStretchesTheMediaBeforeAppending) {
    // Shown 5 late: the media shows until 35 while it decodes until 30.
    HostTable shifted({{0, 300, 10, 5, 3}});
    ASSERT_EQ(kErrNone, AddTable(mh, shifted));
    // New samples shown at their decode time would collide; grouting first moves them past 35.
    HostTable plain({{300, 100, 10, 0, 2}});
    SInt64 time = -1;
    // Grouting makes the third sample 15 long, so decoding ends at 35 and the new samples start
    // there. Without it they would start at 30, while the last old sample is still shown. Two
    // samples of 10 then bring the end to 55.
    ASSERT_EQ(kErrNone, AddTable(mh, plain, kSTAddNeverReuse | kSTAddGroutFirst, &time));
    EXPECT_EQ(35, time);
    const std::vector<SampleView> samples = Samples(mh);
    ASSERT_EQ(5u, samples.size());
    EXPECT_EQ(15, samples[2].duration);
    EXPECT_EQ(35, samples[3].displayTime);
    EXPECT_EQ(55, T(mh)->decodeDuration);
}

TEST_F(AddSamplesTest, PreflightFindsDisplayTimeCollisions) {
    // Decode 0, 10, 20; shown at 10, 35 and 20: the media shows until 45, decodes until 30.
    HostTable media({{0, 100, 10, 10, 1}, {100, 100, 10, 25, 1}, {200, 100, 10, 0, 1}});
    ASSERT_EQ(kErrNone, AddTable(mh, media));
    struct Case {
        const char* name;
        std::vector<Row> rows;
        VYStatus status;
        UInt8 ok;
    };
    // The new sample is decoded at 30. Offset 0 shows it at 30, before the sample already shown at
    // 35; offset 5 hits 35 exactly; offset 6 gives 36, which is accepted although that sample
    // lasts until 45. Offset 15 reaches the display end at 45, and -40 gives -10, before
    // everything.
    const Case cases[] = {
        {"shown before the latest sample already shown after it",
         {{300, 100, 10, 0, 1}},
         kErrDisplayTimeOutOfOrder,
         0},
        {"shown exactly when an existing sample is", {{300, 100, 10, 5, 1}}, kErrDisplayTimeTaken, 0},
        {"shown late enough to need no check", {{300, 100, 10, 15, 1}}, kErrNone, 1},
        {"shown between the existing ones, after the latest", {{300, 100, 10, 6, 1}}, kErrNone, 1},
        {"shown before the media starts", {{300, 100, 10, -40, 1}}, kErrDisplayTimeOutOfOrder, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTable table(c.rows);
        // The answer is preset to 7 because both 0 and 1 are valid results and the call has to
        // write it even when it returns an error.
        UInt8 ok = 7;
        EXPECT_EQ(c.status, MediaSTPreflightAddSampleTable(mh, 1, table.entries(), table.get(), &ok));
        EXPECT_EQ(c.ok, ok);
    }
    HostTable two({{300, 100, 10, 0, 1}});
    UInt8 ok = 7;
    // Asking for two entries of a table with one is a bad range, while asking for none is allowed
    // and has nothing that could collide.
    EXPECT_EQ(kErrParam, MediaSTPreflightAddSampleTable(mh, 1, 2, two.get(), &ok));
    EXPECT_EQ(kErrNone, MediaSTPreflightAddSampleTable(mh, 1, 0, two.get(), &ok));
    EXPECT_EQ(1, ok);
    // Neither side with display offsets: nothing to check.
    ComponentInstance flat = NewHandler();
    HostTable plain({{0, 300, 10, 0, 3}});
    ASSERT_EQ(kErrNone, AddTable(flat, plain));
    ok = 7;
    EXPECT_EQ(kErrNone, MediaSTPreflightAddSampleTable(flat, 1, plain.entries(), plain.get(), &ok));
    EXPECT_EQ(1, ok);
}

TEST_F(AddSamplesTest, AMediaBuiltByEveryKindOfAddSurvivesWriting) {
    constexpr int64_t k4G = int64_t{1} << 32;
    Handle second = NewDescription("tst2", 1, 24);
    // The parts are chosen to fill many tables at once: two descriptions, offsets past 4 GiB,
    // frame differences, shadow syncs, display offsets, partial syncs and dependency flags. A
    // table that is written correctly alone but disturbs another would show here.
    ASSERT_EQ(kErrNone, AddRefs(mh, {{0, 400, 10, 4}, {400, 100, 10, 1, kNotSync}}));
    ASSERT_EQ(kErrNone, AddRefs(mh, {{k4G + 10, 300, 20, 3}, {k4G + 310, 90, 20, 1, kNotSync}}, kSTAddNeverReuse,
                             nullptr, nullptr, nullptr, second));
    ASSERT_EQ(kErrNone, MediaSetShadowSync(mh, 5, 1));
    ASSERT_EQ(kErrNone, MediaSetShadowSync(mh, 9, 6));
    HostTable table({{5000, 300, 10, 20, 3, kVYSampleFlagPartialSync | kVYSampleFlagNotSync},
                     {5300, 100, 10, -10, 1, 0x04000000},
                     {5400, 200, 30, 0, 2, kVYSampleFlagNotSync}});
    SInt64 time = -1;
    ASSERT_EQ(kErrNone, AddTable(mh, table, kSTAddNeverReuse | kSTAddGroutFirst, &time));
    // The references last 5 x 10 + 4 x 20 = 130. They have no display offsets, so the flag finds
    // no gap to close and the entries start right there.
    EXPECT_EQ(130, time);
    SInt64 amount = 0;
    UInt8 changed = 0;
    ASSERT_EQ(kErrNone, MediaSTGrout(mh, &amount, &changed));
    ASSERT_EQ(kErrNone, MediaSTSeal(mh, 0, &changed));
    DisposeHandle(second);

    const std::vector<SampleView> samples = Samples(mh);
    ASSERT_EQ(15u, samples.size());
    // Five samples of the first description, four of the second, then six of the first again. The
    // host table entries must return to index 1, so the index cannot simply follow the last add.
    const uint32_t descriptions[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1};
    for (size_t s = 0; s < samples.size(); ++s)
        EXPECT_EQ(descriptions[s], samples[s].description) << s + 1;
    EXPECT_EQ(k4G + 310, samples[8].offset);
    EXPECT_EQ(5300, samples[12].offset);
    EXPECT_EQ(6, samples[8].shadowSync);
    EXPECT_EQ(0x04000000u, samples[12].flags);
    EXPECT_EQ(kSTSampleFlagPartialSync | kSTSampleFlagNotSync, samples[9].flags);
    EXPECT_NE(nullptr, T(mh)->co64);
    ExpectSurvivesWriting(mh);
}

// ---- Outside truth: a media rebuilt from ffprobe's packets ----

TEST_F(AddSamplesTest, PacketsOfAnFfmpegFileRebuildItsSampleTables) {
    // Each file has a movie and a packet list under the same name; RebuildFromPackets picks the
    // extension.
    const std::string movies = std::string(VISTREL_TEST_DATA "/movies/");
    for (const char* name : {"avc_aac", "avc_aac_faststart", "avc_aac_offset", "sample"})
        RebuildFromPackets(movies, name);
}

void AddSamplesTest::RebuildFromPackets(const std::string& movies, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string path = movies + name + (name == "avc_aac_faststart" ? ".mp4" : ".mov");
    const Bytes file = ReadMovieBytes(path);
    // The sample tables are matched with ffprobe's streams by position: the first one found
    // belongs to stream 0 and the second to stream 1. A file whose tracks are in another order
    // would compare the wrong pairs.
    const std::vector<StblLocation> tracks = FindStblAtoms(file);
    ASSERT_EQ(2u, tracks.size());
    const JsonValue packets = ReadJsonFile(movies + name + ".packets.json")["packets"];
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        // The file's own table, read by the atom reader.
        ComponentInstance fromFile = NewHandler();
        {
            MemoryAtomSource source(file.data(), file.size());
            AtomReader reader(
                source, tracks[static_cast<size_t>(stream)].offset,
                tracks[static_cast<size_t>(stream)].offset + tracks[static_cast<size_t>(stream)].size);
            // The reader is bounded to this one atom of the file and starts at its header, as it
            // does in ReadBack.
            reader.position = tracks[static_cast<size_t>(stream)].offset;
            ASSERT_EQ(kErrNone, MediaSTGetSampleTableAtom(fromFile, &reader));
        }
        Handle fileDescription = nullptr;
        ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(fromFile, 1, &fileDescription));
        Handle description = fileDescription;
        // HandToHand replaces the handle with a copy. The one the handler returned is its own,
        // whereas adding writes the table tag and index into the description it is given.
        ASSERT_EQ(kErrNone, HandToHand(&description));

        // The same samples added packet by packet, as an importer adds them.
        std::vector<Row> rows;
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            // The list holds the packets of both streams mixed together, so those of the other
            // stream are skipped here and again in the comparison below.
            if (p["stream_index"].asInt() != stream) continue;
            const bool key = p["flags"].asString().find('K') != std::string::npos;
            // A packet is one sample. What it is shown after its decode time, pts - dts, is the
            // display offset, and a packet without the K flag is a frame difference.
            rows.push_back({std::stoll(p["pos"].asString()),
                            static_cast<uint32_t>(std::stoul(p["size"].asString())), p["duration"].asInt(),
                            p["pts"].asInt() - p["dts"].asInt(), 1, key ? 0u : kVYSampleFlagNotSync});
        }
        ASSERT_FALSE(rows.empty());
        ComponentInstance built = NewHandler();
        // Every sample comes in an add of its own, so the grouping into chunks, the runs of
        // durations and the composition bounds all have to be built up across calls.
        for (const Row& r : rows) {
            HostTable one({r});
            SInt64 time = -1;
            ASSERT_EQ(kErrNone,
                      static_cast<VYStatus>(MediaSTAddSampleTable(built, description, kSTAddNeverReuse, &time,
                                                               nullptr, 1, 1, one.get(), nullptr)));
        }
        DisposeHandle(description);

        const std::vector<SampleView> mine = Samples(built), theirs = Samples(fromFile);
        ASSERT_EQ(rows.size(), mine.size());
        ASSERT_EQ(theirs.size(), mine.size());
        // `i` runs over the packets of both streams, and `k` only over those of this stream, which
        // is the sample's place in the media.
        size_t k = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            if (p["stream_index"].asInt() != stream) continue;
            SCOPED_TRACE(k + 1);
            EXPECT_EQ(p["dts"].asInt(), mine[k].decodeTime);
            EXPECT_EQ(p["pts"].asInt(), mine[k].displayTime);
            EXPECT_EQ(rows[k].offset, mine[k].offset);
            EXPECT_EQ(rows[k].size, mine[k].size);
            EXPECT_EQ(rows[k].flags & kSTSampleFlagNotSync, mine[k].flags & kSTSampleFlagNotSync);
            // What the file's table answers, but for the display duration of the last sample shown
            // (the file's edit of the display range is not a sample's).
            EXPECT_EQ(theirs[k].decodeTime, mine[k].decodeTime);
            EXPECT_EQ(theirs[k].duration, mine[k].duration);
            EXPECT_EQ(theirs[k].displayOffset, mine[k].displayOffset);
            EXPECT_EQ(theirs[k].offset, mine[k].offset);
            EXPECT_EQ(theirs[k].size, mine[k].size);
            EXPECT_EQ(theirs[k].flags & kSTSampleFlagNotSync, mine[k].flags & kSTSampleFlagNotSync);
            ++k;
        }
        ExpectSurvivesWriting(built);

        // The file's own table finds all of these samples again, and grows by a copy of them.
        HostTable all(rows);
        Handle copy = fileDescription;
        ASSERT_EQ(kErrNone, HandToHand(&copy));
        // The end is read before anything is added, since it is both the expected length of the
        // reused run and the start of the copy appended later.
        const int64_t end = T(fromFile)->decodeDuration;
        SInt64 time = -1, duration = -1, used = -1;
        // With flags 0 every entry is found in the table read from the file, so the call answers
        // the whole media from 0 to its end and leaves the samples untouched.
        ASSERT_EQ(kErrNone, static_cast<VYStatus>(MediaSTAddSampleTable(fromFile, copy, 0, &time, &duration, 1,
                                                                  all.entries(), all.get(), &used)));
        EXPECT_EQ(0, time);
        EXPECT_EQ(end, duration);
        EXPECT_EQ(all.entries(), used);
        EXPECT_EQ(theirs, Samples(fromFile));
        ASSERT_EQ(kErrNone,
                  static_cast<VYStatus>(MediaSTAddSampleTable(fromFile, copy, kSTAddNeverReuse, &time, &duration,
                                                           1, all.entries(), all.get(), &used)));
        DisposeHandle(copy);
        // The copy goes behind the original, so it starts at the old end and doubles the number of
        // samples.
        EXPECT_EQ(end, time);
        const std::vector<SampleView> grown = Samples(fromFile);
        ASSERT_EQ(2 * theirs.size(), grown.size());
        for (size_t i = 0; i < theirs.size(); ++i) {
            // An appended sample must equal its original in all other respects, including size,
            // offset, flags and description; only its two times move by the length of the media.
            SampleView shifted = theirs[i];
            shifted.decodeTime += end;
            shifted.displayTime += end;
            SampleView appended = grown[theirs.size() + i];
            // The display duration of the last sample shown depends on what follows it.
            appended.displayDuration = shifted.displayDuration;
            EXPECT_EQ(shifted, appended) << i;
        }
        // The table began as one read from a file and was then extended, so this also covers
        // writing a media whose tables come from both sources.
        ExpectSurvivesWriting(fromFile);
    }
}

}  // namespace
