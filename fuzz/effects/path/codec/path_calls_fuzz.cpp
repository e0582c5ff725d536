// libFuzzer target for the vector path codec's private calls, made through the component manager on the
// real 'imdc'/'path' component: measuring, searching and editing a hostile path, looking atoms up in a
// hostile VectorStream, and drawing it (the codec's walks into a 16 x 12 destination at 16 and 32 bits,
// hit testing, and CurveDrawPath of the path).
//
// Input: bytes 0-1 the path block's length P (big-endian), bytes 2-9 eight bytes of parameters, then P
// bytes of path block and the rest as the stream.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/path_calls_fuzz -max_total_time=60 fuzz/corpus/path_calls
// (fuzz/corpus/path_calls/ holds the seeds, made by fuzz/make_path_corpus.py.)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/path/codec/path_codec.h"
#include "effects/path/stream/vector_stream.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace {

ComponentInstance Codec() {
    static ComponentInstance ci = [] {
        ComponentInstance c = nullptr;
        if (VistrelInitialize() != kErrNone ||
            OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &c) != kErrNone)
            return static_cast<ComponentInstance>(nullptr);
        return c;
    }();
    return ci;
}

void Measure(ComponentInstance ci, Ptr path, const uint8_t* params) {
    const Fixed a = LoadBES32(params), b = LoadBES32(params + 4);
    for (SInt32 contour = 0; contour < 3; ++contour) {
        wide length{};
        CurveGetLength(ci, path, contour, &length);
        FixedPoint point{}, tangent{};
        CurveLengthToPoint(ci, path, contour, a, &point, &tangent);
        CurveLengthToPoint(ci, path, contour, static_cast<Fixed>(length.lo), &point, nullptr);
    }
    const FixedPoint where{a, b};
    UInt32 c = 0, i = 0;
    Fixed distance = 0, found = 0;
    CurveGetNearestPathPoint(ci, path, &where, &c, &i, &distance);
    CurvePathPointToLength(ci, path, a >> 4, b >> 4, &where, &found);
    CurveFindFirstXY(ci, path, a, true, &found);
    CurveFindFirstXY(ci, path, b, false, &found);
    UInt32 count = 0;
    CurveCountPointsInPath(ci, path, params[0] & 3, &count);
    FixedPoint p{};
    Boolean on = false;
    CurveGetPathPoint(ci, path, params[0] & 3, params[1], &p, &on);
}

void Edit(ComponentInstance ci, const std::vector<uint8_t>& block, const uint8_t* params) {
    Handle h = NewHandle(static_cast<Size>(block.size()));
    if (h == nullptr) return;
    if (!block.empty()) std::memcpy(*h, block.data(), block.size());
    const FixedPoint p{LoadBES32(params), LoadBES32(params + 4)};
    CurveInsertPointIntoPath(ci, &p, h, params[2] & 1, params[3] & 63, params[4] & 1);
    CurveSetPathPoint(ci, h, params[2] & 1, params[5] & 63, &p, params[6] & 1);
    wide length{};
    CurveGetLength(ci, h, 0, &length);
    Handle stream = nullptr;
    if (CurveCreateVectorStream(ci, &stream) == kErrNone) {
        CurveAddPathAtomToVectorStream(ci, h, stream);
        CurveAddAtomToVectorStream(ci, FourCC("pent"), params[7] & 7, params, stream);
        CurveAddZeroAtomToVectorStream(ci, stream);
        DisposeHandle(stream);
    }
    DisposeHandle(h);
}

void Draw(ComponentInstance ci, const std::vector<uint8_t>& stream, Ptr path, const uint8_t* params) {
    // The lookup over exactly the stream's bytes.
    Handle h = NewHandle(static_cast<Size>(stream.size()));
    if (h == nullptr) return;
    if (!stream.empty()) std::memcpy(*h, stream.data(), stream.size());
    for (OSType type : {FourCC("path"), FourCC("argb"), FourCC("zero"), FourCC("grad"), OSType{0}}) {
        SInt32 size = 0;
        Ptr data = nullptr;
        CurveGetAtomDataFromVectorStream(ci, h, type, &size, &data);
    }
    // The codec's two walks into destinations of exactly their bytes.
    for (int16_t pixelSize : {int16_t{32}, int16_t{16}}) {
        const int32_t rowBytes = pixelSize == 32 ? 64 : 32;
        std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * 12, 0x55);
        CurveBandRecord band{};
        band.stream = reinterpret_cast<const uint8_t*>(*h);
        band.streamSize = static_cast<uint32_t>(stream.size());
        if (WalkAndConvertToRenderable(band.stream, band.streamSize, nullptr, &band.colorList, pixelSize,
                                       &band.workBuffer, (params[0] & 0x80) != 0) == kErrNone) {
            band.matrix = MatrixRecord{};
            band.matrix.matrix[0][0] = band.matrix.matrix[1][1] = LoadBES32(params) | 0x1000;
            band.matrix.matrix[2][0] = static_cast<Fixed>(static_cast<int8_t>(params[4])) << 16;
            band.matrix.matrix[2][1] = static_cast<Fixed>(static_cast<int8_t>(params[5])) << 16;
            band.matrix.matrix[2][2] = 0x40000000;
            band.baseAddress = pixels.data();
            band.rowBytes = rowBytes;
            band.pixelSize = pixelSize;
            band.pixelFormat = static_cast<uint32_t>(pixelSize);
            band.destRect = Rect{0, 0, 12, 16};
            WalkAndDrawAllPaths(&band, nullptr, false);
        }
        DisposePtr(reinterpret_cast<Ptr>(band.workBuffer));
        DisposeHandle(band.colorList);
    }
    ImageDescriptionFields f{};
    f.cType = kVYPathCodecSubType;
    f.width = 16;
    f.height = 12;
    f.depth = 32;
    f.dataSize = static_cast<int32_t>(stream.size());
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) == kErrNone) {
        Boolean hit = false;
        if (!stream.empty())
            ImageCodecHitTestData(ci, desc, *h, static_cast<Size>(stream.size()), Point{params[6], params[7]}, &hit);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    DisposeHandle(h);
    // CurveDrawPath of the path block on its own.
    Ptr work = nullptr;
    const SInt32 fill = params[1] % 7;
    if (CurveDrawPathSetup(ci, &work, path, fill) == kErrNone && work != nullptr) {
        std::vector<uint8_t> pixels(64 * 12, 0);
        const Rect bounds{0, 0, 12, 16};
        PathDrawRecord r{};
        r.workBuffer = reinterpret_cast<uint8_t*>(work);
        r.path = reinterpret_cast<const uint8_t*>(path);
        r.pathBytes = static_cast<size_t>(GetPtrSize(path));
        r.fillType = fill;
        r.color = 0xFF102030;
        r.antiAlias = params[2] & 1;
        r.penWidth = 0x20000;
        r.miterLimit = 0x10000;
        r.baseAddress = pixels.data();
        r.bounds = &bounds;
        r.rowBytes = 64;
        r.pixelSize = 32;
        r.antiAliasFormat = 32;
        CurveDrawPath(ci, &r);
    }
    CurveDrawPathTeardown(ci, work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    ComponentInstance ci = Codec();
    if (ci == nullptr) return 0;
    const size_t pathBytes = std::min<size_t>(LoadBE16(data), size - 10);
    const uint8_t* params = data + 2;
    std::vector<uint8_t> block(data + 10, data + 10 + pathBytes);
    std::vector<uint8_t> stream(data + 10 + pathBytes, data + size);
    // The path as a pointer block of exactly its bytes, as the path tweens hand it over.
    Ptr path = NewPtr(static_cast<Size>(std::max<size_t>(block.size(), 1)));
    if (path == nullptr) return 0;
    if (!block.empty()) std::memcpy(path, block.data(), block.size());
    if (block.empty()) SetPtrSize(path, 0);
    Measure(ci, path, params);
    Edit(ci, block, params);
    Draw(ci, stream, path, params);
    DisposePtr(path);
    return 0;
}
