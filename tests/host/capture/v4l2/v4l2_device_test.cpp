// The V4L2 backend against a scripted device answering through the operations table: the calls of
// listing, opening, choosing a mode, streaming and stopping; frames passed through unchanged; and
// hostile driver answers, each ending in a status and never in a read outside the mapping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "host/capture/v4l2/v4l2_device.h"
#include "host/graphics/graphics.h"
#include "tests/support/temp_dir.h"
#include "tests/support/v4l2_scripted_device.h"

namespace {

using FakeDevice = ScriptedV4L2Device;

std::string Joined(const std::vector<std::string>& calls, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < calls.size(); ++i) s += (s.empty() ? "" : " ") + calls[i];
    return s;
}

std::vector<uint8_t> Ramp(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
    return v;
}

TEST(V4L2Device, ListsWhatTheDeviceOffers) {
    FakeDevice fake;
    VYV4L2Ops ops = fake.Ops();
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(ops, "/dev/video9", &d), kErrNone);
    EXPECT_EQ(Joined(fake.calls).substr(0, 39), "open QUERYCAP ENUM_FMT ENUM_FRAMESIZES ");
    const VYVideoDeviceInfo& info = d->Info();
    EXPECT_EQ(info.uid, "v4l2:/dev/video9");
    EXPECT_EQ(info.name, "Scripted Camera");
    EXPECT_EQ(info.profile.subtype, FourCC("iidc"));  // it has a feature (exposure)
    // NV12 is not passed through: its frames come converted, as 32-bit ARGB.
    ASSERT_EQ(info.modes.size(), 4u);
    EXPECT_EQ(info.modes[0].format, FourCC("yuvs"));
    EXPECT_EQ(info.modes[1].format, FourCC("2vuy"));
    EXPECT_EQ(info.modes[2].format, kVYVideoFormatJPEG);
    EXPECT_EQ(info.modes[3].format, k32ARGBPixelFormat);
    EXPECT_EQ(info.modes[3].width, 64);
    EXPECT_EQ(info.modes[0].interval.numerator, 1001u);
    EXPECT_EQ(info.modes[0].interval.denominator, 30000u);
    ASSERT_EQ(info.inputs.size(), 2u);
    EXPECT_TRUE(info.inputs[0].live);
    EXPECT_EQ(info.inputs[1].standards, kVYVideoStandardNTSC | kVYVideoStandardPAL);
    EXPECT_TRUE(info.controls[int(VYVideoControlKind::brightness)].present);
    EXPECT_FALSE(info.controls[int(VYVideoControlKind::hue)].present);
    EXPECT_EQ(info.controls[int(VYVideoControlKind::brightness)].defaultValue, 128 * 65535 / 255);
    ASSERT_EQ(info.features.size(), 1u);
    EXPECT_EQ(info.features[0].group, kVYFeatureGroupMechanics);
    EXPECT_EQ(info.features[0].rawMaximum, 5000);
    ASSERT_EQ(d->SetControl(VYVideoControlKind::brightness, 65535), kErrNone);
    EXPECT_EQ(fake.controls[V4L2_CID_BRIGHTNESS], 255);
    EXPECT_EQ(d->SelectInput(1), kErrNone);
    EXPECT_EQ(fake.input, 1);
    d.reset();
    EXPECT_EQ(fake.calls.back(), "close");
}

TEST(V4L2Device, StreamsFramesUnchangedAndCountsSequenceGaps) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        FakeDevice fake;
        VYV4L2Ops ops = fake.Ops();
        std::shared_ptr<VYVideoDevice> d;
        ASSERT_EQ(VYV4L2OpenDevice(ops, "/dev/video0", &d), kErrNone);
        ASSERT_EQ(d->SelectMode(mode), kErrNone);
        size_t from = fake.calls.size();
        ASSERT_EQ(d->StartStream({2}), kErrNone);
        EXPECT_EQ(Joined(fake.calls, from), "S_FMT S_PARM REQBUFS QUERYBUF mmap QBUF QUERYBUF mmap QBUF STREAMON");
        VYVideoFrame f;
        EXPECT_EQ(d->ReadFrame(&f), kErrNotAvailableYet);
        const bool jpeg = mode == 2;
        std::vector<uint8_t> a = Ramp(jpeg ? 1000 : fake.FrameBytes(), 1), b = Ramp(jpeg ? 900 : fake.FrameBytes(), 2);
        ASSERT_TRUE(fake.Deliver(a, 10, 5000000));
        ASSERT_TRUE(fake.Deliver(b, 13, 5100000));
        ASSERT_EQ(d->ReadFrame(&f), kErrNone);
        EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.size), a);
        EXPECT_EQ(f.hostTime, 5000000);
        EXPECT_EQ(f.index, 0);
        EXPECT_EQ(f.rowBytes, jpeg ? 0 : int32_t(fake.width * 2));
        ASSERT_EQ(d->ReleaseFrame(f), kErrNone);
        EXPECT_EQ(d->ReleaseFrame(f), kErrParam);
        ASSERT_EQ(d->ReadFrame(&f), kErrNone);
        EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.size), b);
        EXPECT_EQ(f.index, 3);
        EXPECT_EQ(d->Counts().dropped, 2);
        from = fake.calls.size();
        ASSERT_EQ(d->StopStream(), kErrNone);
        EXPECT_EQ(Joined(fake.calls, from), "STREAMOFF munmap munmap REQBUFS");
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) bytes.insert(bytes.end(), b, b + n);
        std::fclose(f);
    }
    return bytes;
}

// An NV12 frame of ffmpeg's testsrc2 comes through the converter as ARGB within 3 of ffmpeg's own
// conversion of the same bytes to rgb24, read as full-range with each chroma sample over its 2 x 2
// pixels (tests/data/capture/make_fixtures.sh).
TEST(V4L2Device, OtherFormatsComeConvertedToARGB) {
    const std::string data = std::string(VISTREL_TEST_DATA) + "/capture/";
    const std::vector<uint8_t> nv12 = ReadFile(data + "nv12_64x48.raw"), rgb = ReadFile(data + "nv12_64x48.rgb24");
    ASSERT_EQ(nv12.size(), 64u * 48 * 3 / 2);
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    FakeDevice fake;
    fake.formats = {V4L2_PIX_FMT_NV12};
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
    ASSERT_EQ(d->Info().modes.size(), 1u);
    EXPECT_EQ(d->Info().modes[0].format, k32ARGBPixelFormat);
    ASSERT_EQ(d->StartStream({2}), kErrNone);
    EXPECT_EQ(fake.pixelformat, uint32_t(V4L2_PIX_FMT_NV12));
    ASSERT_TRUE(fake.Deliver(nv12, 0, 1000));
    VYVideoFrame f;
    ASSERT_EQ(d->ReadFrame(&f), kErrNone);
    ASSERT_EQ(f.rowBytes, 64 * 4);
    ASSERT_EQ(f.size, 64u * 4 * 48);
    int largest = 0;
    for (size_t p = 0; p < 64 * 48; ++p) {
        EXPECT_EQ(f.data[p * 4], 0xFF);
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(f.data[p * 4 + 1 + c]) - int(rgb[p * 3 + c])));
    }
    std::printf("largest difference from ffmpeg's rgb24: %d\n", largest);
    for (int p : {0, 1, 100, 1000, 3071}) std::printf("px %d: %d %d %d / %d %d %d\n", p, f.data[p*4+1], f.data[p*4+2], f.data[p*4+3], rgb[p*3], rgb[p*3+1], rgb[p*3+2]);
    EXPECT_LE(largest, 3);
    ASSERT_EQ(d->ReleaseFrame(f), kErrNone);
    // The driver's answers for the format are checked before the converter sees a frame: rows shorter
    // than the pixels, an image smaller than the planes.
    for (auto [rowCut, imageCut] : {std::pair{2, 0u}, std::pair{0, 64u * 48 / 2}}) {
        FakeDevice hostile;
        hostile.formats = {V4L2_PIX_FMT_NV12};
        hostile.bytesPerLineCut = rowCut, hostile.sizeImageCut = imageCut;
        std::shared_ptr<VYVideoDevice> h;
        ASSERT_EQ(VYV4L2OpenDevice(hostile.Ops(), "/dev/video0", &h), kErrNone);
        EXPECT_EQ(h->StartStream({2}), kErrCodecBadData) << rowCut << " " << imageCut;
    }
    // A frame short of the format's bytes is not given to the converter.
    ASSERT_TRUE(fake.Deliver(nv12, 1, 2000, uint32_t(nv12.size() - 1)));
    EXPECT_EQ(d->ReadFrame(&f), kErrCodecBadData);
    EXPECT_EQ(d->Counts().dropped, 1);
}

TEST(V4L2Device, AModeChangeWhileStreamingRestartsTheStreamAndIsReportedOnce) {
    FakeDevice fake;
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
    ASSERT_EQ(d->StartStream({2}), kErrNone);
    VYVideoFrame f;
    ASSERT_TRUE(fake.Deliver(Ramp(fake.FrameBytes(), 0), 1, 0));
    ASSERT_EQ(d->ReadFrame(&f), kErrNone);
    ASSERT_EQ(d->ReleaseFrame(f), kErrNone);
    ASSERT_TRUE(fake.Deliver(Ramp(fake.FrameBytes(), 0), 2, 0));  // made, never read
    size_t from = fake.calls.size();
    ASSERT_EQ(d->SelectMode(1), kErrNone);
    EXPECT_EQ(Joined(fake.calls, from),
              "STREAMOFF munmap munmap REQBUFS S_FMT S_PARM REQBUFS QUERYBUF mmap QBUF QUERYBUF mmap QBUF STREAMON");
    EXPECT_EQ(fake.pixelformat, uint32_t(V4L2_PIX_FMT_UYVY));
    EXPECT_EQ(d->ReadFrame(&f), kErrDigitizerFormatChanged);
    EXPECT_EQ(d->ReadFrame(&f), kErrNotAvailableYet);  // the old mode's frame went with its buffers
    ASSERT_TRUE(fake.Deliver(Ramp(fake.FrameBytes(), 5), 0, 0));  // the driver counts from 0 again
    ASSERT_EQ(d->ReadFrame(&f), kErrNone);
    EXPECT_EQ(f.mode.format, FourCC("2vuy"));
    EXPECT_EQ(f.index, 1);  // after the one frame of the old mode
}

TEST(V4L2Device, HostileAnswersGiveStatuses) {
    {
        FakeDevice fake;
        fake.capture = false;
        std::shared_ptr<VYVideoDevice> d;
        EXPECT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrFeatureUnsupported);
        EXPECT_EQ(fake.calls.back(), "close");
    }
    {
        // Every index answers: the backend's enumeration and the converter's each stop at the cap, and
        // the one format is listed once.
        FakeDevice fake;
        fake.endlessFormats = true;
        std::shared_ptr<VYVideoDevice> d;
        ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
        EXPECT_LE(std::count(fake.calls.begin(), fake.calls.end(), "ENUM_FMT"), 2 * kVYV4L2MaxEntries);
        EXPECT_EQ(d->Info().modes.size(), 1u);
    }
    {
        // A camera with the classic adjustments alone is digitized as 'v4l2'.
        FakeDevice fake;
        fake.controls.erase(V4L2_CID_EXPOSURE_ABSOLUTE);
        std::shared_ptr<VYVideoDevice> d;
        ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
        EXPECT_EQ(d->Info().profile.subtype, FourCC("v4l2"));
    }
    {
        // A format neither passed through nor converted is no mode.
        FakeDevice fake;
        fake.formats = {V4L2_PIX_FMT_H264};
        std::shared_ptr<VYVideoDevice> d;
        EXPECT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrFeatureUnsupported);
    }
    struct StartCase {
        const char* what;
        int32_t bytesPerLineCut;
        uint32_t sizeImageCut;
        int reqAnswer;
        uint32_t length;
        VYStatus expected;
    };
    const StartCase starts[] = {
        {"rows shorter than the pixels", 2, 0, -1, 0, kErrCodecBadData},
        {"image smaller than its rows", 0, 200, -1, 0, kErrCodecBadData},
        {"no buffers", 0, 0, 0, 0, kErrCodecBadData},
        {"too many buffers", 0, 0, 65, 0, kErrCodecBadData},
        {"buffers shorter than a frame", 0, 0, -1, 100, kErrCodecBadData},
    };
    for (const StartCase& c : starts) {
        FakeDevice fake;
        fake.bytesPerLineCut = c.bytesPerLineCut, fake.sizeImageCut = c.sizeImageCut;
        fake.reqAnswer = c.reqAnswer, fake.length = c.length;
        std::shared_ptr<VYVideoDevice> d;
        ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
        EXPECT_EQ(d->StartStream({2}), c.expected) << c.what;
        EXPECT_FALSE(d->Streaming()) << c.what;
    }
    // Dequeued buffers that claim more than their mapping, or are not the device's.
    FakeDevice fake;
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
    ASSERT_EQ(d->StartStream({2}), kErrNone);
    VYVideoFrame f;
    ASSERT_TRUE(fake.Deliver(Ramp(16, 0), 1, 0, fake.FrameBytes() + 1));
    EXPECT_EQ(d->ReadFrame(&f), kErrCodecBadData);
    ASSERT_TRUE(fake.Deliver(Ramp(16, 0), 2, 0, 16));  // short of a frame
    EXPECT_EQ(d->ReadFrame(&f), kErrCodecBadData);
    ASSERT_TRUE(fake.Deliver(Ramp(16, 0), 3, 0, 0, 9));
    EXPECT_EQ(d->ReadFrame(&f), kErrCodecBadData);
    EXPECT_EQ(d->Counts().made, 0);
}

// A camera's sound is the capture device of the sound card on its USB device, found in the device tree.
TEST(V4L2Device, PairsACameraWithTheSoundCardOfItsUSBDevice) {
    ScopedTempDir root;
    const std::string usb = root.Join("devices/pci0000:00/usb1/1-1");
    const auto dirs = [](const std::string& path) { return std::system(("mkdir -p '" + path + "'").c_str()) == 0; };
    ASSERT_TRUE(dirs(usb + "/1-1:1.0") && dirs(usb + "/1-1:1.2/sound/card2") && dirs(usb + "/1-1:1.2/sound/pcmC2D0c"));
    ASSERT_TRUE(dirs(root.Join("class/video4linux/video3")) && dirs(root.Join("class/video4linux/video4")));
    ASSERT_TRUE(dirs(root.Join("devices/platform/vivid.0")) && dirs(root.Join("class/video4linux/video5")));
    ASSERT_TRUE(WriteFileBytes(usb + "/1-1:1.2/sound/card2/id", "C920\n"));
    ASSERT_EQ(symlink((usb + "/1-1:1.0").c_str(), root.Join("class/video4linux/video3/device").c_str()), 0);
    ASSERT_EQ(symlink(root.Join("devices/platform/vivid.0").c_str(), root.Join("class/video4linux/video4/device").c_str()), 0);
    // A card id that is not one (ALSA's are letters, digits and '_') pairs with nothing.
    const std::string other = root.Join("devices/pci0000:00/usb1/1-2");
    ASSERT_TRUE(dirs(other + "/1-2:1.0") && dirs(other + "/1-2:1.1/sound/card3"));
    ASSERT_TRUE(WriteFileBytes(other + "/1-2:1.1/sound/card3/id", "a,DEV=1\n"));
    ASSERT_EQ(symlink((other + "/1-2:1.0").c_str(), root.Join("class/video4linux/video5/device").c_str()), 0);
    EXPECT_EQ(VYV4L2PairedSoundInput(root.path(), "/dev/video3"), "alsa:hw:CARD=C920,DEV=0");
    EXPECT_EQ(VYV4L2PairedSoundInput(root.path(), "/dev/video4"), "");  // not a USB interface
    EXPECT_EQ(VYV4L2PairedSoundInput(root.path(), "/dev/video5"), "");
    EXPECT_EQ(VYV4L2PairedSoundInput(root.path(), "/dev/video9"), "");  // not in the tree
    // Opened through the operations table, the device carries it.
    FakeDevice fake;
    VYV4L2Ops ops = fake.Ops();
    ops.sysRoot = root.path();
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(ops, "/dev/video3", &d), kErrNone);
    EXPECT_EQ(d->Info().soundInput, "alsa:hw:CARD=C920,DEV=0");
}

// The standards the device enumerates, set on the current input; while streaming the stream starts again
// in the new one (drivers refuse a change while buffers are held) and the change is told once.
TEST(V4L2Device, InputStandardsAreSetThroughTheDriver) {
    FakeDevice fake;
    std::shared_ptr<VYVideoDevice> d;
    ASSERT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrNone);
    EXPECT_EQ(d->Info().inputs[0].pllFilterType, -1);
    EXPECT_EQ(d->SelectStandard(kVYVideoStandardPAL), kErrParam);  // input 0 has no standards
    ASSERT_EQ(d->SelectInput(1), kErrNone);
    EXPECT_EQ(d->CurrentStandard(), kVYVideoStandardNTSC);
    EXPECT_EQ(d->SelectStandard(kVYVideoStandardSECAM), kErrParam);  // not enumerated
    ASSERT_EQ(d->StartStream({2}), kErrNone);
    size_t from = fake.calls.size();
    ASSERT_EQ(d->SelectStandard(kVYVideoStandardPAL), kErrNone);
    EXPECT_EQ(Joined(fake.calls, from),
              "STREAMOFF munmap munmap REQBUFS S_STD S_FMT S_PARM REQBUFS QUERYBUF mmap QBUF QUERYBUF mmap QBUF STREAMON");
    EXPECT_EQ(fake.standard, V4L2_STD_PAL);
    EXPECT_EQ(d->CurrentStandard(), kVYVideoStandardPAL);
    VYVideoFrame f;
    EXPECT_EQ(d->ReadFrame(&f), kErrDigitizerFormatChanged);
    EXPECT_EQ(d->ReadFrame(&f), kErrNotAvailableYet);
    from = fake.calls.size();
    ASSERT_EQ(d->SelectStandard(kVYVideoStandardPAL), kErrNone);  // already
    EXPECT_EQ(fake.calls.size(), from);
}

TEST(V4L2Device, TheSystemProbeRunsOverTheVideoCharacterDevices) {
    std::vector<std::string> paths = VYV4L2DevicePaths();
    auto devices = VYV4L2Probe(VYV4L2SystemOps(), paths);
    EXPECT_LE(devices.size(), paths.size());
    for (const auto& d : devices) EXPECT_EQ(d->Info().uid.rfind("v4l2:/dev/video", 0), 0u);
}

}  // namespace
