// The export driver over ffmpeg's movies (tests/data/export/sources/): a movie exported through
// MovieExportToDataRef read back by ffprobe and by our reader, the file's 48-byte head, the
// refusals, progress seen by a recording procedure (cancel in the first slice deletes the file),
// an export of sources that all last 0 and the created file deleted when a write fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "engine_fixtures.h"
#include "export/spit/spit_movie_internal.h"
#include "host/core/endian.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/requirements.h"
#include "tests/support/signal_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace spit;

struct ProgressCall {
    SInt16 message, operation;
    Fixed percent;
};

struct Recorder {
    std::vector<ProgressCall> calls;
    int cancelAtUpdate = -1;  // the update (from 0) answered with -128
};

VYStatus Record(Movie, SInt16 message, SInt16 operation, Fixed percent, RefConType refCon) {
    auto* r = reinterpret_cast<Recorder*>(refCon);
    r->calls.push_back({message, operation, percent});
    if (message == kProgressUpdatePercent && r->cancelAtUpdate >= 0) {
        int updates = 0;
        for (const ProgressCall& c : r->calls) updates += c.message == kProgressUpdatePercent;
        if (updates - 1 == r->cancelAtUpdate) return kErrUserCanceled;
    }
    return kErrNone;
}

std::vector<UInt8> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

class ExportDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
        G()->saveForInternet = false;
        const Boolean on = true;
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &on);
        Configure(FourCC("jpeg"), true);
        out = dir.Join("out.mov");
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    }
    void TearDown() override {
        DisposeHandle(ref);
        CloseComponent(exporter);
        for (Movie m : movies) DisposeMovie(m);
    }
    // The exporter's video settings: the codec, and whether frames of that codec are copied.
    void Configure(OSType codec, bool transcode) {
        ComponentInstance c = nullptr;
        ASSERT_EQ(kErrNone, getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &c));
        SCSpatialSettings spatial{codec, nullptr, 0, 0x200};
        ASSERT_EQ(kErrNone, SCSetInfo(c, kSCSpatialSettingsType, &spatial));
        Handle state = nullptr;
        ASSERT_EQ(kErrNone, SCGetInfo(c, kSCSettingsStateType, &state));
        CloseComponent(c);
        DisposeHandle(G()->videoSettings);
        G()->videoSettings = state;
        G()->allowTranscode = transcode;
    }
    SpitMovieGlobals* G() { return static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(exporter)); }
    Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    VYStatus Export(Movie m, TimeValue start = 0, TimeValue duration = -1) {
        if (duration < 0) duration = GetMovieDuration(m);
        return MovieExportToDataRef(exporter, ref, FourCC("url "), m, nullptr, start, duration);
    }
    ScopedTempDir dir;
    std::string out;
    Handle ref = nullptr;
    ComponentInstance exporter = nullptr;
    std::vector<Movie> movies;
};

TEST_F(ExportDriver, VideoMovieAsFfprobeReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/export/sources/", "jpeg10.mov");
    Movie m = Open(in);
    ASSERT_TRUE(m);
    ASSERT_EQ(kErrNone, Export(m));

    // The head: a 32-byte 'mdat' of reserved room, 'wide', then the 'mdat' of the samples, ended.
    const std::vector<UInt8> bytes = FileBytes(out);
    ASSERT_GT(bytes.size(), 48u);
    EXPECT_EQ(32u, LoadBE32(&bytes[0]));
    EXPECT_EQ(FourCC("mdat"), LoadBE32(&bytes[4]));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(FourCC("ftyp"), LoadBE32(&bytes[8 + 4 * i]));
    EXPECT_EQ(8u, LoadBE32(&bytes[32]));
    EXPECT_EQ(FourCC("wide"), LoadBE32(&bytes[36]));
    const UInt32 mdatSize = LoadBE32(&bytes[40]);
    EXPECT_EQ(FourCC("mdat"), LoadBE32(&bytes[44]));
    ASSERT_GT(mdatSize, 8u);
    ASSERT_LE(40u + mdatSize + 8, bytes.size());
    EXPECT_EQ(FourCC("moov"), LoadBE32(&bytes[40 + mdatSize + 4]));

    // ffprobe: the same ten frames, one second.
    const std::vector<engine_test::Packet> source = engine_test::Packets(in);
    const std::vector<engine_test::Packet> exported = engine_test::Packets(out);
    ASSERT_EQ(10u, source.size());
    ASSERT_EQ(source.size(), exported.size());
    const ToolRun probe =
        RunCommand("ffprobe -v error -show_entries stream=codec_type,width,height,duration -of csv=p=0 " +
                   ShellQuoted(out));
    EXPECT_NE(std::string::npos, probe.out.find("video,64,48,1.000000")) << probe.out;

    // Our reader.
    Movie back = Open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(1, GetMovieTrackCount(back));
    EXPECT_EQ(GetMovieDuration(back) * 1.0 / GetMovieTimeScale(back), 1.0);
}

TEST_F(ExportDriver, Refusals) {
    EXPECT_EQ(kErrInvalidMovie, MovieExportToDataRef(exporter, ref, FourCC("url "), nullptr, nullptr, 0, 600));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter, nullptr, FourCC("url ")));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter, ref, 0));
    // Fast start through a handler that cannot make, rename and delete a temporary file: refused
    // before anything is written.
    Movie video = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    G()->saveForInternet = true;
    CountingDataHandler::Register();
    CountingDataHandler handler;
    handler.writable = true;
    CountingDataHandler::current = &handler;
    Handle counting = CountingDataRef();
    EXPECT_EQ(kErrCantFindHandler,
              MovieExportToDataRef(exporter, counting, kCountingDataRefType, video, nullptr, 0, GetMovieDuration(video)));
    DisposeHandle(counting);
    CountingDataHandler::current = nullptr;
    EXPECT_EQ(0, handler.creates);
    EXPECT_EQ(0, handler.writes64 + handler.writes32);
    EXPECT_EQ(0, G()->sourceCount);
}

// Every packet as ffprobe reads it (stream, time, size, MD5 of the bytes), in file order.
std::string AllPackets(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,size,data_hash -show_data_hash md5 "
                      "-of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

// The top-level atom types of a file.
std::vector<OSType> TopLevel(const std::vector<UInt8>& b) {
    std::vector<OSType> types;
    uint64_t at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = LoadBE32(&b[at]);
        if (size == 1 && at + 16 <= b.size()) size = LoadBE64(&b[at + 8]);
        if (size < 8 || size > b.size() - at) break;
        types.push_back(LoadBE32(&b[at + 4]));
        at += size;
    }
    return types;
}

// The temporary files of fast start, which are made beside the target.
size_t TemporaryFilesIn(const std::string& folder) {
    const ToolRun run = RunCommand("ls -A " + ShellQuoted(folder) + " | grep -c '^\\.VY-'");
    return static_cast<size_t>(std::stoul(run.out));
}

// Fast start, plain and with a compressed movie atom: the movie atom first and one 'mdat', the same
// packets as the export without it, our reader opening the result to the same tracks, the
// progress in two phases (export to 80 %, flattening from 80 % with operation 1, one close) and
// no temporary file left, whether the export succeeds or is cancelled.
TEST_F(ExportDriver, FastStartPutsTheMovieFirst) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string temporaries = dir.Join("");
    Movie m = Open(TestDataPath("/export/sources/", "av2s.mov"));
    ASSERT_TRUE(m);
    Configure(FourCC("jpeg"), true);
    ASSERT_EQ(kErrNone, Export(m));
    const std::string plain = AllPackets(out);
    ASSERT_NE(std::string::npos, plain.find("\n1,")) << "both streams";
    Movie first = Open(out);
    ASSERT_TRUE(first);

    for (SInt16 format : {1, 2}) {
        SCOPED_TRACE(format);
        std::remove(out.c_str());
        G()->saveForInternet = true;
        G()->internetFormat = format;
        Recorder rec;
        ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&rec)));
        ASSERT_EQ(kErrNone, Export(m));
        const std::vector<UInt8> bytes = FileBytes(out);
        const std::vector<OSType> top = TopLevel(bytes);
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(FourCC("moov"), top.front());
        EXPECT_EQ(1, std::count(top.begin(), top.end(), FourCC("mdat")));
        EXPECT_EQ(format == 2, LoadBE32(&bytes[12]) == FourCC("cmov"));
        EXPECT_EQ(plain, AllPackets(out));
        Movie back = Open(out);
        ASSERT_TRUE(back);
        ASSERT_EQ(GetMovieTrackCount(first), GetMovieTrackCount(back));
        EXPECT_EQ(GetMovieDuration(first), GetMovieDuration(back));
        for (SInt32 t = 1; t <= GetMovieTrackCount(first); ++t)
            EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(first, t))),
                      GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(back, t))));
        EXPECT_EQ(0u, TemporaryFilesIn(temporaries));

        ASSERT_GE(rec.calls.size(), 4u);
        EXPECT_EQ(kProgressOpen, rec.calls.front().message);
        EXPECT_EQ(kProgressClose, rec.calls.back().message);
        int opens = 0, closes = 0;
        bool flattening = false;
        Fixed last = 0;
        for (const ProgressCall& c : rec.calls) {
            opens += c.message == kProgressOpen;
            closes += c.message == kProgressClose;
            if (c.message != kProgressUpdatePercent) continue;
            EXPECT_GE(c.percent, last);
            last = c.percent;
            if (c.operation == kProgressOpFlatten) flattening = true;
            if (flattening)
                EXPECT_GE(c.percent, FixRatio(80, 100));
            else
                EXPECT_LE(c.percent, FixRatio(80, 100));
        }
        EXPECT_EQ(1, opens);
        EXPECT_EQ(1, closes);
        EXPECT_TRUE(flattening);
        EXPECT_EQ(kFixed1, last);
    }

    // Cancelled in the export's first slice: no output, no temporary file.
    std::remove(out.c_str());
    Recorder cancel;
    cancel.cancelAtUpdate = 0;
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&cancel)));
    EXPECT_EQ(kErrUserCanceled, Export(m));
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(0u, TemporaryFilesIn(temporaries));
    // A movie with nothing to export fails after the temporary file was made, before the export.
    Movie nothing = NewMovie(0);
    movies.push_back(nothing);
    EXPECT_EQ(kErrInvalidTrack, Export(nothing, 0, 0));
    EXPECT_EQ(0u, TemporaryFilesIn(temporaries));
}

// ffprobe's packets in file order (by position): stream, start and duration in seconds.
struct Placed {
    int stream;
    double start, duration;
    SInt64 pos;
};
std::vector<Placed> PacketsByPosition(const std::string& path) {
    const ToolRun run = RunCommand("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time,pos "
                                   "-of csv=p=0 " +
                                   ShellQuoted(path));
    std::vector<Placed> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        Placed p{};
        long long pos = 0;
        if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lld", &p.stream, &p.start, &p.duration, &pos) == 4) {
            p.pos = pos;
            packets.push_back(p);
        }
    }
    std::sort(packets.begin(), packets.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
    return packets;
}

// The samples of video and sound alternate in the file in runs of half a second of movie time:
// run k of each stream starts at k / 2 s and lasts half a second (a sound run may end a packet
// later, where its packet boundary falls), with and without fast start.
TEST_F(ExportDriver, MediaAreInterleavedInHalfSecondRuns) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie m = Open(TestDataPath("/export/sources/", "av2s.mov"));
    ASSERT_TRUE(m);
    for (bool fastStart : {false, true}) {
        SCOPED_TRACE(fastStart);
        std::remove(out.c_str());
        G()->saveForInternet = fastStart;
        ASSERT_EQ(kErrNone, Export(m));
        const std::vector<Placed> packets = PacketsByPosition(out);
        ASSERT_FALSE(packets.empty());
        struct Run {
            int stream;
            double start, end, longest;
        };
        std::vector<Run> runs;
        for (const Placed& p : packets) {
            if (runs.empty() || runs.back().stream != p.stream) runs.push_back({p.stream, p.start, p.start, 0});
            runs.back().end = p.start + p.duration;
            runs.back().longest = std::max(runs.back().longest, p.duration);
        }
        int perStream[2] = {0, 0};
        for (const Run& r : runs) {
            ASSERT_TRUE(r.stream == 0 || r.stream == 1);
            const int k = perStream[r.stream]++;
            EXPECT_NEAR(k * 0.5, r.start, r.longest + 1e-6) << "stream " << r.stream << " run " << k;
            EXPECT_LE(r.end - r.start, 0.5 + r.longest + 1e-6) << "stream " << r.stream << " run " << k;
        }
        // Two seconds of each: four runs of each stream, alternating.
        EXPECT_GE(perStream[0], 4);
        EXPECT_GE(perStream[1], 4);
        EXPECT_GE(runs.size(), 8u);
    }
}

// ToFile: the movie exported to the file an FSSpec names (through its alias), plain and with fast
// start, the same packets as the export to its URL; a null FSSpec is refused.
TEST_F(ExportDriver, ToFileExportsToTheNamedFile) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie m = Open(TestDataPath("/export/sources/", "av2s.mov"));
    ASSERT_TRUE(m);
    ASSERT_EQ(kErrNone, Export(m));
    const std::string expected = AllPackets(out);
    EXPECT_EQ(kErrParam, MovieExportToFile(exporter, nullptr, m, nullptr, 0, GetMovieDuration(m)));
    const std::string name = "to file.mov";
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
    const std::string parent = dir.Join("");
    std::snprintf(spec.parentPath, sizeof spec.parentPath, "%s", parent.substr(0, parent.size() - 1).c_str());
    for (bool fastStart : {false, true}) {
        SCOPED_TRACE(fastStart);
        std::remove(dir.Join(name).c_str());
        G()->saveForInternet = fastStart;
        ASSERT_EQ(kErrNone, MovieExportToFile(exporter, &spec, m, nullptr, 0, GetMovieDuration(m)));
        EXPECT_EQ(expected, AllPackets(dir.Join(name)));
        EXPECT_EQ(fastStart, TopLevel(FileBytes(dir.Join(name))).front() == FourCC("moov"));
    }
}

// Every exporter's ToFile goes through an alias of the file: a file still to be made (whose alias
// comes with kErrFileNotFound) is made, and holds what the export to its URL writes.
TEST_F(ExportDriver, FormatExportersToFileMakeANewFile) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    struct Case {
        OSType subtype;
        const char* name;
    };
    const Case cases[] = {{FourCC("VfW "), "new.avi"}, {FourCC("flc "), "new.flc"}, {FourCC("dv  "), "new.dv"},
                          {FourCC("bmp "), "new.bmp"}, {FourCC("pct "), "new.pct"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance e = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, c.subtype, &e));
        const std::string byRef = dir.Join(std::string("ref-") + c.name), byFile = dir.Join(c.name);
        Handle url = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(byRef.c_str(), &url));
        EXPECT_EQ(kErrNone, MovieExportToDataRef(e, url, FourCC("url "), m, nullptr, 0, GetMovieDuration(m)));
        DisposeHandle(url);
        FSSpec spec{};
        spec.name[0] = static_cast<UInt8>(std::strlen(c.name));
        std::memcpy(spec.name + 1, c.name, spec.name[0]);
        const std::string parent = dir.Join("");
        std::snprintf(spec.parentPath, sizeof spec.parentPath, "%s", parent.substr(0, parent.size() - 1).c_str());
        ASSERT_FALSE(Exists(byFile));
        EXPECT_EQ(kErrNone, MovieExportToFile(e, &spec, m, nullptr, 0, GetMovieDuration(m)));
        CloseComponent(e);
        const std::vector<UInt8> a = FileBytes(byRef), b = FileBytes(byFile);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << a.size() << " bytes by reference, " << b.size() << " by file";
    }
}

TEST_F(ExportDriver, ProgressOpensUpdatesAndClosesOnce) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    Recorder rec;
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&rec)));
    ASSERT_EQ(kErrNone, Export(m));
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(kProgressOpen, rec.calls.front().message);
    EXPECT_EQ(kProgressClose, rec.calls.back().message);
    Fixed last = 0;
    for (size_t i = 1; i + 1 < rec.calls.size(); ++i) {
        EXPECT_EQ(kProgressUpdatePercent, rec.calls[i].message);
        EXPECT_EQ(kProgressOpExportMovie, rec.calls[i].operation);
        EXPECT_GE(rec.calls[i].percent, last);
        last = rec.calls[i].percent;
    }
    // Each update tells its slice's start; the source's end is learnt in the slice at 1 s.
    EXPECT_EQ(kFixed1, last);
}

TEST_F(ExportDriver, CancelInTheFirstSliceDeletesTheFile) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    Recorder rec;
    rec.cancelAtUpdate = 0;
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&rec)));
    EXPECT_EQ(kErrUserCanceled, Export(m));
    EXPECT_FALSE(Exists(out));
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(kProgressClose, rec.calls.back().message);
    int updates = 0;
    for (const ProgressCall& c : rec.calls) updates += c.message == kProgressUpdatePercent;
    EXPECT_EQ(1, updates);
}

// A source that lasts 0 and has no frames: the progress is complete, not a division by 0.
VYStatus ZeroProperty(void*, SInt32, OSType type, void* value) {
    if (type != FourCC("dura")) return kErrParam;
    *static_cast<TimeRecord*>(value) = TimeRecord{{0, 0}, 600, nullptr};
    return kErrNone;
}
VYStatus NoFrames(void*, SourceDataRequest*) {
    return kErrEOF;
}

TEST_F(ExportDriver, SourcesThatLastNothingCompleteTheProgress) {
    Recorder rec;
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&rec)));
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter, FourCC("vide"), 600, &id, ZeroProperty, NoFrames, nullptr));
    ASSERT_EQ(kErrNone, MovieExportFromProceduresToDataRef(exporter, ref, FourCC("url ")));
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(kProgressUpdatePercent, rec.calls[rec.calls.size() - 2].message);
    EXPECT_EQ(kFixed1, rec.calls[rec.calls.size() - 2].percent);
    // The file holds its head and an empty movie our reader opens.
    Movie back = Open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(0, GetMovieTrackCount(back));
}

// A sound movie: the sound engine's track in the exporter's default format (16-bit stereo at
// 44.1 kHz), the source's quarter second as ffprobe reads it.
TEST_F(ExportDriver, SoundMovieInTheDefaultFormat) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie m = Open(TestDataPath("/export/sources/", "pcm16_48k.mov"));
    ASSERT_TRUE(m);
    ASSERT_EQ(kErrNone, Export(m));
    const ToolRun probe = RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,codec_type,sample_rate,channels,duration,nb_frames "
        "-of csv=p=0 " +
        ShellQuoted(out));
    EXPECT_EQ("pcm_s16be,audio,44100,2,0.250000,11025\n", probe.out);
    Movie back = Open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(1, GetMovieTrackCount(back));
}

// 16-bit interleaved samples of a movie's sound as ffmpeg decodes it (honouring the edit list).
std::vector<SInt16> DecodedSound(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) +
                                   " -map 0:a -f s16le - 2>/dev/null");
    EXPECT_EQ(0, run.status) << path;
    std::vector<SInt16> out(run.out.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<SInt16>(LoadLE16(run.out.data() + 2 * i));
    return out;
}

// PCM exported as AAC: the encoder's 1024 frames of priming are left out by the sound track's edit,
// so the movie's trim to its source's length keeps every source sample. ffmpeg's decoding lasts as
// the source (within one AAC frame) and follows it to its last samples within the codec's noise.
TEST_F(ExportDriver, AacSoundKeepsEverySourceSample) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string in = TestDataPath("/export/sources/", "pcm16_48k.mov");
    Movie m = Open(in);
    ASSERT_TRUE(m);
    G()->highResolutionAudio = true;
    ComponentInstance c = nullptr;
    ASSERT_EQ(kErrNone, getConfigComponent(FourCC("audi"), 0, G()->soundSettings, &c));
    AudioStreamBasicDescription aac{};
    aac.mSampleRate = 48000;
    aac.mFormatID = FourCC("aac ");
    aac.mFramesPerPacket = 1024;
    aac.mChannelsPerFrame = 2;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(c, FourCC("scda"), FourCC("osbd"), sizeof aac, &aac));
    Handle state = nullptr;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(c, FourCC("scda"), FourCC("ssta"), sizeof state, &state, nullptr));
    CloseComponent(c);
    DisposeHandle(G()->soundSettings);
    G()->soundSettings = state;
    ASSERT_EQ(kErrNone, Export(m));
    EXPECT_EQ("aac\n", RunCommand("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                                  "-of default=nw=1:nk=1 " + ShellQuoted(out)).out);
    const std::vector<SInt16> want = DecodedSound(in), got = DecodedSound(out);
    ASSERT_FALSE(want.empty());
    const long frames = static_cast<long>(want.size() / 2), gotFrames = static_cast<long>(got.size() / 2);
    EXPECT_LT(std::labs(gotFrames - frames), 1024) << gotFrames << " frames of " << frames;
    // The whole sound and its last 2048 frames, the source's samples under the codec's noise.
    EXPECT_GT(SNR(want, got, 0, want.size()), 15.0);
    EXPECT_GT(SNR(want, got, want.size() - 2 * 2048, want.size()), 15.0);
}

// A handler whose writes fail from the Nth on (a full disk): the export answers its status, the file it created is deleted
// and the progress is closed (none is opened when the head cannot be written).
TEST_F(ExportDriver, AFailedWriteDeletesTheFileAndClosesProgress) {
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    CountingDataHandler::Register();
    for (int failAt : {1, 2, 5}) {
        SCOPED_TRACE(failAt);
        CountingDataHandler handler;
        handler.writable = true;
        handler.failWriteAt = failAt;
        CountingDataHandler::current = &handler;
        Recorder rec;
        ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, Record, reinterpret_cast<RefConType>(&rec)));
        Handle counting = CountingDataRef();
        EXPECT_EQ(kErrIO, MovieExportToDataRef(exporter, counting, kCountingDataRefType, m, nullptr, 0,
                                               GetMovieDuration(m)));
        DisposeHandle(counting);
        CountingDataHandler::current = nullptr;
        EXPECT_EQ(1, handler.creates);
        EXPECT_EQ(1, handler.deletes);
        EXPECT_TRUE(handler.bytes.empty());
        EXPECT_EQ(0, G()->sourceCount);
        // The head is written before progress opens; later failures close what was opened.
        if (failAt == 1) {
            EXPECT_TRUE(rec.calls.empty());
            continue;
        }
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(kProgressOpen, rec.calls.front().message);
        EXPECT_EQ(kProgressClose, rec.calls.back().message);
    }
}

}  // namespace
