// The video input layer: virtual cameras on the hand-stepped capture clock, the pattern's counter,
// raw-file cameras against ffmpeg's MD5 of every frame, the stream's queue, drops and format changes,
// the text form and the device list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/capture/capture_clock.h"
#include "host/capture/video_input.h"
#include "host/capture/virtual_camera.h"
#include "host/core/md5.h"
#include "host/movies/hand_clock.h"

namespace {

// VISTREL_TEST_DATA is a string macro supplied by the build. Only the raw-file tests read from
// this folder; the other cameras draw their own pictures.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// The MD5 column of an ffmpeg framemd5 report, frame by frame.
std::vector<std::string> FrameMD5s(const std::string& path) {
    // A report that cannot be opened yields an empty list rather than an error, so the caller has
    // to check the count before using it.
    std::ifstream in(path);
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Skips the last comma and the single space after it, so a line ending in ", 0f3a" gives
        // "0f3a".
        md5s.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5s;
}

// When frame k of a stream started at `start` is due, for an interval num/den seconds.
SInt64 Due(SInt64 start, SInt64 k, uint32_t num, uint32_t den) {
    // Multiplies before dividing and counts from the start each time, so the lost fraction never
    // adds up. At 1001/30000, frames 1, 2 and 3 fall 33366, 66733 and 100100 microseconds after
    // the start.
    return start + k * SInt64(num) * 1000000 / SInt64(den);
}

// Steps the capture clock to `when` (never back).
void StepTo(SInt64 when) {
    SInt64 now = VYHandClockMicros();
    if (when > now) VYCaptureClockStep(when - now);
}

// The hand-stepped setting outlives a single test, so TearDown turns it off even after a failed
// assertion. The cameras are locals of the test body and are gone by then.
struct HandStepped : ::testing::Test {
    void SetUp() override { VYCaptureClockSetHandStepped(true); }
    void TearDown() override { VYCaptureClockSetHandStepped(false); }
};

// ASSERT macros cannot be used in a function that returns a value, so a failure here is only
// recorded and the pointer may come back null. Callers assert on it before use.
std::shared_ptr<VYVideoDevice> Make(const std::string& text) {
    std::shared_ptr<VYVideoDevice> d;
    std::string why;
    EXPECT_EQ(VYMakeVirtualCamera(text, &d, &why), kErrNone) << text << ": " << why;
    return d;
}

// The process id in the name keeps test processes running at the same time from writing over each
// other's file.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

// ---- The pattern ----------------------------------------------------------------------------------

TEST(CapturePattern, CounterReadsBackInEveryFormatAndSize) {
    const OSType formats[] = {32, 24, 16, 40, FourCC("2vuy"), FourCC("yuvs"), FourCC("BGRA"), FourCC("RGBA"),
                              FourCC("ABGR")};
    // Odd widths and very small frames are mixed with ordinary ones, because the counter has to
    // fit and read back in each of them.
    const std::pair<int32_t, int32_t> sizes[] = {{320, 240}, {33, 17}, {1920, 1080}, {7, 40}, {257, 9}};
    // The last two values need the top bit of the 32-bit counter, which a signed or shortened
    // counter would lose.
    const SInt64 indices[] = {0, 1, 12345, 0x80000001LL, 0xFFFFFFFFLL};
    for (OSType f : formats) {
        for (auto [w, h] : sizes) {
            // The three extra bytes make drawing and reading step by rowBytes; code that worked
            // out the stride from the width would drift further off with each row.
            int32_t rowBytes = VYVideoRowBytes(f, w) + 3;  // rows longer than the pixels
            std::vector<uint8_t> frame(size_t(rowBytes) * size_t(h));
            for (SInt64 index : indices) {
                // With a flash interval of 1 every index is a multiple, so each of those frames is
                // a flash and the counter must still be readable on it.
                for (int flash : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "format " << f << " " << w << "x" << h << " index " << index
                                                    << " flash " << flash);
                    ASSERT_EQ(VYDrawCapturePattern({f, w, h, {1, 30}}, index, flash, frame.data(), rowBytes), kErrNone);
                    uint32_t read = 0;
                    ASSERT_TRUE(VYReadCapturePatternIndex(f, w, h, frame.data(), rowBytes, &read));
                    EXPECT_EQ(read, uint32_t(index));
                }
            }
        }
    }
}

// Draws frames 10, 11 and 12 with a flash every 5 frames: the first must be white in the far
// corner, the other two must show a ramp, and a different one each time.
TEST(CapturePattern, FlashFramesAreWhiteBesideTheCounterAndTheGradientMoves) {
    const VYVideoMode mode{32, 320, 240, {1, 30}};
    std::vector<uint8_t> a(320 * 4 * 240), b(a.size());
    ASSERT_EQ(VYDrawCapturePattern(mode, 10, 5, a.data(), 320 * 4), kErrNone);  // 10 is a multiple of 5
    const uint8_t* last = &a[(239 * 320 + 319) * 4];
    // The AND is 255 only if all three bytes are 255. Byte 0 of the pixel is left out of the
    // check.
    EXPECT_EQ(last[1] & last[2] & last[3], 255);
    ASSERT_EQ(VYDrawCapturePattern(mode, 11, 5, b.data(), 320 * 4), kErrNone);
    // The bottom row is used for comparison. The pointer stays good because only buffer a is
    // redrawn below.
    const uint8_t* row = &b[239 * 320 * 4];
    EXPECT_NE(row[319 * 4 + 1], 255);  // the ramp, not a flash
    // Neither 11 nor 12 is a multiple of 5, so a difference between the rows comes from the moving
    // ramp and not from a flash.
    ASSERT_EQ(VYDrawCapturePattern(mode, 12, 5, a.data(), 320 * 4), kErrNone);
    EXPECT_NE(std::memcmp(&a[239 * 320 * 4], row, 320 * 4), 0) << "the gradient stood still";
}

TEST(CapturePattern, RefusesWhatItCannotDraw) {
    std::vector<uint8_t> buf(64 * 64 * 4);
    EXPECT_EQ(VYDrawCapturePattern({FourCC("y420"), 16, 16, {1, 30}}, 0, 0, buf.data(), 64), kErrParam);
    // Sixteen pixels of four bytes need 64 bytes, so 63 is one too few. The other calls pass 64 so
    // that only their own fault can cause the refusal.
    EXPECT_EQ(VYDrawCapturePattern({32, 16, 16, {1, 30}}, 0, 0, buf.data(), 63), kErrParam);  // short rows
    EXPECT_EQ(VYDrawCapturePattern({32, 16, 16, {1, 30}}, 0, 0, nullptr, 64), kErrParam);
    uint32_t index = 0;
    EXPECT_FALSE(VYReadCapturePatternIndex(32, 16, 1, buf.data(), 64, &index));  // the blocks do not fit
}

// ---- Raw-file cameras against ffmpeg -------------------------------------------------------------

struct RawCase {
    // The name is the stem of both the .raw file and its .framemd5 report. Raw data carries no
    // header, so the format and size here must match how the file was written.
    const char* name;
    const char* pixFmt;
    int32_t width, height;
};
constexpr RawCase kRawCases[] = {
    {"uyvy422_320x240", "uyvy422", 320, 240},
    {"uyvy422_32x16", "uyvy422", 32, 16},
    {"argb_33x17", "argb", 33, 17},
};

// Plays each file once and then looped, checking that a frame is refused one microsecond early and
// delivered on time with the right bytes.
TEST_F(HandStepped, RawFileFramesEqualFFmpegsAtExactTimesThenLoopOrEnd) {
    for (const RawCase& c : kRawCases) {
        for (bool loop : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (loop ? " loop" : ""));
            std::vector<std::string> md5s = FrameMD5s(kData + c.name + ".framemd5");
            // Stops here if the report is missing or too short; the modulo further down would
            // otherwise divide by zero.
            ASSERT_GE(md5s.size(), 3u);
            std::string desc = "file:" + kData + c.name + ".raw," + c.pixFmt + "," + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + "@30000/1001" + (loop ? ",loop" : "");
            auto cam = Make(desc);
            ASSERT_TRUE(cam);
            EXPECT_FALSE(cam->Info().inputs[0].live);
            // The hand clock moves only when stepped, so this reading is also the moment the
            // stream starts and the base for the due times below.
            SInt64 start = VYHandClockMicros();
            ASSERT_EQ(cam->StartStream({}), kErrNone);
            // The looping camera is played through twice, so the step from the last frame back to
            // the first is checked as well.
            const SInt64 total = SInt64(md5s.size()) * (loop ? 2 : 1);
            for (SInt64 k = 0; k < total; ++k) {
                VYVideoFrame f;
                if (k > 0) {
                    // For frame 1 this is 33365 microseconds after the start, where nothing may be
                    // ready; one microsecond later the frame must be there. Frame 0 is due at the
                    // start itself and needs no step.
                    StepTo(Due(start, k, 1001, 30000) - 1);
                    EXPECT_EQ(cam->ReadFrame(&f), kErrNotAvailableYet) << "frame " << k << " came early";
                    StepTo(Due(start, k, 1001, 30000));
                }
                ASSERT_EQ(cam->ReadFrame(&f), kErrNone) << "frame " << k;
                EXPECT_EQ(f.index, k);
                EXPECT_EQ(f.hostTime, Due(start, k, 1001, 30000));
                // Device time counts ticks of 1/30000 second and is exact, while hostTime is cut
                // to whole microseconds: frame 1 is 1001 ticks but 33366 microseconds.
                EXPECT_EQ(f.deviceTime, k * 1001);
                EXPECT_EQ(f.timeScale, 30000u);
                EXPECT_EQ(f.rowBytes, VYVideoRowBytes(f.mode.format, c.width));
                // On the second pass the index keeps counting up while the modulo goes back to the
                // first checksum.
                EXPECT_EQ(MD5::Hex(f.data, f.size), md5s[size_t(k) % md5s.size()]) << "frame " << k;
                ASSERT_EQ(cam->ReleaseFrame(f), kErrNone);
            }
            // Well past the last frame checked, a looping file still has frames to give, while the
            // other reports its end instead of "not yet".
            StepTo(Due(start, total + 5, 1001, 30000));
            VYVideoFrame f;
            EXPECT_EQ(cam->ReadFrame(&f), loop ? kErrNone : kErrEOF);
            EXPECT_EQ(cam->StopStream(), kErrNone);
        }
    }
}

TEST_F(HandStepped, ShortRawFilesNeverDeliverAShortFrame) {
    std::ifstream in(kData + "argb_33x17.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One frame is 33 * 17 * 4 = 2244 bytes.
    const size_t frame = 33 * 17 * 4;
    ASSERT_GE(bytes.size(), 2 * frame);
    std::string path = TempPath("short.raw");
    {
        std::ofstream out(path, std::ios::binary);
        // Writes 3366 bytes. The enclosing block closes the file, and so flushes it, before the
        // camera opens it.
        out.write(bytes.data(), std::streamsize(frame + frame / 2));  // one frame and a half
    }
    auto cam = Make("file:" + path + ",argb,33x17@30");
    ASSERT_TRUE(cam);
    SInt64 start = VYHandClockMicros();
    ASSERT_EQ(cam->StartStream({}), kErrNone);
    // Frames 0 to 3 would be due by now, but the file holds only one whole frame, so the second
    // read must report the end and not a half-filled picture.
    StepTo(Due(start, 3, 1, 30));
    VYVideoFrame f;
    ASSERT_EQ(cam->ReadFrame(&f), kErrNone);
    EXPECT_EQ(f.size, frame);
    EXPECT_EQ(cam->ReadFrame(&f), kErrEOF);
    EXPECT_EQ(cam->ReadFrame(&f), kErrEOF);  // and stays ended

    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // One byte less than a frame: with no whole frame to show, making the camera already
        // fails, and with a different error from that for a missing file.
        out.write(bytes.data(), std::streamsize(frame - 1));
    }
    std::shared_ptr<VYVideoDevice> none;
    EXPECT_EQ(VYMakeVirtualCamera("file:" + path + ",argb,33x17@30", &none), kErrEOF);
    EXPECT_EQ(VYMakeVirtualCamera("file:" + path + ".missing,argb,33x17@30", &none), kErrFileNotFound);
    std::remove(path.c_str());
}

// ---- Streams on the capture clock ------------------------------------------------------------------

TEST_F(HandStepped, TwoCamerasSteppedTogetherStayInStep) {
    auto a = Make("pattern:64x8@30000/1001,format=2vuy");
    auto b = Make("pattern:33x17@30000/1001,format=32");
    ASSERT_TRUE(a && b);
    // A step is below 100000 microseconds and a frame lasts about 33367, so at most three frames
    // come due between drains. Eight places are enough, and no frame may be dropped.
    ASSERT_EQ(a->StartStream({8}), kErrNone);
    ASSERT_EQ(b->StartStream({8}), kErrNone);
    SInt64 seen = 0;
    uint32_t step = 12345;
    while (seen < 10000) {
        // A fixed seed and wrapping unsigned arithmetic give the same steps on each run. The first
        // is 84438 microseconds, which makes frames 0, 1 and 2 due.
        step = step * 1103515245u + 12345u;  // steps of 0 to about 3 frames, mixed
        VYCaptureClockStep(SInt64(step >> 8) % 100000);
        for (;;) {
            VYVideoFrame fa, fb;
            VYStatus sa = a->ReadFrame(&fa), sb = b->ReadFrame(&fb);
            // Both cameras are read before either result is acted on, so one having a frame while
            // the other has none fails here.
            ASSERT_EQ(sa, sb) << "after frame " << seen;
            if (sa != kErrNone) break;
            ASSERT_EQ(fa.index, seen);
            ASSERT_EQ(fb.index, seen);
            ASSERT_EQ(fa.hostTime, fb.hostTime);
            uint32_t ia = 0, ib = 0;
            ASSERT_TRUE(VYReadCapturePatternIndex(fa.mode.format, 64, 8, fa.data, fa.rowBytes, &ia));
            ASSERT_TRUE(VYReadCapturePatternIndex(fb.mode.format, 33, 17, fb.data, fb.rowBytes, &ib));
            ASSERT_EQ(ia, uint32_t(seen));
            ASSERT_EQ(ib, uint32_t(seen));
            a->ReleaseFrame(fa);
            b->ReleaseFrame(fb);
            ++seen;
        }
    }
    EXPECT_EQ(a->Counts().dropped, 0);
    EXPECT_EQ(b->Counts().dropped, 0);
}

// Follows a two-buffer queue through overflow, frames held by the caller, release, stop and
// restart.
TEST_F(HandStepped, FullQueuesDropTheNewFramesAndCountThem) {
    auto cam = Make("pattern:32x8@25,format=32");
    ASSERT_TRUE(cam);
    SInt64 start = VYHandClockMicros();
    ASSERT_EQ(cam->StartStream({2}), kErrNone);
    StepTo(Due(start, 4, 1, 25));  // frames 0-4 due, room for two
    VYVideoStreamCounts c = cam->Counts();
    // The count of frames made includes the dropped ones: 5 made = 3 dropped + 2 queued.
    EXPECT_EQ(c.made, 5);
    EXPECT_EQ(c.dropped, 3);
    EXPECT_EQ(c.queued, 2);
    VYVideoFrame f0, f1, f2;
    ASSERT_EQ(cam->ReadFrame(&f0), kErrNone);
    ASSERT_EQ(cam->ReadFrame(&f1), kErrNone);
    EXPECT_EQ(f0.index, 0);
    EXPECT_EQ(f1.index, 1);
    // Both buffers held by the caller: the next frame is dropped too.
    StepTo(Due(start, 5, 1, 25));
    EXPECT_EQ(cam->ReadFrame(&f2), kErrNotAvailableYet);
    EXPECT_EQ(cam->Counts().dropped, 4);
    // Released out of order; the frame after is made into the freed buffer.
    ASSERT_EQ(cam->ReleaseFrame(f1), kErrNone);
    // A frame can be given back only once; the second release is refused.
    EXPECT_EQ(cam->ReleaseFrame(f1), kErrParam);
    StepTo(Due(start, 6, 1, 25));
    ASSERT_EQ(cam->ReadFrame(&f2), kErrNone);
    // Dropped frames use up their numbers, so the index jumps from 1 to 6 and the reader can see
    // the gap.
    EXPECT_EQ(f2.index, 6);
    EXPECT_EQ(f2.buffer, f1.buffer);
    uint32_t read = 0;
    // f0 has not been released, so its buffer must still show counter 0 although newer frames have
    // been made since.
    ASSERT_TRUE(VYReadCapturePatternIndex(32, 32, 8, f0.data, f0.rowBytes, &read));
    EXPECT_EQ(read, 0u) << "a held frame was overwritten";
    ASSERT_EQ(cam->StopStream(), kErrNone);
    EXPECT_EQ(cam->ReadFrame(&f2), kErrStateForbids);
    // Depths of 0 and 65 are refused without starting anything, which is why the default start
    // after them succeeds. A second start on a running stream is then refused.
    EXPECT_EQ(cam->StartStream({0}), kErrParam);
    EXPECT_EQ(cam->StartStream({65}), kErrParam);
    ASSERT_EQ(cam->StartStream({}), kErrNone);
    EXPECT_EQ(cam->StartStream({}), kErrStateForbids);
}

TEST_F(HandStepped, AModeChangeWhileStreamingIsReportedOnceThenTheNewFormatFollows) {
    auto cam = Make("pattern:64x48@30,format=yuvs");
    ASSERT_TRUE(cam);
    ASSERT_GE(cam->Info().modes.size(), 2u);
    SInt64 start = VYHandClockMicros();
    ASSERT_EQ(cam->StartStream({}), kErrNone);
    // At 66666 microseconds frames 0, 1 and 2 are waiting in the old mode.
    StepTo(Due(start, 2, 1, 30));
    ASSERT_EQ(cam->SelectMode(1), kErrNone);
    EXPECT_EQ(cam->Counts().queued, 1);  // the old mode's three dropped, the new mode's first due
    VYVideoFrame f;
    // This read only announces the change and delivers no frame; the next one returns the first
    // picture in the new mode.
    EXPECT_EQ(cam->ReadFrame(&f), kErrDigitizerFormatChanged);
    ASSERT_EQ(cam->ReadFrame(&f), kErrNone);  // due at the change
    EXPECT_EQ(f.mode.width, cam->Info().modes[1].width);
    // Numbering runs on across the change: 0 to 2 were thrown away with the old mode, so the new
    // mode begins at 3. Its time is the moment of the change, not the old mode's next due time.
    EXPECT_EQ(f.index, 3);
    EXPECT_EQ(f.hostTime, Due(start, 2, 1, 30));
    EXPECT_EQ(f.size, size_t(VYVideoRowBytes(f.mode.format, f.mode.width)) * size_t(f.mode.height));
    EXPECT_EQ(cam->SelectMode(9), kErrParam);
    EXPECT_EQ(cam->SelectInput(1), kErrParam);  // one input
}

// Does without the fixture because each camera names its own clock in its text, and the general
// setting is switched off first to show that this is enough.
TEST(CaptureClock, StepMovesTheHandClockAndOnlyHandSteppedStreams) {
    VYCaptureClockSetHandStepped(false);
    auto freeCam = Make("pattern:32x8@30,clock=free");
    auto handCam = Make("pattern:32x8@30,clock=hand");
    ASSERT_TRUE(freeCam && handCam);
    ASSERT_EQ(handCam->StartStream({8}), kErrNone);
    ASSERT_EQ(freeCam->StartStream({8}), kErrNone);
    SInt64 before = VYHandClockMicros();
    VYCaptureClockStep(100000);  // three frames of the hand-stepped camera
    EXPECT_EQ(VYHandClockMicros(), before + 100000);
    // Frames fall due at 0, 33333, 66666 and 100000 microseconds, so the one at the start makes
    // four.
    EXPECT_EQ(handCam->Counts().made, 4);
    VYVideoFrame f;
    // Only frame 0 is checked here, since how many more the free-running camera has made depends
    // on how fast the test runs.
    EXPECT_EQ(freeCam->ReadFrame(&f), kErrNone);  // frame 0 is due when the stream starts
    EXPECT_EQ(f.index, 0);
}

// ---- The text form, devices and the list ---------------------------------------------------------------

TEST(VirtualCameraSpec, ReadsTheFormsAndRefusesTheRest) {
    VYVirtualCameraDescription s;
    ASSERT_EQ(VYParseVirtualCamera("pattern:1280x720@30000/1001,format=2vuy,profile=dma,inputs=2,flash=30,"
                                       "timecode=01:00:00;00",
                                       &s),
              kErrNone);
    EXPECT_EQ(s.mode.width, 1280);
    EXPECT_EQ(s.mode.height, 720);
    // The text gives frames per second and the mode stores seconds per frame, so 30000/1001 comes
    // back turned over as 1001/30000.
    EXPECT_EQ(s.mode.interval.numerator, 1001u);
    EXPECT_EQ(s.mode.interval.denominator, 30000u);
    EXPECT_EQ(s.mode.format, FourCC("2vuy"));
    EXPECT_EQ(s.profile, "dma");
    EXPECT_EQ(s.inputs, 2);
    EXPECT_EQ(s.flashEvery, 30);
    EXPECT_EQ(s.timecode, "01:00:00;00");
    ASSERT_EQ(VYParseVirtualCamera("file:/x/y.raw,uyvy422,320x240@30", &s), kErrNone);
    EXPECT_EQ(s.kind, VYVirtualCameraKind::rawFile);
    EXPECT_EQ(s.path, "/x/y.raw");
    EXPECT_EQ(s.mode.interval.numerator, 1u);
    EXPECT_EQ(s.mode.interval.denominator, 30u);
    // A pattern may leave out its size and rate, whereas the file forms without a size or pixel
    // format are refused below.
    ASSERT_EQ(VYParseVirtualCamera("pattern:format=32", &s), kErrNone);
    EXPECT_EQ(s.mode.format, 32u);

    // Each entry is meant to break a single rule, such as a zero rate, 61 minutes in a timecode or
    // an unknown key, so a wrongly accepted one points to the check concerned.
    const char* refused[] = {
        "",
        "camera:640x480",
        "pattern:0x480",
        "pattern:16385x2",
        "pattern:640x480@0",
        "pattern:640x480@30/0",
        "pattern:640x480@2000000",
        "pattern:640x480@x",
        "pattern:640x480,format=y420",  // planar
        "pattern:640x480,format=jpeg",
        "pattern:640x480,profile=nosuch",
        "pattern:640x480,inputs=0",
        "pattern:640x480,inputs=9",
        "pattern:640x480,flash=0",
        "pattern:640x480,clock=wall",
        "pattern:640x480,timecode=1:00:00:00",
        "pattern:640x480,timecode=01:61:00:00",
        "pattern:640x480,colour=red",
        "file:",
        "file:/x.raw,320x240@30",  // no pixel format
        "file:/x.raw,uyvy422",     // no size
    };
    for (const char* text : refused) {
        std::string why;
        EXPECT_EQ(VYParseVirtualCamera(text, &s, &why), kErrParam) << text;
        // A refusal must also give a reason in words; Make prints it when a test's camera text is
        // rejected.
        EXPECT_FALSE(why.empty()) << text;
    }
}

TEST(VirtualCamera, DescribesItselfFromItsProfile) {
    auto cam = Make("pattern:320x240@25,format=32,profile=iidc,inputs=3,sound=virtual-audio:1,name=Bench");
    ASSERT_TRUE(cam);
    const VYVideoDeviceInfo& info = cam->Info();
    EXPECT_EQ(info.name, "Bench");
    EXPECT_EQ(info.profile.subtype, FourCC("iidc"));
    EXPECT_EQ(info.profile.manufacturer, FourCC("brnk"));
    EXPECT_EQ(info.soundInput, "virtual-audio:1");
    ASSERT_EQ(info.inputs.size(), 3u);
    EXPECT_EQ(info.inputs[1].format, 1);
    EXPECT_TRUE(info.inputs[2].live);
    EXPECT_EQ(cam->SelectInput(2), kErrNone);
    EXPECT_EQ(cam->CurrentInput(), 2);
    // Adjustments keep their values; features keep to their ranges and capabilities.
    uint16_t v = 0;
    ASSERT_EQ(cam->GetControl(VYVideoControlKind::contrast, &v), kErrNone);
    EXPECT_EQ(v, 0x8000);
    ASSERT_EQ(cam->SetControl(VYVideoControlKind::contrast, 0x1234), kErrNone);
    ASSERT_EQ(cam->GetControl(VYVideoControlKind::contrast, &v), kErrNone);
    EXPECT_EQ(v, 0x1234);
    VYVideoFeature gain;
    ASSERT_EQ(cam->GetFeature(FourCC("gain"), &gain), kErrNone);
    EXPECT_EQ(gain.group, kVYFeatureGroupImage);
    // One above the reported maximum is the nearest value that must be refused.
    gain.rawValue = gain.rawMaximum + 1;
    EXPECT_EQ(cam->SetFeature(FourCC("gain"), gain), kErrParam);
    // The value is now within range, so the next refusal can only come from the state.
    gain.rawValue = 7;
    gain.state = kVYFeatureOnePush;  // gain cannot push once
    EXPECT_EQ(cam->SetFeature(FourCC("gain"), gain), kErrParam);
    gain.state = kVYFeatureAuto;
    ASSERT_EQ(cam->SetFeature(FourCC("gain"), gain), kErrNone);
    ASSERT_EQ(cam->GetFeature(FourCC("gain"), &gain), kErrNone);
    EXPECT_EQ(gain.rawValue, 7);
    EXPECT_EQ(cam->GetFeature(FourCC("zoom"), &gain), kErrFeatureUnsupported);

    // A second camera with no profile or name gets the plain defaults, and its identifiers must
    // differ from those of the first, which still exists.
    auto plain = Make("pattern:32x8");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->Info().features.empty());
    EXPECT_EQ(plain->Info().profile.subtype, FourCC("vvid"));
    EXPECT_NE(plain->Info().deviceID, info.deviceID);
    EXPECT_NE(plain->Info().uid, info.uid);
    EXPECT_EQ(VYFindVideoProfile("kvd1")->subtype, FourCC("kvd1"));
    EXPECT_EQ(VYFindVideoProfile("kvd4")->subtype, FourCC("kvd4"));
    // The name used for the lookup need not be the subtype: "ati" finds B829, while the kvd names
    // match theirs.
    EXPECT_EQ(VYFindVideoProfile("ati")->manufacturer, FourCC("ATI "));
    EXPECT_EQ(VYFindVideoProfile("ati")->subtype, FourCC("B829"));
    EXPECT_EQ(VYFindVideoProfile("async")->majorVersion, 2);
    EXPECT_EQ(VYFindVideoProfile("hidden")->deviceFlags, kVYDeviceFlagHide);
}

// Adds and removes one camera while a listener records each call, and shows that refused requests
// are not announced.
TEST(VideoDeviceList, AddsFindsAndRemovesWithListeners) {
    struct Seen {
        std::vector<std::pair<std::string, bool>> calls;
    } seen;
    // The lambda captures nothing, so the record it writes to is passed through refCon. That
    // record is a local and must outlive the registration.
    int token = VYAddVideoDeviceListener(
        [](const std::shared_ptr<VYVideoDevice>& d, bool added, void* refCon) {
            static_cast<Seen*>(refCon)->calls.emplace_back(d->Info().uid, added);
        },
        &seen);
    std::shared_ptr<VYVideoDevice> cam;
    ASSERT_EQ(VYAddVirtualCamera("pattern:32x8", &cam), kErrNone);
    // Copied while the camera is listed, because the identifier is still needed for the lookups
    // after its removal.
    const std::string uid = cam->Info().uid;
    EXPECT_EQ(VYFindVideoDevice(uid), cam);
    EXPECT_EQ(VYAddVideoDevice(cam), kErrParam);  // listed already
    ASSERT_EQ(VYRemoveVideoDevice(uid), kErrNone);
    EXPECT_EQ(VYFindVideoDevice(uid), nullptr);
    EXPECT_EQ(VYRemoveVideoDevice(uid), kErrParam);
    VYRemoveVideoDeviceListener(token);
    // Two calls only: the repeated add and the second removal both failed and must not have
    // reached the listener.
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0], std::make_pair(uid, true));
    EXPECT_EQ(seen.calls[1], std::make_pair(uid, false));
}

}  // namespace
