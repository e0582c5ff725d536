// The SMPTE wipe effect: its table, resources, registrations and routines.
#include "effects/components/smpte/smpte_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/timerecord.h"
#include "host/icm/image_description.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/maskblitter_glue.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/interfaces/smpteeffect_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

using G = SMPTEGlobals;

// Image description extension in which ReadFields looks for the field count and, in the byte after
// it, the field order.
constexpr OSType kFieldExtension = FourCC("fiel");
constexpr OSType kPathCodecSubType = FourCC("path");  // the vector path codec ('imdc')
// Floor of the path buffer: Open allocates exactly this much and GrowPathBuffer never asks for
// less, so g->pathBuffer is non-null from a successful Open until Close.
constexpr size_t kLeastPathBytes = 12000;
// Floor of the work buffer's point count. CellPoints also answers it for an empty area or a repeat
// count of zero or less, so Begin still sets up a valid buffer when there is nothing to draw.
constexpr size_t kLeastWorkPoints = 120;

// The tween records go before the globals they were created from. Clearing parametersLoaded makes
// the next Begin read the effect's parameters again; chosenCode is left alone, so a random choice
// survives.
void DisposeParameters(G* g) {
    DisposeTweenRecord(&g->progress);
    DisposeTweenRecord(&g->borderWidth);
    DisposeTweenRecord(&g->borderColor);
    DisposeTweenRecord(&g->horizontal);
    DisposeTweenRecord(&g->vertical);
    DisposeTweenGlobals(&g->tweens);
    g->parametersLoaded = 0;
}

// The storage argument is unused because no globals exist yet: EffectOpen makes them. The path
// codec opened here serves every wipe of the instance and is closed only in Close.
VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g, kVYMaskBlitterSubType)) return err;
    // The random choice's seed: the tick count through the C library's generator, unless a debug key
    // fixes it (so a random wipe repeats).
    srand(TickCount());
    // RandomWipe and DrawAWipe receive the seed by address, so it is running state of the instance
    // and not a constant.
    g->seed = static_cast<uint32_t>(rand());
    char text[32];
    if (VYDebugKeysGetString(kSMPTERandomSeedSection, kSMPTERandomSeedKey, "", text, sizeof text))
        g->seed =
            static_cast<uint32_t>(VYDebugKeysGetInteger(kSMPTERandomSeedSection, kSMPTERandomSeedKey, 0));
    if (VYStatus err =
            OpenADefaultComponent(kImageDecompressorComponentType, kPathCodecSubType, &g->pathCodec))
        return err;
    // Chains the fixed array of frame records into the free list, with the last one ending in
    // null. Begin takes from the head and GiveBack puts back at the head, so no record is
    // allocated while frames run.
    for (int i = 0; i < kSMPTEFramesInFlight; ++i)
        g->frames[i].nextFree = i + 1 < kSMPTEFramesInFlight ? &g->frames[i + 1] : nullptr;
    g->freeList = &g->frames[0];
    g->pathBuffer = NewPtrClear(static_cast<Size>(kLeastPathBytes));
    return g->pathBuffer != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

// Accepts null storage, which leaves nothing to release. Pointers are nulled as they are freed,
// and EffectClose comes last because the steps before it still use g.
VYStatus Close(G* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The table is locked while a frame may be using it, so the lock is released before the table
    // is disposed.
    if (g->remap != nullptr && g->remapLocked) LockRemapTable(g->remap, false);
    DisposeRemapTable(g->remap);
    g->remap = nullptr;
    // The work buffer is torn down through the path codec, so this has to happen before
    // CloseComponent below.
    if (g->workBuffer != nullptr && g->pathCodec != nullptr)
        CurveDrawPathTeardown(g->pathCodec, g->workBuffer);
    g->workBuffer = nullptr;
    DisposeParameters(g);
    CloseComponent(g->pathCodec);
    g->pathCodec = nullptr;
    DisposePtr(g->pathBuffer);
    g->pathBuffer = nullptr;
    return EffectClose(g, self);
}

// Declared ahead because the selector table needs this function while its body needs the finished
// table.
VYStatus CanDo(G* g, SInt16 selector);

VYStatus Version(G*) {
    return static_cast<VYStatus>(kSMPTEEffectVersion);
}

VYStatus Target(G* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(G* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return EffectGetCodecInfo(g->self, kSMPTECodecInfoID, info);
}

VYStatus GetParameterListHandle(G* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    *description = nullptr;
    // One set of routines serves four registrations, so the instance asks for its own subtype to
    // learn which wipe range to describe. A subtype other than edge, shape or matrix gets the list
    // with all wipes.
    ComponentDescription own{};
    if (VYStatus err = GetComponentInfo(g->self, &own, nullptr, nullptr, nullptr)) return err;
    const SInt16 id = own.componentSubType == kSMPTEEdgeWipesSubType     ? kSMPTEEdgeParametersID
                      : own.componentSubType == kSMPTEShapeWipesSubType  ? kSMPTEShapeParametersID
                      : own.componentSubType == kSMPTEMatrixWipesSubType ? kSMPTEMatrixParametersID
                                                                         : kSMPTEAllParametersID;
    return GetComponentResource(g->self, kVYEffectParameterResourceType, id, description);
}

// The points the largest wipe of the area's cells can hold, for h × v repeats (the last column and row
// take the remainders).
size_t CellPoints(const Rect& area, int32_t h, int32_t v) {
    const int32_t w = area.right - area.left, ht = area.bottom - area.top;
    if (w <= 0 || ht <= 0 || h <= 0 || v <= 0) return kLeastWorkPoints;
    // Holds the repeats to one cell per pixel, as WipePass does; more would make the divisions
    // below give cells of zero width or height.
    h = std::min(h, w);
    v = std::min(v, ht);
    size_t most = kLeastWorkPoints;
    // Cells come in at most two widths and two heights, so four sizes cover them all. With w = 100
    // and h = 3 the widths are 33 and 33 + 1 = 34, the same split WipePass makes when its last
    // column runs to the area's edge.
    for (const int32_t cw : {w / h, w / h + w % h}) {
        for (const int32_t ch : {ht / v, ht / v + ht % v}) {
            const Rect cell{0, 0, static_cast<int16_t>(ch), static_cast<int16_t>(cw)};
            most = std::max(most, WipeMaxPoints(&cell));
        }
    }
    return most;
}

// Makes the path buffer hold `points` (it only grows).
bool GrowPathBuffer(G* g, size_t points) {
    // The size is the larger of the floor and what the points need, so a small wipe after a large
    // one keeps the large buffer.
    const size_t need = std::max(kLeastPathBytes, WipePathBytesFor(points));
    if (g->pathBuffer != nullptr && static_cast<size_t>(GetPtrSize(g->pathBuffer)) >= need) return true;
    // The new buffer is made before the old one is freed: on failure the old buffer stays in place
    // and usable. The old contents are not copied, so nothing may rely on path data across a call.
    Ptr made = NewPtrClear(static_cast<Size>(need));
    if (made == nullptr) return false;
    DisposePtr(g->pathBuffer);
    g->pathBuffer = made;
    return true;
}

// The remap table of an indexed destination, brought up to date and locked.
VYStatus RefreshRemap(G* g) {
    // A lock left from an earlier frame is released first, so the update never works on a table
    // this instance holds locked.
    if (g->remap != nullptr && g->remapLocked) {
        LockRemapTable(g->remap, false);
        g->remapLocked = 0;
    }
    // A failed update drops the table altogether, so no later border is matched through colours of
    // a previous destination.
    if (VYStatus err = UpdateRemapTable(nullptr, nullptr, &g->remap, 0, nullptr)) {
        DisposeRemapTable(g->remap);
        g->remap = nullptr;
        return err;
    }
    // A failed lock is not reported as an error. remapLocked stays 0, and WipePass then passes no
    // inverse table to the drawing.
    if (LockRemapTable(g->remap, true) == kErrNone) g->remapLocked = 1;
    return kErrNone;
}

// A 'wpID' or 'soft' atom: the count of its 'data' children, else its 4 bytes; `fallback` when neither.
int32_t ReadCountOrLong(const CodecDecompressParams* p, OSType type, int32_t fallback) {
    // Missing or empty effect data, or bytes that do not open as an atom container, give the
    // fallback without an error.
    VYAtomContainer c = nullptr;
    if (p->data == nullptr || p->bufferSize <= 0 ||
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return fallback;
    int32_t value = fallback;
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (atom != 0) {
        // The children win over the atom's own bytes: an atom with three 'data' children reads as
        // 3. Without children its four bytes are taken as a big-endian number, so 00 00 00 65
        // reads as 101.
        const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
        uint8_t bytes[4];
        if (children > 0)
            value = children;
        else if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) == kErrNone)
            value = static_cast<int32_t>(LoadBE32(bytes));
    }
    VYDisposeAtomContainer(c);
    return value;
}

// Field count, order and offset from the first source's 'fiel' extension.
void ReadFields(G* g, const EffectFrameRecord* frame) {
    // Starts from one field, so each early return below leaves the source treated as progressive.
    g->fieldCount = 1;
    const EffectSourceRecord* first = frame->source;
    const CDSequenceDataSource* raw = EffectRawSource(first);
    if (raw == nullptr) return;
    // The description of the original data is preferred, and the current one is used only when
    // there is no original.
    ImageDescriptionHandle desc =
        raw->originalDataDescription != nullptr ? raw->originalDataDescription : raw->dataDescription;
    if (desc == nullptr) return;
    Handle extension = nullptr;
    // Two bytes are needed, the count and the order, so a shorter extension is ignored.
    if (GetImageDescriptionExtension(desc, &extension, kFieldExtension, 1) == kErrNone &&
        extension != nullptr && GetHandleSize(extension) >= 2) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(*extension);
        g->fieldCount = bytes[0];
        if (g->fieldCount == 2) {
            // The second field is taken to lie half a frame after the first: a frame of 20 units
            // gives an offset of 10, still in the source's own time scale. Begin converts it to
            // the frame's scale.
            g->fieldOffset = first->lastFrameDuration / 2;
            g->fieldTimeScale = first->lastFrameTimeScale;
            if (bytes[1] == 1 || bytes[1] == 5)
                g->fieldOrder = kSMPTEFirstFieldEarlier;
            else if (bytes[1] == 2 || bytes[1] == 6)
                g->fieldOrder = kSMPTESecondFieldEarlier;
            else
                g->fieldCount = 1;
        }
    }
    // The extension handle belongs to this function once returned, so it is disposed on every path
    // that reaches here.
    DisposeHandle(extension);
    // Any count other than 2 becomes 1; Begin and WipePass know only whole frames and pairs of
    // fields.
    if (g->fieldCount != 2) g->fieldCount = 1;
}

// The three blitter calls run in order, each only if the one before succeeded, and g->mask ends up
// describing the buffer RenderFrame draws the wipe into. The border probe below runs whatever they
// returned.
VYStatus Setup(G* g, CodecDecompressParams* p) {
    VYStatus err = BlitterPreflight(g->blitter, p);
    if (err == kErrNone) err = MaskBlitterCreateBuffer(g->blitter);
    if (err == kErrNone) err = MaskBlitterGetPixMap(g->blitter, &g->mask);
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    // The probe builds a temporary width record with an arbitrary duration of 100, as only its
    // existence and its value matter here, not its timing. The instance's parameters are disposed
    // first because g->tweens is initialized anew.
    if (p->data != nullptr && reinterpret_cast<uintptr_t>(p->data) != 0xFFFFFFFFu) {
        // Whether a border may be drawn: a 'widt' that is animated or not 0.
        DisposeParameters(g);
        EffectTweenRecord width{};
        VYStatus probe = InitializeTweenGlobals(&g->tweens, p);
        if (probe == kErrNone)
            probe = CreateTweenRecord(&g->tweens, &width, kSMPTEBorderWidthAtom, 1, 4, kTweenTypeFixed, 0, 0,
                                      100);
        // A probe that failed counts as a possible border, so the capability errs on the side of
        // being announced.
        if ((probe != kErrNone || width.tween != nullptr || TweenRecordValue32(width) != 0) &&
            p->capabilities != nullptr)
            p->capabilities->flags |= kSMPTEBorderCapability;
        DisposeTweenRecord(&width);
        // Leaves parametersLoaded at 0, so the first Begin after Setup builds the real records
        // with the frame's own duration.
        DisposeParameters(g);
    }
    return err;
}

// The colour as a pixel of the destination (at 8 bits or fewer the nearest colour of its table, or of
// the current device without one), repeated to fill 32 bits.
uint32_t BorderPixel(const uint8_t* rgb, int32_t pixelSize, CTabHandle table) {
    // The six bytes are three 16-bit channels in native order, copied out so that rgb needs no
    // particular alignment.
    uint16_t channel[3];
    std::memcpy(channel, rgb, sizeof channel);
    const uint16_t r = channel[0], gr = channel[1], b = channel[2];
    uint32_t v;
    if (pixelSize >= 24) {
        // Keeps the top 8 bits of each channel under an opaque top byte: full red, 0xFFFF 0 0,
        // becomes 0xFFFF0000.
        v = 0xFF000000u | static_cast<uint32_t>(r >> 8) << 16 | static_cast<uint32_t>(gr >> 8) << 8 |
            (b >> 8);
    } else if (pixelSize == 16) {
        // Keeps the top 5 bits of each channel with the high bit set: full red becomes 0x8000 | 31
        // << 10 = 0xFC00.
        v = 0x8000u | static_cast<uint32_t>(r >> 11) << 10 | static_cast<uint32_t>(gr >> 11) << 5 | (b >> 11);
    } else if (table != nullptr && *table != nullptr) {
        const ColorTable& t = **table;
        // ctSize holds the last index, hence the + 1. The second limit keeps the index inside the
        // pixel: at 4 bits no entry past 15 is considered.
        const int32_t entries = std::min<int32_t>(t.ctSize + 1, 1 << pixelSize);
        int64_t best = INT64_MAX;
        v = 0;
        for (int32_t i = 0; i < entries; ++i) {
            // 64 bits are needed: one channel can differ by 65535, whose square alone is over four
            // thousand million, and three of those are added.
            const int64_t dr = int64_t{t.ctTable[i].rgb.red} - r, dg = int64_t{t.ctTable[i].rgb.green} - gr,
                          db = int64_t{t.ctTable[i].rgb.blue} - b;
            const int64_t d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index among equally near colours.
            if (d < best) best = d, v = static_cast<uint32_t>(i);
        }
    } else {
        const RGBColor c{r, gr, b};
        v = static_cast<uint32_t>(Color2Index(&c)) & ((1u << pixelSize) - 1);
    }
    // Doubles the filled width each turn: at 8 bits 0x12 becomes 0x1212 and then 0x12121212. At 24
    // bits the one turn only ORs into the top byte, which is 0xFF already, and at 32 bits the loop
    // does not run.
    for (int32_t shift = pixelSize; shift > 0 && shift < 32; shift *= 2)
        v |= v << shift;
    return v;
}

// Gathers everything RenderFrame will need into a frame record. The record is only looked at here
// and leaves the free list near the end, so an early error return leaves the list intact;
// RenderFrame and Cancel then ignore the frame because it is not in flight.
VYStatus Begin(G* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    WipeFrameRecord* f = g->freeList;
    if (f == nullptr) return kErrEffectNoFrameRecord;
    frame->refCon = f;
    frame->doAsync = 1;
    if (EffectDestinationChanged(p)) {
        // Forgets the remembered source seed, so the source check below does not rely on sources
        // bound for the old destination.
        g->lastSourceSeed = 0;
        if (VYStatus err = BlitterSetDest(g->blitter, &p->dstPixMap, &p->dstRect)) return err;
        if (p->dstPixMap.pixelSize <= 8)
            if (VYStatus err = RefreshRemap(g)) return err;
        if (p->matrix != nullptr) {
            g->matrix = *p->matrix;
            // Clears the translation. The area starts at the origin and RenderFrame moves the base
            // address to the destination rectangle itself, so keeping the offset would shift the
            // border twice.
            g->matrix.matrix[2][0] = g->matrix.matrix[2][1] = 0;
        } else {
            SetIdentityMatrix(&g->matrix);
        }
        // The source rectangle's size moved to the origin; the cells of both the mask and the
        // border are laid out in these coordinates.
        g->area = Rect{0, 0, static_cast<int16_t>(p->srcRect.bottom - p->srcRect.top),
                       static_cast<int16_t>(p->srcRect.right - p->srcRect.left)};
        // Copied because RenderFrame gets only the frame record, not p, yet needs the destination
        // to draw the border.
        g->dst = p->dstPixMap;
        g->dstRect = p->dstRect;
    }
    if (EffectSourcesChanged(p, g->lastSourceSeed)) {
        int bound = 0;
        // Binds the first two sources at indexes 0 and 1; further ones in the list are ignored.
        for (EffectSourceRecord* r = frame->source; r != nullptr && bound < 2; r = r->next, ++bound)
            if (VYStatus err = BlitterSetSource(g->blitter, bound, r)) return err;
        ReadFields(g, frame);
        g->lastSourceSeed = p->majorSourceChangeSeed;
    }
    // The records are built for one virtual duration, so a new duration or frame number drops them
    // and the block below builds them again.
    if (frame->frameNumber != g->lastFrameNumber || frame->virtualDuration != g->lastVirtualDuration) {
        DisposeParameters(g);
        g->lastFrameNumber = frame->frameNumber;
        g->lastVirtualDuration = frame->virtualDuration;
    }
    if (!g->parametersLoaded) {
        if (VYStatus err = InitializeTweenGlobals(&g->tweens, p)) return err;
        g->code = ReadCountOrLong(p, kSMPTEWipeCodeAtom, 1);
        g->soft = ReadCountOrLong(p, kSMPTESoftAtom, 0);
        // A random code is chosen once for the life of the instance.
        if (g->code == 409 || (g->code >= 501 && g->code <= 504)) {
            // chosenCode is kept across parameter reloads, so the pattern does not change from
            // frame to frame. Code 409 asks RandomWipe with 0, while 501 to 504 pass their own
            // number.
            if (g->chosenCode == 0) g->chosenCode = RandomWipe(&g->seed, g->code == 409 ? 0 : g->code);
            g->code = g->chosenCode;
        }
        // Each record carries start and end values beside its atom type: the progress goes from 0
        // to kFixed1 over this duration, the border is zero wide and black, and the repeats are 1
        // by 1. After the first error the remaining records are not created.
        const TimeValue d = frame->virtualDuration;
        const uint16_t black[3] = {0, 0, 0};
        VYStatus err = CreateTweenRecord(&g->tweens, &g->progress, kSMPTEPercentAtom, 1, 4, kTweenTypeFixed,
                                         0, kFixed1, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&g->tweens, &g->borderWidth, kSMPTEBorderWidthAtom, 1, 4, kTweenTypeFixed,
                                    0, 0, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&g->tweens, &g->borderColor, kSMPTEBorderColorAtom, 1, 6,
                                    kTweenTypeRGBColor, black, black, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&g->tweens, &g->horizontal, kSMPTEHorizontalAtom, 1, 4, kTweenTypeLong, 1,
                                    1, d);
        if (err == kErrNone)
            err = CreateTweenRecord(&g->tweens, &g->vertical, kSMPTEVerticalAtom, 1, 4, kTweenTypeLong, 1, 1,
                                    d);
        // Set even after an error, so the same frame does not try again; only kErrExpressionKind
        // ends Begin here.
        g->parametersLoaded = 1;
        if (err == kErrExpressionKind) return err;
    }
    // Copied into the record, as are the evaluated values further down, so a later Begin for
    // another frame cannot change what this one draws.
    f->code = g->code;
    f->soft = g->soft;
    // The parameters at the frame's time.
    const int64_t elapsed = static_cast<int32_t>(frame->frameTimeValue - frame->virtualStartTime);
    // Evaluating overwrites the record's current value, so the result is read out at once; the
    // progress record is evaluated twice when there are two fields.
    auto at = [](EffectTweenRecord* r, int64_t t) {
        EvaluateTweenRecord(r, t);
        return TweenRecordValue32(*r);
    };
    // Equal values mean one drawing for all rows; WipePass splits the fields only when the two
    // differ.
    Fixed first = at(&g->progress, elapsed), second = first;
    if (g->fieldCount == 2) {
        // ReadFields runs only when the sources change and may have seen a frame duration of 0, so
        // an offset of 0 is worked out again from the current source.
        if (g->fieldOffset == 0 && frame->source != nullptr) {
            g->fieldOffset = frame->source->lastFrameDuration / 2;
            g->fieldTimeScale = frame->source->lastFrameTimeScale;
        }
        TimeRecord offset{};
        offset.value = Int64ToWide(g->fieldOffset);
        offset.scale = g->fieldTimeScale;
        // Brings the offset to the frame's scale before adding: 10 units at 600 per second become
        // 5 at 300 per second.
        ConvertTimeScale(&offset, frame->frameTimeScale);
        wide later = Int64ToWide(elapsed);
        CompAdd(&offset.value, &later);
        const Fixed b = at(&g->progress, WideToInt64(later));
        // The earlier field keeps the progress at the frame's time and the other takes the later
        // one, b, so a field order of second-first swaps the pair.
        if (g->fieldOrder == kSMPTESecondFieldEarlier) {
            second = first;
            first = b;
        } else {
            second = b;
        }
    }
    const Fixed width = at(&g->borderWidth, elapsed);
    uint32_t pixel = 0;
    // The colour is evaluated only when there is a border to draw. A value shorter than six bytes
    // leaves rgb at zero, which is black.
    if (width != 0) {
        EvaluateTweenRecord(&g->borderColor, elapsed);
        uint8_t rgb[6] = {};
        if (g->borderColor.value != nullptr && GetHandleSize(g->borderColor.value) >= 6)
            std::memcpy(rgb, *g->borderColor.value, 6);
        pixel = BorderPixel(rgb, g->dst.pixelSize, g->dst.pmTable);
    }
    // The repeats are stored as evaluated; CellPoints and WipePass each hold them to the area's
    // size.
    const int32_t h = at(&g->horizontal, elapsed), v = at(&g->vertical, elapsed);
    // The work buffer and the path buffer, for the largest path of the cells.
    const size_t points = CellPoints(g->area, h, v);
    g->settingUp = 1;
    VYStatus result = static_cast<int16_t>(WipeWorkBufferSetup(g->pathCodec, &g->workBuffer, points, 1));
    g->settingUp = 0;
    if (result == kErrNone && !GrowPathBuffer(g, points)) result = kErrMemFull;
    // RenderFrame uses this pointer only to tell that a buffer existed. It draws with
    // g->workBuffer, since a later Begin may have replaced the one noted here.
    f->workBuffer = g->workBuffer;
    if (result == kErrNone) {
        f->firstProgress = first;
        f->secondProgress = second;
        f->borderWidth = width;
        f->borderPixel = pixel;
        f->horizontal = h;
        f->vertical = v;
    }
    if (f->borderWidth != 0 && p->capabilities != nullptr) p->capabilities->flags |= kSMPTEBorderCapability;
    // Exactly one of the two is set: animated parameters need a redraw as time passes, constant
    // ones only when a source changes.
    p->needUpdateOnTimeChange = g->tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = g->tweens.animated ? 0 : 1;
    // The record moves from the free list to the in-flight queue. From here on RenderFrame or
    // Cancel has to be called to return it, also when result is an error.
    g->freeList = f->nextFree;
    Enqueue(&f->link, &g->inFlight);
    return result;
}

// The wipe drawn into a pixel map: the mask (flags bit 1 clear: the map cleared first, the region set)
// or the border (bit 1: the moving edges stroked, anti-aliased with bit 0), across h × v cells of the
// area (null: the map's bounds at the origin).
void WipePass(G* g, PixMap* pm, Ptr work, Fixed first, Fixed second, const Rect* givenArea,
              const MatrixRecord* matrix, int32_t code, int32_t h, int32_t v, int32_t flags, Fixed width,
              uint32_t pixel) {
    // Draws one layer of the wipe and is shared by RenderFrame and RenderSMPTEFrame. With nothing
    // to draw on or with, it returns silently.
    if (work == nullptr || pm == nullptr || pm->baseAddr == nullptr) return;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(pm);
    const int32_t mapWidth = pm->bounds.right - pm->bounds.left,
                  mapHeight = pm->bounds.bottom - pm->bounds.top;
    const Rect area = givenArea != nullptr
                          ? *givenArea
                          : Rect{0, 0, static_cast<int16_t>(mapHeight), static_cast<int16_t>(mapWidth)};
    const bool border = (flags & 2) != 0;
    if (!border) {
        // Whole 32-bit words of every row, never past the row.
        const size_t words = ((static_cast<size_t>(std::max(mapWidth, 0)) * pm->pixelSize + 7) / 8 + 3) / 4;
        // A 1-bit map 100 pixels wide needs 13 bytes, rounded up to 4 words or 16 bytes, and the
        // row length caps that.
        const size_t bytes = std::min(words * 4, static_cast<size_t>(std::max(rowBytes, 0)));
        for (int32_t y = 0; y < mapHeight; ++y)
            std::memset(pm->baseAddr + static_cast<ptrdiff_t>(y) * rowBytes, 0, bytes);
    }
    const int32_t aw = area.right - area.left, ah = area.bottom - area.top;
    // Comes after the clearing, so an empty area or a repeat count below 1 leaves a blank mask and
    // not the previous frame's shape.
    if (h <= 0 || v <= 0 || aw <= 0 || ah <= 0) return;
    // Every cell at least a pixel: the repeats are held to the area's width and height.
    h = std::min(h, aw);
    v = std::min(v, ah);
    // Begin has already sized the buffer for its own frames, but RenderSMPTEFrame can be called
    // without a Begin. The draw lambda below reads g->pathBuffer at each call, so it sees the
    // grown one.
    if (!GrowPathBuffer(g, CellPoints(area, h, v))) return;
    const int32_t cw = aw / h, ch = ah / v;
    const OSType format = EffectPixelFormatOf(*pm);
    // Colour matching concerns only the border: the mask pass hands over neither an inverse table
    // nor a colour table. The pointer is used only while the remap table is locked.
    const uint8_t* inverse = border && g->remap != nullptr && g->remapLocked
                                 ? reinterpret_cast<const uint8_t*>(*g->remap)
                                 : nullptr;
    const ColorTable* colors = border && pm->pmTable != nullptr ? *pm->pmTable : nullptr;
    // Fills in what the two layers do not share. The mask is drawn with all bits set, at width
    // kFixed1 and without anti-aliasing; the border takes the given width and pixel, with bit 0 of
    // flags as its anti-aliasing.
    auto draw = [&](uint32_t* seed, Fixed progress, const Rect& cell, uint8_t odd, uint8_t even) {
        DrawAWipe(seed, g->pathCodec, work, code, border ? 1 : 4, border ? width : kFixed1,
                  border ? pixel : 0xFFFFFFFFu, border ? static_cast<uint8_t>(flags & 1) : 0, progress, &cell,
                  odd, even, reinterpret_cast<uint8_t*>(pm->baseAddr), &pm->bounds, matrix, rowBytes,
                  pm->pixelSize, static_cast<int32_t>(format), colors, inverse,
                  reinterpret_cast<uint8_t*>(g->pathBuffer), static_cast<size_t>(GetPtrSize(g->pathBuffer)));
    };
    for (int32_t row = 0; row < v; ++row) {
        for (int32_t col = 0; col < h; ++col) {
            // The last row and column run to the area's edge and absorb the remainder: an area 100
            // wide in 3 columns gives 0 to 33, 33 to 66 and 66 to 100.
            const Rect cell{static_cast<int16_t>(area.top + row * ch),
                            static_cast<int16_t>(area.left + col * cw),
                            static_cast<int16_t>(row == v - 1 ? area.bottom : area.top + (row + 1) * ch),
                            static_cast<int16_t>(col == h - 1 ? area.right : area.left + (col + 1) * cw)};
            if (first == second) {
                draw(&g->seed, first, cell, 0, 0);
            } else {
                // Both fields draw from the same random sequence.
                uint32_t copy = g->seed;
                // The first progress is drawn with the even flag and the second with the odd one.
                // The copy was taken before this call, so both fields start from the same seed,
                // while g->seed advances only once per cell.
                draw(&g->seed, first, cell, 0, 1);
                draw(&copy, second, cell, 1, 0);
            }
        }
    }
}

// Takes a record the caller has just removed from the in-flight queue; one still queued would end
// up on both lists.
void GiveBack(G* g, WipeFrameRecord* f) {
    f->nextFree = g->freeList;
    g->freeList = f;
    if (g->remap != nullptr && g->remapLocked) {
        LockRemapTable(g->remap, false);
        g->remapLocked = 0;
    }
}

VYStatus RenderFrame(G* g, EffectFrameRecord* frame) {
    auto* f = static_cast<WipeFrameRecord*>(frame != nullptr ? frame->refCon : nullptr);
    // Only a frame in flight is drawn and given back.
    if (f == nullptr || Dequeue(&f->link, &g->inFlight) != kErrNone) return kErrNone;
    // f->workBuffer is null when Begin could get no work buffer. Nothing is drawn then, but the
    // record is still given back below.
    if (f->workBuffer != nullptr && g->workBuffer != nullptr) {
        // The instance's buffer: a later Begin may have grown it (calls on an instance never overlap).
        WipePass(g, &g->mask, g->workBuffer, f->firstProgress, f->secondProgress, &g->area, &g->matrix,
                 f->code, f->horizontal, f->vertical, 0, 0, 0);
        // Comes between the two passes: it needs the finished mask, and the border has to go over
        // the blended picture or it would be covered.
        BlitterRenderFrame(g->blitter);
        // The border, drawn straight into the destination's rectangle (not below 8 bits: a byte address
        // names no pixel inside a byte).
        if (f->borderWidth != 0 && g->dst.pixelSize >= 8 && g->dst.baseAddr != nullptr) {
            PixMap at = g->dst;
            const int32_t bytes = at.pixelSize == 16   ? 2
                                  : at.pixelSize == 24 ? 3
                                  : at.pixelSize == 32 ? 4
                                                       : 1;
            // Moves the base address to the rectangle's top left pixel. With bounds at 0, 0, a
            // rectangle at top 10 and left 20, 32 bits and rows of 2560 bytes, that is 10 x 2560 +
            // 20 x 4 = 25680 bytes.
            at.baseAddr +=
                static_cast<ptrdiff_t>(g->dstRect.top - at.bounds.top) * VYGetPixMapPtrRowBytes(&at) +
                static_cast<ptrdiff_t>(g->dstRect.left - at.bounds.left) * bytes;
            // The bounds start at the origin like the area, so the border lines up with the mask
            // and is bounded by the destination rectangle.
            at.bounds = Rect{0, 0, static_cast<int16_t>(g->dstRect.bottom - g->dstRect.top),
                             static_cast<int16_t>(g->dstRect.right - g->dstRect.left)};
            // Bit 1 selects the border, so the map is not cleared first; a soft value other than 0
            // adds bit 0, giving 3.
            WipePass(g, &at, g->workBuffer, f->firstProgress, f->secondProgress, &g->area, &g->matrix,
                     f->code, f->horizontal, f->vertical, f->soft != 0 ? 3 : 2, f->borderWidth,
                     f->borderPixel);
        }
    }
    GiveBack(g, f);
    return kErrNone;
}

VYStatus Cancel(G* g, EffectFrameRecord* frame) {
    auto* f = static_cast<WipeFrameRecord*>(frame != nullptr ? frame->refCon : nullptr);
    // A frame already rendered is no longer in the queue, so cancelling it afterwards does nothing
    // and its record is not put on the free list twice.
    if (f != nullptr && Dequeue(&f->link, &g->inFlight) == kErrNone) GiveBack(g, f);
    return kErrNone;
}

VYStatus GetSpeed(G*, VYAtomContainer, Fixed* fps) {
    // A 16.16 fixed-point 15, in frames per second.
    return EffectGetSpeedAnswer(fps, 15 << 16);
}

// Lets a caller draw wipes into its own pixel map without Setup or Begin: this makes a work
// buffer, RenderSMPTEFrame draws with it and DisposeFrame releases it. The buffer belongs to the
// caller and is separate from g->workBuffer.
VYStatus PrepareFrame(G* g, PixMapPtr pm, Ptr* workBuffer) {
    if (pm == nullptr || workBuffer == nullptr) return kErrParam;
    const Rect bounds{0, 0, static_cast<int16_t>(pm->bounds.bottom - pm->bounds.top),
                      static_cast<int16_t>(pm->bounds.right - pm->bounds.left)};
    // Sized for one wipe over the whole map, with its bounds moved to the origin.
    const size_t points = std::max(kLeastWorkPoints, WipeMaxPoints(&bounds));
    if (VYStatus err = WipeWorkBufferSetup(g->pathCodec, workBuffer, points, 1)) return err;
    if (pm->pixelSize <= 8) return RefreshRemap(g);
    return kErrNone;
}

VYStatus DisposeFrame(G* g, Ptr workBuffer) {
    // Goes through the path codec, as the buffer was set up with it, so it has to happen before
    // the instance is closed.
    if (workBuffer != nullptr) CurveDrawPathTeardown(g->pathCodec, workBuffer);
    return kErrNone;
}

VYStatus RenderSMPTEFrame(G* g, PixMapPtr pm, Ptr work, Fixed first, Fixed second, const Rect* area,
                          const MatrixRecord* matrix, SInt32 code, SInt32 h, SInt32 v, SInt32 flags,
                          Fixed width, UInt32 pixel) {
    // WipePass reports nothing back, so the answer is kErrNone even when it returned without
    // drawing.
    WipePass(g, pm, work, first, second, area, matrix, code, h, v, flags, width, pixel);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kSMPTESelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecGetParameterListHandle, GetParameterListHandle),
    ROW(ImageCodecEffectPrepareSMPTEFrame, PrepareFrame),
    ROW(ImageCodecEffectDisposeSMPTEFrame, DisposeFrame),
    ROW(ImageCodecEffectRenderSMPTEFrame, RenderSMPTEFrame),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kSMPTERanges[] = {{0x1c}, {0x3}, {0}, {0x6}};
// Used by both SMPTEComponentDispatch and CanDo, so a selector is added or removed in one place
// for the two.
constexpr SelectorTable kSMPTETable{kSMPTESelectors, 6, kSMPTERanges};

VYStatus CanDo(G* g, SInt16 selector) {
    return EffectCanDo<kSMPTETable>(g, selector);
}

constexpr EffectCodecInfoBytes kSMPTEInfo("SMPTE Wipes", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255,
                                          1);

// The parameter description of one registration: its codes' range, the progress, the border's width,
// colour and softness, the repeats.
template <size_t N>
constexpr auto Parameters(const char (&name)[N], const char* lowest, const char* highest, const char* first) {
    ParameterResourceBytes<> b;
    // Four leading atoms, then five for each of the seven parameters: type, data, range, default
    // and behaviour, 39 in all. A parameter added or removed has to change this count as well.
    b.Count(4 + 7 * 5);
    b.Atom("name", 1, 0, 1).Text("str ", name);
    b.Atom("what", 1, 0, 1).Text("osty", "smpw");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The atom ID ties a parameter's five atoms together, here 1 for the wipe code. The
    // four-letter type is the name under which Begin looks the value up in the effect data.
    b.Atom("type", 1, 0, 4).Text("osty", "wpID").Text("long", "1").Text("long", "1").Text("str ", "Wipe");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    // The range differs for each registration, but it only describes the parameter: Begin does not
    // check the code it reads against it.
    b.Atom("rang", 1, 0, 4).Text("long", lowest).Text("long", highest).Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("long", first);
    b.Behaviour(1, "cntl");
    b.Atom("type", 2, 0, 4)
        .Text("osty", "pcnt")
        .Text("long", "1")
        .Text("long", "2")
        .Text("str ", "Percentage");
    b.Atom("data", 2, 0, 1).Text("long", "3");
    b.Atom("rang", 2, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 2, 0, 1).Text("fixd", "0");
    b.Behaviour(2, "cntl");
    b.Atom("type", 3, 0, 4)
        .Text("osty", "widt")
        .Text("long", "1")
        .Text("long", "2")
        .Text("str ", "Border Width");
    b.Atom("data", 3, 0, 1).Text("long", "3");
    b.Atom("rang", 3, 0, 4).Text("fixd", "0").Text("fixd", "64.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 3, 0, 1).Text("fixd", "0");
    b.Behaviour(3, "cntl");
    b.Atom("type", 4, 0, 4)
        .Text("osty", "bclr")
        .Text("long", "1")
        .Text("long", "2")
        .Text("str ", "Border Color");
    b.Atom("data", 4, 0, 1).Text("long", "8");
    b.Atom("rang", 4, 0, 4).Text("long", "0").Text("long", "0").Text("long", "0").Text("long", "0");
    // Three 16-bit channels, matching the six bytes Begin reads for the border colour.
    b.Atom("dflt", 4, 0, 3).Text("shrt", "0").Text("shrt", "0").Text("shrt", "0");
    b.Behaviour(4, "pick");
    b.Atom("type", 5, 0, 4)
        .Text("osty", "soft")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Soft Border");
    b.Atom("data", 5, 0, 1).Text("long", "2");
    b.Atom("rang", 5, 0, 4).Text("long", "0").Text("long", "1").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 5, 0, 1).Text("long", "0");
    b.Behaviour(5, "cntl");
    b.Atom("type", 6, 0, 4).Text("osty", "hori").Text("long", "1").Text("long", "2").Text("str ", "Across");
    b.Atom("data", 6, 0, 1).Text("long", "2");
    // The limit of 16 repeats is part of the description only. The drawing code itself holds the
    // repeats to the area's width and height.
    b.Atom("rang", 6, 0, 4).Text("long", "1").Text("long", "16").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 6, 0, 1).Text("long", "1");
    b.Behaviour(6, "cntl");
    b.Atom("type", 7, 0, 4).Text("osty", "vert").Text("long", "1").Text("long", "2").Text("str ", "Down");
    b.Atom("data", 7, 0, 1).Text("long", "2");
    b.Atom("rang", 7, 0, 4).Text("long", "1").Text("long", "16").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 7, 0, 1).Text("long", "1");
    b.Behaviour(7, "cntl");
    return b;
}

constexpr auto kEdgeParameters = Parameters("SMPTE Edge Wipes", "1", "74", "1");
constexpr auto kShapeParameters = Parameters("SMPTE Shape and Clock Wipes", "101", "264", "119");
constexpr auto kMatrixParameters = Parameters("SMPTE Matrix Wipes", "301", "353", "301");
// Reaches up to 504, so this list also admits the random codes 409 and 501 to 504, which the three
// narrower lists leave out.
constexpr auto kAllParameters = Parameters("SMPTE Wipes", "1", "504", "1");

// Stores the codec info and the parameter list twice each, under an ID of this effect and under a
// public one. The effect's own IDs are those GetCodecInfo and GetParameterListHandle ask for, so
// they have to stay in step.
#define SMPTE_RESOURCES(ID, PARAMETERS)                                                                    \
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSMPTEInfo.bytes, sizeof kSMPTEInfo.bytes, true}, \
        {kCodecInfoResourceType, kSMPTECodecInfoID, kSMPTEInfo.bytes, sizeof kSMPTEInfo.bytes},            \
        {kVYEffectParameterResourceType, ID, PARAMETERS.data(), PARAMETERS.size}, {                        \
        kVYEffectParameterResourceType, kVYEffectParameterResourceID, PARAMETERS.data(), PARAMETERS.size,  \
            true                                                                                           \
    }
constexpr ComponentResourceSpec kEdgeResources[] = {SMPTE_RESOURCES(kSMPTEEdgeParametersID, kEdgeParameters)};
constexpr ComponentResourceSpec kShapeResources[] = {
    SMPTE_RESOURCES(kSMPTEShapeParametersID, kShapeParameters)};
constexpr ComponentResourceSpec kMatrixResources[] = {
    SMPTE_RESOURCES(kSMPTEMatrixParametersID, kMatrixParameters)};
constexpr ComponentResourceSpec kAllResources[] = {SMPTE_RESOURCES(kSMPTEAllParametersID, kAllParameters)};
#undef SMPTE_RESOURCES

}  // namespace

// The registrations share one entry point and one version and differ in subtype, texts and
// resources. constinit makes the compiler reject an initializer that would have to run at
// start-up, so they are complete before any dynamic initialization.
#define SMPTE_REGISTRATION(NAME, SUBTYPE, TITLE, INFO, RESOURCES)                                     \
    constinit const ComponentRegistration NAME {                                                      \
        .description = {kImageDecompressorComponentType, SUBTYPE, kVistrelManufacturer, 0, 0},        \
        .entry = SMPTEComponentDispatch, .name = TITLE, .info = INFO, .version = kSMPTEEffectVersion, \
        .resources = RESOURCES, .sourceFolder = "effects/components/smpte",                           \
    }
SMPTE_REGISTRATION(kSMPTEEdgeWipesRegistration, kSMPTEEdgeWipesSubType, "SMPTE Edge Wipes",
                   "Wipes from the first source to the second along the SMPTE edge wipes", kEdgeResources);
SMPTE_REGISTRATION(kSMPTEShapeWipesRegistration, kSMPTEShapeWipesSubType, "SMPTE Shape and Clock Wipes",
                   "Wipes from the first source to the second along the SMPTE shape and clock wipes",
                   kShapeResources);
SMPTE_REGISTRATION(kSMPTEMatrixWipesRegistration, kSMPTEMatrixWipesSubType, "SMPTE Matrix Wipes",
                   "Wipes from the first source to the second tile by tile", kMatrixResources);
SMPTE_REGISTRATION(kSMPTEAllWipesRegistration, kSMPTEAllWipesSubType, "SMPTE Wipes",
                   "Wipes from the first source to the second along any SMPTE wipe pattern", kAllResources);
#undef SMPTE_REGISTRATION

// The single entry for all four subtypes: kSMPTETable maps the selector in params to one of the
// routines above.
VYStatus SMPTEComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSMPTETable, &SMPTEGlobals::base>(params, storage);
}
