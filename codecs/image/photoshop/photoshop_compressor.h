// The Photoshop compressor ('imco'/'8BPS'): turns an image into the PackBits-coded channel data of a
// Photoshop document (the row byte counts of every channel, then each channel's packed rows), and marks the
// description's version with bit 0 (run-length) for the document's compression field.
#pragma once

#include <cstdint>

#include "host/components/components.h"

extern const ComponentRegistration kPhotoshopCompressorRegistration;

VYStatus PhotoShop_CComponentDispatch(ComponentParameters* params, void* storage);

// Packs one row of n bytes: literal packets of at most 127 bytes, runs of 3 to 127 equal bytes (control
// byte 1 - count), never the control byte -128. Writes at most capacity bytes; the count written, or -1
// when they do not fit.
int64_t PhotoshopPackRow(const uint8_t* row, int32_t n, uint8_t* out, int64_t capacity);
