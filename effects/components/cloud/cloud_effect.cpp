// The cloud: table, resources, registration and the decompressor calls.
#include "effects/components/cloud/cloud_effect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

// Draws animated clouds as a decompressor whose picture comes from parameters and stored noise,
// not from source images. PreDecompress states the depth and band height it wants; BandDecompress
// then reloads the tween records when the frame number changes, evaluates them at the current
// time, keeps a noise maker of the right size and has ComputeImage paint the destination. The
// globals own the noise maker, the tween records and the base instance, and Close releases these
// before the globals themselves. SetTimeBase can replace the clock that the tweens follow.
constexpr OSType kDescriptionRoot = FourCC("sean");
constexpr CloudColour kWhite{0xFFFF, 0xFFFF, 0xFFFF};
// These values repeat the sky default in the parameter list below: 0x4600, 0x8200 and 0xC800 are
// 17920, 33280 and 51200. Change both together, or a missing atom will give another colour than
// the dialog shows.
constexpr CloudColour kDefaultSky{0x4600, 0x8200, 0xC800};
constexpr double kDefaultRotation = 90.0;

VYStatus Open(CloudGlobals*, ComponentInstance self) {
    CloudGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return EffectOpenParts(self, &g->base, nullptr, 0);
}

// The records go before the tween globals they were created with. This also runs when nothing has
// been loaded, as on a Close without any drawing, so the dispose calls have to accept records that
// were never created. Clearing the flag makes the next band load again.
void DisposeParameters(CloudGlobals* g) {
    DisposeTweenRecord(&g->cloud);
    DisposeTweenRecord(&g->sky);
    DisposeTweenRecord(&g->rotation);
    DisposeTweenGlobals(&g->tweens);
    g->parametersLoaded = 0;
}

VYStatus Close(CloudGlobals* g, ComponentInstance self) {
    // Null globals mean that there is nothing to release, so closing still succeeds.
    if (g == nullptr) return kErrNone;
    DisposeParameters(g);
    DisposeNoiseMaker(g->noise);
    g->noise = nullptr;
    CloseComponent(g->base);
    g->base = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus CanDo(CloudGlobals* g, SInt16 selector);

VYStatus Version(CloudGlobals*) {
    return static_cast<VYStatus>(kCloudEffectVersion);
}

VYStatus GetCodecInfo(CloudGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return EffectGetCodecInfo(g->self, kCloudResourceID, info);
}

// Bit 0x40 is masked out before the comparison, so the transfer modes 0x100 and 0x140 both count
// as straight alpha.
bool StraightAlpha(const CodecDecompressParams* p) {
    return (p->transferMode & ~0x40) == kVYStraightAlphaMode;
}

VYStatus PreDecompress(CloudGlobals*, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    CodecCapabilities* c = p->capabilities;
    const uint32_t format = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat
                                                          : static_cast<uint32_t>(p->dstPixMap.pixelSize);
    // Only 16 and 32 are kept as they are; a destination of 8 or 24, for instance, is asked for as
    // 32, because the noise code paints no other depths.
    c->wantedPixelSize = static_cast<int16_t>(format == 16 || format == 32 ? format : 32);
    c->flags = 0;
    c->extendWidth = 0;
    c->extendHeight = 0;
    // The height is a big-endian field of the image description and is read only from a handle of
    // at least 86 bytes. Otherwise it stays 0.
    int16_t height = 0;
    if (p->imageDescription != nullptr && *p->imageDescription != nullptr &&
        GetHandleSize(reinterpret_cast<Handle>(p->imageDescription)) >= 86)
        height = static_cast<int16_t>(
            LoadBE16(reinterpret_cast<const uint8_t*>(*p->imageDescription) + kIDHeight));
    // The whole picture is asked for as one band. Each drawn band moves the noise on by one step,
    // so cutting a frame into several bands would animate it several times and leave seams between
    // them.
    c->bandMin = height;
    c->bandInc = height;
    // Read as 16.16 fixed point, 0x00030000 is 3.0, so the second test picks out a scale of
    // exactly three both ways.
    if (p->matrixFlags < 0 || (p->matrix != nullptr && p->matrix->matrix[0][0] == 0x00030000 &&
                               p->matrix->matrix[1][1] == 0x00030000))
        c->flags = 1;
    // This runs after the depth was chosen above and may override it: with a matrix type above 3,
    // even a 16-bit destination is asked for as 32.
    if (StraightAlpha(p)) {
        if (p->matrixType <= 3)
            c->flags |= 0x10;
        else
            c->wantedPixelSize = 32;
    }
    return kErrNone;
}

// The root type sits in bytes 16 to 19, hence the minimum of 20 bytes before it is read.
bool IsEffectDescription(const CodecDecompressParams* p) {
    return p->data != nullptr && p->bufferSize >= 20 &&
           LoadBE32(reinterpret_cast<const uint8_t*>(p->data) + 16) == kDescriptionRoot;
}

// Each record gets its default as both start and end value, so a parameter missing from the
// description should hold still. The sizes 6 and 8 are those of a CloudColour and a double, which
// the readers below copy out. The first failure ends the loading, and records made before it stay
// in the globals for DisposeParameters.
VYStatus LoadParameters(CloudGlobals* g, const CodecDecompressParams* p) {
    const TimeValue duration = p->syncFrameTime != nullptr ? p->syncFrameTime->duration : 1;
    if (VYStatus err = InitializeTweenGlobals(&g->tweens, p)) return err;
    if (VYStatus err =
            CreateTweenRecord(&g->tweens, &g->cloud, kVYCloudColourAtom, 1, 6, 8, &kWhite, &kWhite, duration))
        return err;
    if (VYStatus err = CreateTweenRecord(&g->tweens, &g->sky, kVYCloudSkyAtom, 1, 6, 8, &kDefaultSky,
                                         &kDefaultSky, duration))
        return err;
    return CreateTweenRecord(&g->tweens, &g->rotation, kVYCloudRotationAtom, 1, 8, 11, &kDefaultRotation,
                             &kDefaultRotation, duration);
}

int64_t TweenTime(const CloudGlobals* g, const CodecDecompressParams* p) {
    const ICMFrameTimeRecord* t = p->syncFrameTime;
    if (t == nullptr) return 0;
    // A time base given through SetTimeBase wins over the one in the frame's own time record.
    TimeBase tb = g->timeBase != nullptr ? g->timeBase : t->base;
    if (tb == nullptr || t->scale <= 0) return 0;
    const int64_t now = GetTimeBaseTime(tb, t->scale, nullptr);
    const int64_t start = t->value;
    // Backwards play measures from one duration before the start. With start 600 and duration 100,
    // time 530 gives 530 - 500 = 30, the same as time 630 played forwards.
    const int64_t elapsed = GetTimeBaseEffectiveRate(tb) < 0 ? now - (start - t->duration) : now - start;
    // Only the low 32 bits are kept and read as signed, so an elapsed time of 2^32 + 5 becomes 5.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(elapsed)));
}

CloudColour ColourOf(const EffectTweenRecord& r, CloudColour fallback) {
    // A record that was never created or holds too few bytes yields the fallback, so the copy
    // below cannot read past the handle.
    if (r.value == nullptr || GetHandleSize(r.value) < 6) return fallback;
    CloudColour c;
    std::memcpy(&c, *r.value, 6);
    return c;
}

VYStatus BandDecompress(CloudGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ICMProgressProcRecord& progress = p->progressProcRecord;
    if (progress.progressProc != nullptr)
        progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    // Closes the progress report and returns success. The early exits that draw nothing use it
    // too, so that the open call above gets its matching close.
    auto finish = [&] {
        if (progress.progressProc != nullptr)
            progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
        return kErrNone;
    };
    // Parameters last for one frame number; further calls for the same frame reuse the records and
    // only evaluate them at a new time.
    if (p->frameNumber != g->lastFrameNumber) {
        DisposeParameters(g);
        g->lastFrameNumber = p->frameNumber;
    }
    if (!g->parametersLoaded) {
        // Data that are no effect description skip the loading but still count as loaded. The
        // records then stay unready, and the default colours and rotation are used.
        if (IsEffectDescription(p) && LoadParameters(g, p) != kErrNone) return finish();
        g->parametersLoaded = 1;
    }
    const int64_t at = TweenTime(g, p);
    for (EffectTweenRecord* r : {&g->cloud, &g->sky, &g->rotation})
        if (r->ready) EvaluateTweenRecord(r, at);
    g->cloudColour = ColourOf(g->cloud, kWhite);
    g->skyColour = ColourOf(g->sky, kDefaultSky);
    // A quarter turn equals the 90 degree default and holds when no rotation value is present. The
    // angle is turned into turns, so 180 degrees gives 0.5, and a value that is not finite gives
    // 0.
    float r = 0.25f;
    if (g->rotation.value != nullptr && GetHandleSize(g->rotation.value) >= 8) {
        double degrees = 0;
        std::memcpy(&degrees, *g->rotation.value, 8);
        r = std::isfinite(degrees) ? static_cast<float>(degrees / 360.0) : 0.0f;
    }
    const int32_t w = p->dstRect.right - p->dstRect.left, h = p->dstRect.bottom - p->dstRect.top;
    if (w <= 0 || h <= 0) return finish();
    // The noise works on cells of k by k pixels. A 300 x 150 destination has k = 3 and thus 100 x
    // 50 cells, and as k divides both sides, no pixels are left over at the edges.
    const int32_t k = CloudBlockSize(w, h);
    const int32_t nw = w / k, nh = h / k;
    // The noise maker carries the animation from band to band, so it is replaced only when the
    // cell counts change; a new one starts from fresh random values. If it cannot be made, the
    // pointer is null and the next band tries again.
    if (g->noise == nullptr || g->noise->width != nw || g->noise->height != nh) {
        DisposeNoiseMaker(g->noise);
        g->noise = InitializeNoiseMaker(nw, nh);
        if (g->noise == nullptr) return kErrMemFull;
    }
    // r into [0, 1).
    r = r - std::floor(r);
    // Taking off the floor maps 1.25 to 0.25 and -0.25 to 0.75, but a tiny negative such as -1e-9
    // rounds to exactly 1.0. That case and NaN become 0 here.
    if (!(r >= 0.0f && r < 1.0f)) r = 0.0f;
    // This matters only for sky cells in 32-bit drawing without straight alpha, where it makes
    // their alpha 0 instead of 255.
    g->noise->offscreen =
        (p->conditionFlags & kVYCloudOffscreenCondition) || IsPortOffscreen(p->port) ? 1 : 0;
    const PixMap& pm = p->dstPixMap;
    const uint32_t format =
        pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<uint32_t>(static_cast<uint16_t>(pm.pixelSize));
    const int32_t bits = pm.pixelSize;
    // The destination rectangle and the map's bounds share one coordinate system, so the offset
    // into the pixels is their difference.
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    // The rectangle must lie inside the pixel map for anything to be drawn.
    const bool inside = pm.baseAddr != nullptr && dx >= 0 && dy >= 0 &&
                        dx + w <= pm.bounds.right - pm.bounds.left &&
                        dy + h <= pm.bounds.bottom - pm.bounds.top &&
                        static_cast<int64_t>(pm.rowBytes) * 8 >= static_cast<int64_t>(dx + w) * bits;
    // The format and the depth must agree. Any other layout leaves the pixels and the noise as
    // they were, and the call still succeeds.
    if (inside && (format == 16 || format == 32) && bits == static_cast<int32_t>(format)) {
        // With dx = 10, dy = 2, 32 bits and 1280 bytes a row, drawing starts 40 + 2560 = 2600
        // bytes in.
        uint8_t* start = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dx) * bits / 8 +
                         static_cast<ptrdiff_t>(pm.rowBytes) * dy;
        ComputeImage(g->noise, r, pm.rowBytes, start, bits, k, StraightAlpha(p),
                     NoiseColour{g->cloudColour.red, g->cloudColour.green, g->cloudColour.blue},
                     NoiseColour{g->skyColour.red, g->skyColour.green, g->skyColour.blue});
    }
    // The clouds move even when the parameters stand still, so the host is told to draw again as
    // time passes.
    p->needUpdateOnTimeChange = 1;
    return finish();
}

// BandDecompress has finished its drawing when it returns, so no work is ever pending.
VYStatus Busy(CloudGlobals*, ImageSequence) {
    return kErrNone;
}

// Data too short to hold bytes 4 to 7 give a size of 0 and no error; only a null result pointer is
// refused.
VYStatus GetCompressedImageSize(CloudGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    // The word at byte 4 of the data, when the data hold it.
    *dataSize = data != nullptr && bufferSize >= 8
                    ? static_cast<int32_t>(LoadBE32(reinterpret_cast<const uint8_t*>(data) + 4))
                    : 0;
    return kErrNone;
}

// The globals borrow the time base and Close does not dispose it. Passing null brings back the
// frame's own time base.
VYStatus SetTimeBase(CloudGlobals* g, TimeBase base) {
    g->timeBase = base;
    return kErrNone;
}

// Reads the list under the cloud's own resource ID, which is why the resources below carry the
// same list twice.
VYStatus GetParameterListHandle(CloudGlobals* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    return GetComponentResource(g->self, kVYEffectParameterResourceType, kCloudResourceID, description);
}

VYStatus GetParameterList(CloudGlobals* g, VYAtomContainer* description) {
    return ImageCodecGetParameterList(g->base, description);
}

// clang-format off
constexpr SelectorEntry kCloudSelectors[] = {
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecBandDecompress, BandDecompress),
    ROW(ImageCodecBusy, Busy),
    ROW(ImageCodecGetCompressedImageSize, GetCompressedImageSize),
    ROW(ImageCodecSetTimeBase, SetTimeBase),
    ROW(ImageCodecGetParameterListHandle, GetParameterListHandle),
    ROW(ImageCodecGetParameterList, GetParameterList),
    ROW(ImageCodecCreateStandardParameterDialog, EffectCreateDialogOnBase<CloudGlobals>),
    ROW(ImageCodecIsStandardParameterDialogEvent, EffectIsDialogEventOnBase<CloudGlobals>),
    ROW(ImageCodecDismissStandardParameterDialog, EffectDismissDialogOnBase<CloudGlobals>),
    ROW(ImageCodecStandardParameterDialogDoAction, EffectDialogDoActionOnBase<CloudGlobals>),
    ROW(ImageCodecValidateParameters, EffectParametersAlwaysValid<CloudGlobals>),
};
// clang-format on
constexpr SelectorRange kCloudRanges[] = {{0x25}};
constexpr SelectorTable kCloudTable{kCloudSelectors, 6, kCloudRanges};

// Answers yes for table entries that have a routine here, so a selector outside the table gets 0.
// CanDo itself is named separately and always gets 1.
VYStatus CanDo(CloudGlobals*, SInt16 selector) {
    const SelectorTable::Lookup found = kCloudTable.Find(selector);
    return (found.inTable && found.routine.kind == SelectorKind::kRoutine) ||
                   selector == kComponentCanDoSelect
               ? 1
               : 0;
}

constexpr EffectCodecInfoBytes kCloudInfo("Cloud", 1, 1, FourCC("brnk"), 0x00400600, 0x0000003F, 255, 1);

constexpr auto kCloudParameters = [] {
    ParameterResourceBytes<> b;
    // Four atoms for the effect and five for each of its three parameters make 19; a new parameter
    // raises the factor.
    b.Count(4 + 5 * 3);
    b.Atom("name", 1, 0, 1).Text("str ", "Cloud");
    b.Atom("what", 1, 0, 1).Text("osty", "vcld");
    b.Atom("srcs", 1, 0, 1).Text("long", "0");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4)
        .Text("osty", "fgdc")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Cloud Color");
    b.Atom("data", 1, 0, 1).Text("long", "8");
    b.Atom("rang", 1, 0, 4).Text("long", "0").Text("long", "0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 3).Text("shrt", "65535").Text("shrt", "65535").Text("shrt", "65535");
    b.Behaviour(1, "pick");
    b.Atom("type", 2, 0, 4)
        .Text("osty", "bckc")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Sky Color");
    b.Atom("data", 2, 0, 1).Text("long", "8");
    b.Atom("rang", 2, 0, 4).Text("long", "0").Text("long", "0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 2, 0, 3).Text("shrt", "17920").Text("shrt", "33280").Text("shrt", "51200");
    b.Behaviour(2, "pick");
    b.Atom("type", 3, 0, 4).Text("osty", "rotc").Text("long", "1").Text("long", "1").Text("str ", "Rotation");
    b.Atom("data", 3, 0, 1).Text("long", "11");
    b.Atom("rang", 3, 0, 2).Text("doub", "0").Text("doub", "360");
    // Must stay in step with kDefaultRotation and with the quarter turn that BandDecompress starts
    // from.
    b.Atom("dflt", 3, 0, 1).Text("doub", "90");
    b.Behaviour(3, "cntl");
    return b;
}();

constexpr ComponentResourceSpec kCloudResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kCloudInfo.bytes, sizeof kCloudInfo.bytes, true},
    {kCodecInfoResourceType, kCloudResourceID, kCloudInfo.bytes, sizeof kCloudInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kCloudParameters.data(),
     kCloudParameters.size, true},
    {kVYEffectParameterResourceType, kCloudResourceID, kCloudParameters.data(), kCloudParameters.size},
};

}  // namespace

// Three is tried first because larger blocks mean fewer cells to compute: 6 x 6 gives 3 although
// both sides are even, 640 x 480 gives 2, and 641 x 480 gives 1.
int32_t CloudBlockSize(int32_t w, int32_t h) {
    if (w % 3 == 0 && h % 3 == 0) return 3;
    if (w % 2 == 0 && h % 2 == 0) return 2;
    return 1;
}

constinit const ComponentRegistration kCloudEffectRegistration{
    .description = {kImageDecompressorComponentType, kCloudEffectType, kVistrelManufacturer, 0, 0},
    .entry = CloudComponentDispatch,
    .name = "Cloud",
    .info = "Animated clouds drawn over a sky or over the destination",
    .version = kCloudEffectVersion,
    .resources = kCloudResources,
    .sourceFolder = "effects/components/cloud",
};

VYStatus CloudComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCloudTable>(params, storage);
}
