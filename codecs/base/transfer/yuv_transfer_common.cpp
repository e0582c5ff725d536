/*
 * Maps a destination format to a codec's kernel, tests whether a request keeps the source width,
 * bounds-checks planes, and sizes and attaches image buffers. The functions share only constant
 * data, so they can be called in any order.
 */
#include "codecs/base/transfer/yuv_transfer_common.h"

#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"

namespace {

constexpr int32_t kMaxSide = 16384;  // larger images get no buffer

struct KernelFormat {
    OSType format;
    YUVKernelPair YUVTransferKernels::*pair;
};
// Member pointers let this one list index any codec's kernel table.
constexpr KernelFormat kFormats[] = {
    {16, &YUVTransferKernels::rgb16},
    {32, &YUVTransferKernels::argb32},
    {FourCC("2vuy"), &YUVTransferKernels::to2vuy},
    {FourCC("yuvs"), &YUVTransferKernels::toYUVS},
    {FourCC("yuvu"), &YUVTransferKernels::toYUVU},
    {FourCC("y420"), &YUVTransferKernels::toY420},
    {40, &YUVTransferKernels::grey8},
    {8, &YUVTransferKernels::color8},
};

}  // namespace

ScalingBlitterProcPtr YUVTransferKernelFor(const YUVTransferKernels& kernels, OSType format, bool unscaled) {
    for (const auto& [f, member] : kFormats) {
        if (f != format) continue;
        const YUVKernelPair& pair = kernels.*member;
        return unscaled ? pair.unscaled : pair.scaled;
    }
    return nullptr;
}

bool YUVTransferUnscaledWidth(const ScalingBlitterRequest& request, OSType dstFormat) {
    // Grey format 40 falls outside this range, so like the YUV formats it needs only the
    // horizontal scale to be 0x10000, which is 1.0 in 16.16 fixed point.
    const bool depth = dstFormat >= 1 && dstFormat <= 32;
    return request.matrix.matrix[0][0] == 0x10000 &&
           (!depth || (request.matrix.matrix[1][1] == 0x10000 && request.fieldMode == FourCC("prog")));
}

bool YUVPlaneWithin(uint64_t offset, uint64_t rowBytes, uint64_t rows, uint64_t width, uint64_t size) {
    // Returning here keeps rows - 1 from wrapping.
    if (rows == 0) return true;
    if (rowBytes < width) return false;
    // The last row needs only its width: 3 rows of 8 bytes, 10 apart, take 28. Testing offset
    // first keeps size - offset from wrapping.
    return offset <= size && (rows - 1) * rowBytes + width <= size - offset;
}

VYStatus YUVTransferBufferSize(const CodecDecompressParams* p, int32_t* width, int32_t* height) {
    if (p == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(p->imageDescription, &f) != kErrNone) return kErrParam;
    // On failure, width and height stay unwritten.
    if (f.width <= 0 || f.height <= 0 || f.width > kMaxSide || f.height > kMaxSide) return kErrParam;
    *width = f.width;
    *height = f.height;
    return kErrNone;
}

void SetYUVTransferBuffer(CodecDecompressParams* p, Ptr base, int32_t rowBytes) {
    p->dstPixMap.baseAddr = base;
    p->dstPixMap.packSize = 0;
    p->dstPixMap.hRes = 0;
    p->dstPixMap.vRes = 0;
    VYSetPixMapPtrRowBytes(&p->dstPixMap, rowBytes);
}
