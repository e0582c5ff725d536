// The GIF and BMP codecs on 1920x1080 frames (ffmpeg's testsrc2): a 256-colour GIF file (ffmpeg's
// encoder) drawn by the GIF decompressor into a 32-bit world through the image compression manager, beside
// giflib reading the same file (DGifSlurp) and looking each index up in its palette to ARGB, in the same
// run; a 24-bit file and an RLE8 file decoded by the BMP decompressor, beside ffmpeg's own decode of the
// same file (`ffmpeg -threads 1 -benchmark -stream_loop 99`, its user time per image); the BMP compressor
// writing the 24-bit pixel array of a 32-bit frame, beside memcpy of the frame.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Each benchmark builds its input before its timed loop, so the measured time covers only the
// codec call or its yardstick. The BMP and GIF inputs come from two function-local statics, Get
// and GetGif, which run ffmpeg once per process and keep the resulting bytes, with an ok flag that
// the benchmarks test before using them. For BMP, Describe turns a file's header into an image
// description and its pixel array, and Decode times both kinds of file through it. The giflib and
// memcpy benchmarks are independent loops over the same data or the same amount of data, to be
// read beside the codec figures.
constexpr int kWidth = 1920, kHeight = 1080;

// Overwrites four bytes in place, lowest byte first as BMP headers store them; the vector must
// already reach at + 4. For example, 1 at offset 30 becomes 01 00 00 00.
void PutLE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// RLE8 rows (runs of equal pixels, absolute runs between them) of an 8-bit BMP's bottom-up rows.
std::vector<uint8_t> EncodeRLE8(const std::vector<uint8_t>& pixels, int width, int height, int stride) {
    // For the row 5 5 5 5 7 8 9 9 9 the output is 04 05, 01 07, 01 08, 03 09, then the end marker.
    // Rows are coded independently, so no run crosses a row end, and only the first width bytes of
    // each stride are read.
    std::vector<uint8_t> out;
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(r) * stride;
        int i = 0;
        while (i < width) {
            int j = i;
            // A run's length is stored in one byte, hence the stop at 255: 300 equal pixels become
            // runs of 255 and 45.
            while (j < width && j - i < 255 && row[j] == row[i])
                ++j;
            // Runs of three or more are worth coding as such. With fewer than three pixels left in
            // the row an absolute run is impossible, so they go out as short runs too.
            if (j - i >= 3 || width - i < 3) {
                out.push_back(static_cast<uint8_t>(j - i));
                out.push_back(row[i]);
                i = j;
                continue;
            }
            int k = i;
            // The literal stretch ends where three equal pixels begin, since those are cheaper as
            // a run. The test above has already ruled out such a triple at i, so k moves at least
            // one pixel and the outer loop always advances.
            while (k < width && k - i < 255 &&
                   !(k + 2 < width && row[k] == row[k + 1] && row[k] == row[k + 2]))
                ++k;
            const int n = k - i;
            // After a zero byte, the values 0, 1 and 2 are escapes (end of line, end of bitmap,
            // delta), so an absolute run needs at least three pixels. One or two literals are
            // written as runs of length 1 instead.
            if (n < 3) {
                for (; i < k; ++i) {
                    out.push_back(1);
                    out.push_back(row[i]);
                }
                continue;
            }
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), row + i, row + k);
            // Absolute runs are padded to an even number of bytes; the count n leaves the pad byte
            // out. Three literals therefore take 2 + 3 + 1 = 6 bytes.
            if (n & 1) out.push_back(0);
            i = k;
        }
        // Zero followed by 0 ends a row, zero followed by 1 ends the bitmap. The last row gets
        // only the bitmap marker.
        out.push_back(0);
        out.push_back(r + 1 == height ? 1 : 0);
    }
    return out;
}

// Holds both forms of each input: the bytes go to our decompressor, the paths to the ffmpeg
// command. The paths must therefore stay readable after Get returns.
struct Files {
    std::string dir;
    std::string bgr24, rle8;
    std::vector<uint8_t> bgr24Bytes, rle8Bytes;
    bool ok = false;
};

// A failed attempt is kept like a successful one: ok stays false and later calls return the same
// result without running ffmpeg again.
const Files& Get() {
    static Files f = [] {
        Files f;
        if (VistrelInitialize() != kErrNone) return f;
        char tmpl[] = "/tmp/vistrel_bmp_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return f;
        f.dir = tmpl;
        f.bgr24 = f.dir + "/bgr24.bmp";
        const std::string pal8 = f.dir + "/pal8.bmp";
        const std::string src = "-f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1";
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + src + " -pix_fmt bgr24 " + f.bgr24);
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + src + " -pix_fmt pal8 " + pal8);
        FILE* in = fopen(f.bgr24.c_str(), "rb");
        if (!in) return f;
        // The 54 bytes are the 14-byte file header and the 40-byte info header. A row is 1920 * 3
        // = 5760 bytes, already a multiple of four, so it has no padding. The second resize cuts
        // the buffer to what was read, which lets the size test below notice a short file.
        f.bgr24Bytes.resize(54 + static_cast<size_t>(kWidth) * 3 * kHeight);
        f.bgr24Bytes.resize(fread(f.bgr24Bytes.data(), 1, f.bgr24Bytes.size(), in));
        fclose(in);
        // An 8-bit file has 256 palette entries of four bytes after the headers: 54 + 1024 = 1078
        // bytes before the pixels.
        std::vector<uint8_t> p8(1078 + static_cast<size_t>(kWidth) * kHeight);
        in = fopen(pal8.c_str(), "rb");
        if (!in) return f;
        p8.resize(fread(p8.data(), 1, p8.size(), in));
        fclose(in);
        if (f.bgr24Bytes.size() != 54 + static_cast<size_t>(kWidth) * 3 * kHeight || p8.size() < 1078)
            return f;
        const std::vector<uint8_t> rows(p8.begin() + 1078, p8.end());
        // The stride equals the width because 1920 is a multiple of four. The rows stay in file
        // order, bottom row first, which is also the order RLE8 uses.
        const std::vector<uint8_t> runs = EncodeRLE8(rows, kWidth, kHeight, kWidth);
        f.rle8Bytes.assign(p8.begin(), p8.begin() + 1078);
        f.rle8Bytes.insert(f.rle8Bytes.end(), runs.begin(), runs.end());
        // The headers and palette are taken over from the uncompressed file, so the fields that
        // depend on the pixel data are rewritten: file size at 2, compression at 30 and image size
        // at 34.
        PutLE32(f.rle8Bytes, 2, static_cast<uint32_t>(f.rle8Bytes.size()));
        PutLE32(f.rle8Bytes, 30, 1);  // BI_RLE8
        PutLE32(f.rle8Bytes, 34, static_cast<uint32_t>(runs.size()));
        f.rle8 = f.dir + "/rle8.bmp";
        FILE* out = fopen(f.rle8.c_str(), "wb");
        if (!out) return f;
        fwrite(f.rle8Bytes.data(), 1, f.rle8Bytes.size(), out);
        fclose(out);
        f.ok = true;
        return f;
    }();
    return f;
}

// The file's description as `vistrel decode` makes it, and its pixel array.
ImageDescriptionHandle Describe(const std::vector<uint8_t>& file, int depth, uint32_t compression,
                                std::vector<uint8_t>* pixels) {
    // Bytes 10 to 13 give the little-endian offset of the pixel array. The top byte is widened to
    // unsigned first, as shifting it by 24 in a signed int could overflow.
    const uint32_t offset = file[10] | file[11] << 8 | file[12] << 16 | static_cast<uint32_t>(file[13]) << 24;
    ImageDescriptionFields fields{};
    fields.cType = FourCC("WRLE");
    fields.width = kWidth;
    fields.height = kHeight;
    fields.depth = static_cast<int16_t>(depth);
    fields.clutID = -1;
    // The resolution is 72 in 16.16 fixed point.
    fields.hRes = fields.vRes = 72 << 16;
    fields.dataSize = static_cast<int32_t>(file.size() - offset);
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(fields, &desc);
    if (depth == 8) {
        std::vector<RGBColor> palette;
        // BMP palette entries are stored blue, green, red, unused, so red is read at + 2.
        // Multiplying by 257 spreads 8 bits over 16 exactly: 0x80 becomes 0x8080 and 0xFF becomes
        // 0xFFFF.
        for (int i = 0; i < 256; ++i)
            palette.push_back({static_cast<uint16_t>(file[54 + 4 * i + 2] * 257),
                               static_cast<uint16_t>(file[54 + 4 * i + 1] * 257),
                               static_cast<uint16_t>(file[54 + 4 * i] * 257)});
        CTabHandle table = NewColorTable(palette.data(), 256);
        SetImageDescriptionCTable(desc, table);
        DisposeHandle(reinterpret_cast<Handle>(table));
    }
    // The compression value travels as a four-byte big-endian extension. Only its low byte is
    // stored, which is enough for the 0 and 1 passed here.
    Handle ext = NewHandle(4);
    (*ext)[0] = (*ext)[1] = (*ext)[2] = 0;
    (*ext)[3] = static_cast<char>(compression);
    AddImageDescriptionExtension(desc, ext, FourCC("bmp "));
    DisposeHandle(ext);
    pixels->assign(file.begin() + offset, file.end());
    return desc;
}

double FfmpegSecondsPerImage(const std::string& path) {
    // Looping 99 more times after the first pass gives 100 decoded images, hence the division.
    return FfmpegUserSeconds("-threads 1 -stream_loop 99 -i '" + path + "'", 3) / 100;
}

// The flag selects file, depth, compression value and destination together; they have to agree.
// The caller owns the description that Describe returns, and it is disposed of at the end.
void Decode(benchmark::State& state, bool rle) {
    const Files& f = Get();
    if (!f.ok) {
        state.SkipWithError("the 1080p files could not be made (ffmpeg needed)");
        return;
    }
    std::vector<uint8_t> pixels;
    ImageDescriptionHandle desc =
        Describe(rle ? f.rle8Bytes : f.bgr24Bytes, rle ? 8 : 24, rle ? 1 : 0, &pixels);
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    CTabHandle table = nullptr;
    // The RLE8 case draws into an 8-bit world built with the file's own palette. For 24-bit data
    // the table stays null, and the cleanup below tests for that.
    if (rle) GetImageDescriptionCTable(desc, &table);
    VYNewGWorld(&world, rle ? k8IndexedPixelFormat : k32ARGBPixelFormat, &bounds, table, nullptr, 0);
    for (auto _ : state) {
        if (FDecompressImage(reinterpret_cast<Ptr>(pixels.data()), desc, GetGWorldPixMap(world), nullptr,
                             nullptr, kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                             static_cast<int32_t>(pixels.size()), nullptr, nullptr) != kErrNone)
            state.SkipWithError("decode failed");
    }
    // ffmpeg runs after the loop, so its time appears only in the counter and not in the
    // benchmark's own figure.
    const double ffmpeg = FfmpegSecondsPerImage(rle ? f.rle8 : f.bgr24);
    state.counters["ffmpeg_ms"] = ffmpeg * 1000;
    state.counters["data_bytes"] = static_cast<double>(pixels.size());
    DisposeGWorld(world);
    if (table) DisposeHandle(reinterpret_cast<Handle>(table));
    DisposeHandle(desc);
}

// ---- GIF ----

struct GifFixture {
    // The whole GIF file, headers included, since both GIF benchmarks start from the complete
    // stream; colors is its global palette widened to 16 bits a channel.
    std::vector<uint8_t> file;
    std::vector<RGBColor> colors;
    bool ok = false;
};

const GifFixture& GetGif() {
    static GifFixture g = [] {
        GifFixture g;
        if (VistrelInitialize() != kErrNone) return g;
        char tmpl[] = "/tmp/vistrel_gif_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return g;
        const std::string path = std::string(tmpl) + "/frame.gif";
        RunForOutput(
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi "
            "-i testsrc2=size=1920x1080:rate=1:duration=1 -frames:v 1 -vf "
            "'split[a][b];[a]palettegen=max_colors=256[p];[b][p]paletteuse' " +
            path);
        FILE* in = fopen(path.c_str(), "rb");
        if (!in) return g;
        g.file.resize(8 << 20);
        g.file.resize(fread(g.file.data(), 1, g.file.size(), in));
        fclose(in);
        // Both GIF benchmarks read from memory, so the file and its folder can go as soon as the
        // bytes are loaded.
        std::remove(path.c_str());
        rmdir(tmpl);
        // The signature and logical screen descriptor take 13 bytes. Bit 7 of byte 10 says that a
        // global colour table follows them, and without one there is no palette to collect.
        if (g.file.size() < 13 || !(g.file[10] & 0x80)) return g;
        // The low three bits hold the table size as a power of two less one: 7 gives 2 << 7 = 256
        // colours, 0 gives 2.
        const size_t n = size_t{2} << (g.file[10] & 7);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* c = &g.file[13 + 3 * i];
            g.colors.push_back({static_cast<uint16_t>(c[0] * 0x101), static_cast<uint16_t>(c[1] * 0x101),
                                static_cast<uint16_t>(c[2] * 0x101)});
        }
        g.ok = true;
        return g;
    }();
    return g;
}

void BM_GIFDecode32(benchmark::State& state) {
    const GifFixture& g = GetGif();
    if (!g.ok) {
        state.SkipWithError("the 1080p GIF could not be made (ffmpeg needed)");
        return;
    }
    ImageDescriptionFields fields{};
    fields.cType = FourCC("gif ");
    fields.width = kWidth;
    fields.height = kHeight;
    fields.depth = 8;
    fields.clutID = -1;
    fields.hRes = fields.vRes = 72 << 16;
    fields.dataSize = static_cast<int32_t>(g.file.size());
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(fields, &desc);
    CTabHandle table = NewColorTable(g.colors.data(), static_cast<int16_t>(g.colors.size()));
    SetImageDescriptionCTable(desc, table);
    DisposeCTable(table);
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    // The fixture is const while the decompression call takes a non-const pointer, so it works on
    // a copy made outside the timing.
    std::vector<uint8_t> data = g.file;
    for (auto _ : state) {
        if (FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, GetGWorldPixMap(world), nullptr,
                             nullptr, kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                             static_cast<int32_t>(data.size()), nullptr, nullptr) != kErrNone)
            state.SkipWithError("decode failed");
    }
    state.counters["data_bytes"] = static_cast<double>(data.size());
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// giflib's whole-file read of the same data from memory, then its indices through the palette to ARGB.
void BM_GiflibSlurpToARGB(benchmark::State& state) {
    const GifFixture& g = GetGif();
    if (!g.ok) {
        state.SkipWithError("the 1080p GIF could not be made (ffmpeg needed)");
        return;
    }
    // A read cursor over the fixture's bytes, handed to giflib as its user data.
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    };
    auto read = [](GifFileType* f, GifByteType* to, int n) -> int {
        auto* s = static_cast<Source*>(f->UserData);
        // A request beyond the end is cut to what is left, and the short count returned tells
        // giflib that the data has run out.
        const size_t k = std::min<size_t>(static_cast<size_t>(n), s->bytes->size() - s->at);
        std::memcpy(to, s->bytes->data() + s->at, k);
        s->at += k;
        return static_cast<int>(k);
    };
    std::vector<uint32_t> argb(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        // Reading moves the cursor to the end, so each iteration needs a fresh one starting at 0.
        Source src{&g.file, 0};
        int error = 0;
        GifFileType* f = DGifOpen(&src, read, &error);
        if (!f || DGifSlurp(f) != GIF_OK || f->ImageCount < 1) {
            state.SkipWithError("giflib could not read the file");
            if (f) DGifCloseFile(f, &error);
            break;
        }
        const SavedImage& image = f->SavedImages[0];
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : f->SColorMap;
        // With 256 zeroed entries, every byte index stays inside the table, and indices beyond a
        // smaller map give 0.
        uint32_t lut[256] = {};
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            const GifColorType& c = map->Colors[i];
            // Copying the bytes, rather than shifting them into an integer, fixes the memory order
            // as A, R, G, B on any host.
            const uint8_t bytes[4] = {0xFF, c.Red, c.Green, c.Blue};
            std::memcpy(&lut[i], bytes, 4);
        }
        const size_t n = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        // The second bound keeps the write inside the output buffer, whatever frame size the file
        // declares.
        for (size_t i = 0; i < n && i < argb.size(); ++i)
            argb[i] = lut[image.RasterBits[i]];
        benchmark::DoNotOptimize(argb.data());
        DGifCloseFile(f, &error);
    }
}

// ---- BMP ----

void BM_BMPDecode24(benchmark::State& state) {
    Decode(state, false);
}
void BM_BMPDecodeRLE8(benchmark::State& state) {
    Decode(state, true);
}

void BM_BMPEncode32(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return;
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    // Room for 1920 * 3 * 1080 = 6,220,800 pixel bytes plus 54. The buffer and the description
    // handle are made once and reused, which keeps their allocation out of the timing.
    std::vector<uint8_t> out(54 + static_cast<size_t>(kWidth) * 3 * kHeight);
    Handle desc = NewHandle(0);
    for (auto _ : state) {
        if (FCompressImage(GetGWorldPixMap(world), nullptr, 24, kCodecNormalQuality, FourCC("WRLE"), nullptr,
                           nullptr, 0, static_cast<int32_t>(out.size()), nullptr, nullptr, desc,
                           reinterpret_cast<Ptr>(out.data())) != kErrNone)
            state.SkipWithError("encode failed");
    }
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// Copies 1920 * 4 * 1080 = 8,294,400 bytes, the size of a 32-bit frame. Both vectors are filled on
// construction, so their pages have been touched before the timed copies start.
void BM_Memcpy32(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<size_t>(kWidth) * 4 * kHeight, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}

}  // namespace

// The library picks the iteration counts and may call a benchmark function several times to settle
// them; the static fixtures keep the ffmpeg encoding from being repeated on those calls.
BENCHMARK(BM_GIFDecode32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibSlurpToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPDecode24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPDecodeRLE8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPEncode32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy32)->Unit(benchmark::kMillisecond);
