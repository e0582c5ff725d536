// 1080p 32-bit frames through a copy compressor (its source rows packed into the frame buffer, 16 rows a
// band) by CompressSequenceFrame and by a compression session, beside memcpy of a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/host_init.h"

namespace {

// Times whole 1080p frames through two compression interfaces over a codec that just copies, so
// that what exceeds the plain memcpy is mostly the host's own work. Compressor registers the codec
// once; calls to it arrive at BenchDispatch, which picks the handler from kBenchTable. BenchOpen
// allocates the storage of an instance and BenchClose frees it. The three benchmarks start from
// the same SourceFrame pattern, and the codec runs check that a compressed frame is as long as the
// raw one.
constexpr int16_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kRowBytes = kWidth * 4;
constexpr OSType kBenchCopyType = FourCC("bcop");
// A named object because the session option is set through a pointer to its value.
constexpr int32_t kDepth32 = 32;

struct BenchCompressor {
    ComponentInstance self;
};

// No storage exists yet, so the first parameter is unused; the pointer set here belongs to the
// instance until BenchClose deletes it.
VYStatus BenchOpen(BenchCompressor*, ComponentInstance self) {
    SetComponentInstanceStorage(self, new BenchCompressor{self});
    return kErrNone;
}
VYStatus BenchClose(BenchCompressor* g, ComponentInstance) {
    delete g;
    return kErrNone;
}
// The exact size, not an estimate: four bytes a pixel and no header, 8,294,400 bytes for 1920 x
// 1080.
VYStatus BenchGetMaxCompressionSize(BenchCompressor*, PixMapHandle, const Rect* r, int16_t, CodecQ,
                                           int32_t* size) {
    *size = (r->right - r->left) * 4 * (r->bottom - r->top);
    return kErrNone;
}
// Asks for 32-bit pixels, which the band copy relies on, and for bands of 16 rows. 1080 rows make
// 67 full bands and a last one of 8.
VYStatus BenchPreCompress(BenchCompressor*, CodecCompressParams* p) {
    p->capabilities->wantedPixelSize = 32;
    p->capabilities->bandMin = 16;
    p->capabilities->bandInc = 16;
    return kErrNone;
}
// The band's rows packed after the bands before it; one memcpy when the source rows are packed too.
VYStatus BenchBandCompress(BenchCompressor*, CodecCompressParams* p) {
    const PixMap& s = p->srcPixMap;
    const int32_t rows = p->stopLine - p->startLine;
    const int32_t rowLength = (s.bounds.right - s.bounds.left) * 4;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&s);
    // The place in the output counts from the top of the frame: the band starting at row 16 goes
    // to 16 x 7,680 = 122,880.
    const int32_t at = p->startLine * rowLength;
    // Checked before any byte is written, with the sum in 64 bits so that a large band cannot
    // overflow it.
    if (static_cast<int64_t>(at) + static_cast<int64_t>(rows) * rowLength > p->bufferSize) return kErrParam;
    Ptr to = p->data + at;
    if (rowBytes == rowLength) {
        // startLine is not added to the source address, so baseAddr has to point at the band's own
        // first row.
        std::memcpy(to, s.baseAddr, static_cast<size_t>(rows) * rowLength);
    } else {
        // Copies row by row to leave out the padding at the end of the source rows; the output
        // stays packed.
        for (int32_t v = 0; v < rows; ++v)
            std::memcpy(to + static_cast<ptrdiff_t>(v) * rowLength,
                        s.baseAddr + static_cast<ptrdiff_t>(v) * rowBytes, static_cast<size_t>(rowLength));
    }
    // On the last band stopLine is the height of the frame, so the product is the full length:
    // 1080 x 7,680 = 8,294,400.
    if (p->conditionFlags & kCodecConditionLastBand) {
        StoreBES32(*p->imageDescription + kIDDataSize, p->stopLine * rowLength);
        p->similarity = 0;
    }
    return kErrNone;
}

constexpr SelectorEntry kBenchSelectors[] = {
    ROW(ComponentClose, BenchClose),
    ROW(ComponentOpen, BenchOpen),
    ROW(ImageCodecGetMaxCompressionSize, BenchGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, BenchPreCompress),
    ROW(ImageCodecBandCompress, BenchBandCompress),
};
constexpr SelectorRange kBenchRanges[] = {{0x43, kSelectorRefuse}};
// The 5 is the number of rows in kBenchSelectors, written by hand, so it has to change along with
// the table.
constexpr SelectorTable kBenchTable{kBenchSelectors, 5, kBenchRanges};

VYStatus BenchDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kBenchTable>(p, storage);
}

// The static makes registration happen once, and both codec benchmarks get the same component. The
// host is initialised first, since registration needs it.
Component Compressor() {
    static Component c = [] {
        VYHostInitialize();
        ComponentRegistration r{{kImageCompressorComponentType, kBenchCopyType, FourCC("vyts"), 0, 0},
                                BenchDispatch,
                                "Bench copy compressor",
                                nullptr,
                                1};
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

std::vector<uint8_t> SourceFrame() {
    std::vector<uint8_t> frame(static_cast<size_t>(kRowBytes) * kHeight);
    // The shifted term moves the pattern on by one every 4,096 bytes: byte 0 is 0 and byte 4,096
    // is 1, so the blocks are not all alike.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    return frame;
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src = SourceFrame(), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_SequenceFrame1080p(benchmark::State& state) {
    std::vector<uint8_t> src = SourceFrame(), dst(src.size());
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    // The world uses src as its pixels, so the vector must outlive it.
    VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(src.data()), kRowBytes);
    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    // The null test comes first, so no pixel map is asked of a world that was not made.
    if (world == nullptr ||
        CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, nullptr, nullptr, 32, kBenchCopyType,
                              reinterpret_cast<CompressorComponent>(Compressor()), kCodecNormalQuality, 0, 0,
                              nullptr, 0, desc) != kErrNone)
        state.SkipWithError("no sequence");
    for (auto _ : state) {
        // Zeroed for each frame, so a length left from the previous one cannot pass the check.
        int32_t size = 0;
        if (CompressSequenceFrame(seq, GetGWorldPixMap(world), nullptr, 0, reinterpret_cast<Ptr>(dst.data()),
                                  &size, nullptr, nullptr) != kErrNone ||
            size != static_cast<int32_t>(dst.size())) {
            state.SkipWithError("frame failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    // seq starts at 0, so a sequence is ended just when one was begun, and before its description
    // and world go.
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// Writes the length of the encoded frame through refCon, which points at last in
// BM_SessionFrame1080p. On an error last keeps its old value.
VYStatus TakeFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    if (err == kErrNone) *static_cast<ByteCount*>(refCon) = ICMEncodedFrameGetDataSize(frame);
    return kErrNone;
}

void BM_SessionFrame1080p(benchmark::State& state) {
    std::vector<uint8_t> src = SourceFrame();
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    CompressorComponent codec = reinterpret_cast<CompressorComponent>(Compressor());
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionCompressor,
                                            sizeof codec, &codec);
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionDepth, 4, &kDepth32);
    ByteCount last = 0;
    // Ties the callback to last, which is declared before the session and so is there as long as
    // frames can arrive.
    ICMEncodedFrameOutputRecord output{TakeFrame, &last, nullptr};
    ICMCompressionSessionRef session = nullptr;
    if (ICMCompressionSessionCreate(nullptr, kWidth, kHeight, kBenchCopyType, 600, options, nullptr, &output,
                                    &session) != kErrNone)
        state.SkipWithError("no session");
    // Gives up this function's own reference; the options are not used here again.
    ICMCompressionSessionOptionsRelease(options);
    FWPixelBufferRef buffer = nullptr;
    // Wraps src and passes no release callback, so the vector keeps ownership and must outlive the
    // buffer.
    FWPixelBufferCreateWithBytes(nullptr, kWidth, kHeight, k32ARGBPixelFormat, src.data(), kRowBytes, nullptr,
                                 nullptr, nullptr, &buffer);
    TimeValue64 time = 0;
    for (auto _ : state) {
        // last is read right after the call, so TakeFrame has to have run by then. It starts at 0,
        // and a first frame held back by the session would count as failed.
        if (ICMCompressionSessionEncodeFrame(session, buffer, time, 20, 0x3, nullptr, nullptr, nullptr) !=
                kErrNone ||
            last != src.size()) {
            state.SkipWithError("frame failed");
            break;
        }
        // Display times have to move forward. At 600 units a second a step of 20 is 1/30 of a
        // second.
        time += 20;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    FWBufferRelease(buffer);
    ICMCompressionSessionRelease(session);
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceFrame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace
