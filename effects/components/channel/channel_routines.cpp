// The channel effect: open and close, Setup, Begin (binding destination and sources, reading the four
// selectors) and the pixel loop.
#include <array>
#include <cstring>

#include "effects/components/channel/channel_kernels.h"
#include "effects/components/channel/channel_routines.h"
#include "effects/framework/effect_kit.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace {

constexpr Size kPixelTypeListBytes = 132;
// 15.0 in 16.16 fixed point, the rate ChannelGetSpeed reports.
constexpr Fixed kChannelSpeed = 15 << 16;

struct Tables {
    std::array<uint8_t, 256> identity;
    std::array<uint8_t, 256> inversion;
};

// Reads the selector of one 'chan' atom: its 'data' child count, else its 4-byte data; the default when
// it has neither.
int32_t ReadSelector(VYAtomContainer c, VYAtomID id, int32_t otherwise) {
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, kChannelParameterAtom, id, nullptr);
    if (atom == 0) return otherwise;
    const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
    if (children > 0) return children;
    // The stored value is big-endian, so it is copied out as bytes and assembled by LoadBE32
    // whatever the processor's order.
    uint8_t bytes[4];
    if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone)
        return static_cast<int32_t>(LoadBE32(bytes));
    return otherwise;
}

void LoadSelectors(ChannelGlobals* g, const CodecDecompressParams* p) {
    // The defaults go in first so that they stand when there is no parameter data or the container
    // cannot be made.
    for (int i = 0; i < 4; ++i)
        g->selectors[i] = kChannelDefaultSelectors[i];
    VYAtomContainer c = nullptr;
    if (p->data != nullptr && p->bufferSize > 0 &&
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) == kErrNone) {
        // Array index i belongs to atom ID i + 1: alpha 1, red 2, green 3, blue 4.
        for (int i = 0; i < 4; ++i)
            g->selectors[i] = ReadSelector(c, i + 1, kChannelDefaultSelectors[i]);
        VYDisposeAtomContainer(c);
    }
    // Set even when only defaults were found, so the data is not parsed again until the frame
    // number or the virtual duration changes.
    g->parametersLoaded = 1;
}

}  // namespace

// Returns a table of 256 entries that stays valid for the life of the process, so callers may keep
// the pointer. The identity table lets the pixel loop treat plain and inverted channels alike,
// without a branch per byte.
const uint8_t* ChannelTable(bool inverted) {
    // Built once, on first use, whichever thread comes first (the language guards the initialisation).
    static const Tables tables = [] {
        Tables t{};
        for (int i = 0; i < 256; ++i) {
            t.identity[i] = static_cast<uint8_t>(i);
            t.inversion[i] = static_cast<uint8_t>(255 - i);
        }
        return t;
    }();
    return inverted ? tables.inversion.data() : tables.identity.data();
}

VYStatus ChannelOpen(ChannelGlobals*, ComponentInstance self) {
    ChannelGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The instance starts out as its own target; source format requests in ChannelBegin go through
    // this field.
    g->self = g->target = self;
    g->pixelTypes = NewHandleClear(kPixelTypeListBytes);
    if (g->pixelTypes == nullptr) return MemErrorOr(kErrMemFull);
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType, &g->base))
        return err;
    // The base component is told that this instance is its target, which needs the base to be open
    // already.
    CallComponentTarget(g->base, self);
    ComponentDescription cd{};
    return GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
}

// The handle is held by the globals, so it goes before they are passed to EffectClose. Null
// globals give success.
VYStatus ChannelClose(ChannelGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeHandle(g->pixelTypes);
    g->pixelTypes = nullptr;
    return EffectClose(g, self);
}

VYStatus ChannelVersion(ChannelGlobals*) {
    return static_cast<VYStatus>(kChannelEffectVersion);
}

VYStatus ChannelTarget(ChannelGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus ChannelGetCodecInfo(ChannelGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kChannelCodecInfoID, info);
}

VYStatus ChannelGetSpeed(ChannelGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kChannelSpeed);
}

VYStatus ChannelSetup(ChannelGlobals* g, CodecDecompressParams* p) {
    auto* types = reinterpret_cast<OSType*>(*g->pixelTypes);
    // 32 is the only format offered, with 0 ending the list; ChannelRenderFrame draws into no
    // other.
    types[0] = 32;
    types[1] = 0;
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->pixelTypes);
    if (p->capabilities != nullptr) {
        p->capabilities->wantedPixelSize = 0;
        p->capabilities->flags |= 1;
    }
    // This size is what ChannelBegin requests from the sources and what ChannelRenderFrame checks
    // their rows against, so Setup has to run before both.
    g->width = p->dstRect.right - p->dstRect.left;
    g->height = p->dstRect.bottom - p->dstRect.top;
    return kErrNone;
}

VYStatus ChannelBegin(ChannelGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    // Step 1: only a frame begun while no other is in flight is drawn asynchronously.
    if (g->framesInFlight < 1) {
        ++g->framesInFlight;
        frame->doAsync = 1;
    }
    VYStatus status = kErrNone;
    // Step 2: the destination.
    if (EffectDestinationChanged(p)) {
        // A new destination may have another format, so the remembered seed is dropped and step 3
        // compares against 0 instead of the seed of the sources bound before.
        g->lastSourceSeed = 0;
        g->destinationRowBytes = p->dstPixMap.rowBytes;
        Ptr at = nullptr;
        status = EffectDestinationPointer(p->dstPixMap, p->dstRect, &at);
        // The pointer is replaced only on success; a failure is kept in status and returned
        // further down.
        if (status == kErrNone) g->destination = at;
        g->destinationFormat = EffectPixelFormatOf(p->dstPixMap);
    }
    // Step 3: the sources, in the destination's format and size.
    if (EffectSourcesChanged(p, g->lastSourceSeed) && frame->source != nullptr) {
        if (status != kErrNone) {
            --g->framesInFlight;
            return status;
        }
        EffectSourceRecord* r = frame->source;
        // The records form a linked list, the first for source A and the second for B; further
        // ones are ignored.
        for (int i = 0; i < 2 && r != nullptr; ++i, r = r->next) {
            if (VYStatus err = EffectRequestSourceFormat(g->target, r, g->destinationFormat, g->width, g->height)) {
                --g->framesInFlight;
                return err;
            }
            // Only the source is bound here. Its data pointer is fetched when the frame is
            // rendered.
            g->sources[i].source = EffectRawSource(r);
        }
        // Recorded only after each request has succeeded, so an early return leaves the old seed
        // in place for the next Begin to compare.
        g->lastSourceSeed = p->majorSourceChangeSeed;
    }
    // Step 4: the selectors, once per frame number and virtual duration.
    if (frame->frameNumber != g->lastFrameNumber || frame->virtualDuration != g->lastVirtualDuration) {
        g->parametersLoaded = 0;
        g->lastFrameNumber = frame->frameNumber;
        g->lastVirtualDuration = frame->virtualDuration;
    }
    // Must follow step 4, which clears the flag for a new frame number or duration.
    if (!g->parametersLoaded) LoadSelectors(g, p);
    // Step 5: the output changes with the sources, not with time.
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    if (status == kErrNone) return kErrNone;
    --g->framesInFlight;
    return status;
}

// Resolves both sources' current data, checks that drawing is possible and runs the kernel. A
// frame that cannot be drawn leaves the destination as it is and still returns success.
VYStatus ChannelRenderFrame(ChannelGlobals* g, EffectFrameRecord*) {
    const int32_t width = g->width;
    const int32_t height = g->height;
    bool present[2] = {false, false};
    bool shortSource = false;
    for (int i = 0; i < 2; ++i) {
        ChannelSourceSlot& s = g->sources[i];
        // An unbound slot is no error: it stays absent, and the kernel reads zero bytes for it.
        if (s.source == nullptr) continue;
        s.data = static_cast<Ptr>(s.source->dataPtr);
        // The row length is derived from the total size: 1228800 bytes over 480 rows gives 2560,
        // exactly 640 pixels of 4 bytes. The height test avoids a division by zero.
        s.rowBytes = height >= 1 ? s.source->dataSize / height : 0;
        present[i] = s.data != nullptr;
        // A source shorter than the rectangle is not read past its end.
        if (present[i] && (width < 1 || int64_t{s.rowBytes} < int64_t{width} * 4)) shortSource = true;
    }
    // One source with rows too short stops the whole frame from being drawn, not just the channels
    // taken from it.
    const bool draws = g->destinationFormat == 32 && g->destination != nullptr && height >= 1 && width >= 1 &&
                       !shortSource;
    if (draws) {
        ChannelDrawJob job{};
        for (int i = 0; i < 2; ++i) {
            // The slot's own pointer may be left from an earlier frame, so presence is decided by
            // the flag computed above.
            job.source[i] = present[i] ? reinterpret_cast<const uint8_t*>(g->sources[i].data) : nullptr;
            job.sourceRowBytes[i] = g->sources[i].rowBytes;
        }
        job.destination = reinterpret_cast<uint8_t*>(g->destination);
        job.destinationRowBytes = g->destinationRowBytes;
        job.width = width;
        job.height = height;
        for (int c = 0; c < 4; ++c) job.selectors[c] = g->selectors[c];
        ChannelDraw(job);
    }
    --g->framesInFlight;
    return kErrNone;
}

VYStatus ChannelCancel(ChannelGlobals* g, EffectFrameRecord*) {
    --g->framesInFlight;
    return kErrNone;
}
