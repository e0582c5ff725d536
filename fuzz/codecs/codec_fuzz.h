// The generic codec fuzz target: one program per decompressor subtype, each feeding
// hostile frames to that subtype's decompressor.
//
// fuzz/CMakeLists.txt builds fuzz/codecs/codec_fuzz.cpp once per entry of the CMake list
// VISTREL_CODEC_FUZZ_SUBTYPES, as build/asan/fuzz/codec_NAME_fuzz, and replays the seeds in
// fuzz/corpus/codec_NAME/ as the test fuzz.codec_NAME. A codec family adds its subtypes in a
// fuzz_subtypes.cmake beside its sources:
//     # codecs/jpeg/fuzz_subtypes.cmake
//     list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "jpeg=jpeg" "mjpa=mjpa")
// and seeds fuzz/corpus/codec_NAME/ with frames in the input form below.
//
// Input: an 8-byte header, the image description's extension atoms, then the frame:
//     bytes 0-1  width, 2-3 height (big-endian, 1 .. kCodecFuzzMaxSide)
//     bytes 4-5  depth (big-endian), as the image description's depth field
//     bytes 6-7  E, the size of the extension atoms that follow (big-endian)
//     E bytes    extension atoms ('avcC', 'fiel', 'colr', ...), passed on unchecked
//     the rest   the compressed frame
// The frame becomes a stored image description of the subtype, as a movie's sample
// description carries it, and the frame's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/core/types.h"

inline constexpr int kCodecFuzzMaxSide = 1024;  // keeps the work per input small

struct CodecFuzzFrame {
    OSType subtype = 0;
    std::vector<uint8_t> description;  // big-endian image description and its extensions
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// False when the input is too short or its size is out of range.
bool ReadCodecFuzzFrame(OSType subtype, const uint8_t* input, size_t size, CodecFuzzFrame* frame);

// One decode attempt. Any status is fine; a crash or a sanitizer report is the finding.
using CodecFuzzDecode = VYStatus (*)(const CodecFuzzFrame& frame);
struct CodecFuzzEntry {
    OSType subtype;
    CodecFuzzDecode decode;
};

// Subtypes decoded by a function of their own instead of through the image compression
// manager (codec_fuzz_decoders.cpp).
std::span<const CodecFuzzEntry> CodecFuzzDirectDecoders();

// Decodes the frame with its subtype's direct decoder, or else through the image
// compression manager.
VYStatus CodecFuzzDecodeFrame(const CodecFuzzFrame& frame);
