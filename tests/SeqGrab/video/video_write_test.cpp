// The video track a recording leaves: the grabber's frame references of the channel become sample
// references with the durations the walk gives them, in batches of adjacent frames, cut at the stop
// time. The recording's movie is read back by ffprobe (packet positions and durations).
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/capture/capture_clock.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/endian.h"
#include "host/interfaces/media_types.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/tool_run.h"

namespace {

class VideoWriteTest : public SGFixture {
  protected:
    void SetUp() override {
        VYCaptureClockSetHandStepped(true);
        VYHandClockSetMicros(0);
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(VYRegisterVideoDigitizers(), kErrNone);
        SGFixture::SetUp();
        ASSERT_EQ(OpenAComponent(VYHandClockComponent(), &clock), kErrNone);
        SGGetTimeBase(grabber, &timeBase);
        SetTimeBaseMasterClock(timeBase, clock, nullptr);
        std::shared_ptr<VYVideoDevice> device;
        std::string why;
        ASSERT_EQ(VYAddVirtualCamera("pattern:64x48@30,format=32,profile=dma", &device, &why), kErrNone) << why;
        uid = device->Info().uid;
        const Rect bounds{0, 0, 48, 64};
        ASSERT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        ASSERT_EQ(SGSetGWorld(grabber, world, nullptr), kErrNone);
    }
    void TearDown() override {
        SGFixture::TearDown();
        CloseComponent(clock);
        if (world) DisposeGWorld(world);
        VYRemoveVideoDevice(uid);
        VYCaptureClockSetHandStepped(false);
    }
    // A video channel on the camera recording 'raw ' frames.
    SGChannel Video(int32_t usage) {
        SGChannel c = nullptr;
        EXPECT_EQ(SGNewChannel(grabber, kSGVideoChannelSubType, &c), kErrNone);
        if (c == nullptr) return nullptr;
        ComponentInstance d = nullptr;
        EXPECT_EQ(OpenAComponent(VYVideoDigitizerOfDevice(uid), &d), kErrNone);
        EXPECT_EQ(SGSetVideoDigitizerComponent(c, d), kErrNone);
        EXPECT_EQ(SGSetChannelUsage(c, usage), kErrNone);
        const Rect bounds{0, 0, 48, 64};
        EXPECT_EQ(SGSetChannelBounds(c, &bounds), kErrNone);
        EXPECT_EQ(SGSetVideoCompressorType(c, FourCC("raw ")), kErrNone);
        return c;
    }
    ComponentInstance clock = nullptr;
    TimeBase timeBase = nullptr;
    GWorldPtr world = nullptr;
    std::string uid;
};

TEST_F(VideoWriteTest, FrameReferencesBecomeSamplesWithTheWalksDurations) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    struct Frame {
        TimeValue time;
        int32_t gapBefore;  // unreferenced bytes written before the frame
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        TimeValue stop;
        std::vector<int> kept;  // the frames that become samples
        std::vector<int64_t> durations;
    };
    const Case cases[] = {
        {"last to the stop time", {{10, 0}, {20, 0}, {30, 0}}, 40, {0, 1, 2}, {20, 10, 11}},
        {"a borrowed unit", {{0, 0}, {0, 0}, {5, 0}}, 10, {0, 1, 2}, {1, 4, 6}},
        {"a zero duration skipped", {{10, 0}, {20, 0}, {20, 0}, {30, 0}}, 40, {0, 2, 3}, {20, 10, 11}},
        {"frames apart in the file", {{10, 0}, {20, 8}, {30, 0}}, 40, {0, 1, 2}, {20, 10, 11}},
        {"a frame at the stop time", {{10, 0}, {20, 0}, {40, 0}}, 40, {0, 1}, {20, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SGChannel c = Video(kSGUsageRecord);
        ASSERT_NE(c, nullptr);
        const std::string file = std::string(k.name) + ".mov";
        ASSERT_EQ(SetOutput(file), kErrNone);
        // The channel grabs no frame of its own: only the references made here are recorded.
        VYHandClockSetMicros(0);
        ASSERT_EQ(SGPrepare(grabber, false, true), kErrNone);
        ASSERT_EQ(SGSetChannelMaxFrames(c, 0), kErrNone);
        ASSERT_EQ(SGStartRecord(grabber), kErrNone);
        std::vector<int64_t> offsets;
        for (size_t i = 0; i < k.frames.size(); ++i) {
            std::vector<char> gap(static_cast<size_t>(k.frames[i].gapBefore), 1);
            int32_t at = 0;
            if (!gap.empty()) {
                ASSERT_EQ(SGWriteMovieData(grabber, c, gap.data(), 8, &at), kErrNone);
            }
            std::vector<char> bytes(64 * 48 * 4, static_cast<char>(i));
            wide offset{};
            SGOutput output = nullptr;
            ASSERT_EQ(SGAddExtendedMovieData(grabber, c, bytes.data(), static_cast<int32_t>(bytes.size()),
                                                      &offset, 0, k.frames[i].time, 0, &output),
                      kErrNone);
            offsets.push_back(WideToInt64(offset));
        }
        VYHandClockSetMicros(static_cast<SInt64>(k.stop) * 1000000 / 600 + 1);
        ASSERT_EQ(SGStop(grabber), kErrNone);
        const std::vector<SGProbePacket> packets = SGProbePackets(dir.Join(file), "-ignore_editlist 1");
        ASSERT_EQ(packets.size(), k.kept.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].pos, offsets[static_cast<size_t>(k.kept[i])]) << i;
            EXPECT_EQ(packets[i].size, 64 * 48 * 4) << i;
            EXPECT_EQ(packets[i].duration, k.durations[i]) << i;
        }
        SGDisposeChannel(grabber, c);
    }
}

// The channel's data source name goes with the time code as its source: ffprobe reads it as the
// track's reel name.
TEST_F(VideoWriteTest, TheTimeCodeCarriesTheDataSourceName) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    std::shared_ptr<VYVideoDevice> device;
    std::string why;
    ASSERT_EQ(VYAddVirtualCamera("pattern:64x48@30,format=32,profile=dma,timecode=00:00:10:00", &device, &why), kErrNone)
        << why;
    VYRemoveVideoDevice(uid);
    uid = device->Info().uid;
    SGChannel c = Video(kSGUsageRecord);
    ASSERT_NE(c, nullptr);
    const unsigned char name[] = "\x06reel 7";
    ASSERT_EQ(SGChannelSetDataSourceName(c, name, 0), kErrNone);
    ASSERT_EQ(SetOutput("named.mov"), kErrNone);
    VYHandClockSetMicros(0);
    ASSERT_EQ(SGStartRecord(grabber), kErrNone);
    for (SInt64 us = 0; us <= 200000; us += 1000000 / 60) {
        VYHandClockSetMicros(us);
        ASSERT_EQ(SGIdle(grabber), kErrNone);
    }
    ASSERT_EQ(SGStop(grabber), kErrNone);
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams d -show_entries stream_tags=timecode,reel_name "
                                     "-of default=nw=1 " + ShellQuoted(dir.Join("named.mov")));
    EXPECT_NE(probe.out.find("TAG:reel_name=reel 7\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("TAG:timecode=00:00:10:00\n"), std::string::npos) << probe.out;
    SGDisposeChannel(grabber, c);
}

TEST_F(VideoWriteTest, NoTrackWithoutTheRecordBit) {
    SGChannel c = Video(kSGUsagePreview);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SetOutput("preview.mov"), kErrNone);
    ASSERT_EQ(SGStartRecord(grabber), kErrNone);
    VYHandClockSetMicros(100000);
    ASSERT_EQ(SGStop(grabber), kErrNone);
    Movie movie = nullptr;
    SGGetMovie(grabber, &movie);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(GetMovieTrackCount(movie), 0);
}

// The size the first track is shown at in a movie file: its header's width and height through the
// scale of its matrix (to the nearest unit).
std::string FirstTrackSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("tkhd");
    if (at == std::string::npos || at + 88 > bytes.size()) return "";
    const auto word = [&](size_t i) { return int64_t(LoadBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + i)); };
    const int64_t a = word(at + 44), d = word(at + 60);
    return std::to_string((word(at + 80) * a + (int64_t(1) << 31)) >> 32) + "x" +
           std::to_string((word(at + 84) * d + (int64_t(1) << 31)) >> 32);
}

// ffprobe's stream lines without the side data a scaling matrix adds: each line's fields up to an
// empty one, empty lines dropped.
std::string StreamLines(const std::string& csv) {
    std::string out, line;
    for (size_t i = 0; i <= csv.size(); ++i) {
        if (i < csv.size() && csv[i] != '\n') {
            line += csv[i];
            continue;
        }
        while (!line.empty() && line.back() == ',') line.pop_back();
        if (!line.empty()) out += line + "\n";
        line.clear();
    }
    return out;
}

// The sound inside DV frames: a recording from a DV camera gets a sound track of the frames'
// sound, unless a channel of the grabber records sound ('soun' or 'audi'). Its track is shown at the
// digitizer's preferred size (square pixels, 640 x 480) unless another channel has bounds.
TEST_F(VideoWriteTest, DVFramesCarryTheirSoundUnlessAChannelRecordsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    std::shared_ptr<VYVideoDevice> device;
    std::string why;
    ASSERT_EQ(VYAddVirtualCamera("dv:" + std::string(VISTREL_TEST_DATA) + "/capture/ntsc.dv,profile=compress", &device, &why),
              kErrNone)
        << why;
    VYRemoveVideoDevice(uid);
    uid = device->Info().uid;
    for (const OSType sound : {OSType(0), kSGSoundChannelSubType, kSGAudioChannelSubType}) {
        SCOPED_TRACE(sound ? FourCCString(sound) : "no sound channel");
        RegisteredSGTestChannel soundComponent(kSGTestManufacturer, sound ? sound : FourCC("tsnd"));
        SGChannel other = nullptr;
        if (sound) {
            ASSERT_EQ(SGNewChannelFromComponent(grabber, &other, soundComponent.component), kErrNone);
        }
        SGChannel c = nullptr;
        ASSERT_EQ(SGNewChannel(grabber, kSGVideoChannelSubType, &c), kErrNone);
        ComponentInstance d = nullptr;
        ASSERT_EQ(OpenAComponent(VYVideoDigitizerOfDevice(uid), &d), kErrNone);
        ASSERT_EQ(SGSetVideoDigitizerComponent(c, d), kErrNone);
        ASSERT_EQ(SGSetChannelUsage(c, kSGUsageRecord), kErrNone);
        const Rect bounds{0, 0, 480, 720};
        ASSERT_EQ(SGSetChannelBounds(c, &bounds), kErrNone);
        const std::string file = "dv" + std::to_string(sound) + ".mov";
        ASSERT_EQ(SetOutput(file), kErrNone);
        VYHandClockSetMicros(0);
        ASSERT_EQ(SGStartRecord(grabber), kErrNone);
        for (SInt64 us = 0; us <= 60000; us += 1000000 / 60) {
            VYHandClockSetMicros(us);
            ASSERT_EQ(SGIdle(grabber), kErrNone);
        }
        ASSERT_EQ(SGStop(grabber), kErrNone);
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 " +
                                         ShellQuoted(dir.Join(file)));
        EXPECT_EQ(StreamLines(probe.out), sound ? "dvc \n" : "dvc \ndvca\n");
        EXPECT_EQ(FirstTrackSize(dir.Join(file)), "640x480");
        SGDisposeChannel(grabber, c);
        if (other) SGDisposeChannel(grabber, other);
    }
    // Another channel with bounds (information flag 1) keeps the channel's own size.
    SGTestChannelState* state = nullptr;
    SGChannel visual = AddChannel(&state);
    ASSERT_NE(visual, nullptr);
    state->info = 1;
    SGChannel c = nullptr;
    ASSERT_EQ(SGNewChannel(grabber, kSGVideoChannelSubType, &c), kErrNone);
    ComponentInstance d = nullptr;
    ASSERT_EQ(OpenAComponent(VYVideoDigitizerOfDevice(uid), &d), kErrNone);
    ASSERT_EQ(SGSetVideoDigitizerComponent(c, d), kErrNone);
    ASSERT_EQ(SGSetChannelUsage(c, kSGUsageRecord), kErrNone);
    const Rect bounds{0, 0, 480, 720};
    ASSERT_EQ(SGSetChannelBounds(c, &bounds), kErrNone);
    ASSERT_EQ(SetOutput("bounds.mov"), kErrNone);
    VYHandClockSetMicros(0);
    ASSERT_EQ(SGStartRecord(grabber), kErrNone);
    for (SInt64 us = 0; us <= 60000; us += 1000000 / 60) {
        VYHandClockSetMicros(us);
        ASSERT_EQ(SGIdle(grabber), kErrNone);
    }
    ASSERT_EQ(SGStop(grabber), kErrNone);
    EXPECT_EQ(FirstTrackSize(dir.Join("bounds.mov")), "720x480");
    SGDisposeChannel(grabber, c);
}

// The frames' sound as the walk rewrites the references: one sample each, lasting the frame's count
// from the cycle, one more every 301st frame of unlocked 44.1 kHz NTSC, the count of its length for a
// short frame, and a gap (in 64 bits: an hour at 30000 times the movie's 600 passes 2^31) for a frame
// that stands for lost ones.
TEST(VideoDVSound, FixUpGivesEachFrameItsSoundAndRecordsGaps) {
    const auto run = [](SGVideoDVSound s, const std::vector<int32_t>& durations) {
        std::vector<uint8_t> refs(durations.size() * kSTSampleReference64Size);
        for (size_t i = 0; i < durations.size(); ++i)
            STStoreSampleReference64(refs.data(), i, {int64_t(i) * 120000, 120000, durations[i], 1, 1});
        SGVideoFixUpSamples(&s, static_cast<int32_t>(durations.size()), refs.data());
        std::vector<int32_t> samples;
        for (size_t i = 0; i < durations.size(); ++i) {
            const STSampleReference r = STLoadSampleReference64(refs.data(), i);
            EXPECT_EQ(r.numberOfSamples, 1u);
            EXPECT_EQ(r.dataOffset, int64_t(i) * 120000);
            EXPECT_EQ(r.dataSize, 120000u);
            samples.push_back(r.durationPerSample);
        }
        return std::make_pair(samples, s);
    };
    // 44.1 kHz unlocked NTSC at 600: frames 301 and 602 carry one sample more; locked, or at 48 kHz, none.
    SGVideoDVSound unlocked;
    unlocked.ntsc = true;
    unlocked.cycle = {1471};
    unlocked.sampleRate = 44100;
    unlocked.channelScale = unlocked.movieScale = 600;
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        SGVideoDVSound s = unlocked;
        s.locked = locked;
        const auto [samples, after] = run(s, std::vector<int32_t>(602, 20));
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(samples[i], !locked && (i == 300 || i == 601) ? 1472 : 1471) << i;
        EXPECT_TRUE(after.gaps.empty());
        EXPECT_EQ(after.accumulated, 602 * 20);
    }
    // 48 kHz NTSC at the channel's 30000: the cycle walked from its place and wrapped; a short
    // frame has the sound of its length; a frame of three (two lost, an hour in) leaves a gap after one.
    SGVideoDVSound s;
    s.ntsc = s.locked = true;
    s.cycle = {1600, 1602, 1602, 1602, 1602};
    s.position = 3;
    s.sampleRate = 48000;
    s.channelScale = 30000;
    s.movieScale = 600;
    const auto [samples, after] = run(s, {1001, 1001, 1001, 500, 1001});
    EXPECT_EQ(samples, (std::vector<int32_t>{1602, 1602, 1600, 800, 1602}));
    EXPECT_TRUE(after.gaps.empty());
    s.accumulated = int64_t(3600) * 30000;
    const auto [lost, gapped] = run(s, {3003});
    EXPECT_EQ(lost, (std::vector<int32_t>{1602}));
    ASSERT_EQ(gapped.gaps.size(), 1u);
    EXPECT_EQ(gapped.gaps[0], (std::pair<int64_t, int64_t>{(int64_t(3600) * 30000 + 1001) * 600 / 30000, 2002 * 600 / 30000}));
    // The first frame's gap starts at 0.
    s.accumulated = 0;
    EXPECT_EQ(run(s, {3003}).second.gaps[0].first, 0);
}

}  // namespace
