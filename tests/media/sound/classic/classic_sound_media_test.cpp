// The classic sound media handler as the sound media handler opens it for the process that asks
// for the classic path: its answers, the 'smhd' header, copying, chunk sizes, the sample model
// over the base's table (also over ffmpeg's files, against ffprobe's packets) and the mix settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/audio/audio_device.h"
#include "host/components/components.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"
#include "host/timebase/timebase.h"
#include "media/sound/classic/classic_queue.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/input_maps.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using sound1::S;

class ClassicSoundTest : public SoundHandlerTest {
  protected:
    void SetUp() override {
        SoundHandlerTest::SetUp();
        const UInt32 classic = 1;
        ASSERT_EQ(kErrNone,
                  VYSetProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate, 4, &classic));
        Sound3ResetCachedAlternateChoice();
    }
    void TearDown() override {
        SoundHandlerTest::TearDown();
        VYRemoveProcessProperty(kVYProcessPropertyClass, kProcessPropertySoundAlternate);
        Sound3ResetCachedAlternateChoice();
        VYResetHostSettings();
    }
    // The classic handler's record behind a sound media's handler.
    static S* Classic(ComponentInstance mh) {
        Sound3Instance* shell = Instance(mh);
        if (!shell || !shell->overrideHandler) return nullptr;
        return static_cast<S*>(GetComponentInstanceStorage(shell->overrideHandler));
    }
    ComponentInstance MediaWith(const std::vector<SoundDescriptionFields>& descriptions,
                                UInt32 samplesEach = 1000, VYTimeScale scale = 22050,
                                Media* mediaOut = nullptr) {
        Media media = NewSoundMedia(scale);
        if (mediaOut) *mediaOut = media;
        ComponentInstance mh = GetMediaHandler(media);
        for (const SoundDescriptionFields& f : descriptions) {
            Handle d = MakeSoundDescription(f);
            TimeValue at = 0;
            EXPECT_EQ(kErrNone, MediaAddSampleReference(mh, 0, samplesEach * 4, 1, d, samplesEach, 0, &at));
            DisposeHandle(d);
        }
        return mh;
    }
    static void Complete(Media media) {
        UInt8 record[kMovieCompleteRecordSize];
        ASSERT_EQ(kErrNone, VYBuildMovieCompleteRecord(media, record));
        ASSERT_EQ(kErrNone, MediaGetMovieComplete(GetMediaHandler(media), record));
    }
    static OSType FormatOf(ComponentInstance mh, SInt32 index) {
        Handle d = NewHandle(0);
        EXPECT_EQ(kErrNone, MediaGetSampleDescription(mh, index, d));
        const OSType f = GetHandleSize(d) >= 8 ? LoadBE32(*d + 4) : 0;
        DisposeHandle(d);
        return f;
    }
};

TEST_F(ClassicSoundTest, TheSoundHandlerForwardsToTheClassicOne) {
    ComponentInstance mh = MediaWith({{}});
    S* s = Classic(mh);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(static_cast<VYStatus>(0x0004001D), GetComponentVersion(mh));
    Boolean ears = 0, eyes = 1;
    EXPECT_EQ(kErrNone, MediaHasCharacteristic(mh, FourCC("ears"), &ears));
    EXPECT_EQ(kErrNone, MediaHasCharacteristic(mh, FourCC("eyes"), &eyes));
    EXPECT_TRUE(ears);
    EXPECT_FALSE(eyes);
    // Open: three mutexes, the shared block in the component's refcon, stereo mixing from the
    // host's sound attributes (bit 2 of 0xC) with its play hint, the 3.6 flags.
    EXPECT_NE(nullptr, s->queueMutex);
    EXPECT_NE(nullptr, s->startMutex);
    EXPECT_NE(nullptr, s->listMutex);
    ASSERT_NE(nullptr, s->sharedFlags);
    EXPECT_EQ(s->sharedFlags, reinterpret_cast<UInt8*>(GetComponentRefcon(Instance(mh)->overrideHandler)));
    EXPECT_EQ(1, s->stereoMixing);
    EXPECT_EQ(0, s->stereoOutput);
    EXPECT_EQ(0x80u, s->playHints & 0x80);
    EXPECT_EQ(1, s->version33);
    EXPECT_EQ(1, s->version36);
    EXPECT_EQ(1, s->versionAbove330);
    // A second instance shares the block.
    ComponentInstance second = MediaWith({{}});
    EXPECT_EQ(s->sharedFlags, Classic(second)->sharedFlags);
    Str255 name{};
    SInt32 language = -1;
    EXPECT_EQ(kErrNone, MediaGetName(mh, name, 0, &language));
    EXPECT_EQ("Sound", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    EXPECT_EQ(0, language);
    UInt8 alsy = 0;
    EXPECT_EQ(kErrNone, MediaGetPrivateInfo(mh, FourCC("alsy"), 0, &alsy));
    EXPECT_EQ(1, alsy);
    EXPECT_EQ(-2053, SoundMediaGetPerformanceStats(mh, nullptr));
    EXPECT_EQ(-2053, SoundMediaSetPerformanceStats(mh, nullptr));
    EXPECT_EQ(kErrParam, MediaGetIdleManager(mh, nullptr));
    TimeValue preroll = 0;
    EXPECT_EQ(kErrNone, MediaGetPreRollTime(mh, &preroll));
}

TEST_F(ClassicSoundTest, OlderSoundManagersAndAttributesSetTheVersionFlags) {
    struct Case {
        SInt32 attributes;
        UInt32 version;
        UInt8 mixing, v33, v36, above330;
    } cases[] = {
        {0xC, 0x03608000, 1, 1, 1, 1}, {0xC, 0x03300000, 1, 1, 0, 0}, {0xC, 0x03208000, 1, 0, 0, 0},
        {0x8, 0x03608000, 0, 0, 0, 1}, {0xD, 0x04000000, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VYSetGestalt(FourCC("snd "), c.attributes);
        VYSetSoundManagerVersion(c.version);
        S* s = Classic(MediaWith({}));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.mixing, s->stereoMixing);
        EXPECT_EQ(c.attributes & 1, s->stereoOutput);
        EXPECT_EQ(c.v33, s->version33);
        EXPECT_EQ(c.v36, s->version36);
        EXPECT_EQ(c.above330, s->versionAbove330);
        EXPECT_EQ(c.mixing ? 0x80u : 0u, s->playHints & 0x80);
    }
}

TEST_F(ClassicSoundTest, MovieCompleteTurnsNoneIntoRawOrTwos) {
    Media media = nullptr;
    ComponentInstance mh = MediaWith({{.format = FourCC("NONE"), .channels = 1, .bits = 8},
                                      {.format = FourCC("NONE"), .channels = 1, .bits = 16},
                                      {.format = FourCC("sowt")}},
                                     100, 22050, &media);
    ASSERT_NO_FATAL_FAILURE(Complete(media));
    EXPECT_EQ(FourCC("raw "), FormatOf(mh, 1));
    EXPECT_EQ(FourCC("twos"), FormatOf(mh, 2));
    EXPECT_EQ(FourCC("sowt"), FormatOf(mh, 3));
    S* s = Classic(mh);
    EXPECT_EQ(1, s->movieComplete);
    EXPECT_EQ(22050, s->mediaTimeScale);
    EXPECT_EQ(256, s->modifierVolume);
    // The schedule ahead is the handler's own answer (at least 2100 ms) in movie time.
    SInt32 ms = 0;
    EXPECT_EQ(kErrNone, MediaGetScheduleAheadTime(mh, &ms));
    EXPECT_EQ(2100, ms);
    EXPECT_EQ(2100 * s->movieTimeScale / 1000, s->scheduleAheadAtRate1);
    EXPECT_EQ(s->scheduleAheadAtRate1, s->scheduleAhead);
}

TEST_F(ClassicSoundTest, PlaybackAbilityFollowsTheFirstRate) {
    struct Case {
        double rate;
        UInt32 ability;
    } cases[] = {
        {11025, 0x10000},      {22050, 0x10000},
        {22254.5454, 0x10000}, {44100, 0x8130},  // 22254.5454 / 44100 = 0.50464 in 16.16
        {48000, 0x76B0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ComponentInstance mh = MediaWith({{.rate = c.rate}});
        UInt32 ability = 0;
        EXPECT_EQ(kErrNone, MediaGetPlayBackAbility(mh, &ability));
        EXPECT_NEAR(static_cast<double>(c.ability), static_cast<double>(ability), 1.0);
    }
}

TEST_F(ClassicSoundTest, SoundMediaHeaderIsWrittenAndVersionOneIsRefused) {
    Movie movie = OpenMovie(kMovieData + "pcm.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, Classic(mh));
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(mh, -40));
    Handle written = NewHandle(0);
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(movie, written));
    const auto* bytes = reinterpret_cast<const uint8_t*>(*written);
    const size_t n = static_cast<size_t>(GetHandleSize(written));
    size_t at = 0;
    for (size_t i = 4; i + 12 <= n; ++i)
        if (std::memcmp(bytes + i, "smhd", 4) == 0) at = i - 4;
    ASSERT_NE(0u, at);
    EXPECT_EQ(16u, LoadBE32(bytes + at));
    EXPECT_EQ(0u, LoadBE32(bytes + at + 8));
    EXPECT_EQ(-40, static_cast<SInt16>(LoadBE16(bytes + at + 12)));
    EXPECT_EQ(0, LoadBE16(bytes + at + 14));
    EXPECT_EQ(FourCC("minf"), LoadBE32(bytes + at - 4));  // the first atom of the 'minf'

    // Read back: the balance comes with it; a header of version 1 is refused.
    struct Case {
        UInt8 version;
        VYStatus err;
    } cases[] = {{0, kErrNone}, {1, kErrBadPublicMovieAtom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Handle copy = NewHandle(0);
        ASSERT_EQ(kErrNone, HandAndHand(written, copy));
        reinterpret_cast<uint8_t*>(*copy)[at + 8] = c.version;
        Movie again = nullptr;
        const VYStatus err = NewMovieFromHandle(&again, copy, 0, nullptr);
        if (again) movies_.push_back(again);
        if (c.err == kErrNone) {
            ASSERT_EQ(kErrNone, err);
            SInt16 b = 0;
            ASSERT_EQ(kErrNone, MediaGetSoundBalance(SoundHandlerOf(again), &b));
            EXPECT_EQ(-40, b);
        } else {
            EXPECT_TRUE(err == c.err || (again && GetMoviesError() == c.err)) << err;
        }
        DisposeHandle(copy);
    }
    DisposeHandle(written);
}

TEST_F(ClassicSoundTest, CopyNeedsEqualBalancesFormatsRatesAndWaveExtensions) {
    auto withWave = [](const std::vector<uint8_t>& contents) {
        return [contents](ComponentInstance mh) {
            Handle d = NewHandle(0);
            ASSERT_EQ(kErrNone, MediaGetSampleDescription(mh, 1, d));
            Handle wave = NewHandle(static_cast<Size>(contents.size()));
            std::memcpy(*wave, contents.data(), contents.size());
            ASSERT_EQ(kErrNone, AddSoundDescriptionExtension(d, wave, FourCC("wave")));
            ASSERT_EQ(kErrNone, MediaSetSampleDescription(mh, 1, d));
            DisposeHandle(wave);
            DisposeHandle(d);
        };
    };
    ComponentInstance a = MediaWith({{}});
    struct Case {
        const char* what;
        SoundDescriptionFields other;
        SInt16 balance;
        bool equal;
    } cases[] = {
        {"the same", {}, 0, true},
        {"another rate", {.rate = 22050}, 0, false},
        {"the same integer rate", {.rate = 44100.5}, 0, true},
        {"another format", {.format = FourCC("sowt")}, 0, false},
        {"another balance", {}, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Media otherMedia = nullptr;
        ComponentInstance b = MediaWith({c.other}, 1000, 22050, &otherMedia);
        ASSERT_EQ(kErrNone, MediaSetSoundBalance(b, c.balance));
        UInt8 equal = 9;
        EXPECT_EQ(kErrNone, MediaCompareForCopy(a, &equal, otherMedia, b));
        EXPECT_EQ(c.equal ? 1 : 0, equal);
    }
    // 'wave' extensions: both absent (above), one present, both with other contents, both equal.
    Media waveMedia = nullptr;
    ComponentInstance w1 = MediaWith({{}}, 1000, 22050, &waveMedia);
    ASSERT_NO_FATAL_FAILURE(withWave({0, 0, 0, 12, 'f', 'r', 'm', 'a', 't', 'w', 'o', 's'})(w1));
    UInt8 equal = 9;
    EXPECT_EQ(kErrNone, MediaCompareForCopy(a, &equal, waveMedia, w1));
    EXPECT_EQ(0, equal);
    Media w2Media = nullptr;
    ComponentInstance w2 = MediaWith({{}}, 1000, 22050, &w2Media);
    ASSERT_NO_FATAL_FAILURE(withWave({0, 0, 0, 12, 'f', 'r', 'm', 'a', 's', 'o', 'w', 't'})(w2));
    EXPECT_EQ(kErrNone, MediaCompareForCopy(w1, &equal, w2Media, w2));
    EXPECT_EQ(0, equal);
    ASSERT_NO_FATAL_FAILURE(withWave({0, 0, 0, 12, 'f', 'r', 'm', 'a', 't', 'w', 'o', 's'})(a));
    EXPECT_EQ(kErrNone, MediaCompareForCopy(a, &equal, waveMedia, w1));
    EXPECT_EQ(1, equal);

    // Copying settings takes the other's balance, bumping the media's seed.
    Media target = nullptr;
    ComponentInstance t = MediaWith({{}}, 1000, 22050, &target);
    ComponentInstance source = MediaWith({{}});
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(source, 100));
    const UInt32 seed = GetMediaSeed(target);
    EXPECT_EQ(kErrNone, MediaCopySettingsFromComponent(t, source));
    SInt16 balance = 0;
    EXPECT_EQ(kErrNone, MediaGetSoundBalance(t, &balance));
    EXPECT_EQ(100, balance);
    EXPECT_NE(seed, GetMediaSeed(target));
}

TEST_F(ClassicSoundTest, SampleModelCountsSamplesAndSizesBytes) {
    // 1000 bytes holding 500 16-bit mono samples are stored as 500: a size of 7 passes (the
    // handler gives the base the count), which the base refuses for byte-sized sound.
    ComponentInstance mono = MediaWith({});
    Handle d = MakeSoundDescription({.channels = 1, .bits = 16});
    TimeValue at = 0;
    ASSERT_EQ(kErrNone, MediaAddSampleReference(mono, 0, 7, 1, d, 500, 0, &at));
    DisposeHandle(d);
    ComponentInstance v2 = MediaWith({});
    d = MakeSoundDescription({.format = FourCC("lpcm"), .version = 2, .bytesPerPacket = 4});
    EXPECT_EQ(kErrParam, MediaAddSampleReference(v2, 0, 7, 1, d, 500, 0, &at));
    DisposeHandle(d);
    SInt64 bytes = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mono, 1, 500, &bytes));
    EXPECT_EQ(1000, bytes);
    EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mono, 101, 10, &bytes));  // from the cache
    EXPECT_EQ(20, bytes);
    UInt32 kind = 9;
    STSampleQuantaAdjustment adjustment{};
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(mono, 1, &kind, &adjustment));
    EXPECT_EQ(2u, kind);
    EXPECT_EQ(1, adjustment.quantaDivisor);
    EXPECT_EQ(2, adjustment.quantaMultiplier);
    EXPECT_EQ(1, adjustment.quantaShift);

    // 'ORV3' (6 samples a packet): sample 8 is moved to the first of its packet, 7.
    VYSetGestalt(FourCC("snd "), 0x8);  // no stereo mixing: the handler's own table
    ComponentInstance orv = MediaWith({});
    d = MakeSoundDescription({.format = FourCC("ORV3"), .channels = 2, .bits = 8});
    ASSERT_EQ(kErrNone, MediaAddSampleReference(orv, 0, 400, 1, d, 600, 0, &at));
    DisposeHandle(d);
    STSampleTimeInfo32 info{};
    EXPECT_EQ(kErrNone, MediaSTMediaTimeToSampleNum(orv, 7, &info));
    EXPECT_EQ(7u, info.sampleNumber);
    EXPECT_EQ(kErrNone, MediaSTMediaTimeToSampleNum(orv, 12, &info));
    EXPECT_EQ(13u, info.sampleNumber);
    UInt32 quanta = 0;
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuanta(orv, 20, &quanta));
    EXPECT_EQ(6u, quanta);
    EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(orv, 1, 600, &bytes));
    EXPECT_EQ(400, bytes);
    UInt32 size = 0;
    EXPECT_EQ(kErrNone, MediaSTAdjustSizeOfSamples(orv, 1, 3, 999, &size));
    EXPECT_EQ(2u, size);  // less than a packet: the bytes of one packet of one channel
    EXPECT_EQ(kErrNone, MediaSTAdjustSizeOfSamples(orv, 1, 12, 999, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(orv, 1, &kind, &adjustment));
    EXPECT_EQ(2u, kind);
    EXPECT_EQ(6, adjustment.quantaDivisor);
    EXPECT_EQ(4, adjustment.quantaMultiplier);
    EXPECT_EQ(-1, adjustment.quantaShift);
}

TEST_F(ClassicSoundTest, VariableRatioSoundKeepsItsByteSizes) {
    struct Case {
        const char* what;
        SoundDescriptionFields f;
    } cases[] = {
        {"version 1, compression -2", {.format = FourCC("alac"), .version = 1, .compression = -2}},
        {"version 2", {.format = FourCC("lpcm"), .version = 2, .bytesPerPacket = 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = MediaWith({});
        Handle d = MakeSoundDescription(c.f);
        TimeValue at = 0;
        ASSERT_EQ(kErrNone, MediaAddSampleReference(mh, 0, 4000, 1, d, 1000, 0, &at));
        DisposeHandle(d);
        SInt64 bytes = 0;
        EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, 1, 1000, &bytes));
        EXPECT_EQ(4000, bytes);
        UInt32 kind = 9, quanta = 0, size = 0;
        EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(mh, 1, &kind, nullptr));
        EXPECT_EQ(1u, kind);
        EXPECT_EQ(kErrNone, MediaSTGetSampleQuanta(mh, 10, &quanta));
        EXPECT_EQ(1u, quanta);
        EXPECT_EQ(kErrNone, MediaSTAdjustSizeOfSamples(mh, 1, 10, 77, &size));
        EXPECT_EQ(77u, size);
    }
}

TEST_F(ClassicSoundTest, PreferredChunkSizeIsHalfASecondInWholeFrames) {
    struct Case {
        const char* what;
        SoundDescriptionFields f;
        VYTimeScale scale;
        SInt32 size;
    } cases[] = {
        // (22050 x 4 + 2) / 2 = 44101, rounded down to 44100 and a frame added.
        {"16-bit stereo at 22050", {.rate = 22050}, 22050, 44104},
        {"8-bit mono at 11025, frames of one byte",
         {.format = FourCC("raw "), .channels = 1, .bits = 8, .rate = 11025},
         11025,
         5513},
        {"variable ratio", {.format = FourCC("alac"), .version = 1, .compression = -2}, 44100, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance mh = MediaWith({c.f}, 1000, c.scale);
        SInt32 first = -1, size = 0;
        EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(mh, &first, &size));
        EXPECT_EQ(0, first);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(mh, nullptr, nullptr));
    }
}

// ffmpeg's PCM movies read through the classic handler: its sample counts, sizes and chunk
// offsets are the packets ffprobe reports (offset, size, pts, duration in frames).
TEST_F(ClassicSoundTest, FfmpegPcmMoviesMatchFfprobePackets) {
    for (const char* name : {"pcm_s16be", "pcm_s16le", "pcm_u8", "pcm_s8"}) {
        SCOPED_TRACE(name);
        const JsonValue report = ReadJsonFile(kSoundData + name + "_mov.json");
        Movie movie = OpenMovie(kSoundData + name + ".mov");
        ASSERT_NE(nullptr, movie);
        ComponentInstance mh = SoundHandlerOf(movie);
        ASSERT_NE(nullptr, Classic(mh));
        const JsonValue& packets = report["packets"];
        SInt32 samples = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleCount(mh, &samples));
        SInt64 frames = 0;
        for (size_t i = 0; i < packets.size(); ++i)
            frames += packets[i][3].asInt();
        EXPECT_EQ(frames, samples);
        UInt32 first = 1;
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const auto count = static_cast<UInt32>(packets[i][3].asInt());
            SInt64 bytes = 0;
            EXPECT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, first, count, &bytes));
            EXPECT_EQ(packets[i][1].asInt(), bytes);
            // Where the packet's first sample lies: its chunk's offset and the bytes before it.
            STChunkInfo chunk{};
            ASSERT_EQ(kErrNone, MediaSTSampleNumToChunkInfo(mh, first, &chunk));
            UInt32 chunkSize = 0;
            SInt64 offset = 0, before = 0;
            ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, chunk.chunkNumber, &chunkSize, &offset));
            if (first > chunk.firstSampleInChunk) {
                ASSERT_EQ(kErrNone, MediaSTGetSizeOfSamples64(mh, chunk.firstSampleInChunk,
                                                           first - chunk.firstSampleInChunk, &before));
            }
            EXPECT_EQ(packets[i][0].asInt(), offset + before);
            first += count;
        }
    }
}

TEST_F(ClassicSoundTest, EffectiveVolumeAndTheLevelsTheChannelIsTold) {
    ComponentInstance mh = MediaWith({{}});
    S* s = Classic(mh);
    struct Case {
        const char* what;
        SInt16 volume, modifier, balance;
        bool mixing;
        SInt16 effective;
        UInt32 command46;
    } cases[] = {
        {"volume 256, modifier 128", 256, 128, 0, true, 128, 0x00800080},
        {"volume 255 reports 256", 255, 256, 0, true, 256, 0x01000100},
        {"balance -64 at 256", 256, 256, -64, true, 256, 0x00800100},
        {"balance 64 at 256", 256, 256, 64, true, 256, 0x01000080},
        {"full left", 256, 256, -128, true, 256, 0x00000100},
        {"without stereo mixing the level is limited to 255, sent as 256", 400, 256, -64, false, 400,
         0x01000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->volume = c.volume;
        s->modifierVolume = c.modifier;
        s->balance = c.balance;
        s->stereoMixing = c.mixing;
        SInt16 effective = 0;
        EXPECT_EQ(kErrNone, MediaGetEffectiveVolume(mh, &effective));
        EXPECT_EQ(c.effective, effective);
        const sound1::Sound1Levels levels = sound1::ComputeLevels(s);
        EXPECT_FALSE(levels.disposeChannel);
        EXPECT_EQ(c.command46, sound1::VolumeCommandParam(levels));
    }
    // A negative level with a positive volume disposes the channel; with volume 0 or less nothing.
    s->volume = 256;
    s->modifierVolume = -10;
    EXPECT_TRUE(sound1::ComputeLevels(s).disposeChannel);
    s->volume = -256;
    s->modifierVolume = 256;
    EXPECT_FALSE(sound1::ComputeLevels(s).disposeChannel);
    EXPECT_EQ(kErrParam, MediaGetEffectiveVolume(mh, nullptr));
}

TEST_F(ClassicSoundTest, BalanceRangeAndTheInitFlagsWithoutStereoMixing) {
    ComponentInstance mh = MediaWith({{}});
    S* s = Classic(mh);
    EXPECT_EQ(kErrParam, MediaSetSoundBalance(mh, 129));
    EXPECT_EQ(kErrParam, MediaSetSoundBalance(mh, -129));
    struct Case {
        SInt16 balance;
        UInt32 hints;
        UInt32 flags;
    } cases[] = {{-128, 0, 6}, {-128, 0x80, 2}, {128, 0, 7}, {128, 0x80, 3}, {-127, 0, 4}, {0, 0x80, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        EXPECT_EQ(kErrNone, MediaSetSoundBalance(mh, c.balance));
        s->playHints = c.hints;
        EXPECT_EQ(c.flags, sound1::BalanceInitFlags(s));
    }
    // An active modifier balance is the effective one; a null value ends it.
    SInt16 b = 0;
    VYAtomContainer map = NewTrackInputMap({{5, kTrackModifierTypeBalance}});
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(kErrNone, MediaTrackInputMapChanged(mh, map));
    UInt8 zero[2] = {0, 0};
    int completions = 0;
    MediaSourceDataCompletion done{[](VYStatus, SInt16 flags, RefConType r) {
                                       EXPECT_EQ(3, flags);
                                       ++*reinterpret_cast<int*>(r);
                                   },
                                   reinterpret_cast<RefConType>(&completions)};
    EXPECT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 5, 0, nullptr, zero, 2, &done, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &b));
    EXPECT_EQ(0, b);  // a modifier value of 0 centres the sound
    EXPECT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 5, 0, nullptr, nullptr, 0, &done, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &b));
    EXPECT_EQ(0, b);
    EXPECT_EQ(s->balance, b);
    EXPECT_EQ(2, completions);
    // A value pointer of -1 returns at once.
    EXPECT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh, 5, 0, nullptr, reinterpret_cast<void*>(-1), 0, &done,
                                                  nullptr, 0));
    EXPECT_EQ(2, completions);
    VYDisposeAtomContainer(map);
}

TEST_F(ClassicSoundTest, EqualiserBandsAndToneAreKeptForTheChannel) {
    ComponentInstance mh = MediaWith({{}});
    Fixed six[6] = {100, 200, 300, 400, 500, 600};
    MediaEQSpectrumBands set{6, six};
    EXPECT_EQ(kErrNone, MediaSetSoundEqualizerBands(mh, &set));
    Fixed out[6] = {};
    MediaEQSpectrumBands small{4, out};
    EXPECT_EQ(kErrParam, MediaGetSoundEqualizerBands(mh, &small));
    EXPECT_EQ(6, small.count);
    MediaEQSpectrumBands enough{6, out};
    EXPECT_EQ(kErrNone, MediaGetSoundEqualizerBands(mh, &enough));
    EXPECT_EQ(0, std::memcmp(six, out, sizeof six));
    EXPECT_EQ(kErrNone, MediaSetSoundEqualizerBands(mh, nullptr));
    MediaEQSpectrumBands none{6, out};
    EXPECT_EQ(kErrNone, MediaGetSoundEqualizerBands(mh, &none));
    EXPECT_EQ(0, none.count);

    EXPECT_EQ(kErrNone, MediaSetSoundBassAndTreble(mh, -1, 2));
    SInt16 bass = 0, treble = 0;
    EXPECT_EQ(kErrNone, MediaGetSoundBassAndTreble(mh, &bass, &treble));
    EXPECT_EQ(-1, bass);
    EXPECT_EQ(2, treble);
    EXPECT_EQ(0x0002FFFFu, sound1::ToneControlParam(bass, treble));
}

}  // namespace

namespace {

class NullSink final : public AudioCaptureSink {
  public:
    void Write(const float*, UInt32, UInt32, Float64) override {}
};

// Keeps what the device plays (one channel), as 16-bit samples.
class MonoSink final : public AudioCaptureSink {
  public:
    void Write(const float* f, UInt32 frames, UInt32 channels, Float64) override {
        for (UInt32 i = 0; i < frames; ++i) {
            const float v = std::nearbyint(f[static_cast<size_t>(i) * channels] * 32768.0f);
            samples.push_back(static_cast<SInt16>(std::clamp(v, -32768.0f, 32767.0f)));
        }
    }
    std::vector<SInt16> samples;
};

// A movie of ffmpeg's PCM played on the classic path into a hand-stepped device.
class ClassicPlaybackTest : public ClassicSoundTest {
  protected:
    void TearDown() override {
        for (Movie m : movies_)
            SetMovieRate(m, 0);
        ClassicSoundTest::TearDown();
        movies_.clear();
        if (device_) {
            VYAudioDeviceSetCaptureSink(device_, nullptr);
            VYAudioRemoveDevice(device_);
        }
    }
    void MakeDevice(double rate, std::shared_ptr<AudioCaptureSink> sink = std::make_shared<NullSink>()) {
        device_ = VYAudioAddDevice("ClassicPlaybackOutput", rate);
        ASSERT_NE(0u, device_);
        ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(device_, true));
        ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(device_, 128));
        ASSERT_EQ(kErrNone, VYAudioSetDefaultOutputDevice(device_));
        VYAudioWaitForNotifications();
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device_, sink));
    }
    SonorelDeviceID device_ = 0;
};

TEST_F(ClassicPlaybackTest, StartRatesAndRateChangesWhilePlaying) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/tone22050.mov";
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=22050:d=1 -c:a pcm_s16be " +
                   ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(22050));
    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    ComponentInstance mh = SoundHandlerOf(movie);
    S* s = Classic(mh);
    ASSERT_NE(nullptr, s);
    // Rate 3.0 at 22050 Hz: halved once to 1.5 with base note 48, so the header says 33075 Hz.
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x30000));
    SetMovieRate(movie, 0x30000);
    MoviesTask(movie, 0);
    ASSERT_NE(nullptr, s->soundChannel);
    auto* playing = static_cast<Sound1QueueElement*>(s->playingElement);
    ASSERT_NE(nullptr, playing);
    EXPECT_EQ(48, playing->sound.scheduled.header.baseFrequency);
    EXPECT_EQ(33075u, playing->sound.scheduled.header.sampleRate >> 16);
    ASSERT_EQ(kErrNone, VYAudioDeviceStep(device_, 128));

    // Only the magnitude changes: a rate multiplier, the queue kept.
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x60000));
    EXPECT_EQ(0x20000, VYSndChannelRateMultiplier(static_cast<SndChannelPtr>(s->soundChannel)));
    EXPECT_NE(nullptr, s->queueHead);
    // The direction changes: the queue is emptied.
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, -0x10000));
    EXPECT_EQ(nullptr, s->queueHead);
    EXPECT_EQ(nullptr, s->playingElement);
}

TEST_F(ClassicPlaybackTest, PrerollQueuesTwoSecondsAndAThirdAhead) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/tone8000.mov";
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=8000:d=5 -c:a pcm_s16be " +
                   ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000));
    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    SetMovieTimeScale(movie, 3200);
    ComponentInstance mh = SoundHandlerOf(movie);
    S* s = Classic(mh);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
    // 2.0625 s of play at 3200: 6600 units queued; the boundary 0.9375 s (3000 units) ahead.
    EXPECT_EQ(3000, s->prerollBoundary);
    SInt32 queued = 0;
    for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
        queued = std::max(queued, e->end);
    EXPECT_GE(s->queuedUntil, 6600);
    EXPECT_EQ(s->queuedUntil, queued);
    // The movie stands on the preroll time: the start is made at once, at the rate prerolled for.
    EXPECT_EQ(-1, s->scheduledStart);
    ASSERT_NE(nullptr, s->playingElement);
    EXPECT_EQ(0, static_cast<Sound1QueueElement*>(s->playingElement)->start);
}

TEST_F(ClassicPlaybackTest, TheMovieRunsOnTheChannelsClock) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/sweep8000.mov";
    const ToolRun made = RunCommand(
        "ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+t*300)*t):s=8000:d=1' -c:a "
        "pcm_s16be " +
        ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    auto sink = std::make_shared<MonoSink>();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, sink));
    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    ComponentInstance mh = SoundHandlerOf(movie);
    S* s = Classic(mh);
    ASSERT_NE(nullptr, s);
    // The channel's clock becomes the movie's (once the movie has its audio context and chose a
    // clock, so that neither choice comes after).
    VYAudioContextRef context = nullptr;
    ASSERT_EQ(kErrNone, GetMovieAudioContext(movie, &context));
    ChooseMovieClock(movie, 0);
    ComponentInstance clock = nullptr;
    ASSERT_EQ(kErrNone, MediaGetClock(mh, &clock));
    ASSERT_NE(nullptr, clock);
    TimeBase tb = GetMovieTimeBase(movie);
    SetTimeBaseMasterClock(tb, clock, nullptr);
    SetMovieTimeValue(movie, 0);
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
    EXPECT_EQ(1, s->clockDrivesMovie);
    SetMovieRate(movie, 0x10000);
    const VYTimeScale scale = GetMovieTimeScale(movie);
    for (int done = 0; done < 8000 + 256; done += 128) {
        EXPECT_EQ(static_cast<SInt64>(done) * scale / 8000, GetMovieTime(movie, nullptr)) << done;
        MoviesTask(movie, 0);
        ASSERT_EQ(kErrNone, VYAudioDeviceStep(device_, 128));
    }
    // While its clock drives the movie the channel stays: a volume of 0 would dispose it.
    SndChannelPtr channel = static_cast<SndChannelPtr>(s->soundChannel);
    ASSERT_EQ(kErrNone, MediaTimeBaseChanged(mh));
    EXPECT_EQ(channel, s->soundChannel);
    const ToolRun want = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                    " -f s16le -c:a pcm_s16le - 2>/dev/null");
    ASSERT_EQ(16000u, want.out.size());
    ASSERT_GE(sink->samples.size(), 8000u);
    size_t differ = 0;
    for (size_t i = 0; i < 8000; ++i) {
        const auto w = static_cast<SInt16>(static_cast<UInt8>(want.out[2 * i]) |
                                           (static_cast<UInt8>(want.out[2 * i + 1]) << 8));
        differ += w != sink->samples[i];
    }
    EXPECT_EQ(0u, differ);
}

TEST_F(ClassicPlaybackTest, OutputLatencyFromThirtyMillisecondsRunsALatencyTimeBase) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/tone44100.mov";
    const ToolRun made =
        RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=44100:d=1 -c:a pcm_s16be " +
                   ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(44100));
    struct Case {
        UInt32 frames;  // the device's latency
        bool latencyTimeBase;
    } cases[] = {
        {882, false},  // 20 ms: none
        {1985, true},  // 45 ms: one, 45 ms ahead of the movie's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ASSERT_EQ(kErrNone, VYAudioDeviceSetLatency(device_, c.frames));
        Movie movie = OpenMovie(path);
        ASSERT_NE(nullptr, movie);
        S* s = Classic(SoundHandlerOf(movie));
        ASSERT_NE(nullptr, s);
        SetMovieTimeValue(movie, 0);
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
        ASSERT_NE(nullptr, s->soundChannel);
        TimeBase movieBase = GetMovieTimeBase(movie);
        if (!c.latencyTimeBase) {
            EXPECT_EQ(nullptr, s->latencyTimeBase);
            EXPECT_EQ(movieBase, s->timeBase);
            continue;
        }
        ASSERT_NE(nullptr, s->latencyTimeBase);
        EXPECT_EQ(s->latencyTimeBase, s->timeBase);
        EXPECT_EQ(movieBase, s->movieTimeBase);
        EXPECT_EQ(SInt64{c.frames}, WideToInt64(s->latency.value));
        EXPECT_EQ(44100, s->latency.scale);
        EXPECT_EQ(SInt64{c.frames}, SInt64{GetTimeBaseTime(s->latencyTimeBase, 44100, nullptr)} -
                                        GetTimeBaseTime(movieBase, 44100, nullptr));
        // The movie's rate reaches the handler through the latency time base.
        SetMovieRate(movie, 0x10000);
        EXPECT_EQ(0x10000, s->lastRate);
        SetMovieRate(movie, 0);
        MoviesTask(movie, 0);
        EXPECT_EQ(0, s->lastRate);
    }
}

// ffmpeg's IMA 4:1 movie in many chunks: a chunk's entry holds the packets ffprobe lists for
// the chunk's bytes (size and duration each), and a run of samples is found in them through
// the sample table and through the entry's own table alike.
TEST_F(ClassicSoundTest, VariableRatioEntriesHoldThePacketsFfprobeLists) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string path = kSoundData + "classic/ima4_chunks.mov";
    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    S* s = Classic(SoundHandlerOf(movie));
    ASSERT_NE(nullptr, s);
    struct Packet {
        SInt64 pts, duration, size, pos;
    };
    std::vector<Packet> packets;
    {
        const ToolRun probe = RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration,size,pos -of csv=p=0 " +
            ShellQuoted(path));
        ASSERT_EQ(0, probe.status);
        std::istringstream lines(probe.out);
        Packet p{};
        char comma = 0;
        while (lines >> p.pts >> comma >> p.duration >> comma >> p.size >> comma >> p.pos)
            packets.push_back(p);
        ASSERT_GT(packets.size(), 300u);
    }
    UInt32 bytes = 0;
    SInt64 offset = 0;
    ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(s->base, 2, &bytes, &offset));
    Handle h = nullptr;
    ASSERT_EQ(0, MediaCCGetChunkCacheHandle(s->target, 2, &h, static_cast<SInt32>(bytes)));
    const Sound1ChunkEntry* e = EntryOf(h);
    ASSERT_NE(nullptr, e);
    std::vector<Packet> inChunk;
    for (const Packet& p : packets)
        if (p.pos >= offset && p.pos < offset + bytes) inChunk.push_back(p);
    ASSERT_EQ(inChunk.size(), e->samplesInChunk);
    EXPECT_EQ(1, e->variable);
    EXPECT_EQ(inChunk[0].pts, e->firstMediaTime);
    EXPECT_EQ(1, e->equalPackets);
    EXPECT_EQ(68u, e->commonPacketSize);
    EXPECT_EQ(64 * inChunk.size(), e->sampleCount.load());
    for (size_t i = 0; i < inChunk.size(); ++i) {
        EXPECT_EQ(inChunk[i].size, PacketTableOf(e)[2 * i]) << i;
        EXPECT_EQ(inChunk[i].duration, PacketTableOf(e)[2 * i + 1]) << i;
        EXPECT_EQ(inChunk[i].size, SizeArrayOf(e)[i]) << i;
    }
    const auto n = static_cast<UInt32>(inChunk.size());
    struct Case {
        SInt32 skip, count;
        VYStatus result;
        UInt32 offset, span, packets, size, first;
    } cases[] = {
        {0, 0, kErrNone, 0, 64 * n, n, 68 * n, 0},  // the whole chunk
        {0, static_cast<SInt32>(64 * n), kErrNone, 0, 64 * n, n, 68 * n, 0},
        {64, 128, kErrNone, 68, 128, 2, 136, 1},  // two whole packets
        {100, 10, kErrNone, 68, 64, 1, 68, 1},    // inside one packet
        {63, 2, kErrNone, 0, 128, 2, 136, 0},     // across a packet boundary
        {static_cast<SInt32>(64 * n - 1), 1, kErrNone, 68 * (n - 1), 64, 1, 68, n - 1},
        {-1, 5, kErrParam, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (SInt32 mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "skip " << c.skip << " count " << c.count << " mode " << mode);
            UInt32 at = 0, span = 0, count = 0, size = 0, first = 0;
            ASSERT_EQ(c.result, sound1::AdjustPlayOffsetAndDuration(s, e, c.skip, c.count, &at, &span, &count,
                                                                    &size, &first, mode));
            if (c.result != kErrNone) continue;
            EXPECT_EQ(c.offset, at);
            EXPECT_EQ(c.span, span);
            EXPECT_EQ(c.packets, count);
            EXPECT_EQ(c.size, size);
            EXPECT_EQ(c.first, first);
        }
    }
    // Only variable-ratio entries have packets.
    Sound1ChunkEntry fixed{};
    EXPECT_EQ(kErrParam, sound1::AdjustPlayOffsetAndDuration(s, &fixed, 0, 0, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, 0));
    // The tables' room is counted in 64 bits: a size near the limit is refused, not wrapped.
    Handle big = nullptr;
    EXPECT_EQ(kErrChunkTooLarge, MediaCCGetChunkCacheHandle(s->target, 3, &big, 0x7FFFFF00));
    MediaCCReleaseAndForgetChunkH(s->target, h);
}

// The packet rules of the queue, over a sound media of two chunks of 1000 samples (the movie's
// scale made the media's, so track and media units agree) and one edit from its start: a run
// keeps to whole packets of 'ORV3' (6 samples), cutting what is left of the edit or stretching
// a remainder shorter than a packet to one; after a 'vdva' run a remainder under 200 units
// ends the edit.
TEST_F(ClassicSoundTest, RunsKeepToWholePacketsAndShortVdvaRemaindersEndTheEdit) {
    SoundDescriptionFields orv3;
    orv3.format = FourCC("ORV3");
    orv3.channels = 1;
    orv3.bits = 8;
    orv3.compression = 3;
    orv3.rate = 22050;
    SoundDescriptionFields vdva;
    vdva.format = FourCC("vdva");
    vdva.version = 1;
    vdva.channels = 1;
    vdva.compression = -1;
    vdva.rate = 22050;
    vdva.bytesPerFrame = 2;
    SoundDescriptionFields twos;
    twos.channels = 1;
    twos.rate = 22050;
    struct Case {
        const char* what;
        SoundDescriptionFields description;
        TimeValue edit;  // media units from 0
        std::vector<SInt32> counts;
        SInt32 queuedUntil;
    } cases[] = {
        {"'ORV3' with 10 left queues 6 and leaves 4", orv3, 10, {6}, 10},
        {"'ORV3' with 3 left queues a whole packet of 6", orv3, 3, {6}, 6},
        {"'vdva' with 150 left after a run ends the edit there", vdva, 1150, {1000}, 1150},
        {"'twos' with 150 left queues them", twos, 1150, {1000, 150}, 1150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track = nullptr;
        Media media = NewSoundMedia(22050, &track);
        ComponentInstance mh = GetMediaHandler(media);
        Handle d = MakeSoundDescription(c.description);
        for (SInt32 chunk = 0; chunk < 2; ++chunk) {
            TimeValue at = 0;
            ASSERT_EQ(kErrNone, MediaAddSampleReference(mh, chunk * 4000, 2000, 1, d, 1000, 0, &at));
        }
        DisposeHandle(d);
        SetMovieTimeScale(GetTrackMovie(track), 22050);
        ASSERT_EQ(kErrNone, DeleteTrackEdits(track));
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, c.edit, 0x10000));
        ASSERT_NO_FATAL_FAILURE(Complete(media));
        S* s = Classic(mh);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(c.edit, s->activeEnd);
        ASSERT_EQ(kErrNone, sound1::TrackTimeToSoundQueue(0, 2000, s));
        std::vector<SInt32> counts;
        for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
            counts.push_back(e->mediaCount);
        EXPECT_EQ(c.counts, counts);
        EXPECT_EQ(c.queuedUntil, s->queuedUntil);
        sound1::EmptySndQueue(s);
    }
}

// Runs queued over ffmpeg's 16-bit mono movie in four chunks (1024, 1024, 1024 and 928
// samples at 8000 Hz; the movie's scale made 8000 so track and media units agree), for edits
// and directions: each run's times, chunk and samples, and the chunk data as it lies for play
// (reversed once in reverse play, also when two runs share a chunk), which the sample-data
// call hands out only while no run uses reversed data.
TEST_F(ClassicPlaybackTest, QueueRunsFollowEditsChunksAndTheDirection) {
    const std::string path = kSoundData + "classic/pcm_chunks.mov";
    std::string file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000));
    struct Edit {
        TimeValue trackStart, mediaTime, duration;  // media time -1: an empty edit
    };
    struct Run {
        SInt32 start, end;
        UInt32 chunk;
        SInt32 mediaSkip, mediaCount, skip;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        Fixed rate;
        TimeValue at;
        std::vector<Run> runs;
        SInt32 queuedUntil;
    } cases[] = {
        {"an empty edit first is passed over",
         {{0, -1, 800}, {800, 0, 4000}},
         0x10000,
         0,
         {{800, 1824, 1, 0, 1024, 0},
          {1824, 2848, 2, 0, 1024, 0},
          {2848, 3872, 3, 0, 1024, 0},
          {3872, 4800, 4, 0, 928, 0}},
         4800},
        {"a window in empty edits only queues nothing",
         {{0, 0, 1024}, {1024, -1, 4000}},
         0x10000,
         1500,
         {},
         5024},
        {"reverse: a chunk holding more than remains gives its last samples, first in memory",
         {{0, 724, 300}},
         -0x10000,
         300,
         {{0, 300, 1, 724, 300, 0}},
         300},
        {"reverse across two chunks",
         {{0, 0, 4000}},
         -0x10000,
         2000,
         {{2000, 2976, 2, 0, 976, 48}, {2976, 4000, 1, 0, 1024, 0}},
         4000},
        {"reverse: two runs of one chunk",
         {{0, 0, 512}, {512, 512, 512}},
         -0x10000,
         1024,
         {{0, 512, 1, 512, 512, 0}, {512, 1024, 1, 0, 512, 512}},
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie movie = OpenMovie(path);
        ASSERT_NE(nullptr, movie);
        SetMovieTimeScale(movie, 8000);
        ComponentInstance mh = SoundHandlerOf(movie);
        S* s = Classic(mh);
        ASSERT_NE(nullptr, s);
        Track track = GetMediaTrack(s->media);
        ASSERT_EQ(kErrNone, DeleteTrackEdits(track));
        for (const Edit& e : c.edits)
            ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, e.trackStart, e.mediaTime, e.duration, 0x10000));
        SetMovieTimeValue(movie, c.at);
        ASSERT_EQ(kErrNone, PrerollMovie(movie, c.at, c.rate));
        if (c.runs.empty()) {
            // The preroll finds nothing to play there and queues nothing: the queue is asked
            // as the idle call asks it.
            sound1::EmptySndQueue(s);
            ASSERT_EQ(kErrNone, sound1::TrackTimeToSoundQueue(c.at, 16500, s));
        }
        std::vector<Run> got;
        std::vector<Handle> chunks;
        for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next) {
            if (!e->chunk || e->chunk == kSound1StartRecord) continue;
            got.push_back(
                Run{e->start, e->end, EntryOf(e->chunk)->chunkNumber, e->mediaSkip, e->mediaCount, e->skip});
            chunks.push_back(e->chunk);
        }
        ASSERT_EQ(c.runs.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.runs[i].start, got[i].start);
            EXPECT_EQ(c.runs[i].end, got[i].end);
            EXPECT_EQ(c.runs[i].chunk, got[i].chunk);
            EXPECT_EQ(c.runs[i].mediaSkip, got[i].mediaSkip);
            EXPECT_EQ(c.runs[i].mediaCount, got[i].mediaCount);
            EXPECT_EQ(c.runs[i].skip, got[i].skip);
        }
        EXPECT_EQ(c.queuedUntil, s->queuedUntil);
        for (Handle chunk : chunks) {
            Sound1ChunkEntry* entry = EntryOf(chunk);
            ASSERT_EQ(1, entry->loaded.load());
            std::string want = file.substr(static_cast<size_t>(entry->fileOffset), entry->byteCount.load());
            if (c.rate < 0) {
                for (size_t a = 0, b = want.size() - 2; a < b; a += 2, b -= 2) {
                    std::swap(want[a], want[b]);
                    std::swap(want[a + 1], want[b + 1]);
                }
            }
            EXPECT_TRUE(std::memcmp(want.data(), EntryData(chunk), want.size()) == 0)
                << "chunk " << entry->chunkNumber << " is not as it plays";
        }
        // The sample data of a queued chunk: copied in file order forwards; reversed data in
        // use is not handed out. A chunk not read is not either.
        STChunkInfo info{};
        Handle into = NewHandleClear(64);
        if (!chunks.empty()) {
            const UInt32 number = EntryOf(chunks[0])->chunkNumber;
            ASSERT_EQ(kErrNone, MediaSTChunkNumToChunkInfo(s->base, number, &info));
            const VYStatus r = sound1::STGetSampleData(s, into, 0, 0, &info, 16, 0, 64);
            if (c.rate > 0) {
                EXPECT_EQ(0, r);
                EXPECT_EQ(0, std::memcmp(*into, file.data() + EntryOf(chunks[0])->fileOffset + 16, 64));
            } else {
                EXPECT_EQ(1, r);
            }
        }
        SInt32 unread = 0;
        if (MediaSTChunkNumToChunkInfo(s->base, 4, &info) == kErrNone &&
            std::none_of(chunks.begin(), chunks.end(), [](Handle h) { return EntryOf(h)->chunkNumber == 4; }))
            unread = static_cast<SInt32>(sound1::STGetSampleData(s, into, 0, 0, &info, 0, 0, 16));
        else
            unread = 1;
        EXPECT_EQ(1, unread);
        DisposeHandle(into);
    }
}

// Two windows queued one after the other join where the first run ended in media time, also
// when the cursor's edit was forgotten in between (as the idle call forgets it when the queue
// fell behind): ffmpeg's IMA 4:1 chunk of 87 packets ends at 5568/22050 s, which the movie's
// scale of 1000 rounds to 252, where media time would be 5556, inside the first chunk.
TEST_F(ClassicPlaybackTest, ConsecutiveWindowsJoinAtTheLastQueuedMediaTime) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(22050));
    Movie movie = OpenMovie(kSoundData + "classic/ima4_chunks.mov");
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(1000, GetMovieTimeScale(movie));
    S* s = Classic(SoundHandlerOf(movie));
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
    sound1::EmptySndQueue(s);
    ASSERT_EQ(kErrNone, sound1::TrackTimeToSoundQueue(0, 200, s));
    ASSERT_EQ(252, s->queuedUntil);
    s->currentEdit = 0;
    ASSERT_EQ(kErrNone, sound1::TrackTimeToSoundQueue(s->queuedUntil, 200, s));
    std::vector<Sound1QueueElement*> runs;
    for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
        runs.push_back(e);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ(1u, EntryOf(runs[0]->chunk)->chunkNumber);
    EXPECT_EQ(5568, runs[0]->mediaCount);
    EXPECT_EQ(2u, EntryOf(runs[1]->chunk)->chunkNumber);
    EXPECT_EQ(0, runs[1]->mediaSkip);
    EXPECT_EQ(252, runs[1]->start);
}

// Keeps what the device plays, as 16-bit samples of every channel.
class AllSink final : public AudioCaptureSink {
  public:
    void Write(const float* f, UInt32 frames, UInt32 channels, Float64) override {
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i)
            samples.push_back(
                static_cast<SInt16>(std::clamp(std::nearbyint(f[i] * 32768.0f), -32768.0f, 32767.0f)));
    }
    std::vector<SInt16> samples;
};

// A looping play of ffmpeg's half-second movie (four chunks): the queue runs on past the loop
// point with elements that wait there (the wrap end where they stop); the time jump of the
// wrap makes them the queue and plays on at once, so the device plays the movie twice over,
// sample for sample as ffmpeg decodes it, on the movie's hand-stepped clock. The jump is the
// time set back by hand, or the movie's looping time base going round, which the movie's task
// tells the handler of.
TEST_F(ClassicPlaybackTest, ALoopingPlayQueuesPastTheLoopPointAndPlaysOnAfterTheJump) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string path = kSoundData + "classic/pcm_chunks.mov";
    const ToolRun decode = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                      " -map 0:a -f s16le -c:a pcm_s16le - 2>/dev/null");
    ASSERT_EQ(8000u, decode.out.size());
    auto sink = std::make_shared<AllSink>();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, sink));
    struct Case {
        const char* name;
        bool loopingTimeBase;
    } cases[] = {{"the time set back by hand", false}, {"the looping time base", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->samples.clear();
        Movie movie = OpenMovie(path);
        ASSERT_NE(nullptr, movie);
        SetMovieTimeScale(movie, 8000);
        ComponentInstance mh = SoundHandlerOf(movie);
        S* s = Classic(mh);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x2, 0x2));
        ASSERT_EQ(1, s->loop);
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        if (c.loopingTimeBase) {
            TimeBase tb = GetMovieTimeBase(movie);
            const TimeRecord start{{0, 0}, 8000, nullptr}, stop{{0, 4000}, 8000, nullptr};
            SetTimeBaseStartTime(tb, &start);
            SetTimeBaseStopTime(tb, &stop);
            SetTimeBaseFlags(tb, kLoopTimeBase);
        }
        SetMovieTimeValue(movie, 0);
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
        // The preroll's 2.0625 s reach the loop point: the whole movie again waits behind it.
        std::vector<std::pair<SInt32, UInt8>> queued;
        for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
            queued.emplace_back(e->start, e->afterLoop);
        const std::vector<std::pair<SInt32, UInt8>> want = {{0, 0}, {1024, 0}, {2048, 0}, {3072, 0},
                                                            {0, 1}, {1024, 1}, {2048, 1}, {3072, 1}};
        EXPECT_EQ(want, queued);
        EXPECT_EQ(4000, s->wrapEnd);
        EXPECT_EQ(4000, s->queuedUntil);
        SetMovieRate(movie, 0x10000);
        for (UInt32 done = 0; done < 4000;) {
            MoviesTask(movie, 0);
            const UInt32 step = std::min<UInt32>(128, 4000 - done);
            ASSERT_EQ(kErrNone, VYAudioDeviceStep(device_, step));
            done += step;
            VYHandClockSetMicros(SInt64{done} * 1000000 / 8000);
        }
        // The movie's time jumps back to its start. The task that tells the handler goes on to
        // its idle call, which queues past the loop point again.
        if (c.loopingTimeBase) {
            EXPECT_EQ(0, GetMovieTime(movie, nullptr));
            MoviesTask(movie, 0);
        } else {
            SetMovieTimeValue(movie, 0);
            EXPECT_EQ(0, s->wrapEnd);
            for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
                EXPECT_EQ(0, e->afterLoop);
        }
        ASSERT_NE(nullptr, s->queueHead);
        EXPECT_EQ(0, static_cast<Sound1QueueElement*>(s->queueHead)->afterLoop);
        ASSERT_NE(nullptr, s->playingElement);
        EXPECT_EQ(0, static_cast<Sound1QueueElement*>(s->playingElement)->start);
        for (UInt32 done = 0; done < 4000;) {
            MoviesTask(movie, 0);
            const UInt32 step = std::min<UInt32>(128, 4000 - done);
            ASSERT_EQ(kErrNone, VYAudioDeviceStep(device_, step));
            done += step;
            VYHandClockSetMicros(SInt64{4000 + done} * 1000000 / 8000);
        }
        SetMovieRate(movie, 0);
        ASSERT_GE(sink->samples.size(), 16000u);
        size_t differ = 0, first = 8000;
        for (size_t i = 0; i < 8000; ++i) {
            const size_t at = 2 * (i % 4000);
            const auto w = static_cast<SInt16>(static_cast<UInt8>(decode.out[at]) |
                                               (static_cast<UInt8>(decode.out[at + 1]) << 8));
            // The device is stereo: the mono track plays on both sides.
            if (w != sink->samples[2 * i]) {
                ++differ;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(0u, differ) << "first at frame " << first;
    }
}

// The next idle time while an element plays: when the queue's end comes within the schedule
// ahead (2.1 s at rate 1), in wall-clock milliseconds at the movie's rate. Five seconds at
// 8000 Hz in chunks of 1024 samples; the movie stands at 0 on its hand-stepped clock.
TEST_F(ClassicPlaybackTest, TheNextIdleTimeKeepsTheQueueAheadAtTheMoviesRate) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/tone8000.mov";
    // Beside a video track of 8 frames a second, so that the sound lies in chunks.
    const ToolRun made = RunCommand(
        "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:r=8000:d=5 -f lavfi -i color=s=8x8:r=8:d=5 -c:a "
        "pcm_s16be -c:v rawvideo -pix_fmt rgb24 " +
        ShellQuoted(path) + " 2>&1");
    ASSERT_EQ(0, made.status) << made.out;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000));
    struct Case {
        Fixed rate;
        SInt32 queuedUntil;   // movie units (8000 a second)
        SInt64 milliseconds;  // from now to the next idle
    } cases[] = {
        {0x10000, 17408, 76},  // 17 chunks against 16800 ahead: 609 units at rate 1
        {0x20000, 33792, 12},  // 33 chunks against 33600: 193 units at rate 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Movie movie = OpenMovie(path);
        ASSERT_NE(nullptr, movie);
        SetMovieTimeScale(movie, 8000);
        ComponentInstance mh = SoundHandlerOf(movie);
        S* s = Classic(mh);
        ASSERT_NE(nullptr, s);
        IdleManager idle = nullptr;
        ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &idle));
        ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, idle));
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        SetMovieTimeValue(movie, 0);
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, c.rate));
        SetMovieRate(movie, c.rate);
        ASSERT_NE(nullptr, s->playingElement);
        EXPECT_EQ(c.queuedUntil, s->queuedUntil);
        const SInt64 before = VYIdleManagerNow();
        sound1::SetupNextIdleTimeSoundMedia(s);
        const SInt64 after = VYIdleManagerNow();
        TimeRecord next{};
        ASSERT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(idle, &next));
        ASSERT_EQ(1000, next.scale);
        const SInt64 at = WideToInt64(next.value);
        EXPECT_GE(at, before + c.milliseconds - 1);
        EXPECT_LE(at, after + c.milliseconds + 1);
        SetMovieRate(movie, 0);
        MediaSetIdleManager(mh, nullptr);
        VYIdleManagerDispose(idle);
    }
}

// Emptying the queue with chunks kept (play hint 4): a chunk whose read has completed is only
// released and stays in the cache with its data; chunks whose reads are still held by the data
// handler have them cancelled and are forgotten, so no later lookup finds them half read.
TEST_F(ClassicPlaybackTest, EmptyingCancelsAndForgetsChunksStillBeingRead) {
    const std::string path = kSoundData + "classic/pcm_chunks.mov";
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000));
    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    SetMovieTimeScale(movie, 8000);
    ComponentInstance mh = SoundHandlerOf(movie);
    S* s = Classic(mh);
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    {
        std::ifstream in(path, std::ios::binary);
        source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CountingDataHandler::current = &source;
    ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    ASSERT_NE(nullptr, dh);
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, dh));
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
    sound1::EmptySndQueue(s);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x4, 0x4));
    source.holdScheduled = true;
    source.neverComplete = true;
    ASSERT_EQ(kErrNone, sound1::TrackTimeToSoundQueue(0, 16500, s));
    std::vector<Handle> chunks;
    for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
        chunks.push_back(e->chunk);
    ASSERT_EQ(4u, chunks.size());
    ASSERT_EQ(4u, source.PendingCount());
    ASSERT_EQ(1, source.Deliver(reinterpret_cast<Ptr>(EntryData(chunks[0]))));
    ASSERT_EQ(1, EntryOf(chunks[0])->loaded.load());
    ASSERT_EQ(0, EntryOf(chunks[1])->loaded.load());
    sound1::EmptySndQueue(s);
    EXPECT_EQ(3, source.cancels);
    Handle h = nullptr;
    EXPECT_EQ(1, MediaCCGetChunkCacheHandle(s->base, 1, &h, 0)) << "the read chunk is kept";
    for (SInt32 chunk = 2; chunk <= 4; ++chunk) {
        h = nullptr;
        EXPECT_EQ(0, MediaCCGetChunkCacheHandle(s->base, chunk, &h, 0))
            << "chunk " << chunk << " is still cached";
    }
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
    movies_.erase(std::remove(movies_.begin(), movies_.end(), movie), movies_.end());
    CloseComponent(dh);
    CountingDataHandler::current = nullptr;
}

}  // namespace
