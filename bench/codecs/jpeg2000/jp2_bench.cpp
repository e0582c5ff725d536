// JPEG 2000 at 1920x1080 RGB, lossy (9/7, 4 layers at the compressor's default rate) and lossless
// (5/3): one code-stream per kind made at start-up by OpenJPEG itself from a synthetic picture, then
//  - decoded by the decompressor component through the codec base into a 32-bit ARGB world, and by
//    OpenJPEG called directly (opj_decode into its own planes, then interleaved to ARGB): the same
//    code-stream in the same run, so the difference is the component's own overhead;
//  - decoded by the component at half size (540 lines, one resolution level discarded) beside the
//    full decode;
//  - compressed by the compressor component (a whole JP2 file, split into its sample and 'jp2h'
//    extension) and by OpenJPEG directly with the same parameters (opj_encode of the whole image).
// The paired benchmarks run the component and OpenJPEG alternately frame by frame and report each one's
// time per frame and the ratio. Items are pixels: items_per_second / 1e6 is MP/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <openjpeg.h>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Builds one synthetic picture, turns it into JPEG 2000 with OpenJPEG, and times decoding and
// compressing through host components against OpenJPEG called directly. The picture feeds both
// compressing sides and the cached code-streams feed both decoding sides, so a pair works on the
// same input. The helpers report failure as false or as an empty vector, which the benchmark loops
// turn into a skipped run. The host has to be initialised before a component is opened, and a
// frame goes through the preparing call before its band call.
constexpr int kW = 1920, kH = 1080;

// The generator starts from a fixed seed, and the standard fixes the output of mt19937, so
// repeated runs get the same bytes. Ramps, 64-pixel squares and a little noise give the coder
// smooth areas, hard edges and fine detail at once.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> argb(static_cast<size_t>(kW) * kH * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &argb[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = 0xFF;
            // The ramp reaches 254 at x = 1919, so with 60 for an odd square and up to 11 of noise
            // the sum can be 325; the mask wraps that to 69.
            p[1] = static_cast<uint8_t>((x * 255 / kW + ((x / 64 + y / 64) % 2) * 60 + rng() % 12) & 0xFF);
            p[2] = static_cast<uint8_t>((y * 255 / kH + rng() % 12) & 0xFF);
            // Bit 6 of x ^ y is set where just one of x / 64 and y / 64 is odd, so these squares
            // coincide with those in p[1]: x = 64, y = 0 gives 200 plus noise. The highest sum is
            // 211, so nothing wraps here.
            p[3] = static_cast<uint8_t>(((x ^ y) & 0x40 ? 200 : 40) + rng() % 12);
        }
    return argb;
}

// Built on the first call and kept until the program ends; CompressorRun takes a copy because its
// world needs writable memory.
const std::vector<uint8_t>& SourcePicture() {
    static const std::vector<uint8_t> p = Picture();
    return p;
}

// ---- OpenJPEG on memory, called directly ----------------------------------------------------------

struct Memory {
    // Borrowed: the vector has to outlive the stream that uses this record.
    std::vector<uint8_t>* bytes;
    size_t position = 0;
};
// Gives what is left when fewer than n bytes remain, and reports the end as -1, the value OpenJPEG
// takes for end of stream. The position must not lie past the end, because the subtraction is
// unsigned.
OPJ_SIZE_T Read(void* b, OPJ_SIZE_T n, void* u) {
    auto* m = static_cast<Memory*>(u);
    const size_t left = m->bytes->size() - m->position;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const size_t k = std::min<size_t>(n, left);
    std::memcpy(b, m->bytes->data() + m->position, k);
    m->position += k;
    return k;
}
// Overwrites in place inside the vector and grows it only past the end, because the JP2 writer
// goes back to fill in a box length. With 100 bytes held, 8 bytes at position 40 leave the size at
// 100, while 8 at position 96 make it 104.
OPJ_SIZE_T Write(void* b, OPJ_SIZE_T n, void* u) {
    auto* m = static_cast<Memory*>(u);
    if (m->position + n > m->bytes->size()) m->bytes->resize(m->position + n);
    std::memcpy(m->bytes->data() + m->position, b, n);
    m->position += n;
    return n;
}
// A skip past the end grows the vector with zeros, so space left open for a later write already
// exists.
OPJ_OFF_T Skip(OPJ_OFF_T n, void* u) {
    auto* m = static_cast<Memory*>(u);
    m->position += static_cast<size_t>(n);
    if (m->position > m->bytes->size()) m->bytes->resize(m->position);
    return n;
}
// Moves the position without touching the size; a later Write does the growing.
OPJ_BOOL Seek(OPJ_OFF_T n, void* u) {
    static_cast<Memory*>(u)->position = static_cast<size_t>(n);
    return OPJ_TRUE;
}
opj_stream_t* Stream(Memory* m, bool input) {
    opj_stream_t* s = opj_stream_create(64 * 1024, input ? OPJ_TRUE : OPJ_FALSE);
    // The null free function leaves the record with the caller, so destroying the stream does not
    // release it. Here it lives on the stack of DirectEncode or DirectDecode.
    opj_stream_set_user_data(s, m, nullptr);
    // The decoder compares lengths in the stream with the bytes still left, so it needs the total.
    // For output the length is not known until encoding ends.
    if (input) opj_stream_set_user_data_length(s, m->bytes->size());
    opj_stream_set_read_function(s, Read);
    opj_stream_set_write_function(s, Write);
    opj_stream_set_skip_function(s, Skip);
    opj_stream_set_seek_function(s, Seek);
    return s;
}

// The compressor's parameters at quality 512: 4 layers, the last limited to floor(0.3 x pixels) bytes,
// each earlier one half the next; or reversible with the last layer unlimited.
void Parameters(bool lossless, opj_cparameters_t* cp) {
    opj_set_default_encoder_parameters(cp);
    cp->irreversible = lossless ? 0 : 1;
    // Turns on the colour transform across the three components; OpenJPEG takes the reversible or
    // irreversible form to match the wavelet.
    cp->tcp_mct = 1;
    cp->tcp_numlayers = 4;
    // Makes the encoder allocate its layers by the values in tcp_rates.
    cp->cp_disto_alloc = 1;
    const double raw = 3.0 * kW * kH, limit = std::floor(0.3 * kW * kH);
    // The rates are compression ratios against 6,220,800 raw bytes. The lossy limit is 622,080
    // bytes, so the layers get 77,760, 155,520, 311,040 and 622,080 bytes, which are ratios 80,
    // 40, 20 and 10. Lossless gets 8, 4, 2 and then 0, which means no limit.
    for (int i = 0; i < 4; ++i)
        cp->tcp_rates[i] = lossless ? (i == 3 ? 0.0f : static_cast<float>(1 << (3 - i)))
                                    : static_cast<float>(raw / (limit / (1 << (3 - i))));
}

// Makes the image, codec and stream anew for each call, so a timed call also pays for splitting
// the pixels into planes. An empty result means failure.
std::vector<uint8_t> DirectEncode(bool lossless, OPJ_CODEC_FORMAT format) {
    opj_cparameters_t cp;
    Parameters(lossless, &cp);
    opj_image_cmptparm_t parms[3] = {};
    for (auto& c : parms) {
        c.dx = c.dy = 1;
        c.w = kW;
        c.h = kH;
        c.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    // opj_image_create sizes only the component planes; the image area on the reference grid has
    // to be set by hand, or it would stay empty.
    image->x1 = kW;
    image->y1 = kH;
    const std::vector<uint8_t>& src = SourcePicture();
    // The 1 in the index steps over the alpha byte: for pixel 1 and component 2 it reads byte 7.
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
        for (int c = 0; c < 3; ++c)
            image->comps[c].data[i] = src[4 * i + 1 + c];
    opj_codec_t* codec = opj_create_compress(format);
    opj_setup_encoder(codec, &cp, image);
    std::vector<uint8_t> out;
    Memory m{&out};
    opj_stream_t* s = Stream(&m, false);
    // The three steps must run in this order, and the first failure stops the chain; the clean-up
    // below runs either way.
    const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // Drops partly written output, so that callers can test for emptiness alone.
    if (!ok) out.clear();
    return out;
}

// The first call encodes both kinds, whichever is asked for, so the benchmarks call this ahead of
// their timed loops. The result is a bare code-stream without JP2 boxes, as DirectDecode expects.
const std::vector<uint8_t>& CodeStream(bool lossless) {
    static const std::vector<uint8_t> lossy = DirectEncode(false, OPJ_CODEC_J2K);
    static const std::vector<uint8_t> exact = DirectEncode(true, OPJ_CODEC_J2K);
    return lossless ? exact : lossy;
}

// Expects a kW by kH image with three components and an output vector of at least kW * kH * 4
// bytes. The stream is not const because Memory, shared with the encoder, holds a writable vector.
bool DirectDecode(std::vector<uint8_t>& stream, std::vector<uint8_t>* argb) {
    Memory m{&stream};
    opj_stream_t* s = Stream(&m, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_setup_decoder(codec, &dp);
    // Stays null if the header cannot be read; opj_image_destroy accepts that, so one clean-up
    // path serves success and failure.
    opj_image_t* image = nullptr;
    bool ok =
        opj_read_header(s, codec, &image) && opj_decode(codec, s, image) && opj_end_decompress(codec, s);
    if (ok) {
        const size_t n = static_cast<size_t>(kW) * kH;
        for (size_t i = 0; i < n; ++i) {
            uint8_t* p = argb->data() + 4 * i;
            p[0] = 0xFF;
            // The planes hold 32-bit integers. Without the clamp a value of 260 would be cut to 4
            // by the cast.
            for (int c = 0; c < 3; ++c)
                p[1 + c] = static_cast<uint8_t>(std::clamp(image->comps[c].data[i], 0, 255));
        }
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(s);
    return ok;
}

// ---- The components --------------------------------------------------------------------------------

Handle Description(int16_t depth, int32_t dataSize) {
    // The caller owns the returned handle and disposes of it. Decoding passes the stream's length
    // as dataSize; compressing passes 0 and reads the field back after the frame.
    ImageDescriptionFields f{};
    f.cType = FourCC("mjp2");
    f.width = kW;
    f.height = kH;
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = dataSize;
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

// One frame through the decompressor at a scale; the pixels go into a world of the size it asks for.
bool ComponentDecode(ComponentInstance ci, const std::vector<uint8_t>& stream, Fixed scale,
                     std::vector<uint8_t>* pixels) {
    Handle desc = Description(24, static_cast<int32_t>(stream.size()));
    MatrixRecord matrix{{{scale, 0, 0}, {0, scale, 0}, {0, 0, 0x40000000}}};
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(stream.data()));
    p.bufferSize = static_cast<int32_t>(stream.size());
    p.stopLine = kH;
    p.capabilities = &caps;
    GWorldPtr gw = nullptr;
    // The sides go in the order top, left, bottom, right, so height comes before width.
    Rect bounds{0, 0, kH, kW};
    VYNewGWorldFromPtr(&gw, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels->data()), kW * 4);
    // This copies the PixMap record out of the world, so it has to be taken again whenever the
    // world is replaced.
    p.dstPixMap = **GetGWorldPixMap(gw);
    p.srcRect = p.dstRect = bounds;
    p.matrix = &matrix;
    p.matrixType = static_cast<SInt8>(GetMatrixType(&matrix));
    p.accuracy = 512;
    // The same parameter record goes to both calls, since the component may answer here with a
    // buffer size of its own.
    bool ok = ImageCodecPreDecompress(ci, &p) == kErrNone;
    // A requested width means the component wants to draw into a buffer of its own shape. The
    // first world is dropped and another laid over the same pixels, with a row length to fit: a
    // width of 1936 would give rows of 7744 bytes. The vector must be large enough for that shape.
    if (ok && p.requestedBufferWidth > 0) {
        DisposeGWorld(gw);
        bounds = Rect{0, 0, static_cast<int16_t>(p.requestedBufferHeight),
                      static_cast<int16_t>(p.requestedBufferWidth)};
        VYNewGWorldFromPtr(&gw, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels->data()),
                           p.requestedBufferWidth * 4);
        p.dstPixMap = **GetGWorldPixMap(gw);
        p.dstRect = bounds;
        // The scale applied to the first destination; the new one already has the requested size,
        // so matrix and type are cleared together.
        p.matrix = nullptr;
        p.matrixType = 0;
    }
    // One band covers the whole frame, so it is flagged as both first and last.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewDestination;
    if (ok) ok = ImageCodecBandDecompress(ci, &p) == kErrNone;
    DisposeGWorld(gw);
    DisposeHandle(desc);
    return ok;
}

void BM_DecodeComponent(benchmark::State& state) {
    const bool lossless = state.range(0) != 0;
    // Fixed is 16.16, so 0x10000 is 1.0 and 0x8000 is 0.5.
    const Fixed scale = state.range(1) != 0 ? 0x8000 : 0x10000;
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    ComponentInstance ci = nullptr;
    // One instance serves all iterations, so opening it is not part of the frame time.
    if (OpenADefaultComponent(kImageDecompressorComponentType, FourCC("mjp2"), &ci) != kErrNone)
        return state.SkipWithError("no decompressor");
    const std::vector<uint8_t>& stream = CodeStream(lossless);
    // Room for the requested buffer (the image rounded down to 16, plus 16, each way).
    std::vector<uint8_t> pixels(static_cast<size_t>(kW + 16) * (kH + 16) * 4);
    for (auto _ : state) {
        if (!ComponentDecode(ci, stream, scale, &pixels)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    CloseComponent(ci);
    // Counts source pixels at half size too, so the rates of both scales can be compared directly.
    // The 64-bit iteration count comes first, which keeps the product from being computed in int.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// Four runs, one for each pairing of the two flags. Real time is used because the default CPU time
// covers the main thread only.
BENCHMARK(BM_DecodeComponent)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"lossless", "half"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecodeOpenJPEG(benchmark::State& state) {
    std::vector<uint8_t> stream = CodeStream(state.range(0) != 0);
    std::vector<uint8_t> argb(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        if (!DirectDecode(stream, &argb)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_DecodeOpenJPEG)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lossless")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Leaves the size of out unchanged: the vector is capacity, and the length of the compressed frame
// is found in the description.
bool ComponentCompress(ComponentInstance ci, GWorldPtr gw, Handle desc, std::vector<uint8_t>* out) {
    CodecCompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.spatialQuality = 512;
    p.srcPixMap = **GetGWorldPixMap(gw);
    p.data = reinterpret_cast<Ptr>(out->data());
    p.bufferSize = static_cast<int32_t>(out->size());
    p.conditionFlags = kCodecConditionFirstFrame | kCodecConditionFirstBand | kCodecConditionLastBand;
    p.stopLine = kH;
    return ImageCodecPreCompress(ci, &p) == kErrNone && ImageCodecBandCompress(ci, &p) == kErrNone;
}

// The compressor opened (lossless when asked) over the source picture, with its description and
// an output buffer of the size it asks for; everything is let go at the end of the benchmark.
struct CompressorRun {
    // On failure ci stays null, which is what the benchmarks test. The members already hold their
    // initial values when this body runs, so the destructor can deal with a half-made object.
    explicit CompressorRun(bool lossless) {
        if (VistrelInitialize() != kErrNone) return;
        if (OpenADefaultComponent(kImageCompressorComponentType, FourCC("mjp2"), &ci) != kErrNone) {
            ci = nullptr;
            return;
        }
        // Lossless is asked for through a settings container with one 'jp2c' child; a lossy run
        // sets nothing and keeps the component's defaults.
        if (lossless) {
            Handle settings = nullptr;
            const uint8_t zero[4] = {};
            VYNewAtomContainer(&settings);
            VYInsertChild(settings, kParentAtomIsContainer, FourCC("jp2c"), 1, 0, 4, zero, nullptr);
            ImageCodecSetSettings(ci, settings);
            DisposeHandle(settings);
        }
        src = SourcePicture();
        const Rect bounds{0, 0, kH, kW};
        VYNewGWorldFromPtr(&gw, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(src.data()), kW * 4);
        desc = Description(24, 0);
        int32_t max = 0;
        // Depth and quality have to match those used for the frames (24 and 512), because the
        // buffer is sized once and reused.
        ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(gw), &bounds, 24, 512, &max);
        out.resize(static_cast<size_t>(max));
    }
    // The body runs before the members are destroyed, so the world goes while the pixels in src
    // still exist.
    ~CompressorRun() {
        DisposeHandle(desc);
        if (gw) DisposeGWorld(gw);
        if (ci) CloseComponent(ci);
    }
    // A copy would dispose of the same handle, world and instance a second time.
    CompressorRun(const CompressorRun&) = delete;
    CompressorRun& operator=(const CompressorRun&) = delete;

    ComponentInstance ci = nullptr;
    std::vector<uint8_t> src;
    // Points into src, which must not be resized while the world exists.
    GWorldPtr gw = nullptr;
    Handle desc = nullptr;
    std::vector<uint8_t> out;
};

void BM_CompressComponent(benchmark::State& state) {
    CompressorRun run(state.range(0) != 0);
    if (!run.ci) return state.SkipWithError("no compressor");
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!ComponentCompress(run.ci, run.gw, run.desc, &run.out)) {
            state.SkipWithError("compress failed");
            break;
        }
        // The description stores its fields big-endian. The handle is dereferenced anew after each
        // frame, so a block that was moved does no harm.
        bytes = LoadBE32(reinterpret_cast<const uint8_t*>(*run.desc) + kIDDataSize);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CompressComponent)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lossless")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CompressOpenJPEG(benchmark::State& state) {
    const bool lossless = state.range(0) != 0;
    // Builds the picture now, so that the first timed encode does not pay for it.
    SourcePicture();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = DirectEncode(lossless, OPJ_CODEC_JP2);
        if (out.empty()) {
            state.SkipWithError("compress failed");
            break;
        }
        bytes = out.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CompressOpenJPEG)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lossless")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The component and OpenJPEG alternately, frame by frame, in one benchmark: the machine's load
// changes both alike, and the counters give each one's time per frame and their ratio.
void BM_DecodePaired(benchmark::State& state) {
    const bool lossless = state.range(0) != 0;
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, FourCC("mjp2"), &ci) != kErrNone)
        return state.SkipWithError("no decompressor");
    std::vector<uint8_t> stream = CodeStream(lossless);
    std::vector<uint8_t> pixels(static_cast<size_t>(kW + 16) * (kH + 16) * 4);
    std::vector<uint8_t> argb(static_cast<size_t>(kW) * kH * 4);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // The middle time stamp ends one side and starts the other, so three readings time both.
        const auto t0 = std::chrono::steady_clock::now();
        const bool a = ComponentDecode(ci, stream, 0x10000, &pixels);
        const auto t1 = std::chrono::steady_clock::now();
        const bool b = DirectDecode(stream, &argb);
        const auto t2 = std::chrono::steady_clock::now();
        if (!a || !b) {
            state.SkipWithError("decode failed");
            break;
        }
        // Reached only when both sides succeeded, so both totals cover the same frames.
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    CloseComponent(ci);
    // At least 1, so that a run without iterations does not divide by zero.
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["component_ms"] = ours / n;
    state.counters["openjpeg_ms"] = theirs / n;
    // A ratio of totals, not a mean of per-frame ratios: 30 ms against 25 ms a frame gives 1.2,
    // and above 1 the component is the slower.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_DecodePaired)->Arg(0)->Arg(1)->ArgName("lossless")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompressPaired(benchmark::State& state) {
    const bool lossless = state.range(0) != 0;
    // This also builds the source picture, so DirectEncode finds it ready inside the loop.
    CompressorRun run(lossless);
    if (!run.ci) return state.SkipWithError("no compressor");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool a = ComponentCompress(run.ci, run.gw, run.desc, &run.out);
        const auto t1 = std::chrono::steady_clock::now();
        // The temporary vector is freed before t2 is read, so its release counts as OpenJPEG's
        // time.
        const bool b = !DirectEncode(lossless, OPJ_CODEC_JP2).empty();
        const auto t2 = std::chrono::steady_clock::now();
        if (!a || !b) {
            state.SkipWithError("compress failed");
            break;
        }
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["component_ms"] = ours / n;
    state.counters["openjpeg_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_CompressPaired)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lossless")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
