#include "host/capture/v4l2/v4l2_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr unsigned kVideoMajor = 81;

int SysOpen(void*, const char* path, int flags) {
    return ::open(path, flags);
}
int SysClose(void*, int fd) {
    return ::close(fd);
}
int SysIoctl(void*, int fd, unsigned long request, void* arg) {
    int r;
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}
void* SysMmap(void*, size_t length, int prot, int flags, int fd, int64_t offset) {
    return ::mmap(nullptr, length, prot, flags, fd, off_t(offset));
}
int SysMunmap(void*, void* address, size_t length) {
    return ::munmap(address, length);
}
int SysPoll(void*, struct pollfd* fds, nfds_t count, int timeout) {
    return ::poll(fds, count, timeout);
}

OSType FormatOf(uint32_t pixelformat) {
    switch (pixelformat) {
    case V4L2_PIX_FMT_YUYV: return FourCC("yuvs");
    case V4L2_PIX_FMT_UYVY: return FourCC("2vuy");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return kVYVideoFormatJPEG;
    default: return 0;
    }
}

struct Mode {
    VYVideoMode mode;
    uint32_t pixelformat;
};

constexpr uint32_t kClassicControls[kVYVideoControlKindCount] = {
    V4L2_CID_HUE,       V4L2_CID_SATURATION,  V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST,
    V4L2_CID_SHARPNESS, V4L2_CID_BLACK_LEVEL, V4L2_CID_WHITENESS};

struct Range {
    int32_t minimum = 0, maximum = 0;
};

uint16_t To16(int32_t v, Range r) {
    if (r.maximum <= r.minimum) return 0;
    int64_t x = (int64_t(std::clamp(v, r.minimum, r.maximum)) - r.minimum) * 65535 / (int64_t(r.maximum) - r.minimum);
    return uint16_t(x);
}
int32_t From16(uint16_t v, Range r) {
    return int32_t(r.minimum + (int64_t(r.maximum) - r.minimum) * v / 65535);
}

class V4L2Device final : public VYVideoDevice {
  public:
    V4L2Device(const VYV4L2Ops& ops, int fd) : ops_(ops), fd_(fd) {}
    ~V4L2Device() override {
        StopStream();
        ops_.close(ops_.refCon, fd_);
    }

    int Ioctl(unsigned long request, void* arg) const { return ops_.ioctl(ops_.refCon, fd_, request, arg); }

    VYStatus Describe(const std::string& path) {
        v4l2_capability cap{};
        if (Ioctl(VIDIOC_QUERYCAP, &cap) < 0) return kErrFeatureUnsupported;
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return kErrFeatureUnsupported;
        info_.uid = "v4l2:" + path;
        info_.name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        info_.model.assign(reinterpret_cast<const char*>(cap.driver), strnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver));
        std::string bus(reinterpret_cast<const char*>(cap.bus_info), strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
        uint64_t unique = 1469598103934665603ull;  // FNV-1a of the bus position: stable across runs
        for (char c : bus + path) unique = (unique ^ uint8_t(c)) * 1099511628211ull;
        info_.deviceID = unique;
        info_.inputID = unique ^ 1;
        info_.profile = *VYFindVideoProfile("dma");
        info_.profile.subtype = FourCC("v4l2");

        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_fmtdesc f{};
            f.index = i;
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(VIDIOC_ENUM_FMT, &f) < 0) break;
            OSType format = FormatOf(f.pixelformat);
            if (format) AddSizes(f.pixelformat, format);
        }
        if (modes_.empty()) return kErrFeatureUnsupported;
        for (const Mode& m : modes_) info_.modes.push_back(m.mode);

        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_input in{};
            in.index = i;
            if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0) break;
            VYVideoInput input;
            input.name.assign(reinterpret_cast<const char*>(in.name), strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
            input.standards = ((in.std & V4L2_STD_NTSC) ? kVYVideoStandardNTSC : 0) |
                              ((in.std & V4L2_STD_PAL) ? kVYVideoStandardPAL : 0) |
                              ((in.std & V4L2_STD_SECAM) ? kVYVideoStandardSECAM : 0);
            input.live = in.type == V4L2_INPUT_TYPE_CAMERA || in.type == V4L2_INPUT_TYPE_TUNER;
            input.format = 0;
            info_.inputs.push_back(input);
        }
        if (info_.inputs.empty()) info_.inputs.push_back({info_.name, 0, 0, true, 0});
        int current = 0;
        if (Ioctl(VIDIOC_G_INPUT, &current) == 0 && current >= 0 && current < int(info_.inputs.size())) input_ = current;

        for (int k = 0; k < kVYVideoControlKindCount; ++k) {
            v4l2_queryctrl q{};
            q.id = kClassicControls[k];
            if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED) || q.type != V4L2_CTRL_TYPE_INTEGER)
                continue;
            ranges_[k] = {q.minimum, q.maximum};
            info_.controls[k].present = true;
            info_.controls[k].defaultValue = To16(q.default_value, ranges_[k]);
            info_.controls[k].value = info_.controls[k].defaultValue;
        }
        // Every other integer or switch control is a feature.
        uint32_t id = 0;
        for (int n = 0; n < kVYV4L2MaxEntries; ++n) {
            v4l2_queryctrl q{};
            q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
            if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL) <= id) break;
            id = q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            if (std::find(std::begin(kClassicControls), std::end(kClassicControls), id) != std::end(kClassicControls)) continue;
            if ((q.flags & V4L2_CTRL_FLAG_DISABLED) ||
                (q.type != V4L2_CTRL_TYPE_INTEGER && q.type != V4L2_CTRL_TYPE_BOOLEAN))
                continue;
            VYVideoFeature f;
            f.type = id;
            f.systemID = id;
            f.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
            const uint32_t cls = V4L2_CTRL_ID2CLASS(id);
            f.group = cls == V4L2_CTRL_CLASS_CAMERA ? kVYFeatureGroupMechanics : kVYFeatureGroupImage;
            if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE || id == V4L2_CID_RED_BALANCE || id == V4L2_CID_BLUE_BALANCE)
                f.group = kVYFeatureGroupColour;
            f.rawMinimum = q.minimum, f.rawMaximum = q.maximum, f.rawDefault = q.default_value;
            v4l2_control c{};
            c.id = id;
            f.rawValue = Ioctl(VIDIOC_G_CTRL, &c) == 0 ? c.value : q.default_value;
            info_.features.push_back(f);
        }
        return kErrNone;
    }

    const VYVideoDeviceInfo& Info() const override { return info_; }
    VYStatus SelectInput(int input) override {
        std::lock_guard lock(lock_);
        if (input < 0 || input >= int(info_.inputs.size())) return kErrParam;
        if (Ioctl(VIDIOC_S_INPUT, &input) < 0) return kErrIO;
        input_ = input;
        return kErrNone;
    }
    int CurrentInput() const override { return input_; }
    VYStatus SelectMode(int mode) override {
        std::unique_lock lock(lock_);
        if (mode < 0 || mode >= int(modes_.size())) return kErrParam;
        if (mode == mode_) return kErrNone;
        mode_ = mode;
        if (!streaming_) return kErrNone;
        int buffers = int(buffers_.size());
        // The driver counts its sequence again from the restart: the indices go on from here.
        if (haveSequence_) indexBase_ += SInt64(lastSequence_) - SInt64(firstSequence_) + 1;
        haveSequence_ = false;
        StopLocked();
        VYStatus st = StartLocked(buffers);
        if (st == kErrNone) formatChanged_ = true;
        return st;
    }
    int CurrentMode() const override { return mode_; }
    VYStatus SetControl(VYVideoControlKind kind, uint16_t value) override {
        int k = int(kind);
        if (k < 0 || k >= kVYVideoControlKindCount || !info_.controls[k].present) return kErrFeatureUnsupported;
        v4l2_control c{kClassicControls[k], From16(value, ranges_[k])};
        return Ioctl(VIDIOC_S_CTRL, &c) < 0 ? kErrIO : kErrNone;
    }
    VYStatus GetControl(VYVideoControlKind kind, uint16_t* value) const override {
        int k = int(kind);
        if (!value) return kErrParam;
        if (k < 0 || k >= kVYVideoControlKindCount || !info_.controls[k].present) return kErrFeatureUnsupported;
        v4l2_control c{kClassicControls[k], 0};
        if (Ioctl(VIDIOC_G_CTRL, &c) < 0) return kErrIO;
        *value = To16(c.value, ranges_[k]);
        return kErrNone;
    }
    VYStatus GetFeature(OSType type, VYVideoFeature* feature) const override {
        if (!feature) return kErrParam;
        for (const VYVideoFeature& f : info_.features) {
            if (f.type != type) continue;
            *feature = f;
            v4l2_control c{f.systemID, 0};
            if (Ioctl(VIDIOC_G_CTRL, &c) == 0) feature->rawValue = c.value;
            return kErrNone;
        }
        return kErrFeatureUnsupported;
    }
    VYStatus SetFeature(OSType type, const VYVideoFeature& value) override {
        for (const VYVideoFeature& f : info_.features) {
            if (f.type != type) continue;
            if (value.rawValue < f.rawMinimum || value.rawValue > f.rawMaximum) return kErrParam;
            v4l2_control c{f.systemID, value.rawValue};
            return Ioctl(VIDIOC_S_CTRL, &c) < 0 ? kErrIO : kErrNone;
        }
        return kErrFeatureUnsupported;
    }

    VYStatus StartStream(const VYVideoStreamOptions& options) override {
        if (options.buffers < 1 || options.buffers > 64) return kErrParam;
        std::lock_guard lock(lock_);
        if (streaming_) return kErrStateForbids;
        counts_ = {};
        haveSequence_ = false;
        indexBase_ = 0;
        return StartLocked(options.buffers);
    }
    VYStatus StopStream() override {
        std::lock_guard lock(lock_);
        StopLocked();
        return kErrNone;
    }
    bool Streaming() const override { return streaming_; }

    VYStatus ReadFrame(VYVideoFrame* frame) override {
        if (!frame) return kErrParam;
        std::lock_guard lock(lock_);
        if (!streaming_) return kErrStateForbids;
        if (formatChanged_) {
            formatChanged_ = false;
            return kErrDigitizerFormatChanged;
        }
        pollfd p{fd_, POLLIN, 0};
        int ready = ops_.poll(ops_.refCon, &p, 1, 0);
        if (ready < 0) return kErrIO;
        if (ready == 0 || !(p.revents & POLLIN)) return (p.revents & (POLLERR | POLLHUP)) ? kErrIO : kErrNotAvailableYet;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? kErrNotAvailableYet : kErrIO;
        if (b.index >= buffers_.size()) return kErrCodecBadData;  // not one of ours: nothing to give back
        Buffer& buf = buffers_[b.index];
        const Mode& m = modes_[size_t(mode_)];
        const bool compressed = VYVideoFormatIsCompressed(m.mode.format);
        size_t used = b.bytesused ? b.bytesused : buf.length;
        size_t need = compressed ? 1 : size_t(bytesPerLine_) * size_t(m.mode.height);
        if (used > buf.length || used < need || (b.flags & V4L2_BUF_FLAG_ERROR)) {
            Ioctl(VIDIOC_QBUF, &b);  // back to the driver, and the frame counts as dropped
            ++counts_.dropped;
            return (b.flags & V4L2_BUF_FLAG_ERROR) ? kErrNotAvailableYet : kErrCodecBadData;
        }
        if (haveSequence_ && b.sequence > lastSequence_ + 1) counts_.dropped += b.sequence - lastSequence_ - 1;
        if (!haveSequence_) firstSequence_ = b.sequence;
        haveSequence_ = true;
        lastSequence_ = b.sequence;
        ++counts_.made;
        buf.held = true;
        frame->data = static_cast<const uint8_t*>(buf.address);
        frame->size = compressed ? used : need;
        frame->rowBytes = compressed ? 0 : bytesPerLine_;
        frame->mode = m.mode;
        frame->hostTime = SInt64(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
        frame->index = indexBase_ + SInt64(b.sequence) - SInt64(firstSequence_);
        frame->deviceTime = frame->index * SInt64(m.mode.interval.numerator);
        frame->timeScale = m.mode.interval.denominator;
        frame->buffer = int32_t(b.index);
        return kErrNone;
    }
    VYStatus ReleaseFrame(const VYVideoFrame& frame) override {
        std::lock_guard lock(lock_);
        if (frame.buffer < 0 || size_t(frame.buffer) >= buffers_.size() || !buffers_[size_t(frame.buffer)].held)
            return kErrParam;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = uint32_t(frame.buffer);
        if (Ioctl(VIDIOC_QBUF, &b) < 0) return kErrIO;
        buffers_[size_t(frame.buffer)].held = false;
        return kErrNone;
    }
    VYVideoStreamCounts Counts() const override { return counts_; }

  private:
    struct Buffer {
        void* address = nullptr;
        size_t length = 0;
        bool held = false;
    };

    void AddMode(uint32_t pixelformat, OSType format, uint32_t w, uint32_t h) {
        if (w < 1 || h < 1 || w > 16384 || h > 16384) return;
        bool any = false;
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_frmivalenum iv{};
            iv.index = i;
            iv.pixel_format = pixelformat;
            iv.width = w, iv.height = h;
            if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
            v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
            if (f.numerator == 0 || f.denominator == 0) continue;
            modes_.push_back({{format, int32_t(w), int32_t(h), {f.numerator, f.denominator}}, pixelformat});
            any = true;
            if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        }
        if (!any) modes_.push_back({{format, int32_t(w), int32_t(h), {1, 30}}, pixelformat});
    }

    void AddSizes(uint32_t pixelformat, OSType format) {
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_frmsizeenum s{};
            s.index = i;
            s.pixel_format = pixelformat;
            if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                AddMode(pixelformat, format, s.discrete.width, s.discrete.height);
            } else {  // a range: its largest and smallest
                AddMode(pixelformat, format, s.stepwise.max_width, s.stepwise.max_height);
                AddMode(pixelformat, format, s.stepwise.min_width, s.stepwise.min_height);
                break;
            }
        }
    }

    VYStatus StartLocked(int count) {
        const Mode& m = modes_[size_t(mode_)];
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = uint32_t(m.mode.width);
        f.fmt.pix.height = uint32_t(m.mode.height);
        f.fmt.pix.pixelformat = m.pixelformat;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(VIDIOC_S_FMT, &f) < 0) return kErrIO;
        if (f.fmt.pix.pixelformat != m.pixelformat || f.fmt.pix.width != uint32_t(m.mode.width) ||
            f.fmt.pix.height != uint32_t(m.mode.height))
            return kErrFormatUnsupported;  // the driver would not take the mode
        if (!VYVideoFormatIsCompressed(m.mode.format)) {
            int32_t row = VYVideoRowBytes(m.mode.format, m.mode.width);
            if (f.fmt.pix.bytesperline < uint32_t(row) || f.fmt.pix.bytesperline > uint32_t(row) * 4 ||
                f.fmt.pix.sizeimage / f.fmt.pix.bytesperline < f.fmt.pix.height)
                return kErrCodecBadData;
            bytesPerLine_ = int32_t(f.fmt.pix.bytesperline);
        } else {
            bytesPerLine_ = 0;
        }
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {m.mode.interval.numerator, m.mode.interval.denominator};
        Ioctl(VIDIOC_S_PARM, &parm);  // a device that keeps its own rate still streams
        v4l2_requestbuffers req{};
        req.count = uint32_t(count);
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(VIDIOC_REQBUFS, &req) < 0) return kErrIO;
        if (req.count < 1 || req.count > 64) return Fail(kErrCodecBadData);
        buffers_.assign(req.count, {});
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (Ioctl(VIDIOC_QUERYBUF, &b) < 0) return Fail(kErrIO);
            size_t need = bytesPerLine_ ? size_t(bytesPerLine_) * size_t(m.mode.height) : 1;
            if (b.length < need) return Fail(kErrCodecBadData);
            void* a = ops_.mmap(ops_.refCon, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (a == MAP_FAILED || !a) return Fail(kErrIO);
            buffers_[i] = {a, b.length, false};
            if (Ioctl(VIDIOC_QBUF, &b) < 0) return Fail(kErrIO);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(VIDIOC_STREAMON, &type) < 0) return Fail(kErrIO);
        streaming_ = true;
        return kErrNone;
    }

    // Undoes a start that failed part way.
    VYStatus Fail(VYStatus st) {
        streaming_ = true;
        StopLocked();
        return st;
    }

    void StopLocked() {
        if (!streaming_) return;
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(VIDIOC_STREAMOFF, &type);
        for (Buffer& b : buffers_)
            if (b.address) ops_.munmap(ops_.refCon, b.address, b.length);
        buffers_.clear();
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Ioctl(VIDIOC_REQBUFS, &req);
        streaming_ = false;
        formatChanged_ = false;
    }

    const VYV4L2Ops ops_;
    const int fd_;
    VYVideoDeviceInfo info_;
    std::vector<Mode> modes_;
    Range ranges_[kVYVideoControlKindCount];
    mutable std::mutex lock_;
    int input_ = 0;
    int mode_ = 0;
    bool streaming_ = false;
    bool formatChanged_ = false;
    std::vector<Buffer> buffers_;
    int32_t bytesPerLine_ = 0;
    VYVideoStreamCounts counts_;
    bool haveSequence_ = false;
    uint32_t firstSequence_ = 0, lastSequence_ = 0;
    SInt64 indexBase_ = 0;  // index of the first frame since the stream last (re)started
};

}  // namespace

const VYV4L2Ops& VYV4L2SystemOps() {
    static const VYV4L2Ops ops{SysOpen, SysClose, SysIoctl, SysMmap, SysMunmap, SysPoll, nullptr};
    return ops;
}

std::vector<std::string> VYV4L2DevicePaths() {
    std::vector<std::string> paths;
    DIR* dir = opendir("/dev");
    if (!dir) return paths;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "video", 5) != 0) continue;
        std::string path = std::string("/dev/") + e->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kVideoMajor) paths.push_back(path);
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

VYStatus VYV4L2OpenDevice(const VYV4L2Ops& ops, const std::string& path, std::shared_ptr<VYVideoDevice>* device) {
    if (!device) return kErrParam;
    int fd = ops.open(ops.refCon, path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kErrFileNotFound : kErrIO;
    auto d = std::make_shared<V4L2Device>(ops, fd);  // closes fd when it goes
    if (VYStatus st = d->Describe(path)) return st;
    *device = d;
    return kErrNone;
}

std::vector<std::shared_ptr<VYVideoDevice>> VYV4L2Probe(const VYV4L2Ops& ops, const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<VYVideoDevice>> devices;
    for (const std::string& p : paths) {
        std::shared_ptr<VYVideoDevice> d;
        if (VYV4L2OpenDevice(ops, p, &d) == kErrNone) devices.push_back(d);
    }
    return devices;
}
