// The JPEG decoder's kernel family: the inverse DCTs and the vector twins of the output
// converters, as a plain table and a vector (SSE2) one. An instance takes its table from its
// processor-features word (Gestalt 'ppcf' read at Open): the vector one only when that word
// has the vector bit. The plain table is the reference every vector kernel is tested against.
#pragma once

#include <cstddef>

#include "codecs/common/cpu_features.h"
#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_idct.h"

// Gestalt 'ppcf' bit of the vector unit.
inline constexpr UInt32 kJPEGVectorUnitFlag = 0x10;

// A scalar converter member, its vector twin and the twin's output: bytes per row and rows.
struct JPEGVectorTwin {
    const char* name;  // of the scalar member
    JPEGConverterProc scalar;
    JPEGConverterProc twin;
    SInt16 widthBytes;  // 16, 32 or 64
    SInt16 rows;
};

struct JPEGDecodeKernels {
    JPEGIDCTProc idct;      // the 16-wide (4:2:0) layout
    JPEGIDCTProc idctFlex;  // block after block
    const JPEGVectorTwin* twins;
    size_t twinCount;
};

const KernelFamily<JPEGDecodeKernels>& JPEGDecodeKernelFamily();

// The table for an instance whose processor-features word is `processorFeatures`.
const JPEGDecodeKernels& JPEGKernelsFor(UInt32 processorFeatures);

// The vector twins of the vector table (defined with the vector kernels).
inline constexpr size_t kJPEGVectorTwinCount = 33;
extern const JPEGVectorTwin kJPEGVectorTwins[kJPEGVectorTwinCount];
