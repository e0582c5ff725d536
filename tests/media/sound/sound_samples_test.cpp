// The sound sample model: additions of frame-counted and byte-sized samples, sizes in whole
// packets over runs of descriptions, packet-aligned times, quanta and their adjustment, the
// reuse policy; and, against ffprobe, the chunks and samples the handler reads of ffmpeg's files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/core/md5.h"
#include "media/sound/sound_routines.h"
#include "media/sound/sound_samples.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/sound_fixture.h"

namespace {

// 16-bit stereo: 4 bytes a frame, a packet a frame.
const SoundDescriptionFields kStereoV0{};
const SoundDescriptionFields kMonoV0{.channels = 1, .bits = 16};
// The same as a version 1 description of fixed compression.
const SoundDescriptionFields kStereoV1Fixed{.version = 1, .compression = -1};
const SoundDescriptionFields kStereoV1Variable{.version = 1, .compression = -2};
const SoundDescriptionFields kStereoV2{.format = FourCC("lpcm"), .version = 2, .bytesPerPacket = 4};
// IMA 4:1 mono as version 1 of fixed compression: 64 frames in 34 bytes.
const SoundDescriptionFields kImaMonoV1{.format = FourCC("ima4"),
                                        .version = 1,
                                        .channels = 1,
                                        .bits = 16,
                                        .compression = -1,
                                        .rate = 22050,
                                        .framesPerPacket = 64,
                                        .bytesPerPacket = 34,
                                        .bytesPerFrame = 34,
                                        .bytesPerSample = 2};

class SoundSamplesTest : public SoundHandlerTest {
  protected:
    // Adds `count` frames (or bytes-sized samples) with the description; the size given is
    // what a byte-sized description stores.
    static VYStatus Add(ComponentInstance mh, const SoundDescriptionFields& f, UInt32 size, UInt32 count,
                     SInt32 offset = 0) {
        Handle d = MakeSoundDescription(f);
        TimeValue at = 0;
        const VYStatus err = static_cast<VYStatus>(MediaAddSampleReference(mh, offset, size, 1, d, count, 0, &at));
        DisposeHandle(d);
        return err;
    }
    ComponentInstance Handler(VYTimeScale scale = 44100) { return GetMediaHandler(NewSoundMedia(scale)); }
    static SInt64 SizeOf(ComponentInstance mh, UInt32 first, UInt32 count) {
        SInt64 size = -1;
        EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, first, count, &size));
        return size;
    }
};

TEST_F(SoundSamplesTest, FrameCountedAdditionsPassTheFrameCountAsTheSize) {
    // 1000 frames given with a size of 7: a frame-counted description replaces the size by the
    // count; any other passes 7, which the table refuses for 1000 samples.
    struct Case {
        const char* what;
        SoundDescriptionFields f;
        VYStatus err;
    } cases[] = {
        {"version 0", kStereoV0, kErrNone},
        {"version 1, fixed compression", kStereoV1Fixed, kErrNone},
        {"version 1, variable compression", kStereoV1Variable, kErrParam},
        {"version 2", kStereoV2, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = Handler();
        EXPECT_EQ(c.err, Add(mh, c.f, 7, 1000));
        if (c.err == kErrNone) { EXPECT_EQ(4000, SizeOf(mh, 1, 1000)); }
    }
    // A byte-sized description keeps its size: 1000 samples of 4000 bytes.
    ComponentInstance v2 = Handler();
    ASSERT_EQ(kErrNone, Add(v2, kStereoV2, 4000, 1000));
    EXPECT_EQ(4000, SizeOf(v2, 1, 1000));
    EXPECT_EQ(40, SizeOf(v2, 11, 10));
}

TEST_F(SoundSamplesTest, SizesRunInWholePacketsAndAdjustmentsKeepTheirRule) {
    ComponentInstance mh = Handler(22050);
    ASSERT_EQ(kErrNone, Add(mh, kImaMonoV1, 1000, 1000));
    // 1000 frames are 15 whole packets and 40 frames of a sixteenth: 16 packets are read.
    EXPECT_EQ(16 * 34, SizeOf(mh, 1, 1000));
    EXPECT_EQ(34, SizeOf(mh, 1, 64));
    EXPECT_EQ(2 * 34, SizeOf(mh, 1, 65));
    EXPECT_EQ(0, SizeOf(mh, 5, 0));
    struct Case {
        UInt32 frames, stored, size;
    } cases[] = {{10, 999, 34}, {64, 999, 34}, {128, 999, 68}, {130, 999, 68}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        UInt32 size = 0;
        EXPECT_EQ(kErrNone, MediaSTAdjustSizeOfSamples(mh, 1, c.frames, c.stored, &size));
        EXPECT_EQ(c.size, size);
    }
    UInt32 quanta = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuanta(mh, 130, &quanta));
    EXPECT_EQ(64u, quanta);
    UInt32 kind = 9;
    STSampleQuantaAdjustment a{};
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(mh, 1, &kind, &a));
    EXPECT_EQ(2u, kind);
    EXPECT_EQ(64, a.quantaDivisor);
    EXPECT_EQ(34, a.quantaMultiplier);
    EXPECT_EQ(-1, a.quantaShift);

    // Byte-sized: quanta 1, adjustment kind 1, sizes as stored.
    ComponentInstance bytes = Handler();
    ASSERT_EQ(kErrNone, Add(bytes, kStereoV2, 400, 100));
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuanta(bytes, 50, &quanta));
    EXPECT_EQ(1u, quanta);
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(bytes, 1, &kind, &a));
    EXPECT_EQ(1u, kind);
    UInt32 size = 0;
    EXPECT_EQ(kErrNone, MediaSTAdjustSizeOfSamples(bytes, 1, 10, 999, &size));
    EXPECT_EQ(999u, size);

    // With another component as the target, its answer holds: kind 0.
    ComponentInstance other = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("soun"));
    ASSERT_EQ(kErrNone, CallComponentTarget(mh, other));
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(mh, 1, &kind, &a));
    EXPECT_EQ(0u, kind);
    ASSERT_EQ(kErrNone, CallComponentTarget(mh, nullptr));
    CloseComponent(other);
}

TEST_F(SoundSamplesTest, TimesAreAlignedDownToAPacket) {
    ComponentInstance mh = Handler(22050);
    ASSERT_EQ(kErrNone, Add(mh, kImaMonoV1, 1000, 1000));
    std::vector<uint8_t> records(22 * 4);
    TimeValue sampleTime = -1;
    SInt32 index = 0, count = 0;
    ASSERT_EQ(kErrNone, MediaSTGetSampleReferencesS64(mh, 130, &sampleTime, nullptr, &index, 64, 0, 4,
                                                   records.data(), &count));
    EXPECT_EQ(128, sampleTime);
    const TimeValue64 decodeTime = 130;
    TimeValue64 start = -1;
    void* table = nullptr;
    ASSERT_EQ(kErrNone, MediaSTCopyMutableSampleTable(mh, &decodeTime, &start, nullptr, &index, 64, nullptr, 4,
                                                   &table));
    EXPECT_EQ(128, start);
    VYSampleTableRelease(static_cast<VYSampleTableRef>(table));
    // A byte-sized media is not aligned.
    ComponentInstance bytes = Handler();
    ASSERT_EQ(kErrNone, Add(bytes, kStereoV2, 4000, 1000));
    ASSERT_EQ(kErrNone, MediaSTGetSampleReferencesS64(bytes, 130, &sampleTime, nullptr, &index, 64, 0, 4,
                                                   records.data(), &count));
    EXPECT_EQ(130, sampleTime);
}

TEST_F(SoundSamplesTest, RunsOfDescriptionsAreSizedEachTheirOwnWay) {
    // 100 stereo frames (4 bytes each), 100 mono frames (2 bytes), 100 byte-sized samples of 8.
    ComponentInstance mh = Handler();
    ASSERT_EQ(kErrNone, Add(mh, kStereoV0, 400, 100, 0));
    ASSERT_EQ(kErrNone, Add(mh, kMonoV0, 200, 100, 400));
    ASSERT_EQ(kErrNone, Add(mh, kStereoV2, 800, 100, 600));
    struct Case {
        UInt32 first, count;
        SInt64 size;
    } cases[] = {
        {1, 300, 400 + 200 + 800},
        {10, 20, 80},                // inside the first run: a cached run follows
        {30, 100, 71 * 4 + 29 * 2},  // from inside that run across a change
        {30, 0, 0},
        {50, 60, 51 * 4 + 9 * 2},  // after a request for nothing, still across the change
        {150, 100, 51 * 2 + 49 * 8},
        {201, 100, 800},
        {250, 10, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        EXPECT_EQ(c.size, SizeOf(mh, c.first, c.count));
    }
    SInt64 size = 0;
    EXPECT_NE(kErrNone, MediaSTGetSizeOfSamples64(mh, 290, 20, &size)) << "past the last sample";
}

// Sizes follow the description as it stands: one replaced through the handler, or whose bytes
// are changed where the table keeps them, is classified anew (stereo 16-bit frames are 4 bytes,
// mono ones 2; a byte-sized description keeps the stored sizes).
TEST_F(SoundSamplesTest, AChangedDescriptionIsClassifiedAnew) {
    struct Case {
        const char* what;
        bool inPlace;
        SoundDescriptionFields then;
        SInt64 tenSamples;
    } cases[] = {
        {"replaced by a mono one", false, kMonoV0, 20},
        {"edited in place to mono", true, kMonoV0, 20},
        {"replaced by a byte-sized one", false, kStereoV2, 10},
        {"edited in place to stereo again", true, kStereoV0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = Handler();
        ASSERT_EQ(kErrNone, Add(mh, kStereoV0, 400, 100));
        EXPECT_EQ(40, SizeOf(mh, 1, 10));
        EXPECT_EQ(40, SizeOf(mh, 21, 10)) << "asked again, from what was learnt";
        Handle then = MakeSoundDescription(c.then);
        if (c.inPlace) {
            Handle own = nullptr;
            ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(mh, 1, &own));
            ASSERT_NE(nullptr, own);
            ASSERT_EQ(kErrNone, VYSetHandleSize(own, GetHandleSize(then)));
            std::memcpy(*own, *then, static_cast<size_t>(GetHandleSize(then)));
        } else {
            ASSERT_EQ(kErrNone, MediaSetSampleDescription(mh, 1, then));
        }
        DisposeHandle(then);
        EXPECT_EQ(c.tenSamples, SizeOf(mh, 1, 10));
        EXPECT_EQ(c.tenSamples, SizeOf(mh, 31, 10));
    }
}

// A size query inside the chunk sized last answers from what it learnt; after a table set
// through the handler (the old one left as it was, its description unchanged) the samples are
// sized from the new table: 16-bit mono frames of 2 bytes, where the old table's were stereo.
TEST_F(SoundSamplesTest, ATableSetAnewIsSizedFromTheNewTable) {
    ComponentInstance mh = Handler();
    ASSERT_EQ(kErrNone, Add(mh, kStereoV0, 400, 100));
    EXPECT_EQ(40, SizeOf(mh, 1, 10));
    EXPECT_EQ(40, SizeOf(mh, 21, 10));
    STTableContents mono;
    mono.stts = {{100, 1}};
    mono.stsc = {{1, 100, 1}};
    mono.constantSampleSize = 1;
    mono.sampleCount = 100;
    mono.chunkOffsets = {0};
    mono.descriptionDataRefs = {1};
    Handle built = BuildSampleTable(mono);
    ASSERT_NE(nullptr, built);
    auto* base = static_cast<STMediaGlobals*>(GetComponentInstanceStorage(Instance(mh)->baseMedia));
    Handle old = base->sampleTable;
    ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
    // The new table's description made a mono sound description where it lies.
    Handle own = nullptr, wanted = MakeSoundDescription(kMonoV0);
    ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(mh, 1, &own));
    ASSERT_NE(nullptr, own);
    ASSERT_EQ(kErrNone, VYSetHandleSize(own, GetHandleSize(wanted)));
    std::memcpy(*own, *wanted, static_cast<size_t>(GetHandleSize(wanted)));
    DisposeHandle(wanted);
    EXPECT_EQ(20, SizeOf(mh, 21, 10));
    EXPECT_EQ(200, SizeOf(mh, 1, 100));
    if (old) STDisposeSampleTable(old);
}

TEST_F(SoundSamplesTest, SampleTablesAreAddedWithFrameCountsAsSizes) {
    struct Case {
        const char* what;
        SoundDescriptionFields f;
        bool added;
    } cases[] = {{"frame-counted", kStereoV1Fixed, true}, {"byte-sized", kStereoV2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = Handler();
        VYMutableSampleTableRef t = nullptr;
        ASSERT_EQ(kErrNone, VYSampleTableCreateMutable(nullptr, 44100, &t));
        ASSERT_EQ(kErrNone, VYSampleTableAddEntry(t, 0, 7, 1, 0, 1000, 0));
        Handle d = MakeSoundDescription(c.f);
        SInt64 time = 0, added = 0, used = 0;
        const VYStatus r = MediaSTAddSampleTable(mh, d, 0, &time, &added, 1, 1, t, &used);
        EXPECT_EQ(c.added, r == kErrNone) << r;
        if (c.added) { EXPECT_EQ(4000, SizeOf(mh, 1, 1000)); }
        uint32_t size = 0;
        EXPECT_EQ(kErrNone, VYSampleTableGetEntryDataSize(t, 1, &size));
        EXPECT_EQ(7u, size) << "the caller's table is not changed";
        VYSampleTableRelease(t);
        DisposeHandle(d);
    }
}

TEST_F(SoundSamplesTest, ReusePolicyForEveryAacFormat) {
    struct Case {
        std::string path;
        UInt32 policy;
    } cases[] = {
        {kSoundData + "aac_stereo.mov", 1},
        {kSoundData + "aac_mono.mp4", 1},
        {kSoundData + "ima4.mov", 0},
        {kMovieData + "pcm.mov", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ComponentInstance mh = SoundHandlerOf(OpenMovie(c.path));
        UInt32 policy = 9;
        EXPECT_EQ(kErrNone, MediaSTGetSampleReusePolicy(mh, 1, &policy));
        EXPECT_EQ(c.policy, policy);
    }
    // HE-AAC: the three high bytes of its format ID are "aac" too.
    ComponentInstance mh = SoundHandlerOf(OpenMovie(kSoundData + "aac_stereo.mov"));
    Sound3Instance* s = Instance(mh);
    s->playbackFormat.mFormatID = FourCC("aach");
    UInt32 policy = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSampleReusePolicy(mh, 1, &policy));
    EXPECT_EQ(1u, policy);
    // No format at all: 1.
    ComponentInstance empty = Handler();
    EXPECT_EQ(kErrNone, MediaSTGetSampleReusePolicy(empty, 1, &policy));
    EXPECT_EQ(1u, policy);
}

TEST(SoundSampleModel, OnlyFixedPacketsAreFrameCounted) {
    // AAC in an MPEG-4 file is stored as version 0 with compression ID 0, but its packets vary:
    // its table holds bytes. ffmpeg's .mov AAC (version 1, -2) and version 0 PCM as stored.
    struct Case {
        const char* file;
        bool frameCounted;
        UInt32 bytes, frames;
    } cases[] = {
        {"aac_stereo.mp4", false, 0, 0}, {"aac_stereo.mov", false, 0, 0}, {"pcm_s16be.mov", true, 4, 1},
        {"ulaw.mov", true, 1, 1},        {"pcm_u8.mov", true, 1, 1},      {"ima4.mov", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const SoundFixture f = LoadSoundFixture(c.file);
        Handle d = f.NewDescriptionHandle();
        SoundSampleModel m;
        EXPECT_EQ(kErrNone, ClassifySoundDescription(d, &m));
        EXPECT_EQ(c.frameCounted, m.frameCounted);
        EXPECT_EQ(c.bytes, m.bytesPerPacket);
        EXPECT_EQ(c.frames, m.framesPerPacket);
        DisposeHandle(d);
    }
}

// ---- Against ffprobe ----

struct ProbedPacket {
    int64_t pos, size;
    std::string md5;
};

std::vector<ProbedPacket> HandlerPackets(const std::string& name) {
    std::vector<ProbedPacket> out;
    const JsonValue list = ReadJsonFile(kSoundHandlerData + name);
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back({list[i][0].asInt(), list[i][1].asInt(), list[i][2].asString()});
    return out;
}

// Chunks through the handler hold exactly the bytes of ffprobe's packets: a frame-counted
// chunk of many frames holds several of ffprobe's packets, summed.
void ExpectChunksCoverThePackets(ComponentInstance mh, const std::vector<ProbedPacket>& packets) {
    UInt32 chunks = 0;
    ASSERT_EQ(kErrNone, MediaSTGetNumChunks(mh, &chunks));
    ASSERT_GT(chunks, 0u);
    size_t next = 0;
    for (UInt32 c = 1; c <= chunks; ++c) {
        SCOPED_TRACE(testing::Message() << "chunk " << c);
        UInt32 size = 0;
        SInt64 offset = -1;
        ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, c, &size, &offset));
        ASSERT_LT(next, packets.size());
        EXPECT_EQ(packets[next].pos, offset);
        int64_t sum = 0;
        while (next < packets.size() && packets[next].pos < offset + static_cast<int64_t>(size)) {
            EXPECT_EQ(offset + sum, packets[next].pos) << "packets lie back to back";
            sum += packets[next].size;
            ++next;
        }
        EXPECT_EQ(static_cast<int64_t>(size), sum);
    }
    EXPECT_EQ(packets.size(), next) << "every packet is in a chunk";
}

TEST_F(SoundHandlerTest, ChunksMatchFfprobesPackets) {
    for (const char* name : {"pcm_s16be.mov", "pcm_u8.mov", "pcm_s16le.mov", "pcm_s24le.mov", "pcm_f64be.mov",
                             "pcm_s24le_96k.mov", "pcm_s16le_51.mov", "ulaw.mov", "alaw.mov", "ima4.mov",
                             "ima4_mono.mov", "aac_mono.mov", "aac_stereo.mp4", "aac_51.mov", "aac_51.mp4",
                             "alac.mov", "alac.mp4", "flac.mp4", "ac3.mov"}) {
        SCOPED_TRACE(name);
        const SoundFixture f = LoadSoundFixture(name);
        std::vector<ProbedPacket> packets;
        for (const SoundFixture::Packet& p : f.Packets())
            packets.push_back({static_cast<int64_t>(p.offset), static_cast<int64_t>(p.size), ""});
        ComponentInstance mh = SoundHandlerOf(OpenMovie(SoundFixturePath(name)));
        ASSERT_NE(nullptr, mh);
        ExpectChunksCoverThePackets(mh, packets);
    }
    for (const std::string& movie : {kMovieData + "pcm.mov", kSoundHandlerData + "multidesc_pcm.mov"}) {
        SCOPED_TRACE(movie);
        std::vector<ProbedPacket> packets;
        if (movie == kMovieData + "pcm.mov") {
            const JsonValue list = ReadJsonFile(kMovieData + "pcm.packets.json")["packets"];
            for (size_t i = 0; i < list.size(); ++i)
                packets.push_back(
                    {std::stoll(list[i]["pos"].asString()), std::stoll(list[i]["size"].asString()), ""});
        } else {
            packets = HandlerPackets("multidesc_pcm_mov.packets.json");
        }
        ComponentInstance mh = SoundHandlerOf(OpenMovie(movie));
        ASSERT_NE(nullptr, mh);
        ExpectChunksCoverThePackets(mh, packets);
    }
}

TEST_F(SoundHandlerTest, EveryAacSampleHasFfprobesMd5) {
    for (const char* name :
         {"aac_mono.mov", "aac_mono.mp4", "aac_stereo.mov", "aac_stereo.mp4", "aac_51.mov", "aac_51.mp4"}) {
        SCOPED_TRACE(name);
        std::string json = name;
        std::replace(json.begin(), json.end(), '.', '_');
        const std::vector<ProbedPacket> packets = HandlerPackets(json + ".packets.json");
        Movie movie = OpenMovie(kSoundData + name);
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        ComponentInstance mh = GetMediaHandler(media);
        SInt32 count = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleCount(mh, &count));
        ASSERT_EQ(packets.size(), static_cast<size_t>(count));
        Handle data = NewHandle(0);
        for (SInt32 i = 1; i <= count; ++i) {
            SCOPED_TRACE(i);
            TimeValue time = 0, duration = 0;
            ASSERT_EQ(kErrNone, MediaSampleNumToMediaTime(mh, i, &time, &duration));
            SInt32 size = 0, got = 0;
            SInt16 flags = 0;
            ASSERT_EQ(kErrNone, GetMediaSample(media, data, 0, &size, time, nullptr, nullptr, nullptr, nullptr,
                                            1, &got, &flags));
            ASSERT_EQ(packets[static_cast<size_t>(i - 1)].size, size);
            EXPECT_EQ(packets[static_cast<size_t>(i - 1)].md5, MD5::Hex(*data, static_cast<size_t>(size)));
        }
        DisposeHandle(data);
    }
}

}  // namespace
