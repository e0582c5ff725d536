// The MPEG-4 exporter's export with pass-through media: ffmpeg's H.264 + AAC movie exported in every
// mode that passes both, read back by ffprobe (the brand, the streams, every packet with its MD5
// equal to the source's) and decoded by ffmpeg frame for frame as the source; then the decisions as
// a table: two sound tracks, AC-3 only in 'M4V ' and 'M4A ', MPEG-4 visual and H.264 by mode,
// captions that cannot be re-encoded, nothing to export, no movie, and the re-encoding modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/component_properties.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Packets(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags,data_hash "
                      "-show_data_hash md5 -of csv=p=0 " + ShellQuoted(path))
        .out;
}
// The packets of the streams that are not the source's timecode (stream 2 of the fixture, which
// the export leaves out as every track but sound, video and the systems tracks).
std::string WithoutStream2(const std::string& packets) {
    std::string kept;
    size_t at = 0;
    while (at < packets.size()) {
        size_t end = packets.find('\n', at);
        if (end == std::string::npos) end = packets.size();
        if (packets.compare(at, 2, "2,") != 0) kept += packets.substr(at, end - at + 1);
        at = end + 1;
    }
    return kept;
}
// The packets of the first stream alone (an 'isma' file's systems streams left out).
std::string Stream0(const std::string& packets) {
    std::string kept;
    size_t at = 0;
    while (at < packets.size()) {
        size_t end = packets.find('\n', at);
        if (end == std::string::npos) end = packets.size();
        if (packets.compare(at, 2, "0,") == 0) kept += packets.substr(at, end - at + 1);
        at = end + 1;
    }
    return kept;
}
// The 32-digit MD5s that end the lines of a listing (after `marker`), sorted.
std::vector<std::string> SortedHashes(const std::string& listing, const std::string& marker) {
    std::vector<std::string> hashes;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, end - at);
        const size_t m = line.rfind(marker);
        if (m != std::string::npos && line.size() - (m + marker.size()) == 32) hashes.push_back(line.substr(m + marker.size()));
        at = end + 1;
    }
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}
std::string Probe(const std::string& what, const std::string& path) {
    return RunCommand("ffprobe -v error " + what + " -of default=nw=1:nk=1 " + ShellQuoted(path)).out;
}
std::string FrameHashes(const std::string& path) {
    return RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -map 0:v -f framemd5 - 2>&1").out;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

class MP4Export : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &exporter));
    }
    void TearDown() override { CloseComponent(exporter); }
    SpitMP4Globals* G() { return static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(exporter)); }
    void Modes(OSType fileFormat, OSType video, OSType audio) {
        ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("ftyp"), 4, &fileFormat));
        G()->videoMode = video;
        G()->audioMode = audio;
    }
    VYStatus Export(Movie movie, const std::string& out) {
        Handle dest = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
        const VYStatus err = MovieExportToDataRef(exporter, dest, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
        DisposeHandle(dest);
        return err;
    }
    static Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), 0));
        return m;
    }
    ComponentInstance exporter = nullptr;
    ScopedTempDir dir;
};

TEST_F(MP4Export, PassThroughKeepsEveryPacketAndFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg") && ProgramOnPath("AtomicParsley") &&
                        ProgramOnPath("mediainfo"),
                    "no ffprobe, ffmpeg, AtomicParsley or mediainfo on the PATH");
    const std::string in = TestDataPath("/mpeg4/translate/", "av.mov");
    const std::string source = WithoutStream2(Packets(in));
    const std::string frames = FrameHashes(in);
    const std::string sourceBytes = FileText(in);
    ASSERT_NE(std::string::npos, source.find("\n1,")) << "both streams";
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    struct Case {
        OSType mode;
        const char* brand;
        const char* extension;
    } cases[] = {
        {FourCC("mp42"), "mp42", "mp4"}, {FourCC("M4V "), "M4V ", "m4v"}, {FourCC("M4VH"), "M4VH", "m4v"},
        {FourCC("M4VP"), "M4VP", "m4v"}, {FourCC("M4VW"), "M4VH", "m4v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand);
        const std::string out = dir.Join(std::string("out.") + c.extension);
        Modes(c.mode, FourCC("past"), FourCC("past"));
        ASSERT_EQ(kErrNone, Export(movie, out));
        EXPECT_EQ(std::string(c.brand) + "\n", Probe("-show_entries format_tags=major_brand", out));
        EXPECT_EQ("h264\naac\n", Probe("-show_entries stream=codec_name", out));
        EXPECT_EQ(source, Packets(out));
        EXPECT_EQ(frames, FrameHashes(out));
        // The copyright: ffprobe reads the device modes' item ('mp42' stores a 'cprt' box, whose text
        // this ffprobe gives empty); mediainfo reads both.
        if (c.mode != FourCC("mp42")) {
            EXPECT_EQ("(c)Vistrel\n", Probe("-show_entries format_tags=copyright", out));
        }
        // Every sample as this library reads it back has one of ffprobe's packet hashes, and the
        // other readers take the file.
        EXPECT_EQ(SortedHashes(Packets(out), "MD5:"), SortedHashes(RunVistrel("samples " + ShellQuoted(out) +
                                                                               " --hash md5").out, "\t"));
        const ToolRun atoms = RunCommand("AtomicParsley " + ShellQuoted(out) + " -T 2>&1");
        EXPECT_EQ(0, atoms.status);
        EXPECT_NE(std::string::npos, atoms.out.find("Atom moov")) << atoms.out;
        const ToolRun info = RunCommand("mediainfo " + ShellQuoted(out));
        EXPECT_EQ(0, info.status);
        EXPECT_NE(std::string::npos, info.out.find("AVC")) << info.out;
        EXPECT_NE(std::string::npos, info.out.find("AAC")) << info.out;
        EXPECT_NE(std::string::npos, info.out.find("(c)Vistrel")) << info.out;
    }
    DisposeMovie(movie);
    EXPECT_EQ(sourceBytes, FileText(in));
}

TEST_F(MP4Export, Decisions) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string out = dir.Join("out.mp4");
    struct Case {
        const char* name;
        const char* file;
        OSType mode, video, audio, caption;
        bool secondSound;
        VYStatus status;
        const char* streams;  // ffprobe's codecs of the file written
        OSType subtitle = 0;
        OSType text = 0;
    } cases[] = {
        {"captions pass in 'M4V '", "/captions/pop.mov", FourCC("M4V "), 0, 0, FourCC("past"), false, kErrNone,
         "eia_608\n"},
        {"captions are not exported in 'mp42'", "/captions/pop.mov", FourCC("mp42"), 0, 0, FourCC("past"), false,
         kErrInvalidTrack, nullptr},
        {"subtitles pass in 'M4VP'", "/captions/styled.mp4", FourCC("M4VP"), 0, 0, 0, false, kErrNone, "mov_text\n",
         FourCC("past")},
        {"a subtitle group of one track passes ('pasa')", "/captions/styled.mp4", FourCC("M4VP"), 0, 0, 0, false,
         kErrNone, "mov_text\n", FourCC("pasa")},
        {"a sound group passes whole ('pasa')", "/mpeg4/groups/two_aac.mov", FourCC("M4A "), 0, FourCC("pasa"), 0,
         false, kErrNone, "aac\naac\n"},
        {"a sound group beside a second enabled sound track: nothing", "/mpeg4/groups/two_aac.mov", FourCC("M4A "),
         0, FourCC("pasa"), 0, true, kErrInvalidTrack, nullptr},
        {"chapter text needs disabled 'tx3g' text ('pasm'): nothing", "/mpeg4/translate/text.mov", FourCC("M4VP"),
         0, 0, 0, false, kErrInvalidTrack, nullptr, 0, FourCC("pasm")},
        {"subtitles already in the 'tx3g' mode's format pass", "/captions/styled.mp4", FourCC("M4VP"), 0, 0, 0, false,
         kErrNone, "mov_text\n", FourCC("tx3g")},
        {"two enabled sound tracks: the sound stays out", "/mpeg4/translate/av.mov", FourCC("M4VP"), FourCC("past"),
         FourCC("past"), 0, true, kErrNone, "h264\n"},
        {"AC-3 in 'M4V '", "/mpeg4/ac3_stereo.mov", FourCC("M4V "), 0, FourCC("past"), 0, false, kErrNone, "ac3\n"},
        {"AC-3 in 'M4A '", "/mpeg4/ac3_stereo.mov", FourCC("M4A "), 0, FourCC("past"), 0, false, kErrNone, "ac3\n"},
        {"AC-3 in 'mp42': nothing", "/mpeg4/ac3_stereo.mov", FourCC("mp42"), 0, FourCC("past"), 0, false,
         kErrInvalidTrack, nullptr},
        {"AC-3 in 'M4VP': nothing", "/mpeg4/ac3_stereo.mov", FourCC("M4VP"), 0, FourCC("past"), 0, false,
         kErrInvalidTrack, nullptr},
        {"MPEG-4 visual in 'mp42'", "/mpeg4/mp4v_simple.mp4", FourCC("mp42"), FourCC("past"), 0, 0, false, kErrNone,
         "mpeg4\n"},
        {"'isma' passes MPEG-4 visual beside its systems tracks", "/mpeg4/mp4v_asp.mp4", FourCC("isma"),
         FourCC("past"), 0, 0, false, kErrNone, "mpeg4\nunknown\nunknown\n"},
        {"H.264 passing beside re-encoded sound", "/mpeg4/translate/av.mov", FourCC("M4VP"), FourCC("past"),
         FourCC("aac "), 0, false, kErrNone, "aac\nh264\n"},
        {"MPEG-4 visual in 'M4VP': nothing", "/mpeg4/mp4v_asp.mp4", FourCC("M4VP"), FourCC("past"), 0, 0, false,
         kErrInvalidTrack, nullptr},
        {"H.264 in 'isma': nothing", "/mpeg4/h264.mov", FourCC("isma"), FourCC("past"), 0, 0, false,
         kErrInvalidTrack, nullptr},
        {"captions that would be encoded", "/mpeg4/translate/av.mov", FourCC("M4VP"), FourCC("past"),
         FourCC("past"), FourCC("c608"), false, kErrParam, nullptr},
        {"text of a device mode beside video passing through", "/mpeg4/translate/text.mov", FourCC("M4VP"),
         FourCC("past"), 0, 0, false, kErrNone, "mov_text\nh264\n", 0, FourCC("zvqc")},
        {"no text is exported in 'mp42'", "/mpeg4/translate/text.mov", FourCC("mp42"), FourCC("past"), 0, 0, false,
         kErrNone, "h264\n", 0, FourCC("zvqc")},
        {"AAC alone in 'M4A '", "/mpeg4/aac_stereo.mov", FourCC("M4A "), 0, FourCC("past"), 0, false, kErrNone,
         "aac\n"},
        {"ALAC in 'M4A '", "/mpeg4/alac_16.mov", FourCC("M4A "), 0, FourCC("past"), 0, false, kErrNone, "alac\n"},
        {"text 'past' of 'text' samples: the text stays out", "/mpeg4/translate/text.mov", FourCC("M4VP"),
         FourCC("past"), 0, 0, false, kErrNone, "h264\n", 0, FourCC("past")},
        {"text 'past' in 'mp42': the text stays out", "/mpeg4/passthrough/chapters.mov", FourCC("mp42"),
         FourCC("past"), 0, 0, false, kErrNone, "h264\n", 0, FourCC("past")},
        {"no media modes", "/mpeg4/translate/av.mov", FourCC("M4VP"), 0, 0, 0, false, kErrInvalidTrack, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(out.c_str());
        const std::string sourceBytes = FileText(TestDataPath(c.file));
        Movie movie = Open(TestDataPath(c.file));
        ASSERT_NE(nullptr, movie);
        if (c.secondSound) {
            Track second = NewMovieTrack(movie, 0, 0, 256);
            ASSERT_NE(nullptr, second);
            ASSERT_NE(nullptr, NewTrackMedia(second, FourCC("soun"), 44100, nullptr, 0));
        }
        Modes(c.mode, c.video, c.audio);
        G()->captionMode = c.caption;
        G()->subtitleMode = c.subtitle;
        G()->textMode = c.text;
        EXPECT_EQ(c.status, Export(movie, out));
        if (c.streams) {
            EXPECT_EQ(c.streams, Probe("-show_entries stream=codec_name", out));
            // A movie of one passing track: every packet as the source's.
            if (GetMovieTrackCount(movie) == 1) {
                EXPECT_EQ(Packets(TestDataPath(c.file)), c.mode == FourCC("isma") ? Stream0(Packets(out)) : Packets(out));
            }
        }
        if (c.status != kErrNone) {
            EXPECT_FALSE(FileExists(out)) << "no file is left";
        }
        G()->captionMode = 0;
        G()->subtitleMode = 0;
        G()->textMode = 0;
        DisposeMovie(movie);
        EXPECT_EQ(sourceBytes, FileText(TestDataPath(c.file))) << "the source file is never written";
    }
    // No movie.
    Handle dest = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
    EXPECT_EQ(kErrInvalidMovie, MovieExportToDataRef(exporter, dest, FourCC("url "), nullptr, nullptr, 0, 0));
    DisposeHandle(dest);
    // One track of the movie: only it is written.
    {
        Movie av = Open(TestDataPath("/mpeg4/translate/", "av.mov"));
        ASSERT_NE(nullptr, av);
        Track video = GetMovieIndTrackType(av, 1, FourCC("vide"), kMovieTrackMediaType);
        ASSERT_NE(nullptr, video);
        Modes(FourCC("M4VP"), FourCC("past"), FourCC("past"));
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
        EXPECT_EQ(kErrNone, MovieExportToDataRef(exporter, dest, FourCC("url "), nullptr, video, 0, GetMovieDuration(av)));
        DisposeHandle(dest);
        EXPECT_EQ("h264\n", Probe("-show_entries stream=codec_name", out));
        DisposeMovie(av);
    }
    // 'fppp' is restored after an export.
    G()->postProcessFromProcedures = 1;
    Movie movie = Open(TestDataPath("/mpeg4/translate/", "av.mov"));
    Modes(FourCC("M4VP"), FourCC("past"), FourCC("past"));
    EXPECT_EQ(kErrNone, Export(movie, out));
    EXPECT_EQ(1, G()->postProcessFromProcedures);
    DisposeMovie(movie);
}

// The source procedures the exporter hands out: a video and a sound source of the movie, their
// settings answered by the exporter's settings procedures, their first samples; the refusals.
TEST_F(MP4Export, SourceProcedures) {
    struct Case {
        const char* file;
        OSType type;
        OSType descriptionType;
    } cases[] = {{"/export/sources/av2s.mov", FourCC("vide"), FourCC("vide")},
                 {"/export/sources/av2s.mov", FourCC("soun"), FourCC("soun")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie movie = Open(TestDataPath(c.file));
        ASSERT_NE(nullptr, movie);
        SourcePropertyProc property = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
        VYTimeScale scale = 0;
        ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(exporter, c.type, &scale, movie, nullptr, 0,
                                                                    GetMovieDuration(movie), &property, &data, &refCon));
        ASSERT_NE(nullptr, property);
        ASSERT_NE(nullptr, data);
        EXPECT_GT(scale, 0);
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = scale;
        request.durationPerSample = 1;
        EXPECT_EQ(kErrNone, data(refCon, &request));
        EXPECT_EQ(c.descriptionType, request.descriptionType);
        EXPECT_GT(request.dataSize, 0u);
        if (c.type == FourCC("vide")) {
            // 'ucfg': the exporter's video settings procedure answers the configuration.
            Fixed width = 0;
            EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(G(), property, refCon, FourCC("wdth"), &width));
            EXPECT_EQ(G()->videoWidth, width);
        }
        EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, property, data, refCon));
        DisposeMovie(movie);
    }
    Movie movie = Open(TestDataPath("/mpeg4/h264.mov"));
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    VYTimeScale scale = 0;
    EXPECT_EQ(kErrParam, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("what"), &scale, movie, nullptr, 0,
                                                                 100, &property, &data, &refCon));
    EXPECT_EQ(kErrParam, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), &scale, nullptr, nullptr, 0,
                                                                 100, &property, &data, &refCon));
    EXPECT_EQ(kErrParam, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), &scale, movie, nullptr, 0,
                                                                 100, nullptr, &data, &refCon));
    EXPECT_EQ(nullptr, refCon);
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, nullptr, nullptr, nullptr));
    DisposeMovie(movie);
}

// The client's progress procedure during an export: one open, updates that never go back and end
// at 1.0, one close; a nonzero answer stops the export with that status and leaves no file.
struct ProgressCall {
    int16_t message;
    int16_t operation;
    Fixed percent;
};
std::vector<ProgressCall> gProgress;
VYStatus gProgressAnswer = kErrNone;
VYStatus RecordProgress(Movie, int16_t message, int16_t operation, Fixed percent, RefConType) {
    gProgress.push_back({message, operation, percent});
    return message == 1 ? gProgressAnswer : kErrNone;
}

TEST_F(MP4Export, Progress) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    Movie movie = Open(TestDataPath("/mpeg4/translate/", "av.mov"));
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("out.m4v");
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter, RecordProgress, 0));
    Modes(FourCC("M4VP"), FourCC("past"), FourCC("past"));
    gProgress.clear();
    gProgressAnswer = kErrNone;
    ASSERT_EQ(kErrNone, Export(movie, out));
    ASSERT_GE(gProgress.size(), 2u);
    EXPECT_EQ(0, gProgress.front().message);
    EXPECT_EQ(2, gProgress.back().message);
    Fixed last = 0;
    int opens = 0, closes = 0;
    for (const ProgressCall& c : gProgress) {
        opens += c.message == 0;
        closes += c.message == 2;
        if (c.message == 1) {
            EXPECT_GE(c.percent, last);
            EXPECT_LE(c.percent, 0x10000);
            last = c.percent;
        }
    }
    EXPECT_EQ(1, opens);
    EXPECT_EQ(1, closes);
    // Stopped by the client at its first update.
    gProgress.clear();
    gProgressAnswer = -128;
    std::remove(out.c_str());
    EXPECT_EQ(-128, Export(movie, out));
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(2, gProgress.back().message);
    MovieExportSetProgressProc(exporter, nullptr, 0);
    DisposeMovie(movie);
}

// 'isma' with every medium passing through: the scene and object descriptor tracks are written
// beside the passed ones and named by the 'iods' box; ffprobe reads the file, ffmpeg decodes it
// strictly, and the passed packets are the source's.
TEST_F(MP4Export, IsmaPassThroughWithSystemsTracks) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::string in = TestDataPath("/mpeg4/passthrough/", "mp4v_aac.mov");
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("isma.mp4");
    Modes(FourCC("isma"), FourCC("past"), FourCC("past"));
    ASSERT_EQ(kErrNone, Export(movie, out));
    DisposeMovie(movie);
    EXPECT_EQ("mp42\n", Probe("-show_entries format_tags=major_brand", out));
    // The systems streams are MPEG-4 systems data ffmpeg does not decode.
    EXPECT_EQ("mpeg4\naac\nunknown\nunknown\n", Probe("-show_entries stream=codec_name", out));
    EXPECT_EQ("mp4v\nmp4a\nmp4s\nmp4s\n", Probe("-show_entries stream=codec_tag_string", out));
    const std::string media = "-select_streams v:0 -show_data_hash MD5 -show_entries packet=pts,dts,duration,size,flags,data_hash";
    EXPECT_EQ(Probe(media, in), Probe(media, out));
    const std::string sound = "-select_streams a:0 -show_data_hash MD5 -show_entries packet=pts,dts,duration,size,flags,data_hash";
    EXPECT_EQ(Probe(sound, in), Probe(sound, out));
    const ToolRun strict =
        RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
    EXPECT_EQ(0, strict.status);
    EXPECT_EQ("", strict.out);
    const std::string bytes = FileText(out);
    EXPECT_NE(std::string::npos, bytes.find("iods"));
    // The systems samples (the 18-byte object descriptor update of a movie with video and sound).
    EXPECT_EQ("24\n18\n", Probe("-select_streams d -show_entries packet=size", out));
}

// The device modes' text and chapter images passing through: ffmpeg's movie with H.264, AAC, a
// text track of 3GPP samples, two chapters and a JPEG track the sound track names as its chapter
// images. ffprobe reads the chapters' titles and times as the source's, the text's packets as the
// source's, and the JPEG stream as timed thumbnails (what a 'chap' reference to video is).
class MP4ExportChapters : public MP4Export {
  protected:
    // The fixture with its JPEG track made the chapter images of its sound track.
    Movie OpenWithChapterImages() {
        Movie movie = Open(TestDataPath("/mpeg4/passthrough/", "chapters.mov"));
        if (!movie) return nullptr;
        Track sound = GetMovieIndTrackType(movie, 1, FourCC("soun"), kMovieTrackMediaType);
        Track images = GetMovieIndTrackType(movie, 2, FourCC("vide"), kMovieTrackMediaType);
        EXPECT_EQ(kErrNone, AddTrackReference(sound, images, FourCC("chap"), nullptr));
        SetTrackEnabled(images, false);
        return movie;
    }
    static std::string Chapters(const std::string& path) {
        return RunCommand("ffprobe -v error -show_chapters -show_entries chapter=start_time,end_time:chapter_tags=title "
                          "-of csv=p=0 " + ShellQuoted(path)).out;
    }
};

TEST_F(MP4ExportChapters, TextChaptersAndChapterImages) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::string in = TestDataPath("/mpeg4/passthrough/", "chapters.mov");
    const std::string sourceBytes = FileText(in);
    const std::string chapters = Chapters(in);
    ASSERT_EQ("0.000000,0.300000,Opening\n0.300000,0.600000,Closing\n", chapters);
    const std::string packets = "-show_data_hash MD5 -show_entries packet=pts,dts,duration,size,flags,data_hash";
    struct Case {
        const char* name;
        OSType text, thumbnail;
        bool textPassed, imagesPassed;
        const char* videoStreams;  // ffprobe's video codecs and default dispositions
        // ffmpeg takes the chapter tracks of the last track with chapter references: with the
        // passed tracks in the source's order that is a track naming the chapter text alone;
        // where the sound track comes last it names the text too, which ffmpeg then reads as
        // chapters (and not as subtitles).
        bool probeChapters;
    } cases[] = {
        {"text and chapter images passing through", FourCC("past"), FourCC("past"), true, true, "h264\n1\nmjpeg\n0\n", true},
        // The chapter images compressed again by the thumbnail settings (JPEG), their track first.
        {"text passing, chapter images as JPEG", FourCC("past"), FourCC("jpeg"), false, false, "mjpeg\n0\nh264\n1\n",
         false},
        {"text passing, chapter images as PNG", FourCC("past"), FourCC("png "), false, false, "png\n0\nh264\n1\n",
         false},
        // Chapter text: the chapters and the text through the text pass as 'tx3g'.
        {"chapter text ('zvqc')", FourCC("zvqc"), 0, false, false, "h264\n1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = OpenWithChapterImages();
        ASSERT_NE(nullptr, movie);
        const std::string out = dir.Join("chapters.m4v");
        std::remove(out.c_str());
        Modes(FourCC("M4VP"), FourCC("past"), FourCC("past"));
        G()->textMode = c.text;
        spitMP4_ApplyTextConfiguration(G());
        G()->thumbnailMode = c.thumbnail;
        spitMP4_ApplyThumbnailConfiguration(G());
        // The thumbnail settings made afresh from the mode's row.
        DisposeHandle(G()->thumbnailSettings);
        G()->thumbnailSettings = nullptr;
        ASSERT_EQ(kErrNone, Export(movie, out));
        // A passed text track is on again in the caller's movie.
        EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrackType(movie, 1, FourCC("text"), kMovieTrackMediaType)));
        DisposeMovie(movie);
        EXPECT_EQ(sourceBytes, FileText(in));

        if (c.probeChapters) {
            // The chapters as ffprobe reads them from the chapter text track (the copied user
            // data's list of chapters, which ffprobe would read first, renamed away), the text as
            // the subtitles.
            std::string bytes = FileText(out);
            const size_t list = bytes.find("chpl");
            if (list != std::string::npos) bytes.replace(list, 4, "free");
            const std::string trackOnly = dir.Join("track_chapters.m4v");
            std::ofstream(trackOnly, std::ios::binary) << bytes;
            EXPECT_EQ(chapters, Chapters(trackOnly));
            EXPECT_EQ("Hello\nWorld\n",
                      RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(out) +
                                 " -map 0:s -f srt - 2>&1 | grep -v -e '-->' -e '^[0-9]*$' -e '^$'")
                          .out);
        }
        if (c.textPassed) {
            EXPECT_EQ(Probe("-select_streams s " + packets, in), Probe("-select_streams s " + packets, out));
        }
        if (c.imagesPassed) {
            EXPECT_EQ(Probe("-select_streams v:1 " + packets, in), Probe("-select_streams v:1 " + packets, out));
        }
        EXPECT_EQ(c.videoStreams, Probe("-select_streams v -show_entries stream=codec_name:stream_disposition=default", out));
        const ToolRun strict =
            RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
        EXPECT_EQ(0, strict.status);
        EXPECT_EQ("", strict.out);

        // The relations as this library reads them back: the sound names the chapter text, the
        // text and the chapter images; the chapter images are off, in front of the video.
        Movie written = Open(out);
        ASSERT_NE(nullptr, written);
        Track sound = GetMovieIndTrackType(written, 1, FourCC("soun"), kMovieTrackMediaType);
        ASSERT_NE(nullptr, sound);
        std::vector<std::string> named;
        for (SInt32 k = 1; k <= GetTrackReferenceCount(sound, FourCC("chap")); ++k) {
            Track t = GetTrackReference(sound, FourCC("chap"), k);
            ASSERT_NE(nullptr, t);
            OSType type = 0;
            GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
            named.push_back(std::string(type == FourCC("text") ? (GetTrackEnabled(t) ? "text" : "chapters") : "images"));
            if (type == FourCC("vide")) {
                EXPECT_FALSE(GetTrackEnabled(t));
                EXPECT_EQ(1, GetTrackLayer(t));
            }
        }
        // The chapter text track's samples as the library reads them: the source's chapters.
        Track chapterText = nullptr;
        for (SInt32 k = 1; Track t = GetMovieIndTrackType(written, k, FourCC("text"), kMovieTrackMediaType); ++k)
            if (!GetTrackEnabled(t)) chapterText = t;
        ASSERT_NE(nullptr, chapterText);
        Media media = GetTrackMedia(chapterText);
        const double scale = GetMediaTimeScale(media);
        std::string read;
        Handle sample = NewHandle(0);
        for (SInt32 n = 1; n <= GetMediaSampleCount(media); ++n) {
            TimeValue time = 0, length = 0;
            SampleNumToMediaTime(media, n, &time, &length);
            SInt32 size = 0;
            ASSERT_EQ(kErrNone, GetMediaSample(media, sample, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1,
                                               nullptr, nullptr));
            ASSERT_GE(size, 2);
            const auto* p = reinterpret_cast<const unsigned char*>(*sample);
            const size_t textSize = std::min<size_t>((p[0] << 8) | p[1], static_cast<size_t>(size - 2));
            char line[64];
            std::snprintf(line, sizeof line, "%.6f,%.6f,", time / scale, (time + length) / scale);
            read += line + std::string(reinterpret_cast<const char*>(p + 2), textSize) + "\n";
        }
        DisposeHandle(sample);
        EXPECT_EQ(chapters, read);
        const std::vector<std::string> expected = c.thumbnail ? std::vector<std::string>{"chapters", "text", "images"}
                                                               : std::vector<std::string>{"chapters", "text"};
        EXPECT_EQ(expected, named);
        DisposeMovie(written);
    }
    G()->textMode = G()->thumbnailMode = 0;
}

// A sound group passed whole: both of ffmpeg's AAC tracks with every packet, the second still
// disabled (ffprobe's default disposition off).
TEST_F(MP4Export, SoundGroupPassesWhole) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/groups/", "two_aac.mov");
    Movie movie = Open(in);
    ASSERT_NE(nullptr, movie);
    const std::string out = dir.Join("group.m4a");
    Modes(FourCC("M4A "), 0, FourCC("pasa"));
    ASSERT_EQ(kErrNone, Export(movie, out));
    EXPECT_EQ(Packets(in), Packets(out));
    EXPECT_EQ("1\n0\n", Probe("-show_entries stream_disposition=default", out));
    DisposeMovie(movie);
}

}  // namespace

namespace {

// The device brands' arrangement of a movie's tracks: the sound tracks grouped with the first
// enabled one and pointing at the chapter tracks (the disabled text, the chapter-image video), the
// layers of the text, chapter-image and enabled video, and the chapter images enabled only as the
// thumbnail activation says (else only without enabled video).
TEST_F(MP4Export, DeviceTrackArrangement) {
    struct Case {
        const char* name;
        UInt8 activation;
        bool enabledVideo;
        bool chapterImagesEnabled;
    } cases[] = {
        {"enabled video, no activation: the chapter images stay disabled", 0, true, false},
        {"activation given and on", 0x81, true, true},
        {"activation given and off", 0x80, false, false},
        {"no enabled video, no activation: the chapter images show", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = NewMovie(0);
        ASSERT_NE(nullptr, movie);
        auto add = [&](OSType type, bool enabled) {
            Track t = NewMovieTrack(movie, 0, 0, type == FourCC("soun") ? 0x100 : 0);
            EXPECT_NE(nullptr, NewTrackMedia(t, type, 600, nullptr, 0));
            SetTrackEnabled(t, enabled);
            return t;
        };
        Track s1 = add(FourCC("soun"), true), s2 = add(FourCC("soun"), false);
        Track v = add(FourCC("vide"), c.enabledVideo), images = add(FourCC("vide"), false);
        Track text = add(FourCC("text"), false);
        // A stale chapter reference of the second sound track is replaced.
        ASSERT_EQ(kErrNone, AddTrackReference(s2, v, FourCC("chap"), nullptr));
        G()->textMode = 0;
        G()->thumbnailActivation = c.activation;
        ASSERT_EQ(kErrNone, spitMP4_ArrangeDeviceTracks(G(), movie));
        EXPECT_NE(0, GetTrackAlternateGroup(s1));
        EXPECT_EQ(GetTrackAlternateGroup(s1), GetTrackAlternateGroup(s2));
        // Without enabled video the first video track is the chapter images' candidate.
        Track chapterImages = c.enabledVideo ? images : v;
        for (Track s : {s1, s2}) {
            ASSERT_EQ(2, GetTrackReferenceCount(s, FourCC("chap")));
            EXPECT_EQ(text, GetTrackReference(s, FourCC("chap"), 1));
            EXPECT_EQ(chapterImages, GetTrackReference(s, FourCC("chap"), 2));
            EXPECT_EQ(0, GetTrackLayer(s));
        }
        EXPECT_EQ(1, GetTrackLayer(chapterImages));
        EXPECT_EQ(c.chapterImagesEnabled, GetTrackEnabled(chapterImages) != 0);
        if (c.enabledVideo) {
            EXPECT_EQ(0, GetTrackLayer(v));
        }
        DisposeMovie(movie);
    }
    G()->thumbnailActivation = 0;
}

}  // namespace
