// The Sorenson Video (SVQ1) components on 300 frames of ffmpeg's testsrc2 at 640x480:
//  - decode: the clip made by ffmpeg's svq1 encoder, drawn through one decompression sequence into a
//    32-bit world (the decompressor and the 4:1:0 transfer codec), against `ffmpeg -threads 1 -benchmark`
//    decoding it to argb (its user time);
//  - encode: the same frames as 32-bit ARGB through one compression sequence, against ffmpeg's svq1
//    encoder from the raw rgb24 frames;
//  - wrapper: the decompressor called as the base calls it (BeginBand, DrawBand, EndBand) against the kit's
//    decode alone on the same frames: the component's own cost a frame.
// Each pair alternates round by round (TimePairs); vs_X is X's time over ours (at least 1: ours as fast).
//
//     build/release/bench/sorenson_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// The ffmpeg arguments and the kit's setup below spell out 640, 480 and 300 themselves, so a
// change here must be made there too.
constexpr int kWidth = 640, kHeight = 480, kFrames = 300;
using Bytes = std::vector<uint8_t>;

std::string Dir() {
    static std::string dir = [] {
        // mkdtemp replaces the X's in place, so the template is a writable array. Failure gives an
        // empty string, which TheClip checks before it builds any path.
        char tmpl[] = "/tmp/vistrel_sorenson_bench_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// The same frames in two forms: compressed samples with their description for decoding, and raw
// pixels for encoding. movie and raw are paths, kept because ffmpeg reads those files in its own
// runs.
struct Clip {
    std::string movie, raw;
    Bytes description;
    std::vector<Bytes> samples;
    // One entry a frame of 640 * 480 * 4 = 1,228,800 bytes, so 300 frames hold about 369 MB.
    std::vector<Bytes> argb;
    bool ok = false;
};

// Builds the clip on first use and returns the same object afterwards. Each early return leaves ok
// false, so callers must test it before they touch the frames.
const Clip& TheClip() {
    static Clip c;
    if (c.ok || VistrelInitialize() != kErrNone || Dir().empty()) return c;
    c.movie = Dir() + "/clip.mov";
    c.raw = Dir() + "/clip.rgb";
    // Both commands use this one source, so the compressed clip and the raw frames show the same
    // pictures.
    const std::string source = "-f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 300";
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + source +
                 " -pix_fmt yuv410p -c:v svq1 -g 30 '" + c.movie + "'");
    RunForOutput("ffmpeg -hide_banner -loglevel error -nostdin -y " + source + " -f rawvideo -pix_fmt rgb24 '" +
                 c.raw + "'");
    if (!ReadVideoTrack(c.movie, &c.description, &c.samples)) return c;
    FILE* f = std::fopen(c.raw.c_str(), "rb");
    if (f == nullptr) return c;
    Bytes rgb(static_cast<size_t>(3 * kWidth * kHeight));
    // Only whole frames of 921,600 bytes are taken; the end of the file or a partial frame stops
    // the loop.
    while (std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size()) {
        Bytes px(static_cast<size_t>(4 * kWidth * kHeight));
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // Alpha comes first and is opaque, then the three colour bytes: pixel 1 goes from
            // bytes 3 to 5 of rgb into bytes 5 to 7 of px.
            px[static_cast<size_t>(4 * i)] = 0xFF;
            std::memcpy(&px[static_cast<size_t>(4 * i + 1)], &rgb[static_cast<size_t>(3 * i)], 3);
        }
        c.argb.push_back(std::move(px));
    }
    std::fclose(f);
    // A clip with a frame too few or too many is rejected, because PerFrame divides by kFrames.
    c.ok = c.samples.size() == kFrames && c.argb.size() == kFrames;
    return c;
}

// Compresses the whole clip once, setup and teardown included. After a failure the chained ok
// skips the remaining steps, but the releases at the end still run for what was made.
bool Encode(const Clip& c) {
    Bytes pixels(static_cast<size_t>(4 * kWidth * kHeight));
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    // The world is a view of pixels, so copying a frame into that vector changes what the sequence
    // compresses next.
    bool ok = VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), 4 * kWidth) == kErrNone;
    Handle desc = NewHandle(0);
    int32_t max = 0;
    ok = ok && GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 24, kCodecNormalQuality, FourCC("SVQ1"),
                                     AnyCodec(), &max) == kErrNone;
    ImageSequence seq = 0;
    // The key frame rate of 30 matches -g 30 in the ffmpeg command, so both encoders have the same
    // spacing of key frames.
    ok = ok && CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 24, FourCC("SVQ1"),
                                     AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, 30, nullptr, 0,
                                     desc) == kErrNone;
    // max stays 0 when an earlier step failed, and the test also keeps a negative value from
    // turning into a huge size.
    Bytes data(static_cast<size_t>(max > 0 ? max : 0));
    for (size_t i = 0; ok && i < c.argb.size(); ++i) {
        std::memcpy(pixels.data(), c.argb[i].data(), pixels.size());
        int32_t size = 0;
        uint8_t similarity = 0;
        ok = CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, 0, reinterpret_cast<Ptr>(data.data()), &size,
                                   &similarity, nullptr) == kErrNone;
    }
    // A sequence number of 0 means none was begun. The sequence ends before its source world is
    // disposed of.
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    if (world != nullptr) DisposeGWorld(world);
    return ok;
}

// Runs the clip once and spreads the processor time over its frames: 0.6 s becomes 2 ms. A failed
// run stays exactly -1 instead of being divided into a tiny negative time.
double PerFrame(const std::function<bool()>& run) {
    const double seconds = CpuSecondsPerCall(1, run);
    return seconds < 0 ? -1 : seconds / kFrames;
}

void BM_SorensonDecode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    PairedTimes t;
    for (auto _ : state) {
        // TimePairs does its own repeating, which is why the benchmark is registered with a single
        // iteration.
        t = TimePairs(
            BenchRounds(3),
            [&] {
                return PerFrame([&] {
                    return DecompressSamples(c.description, c.samples, 32, kWidth, kHeight, false) == kErrNone;
                });
            },
            [&] {
                // -stream_loop 4 repeats the input four times after the first pass, so 1500 frames
                // are decoded and the divisor is 5 * 300. The cost of starting the process weighs
                // less on each frame that way.
                return FfmpegUserSeconds("-threads 1 -stream_loop 4 -i '" + c.movie + "' -pix_fmt argb", 1) /
                       (5 * kFrames);
            });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
}
BENCHMARK(BM_SorensonDecode)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SorensonEncode(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    // Raw video has no header, so pixel format, size and rate must be given before -i. Reading raw
    // frames keeps the cost of generating the test picture out of ffmpeg's time.
    const std::string args = "-threads 1 -f rawvideo -pix_fmt rgb24 -s 640x480 -r 30 -i '" + c.raw +
                             "' -pix_fmt yuv410p -c:v svq1 -g 30 -q:v 8";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3), [&] { return PerFrame([&] { return Encode(c); }); },
            [&] { return FfmpegUserSeconds(args, 1) / kFrames; });
    }
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "ffmpeg", static_cast<double>(kWidth) * kHeight);
}
BENCHMARK(BM_SorensonEncode)->Unit(benchmark::kMillisecond)->Iterations(1);

// The component's calls around each decode against the kit's decode alone.
void BM_SorensonWrapperCost(benchmark::State& state) {
    const Clip& c = TheClip();
    if (!c.ok) {
        state.SkipWithError("the clip could not be made (ffmpeg needed)");
        return;
    }
    // Opens, prepares and closes the component on each call, so that cost is spread over the 300
    // frames just as the kit's own setup is below.
    auto component = [&] {
        ComponentInstance ci = nullptr;
        if (OpenADefaultComponent(kImageDecompressorComponentType, FourCC("SVQ1"), &ci) != kErrNone) return false;
        BaseCodecCapabilities base{};
        base.recordSize = 32;
        ImageCodecInitialize(ci, &base);
        // One zeroed storage block serves the whole clip. Frames between key frames are predicted
        // from earlier ones, so the samples have to go through in order.
        Bytes record(static_cast<size_t>(base.frameStorageSize), 0);
        Handle desc = NewHandle(static_cast<Size>(c.description.size()));
        std::memcpy(*desc, c.description.data(), c.description.size());
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        bool ok = ImageCodecPreflight(ci, &p) == kErrNone;
        for (size_t i = 0; ok && i < c.samples.size(); ++i) {
            // p.data is not const, so the codec gets a copy of the sample and the shared clip
            // stays unchanged for the next round.
            Bytes frame = c.samples[i];
            p.data = reinterpret_cast<Ptr>(frame.data());
            p.bufferSize = static_cast<int32_t>(frame.size());
            BaseCodecBandRecord band{};
            band.codecData = p.data;
            band.frameStorage = record.data();
            // DrawBand runs only if BeginBand succeeded, while EndBand is called either way; the
            // loop then stops on the first failure.
            ok = ImageCodecBeginBand(ci, &p, &band, 0) == kErrNone && ImageCodecDrawBand(ci, &band) == kErrNone;
            ImageCodecEndBand(ci, &band, 0, 0);
        }
        DisposeHandle(desc);
        CloseComponent(ci);
        return ok;
    };
    auto kit = [&] {
        SVDecTables* tables = DecTablesBegin(1);
        SVDecodeMemory* memory = nullptr;
        SVDecompressContext* context = nullptr;
        // The order matters: the tables come first because the context is begun with them, and a
        // failure at one step skips those after it.
        bool ok = tables != nullptr && AllocateDecodeMemory(&memory, 640, 480, 160, 128, 480) == kSVResultOK &&
                  DecompressFrameBegin(&context, 640, 480, 640, 160, tables) == kSVResultOK;
        int32_t counter = 0;
        for (size_t i = 0; ok && i < c.samples.size(); ++i) {
            // counter is carried from sample to sample. The memory gets its value as the previous
            // sample left it, before GetImageDisplayNum is given its address for this one.
            memory->frameCounter = counter;
            memory->displayNumber = GetImageDisplayNum(c.samples[i].data(), &counter);
            const SVCompressedBuffer b{c.samples[i].data(), static_cast<int32_t>(c.samples[i].size()), 0};
            ok = DecompressFrame(context, memory, &b) == kSVResultOK;
        }
        DecompressFrameClose(context);
        FreeDecodeMemory(memory);
        DecTablesClose(tables);
        return ok;
    };
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(BenchRounds(3), [&] { return PerFrame(component); }, [&] { return PerFrame(kit); });
    // The flag covers all rounds, so a failure on either side marks the whole result as an error.
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "kit", static_cast<double>(kWidth) * kHeight);
    // The medians are seconds a frame, so 0.0021 against 0.0020 gives 100 microseconds. Noise can
    // make a very small difference come out negative.
    state.counters["wrapper_us_per_frame"] = (t.aMedian - t.bMedian) * 1e6;
}
BENCHMARK(BM_SorensonWrapperCost)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
