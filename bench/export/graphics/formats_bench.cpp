// The format graphics exporters' speed. SGI: 30 frames of 4096 x 2160 ffmpeg testsrc2 (RGB) exported as
// run-length SGI beside ffmpeg's own SGI encoder (run-length, one thread) on the same frames, its user
// time against this process's processor time for our exports (the frames are read outside the time). BMP,
// Targa and Photoshop: exports of a 1080p world beside FCompressImage of the same world with their
// compressors alone (the export adds a draw into the compressor's world, a settings container and the
// framing). The paint page is timed alone, in microseconds.
//
//     build/release/bench/formats_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr int kSGIWidth = 4096, kSGIHeight = 2160, kSGIFrames = 30;

// An exporter of `type` over a world input with a handle output, exported once a call. Each export writes
// the handle again from its start without cutting it first, as it would a file, so that the handle is
// not made anew (and faulted in again) for every export. Each export writes
// the handle again from its start, as it would a file, without making it anew.
struct Exporter {
    ComponentInstance e = nullptr;
    Handle out = nullptr;
    Exporter(OSType type, GWorldPtr world, SInt32 depth) {
        if (OpenADefaultComponent(FourCC("grex"), type, &e) != kErrNone) return;
        out = NewHandle(0);
        if (GraphicsExportSetInputGWorld(e, world) || GraphicsExportSetOutputHandle(e, out) ||
            GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false) ||
            (depth >= 0 && GraphicsExportSetDepth(e, depth))) {
            CloseComponent(e);
            e = nullptr;
        }
    }
    ~Exporter() {
        CloseComponent(e);
        DisposeHandle(out);
    }
    bool Export() {
        UInt32 written = 0;
        return e != nullptr && GraphicsExportDoExport(e, &written) == kErrNone && written > 0;
    }
};

// A world of one testsrc2 frame of width x height, ARGB.
struct Frame {
    std::vector<UInt8> pixels;
    GWorldPtr world = nullptr;
    Frame(int w, int h) {
        const std::string rgb = RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                             std::to_string(h) + " -frames:v 1 -f rawvideo -pix_fmt argb -");
        if (rgb.size() != static_cast<size_t>(w) * h * 4) return;
        pixels.assign(rgb.begin(), rgb.end());
        const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4))
            world = nullptr;
    }
    ~Frame() { DisposeGWorld(world); }
};

void BM_SGI4K(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string raw = BenchScratchPath("formats", "testsrc2.rgb");
    const std::string size = std::to_string(kSGIWidth) + "x" + std::to_string(kSGIHeight);
    RunForOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
                 std::to_string(kSGIFrames) + " -f rawvideo -pix_fmt rgb24 " + raw);
    const size_t frameBytes = size_t{kSGIWidth} * kSGIHeight * 3;
    std::FILE* f = std::fopen(raw.c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("no ffmpeg");
    // Ours: the frame's RGB pixels, read outside the time, given as a 'raw ' 24-bit pointer input (the
    // bytes ffmpeg reads), then exported.
    std::vector<UInt8> rgb(frameBytes);
    ImageDescriptionFields fields{};
    fields.cType = FourCC("raw ");
    fields.width = kSGIWidth;
    fields.height = kSGIHeight;
    fields.hRes = fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = 24;
    fields.clutID = -1;
    fields.dataSize = static_cast<int32_t>(frameBytes);
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(fields, &desc) != kErrNone) return state.SkipWithError("no description");
    ComponentInstance e = nullptr;
    Handle out = NewHandle(0);
    if (OpenADefaultComponent(FourCC("grex"), FourCC(".SGI"), &e) != kErrNone ||
        GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(rgb.data()), static_cast<UInt32>(frameBytes), desc) ||
        GraphicsExportSetOutputHandle(e, out) || GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false))
        return state.SkipWithError("no SGI exporter");
    auto ours = [&]() -> double {
        std::rewind(f);
        double seconds = 0;
        for (int i = 0; i < kSGIFrames; ++i) {
            if (std::fread(rgb.data(), 1, frameBytes, f) != frameBytes) return -1;
            const double start = ProcessCpuSeconds();
            UInt32 written = 0;
            if (GraphicsExportDoExport(e, &written) != kErrNone || written == 0) return -1;
            seconds += ProcessCpuSeconds() - start;
        }
        return seconds;
    };
    AgainstFfmpeg t;
    for (auto _ : state)
        t = TimeAgainstFfmpeg(BenchRounds(3), ours,
                              "-threads 1 -f rawvideo -pix_fmt rgb24 -s " + size + " -i " + raw + " -c:v sgi -rle 1");
    std::fclose(f);
    std::remove(raw.c_str());
    CloseComponent(e);
    DisposeHandle(out);
    DisposeHandle(desc);
    if (t.failed) return state.SkipWithError("the export failed");
    ReportAgainstFfmpeg(state, t, kSGIFrames, "frames_per_second");
    state.counters["MP/s"] = kSGIFrames * double{kSGIWidth} * kSGIHeight / 1e6 / t.ours.least;
}
BENCHMARK(BM_SGI4K)->Iterations(1)->Unit(benchmark::kMillisecond);

// FCompressImage of the world with the compressor alone, at depth 24, given the settings the exporter gives
// it (the BMP compressor's 'bmeh' 1: it writes the file header too).
struct Compressor {
    OSType codecType;
    PixMapHandle pm;
    std::vector<char> buffer;
    Handle desc = NewHandleClear(256);
    ComponentInstance instance = nullptr;
    Compressor(OSType type, PixMapHandle map) : codecType(type), pm(map) {
        if (type != FourCC("WRLE")) return;
        CompressorComponent c = nullptr;
        if (FindCodec(type, AnyCodec(), &c, nullptr) != kErrNone || c == nullptr) return;
        if (OpenAComponent(c, &instance) != kErrNone) return;
        VYAtomContainer settings = nullptr;
        VYNewAtomContainer(&settings);
        const UInt8 emitHeader = 1;
        VYInsertChild(settings, kParentAtomIsContainer, FourCC("bmeh"), 1, 0, 1, &emitHeader, nullptr);
        ImageCodecSetSettings(instance, settings);
        VYDisposeAtomContainer(settings);
    }
    ~Compressor() {
        DisposeHandle(desc);
        CloseComponent(instance);
    }
    bool Compress() {
        const Rect bounds = (**pm).bounds;
        int32_t maximum = 0;
        if (GetMaxCompressionSize(pm, &bounds, 24, 1024, codecType, AnyCodec(), &maximum) != kErrNone) return false;
        if (buffer.size() < static_cast<size_t>(maximum)) buffer.resize(static_cast<size_t>(maximum));
        const auto codec = instance != nullptr ? reinterpret_cast<CompressorComponent>(instance) : AnyCodec();
        return FCompressImage(pm, &bounds, 24, 1024, codecType, codec, nullptr, 0, 0, nullptr, nullptr,
                              reinterpret_cast<ImageDescriptionHandle>(desc), buffer.data()) == kErrNone;
    }
};

void RunAgainstCompressor(benchmark::State& state, OSType type, OSType codecType) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame frame(1920, 1080);
    if (frame.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter ours(type, frame.world, 24);
    Compressor theirs(codecType, GetGWorldPixMap(frame.world));
    PairedTimes t;
    for (auto _ : state)
        t = TimeCallPairs(
            BenchRounds(7),
            [&] { return ours.Export(); },
            [&] { return theirs.Compress(); });
    if (!t.ok) return state.SkipWithError("the export or the compressor failed");
    ReportPairs(state, t, "compressor", 1920.0 * 1080);
}
void BM_BMP1080p(benchmark::State& state) { RunAgainstCompressor(state, FourCC("BMPf"), FourCC("WRLE")); }
BENCHMARK(BM_BMP1080p)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Targa1080p(benchmark::State& state) { RunAgainstCompressor(state, FourCC("TPIC"), FourCC("tga ")); }
BENCHMARK(BM_Targa1080p)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Photoshop1080p(benchmark::State& state) { RunAgainstCompressor(state, FourCC("8BPS"), FourCC("8BPS")); }
BENCHMARK(BM_Photoshop1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PaintPage(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame frame(576, 720);
    if (frame.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter paint(FourCC("PNTG"), frame.world, -1);
    double seconds = -1;
    for (auto _ : state)
        seconds = CpuSecondsPerCall(200, [&] { return paint.Export(); });
    if (seconds < 0) return state.SkipWithError("the export failed");
    state.counters["us_per_page"] = seconds * 1e6;
}
BENCHMARK(BM_PaintPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
