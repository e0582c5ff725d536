// The base graphics exporter's own costs, in turns with an anchor:
//  - a 1920x1080 testsrc2 world through SetInputGWorld and DoUseCompressor with 'png ' ('aflt') beside
//    FCompressImage on the same world with the same settings (an instance set up once, a buffer made
//    once), and beside libpng's png_image_write_to_memory of the same RGB pixels;
//  - a JPEG of about 20 MB (testsrc2 at 6000x4000 with uniform noise, ffmpeg -q:v 1) given as a file and
//    streamed to the decompressor through the 32 KiB window, beside the same draw of the JPEG given as a
//    pointer in memory.
// Reported as MP/s (pixels) and, for the streamed draw, MB/s of JPEG data.
//
//     build/release/bench/export_base_bench
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Times the base graphics exporter against the same work done more directly, once for compressing
// and once for drawing. Each benchmark builds its worlds, component instances and buffers before
// the timing loop, then hands TimeCallPairs two callables that return true on success. What the
// two sides share keeps them comparable: one settings handle for the PNG compressor, one image
// description and one destination world for the JPEG draws. The pixel and JPEG vectors are passed
// by raw pointer, so they must not be resized or destroyed before the components are closed.
constexpr int kWidth = 1920, kHeight = 1080;

// 'vide' holding 'sptl' (codec type, any compressor, depth 24, quality 512) and 'copa' holding 'pngf'.
VYAtomContainer PNGSettings(Handle* copa) {
    // On success the caller owns two containers, the returned one and the one left in *copa, and
    // disposes of both. On failure the result is null and *copa is left as it was.
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c)) return nullptr;
    VYAtom video = 0;
    // The fields are packed with no padding, in big-endian order: 4 + 4 + 2 + 4 = 14 bytes, at
    // offsets 0, 4, 8 and 10. A C++ struct could be padded, hence the stores by offset.
    UInt8 sptl[14];
    StoreBE32(sptl, FourCC("png "));
    StoreBE32(sptl + 4, 0);
    StoreBE16(sptl + 8, 24);
    StoreBE32(sptl + 10, 512);
    VYAtomContainer codec = nullptr;
    UInt8 filter[4];
    StoreBE32(filter, FourCC("aflt"));
    // The chain stops at the first nonzero status, and its order matters: `video` must be filled
    // before anything is put under it, and `codec` must hold its 'pngf' atom before its bytes are
    // taken. The 'copa' atom is a leaf whose data is the whole inner container, measured by its
    // handle size.
    if (VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video) ||
        VYInsertChild(c, video, FourCC("sptl"), 1, 0, 14, sptl, nullptr) || VYNewAtomContainer(&codec) ||
        VYInsertChild(codec, kParentAtomIsContainer, FourCC("pngf"), 1, 0, 4, filter, nullptr) ||
        VYInsertChild(c, video, FourCC("copa"), 1, 0, static_cast<int32_t>(GetHandleSize(codec)), *codec, nullptr)) {
        VYDisposeAtomContainer(codec);
        VYDisposeAtomContainer(c);
        return nullptr;
    }
    *copa = codec;
    return c;
}

void BM_CompressorPathPNG1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string a = RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -f rawvideo "
                                       "-pix_fmt argb -");
    // A full frame is 1920 * 1080 * 4 = 8,294,400 bytes. Any other length means that ffmpeg did
    // not deliver the frame.
    if (a.size() != size_t{kWidth} * kHeight * 4) return state.SkipWithError("no ffmpeg");
    std::vector<UInt8> argb(a.begin(), a.end()), rgb(size_t{kWidth} * kHeight * 3);
    // Drops the leading alpha byte of each pixel for libpng: pixel 1 takes argb bytes 5, 6 and 7
    // into rgb bytes 3, 4 and 5.
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
        for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = argb[i * 4 + 1 + k];
    // A Rect runs top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(argb.data()), kWidth * 4))
        return state.SkipWithError("no world");
    Handle copa = nullptr;
    VYAtomContainer settings = PNGSettings(&copa);
    ComponentInstance base = nullptr;
    Handle out = NewHandle(0);
    if (settings == nullptr || OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base) ||
        GraphicsExportSetInputGWorld(base, world) || GraphicsExportSetOutputHandle(base, out))
        return state.SkipWithError("no base exporter");
    auto ours = [&] {
        // Each write starts the output again.
        return GraphicsExportSetOutputMark(base, 0) == kErrNone &&
               GraphicsExportDoUseCompressor(base, settings, nullptr) == kErrNone;
    };
    CompressorComponent compressor = nullptr;
    ComponentInstance codec = nullptr;
    // The codec gets the very container embedded in the exporter's settings, so both sides filter
    // alike.
    if (FindCodec(FourCC("png "), AnyCodec(), &compressor, nullptr) || OpenAComponent(compressor, &codec) ||
        ImageCodecSetSettings(codec, copa))
        return state.SkipWithError("no PNG compressor");
    PixMapHandle pm = GetGWorldPixMap(world);
    int32_t maximum = 0;
    // FCompressImage is told no buffer size, so the buffer has to hold the worst case beforehand.
    // Asking once here also keeps the query out of the timed calls.
    if (GetMaxCompressionSize(pm, &bounds, 24, 512, FourCC("png "), compressor, &maximum))
        return state.SkipWithError("no size");
    std::vector<char> buffer(static_cast<size_t>(maximum));
    Handle desc = NewHandleClear(86);
    auto alone = [&] {
        // The open instance stands in the compressor argument, so the settings given to it above
        // apply to the call.
        return FCompressImage(pm, &bounds, 24, 512, FourCC("png "), reinterpret_cast<CompressorComponent>(codec), nullptr,
                              0, 0, nullptr, nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                              buffer.data()) == kErrNone;
    };
    std::vector<UInt8> memory(size_t{kWidth} * kHeight * 4);
    auto libpng = [&] {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGB;
        // libpng reads this as the capacity and overwrites it with the bytes written, so it has to
        // be set anew for each call.
        png_alloc_size_t size = memory.size();
        return png_image_write_to_memory(&image, memory.data(), &size, 0, rgb.data(), kWidth * 3, nullptr) != 0;
    };
    PairedTimes vsAlone, vsLibpng;
    for (auto _ : state) {
        // Our side runs again for the second anchor, so each ratio comes from rounds in which both
        // of its sides took turns.
        vsAlone = TimeCallPairs(BenchRounds(5), ours, alone);
        vsLibpng = TimeCallPairs(BenchRounds(5), ours, libpng);
    }
    CloseComponent(codec);
    CloseComponent(base);
    DisposeHandle(desc);
    DisposeHandle(out);
    DisposeHandle(copa);
    VYDisposeAtomContainer(settings);
    DisposeGWorld(world);
    // Checked only after the teardown, so a failed side still releases everything.
    if (!vsAlone.ok || !vsLibpng.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, vsAlone, "FCompressImage", double{kWidth} * kHeight);
    // ReportPairs has reported the first pairing; the second one's figures are added by hand under
    // names of their own.
    state.counters["vs_libpng"] = vsLibpng.ratioMedian;
    state.counters["vs_libpng_low"] = vsLibpng.ratioLow;
    state.counters["vs_libpng_high"] = vsLibpng.ratioHigh;
    state.counters["libpng_ms"] = vsLibpng.bMedian * 1e3;
}
BENCHMARK(BM_CompressorPathPNG1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamedJPEGDraw(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = BenchScratchPath("export_base", "large.jpg");
    RunForOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=6000x4000,noise=alls=100:allf=u -frames:v 1 -q:v 1 "
                 "-pix_fmt yuvj420p " + path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("no ffmpeg");
    std::vector<UInt8> jpeg;
    // `c` is an int so that EOF stays distinct from the byte 0xFF, which is common in JPEG data.
    for (int c; (c = std::fgetc(f)) != EOF;) jpeg.push_back(static_cast<UInt8>(c));
    std::fclose(f);
    constexpr int w = 6000, h = 4000;
    ImageDescriptionFields fields{};
    fields.cType = FourCC("jpeg");
    fields.width = w;
    fields.height = h;
    // Resolutions are 16.16 fixed point, so 72 dpi is 72 << 16.
    fields.hRes = fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = 24;
    fields.clutID = -1;
    fields.dataSize = static_cast<int32_t>(jpeg.size());
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(fields, &desc)) return state.SkipWithError("no description");
    // Splits at the last slash: "/tmp/a/large.jpg" gives the folder "/tmp/a" and the leaf
    // "large.jpg".
    const std::string folder = path.substr(0, path.find_last_of('/')), leaf = path.substr(path.find_last_of('/') + 1);
    FSVolumeRefNum volume = 0;
    SInt32 folderID = 0;
    // A Pascal string: byte 0 holds the length and the text starts at byte 1, so "large.jpg" is
    // stored as 9, 'l', 'a' and so on. The leaf can be at most 255 bytes long.
    Str255 name{};
    name[0] = static_cast<UInt8>(leaf.size());
    for (size_t i = 0; i < leaf.size(); ++i) name[i + 1] = static_cast<UInt8>(leaf[i]);
    FSSpec spec{};
    if (VYFolderIDForPath(folder, &volume, &folderID) || FSMakeFSSpec(volume, folderID, name, &spec))
        return state.SkipWithError("no file spec");
    ComponentInstance streamed = nullptr, inMemory = nullptr;
    if (OpenADefaultComponent(FourCC("grex"), FourCC("base"), &streamed) ||
        OpenADefaultComponent(FourCC("grex"), FourCC("base"), &inMemory) ||
        GraphicsExportSetInputFile(streamed, &spec, desc) ||
        GraphicsExportSetInputPtr(inMemory, reinterpret_cast<Ptr>(jpeg.data()), static_cast<UInt32>(jpeg.size()), desc))
        return state.SkipWithError("no inputs");
    const Rect bounds{0, 0, h, w};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0)) return state.SkipWithError("no world");
    // The destination is the size of the image, so neither side scales, and both draw over the
    // same world.
    auto draw = [&](ComponentInstance e) {
        return GraphicsExportDrawInputImage(e, world, nullptr, nullptr, &bounds) == kErrNone;
    };
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(3), [&] { return draw(streamed); }, [&] { return draw(inMemory); });
    CloseComponent(streamed);
    CloseComponent(inMemory);
    DisposeGWorld(world);
    DisposeHandle(desc);
    // The file can go only now, because the streamed exporter takes its input from it during the
    // draws.
    std::remove(path.c_str());
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "memory", double{w} * h);
    state.counters["jpeg_MB"] = static_cast<double>(jpeg.size()) / 1e6;
    // Uses the streamed side's median: a 20 MB file drawn in 0.25 s gives 80.
    state.counters["MB/s"] = static_cast<double>(jpeg.size()) / 1e6 / t.aMedian;
}
BENCHMARK(BM_StreamedJPEGDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
