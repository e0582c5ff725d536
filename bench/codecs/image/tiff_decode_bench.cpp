// The TIFF decompressor beside libtiff's TIFFReadEncodedStrip on the same files, held in memory: a
// 1920x1080 RGB picture uncompressed, with PackBits and with LZW and the horizontal predictor (ours draws
// 32-bit ARGB, libtiff hands out the file's samples), and an A4 page at 200 dpi (1728x2339, bilevel) as
// T.4 1-D, T.4 2-D and T.6 (ours draws 1-bit rows). libtiff writes each strip into its place in a
// picture buffer (and, for comparison, every strip into one strip buffer, and the RGB pictures as 32-bit
// pixels). The files are made at start by ffmpeg and tiffcp; each benchmark reports megapixels per second.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/tiff/tiff_decompressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Input {
    const char* name;
    const char* make;  // shell commands making NAME.tif in the current folder from the sources
    int width, height;
    bool bilevel;
};

const Input kInputs[] = {
    {"rgb_none", "tiffcp -c none rgb.tif rgb_none.tif", 1920, 1080, false},
    {"rgb_packbits", "tiffcp -c packbits rgb.tif rgb_packbits.tif", 1920, 1080, false},
    {"rgb_lzw_pred", "tiffcp -c lzw:2 rgb.tif rgb_lzw_pred.tif", 1920, 1080, false},
    {"page_g3_1d", "tiffcp -c g3:1d page.tif page_g3_1d.tif", 1728, 2339, true},
    {"page_g3_2d", "tiffcp -c g3:2d page.tif page_g3_2d.tif", 1728, 2339, true},
    {"page_g4", "tiffcp -c g4 page.tif page_g4.tif", 1728, 2339, true},
};

std::map<std::string, Bytes>& Files() {
    static std::map<std::string, Bytes> files = [] {
        std::map<std::string, Bytes> out;
        const std::string dir = "/tmp/vistrel_tiff_bench_" + std::to_string(::getpid());
        std::string cmd =
            "mkdir -p " + dir + " && cd " + dir +
            " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1"
            " -pix_fmt rgb24 -compression_algo raw rgb.tif"
            // A page of black and white: the pattern at fax resolution, thresholded.
            " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1728x2339 -frames:v 1"
            " -pix_fmt monow -compression_algo raw page.tif";
        for (const Input& in : kInputs)
            cmd += std::string(" && ") + in.make;
        RunForOutput(cmd + " >&2");
        for (const Input& in : kInputs) {
            std::ifstream f(dir + "/" + in.name + ".tif", std::ios::binary);
            out[in.name] = Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        }
        RunForOutput("rm -rf " + dir);
        return out;
    }();
    return files;
}

// Ours: PreDecompress and one band of the whole image into ARGB (or 1-bit rows for the page).
void BM_Ours(benchmark::State& state, const Input* in) {
    VistrelInitialize();
    Bytes& file = Files()[in->name];
    if (file.empty()) {
        state.SkipWithError("the input could not be made (ffmpeg, tiffcp)");
        return;
    }
    ImageDescriptionFields f{};
    f.cType = kTIFFCodecSubType;
    f.width = static_cast<int16_t>(in->width);
    f.height = static_cast<int16_t>(in->height);
    f.depth = in->bilevel ? 1 : 24;
    f.clutID = -1;
    f.frameCount = 1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci);
    const int bits = in->bilevel ? 1 : 32;
    const int32_t rowBytes = (in->width * bits + 7) / 8;
    Bytes pixels(static_cast<size_t>(rowBytes) * in->height);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    p.dstPixMap.rowBytes = rowBytes;
    p.dstPixMap.bounds = {0, 0, f.height, f.width};
    p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
    p.dstPixMap.pixelFormat = static_cast<OSType>(bits);
    p.dstRect = p.dstPixMap.bounds;
    ImageCodecPreDecompress(ci, &p);
    p.data = reinterpret_cast<Ptr>(file.data());
    p.bufferSize = static_cast<int32_t>(file.size());
    p.startLine = 0;
    p.stopLine = in->height;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    for (auto _ : state) {
        const OSErr err = ImageCodecBandDecompress(ci, &p);
        if (err) {
            state.SkipWithError(("decoding failed: " + std::to_string(err)).c_str());
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(in->width) * in->height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// libtiff over the same bytes in memory: every strip through TIFFReadEncodedStrip (the anchor: into the
// picture).
struct Memory {
    const Bytes* bytes;
    toff_t at = 0;
};
tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(size),
                                      m->bytes->size() - std::min<toff_t>(m->at, m->bytes->size()));
    std::memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->bytes->size() + off;
    return m->at;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<Memory*>(h)->bytes->size();
}

// How libtiff's side fills its output: each strip into its place in the picture (the anchor, as ours draws
// the whole picture); every strip into one strip buffer, which stays in the cache while ours writes the
// picture out to memory; or the whole picture as 32-bit pixels (TIFFReadRGBAImageOriented), the same
// amount of output ours writes.
enum class Fill { kPicture, kOneStripBuffer, kRGBA };

void LibTIFF(benchmark::State& state, const Input* in, Fill fill) {
    Bytes& file = Files()[in->name];
    if (file.empty()) {
        state.SkipWithError("the input could not be made (ffmpeg, tiffcp)");
        return;
    }
    TIFFSetWarningHandler(nullptr);
    Memory m{&file};
    TIFF* t = TIFFClientOpen("bench", "rm", &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, nullptr,
                             nullptr);
    if (!t) {
        state.SkipWithError("libtiff cannot open the input");
        return;
    }
    const auto stripSize = static_cast<size_t>(TIFFStripSize(t));
    const tstrip_t strips = TIFFNumberOfStrips(t);
    Bytes picture(fill == Fill::kOneStripBuffer ? stripSize : stripSize * strips);
    std::vector<uint32_t> pixels(fill == Fill::kRGBA ? static_cast<size_t>(in->width) * in->height : 0);
    for (auto _ : state) {
        if (fill == Fill::kRGBA) {
            if (!TIFFReadRGBAImageOriented(t, static_cast<uint32_t>(in->width),
                                           static_cast<uint32_t>(in->height), pixels.data(),
                                           ORIENTATION_TOPLEFT, 0)) {
                state.SkipWithError("libtiff cannot read the picture as 32-bit pixels");
                break;
            }
            benchmark::DoNotOptimize(pixels.data());
            continue;
        }
        for (tstrip_t s = 0; s < strips; ++s)
            benchmark::DoNotOptimize(TIFFReadEncodedStrip(
                t, s, picture.data() + (fill == Fill::kPicture ? s * stripSize : 0), -1));
    }
    TIFFClose(t);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(in->width) * in->height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LibTIFF(benchmark::State& state, const Input* in) {
    LibTIFF(state, in, Fill::kPicture);
}
void BM_LibTIFFOneStripBuffer(benchmark::State& state, const Input* in) {
    LibTIFF(state, in, Fill::kOneStripBuffer);
}
void BM_LibTIFFRGBA(benchmark::State& state, const Input* in) {
    LibTIFF(state, in, Fill::kRGBA);
}

const bool kRegistered = [] {
    for (const Input& in : kInputs) {
        benchmark::RegisterBenchmark((std::string("TIFFDecode/ours/") + in.name).c_str(), BM_Ours, &in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("TIFFDecode/libtiff/") + in.name).c_str(), BM_LibTIFF, &in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("TIFFDecode/libtiff_one_strip_buffer/") + in.name).c_str(),
                                     BM_LibTIFFOneStripBuffer, &in)
            ->Unit(benchmark::kMillisecond);
        if (!in.bilevel)
            benchmark::RegisterBenchmark((std::string("TIFFDecode/libtiff_rgba/") + in.name).c_str(),
                                         BM_LibTIFFRGBA, &in)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
