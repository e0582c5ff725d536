// The video handlers' sample-description maps and decompression sequences: which descriptions
// are equivalent, which ones the edits use, when a sequence is shared, begun again or refused for
// now, the decompressor per codec type, and the second handler's session on a visual context.
#include <fstream>
#include <regex>

#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "tests/media/video/video_sequence_fixture.h"
#include "tests/support/test_visual_context.h"

namespace {

using vistrel::test::Atom;
using vistrel::test::HandleOf;
using vistrel::test::kTestCopierSubType;
using vistrel::test::kTestLatencySubType;

// ---- Equivalence ----

TEST(VideoDescriptionEquivalence, EveryWordCountsButTheDataReferenceIndexAndTheName) {
    // Serves as the reference side of nearly every row below. The `gama` tail gives it extension
    // bytes, so the rows can also alter or drop something after the fixed part.
    const std::vector<uint8_t> base =
        TestDescription(kTestCopierSubType, "copier", Atom(FourCC("gama"), {0, 1, 0, 0}));
    const size_t n = base.size();
    struct Case {
        const char* what;
        std::vector<uint8_t> a, b;
        Size handleA, handleB;  // 0: the bytes' own size
        bool equivalent;
    };
    // Copies the base and overwrites one byte, leaving the length and size word alone. `with(50,
    // 9)`, for instance, turns the name's length byte from 6 ("copier") into 9, so any difference
    // in the result comes from that one offset.
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> d = base;
        d[at] = v;
        return d;
    };
    // Rewrites only the big-endian size word in the first four bytes; the number of bytes stays as
    // it was. That lets a row claim a size the handle does not have.
    auto sized = [](std::vector<uint8_t> d, uint32_t word) {
        d[0] = static_cast<uint8_t>(word >> 24);
        d[1] = static_cast<uint8_t>(word >> 16);
        d[2] = static_cast<uint8_t>(word >> 8);
        d[3] = static_cast<uint8_t>(word);
        return d;
    };
    // The extra byte is counted in the size word of both copies, which then differ only in it
    // (0x11 against 0x22). The row expects them to be equivalent: a last byte that does not fill a
    // 16-bit word is not compared.
    std::vector<uint8_t> odd = base;
    odd.push_back(0x11);
    odd = sized(odd, static_cast<uint32_t>(odd.size()));
    std::vector<uint8_t> oddOther = odd;
    oddOther.back() = 0x22;
    // The offsets sit on the edges of the two ignored ranges: 14 to 15 for the data reference
    // index and 50 to 81 for the name, so 13, 16, 49 and 82 must still count. The size rows fix
    // the limits: a size word of 1 leaves nothing to compare and gives true even with byte 40
    // changed, while a size word larger than either handle gives false even for identical bytes.
    const Case cases[] = {
        {"same bytes", base, base, 0, 0, true},
        {"data reference index", base, with(15, 7), 0, 0, true},
        {"first byte of the name", base, with(50, 9), 0, 0, true},
        {"last byte of the name", base, with(81, 9), 0, 0, true},
        {"byte before the index", base, with(13, 9), 0, 0, false},
        {"byte after the index", base, with(16, 9), 0, 0, false},
        {"byte before the name", base, with(49, 9), 0, 0, false},
        {"byte after the name", base, with(82, 9), 0, 0, false},
        {"extension data", base, with(n - 1, 9), 0, 0, false},
        {"extension missing", base, TestDescription(kTestCopierSubType), 0, 0, false},
        {"odd trailing byte", odd, oddOther, 0, 0, true},
        {"size words below 2", sized(base, 1), sized(with(40, 9), 1), 0, 0, true},
        {"size word past both handles", sized(base, 4000), sized(base, 4000), 0, 0, false},
        {"size word past one handle", base, base, 0, static_cast<Size>(n - 2), false},
        {"handle of three bytes", base, base, 3, 0, false},
    };
    for (const Case& c : cases) {
        Handle a = HandleOf(c.a), b = HandleOf(c.b);
        // The handle is cut after it is filled, so its size word still states the full length.
        // With three bytes left, even the size word is incomplete.
        if (c.handleA) SetHandleSize(a, c.handleA);
        if (c.handleB) SetHandleSize(b, c.handleB);
        EXPECT_EQ(video::EquivalentImageDescriptions(a, b), c.equivalent) << c.what;
        // Asked in both orders because some rows shorten only one handle; the bounds check has to
        // cover whichever side is short.
        EXPECT_EQ(video::EquivalentImageDescriptions(b, a), c.equivalent) << c.what;
        DisposeHandle(a);
        DisposeHandle(b);
    }
    // Two null handles are the same pointer, yet the answer is false: equivalence needs two real
    // descriptions.
    EXPECT_FALSE(video::EquivalentImageDescriptions(nullptr, nullptr));
}

// ---- The maps ----

// d1; d2 = d1 renamed; d3 another size word (an extension); d4 an effect, renamed.
std::vector<std::vector<uint8_t>> FourDescriptions() {
    // Tests pick from this list by position, so the order matters. The tails of the third and
    // fourth are equally long, so the extension's type and data tell those two apart, not the size
    // word.
    return {TestDescription(kTestCopierSubType, "one"), TestDescription(kTestCopierSubType, "two"),
            TestDescription(kTestCopierSubType, "one", Atom(FourCC("gama"), {0, 2, 0, 0})),
            TestDescription(kTestCopierSubType, "four", Atom(FourCC("idfm"), {'f', 'x', 'a', 't'}))};
}

// Expected vectors start at description 1, because ActiveMap and DescMap skip entry 0, and need
// one element per description. An ASSERT in here only returns from this helper, so callers wrap it
// in ASSERT_NO_FATAL_FAILURE to stop the test as well.
template <class G>
void CheckMaps(G* g, const std::vector<int>& active, const std::vector<UInt32>& map, bool effect) {
    ASSERT_EQ(kErrNone, video::UpdateSampleDescMap(g, false));
    EXPECT_TRUE(g->sampleDescMapValid);
    EXPECT_EQ(ActiveMap(g), active);
    EXPECT_EQ(DescMap(g), map);
    EXPECT_EQ(g->effectDescActive != 0, effect);
    // Entry 0 of every map stays clear.
    EXPECT_EQ(reinterpret_cast<const UInt32*>(*g->sampleDescMap)[0], 0u);
    EXPECT_EQ(reinterpret_cast<const UInt8*>(*g->activeSampleDescMap)[0], 0);
}

// Each description has one sample of duration 1, so media time k plays description k + 1. The edit
// {0, 3} therefore uses 1, 2 and 3: 2 maps to its equivalent 1, 3 has no lower equivalent, and 4
// is unused and keeps its own index.
TEST_F(VideoSequenceTest, UsedDescriptionsMapToTheLowestEquivalentOneUnusedOnesToThemselves) {
    struct Case {
        const char* what;
        std::vector<TrackEdit> edits;
        std::vector<int> active;
        std::vector<UInt32> map;
        bool effect;
    };
    const Case cases[] = {
        // The effect description is never looked at while no edit plays it.
        {"first three samples", {{0, 3}}, {1, 1, 1, 0}, {1, 1, 3, 4}, false},
        {"every sample", {{0, 4}}, {1, 1, 1, 1}, {1, 1, 3, 4}, true},
        // Unused, the renamed one keeps its own index.
        {"first and third", {{0, 1}, {2, 1}}, {1, 0, 1, 0}, {1, 2, 3, 4}, false},
        {"last two", {{2, 2}}, {0, 0, 1, 1}, {1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* g1 = MakeTrack<Video1Globals>(FourDescriptions(), {1, 2, 3, 4}, c.edits);
        ASSERT_NE(nullptr, g1);
        ASSERT_NO_FATAL_FAILURE(CheckMaps(g1, c.active, c.map, c.effect));
    }
    // The first handler's movies have to go before the next loop: its first MakeTrack switches
    // video tracks to the second handler, which needs every open instance closed. The switch lasts
    // until the test ends, so the two loops cannot trade places.
    DisposeMovies();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* g2 = MakeTrack<Video2Globals>(FourDescriptions(), {1, 2, 3, 4}, c.edits);
        ASSERT_NE(nullptr, g2);
        ASSERT_NO_FATAL_FAILURE(CheckMaps(g2, c.active, c.map, c.effect));
        // The second handler: every description is served by its mapped sequence; not all are effects.
        for (SInt32 i = 1; i <= 4; ++i)
            EXPECT_EQ(reinterpret_cast<const UInt8*>(*g2->sampleDescServedByMap)[i], 1);
        // False even in the rows where the effect is played, since description 3 is in use beside
        // it there.
        EXPECT_FALSE(g2->allDescsAreEffects);
    }
}

// The effect comes first here and the edit plays only media time 0. Description 2 is no effect,
// but being unused it does not count against the flag.
TEST_F(VideoSequenceTest, OnlyEffectDescriptionsInUseMakeAllDescsAreEffects) {
    const auto descs = FourDescriptions();
    auto* g = MakeTrack<Video2Globals>({descs[3], descs[0]}, {1, 2}, {{0, 1}});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, video::UpdateSampleDescMap(g, false));
    EXPECT_TRUE(g->effectDescActive);
    EXPECT_TRUE(g->allDescsAreEffects);
}

TEST_F(VideoSequenceTest, AWalkThatStallsMarksEveryDescriptionActive) {
    // Two edits that both show media time 0: the walk meets the same media time twice.
    auto* g = MakeTrack<Video1Globals>(FourDescriptions(), {1, 2, 3, 4}, {{0, 1}, {0, 1}});
    ASSERT_NE(nullptr, g);
    // The edits really play only description 1. A single {0, 1} edit gives {1, 0, 0, 0}, but the
    // stalled walk falls back to marking everything, so description 2 maps to 1 and the unplayed
    // effect counts as active.
    ASSERT_NO_FATAL_FAILURE(CheckMaps(g, {1, 1, 1, 1}, {1, 1, 3, 4}, true));
}

// The edit notice only raises a flag that the next sequence lookup acts on, so the maps are read
// after FindSequence.
TEST_F(VideoSequenceTest, AnEditRebuildsTheMapOnlyWhenTheUsedDescriptionsChange) {
    auto* g = MakeTrack<Video1Globals>(FourDescriptions(), {1, 2, 3, 4}, {{0, 1}});
    ASSERT_NE(nullptr, g);
    ASSERT_NO_FATAL_FAILURE(CheckMaps(g, {1, 0, 0, 0}, {1, 2, 3, 4}, false));
    // Playing sample 2 as well: the renamed description now maps to the first.
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track_, -1, 1, 1, 0x10000));
    ASSERT_EQ(kErrNone, MediaTrackEditedAtTime(mh_, 1, 1));
    EXPECT_TRUE(g->sampleDescsChanged);
    // Called for its side effect: the lookup brings the maps up to date and clears the flag. Its
    // result does not matter, as no sequence has been begun.
    video::FindSequence(g, 2);
    EXPECT_FALSE(g->sampleDescsChanged);
    EXPECT_EQ(ActiveMap(g), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(DescMap(g), (std::vector<UInt32>{1, 1, 3, 4}));
}

// The two descriptions ffmpeg's concatenation leaves in one track (ffprobe's trace lists them with
// their sizes): both used, neither equivalent to the other.
TEST_F(VideoSequenceTest, MultidescMovieHasTwoActiveDescriptionsOfTheSizesFfprobeReports) {
    std::ifstream trace(kMovieData + "multidesc.trace.txt");
    ASSERT_TRUE(trace.good());
    std::vector<UInt32> sizes;
    // Matches only lines that start with a decimal size and name avc1; the captured sizes keep the
    // trace's order, which is taken to be the order of the descriptions.
    const std::regex entry(R"(^size=(\d+) 4CC=avc1)");
    for (std::string line; std::getline(trace, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) sizes.push_back(static_cast<UInt32>(std::stoul(m[1])));
    }
    // Fatal, because the loop below indexes `sizes` by description number.
    ASSERT_EQ(sizes.size(), 2u);
    Movie movie = OpenMovie(kMovieData + "multidesc.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, video::UpdateSampleDescMap(g, false));
    ASSERT_EQ(g->sampleDescCount, 2);
    for (SInt32 i = 1; i <= 2; ++i) {
        Handle d = nullptr;
        ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &d));
        // The stored description: its 16-byte sample-entry header is the trace's size.
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*d)), sizes[static_cast<size_t>(i - 1)]) << i;
    }
    EXPECT_EQ(ActiveMap(g), (std::vector<int>{1, 1}));
    EXPECT_EQ(DescMap(g), (std::vector<UInt32>{1, 2}));
    EXPECT_FALSE(g->effectDescActive);
}

// ---- Sequences ----

TEST_F(VideoSequenceTest, ThreeDescriptionsTwoEquivalentGiveTwoSequencesWhenManyAreAllowed) {
    const auto descs = FourDescriptions();
    for (bool video2 : {false, true}) {
        SCOPED_TRACE(video2 ? "second handler" : "first handler");
        // Counted before this pass creates anything. The first pass disposes its sequences at the
        // end, so the second starts from the same baseline.
        const size_t live = ICMLiveSequenceCount();
        // A generic lambda, so both handlers' record types go through the same checks. A failed
        // ASSERT leaves only the lambda.
        auto run = [&](auto* g) {
            ASSERT_NE(nullptr, g);
            ASSERT_EQ(kErrNone, video::UpdateSampleDescMap(g, false));
            // Has to be set before the first Begin. With a single sequence allowed, description 3
            // would take the place of the first sequence instead of adding a second.
            g->allowMultipleSequences = true;
            // Description 1 begins a sequence, 2 maps to 1 and shares it, and 3 begins its own:
            // three calls, two sequences.
            for (SInt32 i = 1; i <= 3; ++i)
                ASSERT_EQ(kErrNone, Begin(g, i)) << i;
            EXPECT_EQ(TableSequences(g).size(), 2u);
            EXPECT_EQ(ICMLiveSequenceCount(), live + 2);
            // Description 2 is found again through its equivalent, 3 through its own entry.
            EXPECT_EQ(video::FindSequence(g, 2), video::FindSequence(g, 1));
            EXPECT_NE(video::FindSequence(g, 3), video::FindSequence(g, 1));
            video::DisposeAllSequences(g);
            EXPECT_EQ(g->sequence, 0);
            EXPECT_EQ(g->sequenceCount, 0);
            EXPECT_EQ(ICMLiveSequenceCount(), live);
        };
        // No instance may be open when MakeTrack brings in the second handler.
        if (video2) DisposeMovies();
        if (video2)
            run(MakeTrack<Video2Globals>({descs[0], descs[1], descs[2]}, {1, 2, 3}));
        else
            run(MakeTrack<Video1Globals>({descs[0], descs[1], descs[2]}, {1, 2, 3}));
    }
}

TEST_F(VideoSequenceTest, OneSequenceAllowedWaitsWhileCodecMemoryHoldsSampleBuffers) {
    const auto descs = FourDescriptions();
    auto* g = MakeTrack<Video1Globals>({descs[0], descs[2]}, {1, 2});
    ASSERT_NE(nullptr, g);
    // The rest depends on the first handler starting out with one sequence allowed.
    ASSERT_FALSE(g->allowMultipleSequences);
    const size_t live = ICMLiveSequenceCount();
    ASSERT_EQ(kErrNone, Begin(g, 1));
    const ImageSequence first = g->sequence;
    ASSERT_NE(first, 0);
    // Description 2 needs its own sequence: the old one goes, the new one waits.
    g->outstandingCodecMemory = 2;
    // The refusal is not a rollback. The old sequence is already disposed, and the current
    // description index stays at 2, where Begin put it before asking, so the same call can simply
    // be repeated.
    EXPECT_EQ(kStatusNewSequenceNeeded, Begin(g, 2));
    EXPECT_EQ(g->sequence, 0);
    EXPECT_EQ(g->sequenceDescIndex, 2);
    EXPECT_EQ(ICMLiveSequenceCount(), live);
    g->outstandingCodecMemory = 0;
    ASSERT_EQ(kErrNone, Begin(g, 2));
    EXPECT_NE(g->sequence, 0);
    // One more than the baseline, not two, because the first sequence went during the refused
    // attempt.
    EXPECT_EQ(ICMLiveSequenceCount(), live + 1);
    // The same description again: nothing new.
    const ImageSequence second = g->sequence;
    ASSERT_EQ(kErrNone, Begin(g, 2));
    EXPECT_EQ(g->sequence, second);
    EXPECT_EQ(ICMLiveSequenceCount(), live + 1);
}

// Finding the sequence for its own description again skips asking the sequence, but only while
// that description's handle holds the bytes found alike: changed bytes are compared again.
TEST_F(VideoSequenceTest, FindingTheSequenceAgainComparesADescriptionWhoseBytesChanged) {
    const auto descs = FourDescriptions();
    auto* g = MakeTrack<Video1Globals>({descs[0], descs[2]}, {1, 2});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, Begin(g, 1));
    const ImageSequence seq = g->sequence;
    ASSERT_NE(seq, 0);
    ASSERT_EQ(g->sequenceDescIndex, 1);
    EXPECT_EQ(video::FindSequence(g, 1), seq);
    // Only the comparison with the current sequence can find it now.
    for (SInt32 i = 1; i <= g->sequenceCount; ++i)
        if (auto* e = video::SequenceEntryAt(g, i)) e->sequence = 0;
    g->sampleDescMapValid = false;
    EXPECT_EQ(video::FindSequence(g, 1), seq);
    // The bytes are changed inside the handle the record already holds. The pointer stays the
    // same, so a check on the handle alone would wrongly report a match.
    Handle desc = g->sequenceDesc;
    Handle saved = nullptr;
    ASSERT_EQ(kErrNone, VYrHandToHand(desc, &saved));
    const std::vector<uint8_t>& other = descs[2];  // not equivalent to description 1
    // Resize before copying: the other description carries an extension and is longer than the one
    // in the handle.
    SetHandleSize(desc, static_cast<Size>(other.size()));
    std::memcpy(*desc, other.data(), other.size());
    EXPECT_EQ(video::FindSequence(g, 1), 0);
    SetHandleSize(desc, GetHandleSize(saved));
    std::memcpy(*desc, *saved, static_cast<size_t>(GetHandleSize(saved)));
    DisposeHandle(saved);
    // The mismatch only hid the sequence. With the old bytes back, the lookup finds it again.
    EXPECT_EQ(video::FindSequence(g, 1), seq);
    video::DisposeAllSequences(g);
    // The remembered copy of the description's bytes is released along with the sequences.
    EXPECT_EQ(nullptr, g->equivalentDescBytes);
}

TEST_F(VideoSequenceTest, DecompressorPerCodecType) {
    auto* g = MakeTrack<Video1Globals>({TestDescription(kTestCopierSubType)}, {1});
    ASSERT_NE(nullptr, g);
    struct Case {
        const char* what;
        UInt32 hints;
        bool set;
        SInt32 accuracy;
        bool codecSet;
    };
    SInt32 accuracy = 0;
    Component codec = nullptr;
    // No entry exists for this codec type yet, so the defaults come back: accuracy 512 and the
    // best-speed codec.
    EXPECT_EQ(kErrNone, VideoMediaGetDecompressor(mh_, kTestCopierSubType, &accuracy, &codec));
    EXPECT_EQ(accuracy, 512);
    EXPECT_EQ(codec, BestSpeedCodec());
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x100, 0x100));
    EXPECT_EQ(kErrNone, VideoMediaGetDecompressor(mh_, kTestCopierSubType, &accuracy, &codec));
    EXPECT_EQ(accuracy, 1024);
    // The second argument is the mask, so 0 under 0x100 clears the hint. Left on, it would
    // interfere with the accuracies set next.
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0, 0x100));
    const Component copier = vistrel::test::TestCodec(kTestCopierSubType);
    ASSERT_EQ(kErrNone, VideoMediaSetDecompressor(mh_, kTestCopierSubType, 300, copier));
    // A second call for the same codec type overwrites its entry: the count stays at 1 and 700
    // replaces 300.
    ASSERT_EQ(kErrNone, VideoMediaSetDecompressor(mh_, kTestCopierSubType, 700, copier));
    EXPECT_EQ(g->codecMapCount, 1);
    EXPECT_EQ(kErrNone, VideoMediaGetDecompressor(mh_, kTestCopierSubType, &accuracy, &codec));
    EXPECT_EQ(accuracy, 700);
    EXPECT_EQ(codec, copier);
    // A sequence begun now takes the entry's values; the high-quality hint raises the accuracy.
    ASSERT_EQ(kErrNone, Begin(g, 1));
    EXPECT_EQ(g->accuracy, 700);
    EXPECT_EQ(g->codec, copier);
    // Beginning the same description again would keep the running sequence, so it is disposed
    // first to make the next Begin work out the accuracy anew, now 1024 instead of the entry's
    // 700.
    video::DisposeAllSequences(g);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x100, 0x100));
    ASSERT_EQ(kErrNone, Begin(g, 1));
    EXPECT_EQ(g->accuracy, 1024);
}

TEST_F(VideoSequenceTest, ANewSequenceCarriesTheMovieMediaContextAndCodecFacts) {
    struct Case {
        OSType codec;
        UInt8 dndf;
    };
    for (const Case& c : {Case{kTestCopierSubType, 0}, Case{kTestLatencySubType, 1}}) {
        SCOPED_TRACE(FourCCString(c.codec));
        auto* g = MakeTrack<Video2Globals>({TestDescription(c.codec)}, {1});
        ASSERT_NE(nullptr, g);
        // Sixteen different bytes, 0xA0 to 0xAF, so a shifted or partial copy cannot pass the
        // comparison. They are set before Begin because the sequence is given the ID when it is
        // created.
        for (int k = 0; k < 16; ++k)
            g->mediaContextID[k] = static_cast<UInt8>(0xA0 + k);
        ASSERT_EQ(kErrNone, Begin(g, 1));
        UInt32 buddy = 0;
        ASSERT_EQ(kErrNone, ICMSequenceGetInfo(g->sequence, FourCC("budt"), &buddy));
        EXPECT_EQ(buddy, VYGetMovieToken(movie_));
        UInt8 context[16]{};
        ASSERT_EQ(kErrNone, ICMSequenceGetInfo(g->sequence, FourCC("uuid"), context));
        EXPECT_EQ(0, std::memcmp(context, g->mediaContextID, 16));
        // The copier has no codec information (sensitive by default), the latency codec says so.
        EXPECT_TRUE(g->codecSequenceSensitive);
        // The media has a single description, so its table entry is number 1.
        auto* e = video::SequenceEntryAt(g, 1);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(e->sequence, g->sequence);
        EXPECT_EQ(e->dndfInfo, c.dndf);
        EXPECT_EQ(e->codecType, c.codec);
        EXPECT_EQ(e->primed, 0);
        video::DisposeAllSequences(g);
    }
}

TEST_F(VideoSequenceTest, WithAVisualContextTheSessionTakesEveryDescription) {
    vistrel::test::TestVisualContext context;
    const auto descs = FourDescriptions();
    auto* g = MakeTrack<Video2Globals>({descs[0], descs[2]}, {1, 2});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSetVisualContext(mh_, context.context()));
    // Setting the visual context switches the record to session mode, in which Begin creates a
    // session and leaves the sequence and its table empty.
    ASSERT_TRUE(g->useSession);
    ASSERT_EQ(kErrNone, Begin(g, 1));
    EXPECT_EQ(g->sequence, 0);
    EXPECT_EQ(g->sequenceCount, 0);
    ASSERT_NE(nullptr, g->session);
    // A tenth of a second at scale 600 (the media's 10 is below it), no display offsets.
    EXPECT_EQ(g->sessionLatencyMs, 100);
    TimeRecord future{};
    ASSERT_EQ(kErrNone, ICMDecompressionSessionOptionsGetProperty(
                         g->sessionOptions, FourCC("idso"), FourCC("futu"), sizeof future, &future, nullptr));
    // 60 units at 600 per second are 0.1 s, the same span as the 100 ms above. At the media's own
    // scale of 10 it would be a single unit.
    EXPECT_EQ(WideToInt64(future.value), 60);
    EXPECT_EQ(future.scale, 600);
    EXPECT_EQ(video::FindSequence(g, 1), 0);
    EXPECT_EQ(video::FindSequence(g, 2), 0);

    // Description 2 is not equivalent to 1, yet no second session is needed; the property read
    // below shows the session now holds the new description.
    ASSERT_EQ(kErrNone, video::EnsureSequenceIsReady(g, nullptr, true, 2, kFrameBytes));
    EXPECT_EQ(g->sequenceDescIndex, 2);
    Handle sessionDesc = nullptr;
    ASSERT_EQ(kErrNone, ICMDecompressionSessionGetProperty(g->session, FourCC("icds"), FourCC("idsc"),
                                                        sizeof sessionDesc, &sessionDesc, nullptr));
    ASSERT_NE(nullptr, sessionDesc);
    // The sizes must agree before memcmp, which would otherwise read past the shorter block.
    ASSERT_EQ(GetHandleSize(sessionDesc), static_cast<Size>(descs[2].size()));
    EXPECT_EQ(0, std::memcmp(*sessionDesc, descs[2].data(), descs[2].size()));
    // Inputs are not taken while a visual context is set; a completion hears so.
    std::vector<VYStatus> heard;
    // The lambda captures nothing, so it converts to a plain function pointer; the vector reaches
    // it through the refCon.
    const MediaSourceDataCompletion done{[](VYStatus status, SInt16, RefConType refCon) {
                                             reinterpret_cast<std::vector<VYStatus>*>(refCon)->push_back(status);
                                         },
                                         reinterpret_cast<RefConType>(&heard)};
    char byte = 1;
    EXPECT_EQ(-1, MediaSetNonPrimarySourceData(mh_, 1, 1, nullptr, &byte, 1, &done, nullptr, 0));
    // Exactly one element: the refused call reports through the completion once, before returning,
    // with the same -1 it returns.
    EXPECT_EQ(heard, std::vector<VYStatus>{-1});
    video::DisposeAllSequences(g);
    EXPECT_EQ(nullptr, g->session);
}

TEST_F(VideoSequenceTest, SecondHandlerSwitchesDescriptionsTheSequenceCanServe) {
    const auto descs = FourDescriptions();
    // Same codec and height as the others but 4 wide instead of 8, which is what stops the running
    // sequence from taking it.
    vistrel::test::DescriptionSpec narrow;
    narrow.codecType = kTestCopierSubType;
    narrow.width = 4;
    narrow.height = kFrameSide;
    auto* g = MakeTrack<Video2Globals>(
        {descs[0], descs[1], descs[2], vistrel::test::DescriptionBytes(narrow)}, {1, 2, 3, 4});
    ASSERT_NE(nullptr, g);
    const size_t live = ICMLiveSequenceCount();
    ASSERT_EQ(kErrNone, Begin(g, 1));
    const ImageSequence first = g->sequence;
    // Dereferences the handle on every call, so it reads the map as it stands after the latest
    // EnsureSequenceIsReady.
    const auto served = [&](SInt32 i) {
        return reinterpret_cast<const UInt8*>(*g->sampleDescServedByMap)[i];
    };
    // The renamed description shares the map entry and the sequence.
    ASSERT_EQ(kErrNone, video::EnsureSequenceIsReady(g, nullptr, true, 2, kFrameBytes));
    EXPECT_EQ(g->sequence, first);
    EXPECT_EQ(g->sequenceDescIndex, 2);
    // One with an extension of the same size and codec: the sequence takes it as its description.
    ASSERT_EQ(kErrNone, video::EnsureSequenceIsReady(g, nullptr, true, 3, kFrameBytes));
    EXPECT_EQ(g->sequence, first);
    EXPECT_EQ(g->sequenceDescIndex, 3);
    // The vector is zero-based, so [2] is description 3. It now maps to 1 although the two are not
    // equivalent; the served flag of 0 below marks that difference, where a freshly built map
    // holds 1.
    EXPECT_EQ(DescMap(g)[2], 1u);
    EXPECT_EQ(served(3), 0);
    // Entry 1 records which description its sequence currently decodes, and that need not be the
    // entry's own number.
    EXPECT_EQ(video::SequenceEntryAt(g, 1)->descIndex, 3);
    // Another width: scheduled, no sequence serves it yet (status 1, nothing begun); unscheduled, a
    // new one is begun in place of the first.
    EXPECT_EQ(1, video::EnsureSequenceIsReady(g, nullptr, true, 4, kFrameBytes));
    // Status 1 leaves the state untouched: description 3 is still current and the one sequence is
    // still live.
    EXPECT_EQ(g->sequenceDescIndex, 3);
    EXPECT_EQ(ICMLiveSequenceCount(), live + 1);
    ASSERT_EQ(kErrNone, video::EnsureSequenceIsReady(g, nullptr, false, 4, kFrameBytes));
    EXPECT_EQ(g->sequenceDescIndex, 4);
    EXPECT_NE(g->sequence, 0);
    EXPECT_NE(g->sequence, first);
    // Still one above the baseline: the first sequence was disposed when its replacement was
    // begun.
    EXPECT_EQ(ICMLiveSequenceCount(), live + 1);
}

}  // namespace
