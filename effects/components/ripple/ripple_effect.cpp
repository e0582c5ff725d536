// The ripple: table, resources, registration and the decompressor calls.
#include "effects/components/ripple/ripple_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// BuildMask uses this one type to size, compress and describe the mask, and ParseRippleMask reads
// the bytes it yields, so the two must agree on the format.
constexpr OSType kRLEType = FourCC("rle ");

// The first argument is ignored because the globals are only made here. self is stored for the
// later resource lookups, which need this instance rather than the base. No sprite is made yet,
// since its size is known only when the first band arrives.
VYStatus Open(RippleGlobals*, ComponentInstance self) {
    RippleGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return EffectOpenParts(self, &g->base, nullptr, 0);
}

// Null globals count as already closed. The globals own the mask, the base instance and the
// sprite, so they are disposed last, after each pointer has been released and cleared.
VYStatus Close(RippleGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->mask != nullptr) DisposeHandle(g->mask);
    g->mask = nullptr;
    CloseComponent(g->base);
    g->base = nullptr;
    KillRippleSprite(g->sprite);
    g->sprite = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// Declared ahead of its body because the selector table lists CanDo while CanDo itself searches
// that table.
VYStatus CanDo(RippleGlobals* g, SInt16 selector);

VYStatus Version(RippleGlobals*) {
    return static_cast<VYStatus>(kRippleEffectVersion);
}

// Only the base instance is told of the new target. g->self stays as it was, so resource lookups
// still go to this component. The base's answer is not passed on.
VYStatus Target(RippleGlobals* g, ComponentInstance target) {
    if (g->base != nullptr) CallComponentTarget(g->base, target);
    return kErrNone;
}

VYStatus GetCodecInfo(RippleGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return EffectGetCodecInfo(g->self, kRippleResourceID, info);
}

// Reads the height straight from the big-endian bytes of the description. The 86 bytes are the
// size of a complete image description; a missing or shorter one gives 0 instead of a read past
// its end.
int16_t DescriptionHeight(ImageDescriptionHandle desc) {
    if (desc == nullptr || *desc == nullptr || GetHandleSize(reinterpret_cast<Handle>(desc)) < 86) return 0;
    return static_cast<int16_t>(LoadBE16(reinterpret_cast<const uint8_t*>(*desc) + kIDHeight));
}

VYStatus PreDecompress(RippleGlobals*, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    CodecCapabilities* c = p->capabilities;
    const int16_t size = p->dstPixMap.pixelSize;
    // The three sizes kept here are the ones ComputeFromPixelDepths can draw. Another depth, such
    // as 1 or 24, asks for 16 instead.
    c->wantedPixelSize = (size == 8 || size == 16 || size == 32) ? size : 16;
    c->flags = kVYRippleCapabilityFlags;
    c->extendWidth = 0;
    c->extendHeight = 0;
    const int16_t height = DescriptionHeight(p->imageDescription);
    // Making both the smallest band and the band step equal to the full height asks for the image
    // in one piece. BandDecompress moves the animation on by one frame per call, so several bands
    // per image would each show a different moment.
    c->bandMin = height;
    c->bandInc = height;
    return kErrNone;
}

// Tells an effect description from a raw ripple record by the root type at byte 16. The 32-byte
// minimum also covers the four bytes read there.
bool IsEffectDescription(const CodecDecompressParams* p) {
    return p->data != nullptr && p->bufferSize >= 32 &&
           LoadBE32(reinterpret_cast<const uint8_t*>(p->data) + 16) == kVYEffectDescriptionRootType;
}

// Rect lists top, left, bottom, right, so the height comes before the width. A destination from
// (top 10, left 20) to (bottom 110, right 220) gives {0, 0, 100, 200}.
Rect DestinationAtZero(const CodecDecompressParams* p) {
    const Rect& d = p->dstRect;
    return Rect{0, 0, static_cast<int16_t>(d.bottom - d.top), static_cast<int16_t>(d.right - d.left)};
}

// The mask picture drawn into a 1-bit world of the mask rectangle and compressed once with the
// Animation compressor at depth 1. The picture's handle holds the atom's bytes and the host's picture
// reader stops at its end (-39), so a damaged picture leaves what it drew by then. Any failure leaves
// no mask (the next call tries again).
void BuildMask(RippleGlobals* g, VYAtomContainer c, VYAtom atom, const CodecDecompressParams* p) {
    Handle picture = NewHandle(0);
    if (picture == nullptr) return;
    Rect frame{};
    // A picture begins with a 2-byte size and an 8-byte frame, hence the minimum of 10 bytes
    // before the frame is asked for.
    if (VYCopyAtomDataToHandle(c, atom, picture) != kErrNone || GetHandleSize(picture) < 10 ||
        !VYGetPictureFrame(reinterpret_cast<PicHandle>(picture), &frame)) {
        DisposeHandle(picture);
        return;
    }
    // The mask rectangle takes its corner from the picture frame and its size from the
    // destination, so DrawPicture scales the picture to fit. A frame at top 20, left 10 with a 320
    // by 240 destination gives {20, 10, 260, 330}. The sums are made in 32 bits and checked before
    // they are narrowed to the 16-bit Rect fields.
    const int32_t width = p->dstRect.right - p->dstRect.left;
    const int32_t height = p->dstRect.bottom - p->dstRect.top;
    const int32_t right = frame.left + width, bottom = frame.top + height;
    if (width <= 0 || height <= 0 || right > INT16_MAX || bottom > INT16_MAX) {
        DisposeHandle(picture);
        return;
    }
    const Rect rect{frame.top, frame.left, static_cast<int16_t>(bottom), static_cast<int16_t>(right)};
    GWorldPtr world = nullptr;
    Handle compressed = nullptr;
    ImageDescriptionHandle desc = nullptr;
    if (NewGWorld(&world, 1, &rect, nullptr, nullptr, 0) == kErrNone) {
        PixMapHandle pm = GetGWorldPixMap(world);
        LockPixels(pm);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        // DrawPicture draws into the current port, so the caller's port and device are saved here
        // and put back as soon as the picture is drawn. The erase comes first because a new
        // world's pixels are not defined; whatever the picture leaves alone then stays unset in
        // the mask.
        GetGWorld(&port, &device);
        SetGWorld(world, nullptr);
        EraseRect(&rect);
        DrawPicture(reinterpret_cast<PicHandle>(picture), &rect);
        SetGWorld(port, device);
        int32_t maxSize = 0;
        desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
        if (desc != nullptr &&
            GetMaxCompressionSize(pm, &rect, 1, kVYRippleMaskSizingQuality, kRLEType, nullptr, &maxSize) ==
                kErrNone &&
            maxSize > 0) {
            // Temporary memory is tried first and the ordinary heap second. If both fail,
            // compressed stays null and the function falls through to the shared clean-up.
            compressed = VYTempNewHandle(maxSize);
            if (compressed == nullptr) compressed = NewHandle(maxSize);
        }
        if (compressed != nullptr) {
            // The compressor gets the raw pointer *compressed, so the block must not move while it
            // runs.
            HLock(compressed);
            if (CompressImage(pm, &rect, kVYRippleMaskQuality, kRLEType, desc, *compressed) == kErrNone) {
                // The buffer was made for the worst case; the real length is the data size that
                // the compressor stored in the description. It is checked against the buffer
                // before it is used to trim it.
                const int32_t used =
                    static_cast<int32_t>(LoadBE32(reinterpret_cast<const uint8_t*>(*desc) + kIDDataSize));
                if (used > 0 && used <= maxSize) {
                    // The handle is unlocked so that it can be resized, then locked again because
                    // BandDecompress keeps a raw pointer into it while drawing. Clearing
                    // compressed hands ownership to the globals; otherwise the clean-up below
                    // would dispose of the mask just stored.
                    HUnlock(compressed);
                    SetHandleSize(compressed, used);
                    HLock(compressed);
                    g->mask = compressed;
                    g->maskRect = rect;
                    compressed = nullptr;
                }
            }
        }
    }
    if (compressed != nullptr) DisposeHandle(compressed);
    if (desc != nullptr) DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    DisposeHandle(picture);
}

// Draws one frame: choose the sprite rectangle and mask bytes from the sample, make the sprite if
// needed, then run the depth, offset and pixel steps in that order. Apart from a null parameter
// block, trouble on the way means less or nothing is drawn, and the call still returns kErrNone.
VYStatus BandDecompress(RippleGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ICMProgressProcRecord& progress = p->progressProcRecord;
    if (progress.progressProc != nullptr)
        progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    // This rectangle stands when the sample is empty, too short, or a description without a usable
    // mask.
    Rect spriteRect = DestinationAtZero(p);
    const uint8_t* maskBytes = nullptr;
    size_t maskSize = 0;
    if (IsEffectDescription(p)) {
        // The mask is built once per instance and then reused for later frames. The container can
        // be disposed of straight after BuildMask, which works on its own copy of the picture.
        if (g->mask == nullptr) {
            VYAtomContainer c = nullptr;
            if (VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) == kErrNone) {
                const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kVYRippleMaskAtom, 1, nullptr);
                if (atom != 0) BuildMask(g, c, atom, p);
                VYDisposeAtomContainer(c);
            }
        }
        if (g->mask != nullptr) {
            spriteRect = g->maskRect;
            maskBytes = reinterpret_cast<const uint8_t*>(*g->mask);
            maskSize = static_cast<size_t>(GetHandleSize(g->mask));
        }
    } else if (p->data != nullptr && p->bufferSize >= 8) {
        // A raw record starts with four big-endian 16-bit values. Bytes 00 0A 00 14 00 6E 00 DC
        // give top 10, left 20, bottom 110, right 220, a sprite 200 wide and 100 high. Exactly 8
        // bytes means no mask; anything after them is taken as mask data.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(p->data);
        spriteRect = Rect{static_cast<int16_t>(LoadBE16(b)), static_cast<int16_t>(LoadBE16(b + 2)),
                          static_cast<int16_t>(LoadBE16(b + 4)), static_cast<int16_t>(LoadBE16(b + 6))};
        if (p->bufferSize > 8) {
            maskBytes = b + 8;
            maskSize = static_cast<size_t>(p->bufferSize) - 8;
        }
    }
    // The sprite lives until Close, since it carries the frame counter and the running waves from
    // one call to the next. If it cannot be made, this frame is skipped and the next call tries
    // again.
    if (g->sprite == nullptr) g->sprite = NewRippleSprite(spriteRect);
    if (g->sprite != nullptr) {
        RippleMaskLines lines;
        const bool masked = maskBytes != nullptr && ParseRippleMask(maskBytes, maskSize, &lines);
        // A mask whose header cannot be read draws nothing rather than the whole sprite.
        const bool drawable = maskBytes == nullptr || masked;
        // Turns the destination corner into a pixel position inside the pixmap. With bounds.left
        // at -8 and dstRect.left at 32, dx is 40.
        const int32_t dx = static_cast<int32_t>(p->dstRect.left) - p->dstPixMap.bounds.left;
        const int32_t dy = static_cast<int32_t>(p->dstRect.top) - p->dstPixMap.bounds.top;
        if (drawable && InitializeDepthArrayWithACircularRipple(g->sprite, g->sprite->frameCounter) == 0) {
            // The counter moves on after the depth is computed, so it holds the number of the next
            // frame. A wave started by a hit test between bands is stamped with that number and
            // first appears at age 0.
            ++g->sprite->frameCounter;
            if (InitializePixelOffsetsFromDepth(g->sprite) == 0) {
                ComputeFromPixelDepths(g->sprite, p->dstPixMap, dx, dy, masked ? &lines : nullptr);
            }
        }
    }
    if (progress.progressProc != nullptr)
        progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
    // Asks to be called again as time passes even though the sample is unchanged; the water would
    // stand still without it.
    p->needUpdateOnTimeChange = 1;
    return kErrNone;
}

// Drawing is finished by the time BandDecompress returns, so there is no pending work to report.
VYStatus Busy(RippleGlobals*, ImageSequence) {
    return kErrNone;
}

// Allows five bytes for every 2 by 2 block of pixels, with odd sides rounded up: 321 by 240 gives
// 161 * 120 * 5 = 96600. A missing or short description leaves both sides 0, and so the size 0.
// The sample data itself is not looked at.
VYStatus GetCompressedImageSize(RippleGlobals*, ImageDescriptionHandle desc, Ptr, int32_t, ICMDataProcRecord*,
                                int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    int32_t width = 0, height = 0;
    if (desc != nullptr && *desc != nullptr && GetHandleSize(reinterpret_cast<Handle>(desc)) >= 86) {
        width = static_cast<int16_t>(LoadBE16(reinterpret_cast<const uint8_t*>(*desc) + kIDWidth));
        height = static_cast<int16_t>(LoadBE16(reinterpret_cast<const uint8_t*>(*desc) + kIDHeight));
    }
    *dataSize = ((width + 1) / 2) * ((height + 1) / 2) * 5;
    return kErrNone;
}

VYStatus HitTestData(RippleGlobals*, ImageDescriptionHandle, void*, Size, Point, Boolean* hit) {
    if (hit != nullptr) *hit = 1;
    return kErrNone;
}

// The hit flag is set wherever the point lies. The point is taken as an offset from the sprite's
// top left corner. Before the first band there is no sprite, so a click then starts no wave but
// still counts as a hit.
VYStatus HitTestDataWithFlags(RippleGlobals* g, ImageDescriptionHandle, void*, Size, Point where,
                              int32_t* hit, int32_t flags) {
    if (g->sprite != nullptr && (flags & kVYRippleHitStartsWave))
        StartRippleWave(g->sprite, where.h, where.v);
    if (hit != nullptr) *hit = 1;
    return kErrNone;
}

VYStatus GetParameterListHandle(RippleGlobals* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    return GetComponentResource(g->self, kVYEffectParameterResourceType, kRippleResourceID, description);
}

VYStatus GetParameterList(RippleGlobals* g, VYAtomContainer* description) {
    return ImageCodecGetParameterList(g->base, description);
}

// clang-format off
constexpr SelectorEntry kRippleSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecBandDecompress, BandDecompress),
    ROW(ImageCodecBusy, Busy),
    ROW(ImageCodecGetCompressedImageSize, GetCompressedImageSize),
    ROW(ImageCodecHitTestData, HitTestData),
    ROW(ImageCodecGetParameterListHandle, GetParameterListHandle),
    ROW(ImageCodecGetParameterList, GetParameterList),
    ROW(ImageCodecCreateStandardParameterDialog, EffectCreateDialogOnBase<RippleGlobals>),
    ROW(ImageCodecIsStandardParameterDialogEvent, EffectIsDialogEventOnBase<RippleGlobals>),
    ROW(ImageCodecDismissStandardParameterDialog, EffectDismissDialogOnBase<RippleGlobals>),
    ROW(ImageCodecStandardParameterDialogDoAction, EffectDialogDoActionOnBase<RippleGlobals>),
    ROW(ImageCodecHitTestDataWithFlags, HitTestDataWithFlags),
    ROW(ImageCodecValidateParameters, EffectParametersAlwaysValid<RippleGlobals>),
};
// clang-format on
constexpr SelectorRange kRippleRanges[] = {{0x25}};
// CanDo and the dispatcher both use this table, so adding a row changes what is claimed and what
// is answered together.
constexpr SelectorTable kRippleTable{kRippleSelectors, 6, kRippleRanges};

// A selector counts as supported only when its row is a plain routine; a row of another kind
// answers 0. The CanDo selector is tested separately so that it gives 1 whatever kind its own row
// has.
VYStatus CanDo(RippleGlobals*, SInt16 selector) {
    const SelectorTable::Lookup found = kRippleTable.Find(selector);
    return (found.inTable && found.routine.kind == SelectorKind::kRoutine) ||
                   selector == kComponentCanDoSelect
               ? 1
               : 0;
}

// The value 0x00400600 is the same as kVYRippleCapabilityFlags, which PreDecompress reports, so
// the two should change together.
constexpr EffectCodecInfoBytes kRippleInfo("Ripple", 1, 1, FourCC("brnk"), 0x00400600, 0x0000003F, 255, 1);

constexpr auto kRippleParameters = [] {
    ParameterResourceBytes<> b;
    // The count must match the number of Atom calls that follow.
    b.Count(4);
    b.Atom("name", 1, 0, 1).Text("str ", "Ripple");
    b.Atom("what", 1, 0, 1).Text("osty", "vrpl");
    b.Atom("srcs", 1, 0, 1).Text("long", "0");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    return b;
}();

// Both byte blocks are listed twice, under a public ID and under kRippleResourceID. GetCodecInfo
// and GetParameterListHandle ask for the second, so dropping those rows would break them.
constexpr ComponentResourceSpec kRippleResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kRippleInfo.bytes, sizeof kRippleInfo.bytes, true},
    {kCodecInfoResourceType, kRippleResourceID, kRippleInfo.bytes, sizeof kRippleInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kRippleParameters.data(),
     kRippleParameters.size, true},
    {kVYEffectParameterResourceType, kRippleResourceID, kRippleParameters.data(), kRippleParameters.size},
};

}  // namespace

constinit const ComponentRegistration kRippleEffectRegistration{
    .description = {kImageDecompressorComponentType, kRippleEffectType, kVistrelManufacturer, 0, 0},
    .entry = RippleComponentDispatch,
    .name = "Ripple",
    .info = "The picture in the destination drawn as rippling water",
    .version = kRippleEffectVersion,
    .resources = kRippleResources,
    .sourceFolder = "effects/components/ripple",
};

VYStatus RippleComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRippleTable>(params, storage);
}
