// The V4L2 backend against a scripted device answering through the operations table: the calls of
// listing, opening, choosing a mode, streaming and stopping; frames passed through unchanged; and
// hostile driver answers, each ending in a status and never in a read outside the mapping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "host/capture/v4l2/v4l2_device.h"

namespace {

struct FakeDevice {
    std::vector<std::string> calls;
    bool capture = true;
    bool endlessFormats = false;
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_NV12};
    uint32_t width = 64, height = 48;
    int32_t bytesPerLineCut = 0;  // subtracted from what S_FMT answers
    uint32_t sizeImageCut = 0;
    int reqAnswer = -1;  // the count REQBUFS answers (-1: as asked)
    uint32_t length = 0;  // of each buffer (0: the frame's size)
    std::map<uint32_t, int32_t> controls = {{V4L2_CID_BRIGHTNESS, 128}, {V4L2_CID_EXPOSURE_ABSOLUTE, 250}};
    uint32_t pixelformat = 0;
    std::vector<std::vector<uint8_t>> memory;
    std::deque<uint32_t> queued;
    std::deque<v4l2_buffer> done;
    int input = 0;

    uint32_t FrameBytes() const { return width * 2 * height; }
    // The driver fills the first buffer it holds with `bytes`.
    bool Deliver(const std::vector<uint8_t>& bytes, uint32_t sequence, long usec, uint32_t bytesused = 0,
                 uint32_t index = UINT32_MAX) {
        if (queued.empty()) return false;
        uint32_t i = queued.front();
        queued.pop_front();
        std::memcpy(memory[i].data(), bytes.data(), std::min(bytes.size(), memory[i].size()));
        v4l2_buffer b{};
        b.index = index == UINT32_MAX ? i : index;
        b.bytesused = bytesused ? bytesused : uint32_t(bytes.size());
        b.sequence = sequence;
        b.timestamp.tv_sec = usec / 1000000;
        b.timestamp.tv_usec = usec % 1000000;
        done.push_back(b);
        return true;
    }

    int Ioctl(unsigned long request, void* arg) {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            calls.push_back("QUERYCAP");
            auto* c = static_cast<v4l2_capability*>(arg);
            std::strcpy(reinterpret_cast<char*>(c->driver), "fake");
            std::strcpy(reinterpret_cast<char*>(c->card), "Scripted Camera");
            std::strcpy(reinterpret_cast<char*>(c->bus_info), "platform:fake");
            c->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            c->device_caps = capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            calls.push_back("ENUM_FMT");
            auto* f = static_cast<v4l2_fmtdesc*>(arg);
            if (endlessFormats) return f->pixelformat = V4L2_PIX_FMT_NV12, 0;
            if (f->index >= formats.size()) return errno = EINVAL, -1;
            f->pixelformat = formats[f->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            calls.push_back("ENUM_FRAMESIZES");
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            if (s->index > 0) return errno = EINVAL, -1;
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {width, height};
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            calls.push_back("ENUM_FRAMEINTERVALS");
            auto* iv = static_cast<v4l2_frmivalenum*>(arg);
            if (iv->index > 0) return errno = EINVAL, -1;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete = {1001, 30000};
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            calls.push_back("ENUMINPUT");
            auto* in = static_cast<v4l2_input*>(arg);
            if (in->index > 1) return errno = EINVAL, -1;
            std::strcpy(reinterpret_cast<char*>(in->name), in->index ? "Composite" : "Camera 1");
            in->type = in->index ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
            in->std = in->index ? V4L2_STD_PAL | V4L2_STD_NTSC : 0;
            return 0;
        }
        case VIDIOC_G_INPUT: calls.push_back("G_INPUT"); return *static_cast<int*>(arg) = input, 0;
        case VIDIOC_S_INPUT: calls.push_back("S_INPUT"); return input = *static_cast<int*>(arg), 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            uint32_t id = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            auto it = (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) ? controls.upper_bound(id) : controls.find(id);
            if (it == controls.end()) return errno = EINVAL, -1;
            calls.push_back("QUERYCTRL");
            q->id = it->first;
            q->type = V4L2_CTRL_TYPE_INTEGER;
            q->minimum = it->first == V4L2_CID_BRIGHTNESS ? 0 : 1;
            q->maximum = it->first == V4L2_CID_BRIGHTNESS ? 255 : 5000;
            q->default_value = it->first == V4L2_CID_BRIGHTNESS ? 128 : 250;
            std::strcpy(reinterpret_cast<char*>(q->name), it->first == V4L2_CID_BRIGHTNESS ? "Brightness" : "Exposure");
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            if (!controls.count(c->id)) return errno = EINVAL, -1;
            c->value = controls[c->id];
            return 0;
        }
        case VIDIOC_S_CTRL: {
            calls.push_back("S_CTRL");
            auto* c = static_cast<v4l2_control*>(arg);
            controls[c->id] = c->value;
            return 0;
        }
        case VIDIOC_S_FMT: {
            calls.push_back("S_FMT");
            auto* f = static_cast<v4l2_format*>(arg);
            pixelformat = f->fmt.pix.pixelformat;
            f->fmt.pix.width = width, f->fmt.pix.height = height;
            bool jpeg = pixelformat == V4L2_PIX_FMT_MJPEG;
            f->fmt.pix.bytesperline = jpeg ? 0 : uint32_t(int32_t(width * 2) - bytesPerLineCut);
            f->fmt.pix.sizeimage = FrameBytes() - sizeImageCut;
            return 0;
        }
        case VIDIOC_S_PARM: calls.push_back("S_PARM"); return 0;
        case VIDIOC_REQBUFS: {
            calls.push_back("REQBUFS");
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->count == 0) return memory.clear(), queued.clear(), done.clear(), 0;
            if (reqAnswer >= 0) r->count = uint32_t(reqAnswer);
            memory.assign(r->count, std::vector<uint8_t>(length ? length : FrameBytes()));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            calls.push_back("QUERYBUF");
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= memory.size()) return errno = EINVAL, -1;
            b->length = uint32_t(memory[b->index].size());
            b->m.offset = b->index * 0x10000;
            return 0;
        }
        case VIDIOC_QBUF: {
            calls.push_back("QBUF");
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= memory.size()) return errno = EINVAL, -1;
            queued.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            calls.push_back("DQBUF");
            if (done.empty()) return errno = EAGAIN, -1;
            *static_cast<v4l2_buffer*>(arg) = done.front();
            done.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON: calls.push_back("STREAMON"); return 0;
        case VIDIOC_STREAMOFF: calls.push_back("STREAMOFF"); return 0;
        default: return errno = ENOTTY, -1;
        }
    }

    VYV4L2Ops Ops() {
        VYV4L2Ops ops;
        ops.refCon = this;
        ops.open = [](void* r, const char*, int flags) {
            auto* d = static_cast<FakeDevice*>(r);
            d->calls.push_back((flags & O_NONBLOCK) && (flags & O_CLOEXEC) && (flags & O_RDWR) ? "open" : "open?");
            return 7;
        };
        ops.close = [](void* r, int) { return static_cast<FakeDevice*>(r)->calls.push_back("close"), 0; };
        ops.ioctl = [](void* r, int, unsigned long req, void* arg) { return static_cast<FakeDevice*>(r)->Ioctl(req, arg); };
        ops.mmap = [](void* r, size_t length, int, int, int, int64_t offset) -> void* {
            auto* d = static_cast<FakeDevice*>(r);
            d->calls.push_back("mmap");
            size_t i = size_t(offset / 0x10000);
            if (i >= d->memory.size() || length != d->memory[i].size()) return MAP_FAILED;
            return d->memory[i].data();
        };
        ops.munmap = [](void* r, void*, size_t) { return static_cast<FakeDevice*>(r)->calls.push_back("munmap"), 0; };
        ops.poll = [](void* r, pollfd* p, nfds_t, int) {
            p->revents = static_cast<FakeDevice*>(r)->done.empty() ? 0 : POLLIN;
            return p->revents ? 1 : 0;
        };
        return ops;
    }
};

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
    EXPECT_EQ(info.profile.subtype, FourCC("v4l2"));
    ASSERT_EQ(info.modes.size(), 3u);  // NV12 is not passed through
    EXPECT_EQ(info.modes[0].format, FourCC("yuvs"));
    EXPECT_EQ(info.modes[1].format, FourCC("2vuy"));
    EXPECT_EQ(info.modes[2].format, kVYVideoFormatJPEG);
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
        FakeDevice fake;
        fake.endlessFormats = true;  // every index answers
        std::shared_ptr<VYVideoDevice> d;
        EXPECT_EQ(VYV4L2OpenDevice(fake.Ops(), "/dev/video0", &d), kErrFeatureUnsupported);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ENUM_FMT"), kVYV4L2MaxEntries);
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

TEST(V4L2Device, TheSystemProbeRunsOverTheVideoCharacterDevices) {
    std::vector<std::string> paths = VYV4L2DevicePaths();
    auto devices = VYV4L2Probe(VYV4L2SystemOps(), paths);
    EXPECT_LE(devices.size(), paths.size());
    for (const auto& d : devices) EXPECT_EQ(d->Info().uid.rfind("v4l2:/dev/video", 0), 0u);
}

}  // namespace
