// The video track a recording leaves: the grabber's frame references of the channel become sample
// references with the durations the walk gives them, in batches of adjacent frames, cut at the stop
// time. The recording's movie is read back by ffprobe (packet positions and durations).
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

}  // namespace
