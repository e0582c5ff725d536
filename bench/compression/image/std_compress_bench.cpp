// Sequence frames through the standard image compression component beside what it stands on: the same
// 1920x1080 frames of ffmpeg's testsrc2 (ten of them, 32-bit ARGB, made at start-up), compressed by
//  - SCCompressSequenceFrame of 'scdi'/'imag' with 'jpeg' at spatial quality 512;
//  - the host's CompressSequenceFrame on the same codec and settings (the component's overhead, vs_host:
//    the host's time over ours, so 0.97 is 3 % slower);
//  - tjCompress2 (TJPF_ARGB) at the JPEG compressor's sampling and the libjpeg quality whose frame is
//    nearest in size to ours (vs_turbojpeg).
// Paired in turns (bench/support/bench_support.h); items are pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// clang-format off
#include <turbojpeg.h>
// clang-format on

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

// The ffmpeg command below spells out 1920x1080 itself, so kW and kH must change together with
// that string or the raw bytes are cut at the wrong places.
constexpr int kW = 1920, kH = 1080, kFrames = 10;
// Both sequences take this one value, which keeps the comparison with the host like for like.
constexpr CodecQ kQuality = 512;

const std::vector<std::vector<unsigned char>>& Frames() {
    // Built on the first call and kept until exit, so ffmpeg runs once, outside the timed calls,
    // and the pixel addresses handed to the graphics worlds stay valid.
    static const std::vector<std::vector<unsigned char>> frames = [] {
        std::vector<std::vector<unsigned char>> v;
        const std::string bytes = RunForOutput(
            "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
            std::to_string(kFrames) + " -pix_fmt argb -f rawvideo -");
        const size_t frame = static_cast<size_t>(kW) * kH * 4;
        // Only whole frames of 1920 * 1080 * 4 = 8,294,400 bytes are taken and a partial tail is
        // dropped. With no output the list stays empty, which the benchmark's frame count check
        // turns into a skip.
        for (size_t at = 0; at + frame <= bytes.size(); at += frame)
            v.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + frame));
        return v;
    }();
    return frames;
}

struct Worlds {
    std::vector<GWorldPtr> worlds;
    Worlds() {
        const Rect bounds{0, 0, kH, kW};
        for (const auto& f : Frames()) {
            GWorldPtr w = nullptr;
            VYNewGWorldFromPtr(&w, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                               reinterpret_cast<Ptr>(const_cast<unsigned char*>(f.data())), kW * 4);
            worlds.push_back(w);
        }
    }
    ~Worlds() {
        for (GWorldPtr w : worlds) DisposeGWorld(w);
    }
    // Indices wrap, so callers can count up without end: with ten frames, 10 gives frame 0 again.
    // The list must not be empty, or the modulo divides by zero.
    PixMapHandle operator[](size_t i) const { return GetGWorldPixMap(worlds[i % worlds.size()]); }
};

// The component's sequence.
struct Standard {
    ComponentInstance ci = nullptr;
    bool ok = false;
    size_t next = 0;
    int32_t lastSize = 0;
    explicit Standard(const Worlds& w) {
        // A failed open leaves ok false.
        if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci)) return;
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, kQuality};
        // The rate is 16.16 fixed point: 25 << 16 is 25 frames per second, as in the ffmpeg
        // source.
        SCTemporalSettings temporal{0, 25 << 16, 0};
        // The && chain fixes the order: both settings are in place before the sequence begins, and
        // the first failure stops the rest.
        ok = SCSetInfo(ci, kSCSpatialSettingsType, &spatial) == kErrNone &&
             SCSetInfo(ci, kSCTemporalSettingsType, &temporal) == kErrNone &&
             SCCompressSequenceBegin(ci, w[0], nullptr, nullptr) == kErrNone;
    }
    ~Standard() {
        if (ci) CloseComponent(ci);
    }
    bool Frame(const Worlds& w) {
        Handle data = nullptr;
        int16_t notSync = 0;
        return SCCompressSequenceFrame(ci, w[next++], nullptr, &data, &lastSize, &notSync) == kErrNone;
    }
};

// The host's sequence on the same codec.
struct Host {
    ImageSequence seq = 0;
    // Allocated before the constructor body runs, so the destructor has a handle to dispose even
    // after the early return there.
    Handle desc = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
    std::vector<char> data;
    size_t next = 0;
    bool ok = false;
    explicit Host(const Worlds& w) {
        const Rect bounds{0, 0, kH, kW};
        int32_t max = 0;
        if (GetMaxCompressionSize(w[0], &bounds, 24, kQuality, FourCC("jpeg"), nullptr, &max)) return;
        // Sized once for the largest frame the codec reports; every Frame call then writes into
        // this same buffer, so no allocation here falls into the timing.
        data.resize(static_cast<size_t>(max));
        ok = CompressSequenceBegin(&seq, w[0], nullptr, &bounds, nullptr, 24, FourCC("jpeg"), nullptr, kQuality, 0, 0,
                                   nullptr, 0x44, desc) == kErrNone;
    }
    ~Host() {
        // seq is still 0 when the constructor returned before beginning a sequence.
        if (seq) CDSequenceEnd(seq);
        DisposeHandle(desc);
    }
    bool Frame(const Worlds& w) {
        int32_t size = 0;
        uint8_t similarity = 0;
        return CompressSequenceFrame(seq, w[next++], nullptr, 0x44, data.data(), &size, &similarity, nullptr) ==
               kErrNone;
    }
};

// Compresses one frame and returns its JPEG size, or -1 on failure, which the timed call's "> 0"
// test reports as failed.
long TurboSize(tjhandle h, int quality, int sampling, const unsigned char* frame) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The null buffer makes turbojpeg allocate the output, so that cost is part of its time. Pitch
    // 0 means tightly packed rows, here 1920 * 4 = 7,680 bytes.
    if (tjCompress2(h, frame, kW, 0, kH, TJPF_ARGB, &buffer, &size, sampling, quality, TJFLAG_FASTDCT) != 0)
        return -1;
    tjFree(buffer);
    return static_cast<long>(size);
}

void BM_StdCompressSequenceFrame(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone || Frames().size() != kFrames) {
        state.SkipWithError("no frames (ffmpeg) or no host");
        return;
    }
    // Declared before both sequences so that it is destroyed after them: they end while the worlds
    // they compress from still exist.
    Worlds worlds;
    Standard ours(worlds);
    Host host(worlds);
    if (!ours.ok || !host.ok) {
        state.SkipWithError("the sequences cannot begin");
        return;
    }
    // The JPEG compressor makes 4:2:0 frames at this quality (ffprobe reads them as yuvj420p).
    ours.Frame(worlds);
    tjhandle h = tjInitCompress();
    const int sampling = TJSAMP_420;
    int quality = 75;
    long bestGap = -1;
    // Tries 59 qualities against the size left in lastSize by the call above. The starting gap of
    // -1 makes q = 40 replace the initial 75, and the strict comparison keeps the lower quality on
    // a tie.
    for (int q = 40; q <= 98; ++q) {
        const long gap = std::labs(TurboSize(h, q, sampling, Frames()[1].data()) - ours.lastSize);
        if (bestGap < 0 || gap < bestGap) quality = q, bestGap = gap;
    }
    // Lives outside the timed lambda so that successive calls move through the frames.
    size_t turboNext = 0;
    const int rounds = BenchRounds(5);
    for (auto _ : state) {
        const PairedTimes vsHost = TimeCallPairs(rounds, [&] { return ours.Frame(worlds); },
                                                 [&] { return host.Frame(worlds); });
        const PairedTimes vsTurbo = TimeCallPairs(rounds, [&] { return ours.Frame(worlds); }, [&] {
            return TurboSize(h, quality, sampling, Frames()[turboNext++ % Frames().size()].data()) > 0;
        });
        ReportPairs(state, vsHost, "host", double{kW} * kH);
        ReportPairs(state, vsTurbo, "turbojpeg", double{kW} * kH);
        state.counters["turbojpeg_quality"] = quality;
    }
    tjDestroy(h);
}
// One iteration is enough because the repetition happens in the rounds inside TimeCallPairs.
BENCHMARK(BM_StdCompressSequenceFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
