// A track used by another as a modifier source: its samples (or, for a video input, the image its
// handler draws) go to the consumer once per change, and the chunks holding handed-out sample data
// stay in use until the consumer completes, possibly later.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/generic/generic_globals.h"
#include "tests/support/generic_movie_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::GenericModifierMovie;
using vistrel::test::kSampleBytes;

const GenericChunkHeader& HeaderOf(Handle chunk) {
    return *reinterpret_cast<const GenericChunkHeader*>(*chunk);
}

TEST(GenericModifierSource, SamplesReachTheConsumerOncePerSample) {
    GenericModifierMovie m(FourCC("text"));
    ASSERT_TRUE(m.ok());
    GenericGlobals* g = m.sourceGlobals();
    ASSERT_EQ(g->modifierTargetCount, 1);
    EXPECT_FALSE(g->feedsVideo);
    EXPECT_EQ(VYGetTrackPrecompositeFlags(m.sourceTrack), 1u);

    ASSERT_EQ(kErrNone, m.Task(0));
    ASSERT_EQ(m.consumerState->inputs.size(), 1u);
    const auto& first = m.consumerState->inputs[0];
    EXPECT_EQ(first.inputIndex, 1);
    EXPECT_EQ(first.seed, 1);  // the description index
    ASSERT_EQ(first.size, kSampleBytes);
    EXPECT_EQ(first.bytes, std::vector<uint8_t>(kSampleBytes, 1));
    EXPECT_TRUE(first.hasCompletion);
    // The same sample is not sent again, at the same or a later time within it.
    ASSERT_EQ(kErrNone, m.Task(0));
    ASSERT_EQ(kErrNone, m.Task(99));
    EXPECT_EQ(m.consumerState->inputs.size(), 1u);
    ASSERT_EQ(kErrNone, m.Task(100));
    ASSERT_EQ(m.consumerState->inputs.size(), 2u);
    EXPECT_EQ(m.consumerState->inputs[1].bytes, std::vector<uint8_t>(kSampleBytes, 2));
    // A track that only feeds others draws nothing itself.
    EXPECT_TRUE(m.sourceState->idles.empty());

    // References changing again with a source that never acts as one drops the list.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(m.source, kMediaHandlerCapNoModifierSource,
                                                 kMediaHandlerCapNoModifierSource));
    ASSERT_EQ(kErrNone, MediaReferencesChanged(m.source));
    EXPECT_EQ(g->modifierTargetCount, 0);
    EXPECT_EQ(g->modifierTargets, nullptr);
    EXPECT_EQ(VYGetTrackPrecompositeFlags(m.sourceTrack), 0u);
    for (auto& in : m.consumerState->inputs)
        in.completion.completionProc(kErrNone, kMediaSourceDataDone, in.completion.completionRefCon);
}

TEST(GenericModifierSource, ChunkStaysInUseUntilTheConsumerCompletes) {
    GenericModifierMovie m(FourCC("text"));
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(kErrNone, m.Task(0));
    ASSERT_EQ(m.consumerState->inputs.size(), 1u);
    Handle chunk = m.sourceState->chunks.at(0);
    ASSERT_NE(chunk, nullptr);
    const GenericChunkHeader& h = HeaderOf(chunk);
    EXPECT_EQ(h.useCount, 1);
    EXPECT_EQ(h.owner, m.sourceGlobals());
    EXPECT_FALSE(h.queued);
    // The consumer is done: the chunk waits on the release list for the component's thread.
    const MediaSourceDataCompletion done = m.consumerState->inputs[0].completion;
    done.completionProc(kErrNone, kMediaSourceDataDone, done.completionRefCon);
    EXPECT_EQ(h.useCount, 0);
    EXPECT_TRUE(h.queued);
    EXPECT_EQ(m.sourceGlobals()->releaseList, chunk);
    // A completion without the release flag changes nothing.
    done.completionProc(kErrNone, kMediaSourceDataDestDone, done.completionRefCon);
    EXPECT_EQ(h.useCount, 0);
    // The next movies task drains it.
    ASSERT_EQ(kErrNone, m.Task(0));
    EXPECT_FALSE(h.queued);
    EXPECT_EQ(h.next, nullptr);
    EXPECT_EQ(m.sourceGlobals()->releaseList, nullptr);

    // Released while queued: the drain releases it, and the call is not passed on again.
    ASSERT_EQ(kErrNone, m.Task(100));
    Handle second = m.sourceState->chunks.at(1);
    const MediaSourceDataCompletion done2 = m.consumerState->inputs.at(1).completion;
    done2.completionProc(kErrNone, kMediaSourceDataDone, done2.completionRefCon);
    ASSERT_TRUE(HeaderOf(second).queued);
    EXPECT_EQ(kErrNone, MediaCCReleaseAndForgetChunkH(m.source, second));
    EXPECT_FALSE(HeaderOf(second).queued);
}

TEST(GenericModifierSource, SampleDataPointersCountTheirUses) {
    GenericModifierMovie m(FourCC("text"));
    ASSERT_TRUE(m.ok());
    Ptr a = nullptr, b = nullptr;
    SInt32 size = 0, index = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleDataPointer(m.source, 3, &a, &size, &index));
    ASSERT_EQ(kErrNone, MediaGetSampleDataPointer(m.source, 3, &b, nullptr, nullptr));
    EXPECT_EQ(a, b);
    EXPECT_EQ(size, kSampleBytes);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(a[0], 3);
    Handle chunk = m.sourceState->chunks.at(2);
    EXPECT_EQ(a, *chunk + sizeof(GenericChunkHeader));
    EXPECT_EQ(HeaderOf(chunk).useCount, 2);
    ASSERT_EQ(kErrNone, MediaReleaseSampleDataPointer(m.source, 3));
    EXPECT_EQ(m.sourceState->releaseAndForgetCalls, 0);
    ASSERT_EQ(kErrNone, MediaReleaseSampleDataPointer(m.source, 3));
    EXPECT_EQ(HeaderOf(chunk).useCount, 0);
    EXPECT_EQ(m.sourceState->releaseAndForgetCalls, 1);
    // Releasing more than was taken never takes the count below zero.
    ASSERT_EQ(kErrNone, MediaReleaseSampleDataPointer(m.source, 3));
    EXPECT_EQ(HeaderOf(chunk).useCount, 0);
    EXPECT_EQ(m.sourceState->releaseAndForgetCalls, 1);
    // A chunk too short for the sample the table places in it: refused, and the chunk that
    // nobody uses is given back rather than kept in use.
    SetHandleSize(chunk, static_cast<Size>(sizeof(GenericChunkHeader)) + kSampleBytes - 1);
    EXPECT_EQ(kErrInvalidSampleTable, MediaGetSampleDataPointer(m.source, 3, &a, &size, &index));
    EXPECT_EQ(HeaderOf(chunk).useCount, 0);
    EXPECT_EQ(m.sourceState->releaseAndForgetCalls, 2);
    // No such sample: the chunk lookup's error.
    EXPECT_EQ(kErrParam, MediaGetSampleDataPointer(m.source, 99, &a, &size, &index));
    EXPECT_EQ(kErrParam, MediaGetSampleDataPointer(m.source, 1, nullptr, &size, &index));
}

TEST(GenericModifierSource, AVideoConsumerGetsTheDrawnImage) {
    GenericModifierMovie m(kTrackModifierTypeImage);
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(m.source, kMediaHandlerCapDraws, 0xFFFFFFFF));
    GenericGlobals* g = m.sourceGlobals();
    ASSERT_TRUE(g->feedsVideo);
    ASSERT_EQ(kErrNone, m.Task(0));
    ASSERT_NE(g->offscreen, nullptr);
    ASSERT_EQ(m.consumerState->inputs.size(), 1u);
    const auto& in = m.consumerState->inputs[0];
    EXPECT_EQ(in.seed, g->imageDescriptionSeed);
    PixMapHandle pm = GetGWorldPixMap(g->offscreen);
    EXPECT_EQ(in.data, GetPixBaseAddr(pm));
    EXPECT_EQ(in.size, GetPixRowBytes(pm) * 48);
    EXPECT_FALSE(in.hasCompletion);
    // Pixel (0, 0) is the left half's red, (63, 0) the right half's blue (A, R, G, B bytes).
    ASSERT_GE(in.bytes.size(), 4u);
    EXPECT_EQ(in.bytes[1], 0xFF);
    EXPECT_EQ(in.bytes[3], 0x00);
    EXPECT_EQ(in.bytes[63 * 4 + 3], 0xFF);
    EXPECT_EQ(m.sourceState->idles.size(), 1u);
    // Nothing changed: nothing is sent again.
    ASSERT_EQ(kErrNone, m.Task(0));
    ASSERT_EQ(kErrNone, m.Task(50));
    EXPECT_EQ(m.consumerState->inputs.size(), 1u);
    EXPECT_EQ(m.sourceState->idles.size(), 1u);
    // An empty edit tells the consumer the image is gone, once.
    ASSERT_EQ(kErrNone, m.Task(5000));
    ASSERT_EQ(m.consumerState->inputs.size(), 2u);
    EXPECT_EQ(m.consumerState->inputs[1].data, nullptr);
    ASSERT_EQ(kErrNone, m.Task(5100));
    EXPECT_EQ(m.consumerState->inputs.size(), 2u);

    // A source that never feeds video drops the video consumer.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(m.source, kMediaHandlerCapNeverFeedsVideo,
                                                 kMediaHandlerCapNeverFeedsVideo));
    ASSERT_EQ(kErrNone, MediaReferencesChanged(m.source));
    EXPECT_EQ(g->modifierTargetCount, 0);
    EXPECT_FALSE(g->feedsVideo);
}

// Sample data pointers into chunks the sample-table base reads from a file: the bytes are the ones
// ffprobe reports for each packet (offset and size in the file).
TEST(GenericSampleData, PointersIntoChunksReadFromAFile) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    HiddenBundleMediaHandler hiddenVideo(FourCC("vide"));  // the video track on the generic handler
    const std::string dir = std::string(VISTREL_TEST_DATA "/movies/");
    const std::string bytes = ReadFileBytes(dir + "avc_aac.mov");
    ASSERT_FALSE(bytes.empty());
    const JsonValue packets = ReadJsonFile(dir + "avc_aac.packets.json")["packets"];
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (dir + "avc_aac.mov").c_str(), 0));
    Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    ASSERT_NE(video, nullptr);
    ComponentInstance mh = GetMediaHandler(GetTrackMedia(video));
    ASSERT_NE(mh, nullptr);
    SInt32 sample = 0;
    for (size_t i = 0; i < packets.size() && sample < 12; ++i) {
        const auto& p = packets[i];
        if (p["stream_index"].asInt() != 0) continue;
        ++sample;
        SCOPED_TRACE(sample);
        Ptr data = nullptr;
        SInt32 size = 0, index = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleDataPointer(mh, sample, &data, &size, &index));
        const size_t pos = std::stoul(p["pos"].asString()), expected = std::stoul(p["size"].asString());
        ASSERT_EQ(static_cast<size_t>(size), expected);
        ASSERT_LE(pos + expected, bytes.size());
        EXPECT_EQ(0, std::memcmp(data, bytes.data() + pos, expected));
        EXPECT_EQ(index, 1);
        EXPECT_EQ(kErrNone, MediaReleaseSampleDataPointer(mh, sample));
    }
    EXPECT_EQ(sample, 12);
    DisposeMovie(movie);
}

}  // namespace

// A load into memory through the generic handler tells the movie's progress procedure of every
// chunk once as its data arrives: together the video packets ffprobe lists. The video's display
// starts 1024 units after its first decode, so the load begins at the chunk of its first sample.
TEST(GenericSampleData, LoadIntoRamReportsEachChunkToTheProgressProcedure) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    HiddenBundleMediaHandler hiddenVideo(FourCC("vide"));  // the video track on the generic handler
    const std::string dir = std::string(VISTREL_TEST_DATA "/movies/");
    const JsonValue packets = ReadJsonFile(dir + "avc_aac.packets.json")["packets"];
    SInt64 videoBytes = 0;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i]["stream_index"].asInt() == 0) videoBytes += std::stol(packets[i]["size"].asString());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (dir + "avc_aac.mov").c_str(), 0));
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    ComponentInstance mh = GetMediaHandler(media);
    ASSERT_NE(mh, nullptr);
    std::vector<SInt32> reports;
    VYSetMovieProgressProc(
        movie,
        [](Movie, SInt32 bytes, RefConType refCon) {
            reinterpret_cast<std::vector<SInt32>*>(refCon)->push_back(bytes);
        },
        reinterpret_cast<RefConType>(&reports));
    TimeValue64 decode = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = 0;
    ASSERT_EQ(kErrNone, GetMediaBoundaryTimes(media, &decode, &start, &end, &shift, &offsets));
    ASSERT_EQ(kErrNone,
              MediaLoadIntoRam(mh, static_cast<TimeValue>(start), static_cast<TimeValue>(end - start), 0));
    ASSERT_EQ(kErrNone, MediaLoadIntoRamComplete(mh));
    UInt32 chunks = 0;
    ASSERT_EQ(kErrNone, MediaSTGetNumChunks(mh, &chunks));
    EXPECT_EQ(reports.size(), chunks);
    SInt64 reported = 0;
    for (SInt32 r : reports)
        reported += r;
    EXPECT_EQ(reported, videoBytes);
    VYSetMovieProgressProc(movie, nullptr, 0);
    DisposeMovie(movie);
}
