// The scaling codec ('imdc'/'scal'): its registration and its dispatcher. The dispatcher is written out
// by hand, a switch on the selector; each routine still reads its parameters through the host's Routine,
// and each is checked against its interface's parameter types. The routines are in scaling_routines.cpp.
#include "codecs/base/transfer/scaling_codec.h"

#include "codecs/base/transfer/scaling_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Ties one selector to one routine. The assertion compares the routine's parameters with the
// interface type Sel while compiling, so a changed signature stops the build instead of misreading
// the parameter block at run time. The storage pointer goes through unchanged, and the routine's
// status is the result.
template <class Sel, auto F>
VYStatus Call(ComponentParameters* params, void* storage) {
    static_assert(RoutineFitsSelector<Sel, F>, "the routine's parameters are the interface's");
    return Routine<F>.call(storage, params);
}

}  // namespace

// constinit makes the compiler build this record, so it is complete before any run-time
// initialiser reads it, and every member must stay a constant expression.
constinit const ComponentRegistration kScalingCodecRegistration{
    .description = {kImageDecompressorComponentType, kScalingCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = ScalingCodecComponentDispatch,
    .name = "Scaling Codec",
    .info = "Scales and converts raw YUV frames for the YUV transfer codecs, through their kernels",
    .version = kScalingCodecVersion,
    .sourceFolder = "codecs/base/transfer",
};

VYStatus ScalingCodecComponentDispatch(ComponentParameters* params, void* storage) {
    // Has to come first, because the switch reads the selector out of the block.
    if (params == nullptr) return kErrParam;
    namespace s = selectors;
    // Each case names its call twice, as the label and as the s:: type. The assertion in Call
    // checks the routine against the type, not against the label, so keep the two in step when
    // adding a case.
    switch (params->what) {
        case kComponentOpenSelect:
            return Call<s::ComponentOpen, ScalingNewInstance>(params, storage);
        case kComponentCloseSelect:
            return Call<s::ComponentClose, ScalingDisposeInstance>(params, storage);
        case kComponentCanDoSelect:
            return Call<s::ComponentCanDo, ScalingCanDo>(params, storage);
        case kComponentVersionSelect:
            return Call<s::ComponentVersion, ScalingVersion>(params, storage);
        case kComponentTargetSelect:
            return Call<s::ComponentTarget, ScalingTarget>(params, storage);
        case kImageCodecRequestGammaLevelSelect:
            return Call<s::ImageCodecRequestGammaLevel, ScalingRequestGammaLevel>(params, storage);
        case kImageCodecGetSourceDataGammaLevelSelect:
            return Call<s::ImageCodecGetSourceDataGammaLevel, ScalingGetSourceDataGammaLevel>(params,
                                                                                              storage);
        case kImageCodecChangeLastFrameDataPtrHACKSelect:
            return Call<s::ImageCodecChangeLastFrameDataPtrHACK, ScalingChangeLastFrameDataPtrHACK>(params,
                                                                                                    storage);
        // These band and queue calls come from the image codec base, whose target this codec is.
        // Without a case here they would fall to the default branch and be sent to the base
        // instead.
        case kImageCodecPreflightSelect:
            return Call<s::ImageCodecPreflight, ScalingPreflight>(params, storage);
        case kImageCodecInitializeSelect:
            return Call<s::ImageCodecInitialize, ScalingInitializeInstance>(params, storage);
        case kImageCodecBeginBandSelect:
            return Call<s::ImageCodecBeginBand, ScalingBeginBand>(params, storage);
        case kImageCodecDrawBandSelect:
            return Call<s::ImageCodecDrawBand, ScalingDrawBand>(params, storage);
        case kImageCodecEndBandSelect:
            return Call<s::ImageCodecEndBand, ScalingEndBand>(params, storage);
        case kImageCodecQueueStartingSelect:
            return Call<s::ImageCodecQueueStarting, ScalingQueueStarting>(params, storage);
        case kImageCodecQueueStoppingSelect:
            return Call<s::ImageCodecQueueStopping, ScalingQueueStopping>(params, storage);
        default: {
            // Only this branch looks inside the storage; the cases above just pass it on.
            auto* g = static_cast<ScalingGlobals*>(storage);
            // Delegation needs an open base. A selector without a case that arrives with null
            // storage, or while base is still null, is answered as unsupported rather than
            // followed through a null pointer.
            if (g == nullptr || g->base == nullptr) return kErrBadComponentSelector;
            // The block is forwarded as it came, and the base's answer is returned unchanged.
            return DelegateComponentCall(params, g->base);
        }
    }
}
