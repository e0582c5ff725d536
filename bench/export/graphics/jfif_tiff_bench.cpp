// The JFIF and TIFF exporters' speed, each side timed in alternating rounds (TimePairs).
//  - Transcode: a 12-megapixel cjpeg-made JPEG (4000 x 3000 testsrc2, with its APP0 and an APP13 from
//    exiftool) copied by the JFIF exporter (don't-recompress, a pointer input, a handle output), beside
//    `jpegtran -copy none` on the same file, which decodes and codes the entropy-coded data again: this
//    process's processor time against the child's user and system time.
//  - Compressor: a 1080p world exported by the JFIF exporter at quality 512, beside FCompressImage of the same
//    world with the JPEG compressor given the same 'copa' container, and beside tjCompress2 at the libjpeg
//    quality whose file size is nearest to ours (reported).
//  - TIFF: a 1080p world exported with PackBits, and with Exif (which writes it uncompressed), each beside
//    FCompressImage with the TIFF compressor given the same 'copa'.
//
//     build/release/bench/jfif_tiff_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Times the JPEG and TIFF exporters against more direct ways of producing comparable output.
// Exporter and Compressor each hold one open component for a whole benchmark, and CopaOf links
// them by pulling the settings out of a configured exporter for the lone compressor. So the order
// counts: input, depth and the Exif switch are set first, then CopaOf is called, then the
// Compressor is built. Where a Frame is used it is declared first and so destroyed last, after the
// components that read its world. The transcode needs no world: it feeds JPEG bytes by pointer and
// reads a child process's time from the system.
constexpr int kW = 1920, kH = 1080;

struct Frame {
    // The memory under `world`, so it must not be resized once the world exists.
    std::vector<UInt8> pixels;
    GWorldPtr world = nullptr;
    // If ffmpeg gives anything but w * h * 4 bytes, the constructor returns with `world` still
    // null, which callers test before going on. The sides are cast to SInt16 for the Rect, so
    // neither may exceed 32,767.
    Frame(int w, int h) {
        const std::string argb = RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                              std::to_string(h) + " -frames:v 1 -f rawvideo -pix_fmt argb -");
        if (argb.size() != static_cast<size_t>(w) * h * 4) return;
        pixels.assign(argb.begin(), argb.end());
        const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4))
            world = nullptr;
    }
    ~Frame() { DisposeGWorld(world); }
};

// An exporter of `type` with a handle output written again from its start each time.
struct Exporter {
    // Null marks an exporter that could not be opened or set up; callers test it, and Export()
    // fails on it.
    ComponentInstance e = nullptr;
    Handle out = NewHandle(0);
    // The size of the latest export. The JPEG quality search and the TIFF throughput both depend
    // on it.
    UInt32 written = 0;
    explicit Exporter(OSType type) {
        if (OpenADefaultComponent(FourCC("grex"), type, &e) != kErrNone) return;
        // Offset 0 with no truncation makes each export overwrite the last one in place, so the
        // handle keeps its memory between rounds. It may then be longer than the latest export,
        // which is why sizes are read from `written`.
        if (GraphicsExportSetOutputHandle(e, out) || GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false)) {
            CloseComponent(e);
            e = nullptr;
        }
    }
    ~Exporter() {
        // The component is closed before the handle it writes to is freed.
        CloseComponent(e);
        DisposeHandle(out);
    }
    // An export that reports success but writes no bytes counts as a failure.
    bool Export() { return e != nullptr && GraphicsExportDoExport(e, &written) == kErrNone && written > 0; }
};

// FCompressImage of a world at depth 24 with a compressor instance given the 'copa' the exporter made.
struct Compressor {
    OSType codecType;
    PixMapHandle pm;
    std::vector<char> buffer;
    Handle desc = NewHandleClear(256);
    ComponentInstance instance = nullptr;
    CodecQ quality;
    // If the codec cannot be found or opened, `instance` stays null and Compress() returns false,
    // so the trouble shows up as a failed side in the timing. A null `copa` leaves the codec with
    // its own settings. The container is used only here, so the caller may dispose of it right
    // after construction.
    Compressor(OSType type, PixMapHandle map, VYAtomContainer copa, CodecQ q) : codecType(type), pm(map), quality(q) {
        CompressorComponent c = nullptr;
        if (FindCodec(type, AnyCodec(), &c, nullptr) != kErrNone || c == nullptr) return;
        if (OpenAComponent(c, &instance) != kErrNone) return;
        if (copa != nullptr) ImageCodecSetSettings(instance, copa);
    }
    ~Compressor() {
        DisposeHandle(desc);
        CloseComponent(instance);
    }
    bool Compress() {
        const Rect bounds = (**pm).bounds;
        int32_t maximum = 0;
        // This query is part of every timed call. The buffer only grows, so with an unchanged
        // world and quality the first call allocates and later ones reuse it.
        if (GetMaxCompressionSize(pm, &bounds, 24, quality, codecType, AnyCodec(), &maximum) != kErrNone) return false;
        if (buffer.size() < static_cast<size_t>(maximum)) buffer.resize(static_cast<size_t>(maximum));
        // The opened instance is passed where a component is expected, so that the 'copa' settings
        // it was given take effect.
        return instance != nullptr &&
               FCompressImage(pm, &bounds, 24, quality, codecType, reinterpret_cast<CompressorComponent>(instance),
                              nullptr, 0, 0, nullptr, nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                              buffer.data()) == kErrNone;
    }
};

// The 'copa' container an exporter hands the base, as a container of its own.
VYAtomContainer CopaOf(ComponentInstance e) {
    // Returns null when the exporter offers no settings or they hold no 'copa'; Compressor accepts
    // that. Otherwise the caller disposes of the result.
    Boolean can = false;
    VYAtomContainer s = nullptr;
    if (GraphicsExportCanUseCompressor(e, &can, &s) != kErrNone || s == nullptr) return nullptr;
    const VYAtom video = VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom copa = VYFindChildByID(s, video, FourCC("copa"), 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    VYAtomContainer out = nullptr;
    // The data of the 'copa' atom is itself a flattened container. `data` points into `s`, so the
    // new container must be built before `s` is disposed of.
    if (copa != 0 && VYGetAtomDataPtr(s, copa, &size, &data) == kErrNone)
        VYNewAtomContainerFromBytes(data, static_cast<size_t>(size), &out);
    VYDisposeAtomContainer(s);
    return out;
}

// The total, user plus system, for all child processes that have ended and been waited for since
// this process began. It includes the ffmpeg and cjpeg runs of the setup, so only the difference
// between two calls means anything.
double ChildSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void BM_JFIFTranscode12MP(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string ppm = BenchScratchPath("jfif_tiff", "src.ppm"), jpg = BenchScratchPath("jfif_tiff", "src.jpg");
    RunForOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=4000x3000 -frames:v 1 " + ppm);
    // exiftool runs only if cjpeg succeeded. The shell creates the output file even when cjpeg
    // cannot start, so the file's existence proves nothing.
    RunForOutput("cjpeg -quality 90 " + ppm + " > " + jpg + " && exiftool -q -overwrite_original -IPTC:City=Lyon " +
                 jpg);
    std::remove(ppm.c_str());
    std::vector<UInt8> bytes;
    if (std::FILE* f = std::fopen(jpg.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    // Covers a file that is missing, empty or only partly read, since a short read clears the
    // vector.
    if (bytes.empty()) return state.SkipWithError("no cjpeg file");
    ImageDescriptionFields fields{};
    fields.cType = FourCC("jpeg");
    fields.width = 4000;
    fields.height = 3000;
    fields.hRes = fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = 24;
    fields.clutID = -1;
    fields.dataSize = static_cast<int32_t>(bytes.size());
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(fields, &desc);
    Exporter ours(FourCC("JPEG"));
    // The exporter is given a pointer into `bytes`, which therefore must stay unchanged for as
    // long as exports run.
    if (ours.e == nullptr ||
        GraphicsExportSetInputPtr(ours.e, reinterpret_cast<Ptr>(bytes.data()), static_cast<UInt32>(bytes.size()), desc) ||
        GraphicsExportSetDontRecompress(ours.e, true))
        return state.SkipWithError("no JFIF exporter");
    const std::string jpegtran = "jpegtran -copy none " + jpg + " > /dev/null";
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(7),
            [&] {
                // Ten exports share one reading of the clock, because a single copy is short: 0.05
                // s for the ten is reported as 0.005 s each. A failed export returns -1.0, written
                // as a double because every return in the lambda must have the same type.
                const double start = ProcessCpuSeconds();
                for (int i = 0; i < 10; ++i)
                    if (!ours.Export()) return -1.0;
                return (ProcessCpuSeconds() - start) / 10;
            },
            [&] {
                const double start = ChildSeconds();
                // std::system waits for the command, so its time is already in the children's
                // total at the next reading. The shell that it starts is counted too.
                if (std::system(jpegtran.c_str()) != 0) return -1.0;
                return ChildSeconds() - start;
            });
    std::remove(jpg.c_str());
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (!t.ok) return state.SkipWithError("the transcode or jpegtran failed");
    // 4000 * 3000 pixels.
    ReportPairs(state, t, "jpegtran", 12e6);
    // Counts the bytes of the source JPEG, not those written.
    state.counters["MB/s"] = bytes.size() / 1e6 / t.aMedian;
}
BENCHMARK(BM_JFIFTranscode12MP)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JFIFCompressor1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame frame(kW, kH);
    if (frame.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter ours(FourCC("JPEG"));
    // Depth 24 matches the depth fixed in Compressor::Compress().
    if (ours.e == nullptr || GraphicsExportSetInputGWorld(ours.e, frame.world) || GraphicsExportSetDepth(ours.e, 24))
        return state.SkipWithError("no JFIF exporter");
    VYAtomContainer copa = CopaOf(ours.e);
    // No quality is set on the exporter, so the 512 here has to agree with the one it uses by
    // itself for the comparison to be even.
    Compressor theirs(FourCC("jpeg"), GetGWorldPixMap(frame.world), copa, 512);
    VYDisposeAtomContainer(copa);
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), [&] { return ours.Export(); }, [&] { return theirs.Compress(); });
    if (!t.ok) return state.SkipWithError("the export or the compressor failed");
    ReportPairs(state, t, "compressor", double{kW} * kH);
    // tjCompress2 at the quality whose size is nearest to ours.
    tjhandle h = tjInitCompress();
    // Starting from null lets TurboJPEG allocate the buffer and enlarge it as needed. The search
    // and the timing share it, and it has to be released with tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int best = 0;
    long bestGap = -1;
    // Tries 5, 10 and so on up to 100, outside the timed rounds. If our file has 400,000 bytes and
    // quality 75 gives 380,000 while 80 gives 430,000, the gaps are 20,000 and 30,000 and 75 wins.
    // A tie keeps the lower quality.
    for (int q = 5; q <= 100; q += 5) {
        // A pitch of 0 means rows without padding, which is how Frame stores its ARGB pixels.
        if (tjCompress2(h, frame.pixels.data(), kW, 0, kH, TJPF_ARGB, &buffer, &size, TJSAMP_420, q, 0) != 0) break;
        // Both sizes are unsigned; they are made signed first so that a smaller file gives a
        // negative difference instead of wrapping round.
        const long gap = std::labs(static_cast<long>(size) - static_cast<long>(ours.written));
        if (bestGap < 0 || gap < bestGap) {
            bestGap = gap;
            best = q;
        }
    }
    const double tj = CpuSecondsPerCall(20, [&] {
        return tjCompress2(h, frame.pixels.data(), kW, 0, kH, TJPF_ARGB, &buffer, &size, TJSAMP_420, best, 0) == 0;
    });
    tjFree(buffer);
    tjDestroy(h);
    state.counters["tj_quality"] = best;
    state.counters["tj_ms"] = tj * 1e3;
    // Above 1 means the exporter is faster: 6 ms for TurboJPEG against 8 ms for ours gives 0.75.
    // The TurboJPEG time is taken after the paired rounds, not in turns with them.
    state.counters["vs_tj"] = tj / t.aMedian;
}
BENCHMARK(BM_JFIFCompressor1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

void RunTIFF(benchmark::State& state, bool exif) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame frame(kW, kH);
    if (frame.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter ours(FourCC("TIFF"));
    // The Exif switch changes how the exporter compresses, so it has to be set before CopaOf reads
    // the settings.
    if (ours.e == nullptr || GraphicsExportSetInputGWorld(ours.e, frame.world) || GraphicsExportSetDepth(ours.e, 24) ||
        GraphicsExportSetExifEnabled(ours.e, exif))
        return state.SkipWithError("no TIFF exporter");
    VYAtomContainer copa = CopaOf(ours.e);
    Compressor theirs(FourCC("tiff"), GetGWorldPixMap(frame.world), copa, 1024);
    VYDisposeAtomContainer(copa);
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), [&] { return ours.Export(); }, [&] { return theirs.Compress(); });
    if (!t.ok) return state.SkipWithError("the export or the compressor failed");
    ReportPairs(state, t, "compressor", double{kW} * kH);
    // Counts output bytes: 6,220,800 bytes written in 10 ms come to about 622 MB/s. PackBits and
    // Exif files differ in size, so compare those two runs by pixels rather than by this figure.
    state.counters["MB/s"] = ours.written / 1e6 / t.aMedian;
}
void BM_TIFFPackBits1080p(benchmark::State& state) { RunTIFF(state, false); }
BENCHMARK(BM_TIFFPackBits1080p)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_TIFFExif1080p(benchmark::State& state) { RunTIFF(state, true); }
BENCHMARK(BM_TIFFExif1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
