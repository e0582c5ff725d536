// The graphics importers' cost beside the libraries that decode the same files:
//  - a 1920x1080 JPEG (libturbojpeg, quality 85, 4:2:0) found by GetGraphicsImporterForFile and drawn into a
//    32-bit world, against tjDecompress2 of the same bytes into ARGB rows of the same layout;
//  - a 1080p PNG (libpng, RGB) the same way, against png_image_finish_read into ARGB;
//  - the lookup alone: by the name's extension, and by content (a name no importer knows, so every
//    importer's Validate runs), in microseconds.
// Each pair runs one after the other (--benchmark_enable_random_interleaving=true alternates them); the
// counters give megapixels a second.
//
//     build/release/bench/grip_draw_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/graphicsimport_glue.h"

namespace {

// Compares drawing an image file through a graphics importer with decoding the same bytes directly
// by libjpeg-turbo or libpng, and times the importer lookup without any drawing. TheFiles encodes
// one generated picture, keeps it in memory and on disk and initialises the host, all on first use
// and before a timed loop starts. Importer runs start from a path turned into an FSSpec, library
// runs from the byte vectors.
constexpr int kW = 1920, kH = 1080;

// A picture with detail everywhere: gradients, a grid and a little noise.
std::vector<unsigned char> Picture() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kW) * kH * 3);
    unsigned seed = 1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            seed = seed * 1103515245 + 12345;
            unsigned char* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
            // A checkerboard of 40-pixel squares: (40, 0) gets 40 and (40, 40) gets 0.
            const int grid = ((x / 40 + y / 40) & 1) * 40;
            // The shift leaves noise of 0 to 15, and the sum may pass 255 and wrap: at the right
            // edge 254 + 40 + 15 = 309 becomes 53, a hard step rather than a clipped value.
            p[0] = static_cast<unsigned char>((x * 255 / kW + grid + (seed >> 28)) & 0xFF);
            p[1] = static_cast<unsigned char>((y * 255 / kH + (seed >> 27)) & 0xFF);
            p[2] = static_cast<unsigned char>(((x + y) / 8 + grid) & 0xFF);
        }
    return rgb;
}

struct Files {
    std::string jpeg, png, unnamed;
    std::vector<unsigned char> jpegBytes, pngBytes;
};

const Files& TheFiles() {
    static const Files files = [] {
        Files f;
        const std::vector<unsigned char> rgb = Picture();
        tjhandle tj = tjInitCompress();
        // A null buffer with size 0 lets the library allocate the output, which is why it is
        // released with tjFree after the copy.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // The pitch of 0 means that the rows are packed, kW * 3 bytes each.
        tjCompress2(tj, rgb.data(), kW, 0, kH, TJPF_RGB, &out, &size, TJSAMP_420, 85, TJFLAG_FASTDCT);
        f.jpegBytes.assign(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kW;
        image.height = kH;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t pngSize = 0;
        // With no buffer this call just works out the size; the second one writes the data and
        // reports the length that the vector is then cut to.
        png_image_write_to_memory(&image, nullptr, &pngSize, 0, rgb.data(), 0, nullptr);
        f.pngBytes.resize(pngSize);
        png_image_write_to_memory(&image, f.pngBytes.data(), &pngSize, 0, rgb.data(), 0, nullptr);
        f.pngBytes.resize(pngSize);
        // The process id keeps two runs at the same time from writing over each other's files.
        const std::string dir = "/tmp/grip_draw_bench." + std::to_string(::getpid());
        std::string mk = "mkdir -p " + dir;
        if (std::system(mk.c_str()) != 0) std::abort();
        f.jpeg = dir + "/frame.jpg";
        f.png = dir + "/frame.png";
        f.unnamed = dir + "/frame.bin";
        // The PNG bytes are written twice, the second time as frame.bin, so that the name says
        // nothing about the format.
        for (const auto& [path, bytes] : {std::pair{f.jpeg, &f.jpegBytes}, std::pair{f.png, &f.pngBytes},
                                          std::pair{f.unnamed, &f.pngBytes}}) {
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes->data(), 1, bytes->size(), file);
            std::fclose(file);
        }
        // The importer benchmarks get their paths from this function, so the host is initialised
        // before their first lookup.
        VistrelInitialize();
        return f;
    }();
    return files;
}

// Goes from path to FSRef to FSSpec. An FSRef stands for an existing file, so this has to come
// after TheFiles has written it.
FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    FSMakeFSSpecFromRef(&ref, &spec);
    return spec;
}

void DrawThroughImporter(benchmark::State& state, const std::string& path) {
    std::vector<UInt8> pixels(static_cast<size_t>(kW) * kH * 4);
    const Rect bounds{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    // The world draws straight into the vector, 7,680 bytes a row, so pixels must outlive it; the
    // world is disposed of before the function returns.
    VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), kW * 4);
    const FSSpec spec = SpecOf(path);
    for (auto _ : state) {
        // A new importer for each pass, so finding, opening and closing it are timed along with
        // the drawing.
        GraphicsImportComponent gi = nullptr;
        // The tests stop at the first failure, so gi is not used when the lookup has found
        // nothing.
        if (GetGraphicsImporterForFile(&spec, &gi) != kErrNone || GraphicsImportSetGWorld(gi, world, nullptr) ||
            GraphicsImportDraw(gi) != kErrNone) {
            state.SkipWithError("the importer failed");
            break;
        }
        CloseGraphicsImporter(gi);
        benchmark::DoNotOptimize(pixels.data());
    }
    DisposeGWorld(world);
    // A rate counter divides by the elapsed time: one pass is 2.0736 megapixels, so 100 passes in
    // a second show as 207.36.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_ImporterJPEG(benchmark::State& state) { DrawThroughImporter(state, TheFiles().jpeg); }
void BM_ImporterPNG(benchmark::State& state) { DrawThroughImporter(state, TheFiles().png); }

void BM_TurboJPEG(benchmark::State& state) {
    const Files& f = TheFiles();
    std::vector<unsigned char> pixels(static_cast<size_t>(kW) * kH * 4);
    // Made once and reused for all the passes, unlike the importer above.
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        tjDecompress2(tj, f.jpegBytes.data(), f.jpegBytes.size(), pixels.data(), kW, kW * 4, kH, TJPF_ARGB, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(tj);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_LibPNG(benchmark::State& state) {
    const Files& f = TheFiles();
    std::vector<unsigned char> pixels(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        // Built anew each time, since finishing a read releases what the image held.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, f.pngBytes.data(), f.pngBytes.size());
        // Set after the begin call, which fills in the file's own format; setting it earlier would
        // be overwritten and no conversion to ARGB asked for.
        image.format = PNG_FORMAT_ARGB;
        png_image_finish_read(&image, nullptr, pixels.data(), kW * 4, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The time includes closing the importer, which has to happen in the loop so that instances do not
// pile up.
void Lookup(benchmark::State& state, const std::string& path) {
    const FSSpec spec = SpecOf(path);
    for (auto _ : state) {
        GraphicsImportComponent gi = nullptr;
        if (GetGraphicsImporterForFile(&spec, &gi) != kErrNone) {
            state.SkipWithError("no importer");
            break;
        }
        CloseGraphicsImporter(gi);
    }
}

void BM_LookupByExtension(benchmark::State& state) { Lookup(state, TheFiles().png); }
void BM_LookupByContent(benchmark::State& state) { Lookup(state, TheFiles().unnamed); }

// Wall time here is also the base of the MP/s rate, so waiting for the file counts as well as
// computing.
BENCHMARK(BM_ImporterJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImporterPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupByExtension)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupByContent)->Unit(benchmark::kMicrosecond);

}  // namespace
