// The JPEG 2000 image compressor ('imco'/'mjp2'): codes frames as JP2 files through OpenJPEG
// and keeps the contiguous code-stream box as the sample and the header box's contents as the
// description's 'jp2h' extension.
#pragma once

#include "host/components/components.h"

VYStatus JP2CompComponentDispatch(ComponentParameters* params, void* storage);
extern const ComponentRegistration kJP2CompressorRegistration;
