// The JPEG compressor's kernel family: the forward DCT, the quantiser and the pixel gatherers, as
// a plain table and a vector (SSE2) one. An instance takes its table from its processor-features
// word (Gestalt 'ppcf' read at Open): the vector one only when that word has the vector bit. Every
// vector kernel gives its plain member's values exactly, so an image compresses to the same bytes
// either way.
#pragma once

#include "codecs/common/cpu_features.h"
#include "codecs/jpeg/jpeg_encode.h"

struct JPEGEncodeKernels {
    void (*fdct)(SInt16* blocks, int count);
    void (*quantise)(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out, UInt64* nonzero);
    // One gatherer per entry of kJPEGGatherers, in its order: the scalar member, or its twin.
    const JPEGGatherProc* gatherers;
};

const KernelFamily<JPEGEncodeKernels>& JPEGEncodeKernelFamily();

// The table for an instance whose processor-features word is `processorFeatures`.
const JPEGEncodeKernels& JPEGEncodeKernelsFor(UInt32 processorFeatures);
