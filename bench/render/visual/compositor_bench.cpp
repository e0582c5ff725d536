// The visual compositor on the software renderer, between producers that hand out the same ARGB frames
// and a context that reads the composite back into memory (a pixel-buffer context) or takes it as it is
// (a base context).
//
// BM_CompositorPassThrough: one port whose mapped rectangle is the matte box, pulled through a base
// context (the frame handed through untouched). Cost per pull; the target is under 2 us.
//
// BM_Compositor1080pTwoPorts/{0,1} (0: the OpenGL combiner, 1: the image kernels): two 1920 x 1080 ports,
// a copy below and straight alpha above; each pull uploads both frames, composites them and reads the
// result back. Beside it in the same run, alternating, its anchor: the bare upload and read-back of the
// two frames in a context of the benchmark's own. Counters: frames per second of each and "vs_bare", the
// bare path's time over the compositor's (the target is 0.5 or more).
//
// For scale, ffmpeg on the same two frames (not run here):
//   ffmpeg -benchmark -f rawvideo -pix_fmt argb -s 1920x1080 -stream_loop 99 -i bg.raw -f rawvideo
//     -pix_fmt argb -s 1920x1080 -stream_loop 99 -i fg.raw -filter_complex overlay=format=rgb -f null -
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/visual_frames.h"
#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/interfaces/visual_compositor.h"
#include "host/visual/visual_context.h"
#include "render/visual/visual_components.h"

namespace {

using visual_bench::Same;
using visual_bench::TimeAgainstBare;

// Rows of a ramp; alpha rising to the right when asked for, else opaque.
FWPixelBufferRef RampFrame(size_t w, size_t h, bool alpha) {
    FWPixelBufferRef b = nullptr;
    FWPixelBufferCreate(nullptr, w, h, k32ARGBPixelFormat, nullptr, &b);
    FWPixelBufferLockBaseAddress(b, 0);
    auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(b));
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = base + y * FWPixelBufferGetBytesPerRow(b) + x * 4;
            p[0] = alpha ? static_cast<uint8_t>(x * 255 / (w - 1)) : 255;
            p[1] = static_cast<uint8_t>(x * 7 + y);
            p[2] = static_cast<uint8_t>(y * 3);
            p[3] = static_cast<uint8_t>(x + y * 5);
        }
    FWPixelBufferUnlockBaseAddress(b, 0);
    return b;
}

template <typename T>
void SetPort(ComponentInstance unit, VYVisualContextRef port, OSType id, const T& value) {
    VYVUPortSetProperty(unit, port, kVisualCompositorPropertyClass, id, sizeof value, &value);
}

struct Rig {
    VYVisualContextRef output = nullptr;
    ComponentInstance unit = nullptr;
    std::vector<VYVisualContextRef> ports;
    Rig(bool pixelBuffer, int w, int h, bool filters) {
        VistrelInitialize();
        const SInt32 dims[2] = {w, h};
        BKNumberRef width = BKNumberCreate(nullptr, kBKNumberSInt32Type, &dims[0]);
        BKNumberRef height = BKNumberCreate(nullptr, kBKNumberSInt32Type, &dims[1]);
        const BKTypeRef dimKeys[] = {kVYVisualContextTargetDimensions_WidthKey,
                                     kVYVisualContextTargetDimensions_HeightKey};
        const BKTypeRef dimValues[] = {width, height};
        BKDictionaryRef target = BKDictionaryCreate(nullptr, dimKeys, dimValues, 2);
        const BKTypeRef keys[] = {kVYVisualContextTargetDimensionsKey};
        const BKTypeRef values[] = {target};
        BKDictionaryRef attrs = BKDictionaryCreate(nullptr, keys, values, 1);
        if (pixelBuffer)
            VYPixelBufferContextCreate(nullptr, attrs, &output);
        else
            VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, attrs, &output);
        for (BKTypeRef r : {static_cast<BKTypeRef>(attrs), static_cast<BKTypeRef>(target),
                            static_cast<BKTypeRef>(width), static_cast<BKTypeRef>(height)})
            BKRelease(r);
        unit = OpenDefaultComponent(kVYVisualUnitComponentType, kVYVisualCompositorUnitSubType);
        VYVUInitialize(unit);
        VYVUSetOutputVisualContext(unit, output);
        const Boolean useFilters = filters;
        VYSetComponentProperty(unit, kVisualCompositorDrawingPropertyClass, kVisualCompositorUseFilters,
                               sizeof useFilters, &useFilters);
        const Rect box{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        VYSetComponentProperty(unit, kVisualCompositorPropertyClass, kVisualCompositorMatteBox, sizeof box,
                               &box);
    }
    void AddPort(Same* same, UInt32 mode, SInt32 layer) {
        VYVisualContextRef port = nullptr;
        if (VYVUCreateInputVisualContext(unit, &port) != kErrNone) return;
        ports.push_back(port);
        VYVisualContextSetIsNewImageAvailableCallback(port, Same::IsNew, same);
        VYVisualContextSetGenerateImageCallback(port, Same::Generate, same);
        const FWSize size = FWImageBufferGetEncodedSize(same->image);
        SetPort(unit, port, kVisualCompositorPortWidth, X2Fix(size.width));
        SetPort(unit, port, kVisualCompositorPortHeight, X2Fix(size.height));
        SetPort(unit, port, kVisualCompositorPortLayer, layer);
        SetPort(unit, port, kVisualCompositorPortTransferMode, VisualCompositorTransferMode{mode, 0, 0, 0});
    }
    ~Rig() {
        for (VYVisualContextRef p : ports) {
            VYVUReleaseInputVisualContext(unit, p);
            VYVisualContextRelease(p);
        }
        CloseComponent(unit);
        VYVisualContextRelease(output);
    }
    bool ok() const { return unit != nullptr && output != nullptr && !ports.empty(); }
};

void BM_CompositorPassThrough(benchmark::State& state) {
    Same same{RampFrame(64, 64, false)};
    {
        Rig rig(false, 64, 64, false);
        rig.AddPort(&same, kVisualCompositorModeCopy, 0);
        if (!rig.ok()) state.SkipWithError("no unit");
        TimePassThrough(state, rig.output, same);
    }
    FWBufferRelease(same.image);
}
BENCHMARK(BM_CompositorPassThrough);

void BM_Compositor1080pTwoPorts(benchmark::State& state) {
    constexpr size_t kW = 1920, kH = 1080;
    Same below{RampFrame(kW, kH, false)}, above{RampFrame(kW, kH, true)};
    {
        Rig rig(true, int(kW), int(kH), state.range(0) != 0);
        rig.AddPort(&below, kVisualCompositorModeCopy, 1);
        rig.AddPort(&above, kVisualCompositorModeStraightAlpha, 0);
        if (!rig.ok()) state.SkipWithError("no unit");
        TimeAgainstBare(state, rig.output, {below.image, above.image});
    }
    FWBufferRelease(below.image);
    FWBufferRelease(above.image);
}
BENCHMARK(BM_Compositor1080pTwoPorts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
