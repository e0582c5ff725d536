// vistrel record OUT.mov --sound: a sound channel recorded in a separate process from a hand-stepped
// virtual driver and read back by ffprobe and ffmpeg, one beside a video channel; and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// A sound channel and a video channel recorded together on the hand-stepped capture clock: an
// impulse a second from the sound input driver and a pattern camera that flashes white every 30th
// frame at 30 frames a second. ffmpeg's silencedetect finds each click where the silence before it
// ends, signalstats each flash as a frame of high average luma; each click lies within 1 ms of its
// flash frame's time, through the grabbing path and the compressing device's.
TEST(RecordSoundTool, ClicksMeetTheirFlashFrames) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const struct {
        const char* video;  // --codec and the camera's format and profile
        const char* camera;
    } cases[] = {
        {"raw", "format=32,profile=dma"},
        {"2vuy", "format=uyvy422,profile=compress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        const std::string movie = dir.Join("av.mov");
        const ToolRun run = RunVistrel("record " + ShellQuoted(movie) + " --duration 2.5 --hand-stepped --video cam --codec " +
                                       c.video + " --virtual-camera " +
                                       ShellQuoted(std::string("pattern:32x16@30,name=cam,flash=30,") + c.camera) +
                                       " --sound Imp --virtual-sound-input 'classic:impulse:44100@44100/1,name=Imp,stepped=1'");
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun silence = RunCommand("ffmpeg -hide_banner -nostats -i " + ShellQuoted(movie) +
                                           " -vn -af silencedetect=n=0.1:d=0.0005 -f null - 2>&1");
        std::vector<double> clicks;
        for (size_t at = silence.out.find("silence_end: "); at != std::string::npos;
             at = silence.out.find("silence_end: ", at + 1))
            clicks.push_back(std::stod(silence.out.substr(at + 13)));
        // The last silence ends at the end of the sound, no click.
        ASSERT_EQ(clicks.size(), 3u) << silence.out;
        clicks.pop_back();
        const ToolRun stats = RunCommand("ffmpeg -hide_banner -v error -i " + ShellQuoted(movie) +
                                         " -an -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null -");
        std::vector<double> flashes;
        std::istringstream lines(stats.out);
        std::string line;
        double time = -1;
        while (std::getline(lines, line)) {
            const size_t t = line.find("pts_time:");
            if (t != std::string::npos) time = std::stod(line.substr(t + 9));
            const size_t y = line.find("YAVG=");
            if (y != std::string::npos && std::stod(line.substr(y + 5)) > 200 && time > 0.5) flashes.push_back(time);
        }
        ASSERT_EQ(flashes.size(), clicks.size()) << stats.out;
        for (size_t i = 0; i < clicks.size(); ++i) {
            EXPECT_NEAR(clicks[i], double(i + 1), 0.001);
            EXPECT_NEAR(flashes[i], clicks[i], 0.001) << "flash " << i;
        }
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
