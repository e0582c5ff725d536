// The standard image compression component's settings forms: a settings container written and read
// back into a second instance (round trips per second), and the settings state copied out and in; and
// the picture defaults' scan (SCDefaultPictHandleSettings) of ImageMagick's 1920 x 1080 PackBits
// pictures, 8-bit and 32-bit, in turns with DrawPicture of the same picture into a 32-bit world.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/graphics/pictures.h"

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

// Times the standard image compression component's settings calls and its scan of a picture. Two
// benchmarks carry the settings of one configured instance into a second, once through an atom
// container and once through a handle, and report passes per second. The third makes a large
// picture with external tools, times the scan in turns with drawing, and then checks that the scan
// found the picture's depth. Each benchmark opens its instances before its loop and closes them
// after it, so that cost stays out of the loops.
struct Pair {
    ComponentInstance from = nullptr;
    ComponentInstance to = nullptr;
    // Only `from` is configured; `to` stays as it was opened, so the settings that arrive there
    // have to come through the round trip. The host is initialised before either component is
    // opened.
    Pair() {
        VistrelInitialize();
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &from);
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &to);
        uint32_t pref = 1;
        SCSetInfo(from, kSCPreferenceFlagsType, &pref);
        SCDefaultPixMapSettings(from, nullptr, 1);
        SCDataRateLimits limits{1, {{100000, 2.0f}, {0, 0.0f}}};
        SCSetInfo(from, kSCDataRateLimitsType, &limits);
    }
    ~Pair() {
        CloseComponent(from);
        CloseComponent(to);
    }
};

void BM_ContainerRoundTrip(benchmark::State& state) {
    Pair p;
    for (auto _ : state) {
        // Each pass gets a container of its own and disposes of it, so the rate covers building
        // and freeing the container as well as writing and reading it.
        VYAtomContainer c = nullptr;
        SCGetSettingsAsAtomContainer(p.from, &c);
        SCSetSettingsFromAtomContainer(p.to, c);
        VYDisposeAtomContainer(c);
    }
    state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContainerRoundTrip);

void BM_SettingsStateRoundTrip(benchmark::State& state) {
    Pair p;
    for (auto _ : state) {
        // Both calls take the address of the handle. The loop owns the handle and disposes of it
        // once the second instance has read it, so memory does not grow with the number of passes.
        Handle h = nullptr;
        SCGetInfo(p.from, kSCSettingsStateType, &h);
        SCSetInfo(p.to, kSCSettingsStateType, &h);
        DisposeHandle(h);
    }
    state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SettingsStateRoundTrip);

// ffmpeg's testsrc2 at 1920 x 1080 as ImageMagick writes it: 256 colours (an 8-bit packed image) or
// 32 bits (pack type 4); the picture without the file's 512-byte header. Empty when a tool is missing.
std::vector<uint8_t> LargePicture(int depth) {
    // The depth is part of the directory name, so the 8-bit and 32-bit runs never share files, and
    // removing one directory leaves the other alone.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("std_settings_bench_" + std::to_string(depth));
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "src.png").string(), pict = (dir / "src.pict").string();
    RunForOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 '" +
                 png + "' 2>/dev/null");
    RunForOutput("convert '" + png + "' -alpha off " + (depth == 8 ? "-colors 256 -type Palette " : "") + "'" +
                 pict + "' 2>/dev/null");
    std::ifstream in(pict, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named `file` instead of reading the stream.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    // A picture starts with a 2-byte size and an 8-byte frame, so a file of 522 bytes or fewer
    // holds no drawing after its 512-byte header. A failed tool leaves no file, which reads as
    // size 0 and ends here too.
    if (file.size() <= 512 + 10) return {};
    return std::vector<uint8_t>(file.begin() + 512, file.end());
}

void BM_PictureScanAgainstDrawPicture(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::vector<uint8_t> bytes = LargePicture(depth);
    if (bytes.empty()) return state.SkipWithError("ffmpeg or ImageMagick's convert is missing");
    VistrelInitialize();
    Handle pic = nullptr;
    PtrToHand(bytes.data(), &pic, static_cast<Size>(bytes.size()));
    ComponentInstance sc = nullptr;
    OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &sc);
    Rect frame{};
    VYGetPictureFrame(reinterpret_cast<PicHandle>(pic), &frame);
    GWorldPtr world = nullptr;
    // The world takes the picture's own frame, and DrawPicture below gets the same rectangle, so
    // the drawing side is timed without scaling.
    VYNewGWorld(&world, k32ARGBPixelFormat, &frame, nullptr, nullptr, 0);
    constexpr int kBatch = 3;
    // Gives the mean time of one call over a batch of three. One failed call ends the batch with
    // -1, a value no real timing can have.
    auto seconds = [](const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!work()) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kBatch;
    };
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(8),
            [&] {
                return seconds([&] {
                    return SCDefaultPictHandleSettings(sc, reinterpret_cast<PicHandle>(pic), 0) == kErrNone;
                });
            },
            [&] {
                return seconds([&] {
                    CGrafPtr port = nullptr;
                    GDHandle device = nullptr;
                    // The current port and device are saved and put back within each call, so the
                    // scan that runs in turns with the drawing finds the same port every time.
                    GetGWorld(&port, &device);
                    SetGWorld(world, nullptr);
                    DrawPicture(reinterpret_cast<PicHandle>(pic), &frame);
                    // The error is read straight after the drawing, before the port is switched
                    // back, so it speaks for DrawPicture.
                    const bool ok = PWError() == kErrNone;
                    SetGWorld(port, device);
                    return ok;
                });
            });
    }
    if (!t.ok) state.SkipWithError("a scan or a drawing failed");
    // The scan must have seen the image: 8-bit colour gives 'smc ' at 8, 32-bit 'jpeg' at 32.
    SCSpatialSettings found{};
    SCGetInfo(sc, kSCSpatialSettingsType, &found);
    // A scan that missed the image could return early and look fast, so the depth it stored is
    // compared with the one asked for, 8 or 32.
    if (found.depth != depth) state.SkipWithError("the scan did not find the picture's depth");
    ReportPairs(state, t, "DrawPicture", 1920.0 * 1080.0);
    DisposeGWorld(world);
    CloseComponent(sc);
    DisposeHandle(pic);
}
// One iteration is enough because TimePairs repeats the work in its own rounds; more would only
// overwrite `t`.
BENCHMARK(BM_PictureScanAgainstDrawPicture)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
