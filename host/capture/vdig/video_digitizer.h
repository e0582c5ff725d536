// The video digitizer components: one 'vdig' component for each listed video input device
// (host/capture/video_input.h), registered as devices are added and unregistered as they go. Each
// answers the calls of host/interfaces/videodigitizer_glue.h from its device: the information record
// from the device's profile, the inputs and their names, formats and live marks, the active source
// rectangle of the current mode, the destination preflight, the compression types of a compressing
// profile; the rates, time base, packet size and state changes it is given are kept. Every instance
// notes the selectors it answered, in order, so a client's calls can be checked.
//
// Component subtype and manufacturer are the profile's ('vvid'/'brnk' for the virtual cameras); the
// component's name is the device's model (its name when it has none), the device's own name
// (VDGetDeviceNameAndFlags) is the device's name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/video_input.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"

// Registers a component for every listed device and follows the list from then on. Once a process.
VYStatus VYRegisterVideoDigitizers();
// The component of the device with that UID (null when none).
Component VYVideoDigitizerOfDevice(const std::string& uid);

// What an instance was given, for tests and the tool.
struct VYVideoDigitizerState {
    std::vector<int16_t> calls;  // selectors answered, in order
    Rect digitizerRect{};
    int32_t dataRate = 0;
    Fixed frameRate = 0;
    TimeBase timeBase = nullptr;
    int32_t preferredPacketSize = 0;
    std::vector<uint32_t> captureStates;  // VDCaptureStateChanging flags, in order
    // The last play-through destination (VDSetPlayThruDestination): pixel map, rectangle and matrix
    // as given (hasRect / hasMatrix false when none was), and whether a mask came with it.
    PixMapHandle playThruPixMap = nullptr;
    Rect playThruRect{};
    MatrixRecord playThruMatrix{};
    bool playThruHasRect = false, playThruHasMatrix = false, playThruMasked = false;
    // The colour table last given with VDUseThisCLUT (not owned) and the buffers given back.
    CTabHandle clut = nullptr;
    std::vector<Ptr> releasedBuffers;
    // The frames grabbed, in order: the buffer they went to (-1 the play-through destination, -2 a
    // compressed frame handed out) and the device's frame number.
    struct Grab {
        int16_t buffer;
        int64_t index;
    };
    std::vector<Grab> grabs;
    int16_t setupBufferCount = 0;  // buffers of the last VDSetupBuffers list
    // What preparation set: the destination port, play-through, compression on, its type and depth,
    // safe buffers, the number of compression sequences reset.
    CGrafPtr destPort = nullptr;
    int16_t playThruState = 0;
    bool compressionOn = false, safeBuffers = false;
    OSType compressionType = 0;
    int16_t compressionDepth = 0;
    int resets = 0;
    // - an answer of its own to VDSetCompression (when set, called first; a non-zero answer refuses).
    std::function<VYStatus(OSType type, int16_t depth)> setCompression;

    // What a test can shape before the calls come:
    // - the DMA depths and the preferred one (dmaDepths < 0: the profile's depth bits), or an error;
    int32_t dmaDepths = -1, preferredDMADepth = 0;
    VYStatus dmaDepthsError = kErrNone;
    // - the auxiliary buffer's pixel format and width (0: the profile's maximum destination width or
    //   the mode's); its rows are as many as the profile's auxiliary size holds;
    OSType auxPixelFormat = 32;
    int16_t auxWidth = 0;
    // - an answer of its own to a preflight or a play-through destination (when set, it is called
    //   in place of the device's own answer; for a preflight it may move dest as a digitizer does).
    std::function<VYStatus(const Rect& src, PixMapHandle dst, Rect* dest, const MatrixRecord* m)> preflight;
    std::function<VYStatus(PixMapHandle dst, const Rect* dest, const MatrixRecord* m)> playThru;
};
// The instance's state (null for an instance of another component).
VYVideoDigitizerState* VYVideoDigitizerStateOf(ComponentInstance digitizer);
