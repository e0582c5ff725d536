// The standard movie exporter under the process property 'wplx'/'snda' bit 0x2: it hands its work to
// the classic-sound exporter, and so do the format exporters that open it as their helper. The AVI
// exporter's files are the same, frame for frame and sample for sample (as ffmpeg decodes them), on
// either path; a movie exported through the standard exporter's instance is the twin's.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "export/classicsound/classic_movie_internal.h"
#include "host/settings/settings.h"
#include "tests/export/formats/avi/avi_fixtures.h"

namespace {

using namespace avi_test;

class ClassicHandOver : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        const ComponentDescription twin{kClassicMovieExportType, kMovieExportMovieSubType, 0, 0, 0};
        if (!FindNextComponent(nullptr, &twin)) {
            ASSERT_TRUE(RegisterComponentWithEntry(kSpitMovieSoundMgrRegistration));
        }
    }
    void TearDown() override { VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda")); }
    static void Classic(bool on) {
        if (on) {
            const UInt32 classic = 2;
            ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &classic));
        } else {
            VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda"));
        }
    }
    ScopedTempDir dir;
};

TEST_F(ClassicHandOver, StandardExporterHandsItsCallsToTheTwin) {
    Classic(true);
    OwnedComponentInstance standard;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("spit"), FourCC("MooV"), standard.out()));
    // The twin's own answers: 'smsc' is always on there, and 'smss' is read only.
    UInt8 v = 0;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(standard.get(), kMovieExportPropertyClass, FourCC("smsc"), 1, &v, nullptr));
    EXPECT_EQ(1, v);
    EXPECT_EQ(kErrPropertyReadOnly,
              VYSetComponentProperty(standard.get(), kMovieExportPropertyClass, FourCC("smss"), 1, &v));
    EXPECT_EQ(0, CallComponentCanDo(standard.get(), 0x102));  // no settings dictionary on the twin
}

// The AVI exporter's cases on both paths: the same frames and the same sound.
TEST_F(ClassicHandOver, AVIFilesAreTheSameOnBothPaths) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;
        const char* movie;
        VideoChoice video;
        SoundChoice sound;
    } cases[] = {
        {"raw32_pcm16_stereo", "raw_pcm16.mov", {FourCC("raw "), 32}, {FourCC("sowt"), 48000u << 16, 16, 2}},
        {"raw24_pcm16_mono_22k", "raw_pcm16.mov", {FourCC("raw "), 24}, {FourCC("raw "), 22050u << 16, 16, 1}},
        {"raw24_from_jpeg_pcm8", "jpeg_pcm8.mov", {FourCC("raw "), 24, 15 << 16}, {FourCC("raw "), 22050u << 16, 8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string files[2];
        for (int classic = 0; classic < 2; ++classic) {
            Classic(classic == 1);
            OwnedComponentInstance exporter;
            ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), exporter.out()));
            OwnedAtomContainer settings(MakeSettings(&c.video, &c.sound));
            files[classic] = dir.Join(std::string(c.name) + (classic ? "_classic.avi" : ".avi"));
            ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), c.movie, settings.get(), files[classic]));
        }
        EXPECT_EQ(FrameMd5(files[0]), FrameMd5(files[1]));
        EXPECT_EQ(SoundMd5(files[0]), SoundMd5(files[1]));
        EXPECT_EQ(StreamField(files[0], "a", "sample_rate"), StreamField(files[1], "a", "sample_rate"));
        EXPECT_EQ(StreamField(files[0], "a", "channels"), StreamField(files[1], "a", "channels"));
    }
}

}  // namespace
