// The JPEG 2000 image decompressor ('imdc'/'mjp2'): decodes JPEG 2000 code-streams and the
// contiguous code-stream boxes of JP2 files through OpenJPEG, on the image codec base.
#pragma once

#include "host/components/components.h"

VYStatus JP2DecoComponentDispatch(ComponentParameters* params, void* storage);
extern const ComponentRegistration kJP2DecompressorRegistration;
