// The image compression manager's pixel-format and pixel-buffer helpers for codecs and contexts.
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/core/types.h"
#include "host/graphics/pixel_formats.h"
#include "host/pixelbuffer/pixel_buffer.h"

// Most formats ICMListWantedPixelFormats writes: a codec's 33-entry list keeps room for its own format
// and the closing 0.
inline constexpr int kVYWantedPixelFormatsMax = 31;

// Appends at *position the destination formats the host can give a codec that produces pixelFormat, and
// moves *position past them: preferred first when it is one of them (0: none), then pixelFormat itself,
// then the other formats the host draws from it, deepest first. kErrParam for a null position.
VYStatus ICMListWantedPixelFormats(OSType pixelFormat, OSType** position, OSType preferred);

// Pixel-buffer attributes a pool can be made from: width and height as given, the first known pixel format
// of `wanted` (else of `required`, else 32-bit ARGB), the larger row alignment of the two (16 at least),
// each compatibility either asks for, and every other entry of `required` and then of `wanted` (which
// wins). Either dictionary may be null. The caller releases *out. kErrParam for a size that is not
// positive or a null out; kErrMemFull when the dictionary cannot be made.
VYStatus ICMCreateUsablePixelBufferAttributes(BKAllocatorRef allocator, int32_t width, int32_t height,
                                           BKDictionaryRef wanted, BKDictionaryRef required,
                                           BKDictionaryRef* out);

// Whether a colour profile (its bytes in a handle) suits pixels of the format: a well-formed profile whose
// colour space is 'RGB ' for colour formats, 'GRAY' for the grey ones and 'CMYK' for 'cmyk'. *suits is
// false for anything else, a short or damaged profile included; kErrParam only for a null suits.
VYStatus ICMCheckHuelinkProfileColorSpace(Handle profile, int32_t flags, OSType pixelFormat, Boolean* suits);
