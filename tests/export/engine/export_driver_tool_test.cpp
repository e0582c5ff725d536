// `vistrel export IN OUT`: ffmpeg's movies exported by each video path and read back by ffprobe
// (copy: the source's packets byte for byte; the others: JPEG frames of the source's timing), a
// start and duration cut against ffmpeg's own stream copy of the same range, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kRaw = VISTREL_TEST_DATA "/video/raw10.mov";
const std::string kJpeg = VISTREL_TEST_DATA "/export/sources/jpeg10.mov";

std::string Streams(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,nb_frames,duration "
                      "-of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

class ExportTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        // JPEG settings: the standard exporter's, with the codec changed in its dictionary.
        const std::string dictionary = dir.Join("d.plist");
        ASSERT_EQ(0, RunVistrel("export --settings-only --save-settings " + ShellQuoted(dir.Join("s0.bin")) +
                                " --save-dictionary " + ShellQuoted(dictionary))
                         .status);
        std::string text;
        {
            std::ifstream in(dictionary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t key = text.find("<key>VideoCodecType</key>");
        ASSERT_NE(std::string::npos, key);
        const size_t value = text.find("<string>", key) + 8;
        text.replace(value, 4, "jpeg");
        std::ofstream(dictionary) << text;
        jpegSettings = dir.Join("jpeg.bin");
        ASSERT_EQ(0, RunVistrel("export --settings-only --dictionary " + ShellQuoted(dictionary) +
                                " --save-settings " + ShellQuoted(jpegSettings))
                         .status);
    }
    ScopedTempDir dir;
    std::string jpegSettings;
};

TEST_F(ExportTool, EachVideoPath) {
    struct Case {
        const char* path;
        const std::string* in;
        bool settings;
        const char* codec;
    } cases[] = {
        {"copy", &kRaw, false, "rawvideo"},  {"copy", &kJpeg, false, "mjpeg"},
        {"classic", &kRaw, true, "mjpeg"},   {"transcode", &kRaw, true, "mjpeg"},
        {"session", &kRaw, true, "mjpeg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + *c.in);
        const std::string out = dir.Join(std::string("out_") + c.path + std::to_string(n++) + ".mov");
        const ToolRun run = RunVistrel("export " + ShellQuoted(*c.in) + " " + ShellQuoted(out) + " --video-path " +
                                           c.path + (c.settings ? " --settings " + ShellQuoted(jpegSettings) : ""),
                                       true);
        ASSERT_EQ(0, run.status) << run.out;
        const std::string streams = Streams(out);
        EXPECT_NE(std::string::npos, streams.find(std::string(c.codec) + ",video,")) << streams;
        EXPECT_NE(std::string::npos, streams.find(",1.000000,10")) << streams;
        const std::vector<engine_test::Packet> source = engine_test::Packets(*c.in), exported =
                                                                                        engine_test::Packets(out);
        ASSERT_EQ(source.size(), exported.size());
        for (size_t i = 0; i < source.size(); ++i) {
            EXPECT_EQ(source[i].pts, exported[i].pts) << i;
            EXPECT_EQ(source[i].key, exported[i].key) << i;
            if (std::string(c.path) == "copy") {
                EXPECT_EQ(source[i].md5, exported[i].md5) << i;
            }
        }
        // Our reader opens it too.
        const ToolRun probe = RunVistrel("probe " + ShellQuoted(out));
        EXPECT_EQ(0, probe.status) << probe.out;
    }
}

// A cut by copy: the frames ffmpeg's `-ss S -t D -c copy` keeps of an all-sync source.
TEST_F(ExportTool, StartAndDurationCutAsFfmpegCopies) {
    const std::string ours = dir.Join("cut.mov"), theirs = dir.Join("cut_ffmpeg.mov");
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kRaw) + " " + ShellQuoted(ours) +
                            " --video-path copy --start 0.3 --duration 0.4")
                     .status);
    RunCommand("ffmpeg -v error -y -ss 0.3 -t 0.4 -i " + ShellQuoted(kRaw) + " -c copy " + ShellQuoted(theirs));
    const std::vector<engine_test::Packet> a = engine_test::Packets(ours), b = engine_test::Packets(theirs);
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(4u, a.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].md5, a[i].md5) << i;
    EXPECT_NE(std::string::npos, Streams(ours).find(",0.400000,4")) << Streams(ours);
}

// The exporter writes after what a file holds: the tool replaces an output that is there, else
// readers would find the old movie first.
TEST_F(ExportTool, AnOutputThereIsReplaced) {
    const std::string out = dir.Join("again.mov");
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kJpeg) + " " + ShellQuoted(out) + " --video-path copy").status);
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kRaw) + " " + ShellQuoted(out) + " --video-path copy").status);
    EXPECT_NE(std::string::npos, Streams(out).find("rawvideo,video,")) << Streams(out);
    EXPECT_EQ(engine_test::Packets(kRaw).size(), engine_test::Packets(out).size());
}

// Fast start (off unless asked): ffprobe finds the movie atom first at the top level (plain, and
// compressed with --compress-movie) and the same packets as the export without it.
TEST_F(ExportTool, FastStartPutsTheMovieAtomFirst) {
    const std::string plain = dir.Join("plain.mov");
    ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kRaw) + " " + ShellQuoted(plain) + " --video-path copy").status);
    const std::vector<engine_test::Packet> expected = engine_test::Packets(plain);
    ASSERT_EQ(engine_test::Packets(kRaw).size(), expected.size());
    auto topLevel = [](const std::string& path) {
        const ToolRun trace = RunCommand("ffprobe -v trace " + ShellQuoted(path) + " 2>&1");
        std::string order;
        for (size_t at = trace.out.find("type:'"); at != std::string::npos; at = trace.out.find("type:'", at + 1)) {
            const size_t line = trace.out.find('\n', at);
            if (trace.out.substr(at, line - at).find("parent:'root'") != std::string::npos)
                order += trace.out.substr(at + 6, 4) + " ";
        }
        return order;
    };
    EXPECT_EQ("mdat wide mdat moov ", topLevel(plain));
    for (const char* option : {"--fast-start", "--compress-movie"}) {
        SCOPED_TRACE(option);
        const std::string out = dir.Join(std::string("fast") + option + ".mov");
        ASSERT_EQ(0, RunVistrel("export " + ShellQuoted(kRaw) + " " + ShellQuoted(out) + " --video-path copy " + option)
                         .status);
        EXPECT_EQ(0u, topLevel(out).rfind("moov ", 0)) << topLevel(out);
        const std::vector<engine_test::Packet> got = engine_test::Packets(out);
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(expected[i].pts, got[i].pts) << i;
            EXPECT_EQ(expected[i].size, got[i].size) << i;
            EXPECT_EQ(expected[i].md5, got[i].md5) << i;
        }
    }
}

TEST_F(ExportTool, Refusals) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"export " + ShellQuoted(kRaw), 2, "give IN and OUT"},
        {"export " + ShellQuoted(kRaw) + " " + ShellQuoted(dir.Join("x.mov")) + " --video-path fast", 2,
         "--video-path"},
        {"export " + ShellQuoted(kRaw) + " " + ShellQuoted(kRaw), 2, "the output is the input"},
        {"export " + ShellQuoted(kRaw) + " " + ShellQuoted(dir.Join("x.mov")) + " --track 9", 1, "no track 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(c.status, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.says)) << run.out;
    }
    EXPECT_NE(0, access(dir.Join("x.mov").c_str(), F_OK));
}

}  // namespace
