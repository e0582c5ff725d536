/*
 * Turns a Linux video capture node into a VYVideoDevice by way of a table of system operations, so
 * all device access goes through that table. Opening a path makes a V4L2Device, whose Describe
 * reads the node's formats, inputs, standards and controls into lists that are not changed
 * afterwards. A start sets the format, maps the driver's buffers and queues them; ReadFrame then
 * lends a filled buffer, converted to ARGB where the format needs it, until ReleaseFrame queues it
 * again. Changing mode or standard while streaming stops and restarts the stream, with frame
 * indices running on. One mutex guards the streaming state.
 */
#include "host/capture/v4l2/v4l2_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

#include "host/core/system_library.h"
#include "host/graphics/graphics.h"

namespace {

// The character device major number Linux gives video4linux nodes; VYV4L2DevicePaths uses it to
// tell real video nodes from other entries named alike.
constexpr unsigned kVideoMajor = 81;

int SysOpen(void*, const char* path, int flags) {
    return ::open(path, flags);
}
int SysClose(void*, int fd) {
    return ::close(fd);
}
// A signal can interrupt the call before it has done its work, so EINTR is retried here and
// callers do not have to tell it from a device error. Other failures come back with errno as the
// kernel left it.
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

// Returns 0 for a format that is not passed through, which sends it to the converter in Describe.
// MJPEG and JPEG give the same code, so this mapping cannot be turned back into a V4L2 format.
OSType FormatOf(uint32_t pixelformat) {
    switch (pixelformat) {
    case V4L2_PIX_FMT_YUYV: return FourCC("yuvs");
    case V4L2_PIX_FMT_UYVY: return FourCC("2vuy");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return kVYVideoFormatJPEG;
    default: return 0;
    }
}

// Keeps the driver's own pixel format beside the mode shown to callers. The shown format alone is
// not enough for VIDIOC_S_FMT, since every converted format is shown as 32-bit ARGB.
struct Mode {
    VYVideoMode mode;
    uint32_t pixelformat;
    bool converted = false;  // through libv4lconvert to 24-bit RGB, then 32-bit ARGB
};

// libv4lconvert, opened when a device first offers a format that is not passed through.
#define VY_V4LCONVERT(X) \
    X(v4lconvert_create_with_dev_ops) X(v4lconvert_destroy) X(v4lconvert_try_format) X(v4lconvert_convert)
// The same X list makes the members here and the rows loaded below, so a function added to the
// list gets both its pointer and its lookup.
struct ConvertTable {
    VY_V4LCONVERT(VY_LIBRARY_MEMBER)
};
const ConvertTable* Converter() {
    static ConvertTable t;
    // The static initializer runs once, even with several threads calling, and its result is kept:
    // a library that failed to load is not tried again in this process.
    static const bool loaded = [] {
        const VYLibraryFunction rows[] = {VY_V4LCONVERT(VY_LIBRARY_ROW)};
        const char* const library = "libv4lconvert.so.0";
        return VYLoadSystemLibrary(&library, 1, rows, std::size(rows));
    }();
    return loaded ? &t : nullptr;
}

// The least bytes of one frame of a converted format with rows of `bpl` bytes (the first plane's, for
// the planar ones), and the least row for `width` pixels; 0 for a format whose sizes are not known here
// (its image size is taken as the frame's then, and the converter checks it).
struct SourceShape {
    uint32_t pixelformat;
    uint32_t rowNumerator, rowDenominator;      // bytes of a row per pixel
    uint32_t frameNumerator, frameDenominator;  // bytes of the frame per row-byte x row
};
// For NV12 at 640x480 with unpadded rows, a row is 640 * 1 / 1 = 640 bytes and the frame is 640 *
// 480 * 3 / 2 = 460800 bytes. For YVYU the row is 640 * 2 = 1280 bytes and the frame 1280 * 480 =
// 614400.
constexpr SourceShape kSourceShapes[] = {
    {V4L2_PIX_FMT_NV12, 1, 1, 3, 2},    {V4L2_PIX_FMT_NV21, 1, 1, 3, 2},   {V4L2_PIX_FMT_YUV420, 1, 1, 3, 2},
    {V4L2_PIX_FMT_YVU420, 1, 1, 3, 2},  {V4L2_PIX_FMT_NV16, 1, 1, 2, 1},   {V4L2_PIX_FMT_NV61, 1, 1, 2, 1},
    {V4L2_PIX_FMT_YUV422P, 1, 1, 2, 1}, {V4L2_PIX_FMT_YVYU, 2, 1, 1, 1},   {V4L2_PIX_FMT_RGB24, 3, 1, 1, 1},
    {V4L2_PIX_FMT_BGR24, 3, 1, 1, 1},   {V4L2_PIX_FMT_RGB565, 2, 1, 1, 1}, {V4L2_PIX_FMT_GREY, 1, 1, 1, 1},
};
const SourceShape* ShapeOf(uint32_t pixelformat) {
    for (const SourceShape& s : kSourceShapes)
        if (s.pixelformat == pixelformat) return &s;
    return nullptr;
}

// Indexed by the integer value of VYVideoControlKind, as are ranges_ and info_.controls, so the
// order here must stay that of the enumeration.
constexpr uint32_t kClassicControls[kVYVideoControlKindCount] = {
    V4L2_CID_HUE,       V4L2_CID_SATURATION,  V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST,
    V4L2_CID_SHARPNESS, V4L2_CID_BLACK_LEVEL, V4L2_CID_WHITENESS};

// The V4L2 masks hold several bits per family, one for each variant. A single variant in common is
// enough to report the family, so an id with PAL-B alone gives the PAL bit.
uint32_t StandardsOf(v4l2_std_id id) {
    return ((id & V4L2_STD_NTSC) ? kVYVideoStandardNTSC : 0) | ((id & V4L2_STD_PAL) ? kVYVideoStandardPAL : 0) |
           ((id & V4L2_STD_SECAM) ? kVYVideoStandardSECAM : 0);
}

struct Range {
    int32_t minimum = 0, maximum = 0;
};

// Scales a driver value onto 0-65535, clamping it to the range first. In 0-255, 128 becomes 128 *
// 65535 / 255 = 32896. The 64-bit arithmetic matters because the span of two int32_t limits, and
// its product with 65535, can exceed 32 bits. An empty range gives 0 and avoids a division by
// zero.
uint16_t To16(int32_t v, Range r) {
    if (r.maximum <= r.minimum) return 0;
    int64_t x = (int64_t(std::clamp(v, r.minimum, r.maximum)) - r.minimum) * 65535 / (int64_t(r.maximum) - r.minimum);
    return uint16_t(x);
}
// The way back from To16: in the range 0-255, 32896 gives 255 * 32896 / 65535 = 128. The ends map
// exactly, 0 to the minimum and 65535 to the maximum.
int32_t From16(uint16_t v, Range r) {
    return int32_t(r.minimum + (int64_t(r.maximum) - r.minimum) * v / 65535);
}

// Owns the descriptor, the mappings and the converters. Describe must succeed before anything else
// is called, because the other methods index modes_ and info_.inputs without checking for empty
// lists.
class V4L2Device final : public VYVideoDevice {
  public:
    V4L2Device(const VYV4L2Ops& ops, int fd) : ops_(ops), fd_(fd) {}
    ~V4L2Device() override {
        // The order matters: stopping unmaps and frees the buffers through the descriptor, and the
        // converters were created on that descriptor too, so it is closed last. Converter() cannot
        // be null inside the loop, since converters_ gets entries only once the library has
        // loaded.
        StopStream();
        for (const auto& c : converters_) Converter()->v4lconvert_destroy(c->data);
        ops_.close(ops_.refCon, fd_);
    }

    int Ioctl(unsigned long request, void* arg) const { return ops_.ioctl(ops_.refCon, fd_, request, arg); }

    VYStatus Describe(const std::string& path, const std::string& soundInput) {
        info_.soundInput = soundInput;
        v4l2_capability cap{};
        if (Ioctl(VIDIOC_QUERYCAP, &cap) < 0) return kErrFeatureUnsupported;
        // A driver with several nodes reports in capabilities what the whole device can do and in
        // device_caps what this node can do. Where the second is given it decides, so a node that
        // does not capture is turned down even if a sibling does.
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return kErrFeatureUnsupported;
        info_.uid = "v4l2:" + path;
        // The V4L2 strings are fixed-size byte arrays, so the length is bounded by the array in
        // case no terminator is found within it.
        info_.name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        info_.model.assign(reinterpret_cast<const char*>(cap.driver), strnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver));
        std::string bus(reinterpret_cast<const char*>(cap.bus_info), strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
        uint64_t unique = 1469598103934665603ull;  // FNV-1a of the bus position: stable across runs
        for (char c : bus + path) unique = (unique ^ uint8_t(c)) * 1099511628211ull;
        info_.deviceID = unique;
        // Flipping the lowest bit gives the input an ID that is certain to differ from the
        // device's and is just as stable.
        info_.inputID = unique ^ 1;
        info_.profile = *VYFindVideoProfile("dma");
        info_.profile.subtype = FourCC("v4l2");

        // Formats passed through first; any other the converter turns into 32-bit ARGB, when it can be
        // made over this device's operations.
        std::set<uint32_t> seen;
        std::vector<uint32_t> others;
        // The enumerations end at the driver's first error. The bound on the index also ends them
        // for a driver that keeps answering.
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_fmtdesc f{};
            f.index = i;
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(VIDIOC_ENUM_FMT, &f) < 0) break;
            // A format the driver lists twice is taken once, as its sizes would otherwise appear
            // twice among the modes.
            if (!seen.insert(f.pixelformat).second) continue;
            OSType format = FormatOf(f.pixelformat);
            if (format) AddSizes(f.pixelformat, format, false);
            else others.push_back(f.pixelformat);
        }
        // Converted formats are added after the passed-through ones, and mode_ starts at 0, so a
        // device that offers both starts in a mode that needs no conversion.
        for (uint32_t pixelformat : others)
            if (Convertible(pixelformat)) AddSizes(pixelformat, k32ARGBPixelFormat, true);
        // Past this check modes_ holds at least one entry, which makes the initial mode_ of 0 a
        // valid index.
        if (modes_.empty()) return kErrFeatureUnsupported;
        // Copied in the same order, so a mode number a caller takes from info_.modes selects the
        // same entry of modes_.
        for (const Mode& m : modes_) info_.modes.push_back(m.mode);

        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_input in{};
            in.index = i;
            if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0) break;
            VYVideoInput input;
            input.name.assign(reinterpret_cast<const char*>(in.name), strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
            input.standards = StandardsOf(in.std);
            input.live = in.type == V4L2_INPUT_TYPE_CAMERA || in.type == V4L2_INPUT_TYPE_TUNER;
            input.format = 0;
            input.pllFilterType = -1;  // no such control through V4L2
            info_.inputs.push_back(input);
        }
        // A device that lists no inputs gets one named after itself, without standards. This keeps
        // input_ a valid index for SelectStandard.
        if (info_.inputs.empty()) info_.inputs.push_back({info_.name, 0, 0, true, -1});
        // The standards the device can be set to (an input's own list is within them).
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_standard st{};
            st.index = i;
            if (Ioctl(VIDIOC_ENUMSTD, &st) < 0) break;
            standards_ |= StandardsOf(st.id);
        }
        int current = 0;
        // A failed query or an index outside the list leaves input_ at 0.
        if (Ioctl(VIDIOC_G_INPUT, &current) == 0 && current >= 0 && current < int(info_.inputs.size())) input_ = current;

        for (int k = 0; k < kVYVideoControlKindCount; ++k) {
            v4l2_queryctrl q{};
            q.id = kClassicControls[k];
            // Integer controls alone qualify, as the 16-bit scaling needs a numeric range. A
            // control that is missing or disabled stays not present, and the control methods then
            // answer kErrFeatureUnsupported.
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
            // With this flag the driver answers with the first control whose id is greater than
            // the one given. An answer that does not move past the previous id ends the walk, so a
            // driver that repeats itself cannot list a control twice.
            q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
            if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL) <= id) break;
            // The id advances before the filters below, so a control that is skipped still moves
            // the walk on.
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
            // These three take the colour group whatever control class they belong to, replacing
            // the choice made from the class just above.
            if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE || id == V4L2_CID_RED_BALANCE || id == V4L2_CID_BLUE_BALANCE)
                f.group = kVYFeatureGroupColour;
            f.rawMinimum = q.minimum, f.rawMaximum = q.maximum, f.rawDefault = q.default_value;
            v4l2_control c{};
            c.id = id;
            // A control that cannot be read, such as a write-only one, shows its default instead.
            f.rawValue = Ioctl(VIDIOC_G_CTRL, &c) == 0 ? c.value : q.default_value;
            info_.features.push_back(f);
        }
        // A camera of features beyond the classic adjustments is digitized as an IIDC camera.
        if (!info_.features.empty()) info_.profile.subtype = FourCC("iidc");
        return kErrNone;
    }

    const VYVideoDeviceInfo& Info() const override { return info_; }
    // input_ changes after the driver has accepted the switch, so a refused input leaves the
    // recorded one in force.
    VYStatus SelectInput(int input) override {
        std::lock_guard lock(lock_);
        if (input < 0 || input >= int(info_.inputs.size())) return kErrParam;
        if (Ioctl(VIDIOC_S_INPUT, &input) < 0) return kErrIO;
        input_ = input;
        return kErrNone;
    }
    int CurrentInput() const override { return input_; }
    VYStatus SelectStandard(uint32_t standard) override {
        std::lock_guard lock(lock_);
        // Exactly one family bit must be given. A combination such as NTSC with PAL equals none of
        // the constants, leaves id at 0 and is refused with kErrParam below.
        const v4l2_std_id id = standard == kVYVideoStandardNTSC   ? V4L2_STD_NTSC
                               : standard == kVYVideoStandardPAL   ? V4L2_STD_PAL
                               : standard == kVYVideoStandardSECAM ? V4L2_STD_SECAM
                                                                   : 0;
        if (!standards_) return kErrFeatureUnsupported;
        // The standard must be one both the device and the selected input list, so the answer can
        // change after SelectInput.
        if (id == 0 || !(standards_ & standard) || !(info_.inputs[size_t(input_)].standards & standard)) return kErrParam;
        v4l2_std_id now = 0;
        // Already in this standard: returning here spares a running stream the restart and the
        // format-changed notice.
        if (Ioctl(VIDIOC_G_STD, &now) == 0 && StandardsOf(now) == standard) return kErrNone;
        // Drivers take a new standard only while no buffers are held: the stream starts again in it.
        const bool was = streaming_;
        // Taken before StopLocked empties buffers_. It is the number the driver granted, which the
        // restart asks for again.
        const int buffers = int(buffers_.size());
        if (was) {
            // Moves the base past the indices already used. With first sequence 10 and last 14, 14
            // - 10 + 1 = 5 is added, so the first frame after the restart gets index 5 if the base
            // was 0.
            if (haveSequence_) indexBase_ += SInt64(lastSequence_) - SInt64(firstSequence_) + 1;
            haveSequence_ = false;
            StopLocked();
        }
        v4l2_std_id set = id;
        if (Ioctl(VIDIOC_S_STD, &set) < 0) {
            if (was) Restart(buffers, false);  // on in the standard it had
            return kErrIO;
        }
        if (!was) return kErrNone;
        return Restart(buffers, true);
    }
    uint32_t CurrentStandard() const override {
        v4l2_std_id id = 0;
        if (!standards_ || Ioctl(VIDIOC_G_STD, &id) < 0) return 0;
        const uint32_t bits = StandardsOf(id);
        // Keeps the lowest set bit, since the driver may report an id that spans several families.
        // For bits 110 in binary, the negation ends in 010 and the result is 010. Zero stays zero.
        return bits & (~bits + 1);
    }
    // While stopped this records the mode, and the driver first hears of it when the stream
    // starts. While streaming it restarts at once, so a mode the driver turns down shows here as
    // the status of StartLocked. Selecting the current mode again does nothing.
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
        return Restart(buffers, true);
    }
    // Starts the stream again after a change; a change it starts in is told once.
    VYStatus Restart(int buffers, bool changed) {
        // The caller holds lock_ and has already stopped the stream. The flag must be set after
        // the stop, because StopLocked clears it; ReadFrame then reports the change before it
        // hands over a frame in the new format.
        VYStatus st = StartLocked(buffers);
        if (st == kErrNone && changed) formatChanged_ = true;
        return st;
    }
    int CurrentMode() const override { return mode_; }
    VYStatus SetControl(VYVideoControlKind kind, uint16_t value) override {
        int k = int(kind);
        if (k < 0 || k >= kVYVideoControlKindCount || !info_.controls[k].present) return kErrFeatureUnsupported;
        // The 16-bit value is scaled into the range the driver gave for this control, so a caller
        // does not need to know that range.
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
    // Gives the description stored by Describe with a value read afresh from the device. If that
    // read fails, the value stored at open is returned with kErrNone.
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
            // Checked against the limits the driver gave, not those in the caller's struct, of
            // which just rawValue is used.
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
        // Counts and indices begin anew here and not in StartLocked, so they carry on through the
        // restarts that a change of mode or standard causes.
        counts_ = {};
        haveSequence_ = false;
        indexBase_ = 0;
        return StartLocked(options.buffers);
    }
    // Calling it while stopped is harmless and succeeds. Stopping unmaps the buffers and discards
    // the converted frames, so data pointers from ReadFrame must not be used after it.
    VYStatus StopStream() override {
        std::lock_guard lock(lock_);
        StopLocked();
        return kErrNone;
    }
    bool Streaming() const override { return streaming_; }

    // Takes at most one frame and does not wait for one: kErrNotAvailableYet means try again
    // later. A frame it delivers belongs to the caller until ReleaseFrame, and the driver cannot
    // fill that buffer meanwhile.
    VYStatus ReadFrame(VYVideoFrame* frame) override {
        if (!frame) return kErrParam;
        std::lock_guard lock(lock_);
        if (!streaming_) return kErrStateForbids;
        // Told once, ahead of the frames of the new format, so the caller can look up the mode
        // again before it reads them.
        if (formatChanged_) {
            formatChanged_ = false;
            return kErrDigitizerFormatChanged;
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout of 0 asks for the present state and returns at once, which keeps lock_ from
        // being held while a camera is idle.
        int ready = ops_.poll(ops_.refCon, &p, 1, 0);
        if (ready < 0) return kErrIO;
        if (ready == 0 || !(p.revents & POLLIN)) return (p.revents & (POLLERR | POLLHUP)) ? kErrIO : kErrNotAvailableYet;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        // The device is opened with O_NONBLOCK, so a queue with nothing ready after all gives
        // EAGAIN instead of blocking under the lock.
        if (Ioctl(VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? kErrNotAvailableYet : kErrIO;
        if (b.index >= buffers_.size()) return kErrCodecBadData;  // not one of ours: nothing to give back
        Buffer& buf = buffers_[b.index];
        const Mode& m = modes_[size_t(mode_)];
        const bool compressed = VYVideoFormatIsCompressed(m.mode.format);
        // A driver that leaves bytesused at 0 is taken to have filled the whole buffer.
        size_t used = b.bytesused ? b.bytesused : buf.length;
        const size_t need = frameBytes_;
        // The upper limit keeps reads inside the mapping, the lower one makes sure a whole
        // uncompressed frame is there. For compressed modes frameBytes_ is 1, so the lower limit
        // asks for no more than some data.
        const bool bad = used > buf.length || used < need || (b.flags & V4L2_BUF_FLAG_ERROR);
        if (bad || (m.converted && !Convert(buf, used))) {
            Ioctl(VIDIOC_QBUF, &b);  // back to the driver, and the frame counts as dropped
            ++counts_.dropped;
            // A frame the driver itself flagged is reported as not there yet, so the caller just
            // polls again; a wrong size or a failed conversion is reported as bad data.
            return (b.flags & V4L2_BUF_FLAG_ERROR) ? kErrNotAvailableYet : kErrCodecBadData;
        }
        if (haveSequence_ && b.sequence > lastSequence_ + 1) counts_.dropped += b.sequence - lastSequence_ - 1;
        if (!haveSequence_) firstSequence_ = b.sequence;
        haveSequence_ = true;
        lastSequence_ = b.sequence;
        ++counts_.made;
        buf.held = true;
        // Converted pixels lie in a vector of this same buffer, so several frames can be held at
        // once without one overwriting another.
        frame->data = m.converted ? buf.argb.data() : static_cast<const uint8_t*>(buf.address);
        frame->size = compressed ? used : m.converted ? buf.argb.size() : need;
        frame->rowBytes = compressed ? 0 : bytesPerLine_;
        frame->mode = m.mode;
        frame->hostTime = SInt64(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
        // Counted from the sequence number, so a frame the driver skipped leaves a gap. With base
        // 5, first sequence 10 and sequence 13, the index is 5 + 13 - 10 = 8.
        frame->index = indexBase_ + SInt64(b.sequence) - SInt64(firstSequence_);
        // Time follows from the index: at an interval of 1/30, index 60 gives 60 * 1 at scale 30,
        // which is 2 seconds. Skipped frames therefore do not pull later ones forward.
        frame->deviceTime = frame->index * SInt64(m.mode.interval.numerator);
        frame->timeScale = m.mode.interval.denominator;
        // The buffer number is how ReleaseFrame finds what to queue again.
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
        // Cleared after the driver has taken the buffer back, so a failed release can be tried
        // again. Releasing it a second time finds held false and gives kErrParam.
        buffers_[size_t(frame.buffer)].held = false;
        return kErrNone;
    }
    VYVideoStreamCounts Counts() const override { return counts_; }

  private:
    struct Buffer {
        void* address = nullptr;
        size_t length = 0;
        bool held = false;
        std::vector<uint8_t> argb;  // a converted mode's frame, delivered in place of the mapping
    };

    // A converter of one source format. It reaches the device through the same operations, but sees
    // that format alone (so what it says it converts from is that one) and enumerations that end where
    // ours do, whatever the driver answers; it has no reads or writes.
    struct FormatConverter {
        V4L2Device* device;
        uint32_t pixelformat;
        v4lconvert_data* data = nullptr;
    };
    // Called by libv4lconvert in place of ioctl, with the FormatConverter as priv. It follows the
    // ioctl convention of -1 with errno set, and requests it does not answer itself go on to the
    // device.
    static int ConverterIoctl(void* priv, int, unsigned long request, void* arg) {
        const auto* c = static_cast<const FormatConverter*>(priv);
        if (request == VIDIOC_ENUM_FMT) {
            auto* f = static_cast<v4l2_fmtdesc*>(arg);
            // The converter's list of source formats has one entry, at index 0; asking for the
            // next one ends it.
            if (f->index > 0 || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return errno = EINVAL, -1;
            std::memset(f->description, 0, sizeof f->description);
            f->flags = 0;
            f->pixelformat = c->pixelformat;
            return 0;
        }
        const bool past = (request == VIDIOC_ENUM_FRAMESIZES &&
                           static_cast<v4l2_frmsizeenum*>(arg)->index >= kVYV4L2MaxEntries) ||
                          (request == VIDIOC_ENUM_FRAMEINTERVALS &&
                           static_cast<v4l2_frmivalenum*>(arg)->index >= kVYV4L2MaxEntries);
        if (past) return errno = EINVAL, -1;
        return c->device->Ioctl(request, arg);
    }

    // Whether libv4lconvert makes 24-bit RGB from this format: a converter that sees only it says it
    // converts from it. The converter is kept for the format's frames.
    bool Convertible(uint32_t pixelformat) {
        if (!Converter()) return false;
        static const libv4l_dev_ops kConverterOps = [] {
            libv4l_dev_ops o{};  // the reserved entries null
            o.ioctl = ConverterIoctl;
            o.read = ConverterRead;
            o.write = ConverterWrite;
            return o;
        }();
        // Held by pointer because the library gets this object's address as priv. The address must
        // stay the same while converters_ grows.
        auto c = std::make_unique<FormatConverter>(FormatConverter{this, pixelformat});
        c->data = Converter()->v4lconvert_create_with_dev_ops(fd_, c.get(), &kConverterOps);
        if (!c->data) return false;
        v4l2_frmsizeenum size{};
        size.pixel_format = pixelformat;
        v4l2_format rgb{}, source{};
        rgb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rgb.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        // The trial size, used when the device does not name a discrete one; the driver's first
        // discrete size replaces it below.
        rgb.fmt.pix.width = 640, rgb.fmt.pix.height = 480;
        if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
            rgb.fmt.pix.width = size.discrete.width, rgb.fmt.pix.height = size.discrete.height;
        // The library must succeed, choose this very format as its source and keep RGB24 as the
        // result. A converter that fails this is destroyed here, as just the kept ones are reached
        // by the destructor.
        if (Converter()->v4lconvert_try_format(c->data, &rgb, &source) != 0 || source.fmt.pix.pixelformat != pixelformat ||
            rgb.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
            Converter()->v4lconvert_destroy(c->data);
            return false;
        }
        converters_.push_back(std::move(c));
        return true;
    }
    v4lconvert_data* ConverterOf(uint32_t pixelformat) const {
        for (const auto& c : converters_)
            if (c->pixelformat == pixelformat) return c->data;
        return nullptr;
    }
    static ssize_t ConverterRead(void*, int, void*, size_t) { return errno = EINVAL, -1; }
    static ssize_t ConverterWrite(void*, int, const void*, size_t) { return errno = EINVAL, -1; }

    // The mapped frame of `used` bytes to 24-bit RGB, then into the buffer's ARGB rows; false when the
    // converter refuses it or gives less than a whole frame.
    bool Convert(Buffer& buf, size_t used) {
        // Starts from the source format so that width, height and the remaining fields agree; the
        // lines below replace what differs for packed RGB rows.
        v4l2_format rgb = source_;
        rgb.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        rgb.fmt.pix.bytesperline = source_.fmt.pix.width * 3;
        rgb.fmt.pix.sizeimage = uint32_t(rgb_.size());
        // rgb_ is one scratch frame shared by all buffers. That works because ReadFrame holds
        // lock_ and the pixels are copied out before this returns.
        const int made = Converter()->v4lconvert_convert(ConverterOf(source_.fmt.pix.pixelformat), &source_, &rgb, static_cast<unsigned char*>(buf.address),
                                                         int(std::min<size_t>(used, INT32_MAX)), rgb_.data(), int(rgb_.size()));
        if (made < 0 || size_t(made) < rgb_.size()) return false;
        const uint8_t* in = rgb_.data();
        uint8_t* out = buf.argb.data();
        // Widens R, G, B to A, R, G, B with alpha fully opaque. At 640x480, 921600 bytes in become
        // 1228800 out over 307200 pixels, the size StartLocked gave buf.argb.
        for (size_t n = rgb_.size() / 3; n; --n, in += 3, out += 4) {
            out[0] = 0xFF;
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
        return true;
    }

    void AddMode(uint32_t pixelformat, OSType format, uint32_t w, uint32_t h, bool converted) {
        // The limits also keep later sizes within 32 bits: 16384 * 4 bytes a row times 16384 rows
        // is 2^30 bytes.
        if (w < 1 || h < 1 || w > 16384 || h > 16384) return;
        bool any = false;
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_frmivalenum iv{};
            iv.index = i;
            iv.pixel_format = pixelformat;
            iv.width = w, iv.height = h;
            if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
            // For a range of intervals the shortest one is used, meaning the fastest rate, and the
            // loop ends after it.
            v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
            // A zero in either part is skipped, since the interval's parts become the frame's time
            // step and its time scale.
            if (f.numerator == 0 || f.denominator == 0) continue;
            modes_.push_back({{format, int32_t(w), int32_t(h), {f.numerator, f.denominator}}, pixelformat, converted});
            any = true;
            if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        }
        // A device that gives no usable interval still gets the mode, at a nominal 1/30 second.
        if (!any) modes_.push_back({{format, int32_t(w), int32_t(h), {1, 30}}, pixelformat, converted});
    }

    void AddSizes(uint32_t pixelformat, OSType format, bool converted) {
        for (uint32_t i = 0; i < kVYV4L2MaxEntries; ++i) {
            v4l2_frmsizeenum s{};
            s.index = i;
            s.pixel_format = pixelformat;
            if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                AddMode(pixelformat, format, s.discrete.width, s.discrete.height, converted);
            } else {  // a range: its largest and smallest
                AddMode(pixelformat, format, s.stepwise.max_width, s.stepwise.max_height, converted);
                AddMode(pixelformat, format, s.stepwise.min_width, s.stepwise.min_height, converted);
                break;
            }
        }
    }

    // The caller holds lock_ and the stream is stopped. Formats come first because buffer sizes
    // follow from them, then the buffers are requested, mapped and queued, and streaming is
    // switched on last. Failures before the buffers exist return directly; later ones go through
    // Fail.
    VYStatus StartLocked(int count) {
        const Mode& m = modes_[size_t(mode_)];
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = uint32_t(m.mode.width);
        f.fmt.pix.height = uint32_t(m.mode.height);
        f.fmt.pix.pixelformat = m.pixelformat;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(VIDIOC_S_FMT, &f) < 0) return kErrIO;
        // VIDIOC_S_FMT may succeed with values the driver adjusted, so what came back is compared
        // with what was asked.
        if (f.fmt.pix.pixelformat != m.pixelformat || f.fmt.pix.width != uint32_t(m.mode.width) ||
            f.fmt.pix.height != uint32_t(m.mode.height))
            return kErrFormatUnsupported;  // the driver would not take the mode
        if (m.converted) {
            // What the converter is given: a frame of the driver's rows, at least as many bytes as the
            // format needs; it delivers rows of 32-bit ARGB.
            const uint64_t bpl = f.fmt.pix.bytesperline, rows = f.fmt.pix.height;
            if (const SourceShape* shape = ShapeOf(m.pixelformat)) {
                const uint64_t row = uint64_t(m.mode.width) * shape->rowNumerator / shape->rowDenominator;
                // Padding is allowed up to four times the least row. NV12 at width 640 accepts 640
                // to 2560 bytes a row; with 704 and 480 rows the frame needs 704 * 480 * 3 / 2 =
                // 506880 bytes.
                if (bpl < row || bpl > row * 4) return kErrCodecBadData;
                frameBytes_ = size_t(bpl * rows * shape->frameNumerator / shape->frameDenominator);
                if (f.fmt.pix.sizeimage < frameBytes_) return kErrCodecBadData;
            } else {
                if (f.fmt.pix.sizeimage == 0) return kErrCodecBadData;
                frameBytes_ = f.fmt.pix.sizeimage;
            }
            // The converter takes its lengths as int, so a larger frame could not be passed to it.
            if (frameBytes_ > size_t(INT32_MAX)) return kErrCodecBadData;
            // Kept as the driver returned it, because the converter must know the actual row
            // length, padding included.
            source_ = f;
            bytesPerLine_ = m.mode.width * 4;
            rgb_.assign(size_t(m.mode.width) * 3 * size_t(m.mode.height), 0);
        } else if (!VYVideoFormatIsCompressed(m.mode.format)) {
            int32_t row = VYVideoRowBytes(m.mode.format, m.mode.width);
            // The first test rules out a zero row length before the division. Dividing avoids a
            // product that could overflow 32 bits: with 1280 bytes a row, an image size of 614400
            // gives 480 rows and passes for height 480.
            if (f.fmt.pix.bytesperline < uint32_t(row) || f.fmt.pix.bytesperline > uint32_t(row) * 4 ||
                f.fmt.pix.sizeimage / f.fmt.pix.bytesperline < f.fmt.pix.height)
                return kErrCodecBadData;
            bytesPerLine_ = int32_t(f.fmt.pix.bytesperline);
            frameBytes_ = size_t(bytesPerLine_) * size_t(m.mode.height);
        } else {
            // Compressed frames have no rows and vary in length, so one byte is the least that
            // counts as a frame.
            bytesPerLine_ = 0;
            frameBytes_ = 1;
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
        // The driver may grant another number than asked, so everything from here on goes by its
        // answer.
        buffers_.assign(req.count, {});
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (Ioctl(VIDIOC_QUERYBUF, &b) < 0) return Fail(kErrIO);
            // ReadFrame relies on this: a buffer shorter than one frame is refused before it is
            // mapped.
            if (b.length < frameBytes_) return Fail(kErrCodecBadData);
            void* a = ops_.mmap(ops_.refCon, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (a == MAP_FAILED || !a) return Fail(kErrIO);
            // Recorded straight after mapping, so a failure in a later step lets Fail unmap it.
            buffers_[i] = {a, b.length, false, {}};
            if (m.converted) buffers_[i].argb.assign(size_t(bytesPerLine_) * size_t(m.mode.height), 0);
            if (Ioctl(VIDIOC_QBUF, &b) < 0) return Fail(kErrIO);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(VIDIOC_STREAMON, &type) < 0) return Fail(kErrIO);
        streaming_ = true;
        return kErrNone;
    }

    // Undoes a start that failed part way.
    VYStatus Fail(VYStatus st) {
        // StopLocked does nothing while this is false, and a partly finished start has not set it
        // yet. Setting it lets the ordinary stop unmap and free what exists.
        streaming_ = true;
        StopLocked();
        return st;
    }

    // The caller holds lock_. Streaming ends first, then the mappings go, and the request for zero
    // buffers comes last because a driver may refuse to free buffers that are still mapped. The
    // ioctl results are ignored, so the state is cleared even for a device that has gone away.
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

    // A copy of the table, so the one passed at open need not outlive the device; whatever its
    // refCon points to must.
    const VYV4L2Ops ops_;
    const int fd_;
    VYVideoDeviceInfo info_;
    std::vector<Mode> modes_;
    Range ranges_[kVYVideoControlKindCount];
    // Not recursive: StartLocked, StopLocked, Restart and Fail expect it to be held already and
    // must not take it.
    mutable std::mutex lock_;
    int input_ = 0;
    int mode_ = 0;
    uint32_t standards_ = 0;  // kVYVideoStandard bits ENUMSTD gave
    bool streaming_ = false;
    bool formatChanged_ = false;
    std::vector<Buffer> buffers_;
    int32_t bytesPerLine_ = 0;
    size_t frameBytes_ = 0;  // the least bytes a dequeued buffer holds
    std::vector<std::unique_ptr<FormatConverter>> converters_;
    v4l2_format source_{};   // a converted mode's format as the driver took it
    std::vector<uint8_t> rgb_;
    VYVideoStreamCounts counts_;
    bool haveSequence_ = false;
    uint32_t firstSequence_ = 0, lastSequence_ = 0;
    SInt64 indexBase_ = 0;  // index of the first frame since the stream last (re)started
};

}  // namespace

const VYV4L2Ops& VYV4L2SystemOps() {
    static const VYV4L2Ops ops{SysOpen, SysClose, SysIoctl, SysMmap, SysMunmap, SysPoll, nullptr, "/sys"};
    return ops;
}

// Finds the sound card in the same USB device as a camera, or returns an empty string. For
// /dev/video0, a device link ending in 1-2/1-2:1.0 leads to the directory 1-2, whose sibling
// 1-2:1.2 may hold sound/card1; if its id reads Camera, the result is alsa:hw:CARD=Camera,DEV=0.
std::string VYV4L2PairedSoundInput(const std::string& sysRoot, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string node = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The name goes into a sysfs path below, so one that could climb out of its directory is
    // refused.
    if (node.empty() || node.find("..") != std::string::npos) return "";
    // The video device's interface, and the USB device it is an interface of (interfaces are named
    // "BUS-PORT:CONFIG.INTERFACE").
    char resolved[PATH_MAX];
    // Resolves the symbolic links to the real place in the device tree; the parent directory taken
    // below would otherwise be that of the link.
    if (!realpath((sysRoot + "/class/video4linux/" + node + "/device").c_str(), resolved)) return "";
    std::string interface = resolved;
    const size_t cut = interface.rfind('/');
    if (cut == std::string::npos || interface.find(':', cut) == std::string::npos) return "";
    const std::string usb = interface.substr(0, cut);
    std::vector<std::string> cards;
    if (DIR* dir = opendir(usb.c_str())) {
        while (dirent* e = readdir(dir)) {
            // Names with a colon are the interfaces of the device. The video interface itself is
            // among them and simply has no sound directory, as a rule.
            if (e->d_name[0] == '.' || !std::strchr(e->d_name, ':')) continue;
            const std::string sound = usb + "/" + e->d_name + "/sound";
            DIR* s = opendir(sound.c_str());
            if (!s) continue;
            while (dirent* c = readdir(s))
                if (std::strncmp(c->d_name, "card", 4) == 0 && c->d_name[4] >= '0' && c->d_name[4] <= '9')
                    cards.push_back(sound + "/" + c->d_name);
            closedir(s);
        }
        closedir(dir);
    }
    // readdir gives no fixed order, so sorting makes the choice among several cards repeatable.
    // The order is by text, which puts card10 before card2.
    std::sort(cards.begin(), cards.end());
    // The first card with a readable, well-formed id is used; the others are passed over.
    for (const std::string& card : cards) {
        FILE* f = std::fopen((card + "/id").c_str(), "re");
        if (!f) continue;
        char id[64] = {};
        const bool read = std::fgets(id, sizeof id, f) != nullptr;
        std::fclose(f);
        std::string name(id, strnlen(id, sizeof id));
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        // A card's id is letters, digits and '_' (ALSA makes it so): anything else is not one.
        if (!read || name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }))
            continue;
        return "alsa:hw:CARD=" + name + ",DEV=0";
    }
    return "";
}

std::vector<std::string> VYV4L2DevicePaths() {
    std::vector<std::string> paths;
    DIR* dir = opendir("/dev");
    if (!dir) return paths;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "video", 5) != 0) continue;
        std::string path = std::string("/dev/") + e->d_name;
        struct stat st {};
        // stat follows symbolic links, so a link to a video node counts as well. The name alone is
        // not enough: the entry must be a character device with the video major.
        if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kVideoMajor) paths.push_back(path);
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

VYStatus VYV4L2OpenDevice(const VYV4L2Ops& ops, const std::string& path, std::shared_ptr<VYVideoDevice>* device) {
    if (!device) return kErrParam;
    // Non-blocking mode is what lets ReadFrame return when no frame is ready, and O_CLOEXEC keeps
    // the descriptor out of programs this process starts.
    int fd = ops.open(ops.refCon, path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kErrFileNotFound : kErrIO;
    auto d = std::make_shared<V4L2Device>(ops, fd);  // closes fd when it goes
    // On failure the shared pointer goes out of scope and its destructor closes the descriptor,
    // leaving the caller's *device untouched.
    if (VYStatus st = d->Describe(path, VYV4L2PairedSoundInput(ops.sysRoot, path))) return st;
    *device = d;
    return kErrNone;
}

// Paths that do not open or cannot stream are left out without an error, so the result may be
// shorter than the list, or empty. The rest keep the order of the paths.
std::vector<std::shared_ptr<VYVideoDevice>> VYV4L2Probe(const VYV4L2Ops& ops, const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<VYVideoDevice>> devices;
    for (const std::string& p : paths) {
        std::shared_ptr<VYVideoDevice> d;
        if (VYV4L2OpenDevice(ops, p, &d) == kErrNone) devices.push_back(d);
    }
    return devices;
}
