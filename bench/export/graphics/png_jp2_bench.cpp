// The PNG and JPEG 2000 exporters' speed on a 1080p testsrc2 world, in turns with an anchor:
//  - PNG with the 'aflt' filter choice beside libpng's png_image_write_to_memory of the same RGB pixels,
//    and beside the PNG compressor alone (FCompressImage on the same world with the settings the exporter
//    hands it, into a buffer made once);
//  - JPEG 2000 at quality 512 beside OpenJPEG called directly on the same pixels with the compressor's
//    parameters at that quality (4 layers, as bench/codecs/jpeg2000/jp2_bench does);
//  - a Slatework bitmap context (8 bits a component, 32 a pixel, alpha first) as the PNG exporter's input,
//    wrapped without a copy, beside the same pixels as a graphics world; and a Slatework image, which is
//    drawn into a world first. Each reports the allocations of a frame's size or more that one export makes
//    (counted at malloc).
//
//     build/release/bench/png_jp2_bench
#include <benchmark/benchmark.h>

#include <openjpeg.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/graphics/common/format_exporter.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/drawing/slatework.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

// Allocations of a 1080p frame's bytes or more, counted while gLargeCounting is set.
std::atomic<bool> gLargeCounting{false};
std::atomic<long> gLargeAllocations{0};
constexpr size_t kFrameBytes = size_t{1920} * 1080 * 3;

void CountAllocation(size_t size) {
    if (size >= kFrameBytes && gLargeCounting.load(std::memory_order_relaxed))
        gLargeAllocations.fetch_add(1, std::memory_order_relaxed);
}
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void* malloc(size_t size) {
    CountAllocation(size);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    CountAllocation(size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
    CountAllocation(size);
    return __libc_realloc(p, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
    CountAllocation(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
    CountAllocation(size);
    return __libc_memalign(alignment, size);
}

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Large allocations one call makes.
template <typename F>
long LargeAllocations(F&& call) {
    gLargeAllocations = 0;
    gLargeCounting = true;
    call();
    gLargeCounting = false;
    return gLargeAllocations.load();
}

struct Frame {
    std::vector<UInt8> argb, rgb;
    GWorldPtr world = nullptr;
    Frame() {
        const std::string a = RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -f rawvideo "
                                           "-pix_fmt argb -");
        if (a.size() != size_t{kWidth} * kHeight * 4) return;
        argb.assign(a.begin(), a.end());
        rgb.resize(size_t{kWidth} * kHeight * 3);
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
            for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = argb[i * 4 + 1 + k];
        const Rect bounds{0, 0, kHeight, kWidth};
        if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(argb.data()),
                               kWidth * 4))
            world = nullptr;
    }
    ~Frame() { DisposeGWorld(world); }
};

// An exporter over the world with a handle output written again from its start each time.
struct Exporter {
    ComponentInstance e = nullptr;
    Handle out = nullptr;
    Exporter(OSType type, GWorldPtr world) {
        if (OpenADefaultComponent(FourCC("grex"), type, &e) != kErrNone) return;
        out = NewHandle(0);
        if (GraphicsExportSetInputGWorld(e, world) || GraphicsExportSetOutputHandle(e, out) ||
            GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false)) {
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

void BM_PNGAdaptive1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter x(FourCC("PNGf"), f.world);
    if (x.e == nullptr) return state.SkipWithError("no PNG exporter");
    VYAtomContainer s = nullptr;
    UInt8 aflt[4];
    StoreBE32(aflt, FourCC("aflt"));
    if (GraphicsExportGetSettingsAsAtomContainer(x.e, &s) || VYExporterSetOption(s, FourCC("pngf"), aflt, 4) ||
        GraphicsExportSetSettingsFromAtomContainer(x.e, s))
        return state.SkipWithError("no settings");
    VYDisposeAtomContainer(s);
    std::vector<UInt8> memory(size_t{kWidth} * kHeight * 4);
    auto libpng = [&]() {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = memory.size();
        return png_image_write_to_memory(&image, memory.data(), &size, 0, f.rgb.data(), kWidth * 3, nullptr) != 0;
    };
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(5), [&] { return x.Export(); }, libpng);
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "libpng", double{kWidth} * kHeight);
}
BENCHMARK(BM_PNGAdaptive1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

// The export beside FCompressImage alone: the same world, the 'sptl' and 'copa' the exporter gives the
// compressor, an instance opened and set up once and a buffer of the maximum size made once.
void BM_PNGAgainstTheCompressorAlone(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter x(FourCC("PNGf"), f.world);
    if (x.e == nullptr) return state.SkipWithError("no PNG exporter");
    VYAtomContainer s = nullptr;
    UInt8 aflt[4];
    StoreBE32(aflt, FourCC("aflt"));
    if (GraphicsExportGetSettingsAsAtomContainer(x.e, &s) || VYExporterSetOption(s, FourCC("pngf"), aflt, 4) ||
        GraphicsExportSetSettingsFromAtomContainer(x.e, s))
        return state.SkipWithError("no settings");
    VYDisposeAtomContainer(s);
    Boolean can = false;
    VYAtomContainer settings = nullptr;
    if (GraphicsExportCanUseCompressor(x.e, &can, &settings) || !can || settings == nullptr)
        return state.SkipWithError("no compressor settings");
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    UInt8 sptl[14];
    Handle copa = NewHandle(0);
    if (VYCopyAtomDataToPtr(settings, VYFindChildByID(settings, video, FourCC("sptl"), 1, nullptr), false, 14, sptl,
                            nullptr) ||
        VYCopyAtomDataToHandle(settings, VYFindChildByID(settings, video, FourCC("copa"), 1, nullptr), copa))
        return state.SkipWithError("unreadable settings");
    VYDisposeAtomContainer(settings);
    const SInt16 depth = static_cast<SInt16>(LoadBE16(sptl + 8));
    const CodecQ quality = LoadBE32(sptl + 10);
    CompressorComponent compressor = nullptr;
    ComponentInstance codec = nullptr;
    if (FindCodec(FourCC("png "), AnyCodec(), &compressor, nullptr) || OpenAComponent(compressor, &codec) ||
        ImageCodecSetSettings(codec, copa))
        return state.SkipWithError("no PNG compressor");
    PixMapHandle pm = GetGWorldPixMap(f.world);
    const Rect bounds = (**pm).bounds;
    int32_t maximum = 0;
    if (GetMaxCompressionSize(pm, &bounds, depth, quality, FourCC("png "), compressor, &maximum))
        return state.SkipWithError("no size");
    std::vector<char> buffer(static_cast<size_t>(maximum));
    Handle desc = NewHandleClear(86);
    auto alone = [&] {
        return FCompressImage(pm, &bounds, depth, quality, FourCC("png "), reinterpret_cast<CompressorComponent>(codec),
                              nullptr, 0, 0, nullptr, nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                              buffer.data()) == kErrNone;
    };
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(5), [&] { return x.Export(); }, alone);
    CloseComponent(codec);
    DisposeHandle(copa);
    DisposeHandle(desc);
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "FCompressImage", double{kWidth} * kHeight);
}
BENCHMARK(BM_PNGAgainstTheCompressorAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- OpenJPEG called directly ------------------------------------------------------------------------

struct Memory {
    std::vector<UInt8>* bytes;
    size_t position = 0;
};
OPJ_SIZE_T Write(void* b, OPJ_SIZE_T n, void* u) {
    auto* m = static_cast<Memory*>(u);
    if (m->position + n > m->bytes->size()) m->bytes->resize(m->position + n);
    std::memcpy(m->bytes->data() + m->position, b, n);
    m->position += n;
    return n;
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* u) {
    auto* m = static_cast<Memory*>(u);
    m->position += static_cast<size_t>(n);
    if (m->position > m->bytes->size()) m->bytes->resize(m->position);
    return n;
}
OPJ_BOOL Seek(OPJ_OFF_T n, void* u) {
    static_cast<Memory*>(u)->position = static_cast<size_t>(n);
    return OPJ_TRUE;
}

// The compressor's parameters at quality 512: 4 layers, the last limited to floor(0.3 x pixels) bytes,
// each earlier one half the next; the pixels as three 8-bit sRGB planes, coded as a J2K code stream.
bool OpenJPEGEncode(const std::vector<UInt8>& argb, std::vector<UInt8>* out) {
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.irreversible = 1;
    cp.tcp_mct = 1;
    cp.tcp_numlayers = 4;
    cp.cp_disto_alloc = 1;
    const double raw = 3.0 * kWidth * kHeight, limit = std::floor(0.3 * kWidth * kHeight);
    for (int i = 0; i < 4; ++i) cp.tcp_rates[i] = static_cast<float>(raw / (limit / (1 << (3 - i))));
    opj_image_cmptparm_t parms[3] = {};
    for (auto& c : parms) {
        c.dx = c.dy = 1;
        c.w = kWidth;
        c.h = kHeight;
        c.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    if (image == nullptr) return false;
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
        for (int c = 0; c < 3; ++c) image->comps[c].data[i] = argb[4 * i + 1 + c];
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &cp, image);
    out->clear();
    Memory m{out};
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_FALSE);
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_write_function(stream, Write);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok && !out->empty();
}

void BM_JP2Quality512_1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter x(FourCC("jp2 "), f.world);
    if (x.e == nullptr) return state.SkipWithError("no JPEG 2000 exporter");
    std::vector<UInt8> direct;
    PairedTimes t;
    for (auto _ : state)
        t = TimeCallPairs(BenchRounds(3), [&] { return x.Export(); }, [&] { return OpenJPEGEncode(f.argb, &direct); });
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "OpenJPEG", double{kWidth} * kHeight);
    state.counters["ours_bytes"] = static_cast<double>(GetHandleSize(x.out));
    state.counters["openjpeg_bytes"] = static_cast<double>(direct.size());
}
BENCHMARK(BM_JP2Quality512_1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Slatework inputs ----------------------------------------------------------------------------------

// The PNG exporter at 32 bits over the same pixels as a world, as a bitmap context (wrapped: no frame
// copied) and as an image (drawn into a world): the context's export time beside the world's, and the
// large allocations of one export of each (after a first export, which makes the kept compression buffer).
void BM_PNGSlateworkInputs(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    std::vector<UInt8> pixels = f.argb;
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef context = ZGBitmapContextCreate(pixels.data(), kWidth, kHeight, 8, kWidth * 4, space,
                                                 kZGImageAlphaPremultipliedFirst);
    ZGDataProviderRef provider = ZGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr);
    ZGImageRef image = ZGImageCreate(kWidth, kHeight, 8, 32, kWidth * 4, space, kZGImageAlphaFirst, provider, nullptr,
                                     false, 0);
    ZGDataProviderRelease(provider);
    ZGColorSpaceRelease(space);
    if (context == nullptr || image == nullptr) return state.SkipWithError("no Slatework objects");
    Exporter world(FourCC("PNGf"), f.world), wrapped(FourCC("PNGf"), f.world), drawn(FourCC("PNGf"), f.world);
    if (world.e == nullptr || wrapped.e == nullptr || drawn.e == nullptr ||
        GraphicsExportSetInputZGBitmapContext(wrapped.e, context) || GraphicsExportSetInputZGImage(drawn.e, image))
        return state.SkipWithError("no PNG exporter");
    ZGContextRelease(context);
    ZGImageRelease(image);
    for (Exporter* x : {&world, &wrapped, &drawn})
        if (GraphicsExportSetDepth(x->e, 32) || !x->Export()) return state.SkipWithError("an export failed");
    const long worldLarge = LargeAllocations([&] { world.Export(); });
    const long wrappedLarge = LargeAllocations([&] { wrapped.Export(); });
    const long drawnLarge = LargeAllocations([&] { drawn.Export(); });
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(5), [&] { return wrapped.Export(); }, [&] { return world.Export(); });
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "world", double{kWidth} * kHeight);
    state.counters["world_large_allocs"] = static_cast<double>(worldLarge);
    state.counters["context_large_allocs"] = static_cast<double>(wrappedLarge);
    state.counters["image_large_allocs"] = static_cast<double>(drawnLarge);
    // The exporters, made after the pixels, go first (the context's last reference writes into them).
}
BENCHMARK(BM_PNGSlateworkInputs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
