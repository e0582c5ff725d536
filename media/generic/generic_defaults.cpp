// The generic handler's defaults of the derived-handler protocol: what a call on the target
// comes back to when the derived handler passes it down.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "media/generic/generic_globals.h"
#include "media/generic/generic_routines.h"

using namespace generic;

namespace {

// The caller owns the copy. A null source succeeds with a null copy, while an empty handle gives a
// new empty handle. When memory runs out the copy is null, so the caller never sees a half-made
// one.
VYStatus CopyOfHandle(Handle src, Handle* copy) {
    *copy = nullptr;
    if (!src) return kErrNone;
    const Size size = GetHandleSize(src);
    Handle h = NewHandle(size);
    if (!h) return MemErrorOr(kErrMemFull);
    // Both blocks are addressed only now, because NewHandle may have moved the source.
    if (size > 0) std::memcpy(*h, *src, static_cast<size_t>(size));
    *copy = h;
    return kErrNone;
}

}  // namespace

namespace generic {

// ---- Defaults of the derived-handler protocol ----

VYStatus DefGetMediaInfo(G* g, Handle info) {
    // The caller keeps its handle, as only a copy is stored. The field is nulled after the
    // disposal, so a failed copy leaves no info instead of a pointer to freed memory that Close
    // would dispose again.
    DisposeHandle(g->mediaInfo);
    g->mediaInfo = nullptr;
    return CopyOfHandle(info, &g->mediaInfo);
}

VYStatus DefPutMediaInfo(G* g, Handle info) {
    if (!info) return kErrParam;
    const Size size = g->mediaInfo ? GetHandleSize(g->mediaInfo) : 0;
    // The caller's handle takes the exact size of the stored info. Without any it shrinks to zero
    // bytes and the call still succeeds.
    SetHandleSize(info, size);
    if (VYStatus err = MemError()) return err;
    if (size > 0) std::memcpy(*info, *g->mediaInfo, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus DefSetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    // Taken before the fields change, because the comparison further down needs the old answer.
    const bool opaqueBefore = TrackIsOpaque(g);
    const auto m = static_cast<UInt32>(mode);
    if (m != g->graphicsMode && g->media) BumpMediaSeed(g->media);
    // A call made inside a modifier change, as SetForceSrcCopy makes it, goes to the modifier's
    // pair and leaves the track's own pair alone.
    if (g->graphicsModeNesting == 0) {
        g->graphicsMode = m;
        if (color) g->opColor = *color;
    } else {
        g->modifierGraphicsMode = m;
        if (color) g->modifierOpColor = *color;
    }
    if (opaqueBefore != TrackIsOpaque(g)) {
        g->offscreenDirty = 1;
        ReportCompositingChanged(g);
    }
    // Set on each call, since the colour may be new even when the mode is the same.
    g->needsRedraw = 1;
    g->offscreenSample = 0;
    g->lastIdledSample = 0;
    return kErrNone;
}

VYStatus DefGetGraphicsMode(G* g, SInt32* mode, RGBColor* color) {
    // Reports the track's own pair even while a modifier overrides it, so
    // CopySettingsFromComponent does not carry a temporary mode over to another handler.
    if (mode) *mode = static_cast<SInt32>(g->graphicsMode);
    if (color) *color = g->opColor;
    return kErrNone;
}

VYStatus DefSetSoundBalance(G* g, SInt16 balance) {
    // A balance set during a modifier change is not stored, so the track's own balance is still
    // there afterwards.
    if (g->balanceNesting == 0) g->balance = balance;
    return kErrNone;
}

VYStatus DefGetSoundBalance(G* g, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = g->balance;
    return kErrNone;
}

VYStatus DefHasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    *has = 0;
    // An unknown characteristic is answered with no and no error. Has is true if any of the bits
    // it is given is set, so "vsnd" needs drawing and both of its other two bits clear.
    if (characteristic == FourCC("eyes") || characteristic == FourCC("step")) {
        *has = Has(g, kMediaHandlerCapDraws);
    } else if (characteristic == FourCC("vsnd")) {
        *has = Has(g, kMediaHandlerCapDraws) &&
               !Has(g, kMediaHandlerCapNeverFeedsVideo | kMediaHandlerCapNoModifierSource);
    } else if (characteristic == FourCC("actn") || characteristic == FourCC("nonl")) {
        OwnedAtomContainer atoms;
        if (MediaGetPropertyAtom(g->base, atoms.out()) == kErrNone && atoms) {
            auto firstByteOf = [&](VYAtomType type, Boolean* out) {
                // A missing child or a failed copy leaves the answer as it stands, so absent atoms
                // mean no.
                VYAtom child = VYFindChildByIndex(atoms.get(), kParentAtomIsContainer, type, 1, nullptr);
                if (!child) return;
                UInt8 byte = 0;
                if (VYCopyAtomDataToPtr(atoms.get(), child, true, 1, &byte, nullptr) == kErrNone) *out = byte;
            };
            if (characteristic == FourCC("nonl")) firstByteOf(FourCC("nonl"), has);
            firstByteOf(105, has);
        }
    }
    return kErrNone;
}

VYStatus DefGetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    Str255 language{};
    if (actualLanguage && GetComponentIndString(g->self, language, kGenericStringListID, 1) == kErrNone) {
        SInt32 value = 0;
        // The string has its length in byte 0 and its text from byte 1. Digits are gathered until
        // the first other character, so "12" gives 1 * 10 + 2 = 12.
        for (int i = 1; i <= language[0] && language[i] >= '0' && language[i] <= '9'; ++i)
            value = value * 10 + (language[i] - '0');
        *actualLanguage = value;
    }
    if (name) return GetComponentIndString(g->self, name, kGenericStringListID, 2);
    return kErrNone;
}

// The clip handed to the target is a copy the target owns; without a derived handler that takes
// it, it ends here.
VYStatus DefSetClip(G*, RgnHandle clip) {
    DisposeRgn(clip);
    return kErrNone;
}

VYStatus DefSetGWorlds(G* g, CGrafPtr port, GDHandle device, GWorldPtr offscreen, GDHandle offDevice) {
    // An offscreen world takes precedence and goes with its own device; the port is used only
    // without one.
    if (offscreen) return MediaSetGWorld(g->target, offscreen, offDevice);
    return MediaSetGWorld(g->target, port, device);
}

VYStatus DefFixSampleDescription(G* g, SInt32 index, Handle description) {
    // Sent to the target so that a derived handler's own version runs. An instance that is its own
    // target arrives at SetSampleDescription, which informs the base.
    return MediaSetSampleDescription(g->target, index, description);
}

VYStatus DefGetEffectiveVolume(G* g, SInt16* volume) {
    if (!volume) return kErrParam;
    // Full volume is reported as 256: a volume of 255 with a modifier of 0x100 gives 255 * 256 /
    // 256 = 255 and is raised, while 254 stays 254.
    const SInt16 v = EffectiveVolume(g);
    *volume = v == 255 ? 256 : v;
    return kErrNone;
}

VYStatus DefGetEffectiveSoundBalance(G* g, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = EffectiveBalance(g);
    return kErrNone;
}

// This is the value GetLoadState starts from, so a target without loading of its own does not hold
// back a base state at or below it.
VYStatus DefGetMediaLoadState(G*, SInt32* state) {
    if (!state) return kErrParam;
    *state = 100000;
    return kErrNone;
}

}  // namespace generic
