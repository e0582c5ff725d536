// The blitter moving 1080p 32-bit frames through its component call, unmasked (opaque alpha and plain
// copy) and with half of the blocks marked, beside memcpy of the same rows: the copy loops should run at
// memory speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/blitter.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr int16_t kWidth = 1920, kHeight = 1080;
// kWidth is promoted to int before the multiplication, so the result, 1920 * 4 = 7680, is not
// limited to 16 bits. A whole frame is 7680 * 1080 = 8,294,400 bytes.
constexpr int32_t kRowBytes = kWidth * 4;

// p holds the addresses of caps and alfc, and alfc may hold that of mask. All of them are members
// of the same object, so a Fixture has to stay where it was built.
struct Fixture {
    std::vector<uint8_t> src = std::vector<uint8_t>(static_cast<size_t>(kRowBytes) * kHeight, 0x5A);
    // Members are initialised in declaration order, so src has to stay above dst, whose size is
    // read from it.
    std::vector<uint8_t> dst = std::vector<uint8_t>(src.size());
    GWorldPtr world = nullptr;
    ComponentInstance blitter = nullptr;
    Handle desc = nullptr;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    CDSequenceDataSource alfc{}, mask{};
    Handle alfcDesc = nullptr, maskDesc = nullptr;
    std::vector<uint32_t> maskWords;

    // alphaMode 3 is the blitter's default (opaque); 2 copies the alpha as it is.
    Fixture(uint32_t alphaMode, bool halfMasked) {
        VistrelInitialize();
        OpenADefaultComponent(kImageDecompressorComponentType, kBlitterCodecSubType, &blitter);
        const Rect bounds{0, 0, kHeight, kWidth};
        // The world is laid over dst's own storage, so what is drawn through the world lands in
        // the vector that the benchmark loop watches. dst must not be resized while the world
        // exists.
        VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(dst.data()),
                           kRowBytes);
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = kWidth;
        f.height = kHeight;
        f.depth = 32;
        f.clutID = -1;
        NewImageDescription(f, &desc);
        Handle pxfm = NewHandle(4);
        // This word is stored big-endian, whereas the words of the alfc and mask descriptions
        // below are copied in host order.
        StoreBE32(*pxfm, 32);
        AddImageDescriptionExtension(desc, pxfm, FourCC("pxfm"));
        DisposeHandle(pxfm);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = bounds;
        // Runs once, before the data sources are linked into p and outside the timed loop, so its
        // cost is not part of a frame.
        ImageCodecPreDecompress(blitter, &p);
        alfcDesc = NewHandle(8);
        const uint32_t words[2] = {alphaMode, 0xFF000000u};
        std::memcpy(*alfcDesc, words, sizeof words);
        alfc.sourceType = FourCC("alfc");
        alfc.dataDescription = alfcDesc;
        p.sourceData = &alfc;
        if (halfMasked) {
            // Blocks of 64 pixels: 30 per row, every other one marked, in all 17 block rows.
            maskDesc = NewHandle(8);
            const uint32_t m[2] = {64, 17};
            std::memcpy(*maskDesc, m, sizeof m);
            // Bits 31 to 2 stand for the 30 blocks of a row, and 15 of them are set; the two
            // lowest bits are spare and stay clear. 1080 / 64 is 16.875, hence 17 words, the last
            // row of blocks covering only 56 lines.
            maskWords.assign(17, 0xAAAAAAA8u);
            mask.sourceType = FourCC("mask");
            mask.dataDescription = maskDesc;
            // Taken after assign, which allocates the storage. maskWords must not grow afterwards,
            // or this pointer would dangle.
            mask.dataPtr = maskWords.data();
            mask.dataSize = static_cast<int32_t>(4 * maskWords.size());
            // The sources form a linked list headed by alfc. In the unmasked cases next stays null
            // and the list ends there.
            alfc.next = &mask;
        }
        p.data = reinterpret_cast<Ptr>(src.data());
        p.bufferSize = static_cast<int32_t>(src.size());
        p.majorSourceChangeSeed = 1;
    }
    // The body runs before the members are destroyed, so the world is disposed of while the dst
    // storage under it still exists.
    ~Fixture() {
        CloseComponent(blitter);
        DisposeGWorld(world);
        DisposeHandle(desc);
        DisposeHandle(alfcDesc);
        DisposeHandle(maskDesc);
    }
};

void BM_BlitFrame(benchmark::State& state, uint32_t alphaMode, bool halfMasked) {
    Fixture f(alphaMode, halfMasked);
    for (auto _ : state) {
        ImageCodecBandDecompress(f.blitter, &f.p);
        // The two calls make the compiler treat the destination as read, so that the writes to it
        // cannot be dropped.
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    // Bytes of the frame, marked or not, so that every case reads against the same figure.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.src.size()));
}

void BM_MemcpyRows(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(kRowBytes) * kHeight, 0x5A), dst(src.size());
    for (auto _ : state) {
        // Copies row by row, 1080 calls of 7680 bytes, instead of one call for the whole frame, to
        // match the row-wise work of a blit.
        for (int v = 0; v < kHeight; ++v)
            std::memcpy(dst.data() + static_cast<size_t>(v) * kRowBytes,
                        src.data() + static_cast<size_t>(v) * kRowBytes, kRowBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlitFrame, unmasked_opaque, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlitFrame, unmasked_copy, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlitFrame, half_masked_opaque, 3, true)->Unit(benchmark::kMillisecond);

}  // namespace
