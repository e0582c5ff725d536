// What every effect on the base effect component ('imdc'/'geff') does the same way: the instance
// record's head, Open, Close, Target, CanDo, GetCodecInfo from the effect's own 'cdci' resource, the speed
// answer, the rule of when to bind destination and sources again, the request for a source in the
// destination's format, the destination pointer of a rectangle, and a fixed pool of per-frame records.
//
// An effect's record begins with its head, in this order:
//
//     struct FooGlobals {
//         ComponentInstance self;     // own instance
//         ComponentInstance target;   // who hears the calls the effect makes on itself (self until Target)
//         ComponentInstance base;     // the base effect instance
//         ComponentInstance blitter;  // only in effects that render through a blitter
//         ...
//     };
//
// The effect's table lists what it answers; every other selector goes to the base effect instance, which
// answers the codec calls, runs the band calls and turns them into the effect protocol (Setup, Begin,
// RenderFrame, Cancel) on the effect.
#pragma once

#include <cstdint>

#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kBaseEffectSubType = FourCC("geff");
inline constexpr OSType kBlitterComponentType = FourCC("blit");

// Statuses of the effect protocol.
inline constexpr VYStatus kErrEffectNoFrameRecord = -8975;   // no free per-frame record
inline constexpr VYStatus kErrEffectNotImplemented = -8962;  // the base asked for what the effect must do
inline constexpr VYStatus kErrEffectBadPixelSize = -1;       // a destination of neither 16 nor 32 bits

// The condition flags that report a changed destination: new depth, colour table, destination.
inline constexpr int32_t kVYEffectDestinationConditions = 0xA1C;

inline constexpr Fixed kVYDefaultEffectSpeed = 30 << 16;

// Open: a cleared record as the instance storage, own instance and target the opening instance, the base
// effect component opened into base and, with a blitter subtype, the blitter into blitter; the effect is
// made the target of both. A failing step returns its status (the host then calls Close).
VYStatus EffectOpenParts(ComponentInstance self, ComponentInstance* base, ComponentInstance* blitter,
                         OSType blitterSubType);

template <class G>
VYStatus EffectOpen(ComponentInstance self, G** out, OSType blitterSubType = 0) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    *out = g;
    g->self = g->target = self;
    if constexpr (requires { g->blitter; })
        return EffectOpenParts(self, &g->base, &g->blitter, blitterSubType);
    else
        return EffectOpenParts(self, &g->base, nullptr, 0);
}

// Close: the blitter and the base closed and the record freed (what else the effect owns it disposes of
// first). A null record passes.
template <class G>
VYStatus EffectClose(G* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if constexpr (requires { g->blitter; }) {
        CloseComponent(g->blitter);
        g->blitter = nullptr;
    }
    CloseComponent(g->base);
    g->base = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// Target: kept, and made the target of the base and of the blitter.
template <class G>
VYStatus EffectTarget(G* g, ComponentInstance newTarget) {
    g->target = newTarget != nullptr ? newTarget : g->self;
    if (g->base != nullptr) CallComponentTarget(g->base, g->target);
    if constexpr (requires { g->blitter; })
        if (g->blitter != nullptr) CallComponentTarget(g->blitter, g->target);
    return kErrNone;
}

// CanDo: 1 for a selector the effect's own table answers with a routine or accepts, else the base's answer
// (0 without a base).
template <const SelectorTable& Table, class G>
VYStatus EffectCanDo(G* g, SInt16 selector) {
    const SelectorTable::Lookup found = Table.Find(selector);
    if (found.inTable &&
        (found.routine.kind == SelectorKind::kRoutine || found.routine.kind == SelectorKind::kAccept))
        return 1;
    if (selector == kComponentCanDoSelect) return 1;
    if (g == nullptr || g->base == nullptr) return 0;
    return CallComponentCanDo(g->base, selector);
}

// The standard parameter dialog calls of an effect whose own table answers every selector (a self-drawing
// effect that does not fall through to the base): passed on to the base effect instance. Parameters are
// always valid (no error text).
template <class G>
VYStatus EffectCreateDialogOnBase(G* g, VYAtomContainer description, VYAtomContainer parameters, uint32_t options,
                                  DialogRef existing, int16_t item, VYParameterDialog* created) {
    return ImageCodecCreateStandardParameterDialog(g->base, description, parameters, options, existing, item,
                                                   created);
}
template <class G>
VYStatus EffectIsDialogEventOnBase(G* g, EventRecord* event, VYParameterDialog dialog) {
    return ImageCodecIsStandardParameterDialogEvent(g->base, event, dialog);
}
template <class G>
VYStatus EffectDismissDialogOnBase(G* g, VYParameterDialog dialog) {
    return ImageCodecDismissStandardParameterDialog(g->base, dialog);
}
template <class G>
VYStatus EffectDialogDoActionOnBase(G* g, VYParameterDialog dialog, int32_t action, void* params) {
    return ImageCodecStandardParameterDialogDoAction(g->base, dialog, action, params);
}
template <class G>
VYStatus EffectParametersAlwaysValid(G*, VYAtomContainer, int32_t, StringPtr error) {
    if (error != nullptr) error[0] = 0;
    return kErrNone;
}

// GetCodecInfo: the first 72 bytes of the component's own 'cdci' resource `id`. kErrParam for a null
// record or a resource shorter than the record; the resource manager's errors are returned.
VYStatus EffectGetCodecInfo(ComponentInstance self, SInt16 id, CodecInfo* info);

// EffectGetSpeed: the speed stored when the pointer is not null.
inline VYStatus EffectGetSpeedAnswer(Fixed* fps, Fixed speed = kVYDefaultEffectSpeed) {
    if (fps != nullptr) *fps = speed;
    return kErrNone;
}

// Binding. The destination is bound again when the condition flags report a change; the sources when the
// major source-change seed (its low 16 bits, which an effect keeps) differs from the one last bound with:
// the base changes the seed whenever it has rebuilt the source records, so a record pointer kept from an
// earlier binding is never used after a rebuild.
inline bool EffectDestinationChanged(const CodecDecompressParams* p) {
    return (p->conditionFlags & kVYEffectDestinationConditions) != 0;
}
inline bool EffectSourcesChanged(const CodecDecompressParams* p, uint16_t lastSeed) {
    return p->majorSourceChangeSeed != lastSeed;
}

// The destination's format: the pixel map's format, or its pixel size when that is 0.
inline OSType EffectPixelFormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// The address of the rectangle's top-left pixel in a 16- or 32-bit pixel map; kErrEffectBadPixelSize for
// any other pixel size (nothing stored).
VYStatus EffectDestinationPointer(const PixMap& pm, const Rect& r, Ptr* out);

// Asks, through the target, for a source in `format` (a pixel format code, or a depth below 0x100) at
// width x height, unless the record is a raw source whose description is that already. The description
// asked for is a cleared 86-byte one (a four-char format as its compression type with that format's pixel
// size as depth, else 'raw ' of that depth; colour-table ID -1), disposed of after the call. The request's
// status is returned.
VYStatus EffectRequestSourceFormat(ComponentInstance target, EffectSourceRecord* source, OSType format,
                                   int32_t width, int32_t height);

// The raw source of a record (null for a nested effect's record or a record without source).
inline CDSequenceDataSource* EffectRawSource(const EffectSourceRecord* r) {
    return r != nullptr && r->effectType == 0 ? static_cast<CDSequenceDataSource*>(r->source) : nullptr;
}

// A fixed pool of per-frame records, kept in the instance record: Begin takes one (none free:
// kErrEffectNoFrameRecord) and puts it on the in-flight queue, RenderFrame and Cancel take it off and give
// it back. Frames are queued ahead, so several may be in flight; their order is the base's.
template <class T, int N>
struct EffectFramePool {
    T records[N]{};
    bool used[N]{};
    int inFlight = 0;

    VYStatus Take(T** out) {
        for (int i = 0; i < N; ++i) {
            if (!used[i]) {
                used[i] = true;
                records[i] = T{};
                ++inFlight;
                *out = &records[i];
                return kErrNone;
            }
        }
        *out = nullptr;
        return kErrEffectNoFrameRecord;
    }
    // A record not from this pool, or already given back, is ignored.
    void GiveBack(const void* record) {
        for (int i = 0; i < N; ++i) {
            if (used[i] && &records[i] == record) {
                used[i] = false;
                --inFlight;
                return;
            }
        }
    }
};

// Statuses of the base effect component.
inline constexpr VYStatus kErrEffectNoSourceList = -2060;    // no data-source list, or no effect description
inline constexpr VYStatus kErrEffectSourceNotFound = -2061;  // a named source the list lacks, a missing 'src '
inline constexpr VYStatus kErrEffectSourceEmpty = -2149;     // a source with neither description nor queue
inline constexpr VYStatus kErrEffectNoFreeSlot = -203;       // all source-list slots in use
inline constexpr VYStatus kErrEffectDialogEventUnknown = -2053;
// Reading 4 bytes of a 'src ' atom that holds atoms: a nested effect.
inline constexpr VYStatus kErrEffectAtomHoldsChildren = -2102;

// The codec information record of an effect, built at compile time (big-endian, 72 bytes).
struct EffectCodecInfoBytes {
    uint8_t bytes[72]{};
    constexpr EffectCodecInfoBytes(const char* name, uint16_t version, uint16_t revision, uint32_t vendor,
                                   uint32_t decompressFlags, uint32_t formatFlags, uint8_t decompressAccuracy,
                                   uint16_t decompressSpeed) {
        size_t n = 0;
        while (name[n] != 0 && n < 31) {
            bytes[1 + n] = static_cast<uint8_t>(name[n]);
            ++n;
        }
        bytes[0] = static_cast<uint8_t>(n);
        Be16(32, version);
        Be16(34, revision);
        Be32(36, vendor);
        Be32(40, decompressFlags);
        Be32(48, formatFlags);
        bytes[53] = decompressAccuracy;
        Be16(56, decompressSpeed);
        Be16(60, 1);  // minimum height
        Be16(62, 1);  // minimum width
    }
    constexpr void Be16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<uint8_t>(v);
    }
    constexpr void Be32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
};
