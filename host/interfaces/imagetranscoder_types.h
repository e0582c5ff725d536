// The component type of image transcoders ('imtc'); their selectors and wrappers are in
// imagetranscoder_glue.h.
#pragma once

#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kImageTranscoderComponentType = FourCC("imtc");
