// Pictures and paint pages. A 1920x1080 32-bit picture and a 256-colour one (ImageMagick's writer, from
// ffmpeg's testsrc2) drawn 1:1 by DrawPicture into a 32-bit world, beside ImageMagick reading the same file
// (`convert -limit thread 1 -bench 20 FILE null:`, its one-thread time per image: im_ms, and ours against it:
// speedup = im_ms / our time). The paint codec's page (576 x 720, 51,840 bytes) decoded and encoded by the
// components' band calls, beside memcpy of the page's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/paint/paint_codec.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Measures picture drawing and the paint codec's band calls, each beside an outside yardstick.
// Draw loads a file made by Get, draws it in a timed loop and sets its CPU time per pass against
// the figure ImageMagickMilliseconds gets from the convert tool. The paint benchmarks share the
// one Page from GetPage: encoding leaves its packed bytes there and decoding reads them, so
// BM_PaintEncode has to run before BM_PaintDecode in the same process.
constexpr int kWidth = 1920, kHeight = 1080;

struct Pictures {
    std::string direct, indexed;
    bool ok = false;
};

// Runs the outside tools once and keeps the paths for both picture benchmarks. The result has ok
// false if the directory or either picture could not be made, and Draw then skips.
const Pictures& Get() {
    static Pictures p = [] {
        Pictures p;
        // A writable array, because mkdtemp puts the real directory name over the X's.
        char tmpl[] = "/tmp/vistrel_picture_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return p;
        const std::string dir = tmpl, png = dir + "/src.png";
        RunForOutput(
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=1 "
            "-frames:v 1 " +
            png);
        p.direct = dir + "/direct.pict";
        p.indexed = dir + "/indexed.pict";
        RunForOutput("convert " + png + " -alpha off " + p.direct);
        RunForOutput("convert " + png + " -alpha off -colors 256 -type Palette " + p.indexed);
        // Success is judged by the two files being readable; a tool that is not installed leaves
        // them absent.
        p.ok = access(p.direct.c_str(), R_OK) == 0 && access(p.indexed.c_str(), R_OK) == 0;
        return p;
    }();
    return p;
}

// Gives an empty vector when the file cannot be opened, which the size test in Draw catches.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// ImageMagick's time per image, in milliseconds: 1000 over its images per second. Asked once per file (the
// benchmark's function runs more than once).
double ImageMagickMilliseconds(const std::string& path) {
    static std::map<std::string, double> known;
    if (auto it = known.find(path); it != known.end()) return it->second;
    // The reader's run prints a line per thread count; the one-thread line is the fair comparison.
    const std::string out = RunForOutput("convert -limit thread 1 -bench 20 '" + path + "' null: 2>&1");
    const size_t line = out.find("Performance[1]:");
    // Finds the end of the iteration count that precedes the rate. In a line such as
    // "Performance[1]: 20i 12.5ips" the match is the "i " after 20, so the number read two
    // characters on is 12.5, which gives 80 ms.
    const size_t at = line == std::string::npos ? std::string::npos : out.find("i ", line);
    // A failed run is not remembered, so the next call asks again; the 0 shows up as im_ms and as
    // a speedup of 0.
    if (at == std::string::npos) return 0;
    const double ips = std::atof(out.c_str() + at + 2);
    return known[path] = ips > 0 ? 1000 / ips : 0;
}

void Draw(benchmark::State& state, bool indexed) {
    const Pictures& p = Get();
    if (!p.ok) {
        state.SkipWithError("the 1080p pictures could not be made (ffmpeg and ImageMagick needed)");
        return;
    }
    const std::string& path = indexed ? p.indexed : p.direct;
    const std::vector<uint8_t> file = ReadFile(path);
    Handle h = nullptr;
    // A picture file begins with 512 bytes that are not part of the picture, so the handle is
    // filled from there on. The size test has to come first: for a shorter file the unsigned
    // subtraction would wrap to a huge length.
    if (file.size() < 522 ||
        PtrToHand(file.data() + 512, &h, static_cast<Size>(file.size() - 512)) != kErrNone) {
        state.SkipWithError("cannot read the picture");
        return;
    }
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // DrawPicture is given no destination and draws into the current port.
    SetGWorld(world, nullptr);
    const double start = ProcessCpuSeconds();
    for (auto _ : state) {
        DrawPicture(reinterpret_cast<PicHandle>(h), &bounds);
        // DrawPicture's call yields no status here, so the error is fetched separately after each
        // draw.
        if (PWError() != kErrNone) state.SkipWithError("the picture did not draw");
    }
    // CPU time of the whole process per pass: 2 seconds over 100 iterations give 20 ms.
    const double ours = (ProcessCpuSeconds() - start) * 1000 / static_cast<double>(state.iterations());
    // The old port goes back before the world it replaces is disposed of.
    SetGWorld(savedPort, savedDevice);
    // Asked after the timing has ended, so a run of convert does not fall inside our measurement.
    const double im = ImageMagickMilliseconds(path);
    state.counters["im_ms"] = im;
    state.counters["ours_ms"] = ours;
    // Above 1 means we are faster: 80 ms against our 20 ms gives 4.
    state.counters["speedup"] = ours > 0 ? im / ours : 0;
    DisposeGWorld(world);
    DisposeHandle(h);
}

void BM_DrawPicture32(benchmark::State& state) {
    Draw(state, false);
}
void BM_DrawPicture256Colours(benchmark::State& state) {
    Draw(state, true);
}
BENCHMARK(BM_DrawPicture32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawPicture256Colours)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- The paint page ----

struct Page {
    // The encoder's source and also the decoder's destination, so decoding writes over the page
    // that encoding read.
    GWorldPtr bits = nullptr;
    // Empty until BM_PaintEncode has run, and BM_PaintDecode tests for that.
    std::vector<uint8_t> packed;
    ImageDescriptionHandle desc = nullptr;
};

// A page of testsrc2-like stripes and noise, compressed once.
Page& GetPage() {
    static Page p = [] {
        Page p;
        VistrelInitialize();
        const Rect bounds{0, 0, kPaintPageHeight, kPaintPageWidth};
        VYNewGWorld(&p.bits, k1MonochromePixelFormat, &bounds, nullptr, nullptr, 0);
        PixMapHandle pm = GetGWorldPixMap(p.bits);
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
        uint32_t seed = 12345;
        for (int y = 0; y < kPaintPageHeight; ++y)
            for (int x = 0; x < kPaintRowBytes; ++x) {
                // A linear congruential step with unsigned wraparound. The fixed seed gives the
                // same page on each run, and the top byte is used because the low bits of such a
                // generator repeat quickly.
                seed = seed * 1103515245u + 12345u;
                // Stripes nine bytes wide in bands of 40 rows, every third one noise. In rows 0 to
                // 39, bytes 0 to 8 are noise and 9 to 26 are 0; in rows 40 to 79 the noise sits at
                // bytes 18 to 26 and the rest is 0xFF.
                const uint8_t v = (x / 9 + y / 40) % 3 == 0 ? static_cast<uint8_t>(seed >> 24)
                                  : (y / 40) % 2            ? 0xFF
                                                            : 0;
                // Rows are stepped by the world's own row length, which may be larger than
                // kPaintRowBytes.
                reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm))[y * rowBytes + x] = v;
            }
        ImageDescriptionFields f{};
        f.cType = kPaintCodecSubType;
        f.width = kPaintPageWidth;
        f.height = kPaintPageHeight;
        f.depth = 1;
        f.clutID = -1;
        // 72 dots an inch in 16.16 fixed point.
        f.hRes = f.vRes = 72 << 16;
        NewImageDescription(f, &p.desc);
        return p;
    }();
    return p;
}

void BM_PaintEncode(benchmark::State& state) {
    Page& page = GetPage();
    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, kPaintCodecSubType, &codec) != kErrNone) {
        state.SkipWithError("no paint compressor");
        return;
    }
    std::vector<uint8_t> out(kPaintMaxCompressedSize);
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.capabilities = &caps;
    p.imageDescription = page.desc;
    // Set up once, outside the timing, with just the capabilities and the description filled in.
    ImageCodecPreCompress(codec, &p);
    p.srcPixMap = **GetGWorldPixMap(page.bits);
    p.data = reinterpret_cast<Ptr>(out.data());
    p.bufferSize = kPaintMaxCompressedSize;
    // Both flags together present the page as a single band that is first and last at once.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    for (auto _ : state)
        ImageCodecBandCompress(codec, &p);
    ImageDescriptionFields f{};
    // The packed length is taken from the image description, not from the parameter block.
    GetImageDescriptionFields(page.desc, &f);
    // Copied because out ends with this function, while the decoder needs the bytes later.
    page.packed.assign(out.begin(), out.begin() + f.dataSize);
    state.counters["packed_bytes"] = f.dataSize;
    // Counts the unpacked page, 72 bytes x 720 rows = 51,840, so the encoder, decoder and memcpy
    // rates share one base.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPaintRowBytes * kPaintPageHeight);
    CloseComponent(codec);
}

void BM_PaintDecode(benchmark::State& state) {
    Page& page = GetPage();
    if (page.packed.empty()) {
        state.SkipWithError("run BM_PaintEncode first");
        return;
    }
    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, kPaintCodecSubType, &codec) != kErrNone) {
        state.SkipWithError("no paint decompressor");
        return;
    }
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.capabilities = &caps;
    p.imageDescription = page.desc;
    p.data = reinterpret_cast<Ptr>(page.packed.data());
    p.bufferSize = static_cast<int32_t>(page.packed.size());
    p.dstPixMap = **GetGWorldPixMap(page.bits);
    p.dstRect = Rect{0, 0, kPaintPageHeight, kPaintPageWidth};
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    ImageCodecPreDecompress(codec, &p);
    for (auto _ : state)
        if (ImageCodecBandDecompress(codec, &p) != kErrNone) state.SkipWithError("decode failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPaintRowBytes * kPaintPageHeight);
    CloseComponent(codec);
}

void BM_PaintPageMemcpy(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<size_t>(kPaintRowBytes) * kPaintPageHeight, 0x5A), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Together with the clobber this keeps the compiler from dropping a copy whose result
        // nobody reads.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}

// The order matters: benchmarks run in the order they are registered by default, so the encoder
// fills the page before the decoder needs it.
BENCHMARK(BM_PaintEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPageMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
