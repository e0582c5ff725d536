// The host sprite world composing a 640x480 32-bit world of 50 sprites (20 'raw ' crops, 15 PNG, 15 PNG
// with alpha drawn in straight-alpha mode): a full composition beside ffmpeg's color + overlay chain making
// the same frame on one thread, and beside memcpy of the world's pixels (the limit); and moving one sprite,
// against a full composition.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/sprites/sprites.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 100;
const std::string kDir = VISTREL_TEST_DATA "/sprites/";

// Reads a whole file; one that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoded bytes and their description. Sprites are given a pointer to the bytes, so an Image
// has to stay in place and unchanged while its sprites exist.
struct Image {
    std::vector<uint8_t> bytes;
    ImageDescriptionHandle desc = nullptr;
};

Image Load(const char* name, OSType codec, int w, int h, int depth) {
    Image image;
    image.bytes = ReadFile(kDir + name);
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = static_cast<int16_t>(w);
    f.height = static_cast<int16_t>(h);
    // Resolutions are 16.16 fixed point: 72 dpi.
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(image.bytes.size());
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    // -1 stands for no colour table, as these depths need none.
    f.clutID = -1;
    NewImageDescription(f, &image.desc);
    return image;
}

struct Placement {
    int which, h, v;
};

// Where the 50 sprites go: a grid, each later one in front (lower layer), as the overlays stack.
std::vector<Placement> Placements() {
    std::vector<Placement> p;
    // Sprites 0 to 19 use image 0, 20 to 34 image 1, the rest image 2. Sprite 23 lands at 3 * 60 +
    // 7 * 2 = 194 across and 2 * 90 + 5 = 185 down. The steps of 60 and 90 exceed the largest
    // image sides, 48 and 40, so no two sprites overlap at first, and the last column ends at 600,
    // inside the 640 width.
    for (int i = 0; i < 50; ++i) p.push_back({i < 20 ? 0 : i < 35 ? 1 : 2, (i % 10) * 60 + 7 * (i / 10), (i / 10) * 90 + 5});
    return p;
}

// The scene that the benchmarks share. The constructor loads the images, makes the two buffers and
// the world, then adds the sprites in the order of Placements, which FfmpegArgs follows too, so
// both sides draw the same picture.
struct World {
    Image images[3];
    GWorldPtr offscreen = nullptr, destination = nullptr;
    SpriteWorld world = nullptr;
    std::vector<Sprite> sprites;
    World() {
        VistrelInitialize();
        images[0] = Load("a.rgb", FourCC("raw "), 48, 32, 24);
        images[1] = Load("c.png", FourCC("png "), 40, 40, 24);
        images[2] = Load("d.png", FourCC("png "), 32, 32, 32);
        // Rect is ordered top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, kH, kW};
        VYNewGWorld(&offscreen, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        VYNewGWorld(&destination, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        // Channels are 16 bits wide: 0x2020, 0x4040, 0x6060 is the 0x204060 that FfmpegArgs uses
        // for its background.
        const RGBColor bg{0x2020, 0x4040, 0x6060};
        NewSpriteWorld(&world, destination, offscreen, &bg, nullptr);
        int16_t layer = 100;
        for (const Placement& p : Placements()) {
            Image& im = images[p.which];
            MatrixRecord m;
            SetIdentityMatrix(&m);
            // Matrix offsets are 16.16 fixed point, hence the shift.
            TranslateMatrix(&m, p.h << 16, p.v << 16);
            Sprite s = nullptr;
            // Layers run from 100 down to 51.
            NewSprite(&s, world, im.desc, reinterpret_cast<Ptr>(im.bytes.data()), &m, true, layer--);
            // The size itself travels in the pointer argument, not the address of a variable.
            SetSpriteProperty(s, kSpritePropertyImageDataSize, reinterpret_cast<void*>(static_cast<intptr_t>(im.bytes.size())));
            if (p.which == 2) {
                ModifierTrackGraphicsModeRecord alpha{kGraphicsModeStraightAlpha, {0xFFFF, 0xFFFF, 0xFFFF}};
                SetSpriteProperty(s, kSpritePropertyGraphicsMode, &alpha);
            }
            sprites.push_back(s);
        }
        int32_t out = 0;
        SpriteWorldIdle(world, kSpriteWorldIdleComposeOnly, &out);  // images decoded once, here
    }
    double FullCompositions(int n) {
        const auto t0 = std::chrono::steady_clock::now();
        int32_t out = 0;
        for (int i = 0; i < n; ++i) {
            // Marks the whole world as changed; otherwise the idle call would find nothing to
            // redraw after the first composition.
            InvalidateSpriteWorld(world, nullptr);
            SpriteWorldIdle(world, kSpriteWorldIdleComposeOnly, &out);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double MoveOne(int n) {
        const auto t0 = std::chrono::steady_clock::now();
        int32_t out = 0;
        for (int i = 0; i < n; ++i) {
            MatrixRecord m;
            SetIdentityMatrix(&m);
            // The position cycles through 300 to 307, so each step really differs from the one
            // before: seven moves by one pixel, then a jump back by seven. The sprite is left
            // where the last step put it, also for later users of the shared world.
            TranslateMatrix(&m, (300 + (i & 7)) << 16, 200 << 16);
            SetSpriteProperty(sprites[25], kSpritePropertyMatrix, &m);
            SpriteWorldIdle(world, kSpriteWorldIdleComposeOnly, &out);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

World& Shared() {
    // Built at the first use and kept to the end of the process, so loading and decoding happen
    // once and outside the timed sections.
    static World w;
    return w;
}

// Pieces appended in turn (GCC 12 takes some chains of string + for overflows).
std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string s;
    for (std::string_view p : pieces) s.append(p);
    return s;
}

// ffmpeg's same frame: the background colour, then each image overlaid in turn, kFrames times.
std::string FfmpegArgs() {
    std::string graph;
    const struct {
        const char* tag;
        int input, count;
    } splits[] = {{"a", 1, 20}, {"c", 2, 15}, {"d", 3, 15}};
    for (const auto& sp : splits) {
        // A filter graph label can be consumed once, so each image input is split into as many
        // copies as there are sprites showing it: "[1]split=20[a0][a1]" and so on.
        graph.append(Cat({"[", std::to_string(sp.input), "]split=", std::to_string(sp.count)}));
        for (int i = 0; i < sp.count; ++i) graph.append(Cat({"[", sp.tag, std::to_string(i), "]"}));
        graph.append(";");
    }
    const auto placements = Placements();
    std::string last = "[0]";
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        const std::string in = Cat({"[", splits[p.which].tag, std::to_string(counts[p.which]++), "]"});
        const std::string out = i + 1 < placements.size() ? Cat({"[o", std::to_string(i), "]"}) : std::string();
        // Chains the overlays, each drawing onto the previous result. The first is
        // "[0][a0]overlay=0:5:format=rgb:shortest=1[o0]", and sprite 20 continues with
        // ";[o19][c0]overlay=14:185". The last has no output label, so the ",format=argb" appended
        // below joins the same chain.
        graph.append(Cat({i ? ";" : "", last, in, "overlay=", std::to_string(p.h), ":", std::to_string(p.v),
                          ":format=rgb:shortest=1", out}));
        last = out;
    }
    // The still images are looped without end, so -frames:v is what stops the run at kFrames.
    return Cat({"-threads 1 -filter_complex_threads 1 -f lavfi -i 'color=c=0x204060:s=640x480:r=25,format=rgba' ",
                "-f rawvideo -pix_fmt rgb24 -s 48x32 -stream_loop -1 -i ", kDir, "a.rgb -loop 1 -i ", kDir,
                "c.png -loop 1 -i ", kDir, "d.png -filter_complex '", graph, ",format=argb' -frames:v ",
                std::to_string(kFrames)});
}

void BM_FullCompositionVsFfmpegOverlays(benchmark::State& state) {
    World& w = Shared();
    for (auto _ : state) {
        // kFrames is used on both sides and in the report; ffmpeg's argument string carries the
        // same number.
        const AgainstFfmpeg t = TimeAgainstFfmpeg(BenchRounds(5), [&] { return w.FullCompositions(kFrames); }, FfmpegArgs());
        ReportAgainstFfmpeg(state, t, kFrames, "compositions_per_s");
    }
}
BENCHMARK(BM_FullCompositionVsFfmpegOverlays)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullCompositionVsMemcpy(benchmark::State& state) {
    World& w = Shared();
    // One frame is 640 * 480 * 4 = 1,228,800 bytes. Starting the product with size_t keeps it out
    // of int arithmetic.
    std::vector<uint8_t> from(size_t{kW} * kH * 4, 1), to(from.size());
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5), [&] { return w.FullCompositions(50) / 50; },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < 50; ++i) {
                    std::memcpy(to.data(), from.data(), from.size());
                    benchmark::DoNotOptimize(to.data());
                }
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 50;
            });
        ReportPairs(state, t, "memcpy", double(kW) * kH);
    }
}
BENCHMARK(BM_FullCompositionVsMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MoveOneSpriteVsFullComposition(benchmark::State& state) {
    World& w = Shared();
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5), [&] { return w.MoveOne(200) / 200; }, [&] { return w.FullCompositions(50) / 50; });
        ReportPairs(state, t, "full", double(kW) * kH);
    }
}
BENCHMARK(BM_MoveOneSpriteVsFullComposition)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
