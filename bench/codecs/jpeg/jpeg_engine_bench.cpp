// Cost of the JPEG decoder engine's parts: the inverse DCTs per block (plain and vector), the
// 4:2:0 converters to ARGB and '2vuy' per MCU (plain and vector), and Huffman decoding of a
// whole 1080p frame in MB/s of compressed data beside libjpeg-turbo's jpeg_read_coefficients
// on the same frame (made at start-up by libjpeg-turbo from a synthetic picture).
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_converters.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Both sets can be timed in one run, because the choice rests on the feature word passed here and
// not on a setting of the process.
const JPEGDecodeKernels& Kernels(bool vector) {
    return JPEGKernelsFor(vector ? kJPEGVectorUnitFlag : 0);
}

// ---- Inverse DCT -------------------------------------------------------------------------

struct Blocks {
    alignas(16) SInt16 in[6 * 64];
    alignas(16) SInt16 out[6 * 64];
    UInt8 rows[7];
    // Fills the first rowCount rows of each block with values from -200 to 200 and leaves the
    // others zero. With rowCount 2, entries 0 to 15 of a block are drawn and 16 to 63 are zero.
    // The fixed seed gives each kernel the same input.
    explicit Blocks(int rowCount) {
        std::mt19937 rng(1);
        for (int i = 0; i < 6 * 64; ++i)
            in[i] = (i % 64) / 8 < rowCount ? static_cast<SInt16>(static_cast<int>(rng() % 401) - 200) : 0;
        // These counts must agree with the rows filled above, since the kernel receives them as
        // its description of the input.
        for (int b = 0; b < 6; ++b)
            rows[b] = static_cast<UInt8>(rowCount);
        // A zero entry follows the six counts; the row count array in BM_HuffmanDecode likewise
        // has one element more than the block limit.
        rows[6] = 0;
    }
};

// One call transforms six blocks, so an iteration counts as six items. Comparing 2 rows with 8
// shows how much the kernel's time depends on how full the blocks are.
void BM_IDCTFlex(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    Blocks b(static_cast<int>(state.range(1)));
    const JPEGIDCTProc idct = Kernels(vector).idctFlex;
    for (auto _ : state) {
        idct(b.in, b.out, b.rows);
        benchmark::DoNotOptimize(b.out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);  // blocks
    state.SetLabel(vector ? "vector" : "plain");
}
BENCHMARK(BM_IDCTFlex)->ArgsProduct({{0, 1}, {2, 8}})->ArgNames({"vector", "rows"});

// The blocks hold the same data as BM_IDCTFlex with 8 rows, so the two kernels' times per block
// can be compared directly.
void BM_IDCT420(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    Blocks b(8);
    const JPEGIDCTProc idct = Kernels(vector).idct;
    for (auto _ : state) {
        idct(b.in, b.out, b.rows);
        benchmark::DoNotOptimize(b.out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);
    state.SetLabel(vector ? "vector" : "plain");
}
BENCHMARK(BM_IDCT420)->Arg(0)->Arg(1)->ArgName("vector");

// ---- 4:2:0 converters, per MCU -----------------------------------------------------------------

void BM_Convert420(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    const OSType format = state.range(1) == 0 ? 32 : FourCC("2vuy");
    auto g = std::make_unique<JPEGDGlobals>();
    JPEGDInitEngine(g.get(), FourCC("jpeg"), vector ? kJPEGVectorUnitFlag : 0);
    // No header is parsed in this benchmark, so the shape is set by hand before the converter is
    // looked up. It has to match the luma entry of the sampling list below.
    g->mcuShape = 0x22;
    const UInt8 sampling[3] = {0x22, 0x11, 0x11};
    // A 1080p-wide band of MCUs, aligned.
    constexpr int kMCUs = 120;
    // 120 MCUs of 16 pixels make 1920 pixels: 7680 bytes a row for ARGB, 3840 for '2vuy'.
    const SInt32 rowBytes = kMCUs * 16 * (format == 32 ? 4 : 2);
    std::vector<UInt8> storage(static_cast<size_t>(rowBytes) * 16 + 16);
    // Moves up to the next 16-byte boundary, using the 16 spare bytes of storage. An address
    // ending in 4 moves by 12; an aligned one gives 16, which the outer remainder turns into 0.
    // Both row sizes are multiples of 16, so each row starts aligned too.
    UInt8* base = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
    JPEGConverterProc converter;
    if (GetConversionRoutine(g.get(), &converter, &g->conversionTables, base, rowBytes, 3, sampling, 0,
                             format, 1, 0x10000) != kErrNone) {
        state.SkipWithError("no converter");
        return;
    }
    // Pointing 256 entries into the table lets it be indexed with negative offsets down to -256.
    g->conversionTables.colourDifference = sJPEGyuvrgbTables.data() + 256;
    alignas(16) SInt16 samples[6 * 64];
    std::mt19937 rng(2);
    // The values run from -4096 to 4064, which is -128 to 127 times 32. The cast to int comes
    // before the subtraction, which would otherwise wrap in unsigned arithmetic.
    for (SInt16& s : samples)
        s = static_cast<SInt16>(static_cast<int>(rng() % 8161) - 4096);
    ComponentBlocks blocks = {{samples, samples + 256, samples + 256, samples}};
    // One MCU's width in bytes: 64 for ARGB, 32 for '2vuy'.
    const SInt32 step = rowBytes / kMCUs;
    for (auto _ : state) {
        // Each MCU is converted from the same samples and only the destination moves, so the
        // source stays in cache.
        for (int m = 0; m < kMCUs; ++m)
            converter(base + m * step, &blocks, rowBytes, &g->conversionTables);
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMCUs);  // MCUs
    state.SetLabel(std::string(format == 32 ? "ARGB " : "'2vuy' ") + (vector ? "vector" : "plain"));
    JPEGDDisposeEngine(g.get());
}
BENCHMARK(BM_Convert420)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"vector", "2vuy"});

// ---- Huffman decoding of a whole frame -----------------------------------------------------

// A 1920x1080 4:2:0 frame at quality 90 with the standard's tables, compressed by libjpeg.
const std::vector<UInt8>& Frame() {
    // Built once, on the first call. Both Huffman benchmarks call this before their timed loops,
    // so they decode identical bytes and compression is not measured.
    static const std::vector<UInt8> frame = [] {
        constexpr int kW = 1920, kH = 1080;
        std::vector<UInt8> rgb(static_cast<size_t>(kW) * kH * 3);
        std::mt19937 rng(3);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                UInt8* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
                // Smooth gradients, edges and a little noise: a photograph's mix of block contents.
                p[0] = static_cast<UInt8>((x * 255 / kW + ((x / 64 + y / 64) % 2) * 60 + rng() % 12) & 0xFF);
                // The mask makes sums above 255 wrap: near the bottom 254 + 11 = 265 becomes 9,
                // which adds sharp jumps to the gradient.
                p[1] = static_cast<UInt8>((y * 255 / kH + rng() % 12) & 0xFF);
                p[2] = static_cast<UInt8>(((x ^ y) & 0x40 ? 200 : 40) + rng() % 12);
            }
        }
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        // Starting from null and zero makes libjpeg allocate the output buffer itself, and freeing
        // it is then left to the caller.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kW;
        info.image_height = kH;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Needs the input colour space set first. The defaults choose YCbCr with luma sampled 2x2,
        // which is where 4:2:0 comes from, and they also set a quality, so jpeg_set_quality has to
        // follow.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &rgb[static_cast<size_t>(info.next_scanline) * kW * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Flushes the last data and stores the final buffer address and size, so the copy below
        // must come after it.
        jpeg_finish_compress(&info);
        std::vector<UInt8> bytes(out, out + size);
        jpeg_destroy_compress(&info);
        free(out);
        return bytes;
    }();
    return frame;
}

// Times header parsing and entropy decoding, with no inverse DCT or conversion. The one-MCU buffer
// is reused throughout, so no coefficients are kept for the whole frame.
void BM_HuffmanDecode(benchmark::State& state) {
    const std::vector<UInt8>& data = Frame();
    auto g = std::make_unique<JPEGDGlobals>();
    JPEGDInitEngine(g.get(), FourCC("jpeg"), 0);
    alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
    UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];
    for (auto _ : state) {
        // The engine's state outlives an iteration, so tables and DC predictors are put back
        // before each parse; predictors left from the last frame would offset the first blocks of
        // the next.
        SetDefaultTables(g.get());
        reset_DC_pred(g.get());
        UInt16 width = 0, height = 0;
        Ptr p = reinterpret_cast<Ptr>(const_cast<UInt8*>(data.data()));
        if (jpegpredecompress(g.get(), &g->reader, 512, &width, &height, &p, static_cast<SInt32>(data.size()),
                              nullptr, 0, 1) != kErrNone) {
            state.SkipWithError("parse failed");
            break;
        }
        int mw = 8, mh = 8;
        if (!JPEGMCUSize(g->mcuShape, &mw, &mh)) {
            state.SkipWithError("MCU shape");
            break;
        }
        // Rounds up so that partial MCUs at the edges are counted: with 16x16 MCUs, 120 across and
        // (1080 + 15) / 16 = 68 down, 8160 in all.
        const int mcus = ((width + mw - 1) / mw) * ((height + mh - 1) / mh);
        for (int n = 0; n < mcus; ++n) {
            // Comes before the MCU is decoded because restart markers lie between MCUs.
            JPEGRestartIfDue(g.get());
            if (DecodeBlocks(g.get(), coefficients, rowCounts) != 0) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        benchmark::DoNotOptimize(coefficients);
    }
    // Counts the whole file, headers included, as the libjpeg-turbo benchmark does, so the two
    // rates share a basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.SetLabel("engine, " + std::to_string(data.size()) + " bytes");
    JPEGDDisposeEngine(g.get());
}
BENCHMARK(BM_HuffmanDecode)->Unit(benchmark::kMillisecond);

// Unlike the engine's benchmark, this one creates and destroys its decoder inside the timed loop.
void BM_HuffmanDecodeLibjpegTurbo(benchmark::State& state) {
    const std::vector<UInt8>& data = Frame();
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&info, TRUE);
        // Entropy-decodes the whole image into coefficient arrays without an inverse DCT. The
        // arrays belong to the decompression object and are gone once it is destroyed.
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
        benchmark::DoNotOptimize(arrays);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.SetLabel("libjpeg-turbo jpeg_read_coefficients");
}
BENCHMARK(BM_HuffmanDecodeLibjpegTurbo)->Unit(benchmark::kMillisecond);

}  // namespace
