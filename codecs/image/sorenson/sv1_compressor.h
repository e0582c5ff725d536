// The Sorenson Video (SVQ1) compressor ('imco'/'SVQ1'), over the Sorenson Video kit's SVQ1 encoder
// (host/icm/svq/sorenson_kit.h): PreCompress once per sequence, BandCompress once per frame; each frame is
// converted into the kit's YVU9 planes and coded with the settings record that applications store.
//
// Threads: the calls of one instance come from one caller at a time; the shared record on the component's
// reference value (codec information, encoder tables) is made and freed under the component's lock.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_types.h"

struct SVCShared {
    Handle codecInfo;     // the 'cdci' resource -18934
    SVEncTables* tables;  // made by the first PreCompress
    int32_t users;        // ours: the instances that hold the record
};

// Offsets of the stored settings record (428 bytes, big-endian).
inline constexpr size_t kSVSettingsSignature = 0;
inline constexpr size_t kSVSettingsVersion = 4;
inline constexpr size_t kSVSettingsRecordSize = 8;
inline constexpr size_t kSVSettingsChangeFlags = 12;
inline constexpr size_t kSVSettingsOwnedHandle = 296;  // always 0 when stored: the instance keeps the handle
inline constexpr size_t kSVSettingsMultiprocessing = 388;
inline constexpr size_t kSVSettingsOption = 392;
inline constexpr size_t kSVSettingsFineTuningOn = 396;
inline constexpr size_t kSVSettingsFineTuning = 400;
inline constexpr uint32_t kSVChangeRestoreFactory = 0x1;
inline constexpr uint32_t kSVChangeOption = 0x4000;
inline constexpr uint32_t kSVChangeMask = 0x3FFFFF;

struct SVCGlobals {
    ComponentInstance self;
    SVCShared* shared;
    bool compressionOpen;
    int32_t frameCounter;  // frames coded since the last PreCompress
    int16_t sourceDepth;   // of the image description
    int16_t sourcePixelSize;  // of the last frame's pixel map
    int32_t width, height;
    int32_t lumaHeight, lumaWidth, chromaHeight, chromaWidth;  // the padded planes
    int32_t sourceRowBytes;
    const void* colourTableEntries;
    COMPRESSINFO info;
    int32_t multiprocessing;
    uint8_t* settings;      // kSVSettingsSize bytes, stored form
    Handle settingsHandle;  // the record's owned handle (its stored field is 0)
};

extern const ComponentRegistration kSVCRegistration;
VYStatus SVC_ComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SVC_Open(SVCGlobals*, ComponentInstance self);
VYStatus SVC_Close(SVCGlobals* g, ComponentInstance self);
VYStatus SVC_Version(SVCGlobals*);
VYStatus SVC_GetCodecInfo(SVCGlobals* g, CodecInfo* info);
VYStatus SVC_GetCompressionTime(SVCGlobals*, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time);
VYStatus SVC_GetMaxCompressionSize(SVCGlobals*, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                   CodecQ quality, int32_t* size);
VYStatus SVC_PreCompress(SVCGlobals* g, CodecCompressParams* params);
VYStatus SVC_BandCompress(SVCGlobals* g, CodecCompressParams* params);
VYStatus SVC_Busy(SVCGlobals*, ImageSequence seq);
VYStatus SVC_RequestSettings(SVCGlobals* g, Handle settings, Rect* parentRect, ModalFilterProcPtr filterProc);
VYStatus SVC_GetSettings(SVCGlobals* g, Handle settings);
VYStatus SVC_SetSettings(SVCGlobals* g, Handle settings);

// The dialog and string list of RequestSettings (component resources).
inline constexpr SInt16 kSVCAppearanceDialogID = -18934;
inline constexpr SInt16 kSVCDialogID = -18935;
inline constexpr SInt16 kSVCStringListID = -18935;
