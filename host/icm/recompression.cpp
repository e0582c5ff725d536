/*
 * Picks the pixel format for the step between decompressing a source and compressing it again. The
 * source's compression type decides whether '2vuy' is worth asking about, and the compressor's own
 * 'cpix' resource decides whether it can be used. In every other case the answer is 32-bit ARGB.
 */
#include "host/icm/recompression.h"

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType k2vuy = FourCC("2vuy");

// Sources whose pixels are Y'CbCr: the 4:2:2 pixel formats and the compressed formats coded so.
bool IsYCbCrSource(OSType type) {
    switch (type) {
    case FourCC("2vuy"):
    case FourCC("yuv2"):
    case FourCC("yuvs"):
    case FourCC("yuvu"):
    case FourCC("v210"):
    case FourCC("jpeg"):
    case FourCC("mjpa"):
    case FourCC("mjpb"):
    case FourCC("dvc "):
    case FourCC("dvcp"):
    case FourCC("dv5n"):
    case FourCC("dv5p"):
    case FourCC("avc1"): return true;
    default: return false;
    }
}

}  // namespace

bool VYCompressorTakesPixelFormat(Component compressor, OSType compressorType, OSType pixelFormat) {
    // Without a component the list is read from the codec that FindCodec returns for the type;
    // finding none means false.
    if (compressor == nullptr) {
        CompressorComponent found = nullptr;
        if (FindCodec(compressorType, nullptr, &found, nullptr) != kErrNone || found == nullptr) return false;
        compressor = found;
    }
    Handle list = nullptr;
    if (GetComponentPublicResource(compressor, kVYCompressorPixelFormatsResourceType,
                                   kVYCompressorPixelFormatsResourceID, &list) != kErrNone ||
        list == nullptr)
        return false;
    const long size = GetHandleSize(list);
    bool takes = false;
    // Whole four-byte codes only: in a list of 10 bytes the codes at 0 and 4 are read and the last
    // two bytes ignored.
    for (long at = 0; at + 4 <= size; at += 4)
        if (LoadBE32(*list + at) == pixelFormat) takes = true;
    DisposeHandle(list);
    return takes;
}

VYStatus SuggestIntermediatePixelFormatForRecompression(ImageDescriptionHandle source, Component compressor,
                                                        OSType compressorType, int16_t, int16_t, int16_t, int16_t,
                                                        int32_t* flags, OSType* format) {
    if (source == nullptr || format == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(source, &f)) return err;
    int32_t outFlags = flags ? *flags & ~kVYRecompressSourceFormatChosen : 0;
    OSType chosen = k32ARGBPixelFormat;
    if (IsYCbCrSource(f.cType) && VYCompressorTakesPixelFormat(compressor, compressorType, k2vuy)) chosen = k2vuy;
    // The types must be equal: a '2vuy' source given '2vuy' sets the bit, a 'yuvs' source given
    // '2vuy' leaves it clear.
    if (chosen == f.cType) outFlags |= kVYRecompressSourceFormatChosen;
    *format = chosen;
    if (flags) *flags = outFlags;
    return kErrNone;
}
