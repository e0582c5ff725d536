// The Targa, SGI and Photoshop codecs on 1920x1080 frames of ffmpeg's testsrc2, RGB and RGBA, raw and
// run-length, beside ffmpeg on the same file (`ffmpeg -threads 1 -benchmark -loop 1 ... -frames:v 100
// -pix_fmt argb`, its user time per image, drawing the same ARGB pixels; `-stream_loop 99` reads a Targa
// file only once): each decoder driven straight as one band into a 32-bit world; the Targa compressor
// writing a run-length file of a 32-bit frame beside ffmpeg's targa encoder (`-rle 1`) on the same frame.
// The Targa and SGI files are ffmpeg's; the Photoshop documents are minimal ones around raw planes and
// around our compressor's data (ffmpeg reads both). Counters: MP/s (ours), ffmpeg_MP/s; a ratio of at
// least 1 means as fast or faster.
//
//     build/release/bench/targa_sgi_psd_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// The ffmpeg command strings below spell the same size out as 1920x1080, so a change here has to
// be made in those strings too.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// The folder is made on the first call and shared by everything after it. An empty string means
// mkdtemp failed, and Frame then makes no files.
std::string Dir() {
    static std::string dir = [] {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/vistrel_tga_sgi_psd_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Callers take
// empty or wrong-sized data as the sign that ffmpeg failed.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also reports an
    // error that shows up only when buffered bytes are flushed.
    return fclose(f) == 0 && ok;
}

const std::string kSource = "-f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1";

// The frame as ARGB (alpha a gradient for the RGBA files).
const std::vector<uint8_t>& Frame(bool alpha) {
    // One slot per alpha choice, filled on first use and returned by reference. A failed attempt
    // leaves the slot empty, so the next call runs ffmpeg again.
    static std::vector<uint8_t> frames[2];
    std::vector<uint8_t>& f = frames[alpha];
    if (f.empty() && !Dir().empty()) {
        const std::string path = Dir() + (alpha ? "/frame_a.argb" : "/frame.argb");
        // The alpha expression X/8 rises from 0 at the left edge to about 239 at column 1919, so
        // neighbouring pixels share an alpha value in runs of about eight while the colours stay
        // as they were.
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + kSource +
                     (alpha ? " -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X/8'\"" : "") +
                     " -f rawvideo -pix_fmt argb " + path);
        f = ReadAll(path);
        // A whole frame is 4 * 1920 * 1080 = 8,294,400 bytes; a truncated one is dropped, because
        // Compress and Get index the full frame without checking.
        if (f.size() != size_t{4} * kWidth * kHeight) f.clear();
    }
    return f;
}

// Appends the low 16 bits, high byte first, as Photoshop files store numbers: 1080 is 0x0438 and
// becomes 04 38.
void Put16(std::vector<uint8_t>* b, int v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, static_cast<int>(v >> 16));
    Put16(b, static_cast<int>(v & 0xFFFF));
}

// A minimal Photoshop document header (RGB, no resources, no layers) with its compression word.
std::vector<uint8_t> PsdHeader(int channels, int compression) {
    // The fields must be appended in exactly this order, since the format finds them by position.
    // The result is 40 bytes: 26 of fixed header, three empty sections of 4 bytes each, and the
    // 2-byte compression word.
    std::vector<uint8_t> d = {'8', 'B', 'P', 'S'};
    Put16(&d, 1);
    // Six reserved bytes that the format wants zero.
    d.insert(d.end(), 6, 0);
    Put16(&d, channels);
    // Height comes before width in this format.
    Put32(&d, kHeight);
    Put32(&d, kWidth);
    // Eight bits per channel, then colour mode 3, which is RGB.
    Put16(&d, 8);
    Put16(&d, 3);
    // Three zero lengths: colour mode data, image resources, and layer and mask information. Each
    // section is only its length word when empty.
    Put32(&d, 0);
    Put32(&d, 0);
    Put32(&d, 0);
    Put16(&d, compression);
    return d;
}

struct Image {
    // The whole file on disk, which is what ffmpeg reads. For SGI and Photoshop it holds a header
    // that data leaves out.
    std::string path;
    std::vector<uint8_t> data;  // what the decompressor reads
    // Both go into the image description given to our decoder, which gets no SGI or Photoshop
    // header to read them from.
    int16_t depth = 0, version = 0;
    bool ok = false;
};

// A compressor run on the ARGB frame at the depth: the data and the description's version.
std::vector<uint8_t> Compress(OSType subtype, int16_t depth, const std::vector<uint8_t>& argb,
                              int16_t* version, double* seconds = nullptr, int runs = 1) {
    std::vector<uint8_t> out;
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, subtype, &ci) != kErrNone) return out;
    GWorldPtr src = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    // A private copy, because the world is built directly over this memory through a non-const
    // pointer. It has to outlive the world, which is disposed of before the function returns.
    std::vector<uint8_t> pixels = argb;
    VYNewGWorldFromPtr(&src, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(pixels.data()), 4 * kWidth);
    int32_t max = 0;
    ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(src), &bounds, depth, kCodecNormalQuality, &max);
    ImageDescriptionFields f{};
    f.cType = subtype;
    f.width = kWidth;
    f.height = kHeight;
    f.depth = depth;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    // Sized for the compressor's own upper bound, and cut down to the real length once the run is
    // over.
    out.resize(static_cast<size_t>(max));
    CodecCompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(out.data());
    p.bufferSize = max;
    // Both flags together make the whole picture a single band.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    p.capabilities = &caps;
    p.srcPixMap = **GetGWorldPixMap(src);
    // Preparation is done once and stays outside the timed part. If it fails, err keeps the loop
    // below from running at all.
    VYStatus err = ImageCodecPreCompress(ci, &p);
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < runs && err == kErrNone; ++i)
        err = ImageCodecBandCompress(ci, &p);
    // Seconds for one compression, averaged over the runs; setting up the component and the world
    // is not counted.
    if (seconds) *seconds = (ProcessCpuSeconds() - start) / runs;
    // The description is read back because the compressed size and the version are taken from it
    // after the run. On an error the result is empty, which callers treat as failure.
    GetImageDescriptionFields(desc, &f);
    out.resize(err == kErrNone ? static_cast<size_t>(f.dataSize) : 0);
    *version = f.version;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(src);
    CloseComponent(ci);
    return out;
}

// kind: 0 Targa, 1 SGI, 2 Photoshop.
const Image& Get(int kind, bool alpha, bool rle) {
    // One entry for each kind, alpha and run-length choice, so a file is made once and reused by
    // later benchmarks.
    static Image images[3][2][2];
    Image& im = images[kind][alpha][rle];
    // A set path marks an entry as already tried, so a file that could not be made is not
    // attempted again. If the library or the source frame is not ready, the path stays empty and a
    // later call starts over.
    if (im.ok || !im.path.empty() || VistrelInitialize() != kErrNone || Frame(alpha).empty()) return im;
    const std::string name = std::string(kind == 0   ? "t"
                                         : kind == 1 ? "s"
                                                     : "p") +
                             (alpha ? "a" : "") + (rle ? "_rle" : "") +
                             (kind == 0   ? ".tga"
                              : kind == 1 ? ".sgi"
                                          : ".psd");
    im.path = Dir() + "/" + name;
    im.depth = alpha ? 32 : 24;
    const std::string raw = Dir() + (alpha ? "/frame_a.argb" : "/frame.argb");
    const std::string in = "-f rawvideo -pix_fmt argb -s 1920x1080 -i " + raw;
    if (kind < 2) {
        // Targa stores its pixels blue first and SGI red first, so each gets the ffmpeg format of
        // the same order.
        const std::string fmt = kind == 0 ? (alpha ? "bgra" : "bgr24") : (alpha ? "rgba" : "rgb24");
        RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + in + " -pix_fmt " + fmt + " -rle " +
                     (rle ? "1 " : "0 ") + im.path);
        const std::vector<uint8_t> file = ReadAll(im.path);
        if (kind == 0) {
            im.data = file;
        } else if (file.size() > 512) {
            // Our SGI decoder is given the data after the 512-byte header. Byte 2 of that header
            // is the storage kind, 0 for verbatim and 1 for run-length, and it travels in the
            // description's version instead.
            im.data.assign(file.begin() + 512, file.end());
            im.version = file[2] & 1;
        }
    } else {
        const std::vector<uint8_t>& argb = Frame(alpha);
        const int channels = alpha ? 4 : 3;
        if (rle) {
            im.data = Compress(FourCC("8BPS"), im.depth, argb, &im.version);
        } else {
            // Where red, green, blue and alpha sit inside an ARGB pixel, in the order Photoshop
            // stores its planes. With planes of 2,073,600 bytes, the green of pixel i is read from
            // argb[4 * i + 2] and lands at 2,073,600 + i.
            static constexpr int kByte[4] = {1, 2, 3, 0};
            const size_t plane = size_t{kWidth} * kHeight;
            im.data.resize(plane * channels);
            for (int c = 0; c < channels; ++c)
                for (size_t i = 0; i < plane; ++i)
                    im.data[c * plane + i] = argb[4 * i + kByte[c]];
        }
        // The low bit of the version serves as the file's compression word: 0 for the raw planes,
        // and whatever our compressor reported for its own data.
        std::vector<uint8_t> file = PsdHeader(channels, im.version & 1);
        file.insert(file.end(), im.data.begin(), im.data.end());
        WriteAll(im.path, file);
    }
    // Empty data covers the failures above, whether ffmpeg wrote no file or our compressor
    // returned an error.
    im.ok = !im.data.empty();
    return im;
}

void Decode(benchmark::State& state, int kind, bool alpha, bool rle) {
    const Image& im = Get(kind, alpha, rle);
    if (!im.ok) {
        state.SkipWithError("the 1080p files could not be made (ffmpeg needed)");
        return;
    }
    const OSType subtype = kind == 0 ? FourCC("tga ") : kind == 1 ? FourCC(".SGI") : FourCC("8BPS");
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci);
    ImageDescriptionFields f{};
    f.cType = subtype;
    // Tells the decoder how the headerless data is stored, as found by Get.
    f.version = im.version;
    f.width = kWidth;
    f.height = kHeight;
    f.depth = im.depth;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(im.data.size());
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    // The parameters take a non-const pointer, so decoding works on a copy and the cached image
    // stays as it was for later benchmarks.
    std::vector<uint8_t> data = im.data;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(data.data());
    p.bufferSize = static_cast<int32_t>(data.size());
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = bounds;
    p.startLine = 0;
    p.stopLine = kHeight;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    const double start = ProcessCpuSeconds();
    int64_t images = 0;
    for (auto _ : state) {
        // The prepare call is inside the loop, so its cost is counted in every image.
        if (ImageCodecPreDecompress(ci, &p) != kErrNone || ImageCodecBandDecompress(ci, &p) != kErrNone)
            state.SkipWithError("decode failed");
        ++images;
    }
    // Time is taken as processor seconds over the whole loop; the divisor falls back to 1 so that
    // no images cannot cause a division by zero.
    const double ours = (ProcessCpuSeconds() - start) / static_cast<double>(images ? images : 1);
    // ffmpeg draws the same file into the same ARGB pixels; a still image is looped by its demuxer (its
    // -stream_loop reads a Targa file once).
    const double ffmpeg =
        FfmpegUserSeconds("-threads 1 -loop 1 -i '" + im.path + "' -frames:v 100 -pix_fmt argb", 3) / 100;
    // A time of zero or less reports 0 in place of dividing. The ratio is ffmpeg's seconds over
    // ours: 6 ms against 3 ms gives 2.
    state.counters["MP/s"] = ours > 0 ? kMegapixels / ours : 0;
    state.counters["ffmpeg_MP/s"] = ffmpeg > 0 ? kMegapixels / ffmpeg : 0;
    state.counters["ratio"] = ours > 0 && ffmpeg > 0 ? ffmpeg / ours : 0;
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
}

void Encode(benchmark::State& state, bool alpha) {
    if (VistrelInitialize() != kErrNone || Frame(alpha).empty()) {
        state.SkipWithError("the 1080p frame could not be made (ffmpeg needed)");
        return;
    }
    double seconds = 0;
    int16_t version = 0;
    size_t bytes = 0;
    // Each iteration sets up a compressor and times five runs inside Compress. The seconds are
    // overwritten each time, so the counters show the last iteration's average.
    for (auto _ : state)
        bytes = Compress(FourCC("tga "), alpha ? 32 : 24, Frame(alpha), &version, &seconds, 5).size();
    const std::string raw = Dir() + (alpha ? "/frame_a.argb" : "/frame.argb");
    // The raw frame is played once and looped 99 more times, which makes the 100 images the total
    // is divided by.
    const double ffmpeg =
        FfmpegUserSeconds("-threads 1 -stream_loop 99 -f rawvideo -pix_fmt argb -s 1920x1080 -i '" + raw +
                              "' -pix_fmt " + (alpha ? "bgra" : "bgr24") + " -c:v targa -rle 1",
                          3) /
        100;
    state.counters["MP/s"] = seconds > 0 ? kMegapixels / seconds : 0;
    state.counters["ffmpeg_MP/s"] = ffmpeg > 0 ? kMegapixels / ffmpeg : 0;
    state.counters["ratio"] = seconds > 0 && ffmpeg > 0 ? ffmpeg / seconds : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The first argument selects alpha and the second run-length; both arrive as 0 or 1 and convert to
// bool.
void BM_TargaDecode(benchmark::State& s) {
    Decode(s, 0, s.range(0), s.range(1));
}
void BM_SGIDecode(benchmark::State& s) {
    Decode(s, 1, s.range(0), s.range(1));
}
void BM_PhotoshopDecode(benchmark::State& s) {
    Decode(s, 2, s.range(0), s.range(1));
}
void BM_TargaEncodeRLE(benchmark::State& s) {
    Encode(s, s.range(0));
}

}  // namespace

// Arguments: alpha (RGBA), run-length.
BENCHMARK(BM_TargaDecode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SGIDecode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PhotoshopDecode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(20);
// Two iterations of five runs each make ten compressions for each alpha choice.
BENCHMARK(BM_TargaEncodeRLE)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
