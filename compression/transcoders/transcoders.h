// The image transcoders of the compression family ('imtc'): Motion-JPEG format A to B and back, and
// uncompressed RGB between 'raw ' and 'WRAW'. The host finds a transcoder by its source type (the
// subtype) and its destination type, which each registers in its manufacturer field.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kMotionJPEGTranscoderVersion = 0x0001000E;
inline constexpr UInt32 kRawTranscoderVersion = 0x0001000E;

ComponentResult MJPEGATOBTranscoderComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult MJPEGBTOATranscoderComponentDispatch(ComponentParameters* params, void* storage);
ComponentResult RGBUtoRawTranscoderComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kMJPEGATOBTranscoderRegistration;
extern const ComponentRegistration kMJPEGBTOATranscoderRegistration;
extern const ComponentRegistration kRawToWRAWTranscoderRegistration;
extern const ComponentRegistration kWRAWToRawTranscoderRegistration;
