// The records of the video digitizer calls (videodigitizer_glue.h): the digitizer's information
// record (native, this host's memory) and the bits the capture channels read in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"

// What VDGetDigitizerInfo reports.
struct DigitizerInfo {
    int16_t vdigType;  // 0 basic, 1 alpha, 2 matrix, 3 key
    int32_t inputCapabilityFlags;
    int32_t outputCapabilityFlags;
    int32_t inputCurrentFlags;   // bit 31: the current input carries a picture the channel may settle on
    int32_t outputCurrentFlags;  // bit 31: the digitizer compresses now
    int16_t slot;
    GDHandle gdh;      // the screen the digitizer plays through to, or null
    GDHandle maskgdh;
    int16_t minDestHeight;
    int16_t minDestWidth;
    int16_t maxDestWidth;
    int16_t maxDestHeight;
    int16_t blendLevels;
    int32_t reserved;
};

// Output capability bits the capture channels test.
inline constexpr int32_t kVYDigiOutMatrix = 0x8000;             // rotating and skewing matrices
inline constexpr int32_t kVYDigiOutMirrorHorizontal = 0x10000;  // a negative horizontal scale
inline constexpr int32_t kVYDigiOutMirrorVertical = 0x20000;    // a negative vertical scale
inline constexpr int32_t kVYDigiOutPerspective = 0x40000;       // matrices above linear
inline constexpr int32_t kVYDigiOutCompress = 0x8000000;
inline constexpr int32_t kVYDigiOutCompressOnly = 0x10000000;
// Current-flag bit of an input with a live picture, and of a digitizer that compresses now.
inline constexpr int32_t kVYDigiCurrentLive = static_cast<int32_t>(0x80000000u);
// Input current flags of the standards (VDGetActiveSrcRect's input standard 1 PAL, 2 SECAM).
inline constexpr int32_t kVYDigiInputPAL = 2;
inline constexpr int32_t kVYDigiInputSECAM = 4;

// Device flags of VDGetDeviceNameAndFlags.
inline constexpr uint32_t kVYDigiDeviceInputsAsDevices = 1;
inline constexpr uint32_t kVYDigiDeviceHide = 2;

// Statuses a digitizer answers: a preflight whose destination needs scaling the digitizer cannot do
// itself (the frames are scaled as they are copied), one that had to shrink or grow the destination
// (all leave a usable rectangle); a matrix it cannot show.
inline constexpr VYStatus kErrDigitizerDestinationNeedsScaling = -2202;
inline constexpr VYStatus kErrDigitizerDestinationShrunk = -2204;
inline constexpr VYStatus kErrDigitizerDestinationGrown = -2206;
inline constexpr VYStatus kErrMatrixNotSupported = -2203;

// Compression records (VDGetCompressionTypes): 148 bytes each, big-endian. The codec word is 0 for a
// compression the digitizer does itself and kVYDigiCompressionByCodec for one an installed compressor
// of the record's type does for it (a 32-bit word cannot name a component of this host).
inline constexpr size_t kVYDigiCompressionEntrySize = 148;
inline constexpr size_t kVYDigiEntryCodec = 0;
inline constexpr size_t kVYDigiEntryType = 4;
inline constexpr size_t kVYDigiEntryTypeName = 8;
inline constexpr size_t kVYDigiEntryName = 72;
inline constexpr size_t kVYDigiEntryFormatFlags = 136;
inline constexpr size_t kVYDigiEntryCompressFlags = 140;
inline constexpr uint32_t kVYDigiCompressionByCodec = 1;
// Compress flag of a record whose compression can be temporal.
inline constexpr uint32_t kVYDigiCompressTemporal = 0x400;

// The buffer list of VDSetupBuffers (native, this host's memory): the number of buffers, the
// matrix that maps the video onto the first one, the mask of the first one (none for offscreen
// buffers), then per buffer its pixel map and the top-left the picture starts at.
struct VdigBufferRec {
    PixMapHandle dest;
    Point location;
    int32_t reserved;
};
struct VdigBufferRecList {
    int16_t count;
    MatrixRecord* matrix;
    RgnHandle mask;
    VdigBufferRec list[1];
};
using VdigBufferRecListPtr = VdigBufferRecList*;
using VdigBufferRecListHandle = VdigBufferRecList**;
