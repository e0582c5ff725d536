// The scaling codec ('imdc'/'scal'): everything a raw YUV transfer codec needs except the pixel conversion.
// A client (a YUV transfer codec) opens it with OpenADefaultComponent('imdc', 'scal') and makes itself its
// target; the scaling codec opens the image codec base and stays the base's target. It answers the band
// calls the base makes, chooses the destination formats it can draw, reads the colour settings of the
// image description ('bgma', 'bsat', 'btnt', 'bdam', 'bdbl', 'bftz', 'bblk', 'btwo', 'ilct'), builds the
// scaling geometry and the conversion tables once per destination, and draws each frame pass by pass
// through the client's kernel (client selectors 0x400 and 0x401, host/interfaces/imagecodec_glue.h).
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kScalingCodecSubType = FourCC("scal");
inline constexpr UInt32 kScalingCodecVersion = 0x0001000D;

extern const ComponentRegistration kScalingCodecRegistration;
VYStatus ScalingCodecComponentDispatch(ComponentParameters* params, void* storage);
