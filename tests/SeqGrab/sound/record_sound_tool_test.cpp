// vistrel record OUT.mov --sound: a sound channel recorded in a separate process from a hand-stepped
// virtual driver and read back by ffprobe and ffmpeg; and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

TEST(RecordSoundTool, SoundChannelRecordedFromTheInputNamed) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* options;
        const char* stream;  // ffprobe's codec, rate and channels
        int frames;          // whole device buffers of 64 frames in 2 s
    } const cases[] = {
        // The second input of the driver named, 16-bit stereo IMA 4:1 (a packet a device buffer).
        {"--sound Desk:Line --sound-codec ima4", "adpcm_ima_qt,22050,2", 44096},
        // 8-bit mono at a rate the driver offers.
        {"--sound 1 --sample-size 8 --channels 1 --rate 11025", "pcm_u8,11025,1", 22016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string movie = dir.Join("sound.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 2 --hand-stepped " + c.options +
                                       " --virtual-sound-input 'classic:tone:440@22050/2,name=Desk,sources=Mic|Line,"
                                       "rates=22050|11025,stepped=1,buffer=64'");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("from \"Desk\""), std::string::npos) << run.out;
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                         "-of csv=p=0 " + ShellQuoted(movie));
        ASSERT_EQ(probe.out.rfind(std::string(c.stream) + ",", 0), 0u) << probe.out;
        // The track's edit, in the movie's time scale of 600, may end a few frames before the media.
        EXPECT_NEAR(std::stoi(probe.out.substr(std::string(c.stream).size() + 1)), c.frames, 20) << probe.out;
        const ToolRun decode = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -f null -");
        EXPECT_EQ(decode.status, 0) << decode.out;
    }
}

TEST(RecordSoundTool, Refusals) {
    ScopedTempDir dir;
    const std::string movie = dir.Join("no.mov");
    struct Case {
        const char* args;
        int status;
        const char* says;
    } const cases[] = {
        {" --duration 1 --sound Nothing", 1, "no sound input Nothing: -221"},
        {" --duration 1 --sound 1:Nope --virtual-sound-input classic:silence@8000/1", 1, "no sound input 1:Nope"},
        {" --duration 1 --rate 8000", 2, "--rate goes with --sound"},
        {" --duration 1 --sound 1 --sound-codec mp3 --virtual-sound-input classic:silence@8000/1", 2,
         "--sound-codec is raw, twos, sowt, ima4, ulaw or alaw"},
        {" --duration 1 --sound 1 --sample-size 12 --virtual-sound-input classic:silence@8000/1", 2,
         "--sample-size is 8 or 16"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
        EXPECT_FALSE(std::filesystem::exists(movie)) << c.args;
    }
}

}  // namespace
