// The image transcoders of the compression family ('imtc'): Motion-JPEG format A to B and back, and
// uncompressed RGB between 'raw ' and 'WRAW'; the text transcoders ('txtc'): text media samples to
// 3GPP timed text and back. The host finds a transcoder by its source type (the subtype) and its
// destination type, which each registers in its manufacturer field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kMotionJPEGTranscoderVersion = 0x0001000E;
inline constexpr UInt32 kRawTranscoderVersion = 0x0001000E;
inline constexpr UInt32 kTextToTx3gTranscoderVersion = 0x0001000C;
inline constexpr UInt32 kTx3gToTextTranscoderVersion = 0x0001000E;

// The text transcoders answer the image transcoder calls under a type of their own: subtype the
// sample format they read ('text' or 'tx3g'), manufacturer the one they write.
inline constexpr OSType kTextTranscoderComponentType = FourCC("txtc");

VYStatus MJPEGATOBTranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus MJPEGBTOATranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus RGBUtoRawTranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus TextToTx3gTranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus Tx3gToTextTranscoderComponentDispatch(ComponentParameters* params, void* storage);

// A 3GPP style record (12 bytes) of a sequence whose description is `description` as a 20-byte text
// style element: the font by the name the description's font table gives the record's font ID (a
// comma-separated list; "Serif", "Sans-Serif" and "Monospace" name fonts 20, 21 and 22), colours
// widened, ascent and line height from that font's metrics. kErrParam when the description has no
// font table box after its first 46 bytes.
VYStatus ConvertTx3gStyleToScrpSTElement(Handle description, const uint8_t* styleRecord, uint8_t* element);

extern const ComponentRegistration kMJPEGATOBTranscoderRegistration;
extern const ComponentRegistration kMJPEGBTOATranscoderRegistration;
extern const ComponentRegistration kRawToWRAWTranscoderRegistration;
extern const ComponentRegistration kWRAWToRawTranscoderRegistration;
extern const ComponentRegistration kTextToTx3gTranscoderRegistration;
extern const ComponentRegistration kTx3gToTextTranscoderRegistration;

namespace raw_transcode {

// One row of `rowBytes` copied with the bytes of each of its first `pixels` pixels (of 2, 3 or 4 bytes)
// reversed and the bytes after them copied as they are: the plain form, and the byte-shuffle form the
// transcoder takes when the processor has SSSE3 (null elsewhere). Both give the same bytes.
using RowReverser = void (*)(uint8_t* dst, const uint8_t* src, size_t rowBytes, size_t pixels,
                             size_t bytesPerPixel);
void CopyRowReversedPlain(uint8_t* dst, const uint8_t* src, size_t rowBytes, size_t pixels, size_t bytesPerPixel);
RowReverser RowReverserSSSE3();

}  // namespace raw_transcode
