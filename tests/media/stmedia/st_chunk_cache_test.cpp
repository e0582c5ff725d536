// The chunk cache of the sample-table base media handler, driven through its selectors on
// instances opened from the bundle: chunks read through a counting test data handler (and
// through the scheduled file data handler for a real file), kept in a master table or a pool,
// released into the thread's purgeable table, and blown by range.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// The cast is unchecked, so the instance must be one of the base media handler. Tests use it to
// read or set state directly, such as sampleTable, tempMemChunks or the emptied-chunk range.
STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: offset 0 gives 0, while
// offset 256 gives (256 * 131 + 1) & 0xFF = 1. A chunk read from a wrong offset therefore shows up
// in the byte comparisons.
std::string SourceBytes(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

// Reads the flag byte inside the block itself, so the chunk must still have memory; after an
// emptying *h is null and this would crash.
UInt8 FlagsOf(Handle h) {
    return static_cast<UInt8>((*h)[kChunkFlagsOffset]);
}
// Replaces the whole flag byte instead of adding to it. A caller that wants an existing bit to
// survive, such as the purgeable one, has to pass it in again.
void SetFlags(Handle h, UInt8 flags) {
    (*h)[kChunkFlagsOffset] = static_cast<char>(flags);
}
// Works from the handle's state and not from the block, which is why tests may ask it about a
// chunk that has already lost its memory.
bool Locked(Handle h) {
    return (HGetState(h) & kHandleLockedBit) != 0;
}

// Holds the source that the counting handler reads, the instances a test opened, and the live
// handle count from before the test. Every test in the class thereby also checks for leaked
// handles and for entries left in the thread's purgeable table.
class ChunkCacheTest : public ::testing::Test {
  protected:
    // Order matters here: the counting handler has to be registered and given its source before an
    // instance can read through it. The handle count is taken last, so nothing allocated by the
    // setup itself counts as a leak.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_NE(nullptr, CountingDataHandler::Register());
        source.bytes = SourceBytes(1 << 20);
        CountingDataHandler::current = &source;
        ResetThreadTable();
        handles = LiveHandleCount();
    }
    // Instances are closed while the source is still current, and the handle count is compared
    // only after their caches are gone and the thread's table is emptied. The static pointer is
    // cleared because it refers to a member of this fixture, which dies with the test.
    void TearDown() override {
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        opened.clear();
        ResetThreadTable();
        CountingDataHandler::current = nullptr;
        // Fails when the cache, or the test body, leaves a handle behind. A test must therefore
        // dispose each handle it made itself, and push each handler it opens onto opened.
        EXPECT_EQ(handles, LiveHandleCount());
        EXPECT_EQ(0, STCurrentPurgeableTable().entries);
    }
    // The thread's table outlives a test: every test starts from the defaults.
    static void ResetThreadTable() {
        // The second 1 is the mask that lets bit 0 change; with a mask of 0 the call would leave
        // management as the previous test set it.
        stmedia::SetChunkManagementFlags(nullptr, 1, 1);
        stmedia::SetPurgeableChunkMemoryAllowance(nullptr, kDefaultPurgeableAllowance);
        stmedia::EmptyAllPurgeableChunks(nullptr);
    }

    // A base handler whose chunks are the given sizes, back to back from `firstOffset` in the
    // counting handler's source.
    ComponentInstance OpenMedia(const std::vector<uint32_t>& sizes, uint64_t firstOffset = 0,
                                bool pools = false) {
        ComponentInstance mh = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh));
        if (!mh) return nullptr;
        opened.push_back(mh);
        // The reference remains the caller's: it is disposed right after the init, and the handler
        // goes on reading without it.
        Handle ref = CountingDataRef();
        EXPECT_EQ(kErrNone, MediaHandlerInit(mh, nullptr, ref, kCountingDataRefType));
        DisposeHandle(ref);
        // One sample per chunk makes sample n the same as chunk n, which the tests that empty
        // ranges of samples rely on.
        Handle built = BuildSampleTable(OneSamplePerChunk(sizes, firstOffset));
        EXPECT_NE(nullptr, built);
        // The old table is picked up before the call replaces it, since setting a new one does not
        // dispose it. It is disposed only after the swap, so the handler does not refer to a dead
        // table in between.
        Handle old = G(mh)->sampleTable;
        EXPECT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
        if (pools) {
            EXPECT_EQ(kErrNone, MediaCCOKtoUsePools(mh, 1));
        }
        return mh;
    }

    // Fetches a chunk synchronously; its handle (loaded) or null.
    Handle Fetch(ComponentInstance mh, SInt32 chunk, VYStatus expect = 0) {
        // The status also tells where the data came from: 0 means it was read by this call, 1 that
        // it was already loaded. Passing expect = 1 thus asserts that the cache was hit. A
        // mismatch does not stop the test, so callers check the handle before using it.
        Handle h = nullptr;
        SInt32 size = 0;
        EXPECT_EQ(expect, MediaCCGetChunkDataH(mh, chunk, &h, &size, nullptr)) << "chunk " << chunk;
        return h;
    }

    // Shared by all counting instances of a test, so its read and cancel counters run on across
    // cases. Tests either reset them or compare against a value saved beforehand.
    CountingDataHandler source;
    std::vector<ComponentInstance> opened;
    size_t handles = 0;
};

// ---- Fetching and errors ----------------------------------------------------------------

TEST_F(ChunkCacheTest, FetchedChunksHoldTheSourceBytesAfterTheirHeader) {
    const std::vector<uint32_t> sizes = {100, 3000, 1, 777};
    ComponentInstance mh = OpenMedia(sizes, 4096);
    for (SInt32 header : {8, 24, 132}) {
        SCOPED_TRACE(header);
        // Chunks already cached were laid out for the previous header size, so the cache is
        // disposed before the next round fetches them again. On the first round nothing has been
        // fetched yet, and disposing still reports no error.
        ASSERT_EQ(kErrNone, MediaCCSetChunkHeaderSize(mh, header, nullptr, 0));
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
        // Tracks where each chunk starts in the source: 4096, 4196, 7196 and 7197 for the four
        // sizes.
        uint64_t at = 4096;
        for (SInt32 c = 1; c <= 4; ++c) {
            Handle h = Fetch(mh, c);
            ASSERT_NE(nullptr, h);
            // The block is the header followed by the data, with nothing added: chunk 2 under a
            // 24-byte header makes 3024 bytes.
            ASSERT_EQ(static_cast<Size>(header + sizes[c - 1]), GetHandleSize(h));
            EXPECT_EQ(1, (*h)[kChunkLoadedOffset]);
            UInt32 number = 0;
            std::memcpy(&number, *h + kChunkNumberOffset, 4);
            EXPECT_EQ(static_cast<UInt32>(c), number);
            EXPECT_EQ(0, std::memcmp(*h + header, source.bytes.data() + at, sizes[c - 1]));
            EXPECT_FALSE(Locked(h)) << "a read without a schedule record leaves the handle unlocked";
            at += sizes[c - 1];
            // Asked again, the chunk is served from memory.
            const int reads = source.reads;
            EXPECT_EQ(h, Fetch(mh, c, 1));
            EXPECT_EQ(reads, source.reads);
        }
    }
    // Header sizes below the cache's own eight bytes are raised to them.
    ASSERT_EQ(kErrNone, MediaCCSetChunkHeaderSize(mh, 0, nullptr, 0));
    EXPECT_EQ(kChunkHeaderMinimum, G(mh)->chunkHeaderSize);
}

TEST_F(ChunkCacheTest, StatusesOfBadRequests) {
    // With three chunks, 0 and 4 are the nearest numbers outside the valid range on either side.
    ComponentInstance mh = OpenMedia({10, 20, 30});
    Handle h = nullptr;
    Handle master = nullptr;
    // No cache yet: the calls that need one say so; fetching builds one.
    EXPECT_EQ(kErrNoChunkCache, MediaCCGetChunkCacheHandle(mh, 1, &h, 0));
    EXPECT_EQ(kErrNoChunkCache, MediaCCBlowChunks(mh, 1, 3, kBlowEmpty, nullptr, 0));
    EXPECT_EQ(kErrNoChunkCache, MediaCCGetMasterChunkCacheHandle(mh, &master));
    struct Case {
        const char* what;
        VYStatus result;
        VYStatus expect;
    };
    SInt32 size = 0;
    UInt32 flags = 0;
    Size allowance = 0;
    // The calls run while this array is being initialised, and a braced list is evaluated left to
    // right. The order of entries therefore matters: those after "build" work on the cache it
    // made. For the size case, 0x7FFFFFFA plus the 8-byte header is 0x80000002, just past the
    // signed 32-bit maximum of 0x7FFFFFFF.
    const Case cases[] = {
        {"fetch chunk 0", MediaCCGetChunkDataH(mh, 0, &h, &size, nullptr), kErrChunkNumberOutOfRange},
        {"fetch past the last chunk", MediaCCGetChunkDataH(mh, 4, &h, &size, nullptr),
         kErrChunkNumberOutOfRange},
        {"build", MediaCCNewChunkCache(mh), kErrNone},
        {"handle past the last chunk", MediaCCGetChunkCacheHandle(mh, 4, &h, 0), kErrParam},
        {"handle of chunk 0", MediaCCGetChunkCacheHandle(mh, 0, &h, 0), kErrParam},
        {"size that passes 32 bits with its header", MediaCCGetChunkCacheHandle(mh, 1, &h, 0x7FFFFFFA),
         kErrChunkTooLarge},
        {"flags without a result", MediaGetChunkManagementFlags(mh, nullptr), kErrParam},
        {"allowance without a result", MediaGetPurgeableChunkMemoryAllowance(mh, nullptr), kErrParam},
        {"flags", MediaGetChunkManagementFlags(mh, &flags), kErrNone},
        {"allowance", MediaGetPurgeableChunkMemoryAllowance(mh, &allowance), kErrNone},
        {"lock and load", MediaCCLockNLoadChunks(mh, 1, 3), kErrChunkCallNotProvided},
        {"blow purgeable", MediaCCBlowPurgeableChunks(mh, 1, 3, 0, nullptr, 0), kErrChunkCallNotProvided},
        {"use chunk cache", MediaCCUseChunkCache(mh, nullptr), kErrNone},
        {"use data component", MediaCCUseDataComponent(mh, nullptr), kErrNone},
        {"empty pool from sample 0", MediaCCEmptyChunkCachePool(mh, 0, 1), kErrParam},
        {"empty pool of no samples", MediaCCEmptyChunkCachePool(mh, 1, 0), kErrParam},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, c.result) << c.what;
    // Written by the "flags" and "allowance" entries above. They show the values ResetThreadTable
    // put in place: management on and the default allowance.
    EXPECT_EQ(1u, flags);
    EXPECT_EQ(kDefaultPurgeableAllowance, allowance);
    ASSERT_EQ(kErrNone, MediaCCGetMasterChunkCacheHandle(mh, &master));
    EXPECT_NE(nullptr, master);
}

TEST_F(ChunkCacheTest, SizeZeroRequestAllocatesNothing) {
    for (bool pools : {false, true}) {
        SCOPED_TRACE(pools ? "pool" : "master table");
        ComponentInstance mh = OpenMedia({50, 60}, 0, pools);
        // The first round ends with one real read, and the source is the same for both rounds, so
        // the counter has to start again for the check below.
        source.reads = 0;
        ASSERT_EQ(kErrNone, MediaCCNewChunkCache(mh));
        Handle h = nullptr;
        EXPECT_EQ(0, MediaCCGetChunkCacheHandle(mh, 2, &h, 0));
        // Both answers are accepted for a chunk without data: no handle at all, or a handle whose
        // block is empty.
        if (h) {
            EXPECT_EQ(nullptr, *h);
        }
        EXPECT_EQ(0, source.reads);
        // A loaded chunk answers 1 to the same look.
        Handle loaded = Fetch(mh, 2);
        ASSERT_NE(nullptr, loaded);
        // A requested size of 0 only looks: the status 1 says the data is there, and the handle is
        // the same one the fetch returned.
        EXPECT_EQ(1, MediaCCGetChunkCacheHandle(mh, 2, &h, 0));
        EXPECT_EQ(loaded, h);
    }
}

TEST_F(ChunkCacheTest, OffsetsAbove4GiBNeedA64BitHandler) {
    // Only the bytes below the chunk matter to the counting handler: place the chunks so the
    // first lies below 4 GiB in the source and the second beyond it.
    source.only32 = true;
    // Offset 1000 fits in 32 bits, so after the 64-bit call is refused the cache can fall back on
    // the 32-bit one, and the fetch succeeds with a single 32-bit read.
    ComponentInstance low = OpenMedia({64}, 1000);
    Handle h = Fetch(low, 1);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, std::memcmp(*h + 8, source.bytes.data() + 1000, 64));
    EXPECT_EQ(1, source.reads32) << "the 32-bit call serves an offset the 64-bit one refused";

    // 0x140000000 is 5 GiB. Cut to 32 bits it would become 0x40000000, a different place, so the
    // fallback must not be tried and the refusal of the 64-bit call is what the caller gets.
    ComponentInstance high = OpenMedia({64}, 0x140000000ull);
    SInt32 size = 0;
    // Starts as a non-null value so that the null seen after the failure must have been written by
    // the call.
    h = reinterpret_cast<Handle>(1);
    EXPECT_EQ(kErrBadComponentSelector, MediaCCGetChunkDataH(high, 1, &h, &size, nullptr));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(1, source.reads32) << "no 32-bit read of a 64-bit offset";
    Handle again = nullptr;
    EXPECT_EQ(0, MediaCCGetChunkCacheHandle(high, 1, &again, 0));
    EXPECT_TRUE(!again || !*again) << "the chunk was given up";
}

TEST_F(ChunkCacheTest, AFailedReadIsMadeAgainOnTheNextRequest) {
    ComponentInstance mh = OpenMedia({100, 100});
    // Chunk 2 covers offsets 100 to 199, so a source cut to 150 bytes holds only its first half,
    // and the read fails instead of delivering a partial chunk.
    source.bytes.resize(150);  // chunk 2 runs past the end of the source
    SInt32 size = 0;
    Handle h = nullptr;
    EXPECT_EQ(kErrEOF, MediaCCGetChunkDataH(mh, 2, &h, &size, nullptr));
    EXPECT_EQ(nullptr, h);
    // With the source whole again the same request succeeds, which shows that the cache does not
    // remember the failure or keep a half-filled block as loaded.
    source.bytes = SourceBytes(1 << 20);
    h = Fetch(mh, 2);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, std::memcmp(*h + 8, source.bytes.data() + 100, 100));
    // Two attempts belong to the failed request, one by each call, and the third is the read that
    // succeeded.
    EXPECT_EQ(3, source.reads) << "the failed 64-bit read was tried with 32 bits too";
}

// ---- The purgeable table -------------------------------------------------------------------

TEST_F(ChunkCacheTest, ReleasedChunksPastTheAllowanceEmptyOldestFirst) {
    struct Case {
        const char* what;
        SInt32 allowance;
        std::vector<uint32_t> sizes;   // chunk i + 1 has sizes[i] data bytes (+ 8 header)
        std::vector<SInt32> releases;  // in order; a chunk fetched again before it is released
        std::set<SInt32> keepMemory;   // chunks that still hold memory at the end
    };
    // Sizes count with their 8-byte header. With an allowance of 2100, two chunks of 1008 fit
    // (2016) but a third makes 3024, so the oldest goes. In the "big one" case the total is 508 +
    // 508 + 2008 = 3024; dropping chunk 1 still leaves 2516, so chunk 2 goes as well.
    const Case cases[] = {
        {"all fit", 10000, {1000, 1000, 1000}, {1, 2, 3}, {1, 2, 3}},
        {"oldest goes first", 2100, {1000, 1000, 1000}, {1, 2, 3}, {2, 3}},
        {"two oldest go for a big one", 2100, {500, 500, 2000}, {1, 2, 3}, {3}},
        {"the newest stays even alone past the allowance", 100, {1000, 1000}, {1, 2}, {2}},
        {"a chunk released again is the newest", 2100, {1000, 1000, 1000}, {1, 2, 1, 3}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = OpenMedia(c.sizes);
        ASSERT_EQ(kErrNone, MediaSetPurgeableChunkMemoryAllowance(mh, c.allowance));
        // Indexed by chunk number, so element 0 stays unused. The handles remain valid after their
        // memory is gone, which lets the check below look at *chunk[n].
        std::vector<Handle> chunk(c.sizes.size() + 1);
        for (SInt32 n : c.releases) {
            // Either 0 or 1 is fine, because a chunk listed twice may still be in memory. Fetching
            // takes it out of the purgeable table, so the release that follows enters it as the
            // newest: in 1, 2, 1, 3 it is chunk 2 that goes when chunk 3 arrives.
            const VYStatus r = MediaCCGetChunkDataH(mh, n, &chunk[n], nullptr, nullptr);
            ASSERT_GE(r, 0);
            ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, chunk[n]));
            EXPECT_TRUE(STHandleIsPurgeable(chunk[n]) || !*chunk[n]);
        }
        for (SInt32 n = 1; n <= static_cast<SInt32>(c.sizes.size()); ++n)
            EXPECT_EQ(c.keepMemory.count(n) != 0, *chunk[n] != nullptr) << "chunk " << n;
        // A chunk that lost its memory is read again when asked for.
        const int reads = source.reads;
        // The expected status follows from keepMemory: a chunk that kept its block answers 1
        // without a read, one that lost it answers 0 after one. In the "oldest goes first" case
        // that makes one new read, for chunk 1.
        for (SInt32 n = 1; n <= static_cast<SInt32>(c.sizes.size()); ++n)
            ASSERT_NE(nullptr, Fetch(mh, n, c.keepMemory.count(n) ? 1 : 0));
        EXPECT_EQ(reads + static_cast<int>(c.sizes.size() - c.keepMemory.size()), source.reads);
        // The instance stays open until TearDown, but the table belongs to the thread and is
        // shared with the next case. Disposing the cache must take its entries and their bytes out
        // of the table.
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
        EXPECT_EQ(0, STCurrentPurgeableTable().entries);
        EXPECT_EQ(0, STCurrentPurgeableTable().total);
    }
}

TEST_F(ChunkCacheTest, ReleasingTwiceLeavesOneEntry) {
    ComponentInstance mh = OpenMedia({300, 400});
    Handle h = Fetch(mh, 1);
    ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, h));
    // The second release and the purge find the chunk in the table already; neither may enter it
    // again or count its bytes twice.
    ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, h));
    ASSERT_EQ(kErrNone, MediaCCPurgeChunkH(mh, h));
    EXPECT_EQ(1, STCurrentPurgeableTable().entries);
    // 300 data bytes and the 8-byte header, counted once.
    EXPECT_EQ(308, STCurrentPurgeableTable().total);
    // Fetched again it is in use: out of the table, flag cleared, same bytes, no read.
    const int reads = source.reads;
    EXPECT_EQ(h, Fetch(mh, 1, 1));
    EXPECT_EQ(reads, source.reads);
    EXPECT_EQ(0, STCurrentPurgeableTable().entries);
    // The bit in the chunk's header goes along with its place in the table, so both have to be
    // cleared once the chunk is in use again.
    EXPECT_EQ(0, FlagsOf(h) & kChunkPurgeableFlag);
}

TEST_F(ChunkCacheTest, KeptAndHeldChunksAreNeverMadePurgeable) {
    struct Case {
        UInt8 flag;
        const char* what;
    } cases[] = {{kChunkKeptFlag, "kept"}, {kChunkHeldFlag, "held"}};
    for (const Case& c : cases) {
        for (bool pools : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pools ? " in a pool" : " in a master table"));
            ComponentInstance mh = OpenMedia({128}, 0, pools);
            Handle h = Fetch(mh, 1);
            ASSERT_NE(nullptr, h);
            // The flag is written straight into the header and is not removed afterwards. Closing
            // the instance in TearDown must still free such a chunk, or the handle count would not
            // match.
            SetFlags(h, c.flag);
            // All four calls report success although they do nothing to the chunk, so a caller
            // cannot tell from the status that a kept or held chunk was passed over.
            EXPECT_EQ(kErrNone, MediaCCReleaseChunkH(mh, h));
            EXPECT_EQ(kErrNone, MediaCCPurgeChunkH(mh, h));
            EXPECT_EQ(kErrNone, MediaCCEmptyChunkH(mh, h));
            EXPECT_EQ(kErrNone, MediaCCReleaseAndForgetChunkH(mh, h));
            EXPECT_FALSE(STHandleIsPurgeable(h));
            EXPECT_NE(nullptr, *h);
            // Even the call that empties the whole table leaves the chunk alone, as it was never
            // entered there.
            EXPECT_EQ(kErrNone, MediaEmptyAllPurgeableChunks(mh));
            EXPECT_NE(nullptr, *h);
        }
    }
}

TEST_F(ChunkCacheTest, ManagementOffAndOnLeavesAnEmptyTable) {
    ComponentInstance mh = OpenMedia({100, 100, 100});
    for (SInt32 c = 1; c <= 3; ++c)
        MediaCCReleaseChunkH(mh, Fetch(mh, c));
    EXPECT_EQ(3, STCurrentPurgeableTable().entries);
    ASSERT_EQ(kErrNone, MediaSetChunkManagementFlags(mh, 0, 0));  // mask bit 0 clear: no change
    EXPECT_EQ(3, STCurrentPurgeableTable().entries);
    ASSERT_EQ(kErrNone, MediaSetChunkManagementFlags(mh, 0, 1));
    // Starts as 1 so that the 0 checked below must come from the call.
    UInt32 flags = 1;
    ASSERT_EQ(kErrNone, MediaGetChunkManagementFlags(mh, &flags));
    EXPECT_EQ(0u, flags);
    // Off: releasing puts nothing in the table.
    Handle h = nullptr;
    // Status 1 shows that switching management off left the chunk's memory in place; the chunk is
    // only no longer listed.
    ASSERT_EQ(1, MediaCCGetChunkDataH(mh, 1, &h, nullptr, nullptr));
    MediaCCReleaseChunkH(mh, h);
    EXPECT_EQ(0, STCurrentPurgeableTable().entries);
    ASSERT_EQ(kErrNone, MediaSetChunkManagementFlags(mh, 1, 1));
    EXPECT_EQ(0, STCurrentPurgeableTable().entries);
    EXPECT_EQ(0, STCurrentPurgeableTable().total);
    // The chunks kept their memory through the switch.
    for (SInt32 c = 1; c <= 3; ++c)
        EXPECT_NE(nullptr, Fetch(mh, c, 1));
    // The three reads are the first fetches; neither switch cost the cache any data.
    EXPECT_EQ(3, source.reads);
}

TEST_F(ChunkCacheTest, DetachingFromTheThreadEmptiesOnlyThatHandlersChunks) {
    // Both handlers run on the same thread and so put their chunks into one purgeable table. Each
    // entry must therefore be traceable to its own handler.
    ComponentInstance a = OpenMedia({100});
    ComponentInstance b = OpenMedia({100});
    Handle ha = Fetch(a, 1);
    Handle hb = Fetch(b, 1);
    MediaCCReleaseChunkH(a, ha);
    MediaCCReleaseChunkH(b, hb);
    stmedia::SetCCThreadAttached(G(a), true);
    EXPECT_EQ(2, STCurrentPurgeableTable().entries);
    // Attaching left both entries alone; detaching removes only the entry of a. Its block is
    // emptied but the handle itself stays valid, so *ha can still be read.
    stmedia::SetCCThreadAttached(G(a), false);
    EXPECT_EQ(1, STCurrentPurgeableTable().entries);
    EXPECT_EQ(nullptr, *ha);
    EXPECT_NE(nullptr, *hb);
}

// ---- Pool mode ---------------------------------------------------------------------------

TEST_F(ChunkCacheTest, PoolLendsItsSlotsAndSwitchesToAMasterTableWhenAllAreInUse) {
    struct Case {
        const char* what;
        SInt32 released;  // chunk released before chunk 256 is asked for (0: none)
        bool switches;
    } cases[] = {{"all 255 in use", 0, true}, {"one released", 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 260 chunks are more than the 255 slots of the pool, so chunk 256 is the first that can
        // find no slot free.
        ComponentInstance mh = OpenMedia(std::vector<uint32_t>(260, 16), 0, true);
        std::vector<Handle> chunk(261);
        for (SInt32 n = 1; n <= kChunkPoolSlots; ++n)
            chunk[n] = Fetch(mh, n);
        // Starts as a non-null value: in pool mode the call succeeds and writes null, and that
        // must not be mistaken for an untouched result.
        Handle master = reinterpret_cast<Handle>(1);
        ASSERT_EQ(kErrNone, MediaCCGetMasterChunkCacheHandle(mh, &master));
        EXPECT_EQ(nullptr, master) << "pool mode has no master table";
        // Releasing makes the slot available for lending while its old data stays in place until
        // another chunk needs the slot.
        if (c.released) {
            ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, chunk[c.released]));
        }
        chunk[256] = Fetch(mh, 256);
        ASSERT_NE(nullptr, chunk[256]);
        EXPECT_EQ(0, std::memcmp(*chunk[256] + 8, source.bytes.data() + 255 * 16, 16));
        ASSERT_EQ(kErrNone, MediaCCGetMasterChunkCacheHandle(mh, &master));
        // With chunk 7 released its slot can be reused and the cache stays a pool; with all slots
        // in use it has to turn into a master table to serve chunk 256.
        EXPECT_EQ(c.switches, master != nullptr);
        if (c.switches) {
            // Every chunk kept its handle and bytes through the switch.
            for (SInt32 n = 1; n <= kChunkPoolSlots; ++n)
                ASSERT_EQ(chunk[n], reinterpret_cast<Handle*>(*master)[n]) << n;
            // Chunk 9 was loaded while the cache was a pool, so serving it without a read shows
            // that the switch carried over its data and not just its handle.
            const int reads = source.reads;
            EXPECT_EQ(chunk[9], Fetch(mh, 9, 1));
            EXPECT_EQ(reads, source.reads);
        } else {
            // The released chunk's slot went to chunk 256; asked for again, chunk 7 finds no
            // slot left and the cache moves to a master table.
            EXPECT_EQ(chunk[c.released], chunk[256]);
            // Chunk 7 starts at offset 6 * 16 = 96. Its old handle now holds chunk 256, so it has
            // to be read again under another one.
            Handle again = Fetch(mh, c.released);
            ASSERT_NE(nullptr, again);
            EXPECT_EQ(0, std::memcmp(*again + 8, source.bytes.data() + (c.released - 1) * 16, 16));
            ASSERT_EQ(kErrNone, MediaCCGetMasterChunkCacheHandle(mh, &master));
            EXPECT_NE(nullptr, master);
        }
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    }
}

TEST_F(ChunkCacheTest, PoolGivesAReleasedChunkItsOwnDataBack) {
    ComponentInstance mh = OpenMedia({40, 50, 60}, 0, true);
    Handle h = Fetch(mh, 2);
    ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, h));
    EXPECT_TRUE(STHandleIsPurgeable(h));
    const int reads = source.reads;
    // Between release and this fetch no other chunk asked for a slot, so the cache finds the old
    // data still there and takes the chunk back with status 1.
    EXPECT_EQ(h, Fetch(mh, 2, 1));
    EXPECT_EQ(reads, source.reads);
    EXPECT_FALSE(STHandleIsPurgeable(h));
    // Released and forgotten, the slot is free and the chunk read again next time.
    ASSERT_EQ(kErrNone, MediaCCReleaseAndForgetChunkH(mh, h));
    // Forgetting empties the block, where a plain release above kept it. The handle is still
    // valid, as it remains the pool's slot.
    EXPECT_EQ(nullptr, *h);
    ASSERT_NE(nullptr, Fetch(mh, 2, 0));
    EXPECT_EQ(reads + 1, source.reads);
}

// A user that still holds a pool chunk locked when it releases and forgets it keeps the
// block: the slot may go to another chunk, but that chunk must be read into a block of its
// own, never be handed the old chunk's bytes as loaded.
TEST_F(ChunkCacheTest, PoolNeverLendsALockedForgottenChunkAsAnotherLoadedOne) {
    struct Case {
        const char* what;
        void (*lock)(Handle);
        void (*unlock)(Handle);
    } cases[] = {
        {"locked by HLock", [](Handle h) { HLock(h); }, [](Handle h) { HUnlock(h); }},
        {"locked twice by counted locks",
         [](Handle h) {
             VYHLock(h);
             VYHLock(h);
         },
         [](Handle h) { VYHUnlock(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = OpenMedia({40, 50, 60}, 0, true);
        Handle first = Fetch(mh, 1);
        ASSERT_NE(nullptr, first);
        c.lock(first);
        ASSERT_EQ(kErrNone, MediaCCReleaseAndForgetChunkH(mh, first));
        ASSERT_NE(nullptr, *first) << "a locked block cannot be emptied";
        // A copy of chunk 1's data bytes, taken while the block is locked, to be compared after
        // the other fetches have had their chance to overwrite it.
        const std::string before(*first + 8, 40);
        // Chunk 1 comes last on purpose of the check: even the chunk whose bytes the locked block
        // still holds must be read into a block of its own.
        for (SInt32 n : {2, 3, 1}) {
            SCOPED_TRACE(n);
            const int reads = source.reads;
            Handle h = Fetch(mh, n);
            ASSERT_NE(nullptr, h);
            EXPECT_NE(first, h) << "the locked block is still its user's";
            EXPECT_EQ(reads + 1, source.reads) << "the chunk is read, not taken from the old block";
            // Gives 40, 50 and 60 for chunks 1 to 3, the sizes passed to OpenMedia.
            const SInt32 size = 30 + 10 * n;
            ASSERT_EQ(static_cast<Size>(8 + size), GetHandleSize(h));
            UInt32 number = 0;
            std::memcpy(&number, *h + kChunkNumberOffset, 4);
            EXPECT_EQ(static_cast<UInt32>(n), number);
            // Start of each chunk in the source: 0, then 40, then 40 + 50 = 90.
            const size_t at = n == 1 ? 0 : n == 2 ? 40 : 90;
            EXPECT_EQ(0, std::memcmp(*h + 8, source.bytes.data() + at, static_cast<size_t>(size)));
        }
        EXPECT_EQ(before, std::string(*first + 8, 40)) << "the user's locked bytes were left alone";
        // Unlocked at last, the block is the cache's again and goes with it.
        c.unlock(first);
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    }
}

// ---- Blowing ranges ----------------------------------------------------------------------

struct BlowCase {
    const char* what;
    UInt8 flagsBefore;  // chunk flags set before the blow
    bool purgeableBefore;
    bool lockedBefore;
    // A combination of kBlow bits. Some bits change what others mean, so the cases cover
    // combinations as well as single requests.
    SInt16 request;
    bool memoryAfter;
    bool purgeableAfter;
    bool lockedAfter;
    UInt8 flagsAfter;  // kept/held/progress bits after (purgeable bit not compared)
    // Whether firstEmptiedChunk and lastEmptiedChunk name the chunk afterwards. Among these cases
    // that happens only when a chunk is emptied for being purgeable; a plain kBlowEmpty leaves
    // both at 0.
    bool recordedEmptied;
};

TEST_F(ChunkCacheTest, BlowRequestsAndTheirFlags) {
    constexpr UInt8 K = kChunkKeptFlag, H = kChunkHeldFlag, P = kChunkProgressReportedFlag;
    // Combined bits do not simply add up. Empty with make purgeable empties a chunk only if it is
    // purgeable already, and otherwise changes nothing. Hold wins over empty, so the chunk keeps
    // its memory. Wait for reads limits the request to prefetched chunks, so a chunk that was
    // merely fetched stays locked.
    const BlowCase cases[] = {
        {"empty", 0, false, false, kBlowEmpty, false, false, false, 0, false},
        {"empty leaves a kept chunk", K, false, false, kBlowEmpty, true, false, false, K, false},
        {"empty leaves a held chunk", H, false, false, kBlowEmpty, true, false, false, H, false},
        {"empty refuses a locked chunk", 0, false, true, kBlowEmpty, true, false, true, 0, false},
        {"empty, unlock is ignored with it", 0, false, true, kBlowEmpty | kBlowUnlock, true, false, true, 0,
         false},
        {"empty retried unlocked", 0, false, true, kBlowEmpty | kBlowRetryUnlocked, false, false, false, 0,
         false},
        {"make purgeable", 0, false, false, kBlowMakePurgeable, true, true, false, 0, false},
        {"make purgeable leaves a held chunk", H, false, false, kBlowMakePurgeable, true, false, false, H,
         false},
        {"make purgeable leaves a kept chunk", K, false, false, kBlowMakePurgeable, true, false, false, K,
         false},
        {"take out", 0, true, false, kBlowTakeOut, true, false, false, 0, false},
        {"lock", 0, false, false, kBlowLock, true, false, true, 0, false},
        {"unlock", 0, false, true, kBlowUnlock, true, false, false, 0, false},
        {"hold takes out and marks", 0, true, false, kBlowHold, true, false, false, H, false},
        {"hold ignores empty", 0, false, false, kBlowHold | kBlowEmpty, true, false, false, H, false},
        {"release hold makes purgeable", H, false, false, kBlowReleaseHold, true, true, false, 0, false},
        {"release hold and empty: a purgeable chunk goes", H, true, false, kBlowReleaseHold | kBlowEmpty,
         false, false, false, 0, true},
        {"empty the purgeable: one that is", 0, true, false, kBlowEmpty | kBlowMakePurgeable, false, false,
         false, 0, true},
        {"empty the purgeable: one that is not stays", 0, false, false, kBlowEmpty | kBlowMakePurgeable, true,
         false, false, 0, false},
        {"clear progress", P | K, false, false, kBlowClearProgress, true, false, false, K, false},
        {"wait passes over chunks not prefetched", 0, false, true,
         kBlowWaitForReads | kBlowUnlock | kBlowMakePurgeable, true, false, true, 0, false},
    };
    for (const BlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = OpenMedia({200, 200, 200});
        // Only chunk 2 is loaded. The blow covers the whole range, so it also has to pass over
        // chunks 1 and 3, which have no data.
        Handle h = Fetch(mh, 2);
        ASSERT_NE(nullptr, h);
        if (c.purgeableBefore) {
            ASSERT_EQ(kErrNone, MediaCCPurgeChunkH(mh, h));
        }
        ASSERT_EQ(c.purgeableBefore, STHandleIsPurgeable(h));
        // SetFlags overwrites the byte, so the purgeable bit that the purge call set is put back
        // here; otherwise the header would contradict the chunk's place in the table.
        SetFlags(h, static_cast<UInt8>(c.flagsBefore | (c.purgeableBefore ? kChunkPurgeableFlag : 0)));
        if (c.lockedBefore) VYHLock(h);
        // Cleared so that the values checked below can only come from this blow.
        G(mh)->firstEmptiedChunk = G(mh)->lastEmptiedChunk = 0;
        // A last chunk of -1 means through the end of the cache, so the range is 1 to 3.
        ASSERT_EQ(kErrNone, MediaCCBlowChunks(mh, 1, -1, c.request, nullptr, 0));
        EXPECT_EQ(c.memoryAfter, *h != nullptr);
        EXPECT_EQ(c.purgeableAfter, STHandleIsPurgeable(h));
        EXPECT_EQ(c.lockedAfter, Locked(h));
        // The flags live in the block, so they can be read only if the chunk kept its memory.
        if (*h) {
            EXPECT_EQ(c.flagsAfter, FlagsOf(h) & (K | H | P));
        }
        // The expected value 2 is the number of the chunk that was emptied, and first and last
        // agree because it is the only one.
        EXPECT_EQ(c.recordedEmptied ? 2 : 0, G(mh)->lastEmptiedChunk);
        EXPECT_EQ(c.recordedEmptied ? 2 : 0, G(mh)->firstEmptiedChunk);
        // VYHLock counts its locks, so unlocking goes on until none is left before the cache is
        // disposed.
        while (Locked(h))
            VYHUnlock(h);
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    }
}

// ---- Prefetching and scheduled reads --------------------------------------------------------

struct ProgressLog {
    std::vector<SInt32> bytes;
};
// The refCon carries the address of the test's log, so the log has to live for as long as the
// procedure is installed.
void LogProgress(Movie, SInt32 bytes, RefConType refCon) {
    reinterpret_cast<ProgressLog*>(refCon)->bytes.push_back(bytes);
}

TEST_F(ChunkCacheTest, PrefetchReadsEachChunkOnceAndReportsProgressOnce) {
    struct Case {
        // Ranges are brought into bounds and not refused. A first chunk below 1 starts at 1 (0..2
        // reads 1 and 2), a last chunk past the end stops at 5 (3..99 reads 3 to 5), -1 means the
        // end, and a last chunk before the first reads just the first (4..2 reads 4).
        SInt32 first, last;
        std::vector<SInt32> chunks;  // read, in order
    } cases[] = {
        {1, -1, {1, 2, 3, 4, 5}}, {0, 2, {1, 2}}, {4, 2, {4}}, {3, 99, {3, 4, 5}}, {-5, -1, {1, 2, 3, 4, 5}},
    };
    const std::vector<uint32_t> sizes = {10, 20, 30, 40, 50};
    Movie movie = NewMovie(0);
    ProgressLog progress;
    VYSetMovieProgressProc(movie, LogProgress, reinterpret_cast<RefConType>(&progress));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        ComponentInstance mh = OpenMedia(sizes);
        G(mh)->refs.movie = movie;
        G(mh)->loadDirection = 1;
        // The source and the log are shared by all cases, so both are cleared to leave only what
        // this range causes.
        source.offsets.clear();
        progress.bytes.clear();
        ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, c.first, c.last, nullptr));
        std::vector<int64_t> expected;
        std::vector<SInt32> sizesReported;
        // A chunk's offset is the sum of the sizes before it: chunk 4 starts at 10 + 20 + 30 = 60.
        // Comparing lists of offsets checks the order of the reads as well as their number.
        for (SInt32 n : c.chunks) {
            int64_t at = 0;
            for (SInt32 k = 1; k < n; ++k)
                at += sizes[k - 1];
            expected.push_back(at);
            sizesReported.push_back(static_cast<SInt32>(sizes[n - 1]));
        }
        EXPECT_EQ(expected, source.offsets);
        EXPECT_TRUE(progress.bytes.empty()) << "newly read chunks are not reported";
        // Prefetched again: nothing read, each chunk reported once; a third time, nothing.
        ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, c.first, c.last, nullptr));
        ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, c.first, c.last, nullptr));
        EXPECT_EQ(expected, source.offsets);
        // Only the second prefetch reports; the third finds the progress flag set on each chunk.
        // The sizes reported are data bytes without the header, so chunk 1 counts as 10 and not
        // 18.
        EXPECT_EQ(sizesReported, progress.bytes);
        for (SInt32 n : c.chunks) {
            Handle h = nullptr;
            ASSERT_EQ(1, MediaCCGetChunkCacheHandle(mh, n, &h, 0));
            // This exact match also shows that prefetched chunks are not marked purgeable, kept or
            // held.
            EXPECT_EQ(kChunkPrefetchedFlag | kChunkProgressReportedFlag, FlagsOf(h));
        }
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    }
    // The procedure is removed while its log still exists, and before the movie goes away.
    VYSetMovieProgressProc(movie, nullptr, 0);
    DisposeMovie(movie);
}

struct ReadyLog {
    std::vector<VYStatus> statuses;
    std::vector<Handle> chunks;
};
// Called as each read ends. Logging the handle beside the status lets the test check which chunk a
// completion belongs to.
void LogReady(Handle chunk, VYStatus status, RefConType refCon) {
    auto* log = reinterpret_cast<ReadyLog*>(refCon);
    log->statuses.push_back(status);
    log->chunks.push_back(chunk);
}

TEST_F(ChunkCacheTest, ScheduledReadsCompleteLaterAndCanBeWaitedForOrCancelled) {
    // Scheduled reads now stay pending until something waits for them, cancels them or calls
    // Deliver, which lets the test look at chunks in the middle of a read.
    source.holdScheduled = true;
    ComponentInstance mh = OpenMedia({100, 200, 300, 400});
    ReadyLog ready;
    ASSERT_EQ(kErrNone, MediaCCSetChunkHeaderSize(mh, 16, LogReady, reinterpret_cast<RefConType>(&ready)));
    DataHScheduleRecord sched{};
    sched.timeNeededBy.scale = 600;
    // The schedule record is what makes these reads asynchronous; the same call with a null record
    // reads before it returns.
    ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, 1, -1, &sched));
    ASSERT_EQ(4u, source.PendingCount());
    std::vector<Handle> chunk(5);
    for (SInt32 n = 1; n <= 4; ++n) {
        // Status 2 is the third answer of this call, beside 0 for no data and 1 for loaded: the
        // chunk has its block, but the read into it has not finished.
        ASSERT_EQ(2, MediaCCGetChunkCacheHandle(mh, n, &chunk[n], 0));
        EXPECT_TRUE(Locked(chunk[n])) << "locked while its read is pending";
        EXPECT_EQ(kChunkPrefetchedFlag, FlagsOf(chunk[n]));
    }
    // Chunk 1: a fetch without a schedule record waits for it.
    Handle h = nullptr;
    // The status is 1 and not 0, because the fetch only waits for the read that the prefetch
    // started and makes none of its own.
    EXPECT_EQ(1, MediaCCGetChunkDataH(mh, 1, &h, nullptr, nullptr));
    EXPECT_EQ(chunk[1], h);
    EXPECT_EQ(0, std::memcmp(*h + 16, source.bytes.data(), 100));
    // Waiting completes the one read that was asked for; the other three stay pending.
    ASSERT_EQ(1u, ready.statuses.size());
    EXPECT_EQ(h, ready.chunks[0]) << "the derived handler's procedure gets the chunk";
    // Chunk 2: emptied while pending, its read is cancelled and never lands.
    MediaCCUnlockChunkH(mh, chunk[2]);
    struct Cancelled {
        std::vector<SInt32> chunks;
    } cancelled;
    // The lambda captures nothing so that it can be passed as a plain procedure, and the list it
    // fills reaches it through the refCon.
    auto note = [](SInt32 c, Handle, RefConType refCon) -> VYStatus {
        reinterpret_cast<Cancelled*>(refCon)->chunks.push_back(c);
        return kErrNone;
    };
    // The unlock above has to come first: a chunk is locked while its read is pending, and
    // kBlowEmpty leaves a locked chunk alone. The procedure is told which chunk was given up.
    ASSERT_EQ(kErrNone, MediaCCBlowChunks(mh, 2, 2, kBlowEmpty, note, reinterpret_cast<RefConType>(&cancelled)));
    EXPECT_EQ(std::vector<SInt32>{2}, cancelled.chunks);
    EXPECT_EQ(nullptr, *chunk[2]);
    EXPECT_EQ(1, source.cancels);
    // Chunk 3: released while pending (its user is done with it): cancelled too.
    ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, chunk[3]));
    // The count runs on from chunk 2, so the release added one cancel. It also dropped the lock
    // the pending read had held, without a separate unlock.
    EXPECT_EQ(2, source.cancels);
    EXPECT_FALSE(Locked(chunk[3]));
    // The rest complete at the handler's task call; what was cancelled stays unread.
    source.Deliver();
    // Chunk 1 from the wait and chunk 4 from the delivery. The cancelled chunks 2 and 3 do not
    // reach the ready procedure at all.
    EXPECT_EQ(2u, ready.statuses.size());
    EXPECT_EQ(1, (*chunk[4])[kChunkLoadedOffset]);
    // Chunk 4 starts after 100 + 200 + 300 = 600 bytes of the source, and its data follows the
    // 16-byte header.
    EXPECT_EQ(0, std::memcmp(*chunk[4] + 16, source.bytes.data() + 600, 400));
    // Waiting, unlocking and making purgeable the prefetched range, as a load completes.
    ASSERT_EQ(kErrNone,
              MediaCCBlowChunks(mh, 1, 4, kBlowWaitForReads | kBlowUnlock | kBlowMakePurgeable, nullptr, 0));
    // Chunk 4 was prefetched, so unlike a chunk that was merely fetched it is covered by the wait
    // request, and the unlock and make purgeable bits apply to it.
    EXPECT_FALSE(Locked(chunk[4]));
    EXPECT_TRUE(STHandleIsPurgeable(chunk[4]));
    // Chunk 3, whose read was cancelled, is read again when asked for.
    const int reads = source.reads;
    source.holdScheduled = false;
    // Status 0 shows that the released chunk did not count as loaded, although its handle was
    // kept: a fresh read had to be made.
    h = Fetch(mh, 3, 0);
    EXPECT_EQ(reads + 1, source.reads);
    EXPECT_EQ(0, std::memcmp(*h + 16, source.bytes.data() + 300, 300));
}

TEST_F(ChunkCacheTest, DisposingWithReadsPendingCancelsThem) {
    source.holdScheduled = true;
    ComponentInstance mh = OpenMedia({100, 100});
    DataHScheduleRecord sched{};
    sched.timeNeededBy.scale = 600;
    ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, 1, 2, &sched));
    ASSERT_EQ(2u, source.PendingCount());
    // The cache has to cancel its reads before it frees the blocks, as a read that completed later
    // would write into freed memory.
    ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    EXPECT_EQ(0u, source.PendingCount());
    EXPECT_EQ(2, source.cancels);
}

TEST_F(ChunkCacheTest, EmptyingARangeOfSamplesGivesUpLoadedChunks) {
    ComponentInstance mh = OpenMedia({10, 10, 10, 10});
    std::vector<Handle> chunk(5);
    for (SInt32 n = 1; n <= 4; ++n)
        chunk[n] = Fetch(mh, n);
    // The arguments are a first sample and a count, not a last sample: two samples from 2 on are
    // samples 2 and 3, and with one sample per chunk these are chunks 2 and 3.
    ASSERT_EQ(kErrNone, MediaCCEmptyChunkCachePool(mh, 2, 2));
    EXPECT_NE(nullptr, *chunk[1]);
    EXPECT_EQ(nullptr, *chunk[2]);
    EXPECT_EQ(nullptr, *chunk[3]);
    EXPECT_NE(nullptr, *chunk[4]);
    // A count of -1 reaches to the last sample. Chunks 2 and 3 are already empty by now and are no
    // obstacle.
    ASSERT_EQ(kErrNone, MediaCCEmptyChunkCachePool(mh, 1, -1));
    for (SInt32 n = 1; n <= 4; ++n)
        EXPECT_EQ(nullptr, *chunk[n]);
}

TEST_F(ChunkCacheTest, EmptyingARangeLeavesAChunkStillBeingRead) {
    source.holdScheduled = true;
    ComponentInstance mh = OpenMedia({10, 10, 10, 10});
    std::vector<Handle> chunk(5);
    // Holding affects scheduled reads only; these fetches pass no schedule record and so complete
    // at once.
    for (SInt32 n = 1; n <= 3; ++n)
        chunk[n] = Fetch(mh, n);
    DataHScheduleRecord sched{};
    sched.timeNeededBy.scale = 600;
    ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, 4, 4, &sched));
    ASSERT_EQ(2, MediaCCGetChunkCacheHandle(mh, 4, &chunk[4], 0));
    // The status 2 is the state of the chunk that was left behind and not an error. The loaded
    // chunks of the range are emptied all the same.
    EXPECT_EQ(2, MediaCCEmptyChunkCachePool(mh, 1, -1)) << "the range's last chunk is still being read";
    for (SInt32 n = 1; n <= 3; ++n)
        EXPECT_EQ(nullptr, *chunk[n]);
    EXPECT_NE(nullptr, *chunk[4]);
    // The read of chunk 4 was neither cancelled nor lost, so it can still land in its block and
    // make the chunk loaded.
    source.Deliver();
    EXPECT_EQ(1, MediaCCGetChunkCacheHandle(mh, 4, &chunk[4], 0));
}

TEST_F(ChunkCacheTest, TemporaryMemoryPreferenceServesNewChunksFromTheirOwnHandles) {
    ComponentInstance mh = OpenMedia({500, 600});
    ASSERT_EQ(kErrNone, MediaCCNewChunkCache(mh));
    G(mh)->tempMemChunks = 1;
    // A new entry's handle is replaced by one made in temporary memory; the table holds it and
    // nothing of the first is left behind (the fixture counts handles).
    Handle h = Fetch(mh, 2);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, std::memcmp(*h + 8, source.bytes.data() + 500, 600));
    Handle master = nullptr;
    ASSERT_EQ(kErrNone, MediaCCGetMasterChunkCacheHandle(mh, &master));
    // The master table is an array of handles indexed by chunk number. If it still held the first
    // handle, the next fetch would not find the chunk loaded here.
    EXPECT_EQ(h, reinterpret_cast<Handle*>(*master)[2]);
    EXPECT_EQ(h, Fetch(mh, 2, 1));
}

TEST_F(ChunkCacheTest, HandlesTooShortForAHeaderAreLeftAlone) {
    // Pool mode matters because the calls below are given handles that are in none of the pool's
    // slots, while a real chunk occupies one.
    ComponentInstance mh = OpenMedia({100}, 0, true);
    ASSERT_NE(nullptr, Fetch(mh, 1));
    // All three sizes are below the 8 bytes of the smallest header, and 7 is the largest such
    // size. The calls must check the size before they touch the flag byte, since it may lie
    // outside the block.
    for (Size size : {0, 1, 7}) {
        SCOPED_TRACE(size);
        Handle small = NewHandleClear(size);
        EXPECT_EQ(kErrNone, MediaCCReleaseChunkH(mh, small));
        EXPECT_EQ(kErrNone, MediaCCPurgeChunkH(mh, small));
        EXPECT_EQ(kErrNone, MediaCCEmptyChunkH(mh, small));
        EXPECT_EQ(kErrNone, MediaCCReleaseAndForgetChunkH(mh, small));
        EXPECT_FALSE(STHandleIsPurgeable(small));
        EXPECT_EQ(size, GetHandleSize(small));
        // The handle is still the test's own, as none of the calls took it over or freed it.
        DisposeHandle(small);
    }
    Handle h = nullptr;
    EXPECT_EQ(1, MediaCCGetChunkDataH(mh, 1, &h, nullptr, nullptr)) << "the pool's own chunk kept its slot";
}

// ---- Shared sample tables -------------------------------------------------------------------

TEST_F(ChunkCacheTest, ACloneServesItsOwnersChunksAndGrowsWithThem) {
    Movie movie = NewMovie(0);
    // This local hides the fixture's source for the rest of the test. The two media sit on
    // separate tracks and so have a handler each.
    Media source = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
    Media clone = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
    // These handlers belong to their media and are not added to opened; disposing the movie at the
    // end closes them.
    ComponentInstance owner = GetMediaHandler(source);
    ComponentInstance dependent = GetMediaHandler(clone);
    ASSERT_NE(nullptr, owner);
    ASSERT_NE(nullptr, dependent);
    Handle built = BuildSampleTable(OneSamplePerChunk({10, 20, 30, 40}));
    Handle old = G(owner)->sampleTable;
    ASSERT_EQ(kErrNone, MediaSetSampleTable(owner, built));
    STDisposeSampleTable(old);
    ASSERT_EQ(kErrNone, MediaCCNewChunkCache(owner));

    // Cloning makes the second handler share the first one's sample table. The owner's cache
    // exists already, so the clone's cache takes its four entries from it.
    ASSERT_EQ(kErrNone, MediaCloneMedia(dependent, source));
    Handle h = nullptr;
    EXPECT_EQ(0, MediaCCGetChunkCacheHandle(dependent, 4, &h, 0))
        << "the clone's cache has the owner's count";
    EXPECT_EQ(kErrParam, MediaCCGetChunkCacheHandle(dependent, 5, &h, 0));
    // The owner's cache grows: its dependents' caches follow.
    ASSERT_EQ(kErrNone, MediaCCIncreaseChunkCache(owner, 9));
    // The cache now has 9 entries although the sample table has 4 chunks. Chunk 9 is merely
    // without data and gives 0, while 10 lies outside and is refused.
    EXPECT_EQ(0, MediaCCGetChunkCacheHandle(dependent, 9, &h, 0));
    EXPECT_EQ(kErrParam, MediaCCGetChunkCacheHandle(dependent, 10, &h, 0));
    // Must happen inside the test, because TearDown closes only the instances in opened and then
    // expects every handle to be gone.
    DisposeMovie(movie);
}

// ---- A real file through the scheduled file data handler ------------------------------------

TEST_F(ChunkCacheTest, ChunksOfARealFileMatchTheFilesBytes) {
    ScopedTempDir dir;
    const std::string path = dir.Join("chunks.bin");
    const std::vector<uint8_t> bytes = RandomBytes(3 << 20, 1108);
    ASSERT_TRUE(WriteByteFile(path, bytes));
    // Chunks of uneven sizes, with gaps between them, the last one ending at the file's end.
    std::vector<uint32_t> sizes = {1, 4095, 4096, 65537, 1 << 20, 333, 777777};
    // The builder lays the chunks back to back; the loop below replaces its offsets and leaves the
    // sizes as they are.
    STTableContents contents = OneSamplePerChunk(sizes, 0);
    uint64_t at = 17;
    // The gap after a chunk grows by 1000 with each index, starting from none: the chunks start at
    // 17, 18, 18 + 4095 + 1000 = 5113, 5113 + 4096 + 2000 = 11209, and so on.
    for (size_t i = 0; i < sizes.size(); ++i) {
        contents.chunkOffsets[i] = at;
        at += sizes[i] + 1000 * i;
    }
    // The last chunk moves to 3145728 - 777777 = 2367951, well past the chunk before it, so a read
    // that runs even one byte too far would hit the end of the file.
    contents.chunkOffsets.back() = bytes.size() - sizes.back();

    for (bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled ? "scheduled" : "synchronous");
        ComponentInstance mh = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh));
        opened.push_back(mh);
        AliasHandle alias = TestAliasFor(path);
        ASSERT_NE(nullptr, alias);
        ASSERT_EQ(kErrNone, MediaHandlerInit(mh, nullptr, reinterpret_cast<Handle>(alias), kAliasDataRefType));
        DisposeHandle(reinterpret_cast<Handle>(alias));
        Handle built = BuildSampleTable(contents);
        // As in OpenMedia, the replaced table is left to the caller, which disposes it after the
        // swap.
        Handle old = G(mh)->sampleTable;
        ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        STDisposeSampleTable(old);
        ASSERT_EQ(kErrNone, MediaEnable(mh, true));
        ASSERT_EQ(kErrNone, MediaCCSetChunkHeaderSize(mh, 24, nullptr, 0));

        DataHScheduleRecord sched{};
        sched.timeNeededBy.scale = 600;
        // Both passes ask for the same seven chunks; only the record decides whether the reads are
        // finished on return or may still be under way.
        ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, 1, -1, scheduled ? &sched : nullptr));
        for (SInt32 n = 1; n <= static_cast<SInt32>(sizes.size()); ++n) {
            SCOPED_TRACE(n);
            Handle h = nullptr;
            SInt32 size = 0;
            // Without a schedule record the fetch waits for anything still outstanding.
            const VYStatus r = MediaCCGetChunkDataH(mh, n, &h, &size, nullptr);
            // The answer is 1 in both passes: the prefetch has started every read, so the fetch
            // finds the chunk loaded or waits for it, but does not read it again.
            ASSERT_EQ(1, r);
            ASSERT_EQ(static_cast<SInt32>(sizes[n - 1]), size);
            ASSERT_EQ(static_cast<Size>(24 + size), GetHandleSize(h));
            EXPECT_EQ(0, std::memcmp(*h + 24, bytes.data() + contents.chunkOffsets[n - 1], sizes[n - 1]));
        }
        // Gives up the locks and makes the chunks purgeable, so the second pass starts with those
        // of the first in the thread's table. The instance stays open until TearDown, which frees
        // them.
        ASSERT_EQ(kErrNone, MediaCCBlowChunks(mh, 1, -1, kBlowWaitForReads | kBlowUnlock | kBlowMakePurgeable,
                                           nullptr, 0));
    }
}

}  // namespace
