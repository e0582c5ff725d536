// The scaling codec's own costs: a BeginBand for a new 1080p destination (720p frames shown at 1080p: the
// geometry, and the tables kept or rebuilt), the 8-bit colour map, and a DrawBand whose kernel does nothing
// (what the codec spends per frame around the kernels, whose per-pixel cost is theirs).
#include <benchmark/benchmark.h>

#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/scaling_test_client.h"

using namespace vistrel::test;

namespace {

// Times a scaling codec's work around its kernels. Setup opens a test client with a chosen kernel,
// describes a 1280 x 720 source and a 1920 x 1080 destination, and runs initialize and preflight,
// after which BeginBand and DrawBand can be called in a loop. It also reaches into the scaler's
// globals, so a benchmark can drop the cached tables and check the geometry. The colour map
// benchmark needs no client and asks for its table directly.
constexpr int kSrcWidth = 1280, kSrcHeight = 720, kDstWidth = 1920, kDstHeight = 1080;

// A client and its scaling codec prepared for 720p frames into a 1080p 32-bit destination.
struct Setup {
    ComponentInstance client = nullptr;
    ScalingGlobals* g = nullptr;
    ImageDescriptionHandle desc = nullptr;
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t{kSrcWidth} * kSrcHeight * 2, 128);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kDstWidth} * kDstHeight * 4);
    // The parameters and the band record point at other members and at the two buffers, so a Setup
    // must stay where it was built.
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    BaseCodecCapabilities baseCaps{};
    BaseCodecBandRecord band{};
    ScalingUserRecord user{};
    // The scale factors are 16.16 and the last entry is 2.30: 0x18000 is 1.5, taking 1280 x 720 to
    // 1920 x 1080, and 0x40000000 is 1.0.
    MatrixRecord matrix{{{0x18000, 0, 0}, {0, 0x18000, 0}, {0, 0, 0x40000000}}};

    explicit Setup(ScalingBlitterProcPtr kernel) {
        VistrelInitialize();
        ScalingTestClientSettings s;
        s.kernel = kernel;
        // Installed before the client opens and reset after it closes, so the settings hold for
        // the instance's whole life.
        SetScalingTestClient(s);
        OpenAComponent(ScalingTestClientComponent(), &client);
        g = static_cast<ScalingGlobals*>(GetComponentInstanceStorage(ScalingTestClientScaler(client)));
        ImageDescriptionFields f{};
        f.cType = kScalingTestClientSubType;
        f.width = kSrcWidth;
        f.height = kSrcHeight;
        f.hRes = f.vRes = 72 << 16;
        f.depth = 24;
        f.clutID = -1;
        f.dataSize = static_cast<int32_t>(frame.size());
        NewImageDescription(f, &desc);
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(frame.data());
        p.bufferSize = f.dataSize;
        p.capabilities = &caps;
        p.srcRect = Rect{0, 0, kSrcHeight, kSrcWidth};
        p.dstRect = Rect{0, 0, kDstHeight, kDstWidth};
        p.matrix = &matrix;
        p.matrixType = 2;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = kDstWidth * 4;
        p.dstPixMap.bounds = p.dstRect;
        p.dstPixMap.pixelSize = 32;
        p.dstPixMap.pixelFormat = 32;
        baseCaps.recordSize = sizeof baseCaps;
        band.baseAddr = p.dstPixMap.baseAddr;
        band.rowBytes = p.dstPixMap.rowBytes;
        band.frameStorage = &user;
        ImageCodecInitialize(client, &baseCaps);
        ImageCodecPreflight(client, &p);
    }
    ~Setup() {
        CloseComponent(client);
        DisposeHandle(desc);
        SetScalingTestClient({});
    }
    // The flags tell the codec what has changed since the last band; zero means nothing has. The
    // data pointer is set back to the start of the frame before the call.
    VYStatus Begin(int32_t conditions) {
        p.conditionFlags = conditions;
        band.codecData = p.data;
        return ImageCodecBeginBand(client, &p, &band, 0);
    }
};

void BM_BeginBandNewDestination(benchmark::State& state) {
    const bool rebuildTables = state.range(0) != 0;
    Setup s(ScalingIdleKernel);
    for (auto _ : state) {
        if (rebuildTables)
            for (ScalingSharedTable*& t : s.g->tables) {
                // Drops the codec's reference and clears its slot, so the BeginBand below finds no
                // table to keep. This runs inside the timed loop, so the release counts towards
                // the rebuilt figure.
                ScalingCodecReleaseSharedHandle(t);
                t = nullptr;
            }
        // The geometry flag is tested besides the error, so a call that succeeds without usable
        // scaling is not reported as a valid timing.
        if (s.Begin(kCodecConditionNewDestination) != kErrNone || !s.g->scalingValid)
            state.SkipWithError("BeginBand");
    }
    state.SetLabel(rebuildTables ? "720p to 1080p, tables rebuilt" : "720p to 1080p, tables kept");
}
BENCHMARK(BM_BeginBandNewDestination)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ColorMapBuild(benchmark::State& state) {
    VistrelInitialize();
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 4, 4};
    // The world is made for its 8-bit device, which the table description names; nothing is drawn
    // into its pixels.
    NewGWorld(&world, 8, &bounds, nullptr, nullptr, 0);
    ScalingTableDescription d;
    d.device = world->device;
    d.saturation = 0x10000;
    for (auto _ : state) {
        ScalingSharedTable* t = ScalingCodecLockSharedHandle(kScalingColorMap, d);
        if (t == nullptr) state.SkipWithError("no colour map");
        // Released within the iteration, so no reference taken here is left to hold the table when
        // the next lock asks for it.
        ScalingCodecReleaseSharedHandle(t);
    }
    DisposeGWorld(world);
}
BENCHMARK(BM_ColorMapBuild)->Unit(benchmark::kMillisecond);

void BM_DrawBandIdleKernel(benchmark::State& state) {
    Setup s(ScalingIdleKernel);
    s.Begin(kCodecConditionNewDestination);
    // The first call announces the new destination; this one, with no flags, leaves the codec as
    // it is for a later frame before timing starts.
    s.Begin(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCodecDrawBand(s.client, &s.band));
    state.SetLabel("1080p destination, the kernel does nothing");
}
BENCHMARK(BM_DrawBandIdleKernel)->Unit(benchmark::kMicrosecond);

}  // namespace
