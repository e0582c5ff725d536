// Video input devices: every camera the host can capture from, behind one interface. A device
// describes itself (UID, name, model, unique IDs, inputs, modes, controls and features, the sound
// input paired with it, the capability profile its digitizer reports) and streams frames into
// buffers of its own, each stamped with its host time and its index on the device's time scale.
// Virtual cameras (virtual_camera.h) and the system's devices are listed here alike; the video
// digitizer components are built over this interface, one per device.
//
// Threads: the device list is shared (one lock); a device's calls are made from one thread at a
// time, except that the capture clock may move a hand-stepped camera from any thread (the camera
// holds its own lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

// The device's format changed while it streamed (a new mode, a new input standard): the frames
// queued before it were dropped and the next frame is of the new format.
inline constexpr VYStatus kErrDigitizerFormatChanged = -2210;

// The compressed frame types a device may deliver instead of pixels.
inline constexpr OSType kVYVideoFormatJPEG = FourCC("jpeg");
inline constexpr OSType kVYVideoFormatDV = FourCC("dvc ");     // DV, 525 lines
inline constexpr OSType kVYVideoFormatDVPAL = FourCC("dvcp");  // DV, 625 lines
bool VYVideoFormatIsCompressed(OSType format);
// Bytes of one row of `width` pixels of a packed pixel format (the 4:2:2 formats hold pixels in
// pairs, so an odd width rounds up); 0 for a compressed, planar or unknown format or a width that
// does not fit.
int32_t VYVideoRowBytes(OSType format, int32_t width);

// Seconds per frame as a fraction (1001/30000 for NTSC's 29.97 frames a second).
struct VYVideoFrameInterval {
    uint32_t numerator = 1;
    uint32_t denominator = 30;
};

// One way the device can run.
struct VYVideoMode {
    OSType format = 0;  // a registered pixel format, or a compressed type above
    int32_t width = 0;
    int32_t height = 0;
    VYVideoFrameInterval interval;
};

// Bits of VYVideoInput::standards.
inline constexpr uint32_t kVYVideoStandardNTSC = 1;
inline constexpr uint32_t kVYVideoStandardPAL = 2;
inline constexpr uint32_t kVYVideoStandardSECAM = 4;

struct VYVideoInput {
    std::string name;
    int16_t format = 0;  // input format code 0-7 (0 composite, 1 S-video, ...)
    uint32_t standards = kVYVideoStandardNTSC;
    bool live = true;           // a live input (not a tape, a file or a still)
    int16_t pllFilterType = 0;  // 0 or 1; -1 for an input without a phase-locked loop
};

// The seven classic adjustments.
enum class VYVideoControlKind : int {
    hue,
    saturation,
    brightness,
    contrast,
    sharpness,
    blackLevel,
    whiteLevel,
};
inline constexpr int kVYVideoControlKindCount = 7;

struct VYVideoControl {
    bool present = false;
    uint16_t value = 0x8000;
    uint16_t defaultValue = 0x8000;
};

// Groups of camera features.
inline constexpr OSType kVYFeatureGroupImage = FourCC("imag");
inline constexpr OSType kVYFeatureGroupColour = FourCC("colr");
inline constexpr OSType kVYFeatureGroupMechanics = FourCC("mech");
inline constexpr OSType kVYFeatureGroupTrigger = FourCC("trig");

// Bits of VYVideoFeature::capabilities and ::state.
inline constexpr uint32_t kVYFeatureOnOff = 1;     // can be switched off (state: it is on)
inline constexpr uint32_t kVYFeatureAuto = 2;      // can follow itself (state: it does)
inline constexpr uint32_t kVYFeatureManual = 4;    // takes a value (state: it does)
inline constexpr uint32_t kVYFeatureOnePush = 8;   // adjusts itself once on request
inline constexpr uint32_t kVYFeatureAbsolute = 16; // has an absolute range (state: it is used)

// A camera feature beyond the classic adjustments (exposure, gain, focus, zoom, trigger ...).
struct VYVideoFeature {
    OSType group = kVYFeatureGroupImage;
    OSType type = 0;  // the feature's own code ('shpn', 'gain', 'focu' ...)
    std::string name;
    uint32_t capabilities = kVYFeatureManual;
    uint32_t state = kVYFeatureManual;
    int32_t rawMinimum = 0;
    int32_t rawMaximum = 0;
    int32_t rawValue = 0;
    int32_t rawDefault = 0;
    double absoluteMinimum = 0;
    double absoluteMaximum = 0;
    double absoluteValue = 0;
    uint32_t systemID = 0;  // the backend's own number for it (the control's ID)
};

// What a device's digitizer reports of itself: its output capability flags, type and sizes, its
// device flags and maker. Named profiles (VYFindVideoProfile) give virtual cameras each shape the
// capture channels treat differently.
inline constexpr uint32_t kVYDeviceFlagInputsAsDevices = 1;
inline constexpr uint32_t kVYDeviceFlagHide = 2;

struct VYVideoProfile {
    std::string name;
    OSType subtype = FourCC("vvid");
    OSType manufacturer = FourCC("brnk");
    int16_t digitizerType = 0;  // 0-3
    int16_t blendLevels = 0;    // blend digitizers (type 1): how many levels they blend in
    int32_t keyColorIndex = 0;  // key-colour digitizers (type 3): the index they key on
    int16_t majorVersion = 1;
    uint32_t outputFlags = 0;   // the output capability flags
    uint32_t inputFlags = 0;    // the input capability flags
    uint32_t deviceFlags = 0;
    int32_t auxBufferSize = 0;  // bytes of the auxiliary buffer, 0 for none
    int16_t minDestWidth = 0, minDestHeight = 0;
    int16_t maxDestWidth = 0, maxDestHeight = 0;  // 0: the mode's size
};
// The named profile ("basic", "dma", "playthru", "async", "compress", ...); null when unknown.
const VYVideoProfile* VYFindVideoProfile(const std::string& name);
// Every named profile, in a fixed order.
const std::vector<VYVideoProfile>& VYVideoProfiles();

struct VYVideoDeviceInfo {
    std::string uid;  // stable for the device's life ("virtual:1", "v4l2:/dev/video0" ...)
    std::string name;
    std::string model;
    uint64_t deviceID = 0;  // 64-bit unique ID of the device
    uint64_t inputID = 0;   // 64-bit unique ID of its first input (input i is inputID + i)
    std::vector<VYVideoInput> inputs;
    std::vector<VYVideoMode> modes;
    VYVideoControl controls[kVYVideoControlKindCount];
    std::vector<VYVideoFeature> features;
    std::string soundInput;  // the name of the sound input driver that records its sound, empty when none
    std::string timecode;    // the time code of its first frame ("01:00:00;00"), empty when none
    VYVideoProfile profile;
    bool isVirtual = false;
};

// One delivered frame. The bytes belong to the device until released.
struct VYVideoFrame {
    const uint8_t* data = nullptr;
    size_t size = 0;      // bytes of the frame (for a compressed frame its coded size)
    int32_t rowBytes = 0; // 0 for a compressed frame
    VYVideoMode mode;     // the mode it was made in
    SInt64 hostTime = 0;  // microseconds on the host clock (Microseconds, or the capture clock)
    SInt64 index = 0;     // frame number since the stream started
    SInt64 deviceTime = 0;     // index x interval numerator, on the device's time scale
    uint32_t timeScale = 0;    // the interval's denominator
    int32_t buffer = -1;       // which of the device's buffers holds it
};

struct VYVideoStreamOptions {
    int32_t buffers = 4;  // frames the device may hold undelivered or unreleased, 1-64
};

struct VYVideoStreamCounts {
    SInt64 made = 0;     // frames the device produced
    SInt64 dropped = 0;  // frames lost because no buffer was free
    int32_t queued = 0;  // frames waiting to be read
};

class VYVideoDevice {
  public:
    virtual ~VYVideoDevice() = default;
    virtual const VYVideoDeviceInfo& Info() const = 0;

    // Input i of Info().inputs; kErrParam outside them.
    virtual VYStatus SelectInput(int input) = 0;
    virtual int CurrentInput() const = 0;
    // The video standard of the current input: one kVYVideoStandard bit among the input's standards
    // (kErrParam for another; kErrFeatureUnsupported for a device that cannot choose). While streaming a
    // change is a format change, as a mode's is. CurrentStandard answers 0 for a device without one.
    virtual VYStatus SelectStandard(uint32_t standard) {
        (void)standard;
        return kErrFeatureUnsupported;
    }
    virtual uint32_t CurrentStandard() const { return 0; }
    // Mode i of Info().modes; kErrParam outside them. While streaming the queued frames are
    // dropped and the next read answers kErrDigitizerFormatChanged once.
    virtual VYStatus SelectMode(int mode) = 0;
    virtual int CurrentMode() const = 0;
    // kErrFeatureUnsupported for an adjustment the device lacks.
    virtual VYStatus SetControl(VYVideoControlKind kind, uint16_t value) = 0;
    virtual VYStatus GetControl(VYVideoControlKind kind, uint16_t* value) const = 0;
    // The feature of that type as it stands now, or changes its value and state (the ranges and
    // capabilities stay the device's); kErrFeatureUnsupported for a type the device lacks,
    // kErrParam for a value outside its raw range or a state it cannot take.
    virtual VYStatus GetFeature(OSType type, VYVideoFeature* feature) const = 0;
    virtual VYStatus SetFeature(OSType type, const VYVideoFeature& feature) = 0;

    // Starts the stream (kErrStateForbids when it runs; kErrParam for a bad buffer count).
    virtual VYStatus StartStream(const VYVideoStreamOptions& options) = 0;
    // Stops it and drops every queued frame (released frames or not); 0 when not streaming.
    virtual VYStatus StopStream() = 0;
    virtual bool Streaming() const = 0;
    // The oldest queued frame, which stays the device's until released. kErrNotAvailableYet when
    // none is ready, kErrDigitizerFormatChanged once after a format change, the status that ended
    // the stream (kErrEOF at a file's end, kErrCodecBadData for a broken frame ...) once the
    // frames before it are read, kErrStateForbids when not streaming.
    virtual VYStatus ReadFrame(VYVideoFrame* frame) = 0;
    // Gives the frame's buffer back (kErrParam for one not held by the caller).
    virtual VYStatus ReleaseFrame(const VYVideoFrame& frame) = 0;
    virtual VYVideoStreamCounts Counts() const = 0;
};

// Every device listed, in the order added.
std::vector<std::shared_ptr<VYVideoDevice>> VYListVideoDevices();
// The device with that UID, or null.
std::shared_ptr<VYVideoDevice> VYFindVideoDevice(const std::string& uid);

// Adds a device to the list (the virtual cameras do); its UID must be new (kErrParam otherwise).
VYStatus VYAddVideoDevice(std::shared_ptr<VYVideoDevice> device);
// Removes it from the list; kErrParam when not listed. Holders of the device keep it.
VYStatus VYRemoveVideoDevice(const std::string& uid);

// Called after a device is added or before it is removed (the digitizer components follow the
// list this way). Registering returns a token for removal.
using VYVideoDeviceListener = void (*)(const std::shared_ptr<VYVideoDevice>& device, bool added, void* refCon);
int VYAddVideoDeviceListener(VYVideoDeviceListener listener, void* refCon);
void VYRemoveVideoDeviceListener(int token);
