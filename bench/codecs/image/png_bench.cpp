// The PNG codecs on 1920x1080 images (ffmpeg's testsrc2 frame made into PNGs by ImageMagick at start: 8-bit
// RGB, RGBA, 48-bit RGB, a 256-colour palette and Adam7-interlaced RGB), beside libpng in the same run:
//  - decoding: the PNG decompressor through the image compression manager into a 32-bit ARGB world (the
//    48-bit file into 'b48r', the palette file into an 8-bit world of its palette: the decompressor draws
//    indices), against libpng's simplified reader (png_image_finish_read) into ARGB (the 48-bit file into
//    16-bit linear RGB, the palette file into indices and a colour map);
//  - encoding the RGB frame: the PNG compressor with the adaptive filter ('aflt'), against libpng at zlib
//    level 6 with every filter allowed. The counters give megapixels a second and the file sizes.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/png/png_description.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The product is taken in int and fits; the result is 2.0736.
constexpr double kMegapixels = kWidth * kHeight / 1e6;

using Bytes = std::vector<uint8_t>;

// The name is both the key for Find and the stem of the temporary file. An empty file marks an
// image that could not be made or read.
struct Image {
    const char* name;
    const char* options;  // ImageMagick's
    Bytes file;
};

// The initializer of the static runs on the first call only, so the external tools run once and
// all benchmarks share the same bytes.
std::vector<Image>& Images() {
    static std::vector<Image> images = [] {
        std::vector<Image> v = {
            {"rgb", "-define png:color-type=2", {}},
            {"rgba", "-alpha set -channel A -fx '0.5+0.5*sin(i/40)' +channel -define png:color-type=6", {}},
            {"rgb48", "-depth 16 -define png:color-type=2 -define png:bit-depth=16", {}},
            {"palette", "-colors 256 -define png:color-type=3", {}},
            {"adam7", "-interlace PNG -define png:color-type=2", {}},
        };
        // The process id keeps two runs at the same time from writing into each other's directory.
        const std::string dir = "/tmp/vistrel_png_bench_" + std::to_string(getpid());
        // All five PNGs are derived from this one frame, so they differ in format and not in the
        // picture they start from.
        RunForOutput(
            "mkdir -p " + dir + " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -frames:v 1 " + dir + "/src.png");
        for (Image& im : v) {
            const std::string out = dir + "/" + im.name + ".png";
            // The options stand between input and output because they apply to the image already
            // read. -strip drops profiles and comments, which would otherwise add to the file size
            // that is reported.
            RunForOutput("convert-im6.q16 " + dir + "/src.png " + im.options + " -strip " + out);
            // When a tool is missing there is no output to open, and the file simply stays empty.
            if (FILE* f = std::fopen(out.c_str(), "rb")) {
                std::fseek(f, 0, SEEK_END);
                // The position at the end of the file is its length; the second seek goes back so
                // that the read starts at the first byte.
                im.file.resize(static_cast<size_t>(std::ftell(f)));
                std::fseek(f, 0, SEEK_SET);
                // A short read empties the buffer, so Find reports the image as absent instead of
                // handing a truncated PNG to the decoders.
                if (std::fread(im.file.data(), 1, im.file.size(), f) != im.file.size()) im.file.clear();
                std::fclose(f);
            }
        }
        // The bytes are in memory by now, so nothing on disk is needed any more.
        RunForOutput("rm -rf " + dir);
        return v;
    }();
    return images;
}

// Returns null for an unknown name as well as for an image without bytes. The pointer goes into
// the static vector, which is not resized after it is built, so it stays good for the whole run.
const Image* Find(const std::string& name) {
    for (const Image& im : Images())
        if (name == im.name && !im.file.empty()) return &im;
    return nullptr;
}

void Ours(benchmark::State& state, const char* name) {
    const Image* im = Find(name);
    // The image is looked up first, so the library is not initialised for a case that will be
    // skipped anyway.
    if (!im || VistrelInitialize() != kErrNone) {
        state.SkipWithError("no image (ImageMagick and ffmpeg make them)");
        return;
    }
    const bool deep = std::string(name) == "rgb48";
    const bool indexed = std::string(name) == "palette";
    // The world is as deep as the source asks for: 'b48r' for 16-bit channels, 8-bit indices for
    // the palette file, 32-bit ARGB for the rest.
    const OSType format = deep ? FourCC("b48r") : indexed ? OSType{8} : k32ARGBPixelFormat;
    ImageDescriptionHandle desc = nullptr;
    PNGDescriptionFromFile(im->file.data(), im->file.size(), &desc);
    CTabHandle table = nullptr;
    // The table comes from the description, so the world's colours are those the file's indices
    // refer to. For the other images it stays null.
    if (indexed) GetImageDescriptionCTable(desc, &table);
    if (deep) {
        Handle h = NewHandle(4);
        // The extension holds the pixel format as four big-endian bytes, for 'b48r' 62 34 38 72 in
        // hexadecimal. It is added before the first decode so that the description names the same
        // format as the world.
        StoreBE32(reinterpret_cast<uint8_t*>(*h), format);
        AddImageDescriptionExtension(desc, h, FourCC("cspc"));
        DisposeHandle(h);
    }
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    VYNewGWorld(&world, format, &bounds, table, nullptr, 0);
    // Released only once the world has been made from it, and only for the palette image.
    if (table) DisposeCTable(table);
    for (auto _ : state) {
        // Each iteration is one complete one-shot decode, including whatever the manager sets up
        // for it. The cast is needed because the call takes a pointer to non-const data.
        const VYStatus err = DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(im->file.data())), desc,
                                          GetGWorldPixMap(world), nullptr, nullptr, kSrcCopyMode, nullptr);
        if (err) state.SkipWithError("decode failed");
    }
    // The counter is multiplied by the iterations and divided by the time: 10 iterations in 0.1 s
    // give 2.0736 * 10 / 0.1 = 207.36 megapixels a second.
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(im->file.size());
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

void Libpng(benchmark::State& state, const char* name) {
    const Image* im = Find(name);
    if (!im) {
        state.SkipWithError("no image");
        return;
    }
    const bool deep = std::string(name) == "rgb48";
    const bool indexed = std::string(name) == "palette";
    // One buffer serves all formats: 8 bytes a pixel is more than the 6 of 16-bit linear RGB, the
    // 4 of ARGB or the 1 of an index. The map has room for 256 entries of 4 bytes, of which RGB
    // entries need 3.
    Bytes out(static_cast<size_t>(kWidth) * kHeight * 8), colormap(256 * 4);
    for (auto _ : state) {
        // The structure is made anew each time because finishing a read releases what libpng
        // attached to it.
        png_image image{};
        // libpng checks the version when the read begins, so it has to be set first.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, im->file.data(), im->file.size())) {
            state.SkipWithError("libpng refused the file");
            return;
        }
        // Beginning the read fills in the file's own format. Overwriting it between the two calls
        // is how the simplified reader is asked to convert.
        image.format = deep ? PNG_FORMAT_LINEAR_RGB : indexed ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_ARGB;
        // A row stride of 0 means tightly packed rows. The colour map is passed only for the
        // palette image, where the output is indices.
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, indexed ? colormap.data() : nullptr))
            state.SkipWithError("libpng failed");
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The RGB frame as 32-bit ARGB pixels, decoded once.
const Bytes& ArgbFrame() {
    // Returns an empty buffer when the frame cannot be made, which both encoders test before they
    // start.
    static Bytes argb = [] {
        Bytes px(static_cast<size_t>(kWidth) * kHeight * 4);
        const Image* im = Find("rgb");
        if (!im || VistrelInitialize() != kErrNone) return Bytes{};
        ImageDescriptionHandle desc = nullptr;
        PNGDescriptionFromFile(im->file.data(), im->file.size(), &desc);
        const Rect bounds{0, 0, kHeight, kWidth};
        GWorldPtr world = nullptr;
        // The world is laid over px with 1920 * 4 = 7680 bytes a row, so the decoder writes
        // straight into the vector. The world is disposed of before px is returned.
        VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                           reinterpret_cast<Ptr>(px.data()), kWidth * 4);
        DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(im->file.data())), desc,
                        GetGWorldPixMap(world), nullptr, nullptr, kSrcCopyMode, nullptr);
        DisposeGWorld(world);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return px;
    }();
    return argb;
}

void EncodeOurs(benchmark::State& state) {
    // Fetching the frame also initialises the library, so this has to come before the component is
    // opened.
    const Bytes& argb = ArgbFrame();
    if (argb.empty()) {
        state.SkipWithError("no image");
        return;
    }
    ComponentInstance codec = nullptr;
    OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec);
    Handle settings = nullptr;
    VYNewAtomContainer(&settings);
    uint8_t value[4];
    // The filter choice travels as a four-byte big-endian value in atom 'pngf', id 1. It must
    // reach the codec before the first compression to affect it.
    StoreBE32(value, FourCC("aflt"));
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("pngf"), 1, 0, 4, value, nullptr);
    ImageCodecSetSettings(codec, settings);
    VYDisposeAtomContainer(settings);
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(const_cast<uint8_t*>(argb.data())), kWidth * 4);
    int32_t max = 0;
    // The same depth and quality, 24 and 512, go to the compression below, so the bound holds for
    // that call. Sizing the buffer by it means no allocation for the output inside the loop.
    ImageCodecGetMaxCompressionSize(codec, GetGWorldPixMap(world), &bounds, 24, 512, &max);
    Bytes out(static_cast<size_t>(max));
    Handle desc = NewHandle(0);
    for (auto _ : state) {
        // Passing the open instance in place of a component makes the compression use the one that
        // holds the filter setting.
        if (FCompressImage(GetGWorldPixMap(world), nullptr, 24, 512, FourCC("png "),
                           reinterpret_cast<CompressorComponent>(codec), nullptr, 0, max, nullptr, nullptr,
                           reinterpret_cast<ImageDescriptionHandle>(desc), reinterpret_cast<Ptr>(out.data())))
            state.SkipWithError("encode failed");
    }
    ImageDescriptionFields f{};
    // The compressor fills the description, so the size of the last encoded frame is read from it
    // after the loop.
    GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f);
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = f.dataSize;
    DisposeHandle(desc);
    DisposeGWorld(world);
    CloseComponent(codec);
}

void EncodeLibpng(benchmark::State& state) {
    const Bytes& argb = ArgbFrame();
    if (argb.empty()) {
        state.SkipWithError("no image");
        return;
    }
    Bytes rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    // Drops the alpha byte: the second pixel's bytes 5, 6 and 7 become bytes 3, 4 and 5. This
    // happens before the loop, so libpng is not charged for it.
    for (size_t i = 0, j = 0; i < argb.size(); i += 4, j += 3) {
        rgb[j] = argb[i + 1];
        rgb[j + 1] = argb[i + 2];
        rgb[j + 2] = argb[i + 3];
    }
    size_t size = 0;
    for (auto _ : state) {
        // A new vector for each iteration, so its growth while libpng writes is part of the time.
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                // The io pointer is the address of out given above; a lambda without captures can
                // serve as the C callback, so the vector has to come in this way.
                auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
                o->insert(o->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Level and filters are settled before the first row, as compression starts with the rows.
        // With all filters allowed libpng picks one for each row, the counterpart of the adaptive
        // setting in EncodeOurs.
        png_set_compression_level(png, 6);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; ++y)
            png_write_row(png, rgb.data() + static_cast<size_t>(y) * kWidth * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // out ends with the iteration, so its size is saved here for the counter.
        size = out.size();
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(size);
}

}  // namespace

// The second argument becomes part of the benchmark's name, as in Ours/rgb. Each image's two
// decoders are registered one after the other so their results stand together in the report.
BENCHMARK_CAPTURE(Ours, rgb, "rgb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, rgb, "rgb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgba, "rgba")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, rgba, "rgba")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgb48, "rgb48")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, rgb48, "rgb48")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, palette, "palette")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, palette, "palette")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, adam7, "adam7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libpng, adam7, "adam7")->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeLibpng)->Unit(benchmark::kMillisecond);
