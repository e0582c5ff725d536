// Movies of other codecs exported as DV streams: the frames are encoded again by the DV compressor,
// through compression sessions ('2vuy' frames, which the compressor is given through the decoding
// session; 'png ' frames decoded first) and through sequences ('spit'/'vseq'). ffprobe reads each
// stream with the system's size and the aspect asked for, ffmpeg decodes every frame within a luma
// PSNR floor of the source, and the frames' VAUX source control packs carry the 16:9 and interlace
// settings the compressor was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "export/formats/dv/dv_audio_frame.h"
#include "export/formats/dv/dv_exporter.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/export/formats/dv/dv_streams.h"
#include "tests/support/requirements.h"
#include "tests/support/sample_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace dvexport;

namespace {

struct EncodeCase {
    const char* name;
    const char* movie;  // of the fixture script, with NAME.gray beside it
    bool ntsc;
    OSType format;
    bool sequences, progressive, wide;
    double floor;  // luma PSNR, dB
};

class DVEncodeTest : public testing::TestWithParam<EncodeCase> {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
        ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    }
    ScopedTempDir temp_;
};

TEST_P(DVEncodeTest, FfmpegDecodesTheSourceWithinTheFloor) {
    const EncodeCase& c = GetParam();
    OwnedComponentInstance exporter;
    ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, exporter.out()), kErrNone);
    ComponentInstance e = exporter.get();
    const OSType system = c.ntsc ? FourCC("ntsc") : FourCC("pal ");
    const UInt8 sequences = c.sequences, progressive = c.progressive, wide = c.wide;
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("vide"), FourCC("frmt"), 4, &system), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("dvc!"), FourCC("frmt"), 4, &c.format), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("spit"), FourCC("vseq"), 1, &sequences), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("dvco"), FourCC("prog"), 1, &progressive), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("dvco"), FourCC("16x9"), 1, &wide), kErrNone);
    UInt8 readBack = !sequences;
    ASSERT_EQ(VYGetComponentProperty(e, FourCC("spit"), FourCC("vseq"), 1, &readBack, nullptr), kErrNone);
    EXPECT_EQ(readBack, sequences);

    const std::string dir = DVStreamsDir() + "/";
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, (dir + c.movie + ".mov").c_str(), kNewMovieActive), kErrNone);
    const std::string out = temp_.Join("out.dv");
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(out.c_str(), &ref), kErrNone);
    const VYStatus err = MovieExportToDataRef(e, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    DisposeHandle(ref);
    DisposeMovie(movie);
    ASSERT_EQ(err, kErrNone);

    const int width = 720, height = c.ntsc ? 480 : 576;
    const ToolRun probe = RunCommand("ffprobe -v error -f dv -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,display_aspect_ratio -of csv=p=0 " +
                                     ShellQuoted(out));
    EXPECT_EQ(probe.out, "dvvideo," + std::to_string(width) + "," + std::to_string(height) + "," +
                             (c.wide ? "16:9" : "4:3") + "\n");

    // Every frame's source control pack (0x61, wherever the compressor put it in the VAUX blocks)
    // says the aspect and the scanning; the header blocks say the format.
    const std::string bytes = ReadFileBytes(out);
    const size_t frameSize = FrameSize(c.ntsc, c.format);
    ASSERT_EQ(bytes.size() % frameSize, 0u);
    const size_t frames = bytes.size() / frameSize;
    ASSERT_GE(frames, 3u);
    for (size_t f = 0; f < frames; ++f) {
        const char* frame = bytes.data() + f * frameSize;
        size_t packs = 0;
        for (size_t s = 0; s < SequencesPerChannel(c.ntsc); ++s) {
            EXPECT_EQ(static_cast<UInt8>(frame[s * kDIFSequenceSize + 4]) & 7, c.format == kFormatDV ? 0 : 1);
            for (size_t at = 240; at < 480; at += 80)
                for (size_t p = 3; p + 5 <= 80; p += 5) {
                    const auto* pack = reinterpret_cast<const UInt8*>(frame + s * kDIFSequenceSize + at + p);
                    if (pack[0] != 0x61) continue;
                    ++packs;
                    EXPECT_EQ(pack[2] & 7, c.wide ? 2 : 0) << "frame " << f << " sequence " << s;
                    EXPECT_EQ(pack[3] & 0x10, c.progressive ? 0 : 0x10) << "frame " << f << " sequence " << s;
                }
        }
        EXPECT_GT(packs, 0u) << "frame " << f;
    }

    // ffmpeg's luma of our frames against its luma of the source's.
    const std::string gray = temp_.Join("out.gray");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f dv -i " + ShellQuoted(out) + " -map 0:v -pix_fmt gray -f rawvideo " +
                         ShellQuoted(gray))
                  .status,
              0);
    const std::string ours = ReadFileBytes(gray), source = ReadFileBytes(dir + c.movie + ".gray");
    const size_t plane = static_cast<size_t>(width) * height;
    ASSERT_EQ(ours.size(), frames * plane);
    ASSERT_EQ(source.size() % plane, 0u);
    const size_t sourceFrames = source.size() / plane;
    double lowest = 99;
    for (size_t f = 0; f < frames; ++f) {
        const double psnr = SamplePSNR(reinterpret_cast<const uint8_t*>(ours.data() + f * plane),
                                       reinterpret_cast<const uint8_t*>(source.data() +
                                                                        std::min(f, sourceFrames - 1) * plane),
                                       plane);
        lowest = std::min(lowest, psnr);
    }
    EXPECT_GE(lowest, c.floor);
    std::printf("%s: %zu frames, lowest luma PSNR %.2f dB\n", c.name, frames, lowest);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DVEncodeTest,
    testing::Values(EncodeCase{"yuv_session", "yuv", true, kFormatDV, false, false, false, 36},
                    EncodeCase{"yuv_sequence_wide", "yuv", true, kFormatDVCPRO, true, false, true, 36},
                    EncodeCase{"png_session", "png", false, kFormatDV, false, false, false, 36},
                    EncodeCase{"png_progressive_wide", "png", false, kFormatDV, false, true, true, 36},
                    EncodeCase{"png_sequence", "png", false, kFormatDVCPRO, true, true, false, 36},
                    EncodeCase{"png_dvcpro50", "png", false, kFormatDVCPRO50, false, false, false, 36}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
