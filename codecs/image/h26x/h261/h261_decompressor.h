// The H.261 decompressor ('imdc'/'H261') and compressor ('imco'/'H261'), on the image codec base.
// Decompressor: the base queues and schedules the frames, BeginBand fills each frame's
// H261DecompressRecord on the caller's thread and DrawBand decodes the picture (h261_decode.h) into
// 'yuvs', 'yuvu' or 32-bit destinations. Compressor: one picture a BandCompress (h261_encode.h).
// QCIF or CIF only: an image larger than 176 x 144 in either direction is coded as CIF.
#pragma once

#include <cstdint>
#include <mutex>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kH261CodecVersion = 0x00030013;
inline constexpr OSType kH261CodecSubType = FourCC("H261");
inline constexpr SInt16 kH261CodecInfoID = -19090;

// The tables all open instances of one component share, found through the component's refcon.
struct H261SharedGlobals {
    H261SharedTables tables;
};

struct H261ComponentGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;  // self until a Target call replaces it
    H261ComponentStorage storage{};      // the instance state and the component's shared tables
    ImageSequence sequenceID = 0;        // recorded by Preflight
    OSType** wantedPixelTypes = nullptr; // 'yuvu', 'yuvs', 0
};

// What both components do alike. The lock guards a component's refcon and the building and release
// of its shared tables: instances may be opened, prepared and closed on different threads. Open
// makes the record and the base and, for the first instance, the shared tables; the release
// closes the base first (so no band of the instance is still being worked), then the instance's
// state and, with the last instance, the shared tables, leaving the record to its owner.
std::mutex& H261SharedLock();
VYStatus H261OpenComponent(ComponentInstance self);
VYStatus H261ReleaseComponent(H261ComponentGlobals* g, ComponentInstance self);

extern const ComponentRegistration kH261DecompressorRegistration;
VYStatus H261_DComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kH261CompressorRegistration;
VYStatus H261_CComponentDispatch(ComponentParameters* params, void* storage);
