// The H.263 compressor ('imco'/'h263'): one source frame a BandCompress into one H.263 picture
// (sub-QCIF, QCIF or CIF, by its size setting or the source's size), with its two settings (the
// picture size 'scal' and intra cycling 'iCyc') as an atom container, their text and their dialog.
// It opens no image codec base.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kH263SizeSetting = FourCC("scal");
inline constexpr OSType kH263IntraCycleSetting = FourCC("iCyc");
inline constexpr OSType kH263SizeSubQCIF = FourCC("sqcf");
inline constexpr OSType kH263SizeQCIF = FourCC("qcif");
inline constexpr OSType kH263SizeCIF = FourCC("cif ");
inline constexpr SInt16 kH263SettingsDialogID = -19127;
inline constexpr SInt16 kH263SettingsStringsID = -19129;
inline constexpr int32_t kH263CompressFlags = 0x00041020;
inline constexpr int32_t kH263ScaledSourceFlag = 0x00800000;

struct H263CompressorGlobals {
    // First, as in the decompressor's record: the instance builder's view (the codec's
    // InstanceGlobals, made by PreCompress, and the shared tables).
    H263ComponentStorage core;
    ComponentInstance self;
    ComponentInstance base;    // never filled: the compressor has no delegate
    ComponentInstance target;  // self after Open, replaced by ComponentTarget
    H263SharedGlobals* sharedGlobals;
    int32_t hasVectorUnit;  // Gestalt 'ppcf' bit 0x10
    OSType sizeSetting;     // 0 (automatic), 'sqcf', 'qcif' or 'cif '
    int32_t intraCycling;   // 0 off, else on
    std::atomic<int32_t> busyCount;  // compressions in progress
    // The intra-cycle phases' generator, one per instance (seeded from the coded picture).
    uint32_t randomState;
    // The picture is coded here, then copied into the caller's buffer if it fits.
    uint8_t* codedPicture;
    int32_t codedPictureSize;
};

extern const ComponentRegistration kH263CompressorRegistration;
VYStatus H263_CComponentDispatch(ComponentParameters* params, void* storage);
