// The matte and travelling-matte effects: tables, resources, registration and routines.
#include "effects/components/matte/matte_effect.h"

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/matteblitter_glue.h"
#include "host/memory/memory.h"

namespace {

// Runs two effects on one set of routines over a matte blitter instance: one sweeps a threshold
// through a grey matte, the other mixes two sources through a third. The open routine records in
// travelling which one an instance is, and the shared code branches on it. Begin binds destination
// and sources to the blitter, loads the parameters when the frame number or duration changes, and
// computes the alpha offset and softness. RenderFrame hands these two numbers to the blitter and
// has it draw, so it relies on a preceding Begin.
constexpr int16_t kGreyTableID = 40;
constexpr GWorldFlags kMatteWorldFlags = 0x1000;

// Both effects open the same kind of blitter and differ only in the flag. It is set whenever
// globals exist, even if EffectOpen also reports an error.
VYStatus OpenEither(ComponentInstance self, bool travelling) {
    MatteGlobals* g = nullptr;
    const VYStatus err = EffectOpen(self, &g, kVYMatteBlitterSubType);
    if (g != nullptr) g->travelling = travelling ? 1 : 0;
    return err;
}
VYStatus OpenMatte(MatteGlobals*, ComponentInstance self) {
    return OpenEither(self, false);
}
VYStatus OpenTravMatte(MatteGlobals*, ComponentInstance self) {
    return OpenEither(self, true);
}

// Releases what one parameter load created. Begin and Close both call it, so matteWorld is cleared
// to keep a second call from disposing it twice. The blitter was given this world's pixel address,
// which is why Begin marks the parameters unloaded right afterwards.
void DisposeParameters(MatteGlobals* g) {
    DisposeTweenRecord(&g->percentage);
    DisposeTweenRecord(&g->fuzz);
    if (g->matteWorld != nullptr) {
        DisposeGWorld(g->matteWorld);
        g->matteWorld = nullptr;
    }
    DisposeTweenGlobals(&g->tweens);
}

VYStatus Close(MatteGlobals* g, ComponentInstance self) {
    // Without globals there is nothing to release, and EffectClose is skipped too.
    if (g == nullptr) return kErrNone;
    DisposeParameters(g);
    return EffectClose(g, self);
}

VYStatus Version(MatteGlobals*) {
    return static_cast<VYStatus>(kMatteEffectVersion);
}

VYStatus Target(MatteGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(MatteGlobals* g, CodecInfo* info) {
    // Each effect has its own description resource, picked by the flag from open.
    return EffectGetCodecInfo(g->self, g->travelling ? kTravMatteCodecInfoID : kMatteCodecInfoID, info);
}

VYStatus Setup(MatteGlobals* g, CodecDecompressParams* p) {
    const VYStatus err = BlitterPreflight(g->blitter, p);
    // The flag is added even when the preflight fails; the blitter's error is still what the
    // caller gets.
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return err;
}

// The 'matt' picture drawn into an 8-bit grey world of the destination's size, handed to the blitter.
// A damaged picture stops where the host's reader stops; the matte is what was drawn by then.
VYStatus DrawMattePicture(MatteGlobals* g, VYAtomContainer c, VYAtom atom, const CodecDecompressParams* p) {
    Handle picture = NewHandle(0);
    // Nothing else has been allocated yet, so this is the one early return; later failures run
    // through to the releases at the end.
    if (picture == nullptr) return MemErrorOr(kErrMemFull);
    VYStatus err = VYCopyAtomDataToHandle(c, atom, picture);
    const int32_t width = p->dstRect.right - p->dstRect.left;
    const int32_t height = p->dstRect.bottom - p->dstRect.top;
    CTabHandle grey = GetCTable(kGreyTableID);
    if (err == kErrNone) {
        // Rect takes top, left, bottom, right, so the height comes before the width.
        const Rect r{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        err = VYNewGWorld(&g->matteWorld, 8, &r, grey, nullptr, kMatteWorldFlags);
        if (err == kErrNone) {
            PixMapHandle pm = GetGWorldPixMap(g->matteWorld);
            // The pixels stay locked on return, because the blitter keeps working from their
            // address after this routine ends.
            LockPixels(pm);
            CGrafPtr port = nullptr;
            GDHandle device = nullptr;
            // The current port is saved here and restored after drawing, so the caller's drawing
            // target is unchanged.
            GetGWorld(&port, &device);
            SetGWorld(g->matteWorld, nullptr);
            // Gives pixels the picture does not cover a defined value.
            EraseRect(&r);
            // A picture begins with a 2-byte size and an 8-byte frame, so shorter data is not
            // drawn and the matte stays erased. The picture is scaled to the whole destination.
            if (GetHandleSize(picture) >= 10) DrawPicture(reinterpret_cast<PicHandle>(picture), &r);
            SetGWorld(port, device);
            err = MatteBlitterUseBuffer(g->blitter, (*pm)->baseAddr, (*pm)->rowBytes * height);
        } else {
            // Makes sure DisposeParameters finds no world to dispose after a failed creation.
            g->matteWorld = nullptr;
        }
    }
    if (grey != nullptr) DisposeCTable(grey);
    DisposeHandle(picture);
    return err;
}

// The travelling matte's mode: the 'type' atom's 'data' child count, else its 4-byte value, else 1.
int32_t ReadMatteMode(const CodecDecompressParams* p) {
    VYAtomContainer c = nullptr;
    if (p->data == nullptr || p->bufferSize <= 0 ||
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return 1;
    int32_t mode = 1;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kMatteTypeAtom, 1, nullptr);
    if (atom != 0) {
        const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
        uint8_t bytes[4];
        // Children take precedence over a stored value: three 'data' children mean mode 3. An
        // unreadable value leaves mode 1.
        if (children > 0)
            mode = children;
        else if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone)
            mode = static_cast<int32_t>(LoadBE32(bytes));
    }
    VYDisposeAtomContainer(c);
    return mode;
}

// Initializes the tween globals first, since both records are created from them. The percentage is
// given 0 and 1.0 and the softness 0 and 0; a failure on the first record skips the second.
VYStatus LoadTweens(MatteGlobals* g, const CodecDecompressParams* p, const EffectFrameRecord* frame) {
    if (VYStatus err = InitializeTweenGlobals(&g->tweens, p)) return err;
    VYStatus err = CreateTweenRecord(&g->tweens, &g->percentage, kMattePercentAtom, 1, 4, kTweenTypeFixed, 0,
                                     0x00010000, frame->virtualDuration);
    if (err == kErrNone)
        err = CreateTweenRecord(&g->tweens, &g->fuzz, kMatteFuzzAtom, 1, 4, kTweenTypeLong, 0, 0,
                                frame->virtualDuration);
    return err;
}

VYStatus Begin(MatteGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    // Asynchronous work is requested only when no frame is counted as in flight; otherwise doAsync
    // stays as the caller set it.
    if (g->framesInFlight < 1) {
        ++g->framesInFlight;
        frame->doAsync = 1;
    }
    // Clearing the seed and frame number feeds the two checks below. The matte picture is drawn at
    // the destination's size, so any frame number other than 0 now leads to a fresh load.
    if (EffectDestinationChanged(p)) {
        g->lastFrameNumber = 0;
        g->lastSourceSeed = 0;
        if (VYStatus err = BlitterSetDest(g->blitter, &p->dstPixMap, &p->dstRect)) return err;
    }
    if (EffectSourcesChanged(p, g->lastSourceSeed)) {
        // The travelling matte takes its matte as a third source. Further records in the chain are
        // ignored, and a shorter chain binds fewer.
        const int most = g->travelling ? 3 : 2;
        int bound = 0;
        for (EffectSourceRecord* r = frame->source; r != nullptr && bound < most; r = r->next, ++bound)
            if (VYStatus err = BlitterSetSource(g->blitter, bound, r)) return err;
        // Stored only after every source is bound, so a failed binding is tried again on the next
        // Begin.
        g->lastSourceSeed = p->majorSourceChangeSeed;
    }
    // The duration counts as well as the frame number, because the tween records are created for a
    // particular duration.
    if (frame->frameNumber != g->lastFrameNumber || frame->virtualDuration != g->lastVirtualDuration) {
        DisposeParameters(g);
        g->parametersLoaded = 0;
        g->lastFrameNumber = frame->frameNumber;
        g->lastVirtualDuration = frame->virtualDuration;
    }
    VYStatus result = kErrNone;
    if (!g->parametersLoaded) {
        if (!g->travelling) {
            VYAtomContainer c = nullptr;
            VYAtom atom = 0;
            if (p->data != nullptr && p->bufferSize > 0 &&
                VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) == kErrNone)
                atom = VYFindChildByID(c, kParentAtomIsContainer, kMattePictureAtom, 1, nullptr);
            // Without a matte picture the blitter is asked to create a buffer of its own.
            const VYStatus err = atom != 0 ? DrawMattePicture(g, c, atom, p) : MatteBlitterCreateBuffer(g->blitter);
            VYDisposeAtomContainer(c);
            if (err != kErrNone) return err;
            result = LoadTweens(g, p, frame);
        } else {
            const int32_t mode = ReadMatteMode(p);
            // Modes 1 and 2 need no tweens and are passed on as the offsets -1 and -2. The
            // negative value also tells later calls with the same parameters to skip the
            // evaluation below.
            if (mode == 1 || mode == 2) {
                g->alphaOffset = static_cast<int16_t>(-mode);
            } else {
                // Clears a negative offset left by an earlier mode, which would otherwise suppress
                // the evaluation.
                g->alphaOffset = 0;
                result = LoadTweens(g, p, frame);
            }
        }
        g->parametersLoaded = 1;
    }
    if (result == kErrNone && !(g->travelling && g->alphaOffset < 0)) {
        // Tweens run on time since the effect's virtual start, not on the absolute frame time.
        const int64_t elapsed = frame->frameTimeValue - frame->virtualStartTime;
        EvaluateTweenRecord(&g->percentage, elapsed);
        EvaluateTweenRecord(&g->fuzz, elapsed);
        // Scales the percentage to 0 to 255 and drops the fraction: 0.5 gives 127.5 and so 127,
        // while 1.0 gives 255.
        g->alphaOffset = static_cast<int16_t>(FixMul(0x00FF0000, TweenRecordValue32(g->percentage)) >> 16);
        g->alphaFuzz = static_cast<int16_t>(TweenRecordValue32(g->fuzz) & 0xFFFF);
    }
    // An animated matte must be redrawn as time passes; a still one is marked for source changes
    // instead.
    p->needUpdateOnTimeChange = g->tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = g->tweens.animated ? 0 : 1;
    return result;
}

VYStatus RenderFrame(MatteGlobals* g, EffectFrameRecord*) {
    // Both values have to reach the blitter before it renders, as Begin only stores them in the
    // globals.
    MatteBlitterSetAlphaOffset(g->blitter, g->alphaOffset);
    MatteBlitterSetAlphaFuzz(g->blitter, g->alphaFuzz);
    BlitterRenderFrame(g->blitter);
    --g->framesInFlight;
    return kErrNone;
}

VYStatus Cancel(MatteGlobals* g, EffectFrameRecord*) {
    --g->framesInFlight;
    return kErrNone;
}

VYStatus GetSpeed(MatteGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps);
}

// Declared ahead because each table names its routine, while the routine's body needs the finished
// table.
VYStatus MatteCanDo(MatteGlobals* g, SInt16 selector);
VYStatus TravMatteCanDo(MatteGlobals* g, SInt16 selector);

// clang-format off
#define MATTE_ROWS(OPEN, CANDO_ROUTINE)                    \
    ROW(ComponentTarget, Target),                          \
    ROW(ComponentVersion, Version),                        \
    ROW(ComponentCanDo, CANDO_ROUTINE),                    \
    ROW(ComponentClose, Close),                            \
    ROW(ComponentOpen, OPEN),                              \
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),             \
    ROW(ImageCodecEffectSetup, Setup),                     \
    ROW(ImageCodecEffectBegin, Begin),                     \
    ROW(ImageCodecEffectRenderFrame, RenderFrame),         \
    ROW(ImageCodecEffectCancel, Cancel),                   \
    ROW(ImageCodecEffectGetSpeed, GetSpeed)
// The two tables differ only in their open and can-do rows; every other selector reaches the same
// routine.
constexpr SelectorEntry kMatteSelectors[] = {MATTE_ROWS(OpenMatte, MatteCanDo)};
constexpr SelectorEntry kTravMatteSelectors[] = {MATTE_ROWS(OpenTravMatte, TravMatteCanDo)};
#undef MATTE_ROWS
// clang-format on
constexpr SelectorRange kMatteRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kMatteTable{kMatteSelectors, 6, kMatteRanges};
constexpr SelectorTable kTravMatteTable{kTravMatteSelectors, 6, kMatteRanges};

VYStatus MatteCanDo(MatteGlobals* g, SInt16 selector) {
    return EffectCanDo<kMatteTable>(g, selector);
}
VYStatus TravMatteCanDo(MatteGlobals* g, SInt16 selector) {
    return EffectCanDo<kTravMatteTable>(g, selector);
}

constexpr EffectCodecInfoBytes kMatteInfo("Matte", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);
constexpr EffectCodecInfoBytes kTravMatteInfo("Travelling Matte", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F,
                                              255, 1);

constexpr auto kMatteParameters = [] {
    ParameterResourceBytes<> b;
    // Four general atoms and five for each of the two parameters, 14 in all. The number has to
    // match the atoms added below.
    b.Count(4 + 5 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Matte");
    b.Atom("what", 1, 0, 1).Text("osty", "matt");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "pcnt").Text("long", "1").Text("long", "2").Text("str ", "Percentage");
    b.Atom("data", 1, 0, 1).Text("long", "3");
    b.Atom("rang", 1, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("fixd", "0");
    b.Behaviour(1, "cntl");
    // Softness is a whole number from 0 to 255, in line with the long tween LoadTweens creates,
    // while the percentage is fixed-point.
    b.Atom("type", 2, 0, 4).Text("osty", "fuzz").Text("long", "1").Text("long", "2").Text("str ", "Softness");
    b.Atom("data", 2, 0, 1).Text("long", "2");
    b.Atom("rang", 2, 0, 4).Text("long", "0").Text("long", "255").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 2, 0, 1).Text("long", "0");
    b.Behaviour(2, "cntl");
    return b;
}();

constexpr auto kTravMatteParameters = [] {
    ParameterResourceBytes<> b;
    // Four general atoms and five for the single mode parameter, 9 in all.
    b.Count(4 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Travelling Matte");
    b.Atom("what", 1, 0, 1).Text("osty", "trvm");
    b.Atom("srcs", 1, 0, 1).Text("long", "3");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "type").Text("long", "1").Text("long", "1").Text("str ", "Mode");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    // Modes 1 to 3 are offered. Begin handles 1 and 2 as fixed offsets and sends 3 to the tweens.
    b.Atom("rang", 1, 0, 4).Text("long", "1").Text("long", "3").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", "1");
    b.Behaviour(1, "cntl");
    return b;
}();

// The same description bytes are listed under two IDs; kMatteCodecInfoID is the one GetCodecInfo
// asks for.
constexpr ComponentResourceSpec kMatteResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kMatteInfo.bytes, sizeof kMatteInfo.bytes, true},
    {kCodecInfoResourceType, kMatteCodecInfoID, kMatteInfo.bytes, sizeof kMatteInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kMatteParameters.data(), kMatteParameters.size,
     true},
};
constexpr ComponentResourceSpec kTravMatteResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kTravMatteInfo.bytes, sizeof kTravMatteInfo.bytes, true},
    {kCodecInfoResourceType, kTravMatteCodecInfoID, kTravMatteInfo.bytes, sizeof kTravMatteInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kTravMatteParameters.data(),
     kTravMatteParameters.size, true},
};

}  // namespace

constinit const ComponentRegistration kMatteEffectRegistration{
    .description = {kImageDecompressorComponentType, kMatteEffectType, kVistrelManufacturer, 0, 0},
    .entry = MatteComponentDispatch,
    .name = "Matte",
    .info = "Sweeps a threshold through a grey matte from the first source to the second",
    .version = kMatteEffectVersion,
    .resources = kMatteResources,
    .sourceFolder = "effects/components/matte",
};

constinit const ComponentRegistration kTravMatteEffectRegistration{
    .description = {kImageDecompressorComponentType, kTravMatteEffectType, kVistrelManufacturer, 0, 0},
    .entry = TravMatteComponentDispatch,
    .name = "Travelling Matte",
    .info = "Mixes two sources through a third, moving matte",
    .version = kMatteEffectVersion,
    .resources = kTravMatteResources,
    .sourceFolder = "effects/components/matte",
};

// The table is a template argument, so each effect gets its own dispatcher although the globals
// and most routines are shared.
VYStatus MatteComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMatteTable, &MatteGlobals::base>(params, storage);
}

VYStatus TravMatteComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTravMatteTable, &MatteGlobals::base>(params, storage);
}
