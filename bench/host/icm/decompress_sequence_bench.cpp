// The per-frame cost of a decompression sequence: DecompressSequenceFrameS with a codec that draws nothing
// (the host's own work per frame), and 1080p 32-bit frames through a copying codec straight into a 1080p
// world and through an image buffer drawn twice the size into a 2160p world, beside memcpy of a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/host_init.h"

namespace {

// Times DecompressSequenceFrameS over two registered codecs that share their handlers and differ
// in the copies flag, which BenchOpen sets from the component's subtype. A Fixture builds the
// source bytes, destination world, description and sequence before the loop and takes them down
// after it. With the codec that draws nothing the time left is the host's; the 1080p cases add the
// copy and, at scale 2, the enlarging.
constexpr int16_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kRowBytes = kWidth * 4;

struct BenchCodec {
    ComponentInstance self;
    bool copies;
};

VYStatus BenchOpen(BenchCodec*, ComponentInstance self) {
    ComponentDescription cd{};
    GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
    // Both codecs come through one dispatcher, so the subtype is what tells them apart: copies is
    // true for bcpy and false for bnul.
    auto* g = new BenchCodec{self, cd.componentSubType == FourCC("bcpy")};
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}
VYStatus BenchClose(BenchCodec* g, ComponentInstance) {
    delete g;
    return kErrNone;
}
// Asks for a 32-bit destination, which the copier needs because it moves four bytes a pixel
// without converting.
VYStatus BenchPreDecompress(BenchCodec*, CodecDecompressParams* p) {
    p->capabilities->wantedPixelSize = 32;
    return kErrNone;
}
// The copier: packed 32-bit rows into the destination rectangle, one memcpy when the rows line up.
VYStatus BenchBandDecompress(BenchCodec* g, CodecDecompressParams* p) {
    // Reports success without touching the destination, so the host goes through its normal path
    // for the frame.
    if (!g->copies) return kErrNone;
    const PixMap& d = p->dstPixMap;
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&d);
    const int32_t rows = p->stopLine - p->startLine;
    // The rectangle is taken relative to the pixel map's bounds, which need not start at 0. With
    // bounds at 0, rows of 7,680 bytes, top 10 and left 5, the offset is 76,800 + 20 = 76,820.
    Ptr to = d.baseAddr + static_cast<ptrdiff_t>(p->dstRect.top - d.bounds.top) * dstRowBytes +
             4 * (p->dstRect.left - d.bounds.left);
    // Source rows are taken as kRowBytes long whatever the description says, so this copier fits
    // frames 1920 pixels wide. One memcpy is right when the destination rows have that length too
    // and the copy starts at their left edge.
    if (dstRowBytes == kRowBytes && p->dstRect.left == d.bounds.left) {
        std::memcpy(to, p->data, static_cast<size_t>(rows) * kRowBytes);
    } else {
        for (int32_t v = 0; v < rows; ++v)
            std::memcpy(to + static_cast<ptrdiff_t>(v) * dstRowBytes,
                        p->data + static_cast<ptrdiff_t>(v) * kRowBytes, kRowBytes);
    }
    // Leaves data at the first row of the next band. startLine is not used to find the source, so
    // the bands have to come in order from the top.
    p->data += static_cast<ptrdiff_t>(rows) * kRowBytes;
    return kErrNone;
}

constexpr SelectorEntry kBenchSelectors[] = {
    ROW(ComponentClose, BenchClose),
    ROW(ComponentOpen, BenchOpen),
    ROW(ImageCodecPreDecompress, BenchPreDecompress),
    ROW(ImageCodecBandDecompress, BenchBandDecompress),
};
constexpr SelectorRange kBenchRanges[] = {{0x43, kSelectorRefuse}};
// The 4 is the row count of kBenchSelectors and has to follow any change to it.
constexpr SelectorTable kBenchTable{kBenchSelectors, 4, kBenchRanges};

VYStatus BenchDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kBenchTable>(p, storage);
}

Component Register(OSType subtype) {
    VYHostInitialize();
    ComponentRegistration r{{kImageDecompressorComponentType, subtype, FourCC("vyts"), 0, 0},
                            BenchDispatch,
                            "Bench codec",
                            nullptr,
                            1};
    return RegisterComponentWithEntry(r);
}

// Registered on first use and kept, so repeated runs of a benchmark do not register the codec
// again.
Component Nothing() {
    static Component c = Register(FourCC("bnul"));
    return c;
}
Component Copier() {
    static Component c = Register(FourCC("bcpy"));
    return c;
}

// Owns all that a running sequence uses. The world draws into dst, so the vector has to stay in
// place for as long as the world exists.
struct Fixture {
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
    GWorldPtr world = nullptr;
    Handle desc = nullptr;
    ImageSequence seq = 0;

    // The initialisers size both buffers before the body takes the address of dst. At scale 2 a
    // 1080p source of 8,294,400 bytes goes with a destination of 33,177,600.
    Fixture(Component codec, int16_t width, int16_t height, int scale)
        : src(static_cast<size_t>(width) * height * 4, 0x5A),
          dst(static_cast<size_t>(width) * scale * height * scale * 4) {
        const Rect bounds{0, 0, static_cast<int16_t>(height * scale), static_cast<int16_t>(width * scale)};
        VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(dst.data()),
                           width * scale * 4);
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = width;
        f.height = height;
        f.depth = 32;
        f.clutID = -1;
        NewImageDescription(f, &desc);
        MatrixRecord m;
        SetIdentityMatrix(&m);
        // 16.16 fixed point: scale 1 leaves the identity matrix as it was, and scale 2 puts
        // 131,072 on both axes.
        m.matrix[0][0] = m.matrix[1][1] = scale << 16;
        // The codec is passed in directly rather than looked up by the description's type. A
        // failure leaves seq at 0, which the benchmarks test.
        if (DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, &m, kSrcCopyMode, nullptr, 0,
                                    kCodecNormalQuality, codec) != kErrNone)
            seq = 0;
    }
    // The sequence ends first, since it still refers to the world; dst itself is freed after this
    // body has run.
    ~Fixture() {
        CDSequenceEnd(seq);
        DisposeGWorld(world);
        DisposeHandle(desc);
    }
};

// The frame can be tiny, as its pixels are never copied by the codec.
void BM_FrameDrawingNothing(benchmark::State& state) {
    Fixture f(Nothing(), 32, 32, 1);
    if (f.seq == 0) state.SkipWithError("no sequence");
    for (auto _ : state) {
        DecompressSequenceFrameS(f.seq, reinterpret_cast<Ptr>(f.src.data()),
                                 static_cast<int32_t>(f.src.size()), 0, nullptr, nullptr);
    }
}

void BM_Frame1080p(benchmark::State& state, int scale) {
    Fixture f(Copier(), kWidth, kHeight, scale);
    if (f.seq == 0) state.SkipWithError("no sequence");
    for (auto _ : state) {
        DecompressSequenceFrameS(f.seq, reinterpret_cast<Ptr>(f.src.data()),
                                 static_cast<int32_t>(f.src.size()), 0, nullptr, nullptr);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    // Bytes of the source frame, so that every case reads against the same figure.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(kRowBytes) * kHeight, 0x5A), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // Without this and the clobber the compiler could drop the copy, since nothing reads dst.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

BENCHMARK(BM_FrameDrawingNothing);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
// Scale 1 matches the size of the world; scale 2 has the same source fill a 3840 x 2160 one.
BENCHMARK_CAPTURE(BM_Frame1080p, direct, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame1080p, offscreen_2x, 2)->Unit(benchmark::kMillisecond);

}  // namespace
