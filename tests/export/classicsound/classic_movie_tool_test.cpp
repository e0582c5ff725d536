// `vistrel export` with and without `--process-property snda=2`: under it the standard movie
// exporter hands its work to the bundle's classic-sound twin, which takes the tool's options through
// its settings container. Each case runs both ways and ffprobe reads the same streams, the same
// packets and the same sound from the two files (the standard exporter on its classic sound path);
// the copied frames are the source's, and the twin's default sound is the classic path's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/types.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kSources = VISTREL_TEST_DATA "/export/sources/";
const std::string kRaw = VISTREL_TEST_DATA "/video/raw10.mov";

std::string Streams(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels,"
                      "nb_frames,duration -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

// Every video packet's time, flags and MD5, as ffprobe reads them.
std::string VideoPackets(const std::string& path) {
    return RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts,duration,flags,data_hash "
                      "-show_data_hash md5 -of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

// The sound as ffmpeg decodes it, as its MD5 (empty without sound).
std::string SoundMd5(const std::string& path) {
    return RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) + " -map 0:a? -f md5 -").out;
}

// The file's top-level atom types in order.
std::vector<std::string> TopAtoms(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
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

class ClassicMovieTool : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    }
    // OUT from IN with the options, through the twin when classic.
    void Export(const std::string& in, const std::string& options, bool classic, const std::string& out) {
        const ToolRun run = RunVistrel(std::string(classic ? "--process-property snda=2 " : "") + "export " +
                                       ShellQuoted(in) + " " + ShellQuoted(out) + " " + options);
        ASSERT_EQ(0, run.status) << run.out;
        // The twin is there: the standard exporter does not serve itself.
        EXPECT_EQ(std::string::npos, run.out.find("could not override")) << run.out;
    }
    // The standard exporter's settings container with JPEG as the video codec.
    std::string JpegSettings() {
        const std::string dictionary = dir.Join("d.plist"), settings = dir.Join("jpeg.bin");
        EXPECT_EQ(0, RunVistrel("export --settings-only --save-settings " + ShellQuoted(dir.Join("s0.bin")) +
                                " --save-dictionary " + ShellQuoted(dictionary))
                         .status);
        std::string text;
        {
            std::ifstream in(dictionary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t key = text.find("<key>VideoCodecType</key>");
        EXPECT_NE(std::string::npos, key);
        if (key == std::string::npos) return settings;
        text.replace(text.find("<string>", key) + 8, 4, "jpeg");
        std::ofstream(dictionary) << text;
        EXPECT_EQ(0, RunVistrel("export --settings-only --dictionary " + ShellQuoted(dictionary) +
                                " --save-settings " + ShellQuoted(settings))
                         .status);
        return settings;
    }
    ScopedTempDir dir;
};

TEST_F(ClassicMovieTool, ExportsReadTheSameEitherWay) {
    const std::string jpeg = JpegSettings();
    struct Case {
        const char* name;
        std::string in;
        std::string options;
        const char* firstAtom;  // the file's first top-level atom
        bool framesCopied;      // the video packets are the source's
    } cases[] = {
        {"copy", kSources + "av2s.mov", "--video-path copy --sound-path classic", "mdat", true},
        {"fast_start", kSources + "jpeg10.mov", "--video-path copy --fast-start", "moov", true},
        {"compressed_header", kSources + "av2s.mov", "--video-path copy --sound-path classic --compress-movie",
         "moov", true},
        {"range", kSources + "av2s.mov", "--video-path copy --sound-path classic --start 0.5 --duration 1", "mdat",
         false},
        {"jpeg_classic", kRaw, "--video-path classic --settings " + ShellQuoted(jpeg), "mdat", false},
        {"jpeg_session", kRaw, "--settings " + ShellQuoted(jpeg), "mdat", false},
        {"sound_only", kSources + "pcm16_48k.mov", "--sound-path classic", "mdat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string standard = dir.Join(std::string(c.name) + ".mov");
        const std::string twin = dir.Join(std::string(c.name) + "_classic.mov");
        Export(c.in, c.options, false, standard);
        Export(c.in, c.options, true, twin);
        const std::string streams = Streams(standard);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams, Streams(twin));
        EXPECT_EQ(VideoPackets(standard), VideoPackets(twin));
        EXPECT_EQ(SoundMd5(standard), SoundMd5(twin));
        const std::vector<std::string> atoms = TopAtoms(twin);
        ASSERT_FALSE(atoms.empty());
        EXPECT_EQ(c.firstAtom, atoms[0]);
        EXPECT_EQ(TopAtoms(standard), atoms);
        if (c.framesCopied) {
            EXPECT_EQ(VideoPackets(c.in), VideoPackets(twin));
        }
        const ToolRun probe = RunVistrel("probe " + ShellQuoted(twin));
        EXPECT_EQ(0, probe.status) << probe.out;
    }
}

// The twin has no other sound path: its default is the standard exporter's classic one, where the
// standard exporter's own default (the audio converter) resamples differently.
TEST_F(ClassicMovieTool, TheTwinsSoundIsTheClassicPaths) {
    const std::string in = kSources + "pcm16_48k.mov";
    const std::string classic = dir.Join("classic.mov"), converter = dir.Join("converter.mov"),
                      twin = dir.Join("twin.mov");
    Export(in, "--sound-path classic", false, classic);
    Export(in, "", false, converter);
    Export(in, "", true, twin);
    EXPECT_EQ(SoundMd5(classic), SoundMd5(twin));
    EXPECT_NE(SoundMd5(converter), SoundMd5(twin));
}

// One track of two: the twin's sound is that track's alone, as in a movie ffmpeg made of it.
TEST_F(ClassicMovieTool, OneTrackOfTwo) {
    const std::string in = kSources + "two_tracks.mov", alone = dir.Join("alone.mov");
    RunCommand("ffmpeg -v error -y -i " + ShellQuoted(in) + " -map 0:a:1 -c copy " + ShellQuoted(alone));
    ASSERT_NE(std::string::npos, Streams(alone).find("audio,48000,1,")) << Streams(alone);
    const std::string track = dir.Join("track.mov"), whole = dir.Join("whole.mov");
    Export(in, "--track 2", true, track);
    Export(alone, "", true, whole);
    EXPECT_EQ(Streams(whole), Streams(track));
    EXPECT_EQ(SoundMd5(whole), SoundMd5(track));
}

}  // namespace
