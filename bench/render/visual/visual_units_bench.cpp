// The visual adjustment unit and the deinterlacer on the software renderer, each between a producer that
// hands out the same 1920 x 1080 ARGB frame and a pixel-buffer context that reads the unit's OpenGL
// buffer back into memory.
//
// BM_AdjustNeutralPassThrough: a pull through the adjustment unit with neutral settings (the frame handed
// through untouched) into a base context. Cost per pull; the target is under 2 us.
//
// BM_Adjust1080p (saturation 1.5, hue 0.1) and BM_DeInterlaceBlend1080p (both fields averaged): each pull
// uploads the frame, draws it through the unit and reads the result back; beside it in the same run,
// alternating, its anchor: the bare upload and read-back of the same frame in a context of the
// benchmark's own. Counters: frames per second of each and "vs_bare", the bare path's time over the
// unit's (the target is 0.5 or more).
#include <benchmark/benchmark.h>


#include "bench/support/visual_frames.h"
#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/visual/visual_context.h"
#include "render/visual/visual_components.h"

namespace {


using visual_bench::Frame;
using visual_bench::Same;
using visual_bench::TimeAgainstBare;

// A unit of the subtype between the producer and a new context of the kind.
struct Rig {
    VYVisualContextRef output = nullptr, input = nullptr;
    ComponentInstance unit = nullptr;
    Rig(OSType subType, bool pixelBuffer, Same* same) {
        VistrelInitialize();
        if (pixelBuffer)
            VYPixelBufferContextCreate(nullptr, nullptr, &output);
        else
            VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &output);
        unit = OpenDefaultComponent(kVYVisualUnitComponentType, subType);
        VYVUInitialize(unit);
        VYVUSetOutputVisualContext(unit, output);
        VYVUCreateInputVisualContext(unit, &input);
        VYVisualContextSetIsNewImageAvailableCallback(input, Same::IsNew, same);
        VYVisualContextSetGenerateImageCallback(input, Same::Generate, same);
    }
    ~Rig() {
        CloseComponent(unit);
        VYVisualContextRelease(input);
        VYVisualContextRelease(output);
    }
    bool ok() const { return unit != nullptr && input != nullptr && output != nullptr; }
};

void BM_AdjustNeutralPassThrough(benchmark::State& state) {
    Same same{Frame(64, 64)};
    {
        Rig rig(kVYVisualAdjustmentUnitSubType, false, &same);
        if (!rig.ok()) state.SkipWithError("no unit");
        TimePassThrough(state, rig.output, same);
    }
    FWBufferRelease(same.image);
}
BENCHMARK(BM_AdjustNeutralPassThrough);

void BM_Adjust1080p(benchmark::State& state) {
    Same same{Frame(1920, 1080)};
    {
        Rig rig(kVYVisualAdjustmentUnitSubType, true, &same);
        if (!rig.ok()) state.SkipWithError("no unit");
        const float saturation = 1.5f, hue = 0.1f;
        VYSetComponentProperty(rig.unit, FourCC("visu"), FourCC("vsat"), sizeof saturation, &saturation);
        VYSetComponentProperty(rig.unit, FourCC("visu"), FourCC("vhue"), sizeof hue, &hue);
        TimeAgainstBare(state, rig.output, {same.image}, same.image);
    }
    FWBufferRelease(same.image);
}
BENCHMARK(BM_Adjust1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeInterlaceBlend1080p(benchmark::State& state) {
    Same same{Frame(1920, 1080)};
    SInt32 two = 2;
    BKNumberRef count = BKNumberCreate(nullptr, kBKNumberSInt32Type, &two);
    FWBufferSetAttachment(same.image, kFWImageBufferFieldCountKey, count, kFWAttachmentMode_ShouldPropagate);
    BKRelease(count);
    FWBufferSetAttachment(same.image, kFWImageBufferFieldDetailKey,
                          kFWImageBufferFieldDetailSpatialFirstLineEarly, kFWAttachmentMode_ShouldPropagate);
    {
        Rig rig(kVYDeInterlaceUnitSubType, true, &same);
        if (!rig.ok()) state.SkipWithError("no unit");
        const Boolean on = 1;
        VYSetComponentProperty(rig.unit, FourCC("dint"), FourCC("enbl"), 1, &on);
        VYSetComponentProperty(rig.unit, FourCC("dint"), FourCC("blnd"), 1, &on);
        TimeAgainstBare(state, rig.output, {same.image}, same.image);
    }
    FWBufferRelease(same.image);
}
BENCHMARK(BM_DeInterlaceBlend1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
