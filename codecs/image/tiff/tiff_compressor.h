// The TIFF compressor ('imco'/'tiff'): writes one image as a complete TIFF file in either byte order, its
// strips uncompressed or PackBits-coded, with the image's metadata, an optional colour profile, Exif and
// GPS directories and a thumbnail; and builds the header and directories of an Exif block for another
// component (VYTIFFBuildExifDirectory).
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kTIFFCompressorRegistration;

VYStatus TIFF_CComponentDispatch(ComponentParameters* params, void* storage);
