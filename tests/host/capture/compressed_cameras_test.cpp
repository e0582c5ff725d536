// DV and Motion-JPEG file cameras: their frames against ffprobe's MD5 of every packet of the same file,
// the queue of compressed frames and its release order, and the outside input they refuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/capture/capture_clock.h"
#include "host/capture/compressed_frames.h"
#include "host/capture/virtual_camera.h"
#include "host/core/md5.h"
#include "host/movies/hand_clock.h"

namespace {

// Ends in a slash, so file names can be appended directly.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// Blank lines are dropped so that each entry stands for one frame. A file that cannot be opened
// gives an empty list, which callers have to check for before indexing.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Binary mode keeps the bytes as they are on every platform. A missing file gives an empty vector.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes as the function returns, so the bytes are written out before the caller opens
// the path. Removing the file is left to the caller.
std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct HandSteppedFiles : ::testing::Test {
    void SetUp() override { VYCaptureClockSetHandStepped(true); }
    void TearDown() override { VYCaptureClockSetHandStepped(false); }
};

// One camera and what it must report; num / den is the frame interval in seconds, so 1001 / 30000
// is about 33.4 ms.
struct FileCase {
    const char* text;
    const char* md5s;
    OSType format;
    int32_t width, height;
    uint32_t num, den;
};

TEST_F(HandSteppedFiles, FileCamerasDeliverFFprobesPackets) {
    const FileCase cases[] = {
        {"dv:ntsc.dv", "ntsc.dv.md5", kVYVideoFormatDV, 720, 480, 1001, 30000},
        {"dv:pal.dv", "pal.dv.md5", kVYVideoFormatDVPAL, 720, 576, 1, 25},
        {"mjpeg:stream.mjpeg@15", "stream.mjpeg.md5", kVYVideoFormatJPEG, 160, 120, 1, 15},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The data directory goes in right after the kind, turning dv:name into dv:directory/name
        // and leaving a rate such as @15 at the end.
        text.insert(text.find(':') + 1, kData);
        std::shared_ptr<VYVideoDevice> cam;
        std::string why;
        ASSERT_EQ(VYMakeVirtualCamera(text, &cam, &why), kErrNone) << why;
        const VYVideoMode& mode = cam->Info().modes.at(0);
        EXPECT_EQ(mode.format, c.format);
        EXPECT_EQ(mode.width, c.width);
        EXPECT_EQ(mode.height, c.height);
        EXPECT_EQ(mode.interval.numerator, c.num);
        EXPECT_EQ(mode.interval.denominator, c.den);
        std::vector<std::string> md5s = Lines(kData + c.md5s);
        // An empty or missing list would let the frame loop below pass without comparing anything.
        ASSERT_GE(md5s.size(), 2u);
        // Read before the stream starts, because frame 0 is expected to carry exactly this time.
        SInt64 start = VYHandClockMicros();
        // The whole file is played before the first read, so the eight buffers must hold all its
        // frames; further ones would be dropped and the MD5s would no longer line up.
        ASSERT_EQ(cam->StartStream({8}), kErrNone);
        // Two intervals beyond the frame count take the camera past its last frame. For the two
        // NTSC frames this is 4 x 1001 / 30000 s, or 133466 us.
        VYCaptureClockStep(SInt64(md5s.size() + 2) * 1000000 * c.num / c.den);
        for (size_t k = 0; k < md5s.size(); ++k) {
            VYVideoFrame f;
            ASSERT_EQ(cam->ReadFrame(&f), kErrNone) << "frame " << k;
            EXPECT_EQ(MD5::Hex(f.data, f.size), md5s[k]) << "frame " << k;
            // Compressed data has no pixel rows, so there is no row stride to report.
            EXPECT_EQ(f.rowBytes, 0);
            // Multiplying before dividing, from the frame number and not from the previous time,
            // keeps rounding from adding up: NTSC frames 0 and 1 are due at 0 and 33366 us.
            EXPECT_EQ(f.hostTime, start + SInt64(k) * 1000000 * c.num / c.den);
            cam->ReleaseFrame(f);
        }
        VYVideoFrame f;
        // Without loop the stream ends with a status of its own once the queued frames have been
        // read.
        EXPECT_EQ(cam->ReadFrame(&f), kErrEOF);
    }
}

TEST_F(HandSteppedFiles, CompressedFramesQueueAndAreReleasedInAnyOrder) {
    std::shared_ptr<VYVideoDevice> cam;
    ASSERT_EQ(VYMakeVirtualCamera("mjpeg:" + kData + "stream.mjpeg@10,loop", &cam), kErrNone);
    ASSERT_EQ(cam->StartStream({3}), kErrNone);
    // The first frame is queued by StartStream itself; at 10 frames a second each further 100000
    // us adds one.
    EXPECT_EQ(cam->Counts().queued, 1);
    VYCaptureClockStep(100000);
    EXPECT_EQ(cam->Counts().queued, 2);
    VYCaptureClockStep(100000);
    EXPECT_EQ(cam->Counts().queued, 3);
    VYVideoFrame f[3];
    for (VYVideoFrame& x : f) ASSERT_EQ(cam->ReadFrame(&x), kErrNone);
    EXPECT_EQ(f[0].index, 0);
    EXPECT_EQ(f[2].index, 2);
    std::vector<std::string> md5s = Lines(kData + "stream.mjpeg.md5");
    // The middle one back first: the next frame lands in its buffer and the others stay intact.
    ASSERT_EQ(cam->ReleaseFrame(f[1]), kErrNone);
    VYCaptureClockStep(100000);
    VYVideoFrame g;
    ASSERT_EQ(cam->ReadFrame(&g), kErrNone);
    // Frames 0 and 2 are still held, so the released buffer is the only one of the three that can
    // take frame 3.
    EXPECT_EQ(g.buffer, f[1].buffer);
    EXPECT_EQ(MD5::Hex(g.data, g.size), md5s[3]);
    EXPECT_EQ(MD5::Hex(f[0].data, f[0].size), md5s[0]);
    EXPECT_EQ(MD5::Hex(f[2].data, f[2].size), md5s[2]);
    EXPECT_EQ(cam->Counts().dropped, 0);
    // f[0], f[2] and g now hold all three buffers.
    VYCaptureClockStep(100000);  // every buffer held: dropped
    EXPECT_EQ(cam->Counts().dropped, 1);
}

TEST_F(HandSteppedFiles, ABrokenDVFrameStopsTheStreamWithAStatus) {
    std::vector<uint8_t> dv = Bytes(kData + "ntsc.dv");
    // The file must be exactly two frames long, so that the edit below lands in the header of the
    // second.
    ASSERT_EQ(dv.size(), 2 * kVYDVFrameBytes525);
    dv[kVYDVFrameBytes525 + 1] = 0x70;  // the second frame's header block names sequence 7
    std::string path = WriteTemp("broken.dv", dv);
    std::shared_ptr<VYVideoDevice> cam;
    ASSERT_EQ(VYMakeVirtualCamera("dv:" + path + ",loop", &cam), kErrNone);
    ASSERT_EQ(cam->StartStream({}), kErrNone);
    // Time for five frames after the first, so a stream that skipped the bad frame or looped back
    // would have made more than one.
    VYCaptureClockStep(200000);
    VYVideoFrame f;
    ASSERT_EQ(cam->ReadFrame(&f), kErrNone);
    // The error waits its turn behind the good frame queued before it, and the count of frames
    // made stays at one.
    EXPECT_EQ(cam->ReadFrame(&f), kErrCodecBadData);
    EXPECT_EQ(cam->Counts().made, 1);
    std::remove(path.c_str());
}

TEST(CompressedFrames, DVShapes) {
    std::vector<uint8_t> ntsc = Bytes(kData + "ntsc.dv"), pal = Bytes(kData + "pal.dv");
    VYDVFrameShape s;
    // The buffer holds two frames, but the shape describes only the one at its start.
    ASSERT_EQ(VYDVFrameShapeOf(ntsc.data(), ntsc.size(), &s), kErrNone);
    EXPECT_EQ(s.frameBytes, kVYDVFrameBytes525);
    EXPECT_FALSE(s.pal);
    ASSERT_EQ(VYDVFrameShapeOf(pal.data(), pal.size(), &s), kErrNone);
    EXPECT_EQ(s.frameBytes, kVYDVFrameBytes625);
    EXPECT_TRUE(s.pal);
    EXPECT_FALSE(s.fiftyMbit);
    // 50 Mb/s: the second channel's header block follows one 25 Mb/s frame later.
    std::vector<uint8_t> fifty(ntsc.begin(), ntsc.begin() + std::ptrdiff_t(kVYDVFrameBytes525));
    fifty.insert(fifty.end(), fifty.begin(), fifty.end());
    // This bit marks the second half as the other channel. Without it the same bytes would be two
    // separate 25 Mb/s frames, as in the NTSC file above.
    fifty[kVYDVFrameBytes525 + 1] |= 0x08;
    ASSERT_EQ(VYDVFrameShapeOf(fifty.data(), fifty.size(), &s), kErrNone);
    EXPECT_EQ(s.frameBytes, 2 * kVYDVFrameBytes525);
    EXPECT_TRUE(s.fiftyMbit);
    // The shape is still the 50 Mb/s one. The NTSC data is long enough for it, so the refusal
    // comes from the header at the halfway point and not from the size.
    EXPECT_FALSE(VYDVFrameHeaderValid(ntsc.data(), ntsc.size(), s));  // no second channel there
    // The 100 extra bytes include the second channel's header, so the doubled size is known and
    // found to be missing.
    EXPECT_EQ(VYDVFrameShapeOf(fifty.data(), kVYDVFrameBytes525 + 100, &s), kErrCodecBadData);  // cut short
    EXPECT_EQ(VYDVFrameShapeOf(ntsc.data(), kVYDVFrameBytes525 - 1, &s), kErrCodecBadData);
    EXPECT_EQ(VYDVFrameShapeOf(pal.data(), kVYDVFrameBytes525, &s), kErrCodecBadData);  // PAL needs 144000
    ntsc[0] = 0x20;  // not a header section
    EXPECT_EQ(VYDVFrameShapeOf(ntsc.data(), ntsc.size(), &s), kErrCodecBadData);
}

TEST(CompressedFrames, JPEGFramesEndAtTheirEOIAndHostileOnesAreRefused) {
    std::vector<uint8_t> stream = Bytes(kData + "stream.mjpeg");
    size_t length = 0;
    int32_t w = 0, h = 0;
    ASSERT_EQ(VYFindJPEGFrame(stream.data(), stream.size(), &length, &w, &h), kErrNone);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    ASSERT_LT(length, stream.size());
    EXPECT_EQ(stream[length], 0xFF);
    EXPECT_EQ(stream[length + 1], 0xD8);  // the next frame starts right after

    const std::vector<uint8_t> first(stream.begin(), stream.begin() + std::ptrdiff_t(length));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The broken segment lengths sit at both ends: 0x4000 claims 16384 bytes where only a few
    // follow, and 1 is too small because a JPEG segment length counts its own two bytes.
    std::vector<Case> hostile = {
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xD9}},
        {"empty after SOI", {0xFF, 0xD8}},
        {"no EOI", std::vector<uint8_t>(first.begin(), first.end() - 2)},
        {"segment past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x00, 0xFF, 0xD9}},
        {"segment length 1", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}},
        {"a new SOI inside", {0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9}},
        {"junk between segments", {0xFF, 0xD8, 0x12, 0xFF, 0xD9}},
    };
    // Entropy-coded data running past 16 MiB before its EOI.
    std::vector<uint8_t> huge = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    huge.resize(kVYMaxJPEGFrameBytes + 16, 0x11);
    huge.push_back(0xFF), huge.push_back(0xD9);
    hostile.push_back({"above 16 MiB", std::move(huge)});
    for (const Case& c : hostile) {
        // An exact-size copy, so a read past the end is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(VYFindJPEGFrame(exact.get(), c.bytes.size(), &length, &w, &h), kErrCodecBadData) << c.what;
    }
    // A frame cut without EOI ends the camera's frames before it; one without any whole frame is refused.
    std::vector<uint8_t> cut = first;
    cut.insert(cut.end(), first.begin(), first.end() - 2);
    std::string path = WriteTemp("cut.mjpeg", cut);
    // This test does not use the fixture, so it turns hand stepping on here and has to turn it off
    // again itself.
    VYCaptureClockSetHandStepped(true);
    std::shared_ptr<VYVideoDevice> cam;
    ASSERT_EQ(VYMakeVirtualCamera("mjpeg:" + path + "@30,loop", &cam), kErrNone);
    ASSERT_EQ(cam->StartStream({}), kErrNone);
    VYCaptureClockStep(100000);
    VYVideoFrame f;
    ASSERT_EQ(cam->ReadFrame(&f), kErrNone);
    // As with the broken DV frame, loop does not lead back to the start: the whole frame is read
    // first, then the error.
    EXPECT_EQ(cam->ReadFrame(&f), kErrCodecBadData);
    VYCaptureClockSetHandStepped(false);
    std::string none = WriteTemp("none.mjpeg", std::vector<uint8_t>(first.begin(), first.end() - 2));
    // With no whole frame in the file, the failure comes when the camera is made and not at the
    // first read.
    EXPECT_EQ(VYMakeVirtualCamera("mjpeg:" + none, &cam), kErrCodecBadData);
    std::remove(path.c_str());
    std::remove(none.c_str());
}

}  // namespace
