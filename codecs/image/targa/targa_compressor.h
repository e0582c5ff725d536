// The Targa compressor ('imco'/'tga '): writes an image as a whole run-length coded Truevision Targa file
// (image types 9, 10 and 11, rows top to bottom), which the Targa decompressor reads back.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kTargaCompressorRegistration;

VYStatus Targa_CComponentDispatch(ComponentParameters* params, void* storage);
