// Exporters called through the library on movies whose files were cut short (tests/data/export/sources:
// truncated.mov, both tracks' last samples past the end; video_cut.mov, the last video sample one byte
// short, the sound whole; sound_cut.mov, the video whole, the sound's last samples past the end). An
// exporter that reads the cut track refuses with the sample walk's -2002 before it writes anything,
// by ToFile, ToDataRef and ToHandle and through the export session; one that reads only the whole
// track exports (text_cut.mov: the last text sample cut short, for the text exporter). Before, only the tool
// refused, and an exporter called directly wrote a file short of its source (or with silence for its sound)
// and answered 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "host/components/component_properties.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/exportsession_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

struct Exporter {
    OSType type, subtype;
    const char* name;   // the file written
    bool video, sound;  // the tracks it reads
    bool toFile;        // it writes files (a 'snd ' resource is made in a handle only)
};
constexpr OSType kSpit = kMovieExportType,
                 kClassic = kClassicMovieExportType;  // the classic sound path's twins
const Exporter kExporters[] = {
    {kSpit, FourCC("MooV"), "out.mov", true, true, true},
    {kSpit, FourCC("VfW "), "out.avi", true, true, true},
    {kSpit, FourCC("mpg4"), "out.mp4", true, true, true},
    {kSpit, FourCC("dv  "), "out.dv", true, true, true},
    {kSpit, FourCC("flc "), "out.flc", true, false, true},
    {kSpit, FourCC("bmp "), "out.bmp", true, false, true},
    {kSpit, FourCC("pct "), "out.pct", true, false, true},
    {kSpit, FourCC("AIFF"), "out.aif", false, true, true},
    {kSpit, FourCC("WAVE"), "out.wav", false, true, true},
    {kSpit, FourCC("ULAW"), "out.au", false, true, true},
    {kSpit, FourCC("sfil"), "out.sfil", false, true, true},
    {kSpit, FourCC("snd "), "out.snd", false, true, false},
    {kClassic, FourCC("MooV"), "c.mov", true, true, true},
    {kClassic, FourCC("AIFF"), "c.aif", false, true, true},
    {kClassic, FourCC("sfil"), "c.sfil", false, true, true},
    {kClassic, FourCC("snd "), "c.snd", false, true, false},
};

struct Fixture {
    const char* file;
    bool videoCut, soundCut;
    const char* sample;  // what the walk names for an exporter of both tracks
};
const Fixture kFixtures[] = {
    {"truncated.mov", true, true,
     "track 1: sample 9 (chunk 9): the sample runs past the end of its data: -2002"},
    {"video_cut.mov", true, false,
     "track 1: sample 10 (chunk 10): the sample runs past the end of its data: -2002"},
    {"sound_cut.mov", false, true,
     "track 2: sample 34 (chunk 6): the sample runs past the end of its data: -2002"},
};

class TruncatedSourceLibrary : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void TearDown() override {
        for (Movie m : movies)
            DisposeMovie(m);
    }
    Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    FSSpec Spec(const char* name) {
        FSSpec spec{};
        spec.name[0] = static_cast<UInt8>(std::strlen(name));
        std::memcpy(spec.name + 1, name, spec.name[0]);
        std::snprintf(spec.parentPath, sizeof spec.parentPath, "%s", dir.path().c_str());
        return spec;
    }
    bool Empty() const { return std::filesystem::is_empty(dir.path()); }
    void Clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry);
    }
    ScopedTempDir dir;
    std::vector<Movie> movies;
};

TEST_F(TruncatedSourceLibrary, ExportersRefuseWhatTheyCannotReadAndWriteNothing) {
    for (const Fixture& f : kFixtures) {
        Movie m = Open(TestDataPath("/export/sources/", f.file));
        ASSERT_TRUE(m) << f.file;
        const TimeValue duration = GetMovieDuration(m);
        for (const Exporter& e : kExporters) {
            SCOPED_TRACE(std::string(f.file) + " to " + e.name);
            const bool refused = (e.video && f.videoCut) || (e.sound && f.soundCut);
            const VYStatus expected = refused ? kErrBadPublicMovieAtom : kErrNone;
            ComponentInstance exporter = nullptr;
            ASSERT_EQ(kErrNone, OpenADefaultComponent(e.type, e.subtype, &exporter));
            if (e.toFile) {
                const FSSpec spec = Spec(e.name);
                EXPECT_EQ(expected, MovieExportToFile(exporter, &spec, m, nullptr, 0, duration));
                EXPECT_EQ(refused, Empty());
                Clear();
                if (e.subtype != FourCC("sfil")) {  // a resource file is written through an alias only
                    const std::string path = dir.Join(e.name);
                    Handle url = nullptr;
                    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &url));
                    EXPECT_EQ(expected,
                              MovieExportToDataRef(exporter, url, FourCC("url "), m, nullptr, 0, duration));
                    DisposeHandle(url);
                    EXPECT_EQ(refused, Empty());
                    Clear();
                }
            }
            if (e.subtype == FourCC("snd ") || e.subtype == FourCC("bmp ")) {
                Handle h = NewHandle(0);
                EXPECT_EQ(expected, MovieExportToHandle(exporter, h, m, nullptr, 0, duration));
                EXPECT_EQ(refused, GetHandleSize(h) == 0);
                DisposeHandle(h);
            }
            CloseComponent(exporter);
        }
    }
}

// The export session's safe save reaches the exporter's refusal: its status, and no target; the same
// session of the whole movie (the cut one's source, av2s.mov's JPEG and PCM) writes its target.
TEST_F(TruncatedSourceLibrary, ExportSessionRefusesAndLeavesNoTarget) {
    for (const char* file : {"truncated.mov", "video_cut.mov", "sound_cut.mov", "av2s.mov"}) {
        SCOPED_TRACE(file);
        const bool whole = std::string(file) == "av2s.mov";
        Movie m = Open(TestDataPath("/export/sources/", file));
        ASSERT_TRUE(m);
        ComponentInstance exporter = nullptr, session = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, FourCC("VfW "), &exporter));
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &session));
        const std::string path = dir.Join("out.avi");
        Handle url = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &url));
        const VYMovieExportSessionTarget target{FourCC("url "), url};
        ASSERT_EQ(kErrNone, VYSetComponentProperty(session, kMovieExportSessionPropertyClass,
                                                   kMovieExportSessionPropertyMovie, sizeof m, &m));
        ASSERT_EQ(kErrNone,
                  VYSetComponentProperty(session, kMovieExportSessionPropertyClass,
                                         kMovieExportSessionPropertyExporter, sizeof exporter, &exporter));
        ASSERT_EQ(kErrNone,
                  VYSetComponentProperty(session, kMovieExportSessionPropertyClass,
                                         kMovieExportSessionPropertyTarget, sizeof target, &target));
        DisposeHandle(url);
        EXPECT_EQ(whole ? kErrNone : kErrBadPublicMovieAtom,
                  VYMovieExportSessionPerform(session, 0, nullptr, 0));
        EXPECT_EQ(whole, std::filesystem::exists(path));
        EXPECT_EQ(whole ? 1 : 0, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
        Clear();
        CloseComponent(session);
        CloseComponent(exporter);
    }
}

// The text exporter reads the text track alone: refused for its cut sample by each path; the video of
// the same movie is whole, and exports (to BMP: a frame exporter).
TEST_F(TruncatedSourceLibrary, TextExporterRefusesItsCutTrack) {
    Movie m = Open(TestDataPath("/export/sources/", "text_cut.mov"));
    ASSERT_TRUE(m);
    const TimeValue duration = GetMovieDuration(m);
    MovieShortfall s;
    EXPECT_EQ(kErrBadPublicMovieAtom, ExportSourceReadable(m, nullptr, FourCC("text"), duration, &s));
    EXPECT_NE(std::string::npos, s.text.find("track 2: sample 3 (chunk 2): the sample runs past the end"))
        << s.text;
    ComponentInstance text = nullptr, bmp = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, FourCC("TEXT"), &text));
    const FSSpec spec = Spec("out.txt");
    EXPECT_EQ(kErrBadPublicMovieAtom, MovieExportToFile(text, &spec, m, nullptr, 0, duration));
    EXPECT_TRUE(Empty());
    Handle url = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("out.txt").c_str(), &url));
    EXPECT_EQ(kErrBadPublicMovieAtom,
              MovieExportToDataRef(text, url, FourCC("url "), m, nullptr, 0, duration));
    DisposeHandle(url);
    EXPECT_TRUE(Empty());
    Handle h = NewHandle(0);
    EXPECT_EQ(kErrBadPublicMovieAtom, MovieExportToHandle(text, h, m, nullptr, 0, duration));
    EXPECT_EQ(0, GetHandleSize(h));
    DisposeHandle(h);
    CloseComponent(text);
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, FourCC("bmp "), &bmp));
    const FSSpec video = Spec("out.bmp");
    EXPECT_EQ(kErrNone, MovieExportToFile(bmp, &video, m, nullptr, 0, duration));
    EXPECT_FALSE(Empty());
    CloseComponent(bmp);
}

// What the refusal names, and the range rule: samples missing after the range's end do not refuse it.
TEST_F(TruncatedSourceLibrary, ReadableNamesTheSampleAndHoldsToTheRange) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        Movie m = Open(TestDataPath("/export/sources/", f.file));
        ASSERT_TRUE(m);
        MovieShortfall s;
        EXPECT_EQ(kErrBadPublicMovieAtom, ExportSourceReadable(m, nullptr, 0, GetMovieDuration64(m), &s));
        EXPECT_NE(std::string::npos, s.text.find(f.sample)) << s.text;
        ASSERT_GT(s.movieTime, 0);
        EXPECT_EQ(kErrNone, ExportSourceReadable(m, nullptr, 0, s.movieTime));
        EXPECT_EQ(kErrBadPublicMovieAtom, ExportSourceReadable(m, nullptr, 0, s.movieTime + 1));
        // The whole track's media alone reads to its end.
        const OSType whole = f.videoCut && f.soundCut ? 0 : f.videoCut ? FourCC("soun") : FourCC("vide");
        if (whole) {
            EXPECT_EQ(kErrNone, ExportSourceReadable(m, nullptr, whole, GetMovieDuration64(m)));
            EXPECT_EQ(kErrNone,
                      ExportSourceReadable(nullptr, GetMovieIndTrackType(m, 1, whole, kMovieTrackMediaType),
                                           0, GetMovieDuration64(m)));
        }
    }
}

}  // namespace
