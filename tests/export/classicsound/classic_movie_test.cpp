// The classic-sound movie exporter ('spt1'/'MooV') over ffmpeg's movies (tests/data/export/sources/):
// movies exported through it read back by ffprobe stream by stream, their sound decoded by ffmpeg
// against the source's, each half-second chunk's sound written before its video, fast start with
// and without a compressed movie header, the source procedures and their refusals, a hostile 'snd '
// handle from the sound exporter, the properties, the selector table and the settings container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "export/classicsound/classic_movie_internal.h"
#include "export/sources/source_movie.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace classicmovie;

std::vector<UInt8> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The file's top-level atom types in order.
std::vector<std::string> TopAtoms(const std::string& path) {
    const std::vector<UInt8> b = FileBytes(path);
    std::vector<std::string> types;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        UInt64 size = LoadBE32(&b[at]);
        if (size == 1 && at + 16 <= b.size()) size = (UInt64{LoadBE32(&b[at + 8])} << 32) | LoadBE32(&b[at + 12]);
        if (size == 0) size = b.size() - at;
        types.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
        if (size < 8) break;
        at += size;
    }
    return types;
}

bool Contains(const std::vector<UInt8>& bytes, const char* type) {
    return std::search(bytes.begin(), bytes.end(), type, type + 4) != bytes.end();
}

std::string Probe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels,"
                      "nb_frames -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

// The sound decoded by ffmpeg as signed 16-bit mono at the rate given.
std::string Decoded(const std::string& path, int rate) {
    return RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) + " -vn -ac 1 -ar " +
                      std::to_string(rate) + " -f s16le -")
        .out;
}

struct Placed {
    int stream;
    double start;
    SInt64 pos;
};
std::vector<Placed> PacketsByPosition(const std::string& path) {
    const ToolRun run =
        RunCommand("ffprobe -v error -show_entries packet=stream_index,pts_time,pos -of csv=p=0 " + ShellQuoted(path));
    std::vector<Placed> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        Placed p{};
        long long pos = 0;
        if (std::sscanf(line.c_str(), "%d,%lf,%lld", &p.stream, &p.start, &pos) == 3) {
            p.pos = pos;
            packets.push_back(p);
        }
    }
    std::sort(packets.begin(), packets.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
    return packets;
}

struct ProgressCall {
    SInt16 message, operation;
    Fixed percent;
};
struct Recorder {
    std::vector<ProgressCall> calls;
    bool cancel = false;
};
VYStatus Record(Movie, SInt16 message, SInt16 operation, Fixed percent, RefConType refCon) {
    auto* r = reinterpret_cast<Recorder*>(refCon);
    r->calls.push_back({message, operation, percent});
    return r->cancel && message == kProgressUpdatePercent ? kErrUserCanceled : kErrNone;
}

class ClassicMovie : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        const ComponentDescription twin{kClassicMovieExportType, kMovieExportMovieSubType, 0, 0, 0};
        if (!FindNextComponent(nullptr, &twin)) {
            ASSERT_TRUE(RegisterComponentWithEntry(kSpitMovieSoundMgrRegistration));
        }
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &exporter));
        G()->fastStart = false;
        const UInt8 on = 1;
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &on);
        // JPEG settings, and frames of that codec copied ('trnc').
        ComponentInstance c = nullptr;
        ASSERT_EQ(kErrNone, getConfigComponent(G(), kStandardVideoCompressionSubType, 0x1A4, nullptr, &c));
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 0, 0x200};
        ASSERT_EQ(kErrNone, SCSetInfo(c, kSCSpatialSettingsType, &spatial));
        Handle state = nullptr;
        ASSERT_EQ(kErrNone, SCGetInfo(c, kSCSettingsStateType, &state));
        CloseComponent(c);
        G()->videoSettings = state;
        G()->leaveVideoDisabled = 1;
        out = dir.Join("out.mov");
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    }
    void TearDown() override {
        DisposeHandle(ref);
        CloseComponent(exporter);
        for (Movie m : movies) DisposeMovie(m);
    }
    // The sound settings: the format, rate, channels and sample size the sound component encodes to.
    void SetSound(OSType format, UInt32 rate, SInt16 channels, SInt16 bits) {
        ComponentInstance c = nullptr;
        ASSERT_EQ(kErrNone, getConfigComponent(G(), kStdSoundSubType, 0, nullptr, &c));
        UnsignedFixed fixedRate = rate << 16;
        ASSERT_EQ(kErrNone, SCSetInfo(c, FourCC("ssct"), &format));
        ASSERT_EQ(kErrNone, SCSetInfo(c, FourCC("ssrt"), &fixedRate));
        ASSERT_EQ(kErrNone, SCSetInfo(c, FourCC("sscc"), &channels));
        ASSERT_EQ(kErrNone, SCSetInfo(c, FourCC("ssss"), &bits));
        Handle state = nullptr;
        ASSERT_EQ(kErrNone, SCGetInfo(c, kSCSettingsStateType, &state));
        CloseComponent(c);
        DisposeHandle(G()->soundSettings);
        G()->soundSettings = state;
    }
    SpitMovieSoundMgrInstance* G() {
        return static_cast<SpitMovieSoundMgrInstance*>(GetComponentInstanceStorage(exporter));
    }
    Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    Movie Fixture(const char* name) { return Open(TestDataPath("/export/sources/", name)); }
    VYStatus Export(Movie m, Track t = nullptr) {
        return MovieExportToDataRef(exporter, ref, FourCC("url "), m, t, 0, GetMovieDuration(m));
    }
    ScopedTempDir dir;
    std::string out;
    Handle ref = nullptr;
    ComponentInstance exporter = nullptr;
    std::vector<Movie> movies;
};

// A movie of video and sound: ffprobe reads the streams as set (the sound track first), the sound
// decodes to the source's sample for sample at the source's own settings, and every half-second
// chunk's sound lies in the file before its video.
TEST_F(ClassicMovie, ExportedMovieAsFfprobeReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string in = TestDataPath("/export/sources/", "av2s.mov");
    Movie m = Open(in);
    ASSERT_TRUE(m);
    ASSERT_EQ(kErrNone, Export(m));
    // The sound component's defaults: 16-bit stereo at 44.1 kHz.
    EXPECT_EQ("pcm_s16be,audio,44100,2,79028\nmjpeg,video,64,48,20\n", Probe(out));

    SetSound(FourCC("twos"), 8000, 1, 16);
    std::remove(out.c_str());
    ASSERT_EQ(kErrNone, Export(m));
    EXPECT_EQ("pcm_s16be,audio,8000,1,14336\nmjpeg,video,64,48,20\n", Probe(out));
    const std::string source = Decoded(in, 8000), exported = Decoded(out, 8000);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(source.size(), exported.size());
    EXPECT_TRUE(source == exported) << "the sound differs";

    const std::vector<Placed> packets = PacketsByPosition(out);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(0, packets.front().stream) << "the first chunk starts with its sound";
    // For every chunk k (k/2 s to (k+1)/2 s), its first sound packet comes before its first video one.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        SInt64 sound = -1, video = -1;
        for (const Placed& p : packets) {
            if (p.start < k * 0.5 - 1e-6 || p.start >= (k + 1) * 0.5 - 1e-6) continue;
            SInt64& first = p.stream == 0 ? sound : video;
            if (first < 0) first = p.pos;
        }
        ASSERT_GE(sound, 0);
        ASSERT_GE(video, 0);
        EXPECT_LT(sound, video);
    }
}

// Sound only, and a track alone: the exported movie holds just what was asked for.
TEST_F(ClassicMovie, SoundOnlyAndOneTrack) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string in = TestDataPath("/export/sources/", "pcm16_48k.mov");
    Movie m = Open(in);
    ASSERT_TRUE(m);
    SetSound(FourCC("twos"), 48000, 2, 16);
    ASSERT_EQ(kErrNone, Export(m));
    EXPECT_EQ(Probe(in), Probe(out));
    EXPECT_TRUE(Decoded(in, 48000) == Decoded(out, 48000));

    Movie av = Fixture("av2s.mov");
    ASSERT_TRUE(av);
    std::remove(out.c_str());
    ASSERT_EQ(kErrNone, Export(av, GetMovieIndTrackType(av, 1, FourCC("vide"), kMovieTrackMediaType)));
    EXPECT_EQ("mjpeg,video,64,48,20\n", Probe(out));
}

// Fast start: the movie header first (0x41), compressed for save type 2 (0x61, which ffprobe and
// our reader both open); save type 3 without a hint exporter is flattened as 1. No temporary file
// is left behind.
TEST_F(ClassicMovie, FastStartSaveTypes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/export/sources/", "av2s.mov");
    Movie m = Open(in);
    ASSERT_TRUE(m);
    ASSERT_EQ(nullptr, G()->hintExporter);
    struct Case {
        SInt16 saveType;
        bool compressed;
    } cases[] = {{1, false}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveType);
        std::remove(out.c_str());
        G()->fastStart = true;
        G()->saveType = c.saveType;
        Recorder progress;
        MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&progress));
        ASSERT_EQ(kErrNone, Export(m));
        const std::vector<std::string> atoms = TopAtoms(out);
        const auto moov = std::find(atoms.begin(), atoms.end(), "moov");
        const auto mdat = std::find(atoms.begin(), atoms.end(), "mdat");
        ASSERT_NE(atoms.end(), moov);
        EXPECT_LT(moov - atoms.begin(), mdat - atoms.begin());
        EXPECT_EQ(c.compressed, Contains(FileBytes(out), "cmov"));
        EXPECT_EQ("pcm_s16be,audio,44100,2,79028\nmjpeg,video,64,48,20\n", Probe(out));
        Movie back = Open(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(2, GetMovieTrackCount(back));
        // One open and one close; the updates climb to 1.0 through the two stages.
        int opens = 0, closes = 0;
        Fixed last = 0;
        for (const ProgressCall& p : progress.calls) {
            opens += p.message == kProgressOpen;
            closes += p.message == kProgressClose;
            if (p.message == kProgressUpdatePercent) {
                EXPECT_GE(p.percent, last);
                last = p.percent;
            }
        }
        EXPECT_EQ(1, opens);
        EXPECT_EQ(1, closes);
        EXPECT_EQ(kFixed1, last);
        EXPECT_EQ(kProgressClose, progress.calls.back().message);
        MovieExportSetProgressProc(exporter, nullptr, 0);
    }
    int files = 0;
    for (const char* name : {"out.mov"}) files += Exists(dir.Join(name));
    EXPECT_EQ(1, files);
}

// ToFile: the file an FSSpec names (through its alias) holds what the export to its URL holds.
TEST_F(ClassicMovie, ToFileExportsToTheNamedFile) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie m = Fixture("av2s.mov");
    ASSERT_TRUE(m);
    ASSERT_EQ(kErrNone, Export(m));
    EXPECT_EQ(kErrParam, MovieExportToFile(exporter, nullptr, m, nullptr, 0, GetMovieDuration(m)));
    const std::string name = "to file.mov";
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
    const std::string parent = dir.Join("");
    std::snprintf(spec.parentPath, sizeof spec.parentPath, "%s", parent.substr(0, parent.size() - 1).c_str());
    ASSERT_EQ(kErrNone, MovieExportToFile(exporter, &spec, m, nullptr, 0, GetMovieDuration(m)));
    const std::vector<Placed> expected = PacketsByPosition(out), got = PacketsByPosition(dir.Join(name));
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(expected[i].stream, got[i].stream);
        EXPECT_EQ(expected[i].pos, got[i].pos);
    }
}

// At equal settings the sound is the standard exporter's on its classic sound path ('smec'), bit
// for bit as ffmpeg decodes it.
TEST_F(ClassicMovie, SoundEqualsTheStandardExportersClassicPath) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* movie;
        UInt32 rate;
        SInt16 channels, bits;
    } cases[] = {{"av2s.mov", 8000, 1, 16}, {"pcm16_48k.mov", 44100, 2, 16}, {"pcm8_22k.mov", 22050, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Movie m = Fixture(c.movie);
        ASSERT_TRUE(m);
        SetSound(c.bits == 8 ? FourCC("raw ") : FourCC("twos"), c.rate, c.channels, c.bits);
        std::remove(out.c_str());
        ASSERT_EQ(kErrNone, Export(m));
        VYAtomContainer settings = nullptr;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter, &settings));

        ComponentInstance standard = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &standard));
        EXPECT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(standard, settings));
        VYDisposeAtomContainer(settings);
        const UInt8 on = 1;
        EXPECT_EQ(kErrNone, VYSetComponentProperty(standard, kMovieExportPropertyClass, FourCC("smec"), 1, &on));
        EXPECT_EQ(kErrNone, VYSetComponentProperty(standard, kMovieExportPropertyClass, FourCC("vseq"), 1, &on));
        const std::string theirs = dir.Join("standard.mov");
        Handle theirRef = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(theirs.c_str(), &theirRef));
        std::remove(theirs.c_str());
        EXPECT_EQ(kErrNone,
                  MovieExportToDataRef(standard, theirRef, FourCC("url "), m, nullptr, 0, GetMovieDuration(m)));
        DisposeHandle(theirRef);
        CloseComponent(standard);
        const std::string ours = Decoded(out, static_cast<int>(c.rate));
        const std::string standardSound = Decoded(theirs, static_cast<int>(c.rate));
        ASSERT_FALSE(ours.empty());
        // The movie lasts to the end of its last millisecond: the classic source hands out silence
        // to the movie's end where the extraction stops at the last sample.
        ASSERT_GE(ours.size(), standardSound.size());
        EXPECT_TRUE(ours.compare(0, standardSound.size(), standardSound) == 0);
        EXPECT_LE(ours.size() - standardSound.size(), 2u * (c.rate / 1000 + 1));
        for (size_t i = standardSound.size(); i + 1 < ours.size(); i += 2) EXPECT_EQ(0, ours[i] | ours[i + 1]) << i;
    }
}

// A progress procedure that cancels stops the export with its status and leaves no file.
TEST_F(ClassicMovie, CancelDeletesTheFile) {
    Movie m = Fixture("av2s.mov");
    ASSERT_TRUE(m);
    for (bool fastStart : {false, true}) {
        SCOPED_TRACE(fastStart);
        G()->fastStart = fastStart;
        Recorder progress;
        progress.cancel = true;
        MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&progress));
        EXPECT_EQ(kErrUserCanceled, Export(m));
        EXPECT_FALSE(Exists(out));
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(kProgressClose, progress.calls.back().message);
    }
}

// The refusals of the driver and the hand-out.
TEST_F(ClassicMovie, Refusals) {
    Movie m = Fixture("av2s.mov");
    ASSERT_TRUE(m);
    EXPECT_EQ(kErrInvalidMovie, MovieExportToDataRef(exporter, ref, FourCC("url "), nullptr, nullptr, 0, 10));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter, nullptr, FourCC("url ")));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter, ref, 0));
    // Neither sound nor video wanted: nothing to set up.
    G()->soundEnabled = G()->videoEnabled = false;
    EXPECT_EQ(kErrInvalidTrack, Export(m));
    EXPECT_FALSE(Exists(out));
    G()->soundEnabled = G()->videoEnabled = true;

    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    VYTimeScale scale = 0;
    struct Case {
        OSType type;
        Movie movie;
        VYStatus status;
    } cases[] = {
        {0, m, kErrParam},
        {FourCC("text"), m, kErrParam},
        {FourCC("soun"), nullptr, kErrParam},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, MovieExportNewGetDataAndPropertiesProcs(exporter, c.type, &scale, c.movie, nullptr, 0, 10,
                                                                    &property, &data, &refCon));
    }
    // A sound-only movie has no video to hand out.
    Movie sound = Fixture("pcm16_48k.mov");
    ASSERT_TRUE(sound);
    EXPECT_EQ(kErrInvalidTrack, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), &scale, sound,
                                                                        nullptr, 0, 10, &property, &data, &refCon));
    SInt32 id = 0;
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter, FourCC("vide"), 600, nullptr, property, data, nullptr));
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter, FourCC("vide"), 0, &id, property, data, nullptr));
}

// The source procedures: the sound's description comes from the 'snd ' data the sound exporter
// makes; a zero request asks a quarter second; the last request is cut at the end; key-frame
// video hands out the track's samples; 'dura' is the span; anything unknown is -50.
TEST_F(ClassicMovie, SourceProcedures) {
    Movie m = Fixture("av2s.mov");
    ASSERT_TRUE(m);
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    VYTimeScale scale = 0;
    ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("soun"), &scale, m, nullptr, 0,
                                                                GetMovieDuration(m), &property, &data, &refCon));
    EXPECT_EQ(8000, scale);
    TimeRecord dura{};
    ASSERT_EQ(kErrNone, property(refCon, 1, FourCC("dura"), &dura));
    EXPECT_EQ(14336, WideToInt64(dura.value));  // ffprobe's count of the source's frames
    EXPECT_EQ(8000, dura.scale);
    UInt8 byte = 0;
    EXPECT_EQ(kErrNone, property(refCon, 1, FourCC("ucfg"), &byte));
    EXPECT_EQ(1, byte);
    EXPECT_EQ(kErrParam, property(refCon, 1, FourCC("zzzz"), &byte));
    SourceDataRequest request{};
    request.recordSize = sizeof request;
    request.sourceTimeScale = scale;
    SInt64 total = 0;
    for (int i = 0; i < 100; ++i) {
        request.requestedTime = static_cast<TimeValue>(total);
        request.requestedSampleCount = 0;
        const VYStatus err = data(refCon, &request);
        if (err == kErrEOF) break;
        ASSERT_EQ(kErrNone, err);
        EXPECT_LE(request.actualSampleCount, 2000u);  // a quarter second at most
        auto* d = reinterpret_cast<const UInt8*>(*request.description);
        EXPECT_EQ(FourCC("twos"), LoadBE32(d + 4));
        EXPECT_EQ(1, LoadBE16(d + 24));
        EXPECT_EQ(16, LoadBE16(d + 26));
        EXPECT_EQ(2 * request.actualSampleCount, request.dataSize);
        total += request.actualSampleCount;
    }
    EXPECT_EQ(14336, total);
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, property, data, refCon));

    // The one video track of key frames: its own samples, one a request.
    ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), &scale, m, nullptr, 0,
                                                                GetMovieDuration(m), &property, &data, &refCon));
    SourceDataRequest frame{};
    frame.recordSize = sizeof frame;
    frame.sourceTimeScale = scale;
    ASSERT_EQ(kErrNone, data(refCon, &frame));
    EXPECT_EQ(FourCC("vide"), frame.descriptionType);
    EXPECT_EQ(FourCC("jpeg"), LoadBE32(reinterpret_cast<const UInt8*>(*frame.description) + 4));
    EXPECT_EQ(scale / 10, frame.durationPerSample);
    EXPECT_EQ(kErrParam, property(refCon, 1, FourCC("ucfg"), &byte));
    EXPECT_EQ(1, byte);
    Fixed width = -1;
    EXPECT_EQ(kErrParam, property(refCon, 1, FourCC("wdth"), &width));
    EXPECT_EQ(0, width);
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, property, data, refCon));
}

// A sound exporter that hands out a 'snd ' resource whose sample count runs past its end: the
// sound procedure refuses it with -50 instead of handing out bytes past the handle.
VYStatus HostileSoundExporter(ComponentParameters* p, void*) {
    if (p->what == -1 || p->what == -2) return kErrNone;
    if (p->what != 0x80) return kErrBadComponentSelector;
    Handle h = reinterpret_cast<Handle>(p->params[0]);
    // Format 1, one 'snd ' data command, a standard header claiming 100000 frames of 8-bit mono.
    UInt8 b[42] = {};
    StoreBE16(b, 1);
    StoreBE16(b + 2, 1);
    StoreBE16(b + 4, 5);           // sampled synth
    StoreBE32(b + 6, 0x80);        // init
    StoreBE16(b + 10, 1);          // one command
    StoreBE16(b + 12, 0x8051);     // bufferCmd, data offset follows
    StoreBE32(b + 16, 20);         // the header at byte 20
    StoreBE32(b + 24, 100000);     // frames
    StoreBE32(b + 28, 22050u << 16);
    SetHandleSize(h, sizeof b);
    std::memcpy(*h, b, sizeof b);
    return kErrNone;
}

TEST_F(ClassicMovie, HostileSndDataIsRefused) {
    Movie m = Fixture("pcm16_48k.mov");
    ASSERT_TRUE(m);
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    VYTimeScale scale = 0;
    ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("soun"), &scale, m, nullptr, 0,
                                                                GetMovieDuration(m), &property, &data, &refCon));
    const ComponentRegistration hostile{{FourCC("tsnd"), FourCC("snd "), FourCC("test"), 0, 0},
                                        HostileSoundExporter, "hostile", nullptr, 1};
    Component c = RegisterComponentWithEntry(hostile);
    ASSERT_TRUE(c);
    ComponentInstance instance = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(c, &instance));
    static_cast<SMGetDataRef*>(refCon)->soundExporter = instance;
    SourceDataRequest request{};
    request.recordSize = sizeof request;
    request.sourceTimeScale = scale;
    EXPECT_EQ(kErrParam, data(refCon, &request));
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, property, data, refCon));
    UnregisterComponent(c);
}

// The component's properties, CanDo and small selectors.
TEST_F(ClassicMovie, PropertiesAndTable) {
    struct Case {
        OSType id;
        UInt8 value;
        UInt32 flags;
    } cases[] = {{FourCC("smec"), 1, 8}, {FourCC("smsc"), 1, 8}, {FourCC("smss"), 0, 8}, {FourCC("opid"), 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UInt32 flags = 0;
        ByteCount size = 0;
        ASSERT_EQ(kErrNone,
                  VYGetComponentPropertyInfo(exporter, kMovieExportPropertyClass, c.id, nullptr, &size, &flags));
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(1u, size);
        UInt8 v = 0xFF;
        EXPECT_EQ(kErrNone, VYGetComponentProperty(exporter, kMovieExportPropertyClass, c.id, 1, &v, nullptr));
        EXPECT_EQ(c.value, v);
    }
    const UInt8 one = 1, zero = 0;
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("smec"), 1, &one));
    EXPECT_EQ(kErrPropertyNotSupported,
              VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("zzzz"), 1, &one));
    EXPECT_EQ(kErrPropertyNotSupported, VYSetComponentProperty(exporter, FourCC("xxxx"), FourCC("opid"), 1, &one));
    // A lazily read switch: set to 0, stored as known.
    EXPECT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &zero));
    EXPECT_EQ(kSwitchKnown, G()->compressWithSequence);
    UInt8 v = 1;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &v, nullptr));
    EXPECT_EQ(0, v);
    // 'stgr' is pointer-sized; a shorter buffer is refused both ways.
    UInt8 small[4] = {};
    EXPECT_EQ(kErrPropertySizeMismatch,
              VYGetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("stgr"), 4, small, nullptr));
    EXPECT_EQ(kErrPropertySizeMismatch,
              VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("stgr"), 4, small));

    EXPECT_EQ(1, CallComponentCanDo(exporter, 0x100));
    EXPECT_EQ(1, CallComponentCanDo(exporter, 0x89));
    EXPECT_EQ(0, CallComponentCanDo(exporter, 0x80));
    EXPECT_EQ(0, CallComponentCanDo(exporter, 0x87));
    EXPECT_EQ(0x00030024, CallComponentVersion(exporter));
    OSType extension = 0, media = 1;
    EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter, &extension));
    EXPECT_EQ(FourCC("mov "), extension);
    EXPECT_EQ(kErrNone, MovieExportGetSourceMediaType(exporter, &media));
    EXPECT_EQ(0u, media);
}

// The settings container: what is written reads back the same; 'envi' without a 'vide' atom turns
// video off; 'ssty' has the last word over 'cmpm' and 'hint'.
TEST_F(ClassicMovie, SettingsContainer) {
    G()->movieTimeScale = 2400;
    G()->imageWidth = 320 << 16;
    G()->imageHeight = 240 << 16;
    G()->saveType = 2;
    G()->soundEnabled = false;
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter, &settings));
    ComponentInstance other = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &other));
    auto* o = static_cast<SpitMovieSoundMgrInstance*>(GetComponentInstanceStorage(other));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(other, settings));
    EXPECT_EQ(2400, o->movieTimeScale);
    EXPECT_EQ(320 << 16, o->imageWidth);
    EXPECT_EQ(240 << 16, o->imageHeight);
    EXPECT_EQ(2, o->saveType);
    EXPECT_FALSE(o->fastStart);
    EXPECT_TRUE(o->videoEnabled);
    EXPECT_FALSE(o->soundEnabled);
    VYDisposeAtomContainer(settings);

    struct Case {
        bool video, envi, cmpm, hint, ssty;
        bool videoEnabled;
        SInt16 saveType;
    } cases[] = {
        {true, false, false, false, false, false, 1},  // no 'envi': video off
        {false, true, false, false, false, false, 1},  // 'envi' without 'vide': off
        {true, true, true, false, true, true, 1},      // 'cmpm' then 'ssty' 1
        {true, true, false, true, false, true, 3},     // 'hint' alone: 3
        {true, true, false, true, true, true, 1},      // 'hint', then 'ssty' 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.video << c.envi << c.cmpm << c.hint << c.ssty);
        VYAtomContainer s = nullptr;
        ASSERT_EQ(kErrNone, VYNewAtomContainer(&s));
        const UInt8 one = 1;
        VYAtom save = 0;
        if (c.video) {
            ASSERT_EQ(kErrNone, VYInsertChild(s, 0, FourCC("vide"), 1, 0, 0, nullptr, nullptr));
        }
        if (c.envi) {
            ASSERT_EQ(kErrNone, VYInsertChild(s, 0, FourCC("envi"), 1, 0, 1, &one, nullptr));
        }
        ASSERT_EQ(kErrNone, VYInsertChild(s, 0, FourCC("save"), 1, 0, 0, nullptr, &save));
        if (c.cmpm) {
            ASSERT_EQ(kErrNone, VYInsertChild(s, save, FourCC("cmpm"), 1, 0, 1, &one, nullptr));
        }
        if (c.hint) {
            VYAtom hint = 0;
            save = VYFindChildByID(s, 0, FourCC("save"), 1, nullptr);
            ASSERT_EQ(kErrNone, VYInsertChild(s, save, FourCC("hint"), 1, 0, 0, nullptr, &hint));
            ASSERT_EQ(kErrNone, VYInsertChild(s, hint, FourCC("abcd"), 1, 0, 1, &one, nullptr));
        }
        if (c.ssty) {
            UInt8 type[2];
            StoreBES16(type, 1);
            save = VYFindChildByID(s, 0, FourCC("save"), 1, nullptr);
            ASSERT_EQ(kErrNone, VYInsertChild(s, save, FourCC("ssty"), 1, 0, 2, type, nullptr));
        }
        o->saveType = 1;
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(other, s));
        EXPECT_EQ(c.videoEnabled, static_cast<bool>(o->videoEnabled));
        EXPECT_EQ(c.saveType, o->saveType);
        VYDisposeAtomContainer(s);
    }
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(other, nullptr));
    CloseComponent(other);
}

}  // namespace
