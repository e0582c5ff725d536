// Linear PCM of any stored shape (8 to 32-bit integers, 32 or 64-bit floats, either
// byte order, interleaved or not) to the engine's 32-bit float. Integers scale by
// 1/2^(bits-1) (8-bit offset binary first loses its offset), so full scale is -1.0;
// 64-bit floats round to the nearest 32-bit value.
#pragma once

#include <cstddef>

#include "host/core/audio_format.h"

struct PCMShape {
    UInt32 bytesPerSample = 0;  // 1, 2, 3, 4 or 8
    bool isFloat = false;
    bool isSigned = false;  // 8-bit unsigned is offset binary
    bool bigEndian = false;
    bool interleaved = true;
    UInt32 channels = 0;
};

// The shape of a linear PCM stream description, or false when it is not one this
// converter reads (packed, one frame per packet, sizes in step with the bits).
bool PCMShapeOf(const AudioStreamBasicDescription& format, PCMShape& shape);

using PCMToFloatKernel = void (*)(const void* source, size_t sourceStride, float* destination,
                                  size_t destinationStride, size_t count);

// The kernel for one channel of this shape: reads `count` samples `sourceStride`
// samples apart and writes floats `destinationStride` floats apart.
PCMToFloatKernel PCMToFloatKernelFor(const PCMShape& shape);

using PCMStereoToPlanarKernel = void (*)(const void* source, float* left, float* right, size_t frames);

// For two interleaved channels of this shape, a kernel that writes both at once: `frames` frames
// into left[0, frames) and right[0, frames), each sample as the one-channel kernel gives it. Null
// for the shapes that have none (the one-channel kernel serves them, a channel at a time).
PCMStereoToPlanarKernel PCMStereoToPlanarKernelFor(const PCMShape& shape);

// The way back: 32-bit float to linear PCM of any shape PCMShapeOf accepts. Integers take
// x x 2^(bits-1), clipped to their range, either rounded to the nearest (`truncate` false) or
// rounded down (true: what dropping the low bits of a wider integer gives, so a 24-bit source
// written as 16 bits keeps its top 16 bits); 8-bit offset binary adds its offset after.
using FloatToPCMKernel = void (*)(const float* source, size_t sourceStride, void* destination,
                                  size_t destinationStride, size_t count, bool truncate);
FloatToPCMKernel FloatToPCMKernelFor(const PCMShape& shape);
