// `vistrel export IN OUT` with an MPEG-4 target: the exporter is chosen by OUT's extension, in the
// mode that writes it (.mp4 the generic mode, .m4v as the exporter opens, .m4a the music mode);
// ffprobe reads the brand and the streams each writes of a movie of pictures and sound. `--set
// KEY=VALUE` sets the exporter's settings dictionary keys: ffprobe reads the file as they say, and
// a key or value the exporter does not take fails the command before anything is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

TEST(MP4ExportTool, ExporterAndModeByExtension) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string dir = testing::TempDir() + "mp4tool_" + std::to_string(getpid()) + "_";
    struct Case {
        const char* extension;
        const char* brand;
        const char* streams;
    } cases[] = {
        {"mp4", "mp42", "aac\nmpeg4\n"},
        {"m4v", "M4VP", "aac\nh264\n"},
        {"M4A", "M4A ", "aac\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = dir + "out." + c.extension;
        std::remove(out.c_str());
        const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out), true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(std::string(c.brand) + "\n",
                  RunCommand("ffprobe -v error -show_entries format_tags=major_brand -of default=nw=1:nk=1 " +
                             ShellQuoted(out))
                      .out);
        EXPECT_EQ(c.streams,
                  RunCommand("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " +
                             ShellQuoted(out))
                      .out);
        std::remove(out.c_str());
    }
}

// (ffmpeg's warnings of the chapter references it cannot follow left out.)
std::string Probe(const std::string& what, const std::string& path) {
    return RunCommand("ffprobe -v error " + what + " -of default=nw=1:nk=1 " + ShellQuoted(path) +
                      " 2>/dev/null")
        .out;
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

// Each row's --set values, and what ffprobe then reads of the export of 'raw ' pictures and PCM
// to an .mp4 (the generic mode by the extension, before the values).
TEST(MP4ExportTool, SetKeys) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string out = testing::TempDir() + "mp4tool_set_" + std::to_string(getpid()) + ".mp4";
    const char* const kBrandAndCodecs = "-show_entries stream=codec_name:format_tags=major_brand";
    struct Case {
        const char* sets;
        const char* probe;  // ffprobe's -show_entries (and -select_streams)
        const char* expected;
    } cases[] = {
        // Every file format mode: its brand, and its video (MPEG-4 visual, H.264 or none).
        {"FileFormatMode=mp42", kBrandAndCodecs, "aac\nmpeg4\nmp42\n"},
        {"FileFormatMode=isma", kBrandAndCodecs, "aac\nmpeg4\nunknown\nunknown\nmp42\n"},
        {"FileFormatMode=M4V", kBrandAndCodecs, "aac\nh264\nM4V \n"},
        {"FileFormatMode=M4VH", kBrandAndCodecs, "aac\nh264\nM4VH\n"},
        {"FileFormatMode=M4VP", kBrandAndCodecs, "aac\nh264\nM4VP\n"},
        {"FileFormatMode=M4VW", kBrandAndCodecs, "aac\nh264\nM4VH\n"},
        {"FileFormatMode=M4A", kBrandAndCodecs, "aac\nM4A \n"},
        // Media modes: a new mode's own row, none for an empty value.
        {"VideoMode=pro1", "-select_streams v -show_entries stream=codec_name,profile,level",
         "mpeg4\nAdvanced Simple Profile\n3\n"},
        {"VideoMode=h264", kBrandAndCodecs, "aac\nh264\nmp42\n"},
        {"VideoMode=", kBrandAndCodecs, "aac\nmp42\n"},
        {"AudioMode=", kBrandAndCodecs, "mpeg4\nmp42\n"},
        {"FileFormatMode=M4VP --set VideoMode=", kBrandAndCodecs, "aac\nM4VP\n"},
        // Values of the nested dictionaries, typed as the exporter reads them.
        {"TrackWidth=320 --set VideoSettings.TrackHeight=240",
         "-select_streams v -show_entries stream=width,height", "320\n240\n"},
        {"VideoFrameRate=10", "-select_streams v -show_entries stream=nb_frames", "10\n"},
        {"AudioChannels=1", "-select_streams a -show_entries stream=channels", "1\n"},
        {"AudioSampleRate=32000", "-select_streams a -show_entries stream=sample_rate", "32000\n"},
        // Both together, in either order: mono at 32 kHz (the rate was raised to 44.1 kHz for mono).
        {"AudioChannels=1 --set AudioSampleRate=32000", "-select_streams a -show_entries stream=sample_rate,channels",
         "32000\n1\n"},
        {"AudioSampleRate=32000 --set AudioChannels=1", "-select_streams a -show_entries stream=sample_rate,channels",
         "32000\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets);
        std::remove(out.c_str());
        const ToolRun run =
            RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --set " + c.sets, true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.expected, Probe(c.probe, out));
    }
    // The key frame interval: one key frame in three of the 15 pictures (1 s at 15 fps, in a time scale
    // that holds the rate: 682 units of 10240 made 16, the last 10 units long).
    std::remove(out.c_str());
    ASSERT_EQ(
        0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --set VideoKeyFrameInterval=3",
                      true)
               .status);
    const std::string flags = Probe("-select_streams v -show_entries packet=flags", out);
    EXPECT_EQ(5, std::count(flags.begin(), flags.end(), 'K')) << flags;
    // A data rate (bytes a second) at 320 x 240: ffprobe's bit rate within a fifth of it.
    std::remove(out.c_str());
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) +
                                " --set VideoDataRate=16000 --set TrackWidth=320 --set TrackHeight=240",
                            true)
                     .status);
    const double bitRate = std::atof(Probe("-select_streams v -show_entries stream=bit_rate", out).c_str());
    EXPECT_NEAR(128000.0, bitRate, 128000.0 / 5);
    std::remove(out.c_str());
}

// "AudioDataRate" reaches the host's AAC encoder in the generic and the music mode: ffprobe's bit
// rate of the sound within a tenth of the rate asked (the encoder's own is about 128 kbit/s).
TEST(MP4ExportTool, SetAudioDataRate) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string base = testing::TempDir() + "mp4tool_arat_" + std::to_string(getpid());
    for (const char* extension : {".mp4", ".m4a"}) {
        for (const int rate : {64000, 128000, 192000}) {
            SCOPED_TRACE(std::string(extension) + " " + std::to_string(rate));
            const std::string out = base + extension;
            std::remove(out.c_str());
            const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) +
                                               " --set AudioDataRate=" + std::to_string(rate),
                                           true);
            ASSERT_EQ(0, run.status) << run.out;
            const double bitRate = std::atof(Probe("-select_streams a -show_entries stream=bit_rate", out).c_str());
            EXPECT_NEAR(rate, bitRate, rate / 10.0);
            std::remove(out.c_str());
        }
    }
}

// ffmpeg's H.264 and AAC passed through as they are against encoded again: the passed packets are
// the source's (size and MD5); video encoded by the 'pro0' or 'h264' row is new pictures at its size.
TEST(MP4ExportTool, SetPassThroughAgainstEncoding) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/mpeg4/passthrough/", "chapters.mov");
    const std::string out = testing::TempDir() + "mp4tool_past_" + std::to_string(getpid()) + ".mp4";
    auto packets = [](const std::string& path, const char* stream) {
        return Probe(std::string("-select_streams ") + stream +
                         " -show_data_hash md5 -show_entries packet=size,data_hash",
                     path);
    };
    // The first video stream is the movie's pictures (the second its chapter images).
    const std::string sourceVideo = packets(in, "v:0"), sourceSound = packets(in, "a:0");
    ASSERT_FALSE(sourceVideo.empty());
    struct Case {
        const char* sets;
        bool videoPassed, soundPassed;
        const char* video;  // ffprobe's codec and size
    } cases[] = {
        {"VideoMode=past --set AudioMode=past", true, true, "h264\n64\n48\n"},
        {"VideoMode=past", true, false, "h264\n64\n48\n"},
        {"VideoMode=pro0 --set AudioMode=past", false, true, "mpeg4\n160\n120\n"},
        {"VideoMode=h264 --set AudioMode=past", false, true, "h264\n160\n120\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets);
        std::remove(out.c_str());
        const ToolRun run =
            RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --set " + c.sets, true);
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.video, Probe("-select_streams v:0 -show_entries stream=codec_name,width,height", out));
        EXPECT_EQ(c.videoPassed, packets(out, "v:0") == sourceVideo);
        EXPECT_EQ(c.soundPassed, packets(out, "a:0") == sourceSound);
    }
    std::remove(out.c_str());
}

// The settings-only form: the values in the saved dictionary as Python's plistlib reads it (the mode
// first, then the media mode's own row, then the nested values over it); a refused value writes
// neither file.
TEST(MP4ExportTool, SetInTheSettingsOnlyForm) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const std::string dir = testing::TempDir() + "mp4tool_only_" + std::to_string(getpid()) + "_";
    const std::string container = dir + "settings", dictionary = dir + "settings.plist";
    std::remove(container.c_str());
    std::remove(dictionary.c_str());
    const std::string saves = " --save-settings " + ShellQuoted(container) + " --save-dictionary " +
                              ShellQuoted(dictionary);
    const ToolRun run = RunVistrel("export --settings-only --format mpg4 --set FileFormatMode=isma --set "
                                   "VideoSettings.VideoFrameRate=12.5 --set VideoMode=pro0 --set AudioChannels=1" +
                                       saves,
                                   true);
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_TRUE(Exists(container));
    const ToolRun read = RunCommand(
        "python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); v=d['VideoSettings']; "
        "print(d['FileFormatMode'], d['VideoMode'], v['VideoCodecType'], v['VideoFrameRate'], v['TrackWidth'], "
        "v['TrackHeight'], d['AudioSettings']['AudioChannels'])\" " +
        ShellQuoted(dictionary));
    // 'isma' with 'pro0': its row's MPEG-4 visual at the mode's 352 x 288.
    EXPECT_EQ("isma pro0 mp4v 12.5 352.0 288.0 1\n", read.out);
    std::remove(container.c_str());
    std::remove(dictionary.c_str());
    const ToolRun refused =
        RunVistrel("export --settings-only --format mpg4 --set AudioChannels=two" + saves, true);
    EXPECT_EQ(1, refused.status);
    EXPECT_FALSE(Exists(container));
    EXPECT_FALSE(Exists(dictionary));
}

// Keys and values refused: exit 1, the cause and the status in words, no output file.
TEST(MP4ExportTool, SetRefusals) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string in = TestDataPath("/mpeg4/reencode/", "raw_pcm.mov");
    const std::string dir = testing::TempDir() + "mp4tool_refused_" + std::to_string(getpid()) + "_";
    struct Case {
        const char* extension;
        const char* set;
        const char* error;  // after "vistrel export: --set SET: "
    } cases[] = {
        {"mp4", "FooBar=1",
         "no such key of the MPEG-4 exporter's settings dictionary: -2195 (property not supported)"},
        {"mp4", "ThumbnailSettings.AudioChannels=1",
         "no such key of the MPEG-4 exporter's settings dictionary: -2195 (property not supported)"},
        {"mp4", "AudioCodecType=aac",
         "a key the exporter writes but does not read: -2191 (property read only)"},
        {"mp4", "VideoDataRate=fast", "not a whole number from 0 to 2147483647: -50 (param)"},
        {"mp4", "AudioChannels=-1", "not a whole number from 0 to 2147483647: -50 (param)"},
        {"mp4", "VideoKeyFrameInterval=2.5", "not a whole number from 0 to 2147483647: -50 (param)"},
        {"mp4", "TrackWidth=40000", "not a number from 0 to below 32768: -50 (param)"},
        {"mp4", "VideoMultiPassEncoding=maybe", "not true or false: -50 (param)"},
        {"mp4", "VideoCodecType=mpeg4", "not a code of one to four characters: -50 (param)"},
        {"mp4", "FileFormatMode=3gp4",
         "not a mode it takes (mp42, isma, M4V, M4VH, M4VP, M4VW, M4A): -50 (param)"},
        {"mp4",
         "FileFormatMode=", "not a mode it takes (mp42, isma, M4V, M4VH, M4VP, M4VW, M4A): -50 (param)"},
        {"mp4", "VideoMode=pro2", "not a mode it takes (pro0, pro1, h264, past): -50 (param)"},
        {"mp4", "VideoMode", "not KEY=VALUE: -50 (param)"},
        {"mov", "VideoMode=pro1", "the keys are the MPEG-4 exporter's ('mpg4'), not 'MooV''s: -50 (param)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const std::string out = dir + "out." + c.extension;
        std::remove(out.c_str());
        // A good value before the bad one (for the MPEG-4 exporter): nothing is applied or written either.
        const std::string before = std::string(c.extension) == "mp4" ? " --set VideoMode=pro1" : "";
        const ToolRun run = RunVistrel(
            "export " + ShellQuoted(in) + " " + ShellQuoted(out) + before + " --set " + ShellQuoted(c.set),
            true);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(std::string("vistrel export: --set ") + c.set + ": " + c.error + "\n", run.out);
        EXPECT_FALSE(Exists(out));
    }
    const ToolRun help = RunVistrel("export --help");
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("--set KEY=VALUE"));
}

}  // namespace
