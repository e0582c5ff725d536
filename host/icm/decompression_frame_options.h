// Decompression frame options: a counted record a client makes for the decompressor of a sequence (or of a
// session) and hands in with frames, through which the decompressor takes per-frame requests and reports
// per-frame results. The decompressor keeps its own record behind it (ImageCodecNewExtendedFrameOptions);
// every property whose class is not the manager's own goes to that codec record through the codec's
// extended frame-option calls (selectors 0x3D-0x42); a codec without them has none
// (kErrPropertyNotSupported). The codec instance must stay open while the options live. Safe from any thread;
// a property read or written while the codec changes it is the codec's to order.
#pragma once

#include "host/components/component_properties.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct ICMDecompressionSession;

// The manager's own class (no property is defined in it yet).
inline constexpr OSType kVYDecodeFrameOptionsClass = 0x6964666F;  // 'idfo'

// For the decompressor of a sequence (its first member). kErrParam for an unknown sequence.
VYStatus ICMDecompressionFrameOptionsCreateForSequence(ImageSequence seqID,
                                                       ICMDecompressionFrameOptionsRef* out);
// For the decompressor of a session.
VYStatus ICMDecompressionFrameOptionsCreate(void* allocator, ICMDecompressionSession* session,
                                            ICMDecompressionFrameOptionsRef* out);
// For a decompressor instance the caller holds.
VYStatus ICMDecompressionFrameOptionsCreateForCodec(ComponentInstance codec,
                                                    ICMDecompressionFrameOptionsRef* out);
ICMDecompressionFrameOptionsRef ICMDecompressionFrameOptionsRetain(ICMDecompressionFrameOptionsRef options);
void ICMDecompressionFrameOptionsRelease(ICMDecompressionFrameOptionsRef options);  // null passes

VYStatus ICMDecompressionFrameOptionsGetPropertyInfo(ICMDecompressionFrameOptionsRef options,
                                                     OSType propClass, OSType propID, OSType* propType,
                                                     ByteCount* propSize, UInt32* propFlags);
VYStatus ICMDecompressionFrameOptionsGetProperty(ICMDecompressionFrameOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount size, void* value,
                                                 ByteCount* sizeUsed);
VYStatus ICMDecompressionFrameOptionsSetProperty(ICMDecompressionFrameOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount size, const void* value);
