// 1080p 32-bit frames through a decompression session into its pool's buffers, beside the same frames
// through a plain sequence into a world and beside memcpy of a frame; a copying test codec decodes both.
// The session's case also reports how many buffers its pool made over its frames (it must not grow with
// them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/host_init.h"

namespace {

// A frame is 1920 * 4 = 7680 bytes a row with no padding, and 7680 * 1080 = 8,294,400 bytes in
// all; the codec, the description and the cases below all rely on these same sizes.
constexpr int16_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kRowBytes = kWidth * 4;
constexpr OSType kCopierType = FourCC("bscp");

VYStatus CopierOpen(void*, ComponentInstance) {
    return kErrNone;
}
VYStatus CopierClose(void*, ComponentInstance) {
    return kErrNone;
}
// The band code copies four bytes a pixel and converts nothing, so a 32-bit destination has to be
// asked for here, before any band is decoded.
VYStatus CopierPreDecompress(void*, CodecDecompressParams* p) {
    p->capabilities->wantedPixelSize = 32;
    return kErrNone;
}
// Packed 32-bit rows into the destination rectangle, one memcpy when the rows line up.
VYStatus CopierBandDecompress(void*, CodecDecompressParams* p) {
    const PixMap& d = p->dstPixMap;
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&d);
    const int32_t rows = p->stopLine - p->startLine;
    // baseAddr is the pixel at the top left of bounds, so the rectangle is taken relative to that
    // corner. With 7680-byte rows, a rectangle 2 down and 3 across starts at 2 * 7680 + 3 * 4 =
    // 15372. The cast widens the row product before it is multiplied.
    Ptr to = d.baseAddr + static_cast<ptrdiff_t>(p->dstRect.top - d.bounds.top) * dstRowBytes +
             4 * (p->dstRect.left - d.bounds.left);
    // One copy is right only when both strides match. With a destination stride of 7744, row v
    // goes to v * 7744 but comes from v * 7680, so the rows are copied singly and the 64 bytes of
    // padding stay untouched.
    if (dstRowBytes == kRowBytes && p->dstRect.left == d.bounds.left) {
        std::memcpy(to, p->data, static_cast<size_t>(rows) * kRowBytes);
    } else {
        for (int32_t v = 0; v < rows; ++v)
            std::memcpy(to + static_cast<ptrdiff_t>(v) * dstRowBytes,
                        p->data + static_cast<ptrdiff_t>(v) * kRowBytes, kRowBytes);
    }
    // Moves the data pointer past the rows just consumed: 8,294,400 bytes when one band covers the
    // whole frame.
    p->data += static_cast<ptrdiff_t>(rows) * kRowBytes;
    return kErrNone;
}

constexpr SelectorEntry kCopierSelectors[] = {
    ROW(ComponentClose, CopierClose),
    ROW(ComponentOpen, CopierOpen),
    ROW(ImageCodecPreDecompress, CopierPreDecompress),
    ROW(ImageCodecBandDecompress, CopierBandDecompress),
};
constexpr SelectorRange kCopierRanges[] = {{0x43, kSelectorRefuse}};
// The 4 is the number of rows in kCopierSelectors, written by hand, so it changes together with
// that table.
constexpr SelectorTable kCopierTable{kCopierSelectors, 4, kCopierRanges};

VYStatus CopierDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kCopierTable>(p, storage);
}

// The function-local static makes host initialization and registration happen once, in that order,
// however many cases call this; later calls return the same component.
Component Copier() {
    static Component c = [] {
        VYHostInitialize();
        ComponentRegistration r{{kImageDecompressorComponentType, kCopierType, FourCC("vyts"), 0, 0},
                                CopierDispatch,
                                "Bench copier",
                                nullptr,
                                1};
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// The caller owns the returned handle and disposes it. Fields not set here stay zero, and cType is
// what ties the description to the codec registered by Copier().
Handle Description() {
    ImageDescriptionFields f{};
    f.cType = kCopierType;
    f.width = kWidth;
    f.height = kHeight;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    return reinterpret_cast<Handle>(desc);
}

// refCon is the case's int64_t counter. A call without the emitted flag or without a buffer is not
// counted, and no reference to the buffer is taken, so counting does not itself keep buffers
// alive.
void Emitted(void* refCon, VYStatus, ICMDecompressionTrackingFlags flags, FWPixelBufferRef buffer,
             TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void*) {
    if ((flags & kVYDecodeTrackEmitted) && buffer != nullptr)
        ++*static_cast<int64_t*>(refCon);
}

void BM_SessionIntoPoolBuffers(benchmark::State& state) {
    // The result is dropped because the call is for its registration: the session is given no
    // component, only a description naming the codec's type.
    Copier();
    std::vector<uint8_t> src(static_cast<size_t>(kRowBytes) * kHeight, 0x5A);
    Handle desc = Description();
    int64_t emitted = 0;
    const ICMDecompressionTrackingCallbackRecord rec{Emitted, &emitted};
    ICMDecompressionSessionRef session = nullptr;
    // Taken before the session exists, so that the later difference leaves out buffers that were
    // already live.
    const size_t before = FWLiveBufferCount();
    if (ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(desc), nullptr,
                                      nullptr, &rec, &session) != kErrNone)
        state.SkipWithError("no session");
    for (auto _ : state) {
        ICMDecompressionSessionDecodeFrame(session, src.data(), static_cast<ByteCount>(src.size()), nullptr,
                                           nullptr, nullptr);
    }
    state.counters["emitted"] = static_cast<double>(emitted);
    // Read while the session is still held, since releasing it first could take its pool's buffers
    // out of the count.
    state.counters["pool_buffers"] = static_cast<double>(FWLiveBufferCount() - before);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    ICMDecompressionSessionRelease(session);
    DisposeHandle(desc);
}

void BM_SequenceIntoWorld(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(kRowBytes) * kHeight, 0x5A), dst(src.size());
    // Rect runs top, left, bottom, right, hence the height before the width.
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    // The world draws straight into dst, so the vector has to outlive it.
    VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(dst.data()),
                       kRowBytes);
    Handle desc = Description();
    ImageSequence seq = 0;
    if (DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world, nullptr, nullptr,
                                nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality, Copier()) != kErrNone)
        state.SkipWithError("no sequence");
    for (auto _ : state) {
        DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(src.data()), static_cast<int32_t>(src.size()), 0,
                                 nullptr, nullptr);
        // Together these make the compiler treat the pixels as read after each frame, so the
        // writes cannot be dropped.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    // The sequence draws into the world, so it ends before the world is disposed.
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
}

// The floor for the other two cases: the same byte count with no codec or dispatch. Building dst
// zero-fills it, so its pages are already touched before timing starts.
void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(kRowBytes) * kHeight, 0x5A), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_SequenceIntoWorld)->Unit(benchmark::kMillisecond)->Iterations(1000);
// The fixed count makes pool_buffers readable against a known 1000 frames.
BENCHMARK(BM_SessionIntoPoolBuffers)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
