// The TIFF decompressor beside libtiff's TIFFReadEncodedStrip on the same files, held in memory: a
// 1920x1080 RGB picture uncompressed, with PackBits and with LZW and the horizontal predictor (ours draws
// 32-bit ARGB, libtiff hands out the file's samples), and an A4 page at 200 dpi (1728x2339, bilevel) as
// T.4 1-D, T.4 2-D and T.6 (ours draws 1-bit rows). libtiff writes each strip into its place in a
// picture buffer (and, for comparison, every strip into one strip buffer, and the RGB pictures as 32-bit
// pixels). The files are made at start by ffmpeg and tiffcp; each benchmark reports megapixels per second.
// TIFFDecode/paired/NAME times ours and libtiff (into a picture) in alternating batches and reports the
// median and range of the per-round ratios: the figure to compare on a busy machine (see BM_Paired).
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

// Ours: PreDecompress once, then each decode is one band of the whole image into ARGB (or 1-bit rows for
// the page).
class OursDecoder {
public:
    explicit OursDecoder(const Input* in, Bytes* file) {
        VistrelInitialize();
        ImageDescriptionFields f{};
        f.cType = kTIFFCodecSubType;
        f.width = static_cast<int16_t>(in->width);
        f.height = static_cast<int16_t>(in->height);
        f.depth = in->bilevel ? 1 : 24;
        f.clutID = -1;
        f.frameCount = 1;
        NewImageDescription(f, &desc_);
        OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci_);
        const int bits = in->bilevel ? 1 : 32;
        const int32_t rowBytes = (in->width * bits + 7) / 8;
        pixels_.resize(static_cast<size_t>(rowBytes) * in->height);
        p_.imageDescription = desc_;
        p_.capabilities = &caps_;
        p_.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels_.data());
        p_.dstPixMap.rowBytes = rowBytes;
        p_.dstPixMap.bounds = {0, 0, f.height, f.width};
        p_.dstPixMap.pixelSize = static_cast<int16_t>(bits);
        p_.dstPixMap.pixelFormat = static_cast<OSType>(bits);
        p_.dstRect = p_.dstPixMap.bounds;
        ImageCodecPreDecompress(ci_, &p_);
        p_.data = reinterpret_cast<Ptr>(file->data());
        p_.bufferSize = static_cast<int32_t>(file->size());
        p_.startLine = 0;
        p_.stopLine = in->height;
        p_.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    }
    ~OursDecoder() {
        if (ci_) CloseComponent(ci_);
        if (desc_) DisposeHandle(reinterpret_cast<Handle>(desc_));
    }
    OursDecoder(const OursDecoder&) = delete;
    OursDecoder& operator=(const OursDecoder&) = delete;

    // kErrNone or the decoder's status.
    VYStatus Decode() {
        const VYStatus err = ImageCodecBandDecompress(ci_, &p_);
        benchmark::DoNotOptimize(pixels_.data());
        return err;
    }

private:
    ImageDescriptionHandle desc_ = nullptr;
    ComponentInstance ci_ = nullptr;
    Bytes pixels_;
    CodecCapabilities caps_{};
    CodecDecompressParams p_{};
};

void BM_Ours(benchmark::State& state, const Input* in) {
    Bytes& file = Files()[in->name];
    if (file.empty()) {
        state.SkipWithError("the input could not be made (ffmpeg, tiffcp)");
        return;
    }
    OursDecoder ours(in, &file);
    for (auto _ : state) {
        const VYStatus err = ours.Decode();
        if (err) {
            state.SkipWithError(("decoding failed: " + std::to_string(err)).c_str());
            break;
        }
    }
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

// libtiff opened once on the file in memory (TIFFClientOpen reads the header and the first directory);
// each read is every strip through TIFFReadEncodedStrip, or the whole picture through
// TIFFReadRGBAImageOriented.
class LibTIFFReader {
public:
    LibTIFFReader(const Input* in, Bytes* file, Fill fill) : in_(in), fill_(fill), m_{file} {
        TIFFSetWarningHandler(nullptr);
        t_ = TIFFClientOpen("bench", "rm", &m_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, nullptr,
                            nullptr);
        if (!t_) return;
        stripSize_ = static_cast<size_t>(TIFFStripSize(t_));
        strips_ = TIFFNumberOfStrips(t_);
        picture_.resize(fill == Fill::kOneStripBuffer ? stripSize_ : stripSize_ * strips_);
        if (fill == Fill::kRGBA) pixels_.resize(static_cast<size_t>(in->width) * in->height);
    }
    ~LibTIFFReader() {
        if (t_) TIFFClose(t_);
    }
    LibTIFFReader(const LibTIFFReader&) = delete;
    LibTIFFReader& operator=(const LibTIFFReader&) = delete;

    bool opened() const { return t_ != nullptr; }

    // False when libtiff fails.
    bool Read() {
        if (fill_ == Fill::kRGBA) {
            const int ok = TIFFReadRGBAImageOriented(t_, static_cast<uint32_t>(in_->width),
                                                     static_cast<uint32_t>(in_->height), pixels_.data(),
                                                     ORIENTATION_TOPLEFT, 0);
            benchmark::DoNotOptimize(pixels_.data());
            return ok != 0;
        }
        bool ok = true;
        for (tstrip_t s = 0; s < strips_; ++s)
            ok &= TIFFReadEncodedStrip(t_, s, picture_.data() + (fill_ == Fill::kPicture ? s * stripSize_ : 0),
                                       -1) >= 0;
        benchmark::DoNotOptimize(picture_.data());
        return ok;
    }

private:
    const Input* in_;
    Fill fill_;
    Memory m_;
    TIFF* t_ = nullptr;
    size_t stripSize_ = 0;
    tstrip_t strips_ = 0;
    Bytes picture_;
    std::vector<uint32_t> pixels_;
};

void LibTIFF(benchmark::State& state, const Input* in, Fill fill) {
    Bytes& file = Files()[in->name];
    if (file.empty()) {
        state.SkipWithError("the input could not be made (ffmpeg, tiffcp)");
        return;
    }
    LibTIFFReader lib(in, &file, fill);
    if (!lib.opened()) {
        state.SkipWithError("libtiff cannot open the input");
        return;
    }
    for (auto _ : state) {
        if (!lib.Read()) {
            state.SkipWithError("libtiff cannot read the input");
            break;
        }
    }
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

// The comparison that holds on a busy machine: 21 rounds, each decoding the file a batch of times with ours
// (OursDecoder::Decode: one band of the whole picture into its pixels) and the same number of times with
// libtiff (LibTIFFReader::Read, Fill::kPicture: every strip by TIFFReadEncodedStrip into its place in a
// picture), back to back, alternating which goes first; each side's batch is timed by this process's
// processor time. The batch is sized so that one side's batch takes about 20 ms. Counters: vs_libtiff
// (median of the rounds' libtiff-over-ours ratios; above 1 ours is faster), vs_libtiff_low and _high (their
// range), ours_ms and libtiff_ms (each side's median per decode), and MP/s of ours at its median.
void BM_Paired(benchmark::State& state, const Input* in) {
    Bytes& file = Files()[in->name];
    if (file.empty()) {
        state.SkipWithError("the input could not be made (ffmpeg, tiffcp)");
        return;
    }
    OursDecoder ours(in, &file);
    LibTIFFReader lib(in, &file, Fill::kPicture);
    if (!lib.opened()) {
        state.SkipWithError("libtiff cannot open the input");
        return;
    }
    const auto oursOnce = [&] { return ours.Decode() == kErrNone; };
    const auto libOnce = [&] { return lib.Read(); };
    // Warm both sides, and size the batch from our first decodes.
    const double first = CpuSecondsPerCall(3, oursOnce);
    if (first < 0 || CpuSecondsPerCall(3, libOnce) < 0) {
        state.SkipWithError("a side failed to decode");
        return;
    }
    const int batch = std::max(1, static_cast<int>(0.020 / std::max(first, 1e-6)));
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(21, [&] { return CpuSecondsPerCall(batch, oursOnce); },
                      [&] { return CpuSecondsPerCall(batch, libOnce); });
    if (!t.ok) {
        state.SkipWithError("a side failed to decode");
        return;
    }
    ReportPairs(state, t, "libtiff", static_cast<double>(in->width) * in->height);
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
        benchmark::RegisterBenchmark((std::string("TIFFDecode/paired/") + in.name).c_str(), BM_Paired, &in)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
