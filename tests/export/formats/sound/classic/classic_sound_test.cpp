// The classic-sound sound file exporter ('spt1') over ffmpeg's sound movies
// (tests/data/export/sources/): files of every file type read back by ffprobe and sox and decoded
// by ffmpeg against ffmpeg's own decoding of the source, two tracks against ffmpeg's amix, the
// balance, empty edits, segmented 'snd ' handles read by ParseSnd, the completion routine's edge
// cases, the export from procedures and the component's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/sound/classic/classic_sound_internal.h"
#include "export/formats/sound/snd_resource.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/files/resources.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_export_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace classicsound;
using namespace sound_export_checks;

OSType Code(const char* s) { return LoadBE32(reinterpret_cast<const UInt8*>(s)); }

int WorstDifference(const std::vector<SInt16>& a, const std::vector<SInt16>& b) {
    int worst = a.size() == b.size() ? 0 : 1 << 20;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - b[i]));
    return worst;
}

// The samples of a 'snd ' handle and its frame count.
std::string SndSamples(Handle h, SInt32* frames, SInt32* bytesPerPacket = nullptr) {
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, bpp = 0, fpp = 0;
    EXPECT_EQ(kErrNone, ParseSnd(h, d, &header, &data, frames, &bpp, &fpp, false));
    DisposeHandle(d);
    if (bytesPerPacket) *bytesPerPacket = bpp;
    if (data <= 0 || data > GetHandleSize(h)) return {};
    return std::string(*h + data, *h + GetHandleSize(h));
}

class ClassicSound : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        ASSERT_EQ(kErrNone, VistrelInitialize());
    }
    void TearDown() override {
        for (ComponentInstance c : exporters) CloseComponent(c);
        for (Movie m : movies) DisposeMovie(m);
    }
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, Fixture(name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    ComponentInstance Exporter(const char* subtype) {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kClassicMovieExportType, Code(subtype), &c));
        if (c) exporters.push_back(c);
        return c;
    }
    static ClassicSoundInstance* G(ComponentInstance c) {
        return static_cast<ClassicSoundInstance*>(GetComponentInstanceStorage(c));
    }
    VYStatus ToPath(ComponentInstance c, const std::string& path, Movie m, Track t = nullptr, TimeValue start = 0,
                    TimeValue duration = -1) {
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        const VYStatus err = MovieExportToDataRef(c, ref, FourCC("url "), m, t, start,
                                                  duration < 0 ? GetMovieDuration(m) - start : duration);
        DisposeHandle(ref);
        return err;
    }
    // A stored 36-byte description of the output.
    static SoundDescriptionHandle Output(OSType format, SInt16 channels, SInt16 bits, UInt32 rate) {
        Handle d = NewHandleClear(kSoundDescriptionV0Size);
        auto* p = reinterpret_cast<UInt8*>(*d);
        StoreBE32(p, kSoundDescriptionV0Size);
        StoreBE32(p + 4, format);
        StoreBE16(p + 24, static_cast<UInt16>(channels));
        StoreBE16(p + 26, static_cast<UInt16>(bits));
        StoreBE32(p + 32, rate << 16);
        return d;
    }
    void SetOutput(ComponentInstance x, OSType format, SInt16 channels, SInt16 bits, UInt32 rate) {
        SoundDescriptionHandle d = Output(format, channels, bits, rate);
        EXPECT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
        DisposeHandle(d);
    }
    ScopedTempDir dir;
    std::vector<ComponentInstance> exporters;
    std::vector<Movie> movies;
};

// Each file type's default output for each movie, as ffprobe and sox read it, and its samples
// against ffmpeg's own decoding of the source: linear PCM bit for bit at equal rates, mu-law
// against ffmpeg's mu-law of the same samples, the empty edit as silence.
TEST_F(ClassicSound, FileTypesAgainstFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("soxi"), "no soxi on the PATH");
    struct Case {
        const char* movie;
        const char* subtype;
        const char* probe;   // codec|rate|channels
        const char* decode;  // ffmpeg's options for both sides
        size_t leadingSilence = 0;  // bytes of the empty edit ffmpeg leaves out
    } cases[] = {
        {"pcm16_48k.mov", "WAVE", "pcm_s16le|48000|2", "-f s16le"},
        {"pcm16_48k.mov", "AIFF", "pcm_s16be|48000|2", "-f s16le"},
        {"pcm16_48k.mov", "ULAW", "pcm_mulaw|48000|2", "-f mulaw"},
        {"pcm8_22k.mov", "WAVE", "pcm_u8|22050|1", "-f u8"},
        {"pcm8_22k.mov", "AIFF", "pcm_s8|22050|1", "-f u8"},
        {"pcm8_22k.mov", "ULAW", "pcm_mulaw|22050|1", "-f mulaw"},
        // 24-bit sound is exported as 16 bits by default (its top 16 bits, as ffmpeg's s16).
        {"pcm24_44k.mov", "WAVE", "pcm_s16le|44100|2", "-f s16le"},
        {"ima4_22k.mov", "WAVE", "pcm_s16le|22050|1", "-f s16le"},
        {"offset.mov", "WAVE", "pcm_s16le|48000|2", "-f s16le", 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.subtype);
        Movie m = Open(c.movie);
        ComponentInstance x = Exporter(c.subtype);
        const std::string out = dir.Join(std::string(c.subtype) + "_" + c.movie + ".out");
        ASSERT_EQ(kErrNone, ToPath(x, out, m));
        EXPECT_EQ(c.probe, Probe(out));
        const std::string probe = c.probe;
        EXPECT_EQ(probe.substr(probe.find('|') + 1, probe.rfind('|') - probe.find('|') - 1), Soxi(out, "-r"));
        EXPECT_EQ(probe.substr(probe.rfind('|') + 1), Soxi(out, "-c"));
        const std::string ours = Ffmpeg(out, c.decode);
        std::string theirs = std::string(c.leadingSilence, '\0') + Ffmpeg(Fixture(c.movie), c.decode);
        ASSERT_FALSE(ours.empty());
        // IMA packets of 64 frames: the last one is whole in the file.
        if (ours.size() > theirs.size() && std::string(c.movie) == "ima4_22k.mov") theirs.resize(ours.size(), '\0');
        if (std::string(c.movie) == "pcm24_44k.mov") {
            EXPECT_LE(WorstDifference(Shorts(theirs), Shorts(ours)), 1);
        } else {
            EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size();
        }
    }
}

// Two tracks (stereo and mono) mixed: within one step of ffmpeg's amix without normalising,
// which also spreads the mono track to both sides.
TEST_F(ClassicSound, TwoTracksAgainstAmix) {
    Movie m = Open("two_tracks.mov");
    for (const char* subtype : {"WAVE", "AIFF"}) {
        SCOPED_TRACE(subtype);
        ComponentInstance x = Exporter(subtype);
        const std::string out = dir.Join(std::string("mix.") + subtype);
        ASSERT_EQ(kErrNone, ToPath(x, out, m));
        EXPECT_EQ(std::string(subtype) == std::string("WAVE") ? "pcm_s16le|48000|2" : "pcm_s16be|48000|2", Probe(out));
        const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
        const auto theirs =
            Shorts(Ffmpeg(Fixture("two_tracks.mov"), "-filter_complex amix=inputs=2:normalize=0 -f s16le"));
        EXPECT_LE(WorstDifference(theirs, ours), 1);
    }
}

// A track panned fully left has nothing on the right; the left is the source's left.
TEST_F(ClassicSound, BalanceFullLeftSilencesTheRight) {
    Movie m = Open("pcm16_48k.mov");
    Track t = GetMovieIndTrack(m, 1);
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(GetMediaHandler(GetTrackMedia(t)), -128));
    ComponentInstance x = Exporter("WAVE");
    const std::string out = dir.Join("left.wav");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
    const auto theirs = Shorts(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"));
    ASSERT_EQ(theirs.size(), ours.size());
    bool rightSilent = true, leftEqual = true;
    for (size_t i = 0; i + 1 < ours.size(); i += 2) {
        rightSilent = rightSilent && ours[i + 1] == 0;
        leftEqual = leftEqual && ours[i] == theirs[i];
    }
    EXPECT_TRUE(rightSilent);
    EXPECT_TRUE(leftEqual);
}

// Volumes from a balance: the far side falls by balance x volume / 128, 255 counts as 256.
TEST(ClassicSoundRules, VolumesFromBalance) {
    struct Case {
        SInt32 volume, balance;
        UInt16 left, right;
    } cases[] = {
        {256, 0, 256, 256}, {255, 0, 256, 256}, {256, -128, 256, 0}, {256, 128, 0, 256},
        {256, 64, 128, 256}, {200, -1, 200, 199}, {-5, 30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.balance));
        UInt16 l = 0, r = 0;
        VolumesFromBalance(c.volume, c.balance, &l, &r);
        EXPECT_EQ(c.left, l);
        EXPECT_EQ(c.right, r);
    }
}

// The output format per file type and description format.
TEST(ClassicSoundRules, OutputFormatTable) {
    struct Case {
        const char* fileType;
        OSType format;
        SInt16 bits;
        OSType output;
    } cases[] = {
        {"WAVE", FourCC("twos"), 16, FourCC("sowt")}, {"WAVE", FourCC("sowt"), 16, FourCC("sowt")},
        {"WAVE", FourCC("raw "), 8, FourCC("raw ")},  {"WAVE", FourCC("ima4"), 16, FourCC("sowt")},
        {"AIFF", 0, 16, FourCC("NONE")},             {"AIFF", FourCC("sowt"), 16, FourCC("twos")},
        {"AIFF", FourCC("mp4a"), 16, FourCC("twos")}, {"AIFF", FourCC("ima4"), 16, FourCC("ima4")},
        {"ULAW", 0, 16, FourCC("ulaw")},             {"ULAW", FourCC("raw "), 8, FourCC("twos")},
        {"ULAW", FourCC("alaw"), 16, FourCC("alaw")}, {"ULAW", FourCC("ima4"), 16, FourCC("ulaw")},
        {"snd ", FourCC("ima4"), 16, FourCC("ima4")}, {"sfil", FourCC("mp4a"), 16, FourCC("twos")},
        {"snd ", FourCC("in24"), 8, FourCC("raw ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileType) + " " + std::to_string(c.format));
        EXPECT_EQ(c.output, ClassicOutputFormat(Code(c.fileType), c.format, c.bits));
    }
}

// Segmented 'snd ' handles of the two-track movie (a candidate for segments): 0 to d, then d to
// 2d, continue the one mix and hold exactly one export's samples; the pieces end at whole frames
// for 16-, 24- and 32-bit output. A start more than 5 units from the last end rebuilds the world.
TEST_F(ClassicSound, SegmentedSndHandles) {
    Movie m = Open("two_tracks.mov");
    const TimeValue whole = GetMovieDuration(m), half = whole / 2;
    struct Case {
        OSType format;
        SInt16 bits;
        SInt32 frameBytes;
    } cases[] = {{FourCC("twos"), 16, 4}, {FourCC("twos"), 24, 6}, {FourCC("twos"), 32, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ComponentInstance one = Exporter("snd ");
        SetOutput(one, c.format, 2, c.bits, 48000);
        Handle all = NewHandle(0);
        ASSERT_EQ(kErrNone, MovieExportToHandle(one, all, m, nullptr, 0, whole));
        EXPECT_FALSE(G(one)->segmented);  // the whole movie
        SInt32 frames = 0;
        const std::string expected = SndSamples(all, &frames);
        EXPECT_EQ(12000, frames);
        EXPECT_EQ(size_t(12000) * c.frameBytes, expected.size());

        ComponentInstance two = Exporter("snd ");
        SetOutput(two, c.format, 2, c.bits, 48000);
        Handle first = NewHandle(0), second = NewHandle(0);
        ASSERT_EQ(kErrNone, MovieExportToHandle(two, first, m, nullptr, 0, half));
        EXPECT_TRUE(G(two)->segmented);
        SndWorld* world = G(two)->world;
        ASSERT_EQ(kErrNone, MovieExportToHandle(two, second, m, nullptr, half, whole - half));
        EXPECT_EQ(world, G(two)->world);  // the same world went on
        SInt32 a = 0, b = 0;
        const std::string pa = SndSamples(first, &a), pb = SndSamples(second, &b);
        EXPECT_EQ(0u, pa.size() % c.frameBytes);
        EXPECT_EQ(size_t(a) * c.frameBytes, pa.size());
        EXPECT_EQ(6000, a);
        EXPECT_TRUE(expected == pa + pb) << pa.size() << " + " << pb.size() << " against " << expected.size();
        EXPECT_EQ(frames, a + b);

        // A gap: the world is built again from the new start, and the piece is what a fresh
        // exporter makes of that range.
        Handle third = NewHandle(0), fresh = NewHandle(0);
        ComponentInstance three = Exporter("snd ");
        SetOutput(three, c.format, 2, c.bits, 48000);
        ASSERT_EQ(kErrNone, MovieExportToHandle(three, fresh, m, nullptr, 0, half));
        ASSERT_EQ(kErrNone, MovieExportToHandle(two, third, m, nullptr, 0, half));
        SInt32 t = 0, f = 0;
        EXPECT_TRUE(SndSamples(fresh, &f) == SndSamples(third, &t));
        EXPECT_EQ(f, t);
        for (Handle h : {all, first, second, third, fresh}) DisposeHandle(h);
    }
}

// A single 16-bit track is no candidate for segments: each handle export stands alone, its
// samples ffmpeg's big-endian decoding of the range.
TEST_F(ClassicSound, SingleTrackHandlesStandAlone) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("snd ");
    const TimeValue whole = GetMovieDuration(m), half = whole / 2;
    const std::string theirs = Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16be");
    Handle first = NewHandle(0), second = NewHandle(0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(x, first, m, nullptr, 0, half));
    EXPECT_FALSE(G(x)->segmented);
    ASSERT_EQ(kErrNone, MovieExportToHandle(x, second, m, nullptr, half, whole - half));
    SInt32 a = 0, b = 0;
    EXPECT_TRUE(theirs == SndSamples(first, &a) + SndSamples(second, &b));
    EXPECT_EQ(12000, a + b);
    DisposeHandle(first);
    DisposeHandle(second);
}

// The completion routine on the sources of a world: silence of an empty edit in pieces of at most
// 16384 media units with volume 0; compressed media read in whole packets from a packet boundary.
TEST_F(ClassicSound, CompletionRoutineEdges) {
    struct Case {
        const char* movie;
        TimeValue start;      // movie time
        bool silence;         // the first buffer
        SInt32 firstCount;    // its sample count
        TimeValue fetchTime;  // the media time it was read from (silence: -1 after it)
    } cases[] = {
        // The empty edit lasts 0.25 s at the movie's scale: 12000 media units at 48 kHz.
        {"offset.mov", 0, true, 12000, -1},
        // IMA 4:1, 64 frames a packet (movie scale 1000, media 22050): a start inside a packet
        // reads from the packet's first frame, whole packets.
        {"ima4_22k.mov", 0, false, -1, 0},
        {"ima4_22k.mov", 1, false, -1, 0},    // media time 22
        {"ima4_22k.mov", 5, false, -1, 64},   // media time 110
        {"ima4_22k.mov", 10, false, -1, 192}, // media time 220
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " at " + std::to_string(c.start));
        Movie m = Open(c.movie);
        ComponentInstance x = Exporter("snd ");
        ClassicSoundInstance* g = G(x);
        ASSERT_EQ(kErrNone, BuildSndWorld(g, FourCC("twos"), 2, 16, 48000u << 16, nullptr));
        g->worldMovie = m;
        ASSERT_EQ(kErrNone, CreateSndSources(g, m, nullptr, c.start, GetMovieDuration(m), false));
        ASSERT_EQ(1u, g->sourceCount);
        SndSource* s = &g->sources[0];
        SoundParamBlockPtr pb = &s->pb.pb;
        ASSERT_TRUE(myCompletionRoutine(&pb));
        EXPECT_EQ(c.silence, pb->desc.buffer == nullptr);
        if (c.silence) {
            EXPECT_EQ(0, pb->leftVolume);
            EXPECT_EQ(0, pb->rightVolume);
            EXPECT_LE(pb->desc.sampleCount, kMostSilence);
            EXPECT_EQ(c.firstCount, pb->desc.sampleCount);
            EXPECT_EQ(c.fetchTime, s->nextMediaTime);
        } else {
            EXPECT_GT(pb->desc.sampleCount, 0);
            EXPECT_EQ(0, pb->desc.sampleCount % 64);
            EXPECT_EQ(FourCC("ima4"), pb->desc.format);
            EXPECT_EQ(c.fetchTime, s->nextMediaTime - pb->desc.sampleCount);
            EXPECT_EQ(0, s->mediaLeft % 64);
            EXPECT_EQ(static_cast<SInt32>(s->pb.bufferSize), pb->desc.sampleCount / 64 * 34);
        }
        disposeMySoundWorld(g);
    }
    // Silence longer than 16384 units comes in pieces.
    Movie m = Open("offset.mov");
    ComponentInstance x = Exporter("snd ");
    ClassicSoundInstance* g = G(x);
    ASSERT_EQ(kErrNone, BuildSndWorld(g, FourCC("twos"), 2, 16, 48000u << 16, nullptr));
    g->worldMovie = m;
    ASSERT_EQ(kErrNone, CreateSndSources(g, m, nullptr, 0, GetMovieDuration(m), false));
    SndSource* s = &g->sources[0];
    SoundParamBlockPtr first = &s->pb.pb;
    ASSERT_TRUE(myCompletionRoutine(&first));
    // Lengthen the empty interval: 40000 units of silence in all.
    s->mediaLeft = 40000 - s->pb.pb.desc.sampleCount;
    s->silence = true;
    SInt64 total = s->pb.pb.desc.sampleCount;
    int buffers = 1;
    while (s->mediaLeft > 0) {
        SoundParamBlockPtr pb = &s->pb.pb;
        ASSERT_TRUE(myCompletionRoutine(&pb));
        ASSERT_EQ(nullptr, pb->desc.buffer);
        EXPECT_LE(pb->desc.sampleCount, kMostSilence);
        total += pb->desc.sampleCount;
        ++buffers;
    }
    EXPECT_EQ(40000, total);
    EXPECT_EQ(3, buffers);  // 12000, 16384, 11616
    disposeMySoundWorld(g);
}

// A track with 'ssrc' references is fetched a fifteenth of a second at a time, its volumes asked of
// its media handler at the point being fetched (the movie tasked there; a handler that does not
// play reports 0, which leaves the track's own volumes); the export is still the source's samples,
// and the movie's time is put back afterwards.
TEST_F(ClassicSound, SoundSourceTrack) {
    Movie m = Open("two_tracks.mov");
    Track stereo = GetMovieIndTrack(m, 1), mono = GetMovieIndTrack(m, 2);
    SInt32 index = 0;
    ASSERT_EQ(kErrNone, AddTrackReference(stereo, mono, FourCC("ssrc"), &index));
    SetTrackEnabled(mono, false);
    SetMovieTimeValue(m, 7);
    ComponentInstance x = Exporter("WAVE");
    const std::string out = dir.Join("ssrc.wav");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    EXPECT_EQ(7, GetMovieTime(m, nullptr));
    ASSERT_EQ(1u, G(x)->sourceCount);
    EXPECT_TRUE(G(x)->sources[0].soundSource);
    EXPECT_TRUE(Ffmpeg(Fixture("two_tracks.mov"), "-map 0:0 -f s16le") == Ffmpeg(out, "-f s16le"));
    // The routine's buffers: at most 48000 / 15 = 3200 frames each.
    ClassicSoundInstance* g = G(x);
    disposeMySoundWorld(g);
    ASSERT_EQ(kErrNone, BuildSndWorld(g, FourCC("twos"), 2, 16, 48000u << 16, nullptr));
    g->worldMovie = m;
    ASSERT_EQ(kErrNone, CreateSndSources(g, m, nullptr, 0, GetMovieDuration(m), false));
    SoundParamBlockPtr pb = &g->sources[0].pb.pb;
    ASSERT_TRUE(myCompletionRoutine(&pb));
    EXPECT_EQ(3200, pb->desc.sampleCount);
    EXPECT_EQ(0x100, pb->leftVolume);
    EXPECT_EQ(0x100, pb->rightVolume);
    disposeMySoundWorld(g);
}

// Whole-sample sources: an interval is extended to the end of the sample its end falls in, or, for
// DV audio, ended at that sample's start when it falls at most 199 media units into it. A movie of
// ten 'vdva' samples of 1600 units (48 kHz media, movie scale 600: 80 media units a movie unit).
TEST_F(ClassicSound, WholeSampleIntervals) {
    Handle ref = nullptr;
    Movie m = nullptr;
    DataHandler storage = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("dv.mov").c_str(), &ref));
    ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &m));
    movies.push_back(m);
    SetMovieTimeScale(m, 600);
    Track track = NewMovieTrack(m, 0, 0, 0x100);
    Media media = NewTrackMedia(track, FourCC("soun"), 48000, ref, FourCC("url "));
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    SoundDescriptionHandle d = Output(FourCC("vdva"), 2, 16, 48000);
    Handle frame = NewHandleClear(4);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(kErrNone, AddMediaSample(media, frame, 0, 4, 1600, d, 1, 0, nullptr));
    DisposeHandle(frame);
    DisposeHandle(d);
    ASSERT_EQ(kErrNone, EndMediaEdits(media));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000));
    struct Case {
        bool dv;
        TimeValue end;     // movie units
        TimeValue until;   // media time the first interval reaches
    } cases[] = {
        {true, 22, 1600},   // 1760: 160 units into the second sample, ended at its start
        {true, 23, 3200},   // 1840: 240 units in, extended to its end
        {false, 22, 3200},  // without the DV rule, extended
        {true, 40, 3200},   // 3200 itself: a sample's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dv) + " " + std::to_string(c.end));
        ComponentInstance x = Exporter("snd ");
        ClassicSoundInstance* g = G(x);
        ASSERT_EQ(kErrNone, BuildSndWorld(g, FourCC("twos"), 2, 16, 48000u << 16, nullptr));
        g->worldMovie = m;
        ASSERT_EQ(kErrNone, CreateSndSources(g, m, nullptr, 0, c.end, false));
        ASSERT_EQ(1u, g->sourceCount);
        SndSource* s = &g->sources[0];
        EXPECT_TRUE(s->dvAudio);
        s->wholeSample = true;  // what a decoder's 'snfo' asks for
        s->dvAudio = c.dv;
        SoundParamBlockPtr pb = &s->pb.pb;
        ASSERT_TRUE(myCompletionRoutine(&pb));
        EXPECT_EQ(c.until, s->nextMediaTime);
        EXPECT_EQ(0, s->mediaLeft);
        disposeMySoundWorld(g);
    }
    CloseMovieStorage(storage);
}

// GetSndWorldData: a capacity of 0 is -50 without a buffer and nothing with one.
TEST_F(ClassicSound, WorldDataCapacityZero) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("WAVE");
    ClassicSoundInstance* g = G(x);
    ASSERT_EQ(kErrNone, BuildSndWorld(g, FourCC("sowt"), 2, 16, 48000u << 16, nullptr));
    g->worldMovie = m;
    ASSERT_EQ(kErrNone, CreateSndSources(g, m, nullptr, 0, GetMovieDuration(m), false));
    UInt8 one[4] = {};
    UInt32 bytes = 0, frames = 7, packets = 7;
    Boolean done = true;
    EXPECT_EQ(kErrParam, GetSndWorldData(g, g->world, nullptr, &bytes, &frames, &packets, &done));
    bytes = 3;  // less than a frame
    EXPECT_EQ(kErrNone, GetSndWorldData(g, g->world, one, &bytes, &frames, &packets, &done));
    EXPECT_EQ(0u, bytes);
    EXPECT_EQ(0u, frames);
    EXPECT_FALSE(done);
    disposeMySoundWorld(g);
}

// Progress: open, updates with rising fractions, close; a -128 from the first update ends the
// export with it, still closes, and disposes the world.
TEST_F(ClassicSound, ProgressAndCancel) {
    struct Log {
        std::vector<std::pair<SInt16, Fixed>> calls;
        VYStatus answer = kErrNone;
        static VYStatus Proc(Movie, SInt16 message, SInt16 operation, Fixed fraction, RefConType refCon) {
            auto* l = reinterpret_cast<Log*>(refCon);
            EXPECT_EQ(12, operation);
            l->calls.emplace_back(message, fraction);
            return message == 1 ? l->answer : kErrNone;
        }
    };
    Movie m = Open("pcm16_48k.mov");
    for (VYStatus answer : {kErrNone, kErrUserCanceled}) {
        SCOPED_TRACE(answer);
        Log log;
        log.answer = answer;
        ComponentInstance x = Exporter("AIFF");
        ASSERT_EQ(kErrNone, MovieExportSetProgressProc(x, Log::Proc, reinterpret_cast<RefConType>(&log)));
        EXPECT_EQ(answer, ToPath(x, dir.Join("progress" + std::to_string(answer) + ".aif"), m));
        ASSERT_GE(log.calls.size(), 3u);
        EXPECT_EQ(0, log.calls.front().first);
        EXPECT_EQ(2, log.calls.back().first);
        Fixed last = 0;
        for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
            EXPECT_EQ(1, log.calls[i].first);
            EXPECT_GE(log.calls[i].second, last);
            EXPECT_LE(log.calls[i].second, 0x10000);
            last = log.calls[i].second;
        }
        if (answer) {
            EXPECT_EQ(3u, log.calls.size());
            EXPECT_EQ(nullptr, G(x)->world);
        } else {
            EXPECT_NE(nullptr, G(x)->world);  // kept for a later export
        }
    }
}

// An export to an existing file goes after what it holds, and its final header is written there.
TEST_F(ClassicSound, AppendsToAnExistingFile) {
    Movie m = Open("pcm16_48k.mov");
    const std::string out = dir.Join("after.au");
    const std::string lead(100, 'x');
    ASSERT_EQ(0, RunCommand("printf '%0100d' 0 | tr 0 x > " + ShellQuoted(out)).status);
    ComponentInstance x = Exporter("ULAW");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    const std::string bytes = RunCommand("cat " + ShellQuoted(out)).out;
    ASSERT_GE(bytes.size(), 100u + 24u);
    EXPECT_EQ(lead, bytes.substr(0, 100));
    EXPECT_EQ(".snd", bytes.substr(100, 4));
    EXPECT_EQ(12000u * 2, LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()) + 100 + 8));
}

// AIFF of 8-bit mono sound with an odd number of frames gets one zero pad byte.
TEST_F(ClassicSound, AiffOddLengthPadded) {
    Movie m = Open("pcm8_22k.mov");
    ComponentInstance x = Exporter("AIFF");
    const std::string out = dir.Join("odd.aif");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    const std::string bytes = RunCommand("cat " + ShellQuoted(out)).out;
    const std::string samples = Ffmpeg(out, "-f u8");
    ASSERT_EQ(1u, samples.size() % 2);
    EXPECT_EQ(54 + samples.size() + 1, bytes.size());
    EXPECT_EQ('\0', bytes.back());
    EXPECT_EQ(bytes.size() - 8, LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()) + 4));
}

// An 'sfil' exporter writes a 'snd ' resource 128 named after the file; a plain data reference it
// refuses, writing nothing.
TEST_F(ClassicSound, SoundResourceFile) {
    Movie m = Open("pcm8_22k.mov");
    ComponentInstance x = Exporter("sfil");
    const std::string nothing = dir.Join("nothing.sfil");
    EXPECT_EQ(kErrParam, ToPath(x, nothing, m));
    EXPECT_NE(0, RunCommand("test -s " + ShellQuoted(nothing)).status);
    const std::string path = dir.Join("tone.sfil");
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias);
    ASSERT_NE(nullptr, alias);
    ASSERT_EQ(kErrNone, MovieExportToDataRef(x, reinterpret_cast<Handle>(alias), FourCC("alis"), m, nullptr, 0,
                                             GetMovieDuration(m)));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    FSRef ref{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    FSSpec spec{};
    ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec));
    const SInt16 opened = FSpOpenResFile(&spec, 1);
    ASSERT_NE(kResFileNotOpened, opened);
    const SInt16 keep = CurResFile();
    UseResFile(opened);
    Handle r = Get1Resource(FourCC("snd "), 128);
    ASSERT_NE(nullptr, r);
    SInt16 id = 0;
    OSType type = 0;
    Str255 name{};
    GetResInfo(r, &id, &type, name);
    EXPECT_EQ("tone.sfil", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    SInt32 frames = 0;
    EXPECT_TRUE(Ffmpeg(Fixture("pcm8_22k.mov"), "-f u8") == SndSamples(r, &frames));
    CloseResFile(opened);
    UseResFile(keep);
}

// The component's refusals and answers.
TEST_F(ClassicSound, Refusals) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance wave = Exporter("WAVE");
    EXPECT_EQ(kErrMediaTypesDontMatch, MovieExportSetSampleDescription(wave, nullptr, FourCC("vide")));
    Handle h = NewHandle(0);
    EXPECT_EQ(kErrParam, MovieExportToHandle(wave, h, m, nullptr, 0, 10));
    DisposeHandle(h);
    SInt32 id = 0;
    auto data = [](void*, SourceDataRequest*) -> VYStatus { return kErrEOF; };
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(wave, FourCC("vide"), 600, &id, nullptr, data, nullptr));
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(wave, FourCC("soun"), 0, &id, nullptr, data, nullptr));
    EXPECT_EQ(kErrNone, MovieExportAddDataSource(wave, FourCC("soun"), 600, &id, nullptr, data, nullptr));
    EXPECT_EQ(1, id);
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(wave, FourCC("soun"), 600, &id, nullptr, data, nullptr));
    Boolean valid = false;
    EXPECT_EQ(kErrNone, MovieExportValidate(wave, m, nullptr, &valid));
    EXPECT_TRUE(valid);
    // A version-2 description (96 kHz) is taken and exported decoded, where it was refused.
    Movie v2 = Open("mono96k.mov");
    EXPECT_EQ(kErrNone, MovieExportValidate(wave, v2, nullptr, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(kErrNone, ToPath(wave, dir.Join("v2.wav"), v2));
    EXPECT_EQ(kErrInvalidTime, ToPath(wave, dir.Join("late.wav"), m, GetMovieIndTrack(m, 1), GetMovieDuration(m), 10));
    struct Ext {
        const char* subtype;
        OSType extension;
        const char* name;
    } exts[] = {{"AIFF", FourCC("aif "), "AIFF"}, {"WAVE", FourCC("wav "), "Wave"}, {"ULAW", FourCC("au  "), "uLaw"},
                {"sfil", FourCC("sfil"), "Sound Resource File"}, {"snd ", 0, ""}};
    for (const Ext& e : exts) {
        ComponentInstance x = Exporter(e.subtype);
        OSType got = 1;
        EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(x, &got));
        EXPECT_EQ(e.extension, got);
        Str255 s{};
        EXPECT_EQ(kErrNone, MovieExportGetShortFileTypeString(x, s));
        EXPECT_EQ(e.name, std::string(reinterpret_cast<char*>(s + 1), s[0]));
    }
    EXPECT_EQ(0x0003001E, GetComponentVersion(wave));
}

// A WAVE exporter drops a compressed description's format: the file holds PCM of its size.
TEST_F(ClassicSound, WaveDropsTheFormat) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("WAVE");
    SetOutput(x, FourCC("ima4"), 2, 16, 48000);
    EXPECT_EQ(0u, LoadBE32(reinterpret_cast<UInt8*>(*G(x)->outputDescription) + 4));
    const std::string out = dir.Join("pcm.wav");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    EXPECT_EQ("pcm_s16le|48000|2", Probe(out));
    EXPECT_EQ(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"), Ffmpeg(out, "-f s16le"));
}

// The default output of a mono track panned to the right is stereo; its right side full.
TEST_F(ClassicSound, PannedMonoDefaultsToStereo) {
    Movie m = Open("pcm8_22k.mov");
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(GetMediaHandler(GetTrackMedia(GetMovieIndTrack(m, 1))), 64));
    ComponentInstance x = Exporter("AIFF");
    SoundDescriptionHandle d = nullptr;
    ASSERT_EQ(kErrNone, GetDefaultSampleDescription(G(x), m, nullptr, &d));
    EXPECT_EQ(2u, LoadBE16(reinterpret_cast<UInt8*>(*d) + 24));
    DisposeHandle(d);
}

// The dialog without a responder: the host's headless dialogs answer Cancel, which is no failure.
TEST_F(ClassicSound, DialogCanceled) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("sfil");
    Boolean canceled = false;
    EXPECT_EQ(kErrNone, MovieExportDoUserDialog(x, m, nullptr, 0, GetMovieDuration(m), &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(nullptr, G(x)->outputDescription);
}

// Settings through the standard sound compression component: the exporter's description written
// into a container and set on another exporter.
TEST_F(ClassicSound, SettingsRoundTrip) {
    ComponentInstance x = Exporter("AIFF");
    SetOutput(x, FourCC("ulaw"), 1, 16, 22050);
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(x, &settings));
    ComponentInstance y = Exporter("AIFF");
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(y, settings));
    VYDisposeAtomContainer(settings);
    ASSERT_NE(nullptr, G(y)->outputDescription);
    const auto* p = reinterpret_cast<const UInt8*>(*G(y)->outputDescription);
    EXPECT_EQ(FourCC("ulaw"), LoadBE32(p + 4));
    EXPECT_EQ(1u, LoadBE16(p + 24));
    EXPECT_EQ(22050u << 16, LoadBE32(p + 32));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(x, nullptr));
}

// The export from procedures over the standard exporter's classic sound procedures, against
// ffmpeg's decoding; a source that ends on its first call leaves a file of its header alone.
TEST_F(ClassicSound, FromProcedures) {
    struct Case {
        const char* subtype;
        const char* probe;
    } cases[] = {{"WAVE", "pcm_s16le|48000|2"}, {"AIFF", "pcm_s16be|48000|2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        Movie m = Open("pcm16_48k.mov");
        ComponentInstance standard = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, FourCC("MooV"), &standard));
        exporters.push_back(standard);
        ComponentInstance x = Exporter(c.subtype);
        SetOutput(x, FourCC("twos"), 2, 16, 48000);
        VYTimeScale scale = 0;
        SourcePropertyProc prop = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
        ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(standard, FourCC("soun"), &scale, m, nullptr, 0,
                                                                    GetMovieDuration(m), &prop, &data, &refCon));
        SInt32 id = 0;
        // The source's own properties would override the output; this source answers none.
        ASSERT_EQ(kErrNone, MovieExportAddDataSource(x, FourCC("soun"), scale, &id, nullptr, data, refCon));
        const std::string out = dir.Join(std::string("procs_") + c.subtype);
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
        DisposeHandle(ref);
        MovieExportDisposeGetDataAndPropertiesProcs(standard, prop, data, refCon);
        EXPECT_EQ(c.probe, Probe(out));
        EXPECT_EQ(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"), Ffmpeg(out, "-f s16le"));
    }
    // End of data on the first request: the header alone, and success.
    ComponentInstance x = Exporter("WAVE");
    SInt32 id = 0;
    auto none = [](void*, SourceDataRequest*) -> VYStatus { return kErrEOF; };
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(x, FourCC("soun"), 48000, &id, nullptr, none, nullptr));
    const std::string out = dir.Join("empty.wav");
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
    DisposeHandle(ref);
    EXPECT_EQ("44", RunCommand("stat -c %s " + ShellQuoted(out) + " | tr -d '\\n'").out);
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(Exporter("WAVE"), nullptr, FourCC("url ")));
}

// `vistrel --process-property snda=2 export` hands the sound file exporter over to this one.
TEST(ClassicSoundTool, ExportThroughTheTwin) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string in = Fixture("two_tracks.mov");
    struct Case {
        const char* name;
        const char* probe;
    } cases[] = {{"mix.wav", "pcm_s16le|48000|2"}, {"mix.aif", "pcm_s16be|48000|2"}, {"mix.au", "pcm_mulaw|48000|2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.Join(c.name);
        EXPECT_EQ(0, RunVistrel("--process-property snda=2 export " + ShellQuoted(in) + " " + ShellQuoted(out)).status);
        EXPECT_EQ(c.probe, Probe(out));
    }
    const auto ours = Shorts(Ffmpeg(dir.Join("mix.wav"), "-f s16le"));
    const auto theirs = Shorts(Ffmpeg(in, "-filter_complex amix=inputs=2:normalize=0 -f s16le"));
    EXPECT_LE(WorstDifference(theirs, ours), 1);
}

}  // namespace
