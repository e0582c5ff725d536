/*
 * Keeps the process-wide list of video devices and the listeners that follow it, builds the table
 * of named profiles, and works out row sizes for packed pixel formats. Adding or removing a device
 * changes the list under one mutex and reports the change through Notify, which calls the
 * listeners with that mutex released. The profile table is built on first request and is constant
 * afterwards, so reading it takes no lock.
 */
#include "host/capture/video_input.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

constexpr uint32_t kDepths = 0x3F;
constexpr uint32_t kShrink = 0x100;
// Includes the kShrink bit (0x180 = 0x100 | 0x80), so a profile built on kBasic also passes a test
// for kShrink.
constexpr uint32_t kShrinkStretch = 0x180;
constexpr uint32_t kMask = 0x200;
constexpr uint32_t kQuarter = 0x2000;
constexpr uint32_t kSixteenth = 0x4000;
constexpr uint32_t kMatrix = 0x8000;
constexpr uint32_t kMirrorH = 0x10000;
constexpr uint32_t kMirrorV = 0x20000;
constexpr uint32_t kMatrixAny = 0x40000;
constexpr uint32_t kDMA = 0x200000;
constexpr uint32_t kHardwarePlayThrough = 0x400000;
constexpr uint32_t kAsync = 0x2000000;
constexpr uint32_t kNoReadBack = 0x4000000;
constexpr uint32_t kCompress = 0x8000000;
constexpr uint32_t kCompressOnly = 0x10000000;
constexpr uint32_t kPlayThroughCompressing = 0x20000000;
constexpr uint32_t kPartlyHidden = 0x40000000;

constexpr uint32_t kBasic = kDepths | kShrinkStretch | kQuarter | kSixteenth;

constexpr OSType kVirtualSubtype = FourCC("vvid");
constexpr OSType kMaker = FourCC("brnk");

// Fields without a parameter here keep the struct's defaults; MakeProfiles sets sizes, device
// flags and the like on the returned copy before storing it.
VYVideoProfile Profile(const char* name, uint32_t flags, int16_t major = 1, OSType subtype = kVirtualSubtype,
                       OSType maker = kMaker) {
    VYVideoProfile p;
    p.name = name;
    p.outputFlags = flags;
    p.majorVersion = major;
    p.subtype = subtype;
    p.manufacturer = maker;
    return p;
}

std::vector<VYVideoProfile> MakeProfiles() {
    std::vector<VYVideoProfile> list;
    list.push_back(Profile("basic", kBasic));
    list.push_back(Profile("minimal", 0x20 | kShrink));  // 32-bit only, shrinks only
    list.push_back(Profile("dma", kBasic | kDMA));
    VYVideoProfile aux = Profile("aux", kBasic | kDMA);
    aux.digitizerType = 1;
    aux.blendLevels = 256;
    aux.auxBufferSize = 1 << 20;
    list.push_back(aux);
    list.push_back(Profile("playthru", kBasic | kHardwarePlayThrough | kMask));
    list.push_back(Profile("noreadback", kBasic | kHardwarePlayThrough | kNoReadBack));
    list.push_back(Profile("matrix", kBasic | kMatrix | kMirrorH | kMirrorV | kMatrixAny));
    list.push_back(Profile("async", kBasic | kDMA | kAsync, 2));
    list.push_back(Profile("compress", kBasic | kCompress | kPlayThroughCompressing | kPartlyHidden));
    // Leaves out kBasic, so this profile has no depth or scaling bits at all.
    list.push_back(Profile("compressonly", kCompress | kCompressOnly));
    VYVideoProfile sized = Profile("sized", kBasic);
    sized.digitizerType = 2;
    sized.minDestWidth = 80, sized.minDestHeight = 60;
    sized.maxDestWidth = 320, sized.maxDestHeight = 240;
    list.push_back(sized);
    VYVideoProfile asDevices = Profile("inputsasdevices", kBasic);
    asDevices.deviceFlags = kVYDeviceFlagInputsAsDevices;
    list.push_back(asDevices);
    VYVideoProfile hidden = Profile("hidden", kBasic);
    hidden.deviceFlags = kVYDeviceFlagHide;
    list.push_back(hidden);
    list.push_back(Profile("iidc", kBasic | kDMA, 1, FourCC("iidc")));
    list.push_back(Profile("kvd1", kBasic | kCompress, 1, FourCC("kvd1")));
    list.push_back(Profile("kvd2", kBasic | kCompress, 1, FourCC("kvd2")));
    list.push_back(Profile("kvd3", kBasic | kCompress, 1, FourCC("kvd3")));
    list.push_back(Profile("kvd4", kBasic | kCompress, 1, FourCC("kvd4")));
    VYVideoProfile ati = Profile("ati", kBasic | kCompress, 1, FourCC("B829"), FourCC("ATI "));
    ati.digitizerType = 3;
    ati.keyColorIndex = 0xFE;
    list.push_back(ati);
    return list;
}

// Guards what List() returns. List() takes no lock itself, so its callers hold this one while they
// use the result. A std::mutex is not recursive, so code running under it must not call the list
// functions again.
std::mutex gListLock;
struct Listener {
    int token;
    VYVideoDeviceListener proc;
    void* refCon;
};
struct DeviceList {
    std::vector<std::shared_ptr<VYVideoDevice>> devices;
    std::vector<Listener> listeners;
    // Starts at 1 because VYAddVideoDeviceListener answers 0 for a null listener.
    int nextToken = 1;
};
DeviceList& List() {
    static DeviceList list;
    return list;
}

// Calls a copy of the listeners so that they may use the list functions without deadlocking. A
// listener removed during the loop can still be called from the copy, so its refCon has to outlive
// a notification in progress.
void Notify(const std::shared_ptr<VYVideoDevice>& device, bool added) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(gListLock);
        listeners = List().listeners;
    }
    for (const Listener& l : listeners) l.proc(device, added, l.refCon);
}

}  // namespace

bool VYVideoFormatIsCompressed(OSType format) {
    return format == kVYVideoFormatJPEG || format == kVYVideoFormatDV || format == kVYVideoFormatDVPAL;
}

int32_t VYVideoRowBytes(OSType format, int32_t width) {
    if (width <= 0) return 0;
    // Computed in 64 bits so the range check below sees the true size: 600,000,000 pixels of 4
    // bytes make 2,400,000,000, which exceeds int32_t and gives 0.
    int64_t bytes = 0;
    switch (format) {
    case 32:
    case FourCC("BGRA"):
    case FourCC("RGBA"):
    case FourCC("ABGR"): bytes = int64_t(width) * 4; break;
    case 24: bytes = int64_t(width) * 3; break;
    case 16: bytes = int64_t(width) * 2; break;
    case 40: bytes = width; break;
    case FourCC("2vuy"):
    // Two pixels share 4 bytes: width 5 gives (5 + 1) / 2 * 4 = 12.
    case FourCC("yuvs"): bytes = (int64_t(width) + 1) / 2 * 4; break;
    default: return 0;
    }
    return bytes > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(bytes);
}

const std::vector<VYVideoProfile>& VYVideoProfiles() {
    static const std::vector<VYVideoProfile> profiles = MakeProfiles();
    return profiles;
}

// The match is exact, case included. The pointer stays valid because the table never changes once
// built.
const VYVideoProfile* VYFindVideoProfile(const std::string& name) {
    for (const VYVideoProfile& p : VYVideoProfiles())
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::shared_ptr<VYVideoDevice>> VYListVideoDevices() {
    std::lock_guard lock(gListLock);
    return List().devices;
}

std::shared_ptr<VYVideoDevice> VYFindVideoDevice(const std::string& uid) {
    std::lock_guard lock(gListLock);
    // Info() runs under the list lock here, so a device's Info() must not call the list functions.
    for (const auto& d : List().devices)
        if (d->Info().uid == uid) return d;
    return nullptr;
}

VYStatus VYAddVideoDevice(std::shared_ptr<VYVideoDevice> device) {
    if (!device || device->Info().uid.empty()) return kErrParam;
    {
        // The duplicate check and the insertion share one lock, so two threads adding the same UID
        // cannot both succeed.
        std::lock_guard lock(gListLock);
        for (const auto& d : List().devices)
            if (d->Info().uid == device->Info().uid) return kErrParam;
        List().devices.push_back(device);
    }
    Notify(device, true);
    return kErrNone;
}

VYStatus VYRemoveVideoDevice(const std::string& uid) {
    std::shared_ptr<VYVideoDevice> device = VYFindVideoDevice(uid);
    if (!device) return kErrParam;
    // Listeners hear of the removal while the device can still be found by UID; the local
    // shared_ptr keeps it alive until the erase is done.
    Notify(device, false);
    std::lock_guard lock(gListLock);
    auto& list = List().devices;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
    return kErrNone;
}

// Devices already listed are not reported to a new listener. Registering the same function twice
// gives two tokens and two calls per change.
int VYAddVideoDeviceListener(VYVideoDeviceListener listener, void* refCon) {
    if (!listener) return 0;
    std::lock_guard lock(gListLock);
    int token = List().nextToken++;
    List().listeners.push_back({token, listener, refCon});
    return token;
}

void VYRemoveVideoDeviceListener(int token) {
    std::lock_guard lock(gListLock);
    auto& l = List().listeners;
    // An unknown token matches nothing and leaves the list as it was.
    l.erase(std::remove_if(l.begin(), l.end(), [&](const Listener& x) { return x.token == token; }), l.end());
}
