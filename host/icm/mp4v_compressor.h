// The host's MPEG-4 visual compressor ('imco'/'mp4v', host/icm/mp4v_compressor.cpp): the system's
// codec library's mpeg4 encoder behind the image compressor interface.
#pragma once

#include "host/core/status.h"

// Registers the compressor unless one of the type is registered already (again: nothing);
// kErrNoCodec when the system's codec library or its encoder is missing.
VYStatus VYRegisterHostMPEG4VisualCompressor();
