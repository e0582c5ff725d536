// The aligned sample writers and the classic chunk indexing, through the file data handler: where each
// sample lands, the zero fill before an aligned chunk, a foreign write ending a chunk, and how the
// queued references are grouped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "host/core/endian.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "tests/support/temp_dir.h"

namespace {

class VideoSamples : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        path_ = dir_.Join("out.mov");
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path_.c_str(), &ref), kErrNone);
        ASSERT_EQ(
            CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh_, &movie_),
            kErrNone);
        DisposeHandle(ref);
        std::memset(&t_, 0, sizeof t_);
        t_.mediaTimeScale = 600;
    }
    void TearDown() override {
        NuEmptyOutputTrack(&t_);
        if (dh_) CloseMovieStorage(dh_);
        DisposeMovie(movie_);
    }
    // Writes size bytes of `fill` at the position and moves the position past them.
    SInt64 Write(UInt32 size, UInt8 fill) {
        std::vector<UInt8> bytes(size, fill);
        SInt64 at = -1;
        EXPECT_EQ(rDataHWriteVideoFrame(&t_, dh_, bytes.data(), &pos_, size, 0, &at), kErrNone);
        const SInt64 next = at + size;
        pos_.hi = static_cast<SInt32>(next >> 32);
        pos_.lo = static_cast<UInt32>(next);
        return at;
    }
    std::vector<UInt8> File() {
        CloseMovieStorage(dh_);
        dh_ = nullptr;
        return ReadBinaryFile(path_);
    }
    ScopedTempDir dir_;
    std::string path_;
    DataHandler dh_ = nullptr;
    Movie movie_ = nullptr;
    NuOutputTrack t_;
    wide pos_{0, 100};
};

// With 262144-byte chunks aligned to 4096: samples join until one would overflow; that one starts a
// chunk at the next multiple of 4096 and the bytes skipped are zero. A sample exactly filling the chunk
// still joins it.
TEST_F(VideoSamples, AlignedChunksAndZeroFill) {
    t_.preferredChunkSize = 262144;
    t_.chunkAlignment = 4096;
    const SInt64 first = Write(100000, 1);
    EXPECT_EQ(first, 4096);  // the first write starts a chunk: aligned
    EXPECT_EQ(Write(100000, 2), 4096 + 100000);
    EXPECT_EQ(Write(62144, 3), 4096 + 200000);  // exactly fills 262144: joins
    const SInt64 fourth = Write(10, 4);
    EXPECT_EQ(fourth % 4096, 0);
    EXPECT_EQ(fourth, 4096 + 262144);
    // Another track's write between two samples ends the chunk.
    const UInt8 sound[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(rDataHWrite(dh_, reinterpret_cast<Ptr>(const_cast<UInt8*>(sound)), &pos_, sizeof sound),
              kErrNone);
    const SInt64 soundEnd = WideToInt64(pos_) + sizeof sound;
    pos_.lo = static_cast<UInt32>(soundEnd);
    const SInt64 fifth = Write(10, 5);
    EXPECT_EQ(fifth, (soundEnd + 4095) / 4096 * 4096);

    const std::vector<UInt8> file = File();
    ASSERT_GE(file.size(), static_cast<size_t>(fifth + 10));
    for (SInt64 i = 100; i < first; ++i)
        ASSERT_EQ(file[static_cast<size_t>(i)], 0) << i;
    for (SInt64 i = soundEnd; i < fifth; ++i)
        ASSERT_EQ(file[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(file[static_cast<size_t>(first)], 1);
    EXPECT_EQ(file[static_cast<size_t>(fourth)], 4);
    EXPECT_EQ(file[static_cast<size_t>(fifth)], 5);
}

// Without a preferred size nothing is aligned, whatever the alignment.
TEST_F(VideoSamples, NoPreferredSizeNoAlignment) {
    t_.chunkAlignment = 4096;
    EXPECT_EQ(Write(10, 1), 100);
    EXPECT_EQ(Write(10, 2), 110);
}

// Classic indexing: queued references stay one chunk while they are back to back and within half a
// second (no preferred size) or within the preferred size.
TEST_F(VideoSamples, ReferencesBatchByHalfSecondOrSize) {
    struct Case {
        const char* name;
        SInt32 preferred;
        std::vector<std::pair<SInt64, UInt32>> samples;  // offset, size; each 100 units (1/6 s)
        std::vector<SInt32> batches;                     // references queued after each
    };
    const Case cases[] = {
        {"half a second", 0, {{0, 10}, {10, 10}, {20, 10}, {30, 10}}, {1, 2, 3, 1}},
        {"a gap ends the chunk", 0, {{0, 10}, {11, 10}}, {1, 1}},
        {"by size", 25, {{0, 10}, {10, 10}, {20, 10}, {30, 5}}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NuEmptyOutputTrack(&t_);
        t_.mediaTimeScale = 600;
        t_.preferredChunkSize = c.preferred;
        Track track = NewMovieTrack(movie_, 4 << 16, 2 << 16, 0);
        Handle ref = nullptr;
        OSType refType = 0;
        GetMovieDefaultDataRef(movie_, &ref, &refType);
        t_.outputMedia = NewTrackMedia(track, FourCC("vide"), 600, ref, refType);
        DisposeHandle(ref);
        ASSERT_NE(t_.outputMedia, nullptr);
        Handle desc = NewHandleClear(86);
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 86);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, FourCC("raw "));
        t_.sourceDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
        for (size_t i = 0; i < c.samples.size(); ++i) {
            ASSERT_EQ(rAddVideoMediaSampleReference(&t_, t_.outputMedia, c.samples[i].first,
                                                    c.samples[i].second, 100, nullptr, 1, 0),
                      kErrNone);
            EXPECT_EQ(t_.referenceCount, c.batches[i]) << i;
        }
        ASSERT_EQ(NuFlushVideoReferences(&t_), kErrNone);
        EXPECT_EQ(GetMediaDuration(t_.outputMedia), static_cast<TimeValue>(100 * c.samples.size()));
    }
}

// The reference array grows by 20 at a time and keeps what it held.
TEST_F(VideoSamples, ReferenceArrayGrows) {
    t_.preferredChunkSize = 1 << 30;
    for (SInt32 i = 0; i < 45; ++i)
        ASSERT_EQ(
            rAddVideoMediaSampleReference(&t_, nullptr, i * 10, 10, 1, nullptr, 1, static_cast<SInt16>(i)),
            kErrNone);
    EXPECT_EQ(t_.referenceCount, 45);
    EXPECT_EQ(t_.referenceCapacity, 60);
    for (SInt32 i = 0; i < 45; ++i) {
        EXPECT_EQ(t_.references[i].dataOffset, i * 10);
        EXPECT_EQ(t_.references[i].sampleFlags, i);
    }
    t_.referenceCount = 0;  // never added: there is no media
}

}  // namespace

namespace {

// The session path's MPEG-4 end code: the last sample of the table grows by it only when that sample
// ends at the write position; after another track's write nothing is added.
TEST_F(VideoSamples, SessionTrailerOnlyAfterTheLastSample) {
    struct Case {
        const char* name;
        SInt64 sampleOffset;
        bool appended;
    };
    const Case cases[] = {{"ends at the position", 1000, true}, {"sound written after it", 900, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NuEmptyOutputTrack(&t_);
        t_.mediaTimeScale = 600;
        t_.appendMPEG4VideoTrailers = 1;
        t_.spatialSettings.codecType = FourCC("mp4v");
        t_.dataHandler = dh_;
        Handle desc = NewHandleClear(86);
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 86);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, FourCC("mp4v"));
        t_.compressedDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
        ASSERT_EQ(VYSampleTableCreateMutable(nullptr, 600, &t_.sampleTable), kErrNone);
        ASSERT_EQ(VYSampleTableAddEntry(t_.sampleTable, c.sampleOffset, 100, 20, 0, 1, 0), kErrNone);
        wide position{0, 1100};
        t_.fileOffset = &position;
        ASSERT_EQ(NuAppendSessionTrailer(&t_), kErrNone);
        uint32_t size = 0;
        ASSERT_EQ(VYSampleTableGetEntryDataSize(t_.sampleTable, 1, &size), kErrNone);
        EXPECT_EQ(size, c.appended ? 104u : 100u);
        EXPECT_EQ(position.lo, c.appended ? 1104u : 1100u);
        EXPECT_EQ(VYSampleTableGetNumberOfEntries(t_.sampleTable), 1);  // no new sample
        t_.fileOffset = nullptr;
        DisposeHandle(desc);
        t_.compressedDescription = nullptr;
    }
}

}  // namespace
