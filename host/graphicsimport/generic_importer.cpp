// The generic graphics importer ('grip'/'grip'): the data (a reference read through a data handler, with an
// offset and a limit), the drawing state, Draw, and the colour matching that follows it. It knows nothing of
// any format: every question about the image goes to its target through the component manager, so the
// format importer standing on it (or any component layered above that) answers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/colour/colour_space.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

namespace {

// Keeps one importer instance's data source and drawing settings and turns them into pixels in a
// port. Setting a data reference opens a data handler; reads then go through it, shifted by the
// offset and cut at the limit. Draw collects the description, geometry, mode and clip by calling
// the target, so a component layered above can replace an answer, then decompresses from memory or
// through a moving window and colour-matches the result in place. The instance's globals carry the
// state between calls, so a data reference has to be set before anything that reads, sizes or
// draws. A selector table connects the component calls to these functions.
constexpr UInt32 kNoLimit = 0xFFFFFFFF;
// Image data up to this size is read whole and drawn from memory; larger data reaches the decompressor
// through a window of kDrawWindow bytes that a data-loading procedure moves.
constexpr UInt32 kDrawWholeLimit = 4u << 20;
constexpr size_t kDrawWindow = 64u << 10;

// One per open instance. It owns the data reference, the data handler, the clip region and one
// reference to each profile, and GenericClose gives them back. The port and device are borrowed,
// so the caller has to keep them alive while they are set.
struct GenericGlobals {
    ComponentInstance self = nullptr;
    // The component that questions are sent to. It equals self until GenericTarget names another,
    // so calls made through it come back here when nothing is layered above.
    ComponentInstance target = nullptr;
    // The data.
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    // Non-null only when the handler has been opened for reading, which is what lets ForgetData
    // close it without asking further.
    ComponentInstance dataHandler = nullptr;
    // Offset and limit both count from the start of the handler's bytes. The limit is an end
    // position and not a length: offset 100 with limit 1000 leaves 900 bytes.
    UInt32 offset = 0;
    UInt32 limit = kNoLimit;
    // The drawing state: what is not set comes from the target's defaults when asked.
    UInt32 imageIndex = 1;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // While a flag such as this is false, the value beside it is ignored and the getter asks the
    // target for a default.
    bool matrixSet = false;
    MatrixRecord matrix{};
    bool sourceSet = false;
    Rect source{};
    RgnHandle clip = nullptr;
    bool modeSet = false;
    SInt32 mode = kDitherCopyMode;
    RGBColor opColor{0x8000, 0x8000, 0x8000};
    CodecQ quality = kCodecNormalQuality;
    SInt32 flags = 0;
    VYHuelinkProfileRef overrideSource = nullptr;
    VYHuelinkProfileRef destination = nullptr;
};
using G = GenericGlobals;

// Closes the read access before the component itself, and nulls the fields so that a later call
// does not close the same handler twice. The offset, limit and image index are left for the caller
// to reset.
void ForgetData(G* g) {
    if (g->dataHandler != nullptr) {
        DataHCloseForRead(g->dataHandler);
        CloseComponent(g->dataHandler);
    }
    g->dataHandler = nullptr;
    DisposeHandle(g->dataRef);
    g->dataRef = nullptr;
    g->dataRefType = 0;
}

VYStatus GenericOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until a target call arrives the instance is its own target, so g->target can be used without
    // a null check.
    g->self = g->target = self;
    SetIdentityMatrix(&g->matrix);
    return kErrNone;
}

VYStatus GenericClose(G* g, ComponentInstance self) {
    // There may be no globals to release, for instance when GenericOpen failed to make them.
    if (g == nullptr) return kErrNone;
    ForgetData(g);
    DisposeRgn(g->clip);
    BKRelease(g->overrideSource);
    BKRelease(g->destination);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus GenericVersion(G*) { return 0x00010000; }

VYStatus GenericTarget(G* g, ComponentInstance target) {
    // A null target puts the instance back in charge of its own questions.
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

// ---- The data ----------------------------------------------------------------------------------------

VYStatus GenericSetDataReference(G* g, Handle dataRef, OSType dataRefType) {
    if (dataRef == nullptr || dataRefType == 0) return kErrParam;
    // The copy is made before the old data is forgotten, so running out of memory here leaves the
    // previous reference, handler and limits working.
    Handle copy = dataRef;
    if (VYStatus err = HandToHand(&copy)) return err;
    ForgetData(g);
    g->dataRef = copy;
    g->dataRefType = dataRefType;
    // Offset, limit and image index belong to the old data and start over. The drawing state
    // (matrix, source rectangle, clip, mode, profiles) is kept across a change of data.
    g->offset = 0;
    g->limit = kNoLimit;
    g->imageIndex = 1;
    // From here on a failure leaves the new reference stored but no handler, so reference queries
    // still answer while DataEnd, and with it reads and sizes, gives kErrCantOpenHandler.
    Component handler = GetDataHandler(copy, dataRefType, kDataHCanRead);
    if (handler == nullptr) return kErrCantFindHandler;
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenAComponent(handler, &dh)) return err;
    // The handler stays in a local until it has both taken the reference and opened for reading;
    // on an error it is closed here and does not reach the globals.
    VYStatus err = DataHSetDataRef(dh, copy);
    if (err == kErrNone) err = DataHOpenForRead(dh);
    if (err) {
        CloseComponent(dh);
        return err;
    }
    g->dataHandler = dh;
    return kErrNone;
}

// Either output may be null, but not both. The handle given back is a fresh copy that the caller
// has to dispose of.
VYStatus GenericGetDataReference(G* g, Handle* dataRef, OSType* dataRefType) {
    if (dataRef == nullptr && dataRefType == nullptr) return kErrParam;
    if (g->dataRef == nullptr) return kErrParam;
    if (dataRefType) *dataRefType = g->dataRefType;
    if (dataRef == nullptr) return kErrNone;
    Handle copy = g->dataRef;
    if (VYStatus err = HandToHand(&copy)) return err;
    *dataRef = copy;
    return kErrNone;
}

// Turns the file into a temporary alias and sets it as a data reference through the target, so a
// layer that overrides that call sees files too. The alias is disposed of whatever the result,
// since GenericSetDataReference keeps its own copy.
VYStatus GenericSetDataFile(G* g, const FSSpec* file) {
    if (file == nullptr) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus err =
        GraphicsImportSetDataReference(g->target, reinterpret_cast<Handle>(alias), kAliasDataRefType);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

// The reference made here carries just the address of h, not its contents. Nothing is copied out
// of h and its ownership does not change, so h has to outlive its use as the data.
VYStatus GenericSetDataHandle(G* g, Handle h) {
    if (h == nullptr) return kErrParam;
    Handle ref = NewHandle(sizeof(Handle));
    if (ref == nullptr) return MemErrorOr(kErrMemFull);
    // The reference holds the handle's address big-endian, as the handle data handler reads it.
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(*ref, reinterpret_cast<uintptr_t>(h));
    else
        StoreBE32(*ref, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
    const VYStatus err = GraphicsImportSetDataReference(g->target, ref, kHandleDataRefType);
    DisposeHandle(ref);
    return err;
}

VYStatus GenericSetOffsetAndLimit(G* g, UInt32 offset, UInt32 limit) {
    // Equal values are accepted and describe an empty span: its size is 0, and reading even one
    // byte from it gives kErrEOF.
    if (limit < offset) return kErrParam;
    g->offset = offset;
    g->limit = limit;
    return kErrNone;
}

VYStatus GenericGetOffsetAndLimit(G* g, UInt32* offset, UInt32* limit) {
    if (offset) *offset = g->offset;
    if (limit) *limit = g->limit;
    return kErrNone;
}

// Where the data ends, as an offset of the handler's bytes: the limit, or the handler's size.
VYStatus DataEnd(G* g, SInt64* end) {
    // Without an open handler there is no end to report; this is the check that stops reads and
    // sizes before data has been set.
    if (g->dataHandler == nullptr) return kErrCantOpenHandler;
    wide size64{};
    SInt64 size = 0;
    // The 64-bit size is preferred, built from two halves: hi 1 and lo 5 give 4294967301. The
    // 32-bit call is the fallback for a handler that refuses the first.
    if (DataHGetFileSize64(g->dataHandler, &size64) == kErrNone) {
        size = (static_cast<SInt64>(size64.hi) << 32) | size64.lo;
    } else {
        SInt32 size32 = 0;
        if (VYStatus err = DataHGetFileSize(g->dataHandler, &size32)) return err;
        size = size32;
    }
    *end = std::min<SInt64>(size, g->limit == kNoLimit ? size : SInt64{g->limit});
    return kErrNone;
}

// Reads relative to the importer's offset and delivers what exists even when that is less than
// asked. With offset 100, limit 1000 and a 5000-byte file, asking for 1000 bytes at 200 starts at
// 300, fills 700 bytes and returns kErrEOF.
VYStatus GenericReadData(G* g, void* dataPtr, UInt32 dataOffset, UInt32 dataSize) {
    if (dataPtr == nullptr && dataSize != 0) return kErrParam;
    SInt64 end = 0;
    if (VYStatus err = DataEnd(g, &end)) return err;
    const SInt64 start = SInt64{g->offset} + dataOffset;
    // At or past the end nothing is written. An empty request there still succeeds.
    if (start >= end) return dataSize == 0 ? kErrNone : kErrEOF;
    const SInt64 n = std::min<SInt64>(end - start, dataSize);
    if (start + n > 0x7FFFFFFF) return kErrEOF;  // the handler's reads are 32-bit
    // A handler may answer a read short with -39 though its size says the bytes are there (a network handler
    // with only part of the request at hand): what it gave is unknown, so the span is asked for again in
    // halves until a piece comes whole, and the rest in pieces of that size. -39 only when one byte cannot be.
    auto* out = static_cast<UInt8*>(dataPtr);
    SInt64 done = 0;
    // The piece size shrinks but does not grow back, so after one short answer the remaining bytes
    // come in pieces no larger than the one that worked. If 1000 bytes fail and 500 succeed, the
    // second 500 is asked for directly.
    SInt64 piece = n;
    while (done < n) {
        const SInt64 ask = std::min(piece, n - done);
        const VYStatus err = DataHScheduleData(g->dataHandler, reinterpret_cast<Ptr>(out + done),
                                               static_cast<SInt32>(start + done), static_cast<SInt32>(ask), 0,
                                               nullptr, nullptr);
        if (err == kErrNone) {
            done += ask;
        } else if (err == kErrEOF && ask > 1) {
            // Halving is done only while more than one byte was asked for, so the piece stays at
            // least 1 and the loop either advances, shrinks the piece or returns.
            piece = ask / 2;
        } else {
            return err;
        }
    }
    // The bytes that were there are already in the buffer; the code tells the caller that the tail
    // was not filled. DrawWindow::Load relies on this.
    return n < dataSize ? kErrEOF : kErrNone;
}

// The data's size from the offset on.
VYStatus DataSize(G* g, UInt32* size) {
    SInt64 end = 0;
    if (VYStatus err = DataEnd(g, &end)) return err;
    // An offset beyond the end makes this negative, which is reported as 0; anything too big for
    // 32 bits is held at 0xFFFFFFFF.
    const SInt64 n = end - g->offset;
    *size = n <= 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<UInt32>(n);
    return kErrNone;
}

// ---- What the generic importer answers when no format importer does --------------------------------

VYStatus GenericGetDataOffsetAndSize(G* g, UInt32* offset, UInt32* size) {
    UInt32 n = 0;
    if (VYStatus err = DataSize(g, &n)) return err;
    if (offset) *offset = 0;
    if (size) *size = n;
    return kErrNone;
}

// With no format to check against, the answer is a successful call that says not valid.
VYStatus GenericValidate(G*, Boolean* valid) {
    if (valid == nullptr) return kErrParam;
    *valid = false;
    return kErrNone;
}

VYStatus GenericGetImageCount(G*, UInt32* count) {
    if (count == nullptr) return kErrParam;
    *count = 1;
    return kErrNone;
}

// Succeeds and leaves the user data as it came, since there is nothing to add without a format.
VYStatus GenericGetMetaData(G*, UserData) { return kErrNone; }

VYStatus GenericGetDefaultMatrix(G*, MatrixRecord* m) {
    if (m == nullptr) return kErrParam;
    SetIdentityMatrix(m);
    return kErrNone;
}

// Success with the outputs untouched. GenericGetGraphicsMode depends on that: it fills in its own
// defaults before asking.
VYStatus GenericGetDefaultGraphicsMode(G*, SInt32*, RGBColor*) { return kErrNone; }

// With no crop suggested by a format, the default source is the full image as the target measures
// it.
VYStatus GenericGetDefaultSourceRect(G* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    return GraphicsImportGetNaturalBounds(g->target, r);
}

// A null profile with kErrNone means the image has none; MatchingSpaces then does no matching
// unless an override source is set.
VYStatus GenericGetHuelinkProfile(G*, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    return kErrNone;
}

// ---- The image and its geometry ----------------------------------------------------------------------

VYStatus GenericGetNaturalBounds(G* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsImportGetImageDescription(g->target, &desc)) return err;
    ImageDescriptionFields f{};
    const VYStatus err = GetImageDescriptionFields(desc, &f);
    // The description was handed over to this function, so it is disposed of before the error is
    // looked at.
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (err) return err;
    // Zero or negative dimensions are refused, so a successful result is a rectangle with an area.
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    *r = Rect{0, 0, f.height, f.width};
    return kErrNone;
}

VYStatus GenericSetImageIndex(G* g, UInt32 index) {
    UInt32 count = 0;
    if (VYStatus err = GraphicsImportGetImageCount(g->target, &count)) return err;
    // Indexes count from 1. With the generic count of 1 the only index accepted is 1.
    if (index < 1 || index > count) return kErrParam;
    g->imageIndex = index;
    return kErrNone;
}

VYStatus GenericGetImageIndex(G* g, UInt32* index) {
    if (index == nullptr) return kErrParam;
    *index = g->imageIndex;
    return kErrNone;
}

VYStatus GenericSetSourceRect(G* g, const Rect* r) {
    // A null rectangle drops the crop and returns to the defaults.
    if (r == nullptr) {
        g->sourceSet = false;
        return kErrNone;
    }
    // Empty and inverted rectangles are refused, so a stored source has a positive width and
    // height. It is not compared with the image's bounds.
    if (r->right <= r->left || r->bottom <= r->top) return kErrParam;
    g->source = *r;
    g->sourceSet = true;
    return kErrNone;
}

// Answers in order of preference: the rectangle that was set, the target's default, then the
// natural bounds.
VYStatus GenericGetSourceRect(G* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    if (g->sourceSet) {
        *r = g->source;
        return kErrNone;
    }
    // A default that is empty counts as no default, and the natural bounds are used instead.
    if (GraphicsImportGetDefaultSourceRect(g->target, r) == kErrNone && r->right > r->left && r->bottom > r->top)
        return kErrNone;
    return GraphicsImportGetNaturalBounds(g->target, r);
}

VYStatus GenericSetMatrix(G* g, const MatrixRecord* m) {
    // Null gives up the set matrix, after which GenericGetMatrix asks the target again.
    if (m == nullptr) {
        g->matrixSet = false;
        return kErrNone;
    }
    g->matrix = *m;
    g->matrixSet = true;
    return kErrNone;
}

VYStatus GenericGetMatrix(G* g, MatrixRecord* m) {
    if (m == nullptr) return kErrParam;
    if (g->matrixSet) {
        *m = g->matrix;
        return kErrNone;
    }
    // A target without a default matrix is not an error: identity stands in, so this call succeeds
    // for a non-null m.
    if (GraphicsImportGetDefaultMatrix(g->target, m) != kErrNone) SetIdentityMatrix(m);
    return kErrNone;
}

// The source rectangle, moved to the origin, through the matrix.
VYStatus GenericGetDestRect(G* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    Rect source{};
    MatrixRecord m;
    if (VYStatus err = GraphicsImportGetSourceRect(g->target, &source)) return err;
    if (VYStatus err = GraphicsImportGetMatrix(g->target, &m)) return err;
    *r = Rect{0, 0, static_cast<int16_t>(source.bottom - source.top), static_cast<int16_t>(source.right - source.left)};
    TransformRect(&m, r, nullptr);
    return kErrNone;
}

// Expresses the wanted rectangle as a matrix from the origin-based source. A source 200 wide and
// 100 high put into top 10, left 10, bottom 210, right 410 gives a scale of 2 and a move of 10
// each way. The matrix is computed once: a later change of source rectangle does not refit it.
VYStatus GenericSetBoundsRect(G* g, const Rect* bounds) {
    if (bounds == nullptr || bounds->right <= bounds->left || bounds->bottom <= bounds->top) return kErrParam;
    Rect source{};
    if (VYStatus err = GraphicsImportGetSourceRect(g->target, &source)) return err;
    const Rect from{0, 0, static_cast<int16_t>(source.bottom - source.top),
                    static_cast<int16_t>(source.right - source.left)};
    RectMatrix(&g->matrix, &from, bounds);
    g->matrixSet = true;
    return kErrNone;
}

VYStatus GenericGetBoundsRect(G* g, Rect* bounds) { return GenericGetDestRect(g, bounds); }

// Keeps a copy of the caller's region, reusing the one it already holds, so the caller may change
// or dispose of its own afterwards. Null means no clipping.
VYStatus GenericSetClip(G* g, RgnHandle clip) {
    if (clip == nullptr) {
        DisposeRgn(g->clip);
        g->clip = nullptr;
        return kErrNone;
    }
    if (g->clip == nullptr && (g->clip = NewRgn()) == nullptr) return MemErrorOr(kErrMemFull);
    CopyRgn(clip, g->clip);
    return PWError();
}

// No clip is reported as null with kErrNone. Otherwise the caller gets a new region and has to
// dispose of it, as GenericDraw does.
VYStatus GenericGetClip(G* g, RgnHandle* clip) {
    if (clip == nullptr) return kErrParam;
    *clip = nullptr;
    if (g->clip == nullptr) return kErrNone;
    RgnHandle copy = NewRgn();
    if (copy == nullptr) return MemErrorOr(kErrMemFull);
    CopyRgn(g->clip, copy);
    *clip = copy;
    return kErrNone;
}

VYStatus GenericSetGWorld(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    return kErrNone;
}

VYStatus GenericGetGWorld(G* g, CGrafPtr* port, GDHandle* device) {
    CGrafPtr p = g->port;
    GDHandle d = g->device;
    // With no port set, the current port and device are looked up at each request, so the answer
    // follows the current port, and a device stored without a port is ignored.
    if (p == nullptr) GetGWorld(&p, &d);
    if (port) *port = p;
    if (device) *device = d;
    return kErrNone;
}

VYStatus GenericSetGraphicsMode(G* g, SInt32 mode, const RGBColor* opColor) {
    g->mode = mode;
    // A null colour leaves the earlier one in place, which at first is the mid grey of the
    // globals.
    if (opColor) g->opColor = *opColor;
    g->modeSet = true;
    return kErrNone;
}

VYStatus GenericGetGraphicsMode(G* g, SInt32* mode, RGBColor* opColor) {
    SInt32 m = g->mode;
    RGBColor c = g->opColor;
    if (!g->modeSet) {
        // These values go in before the call because the target may succeed without writing them;
        // its result is ignored for the same reason.
        m = kDitherCopyMode;
        c = RGBColor{0x8000, 0x8000, 0x8000};
        GraphicsImportGetDefaultGraphicsMode(g->target, &m, &c);
    }
    if (mode) *mode = m;
    if (opColor) *opColor = c;
    return kErrNone;
}

VYStatus GenericSetQuality(G* g, CodecQ quality) {
    g->quality = quality;
    return kErrNone;
}

VYStatus GenericGetQuality(G* g, CodecQ* quality) {
    if (quality == nullptr) return kErrParam;
    *quality = g->quality;
    return kErrNone;
}

VYStatus GenericSetFlags(G* g, SInt32 flags) {
    g->flags = flags;
    return kErrNone;
}

VYStatus GenericGetFlags(G* g, SInt32* flags) {
    if (flags == nullptr) return kErrParam;
    *flags = g->flags;
    return kErrNone;
}

// Shared by both profile setters. A null profile clears the slot; anything else has to be a colour
// space.
VYStatus SetProfileRef(VYHuelinkProfileRef* slot, VYHuelinkProfileRef profile) {
    if (profile != nullptr && !ZGColorSpaceIsColorSpace(profile)) return kErrParam;
    // Retain comes before release: if the slot already holds this very profile as its last
    // reference, releasing first would destroy it.
    BKRetain(profile);
    BKRelease(*slot);
    *slot = profile;
    return kErrNone;
}

VYStatus GetProfileRef(VYHuelinkProfileRef slot, VYHuelinkProfileRef* profile) {
    // The caller receives its own reference and has to release it; an empty slot gives null.
    if (profile == nullptr) return kErrParam;
    *profile = BKRetain(slot);
    return kErrNone;
}

VYStatus GenericSetOverrideSource(G* g, VYHuelinkProfileRef p) { return SetProfileRef(&g->overrideSource, p); }
VYStatus GenericGetOverrideSource(G* g, VYHuelinkProfileRef* p) { return GetProfileRef(g->overrideSource, p); }
VYStatus GenericSetDestination(G* g, VYHuelinkProfileRef p) { return SetProfileRef(&g->destination, p); }
VYStatus GenericGetDestination(G* g, VYHuelinkProfileRef* p) { return GetProfileRef(g->destination, p); }

// The two spaces Draw would match between (one reference each), or nulls when it would not match: matching
// is on, the image has a profile (the override, else the target's) of an RGB space the host can use, and it
// differs from the destination's (set, else sRGB).
void MatchingSpaces(G* g, ZGColorSpaceRef* from, ZGColorSpaceRef* to) {
    *from = *to = nullptr;
    // Both outputs were nulled first, so each early return means no matching. Callers can test
    // either one, as the two are set together.
    if (g->flags & kVYGraphicsImportNoColorMatching) return;
    ZGColorSpaceRef source = BKRetain(g->overrideSource);
    if (source == nullptr) {
        Handle profile = nullptr;
        // The embedded profile is asked for only when no override was set. A failed call, a
        // missing profile or one that cannot be made into a space all end as a null source and no
        // matching.
        if (GraphicsImportGetHuelinkProfile(g->target, &profile) == kErrNone && profile != nullptr) {
            BKDataRef bytes = BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(*profile),
                                           static_cast<BKIndex>(GetHandleSize(profile)));
            source = bytes ? ZGColorSpaceCreateWithICCProfile(bytes) : nullptr;
            BKRelease(bytes);
        }
        DisposeHandle(profile);
    }
    if (source == nullptr) return;
    ZGColorSpaceRef dest = g->destination ? BKRetain(g->destination) : ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    // Equal spaces would make the conversion pointless work, so both references are dropped and
    // the outputs stay null.
    if (dest == nullptr || ZGColorSpaceEqual(source, dest)) {
        BKRelease(source);
        BKRelease(dest);
        return;
    }
    *from = source;
    *to = dest;
}

VYStatus GenericWillUseColorMatching(G* g, Boolean* willMatch) {
    if (willMatch == nullptr) return kErrParam;
    ZGColorSpaceRef from = nullptr, to = nullptr;
    // Asks the same question that GenericDraw asks after decompressing, then releases the two
    // spaces since only their presence matters here.
    MatchingSpaces(g, &from, &to);
    *willMatch = from != nullptr;
    BKRelease(from);
    BKRelease(to);
    return kErrNone;
}

// ---- Draw --------------------------------------------------------------------------------------------

// The window a data-loading procedure moves over image data too large to read whole. The decompressor asks
// with (pointer, count): count bytes from the pointer on (a count of 0 only tells where it stands); with
// (null, distance) it moves by a signed byte distance from where it last stood (a distance of 0: back to the
// start), and its next pointer is taken to be the window's start. Bytes past the data's end read as zeros.
struct DrawWindow {
    G* g;
    UInt32 dataOffset;  // of the image data in the importer's data
    UInt32 dataSize;
    // Grows when a single request needs more than kDrawWindow and does not shrink again. Growing
    // may move the storage, so pointers given out earlier are stale after a Load.
    std::vector<UInt8> bytes;
    size_t start = 0;  // the window's first byte, from the image data's start
    size_t valid = 0;  // bytes of the window that hold data (or the zeros past the end)
    // Where the decompressor last stood, counted from the image data's start; relative moves are
    // measured from here.
    size_t position = 0;
    // Set after a move: the next pointer is then ignored and the window's start is used in its
    // place.
    bool fresh = false;

    // Refills the window from the given position with at least kDrawWindow bytes. For 5000000
    // bytes of data and a load at 4980000, 20000 bytes are read and the other 45536 remain zero.
    VYStatus Load(size_t at, size_t need) {
        const size_t want = std::max(kDrawWindow, need);
        if (bytes.size() < want) bytes.resize(want);
        // Cleared before reading, since a short read leaves the tail alone and old window contents
        // would otherwise show through as data.
        std::fill(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(want), UInt8{0});
        start = at;
        // The full window counts as valid even past the data's end, so a decompressor that reads
        // ahead gets zeros instead of an error.
        valid = want;
        if (at >= dataSize) return kErrNone;
        const size_t n = std::min<size_t>(want, dataSize - at);
        const VYStatus err = GraphicsImportReadData(g->target, bytes.data(), static_cast<UInt32>(dataOffset + at),
                                                    static_cast<UInt32>(n));
        // Running out of data is covered by the zeros already in place; other errors go on to the
        // decompressor.
        return err == kErrEOF ? kErrNone : err;
    }

    // The static entry that the decompressor calls, with the DrawWindow passed through refCon. A
    // non-null dataP is a request for bytes, a null one a move.
    static VYStatus Proc(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
        auto* w = reinterpret_cast<DrawWindow*>(refCon);
        Ptr base = reinterpret_cast<Ptr>(w->bytes.data());
        if (dataP != nullptr) {
            Ptr cur = w->fresh || *dataP == nullptr ? base : *dataP;
            w->fresh = false;
            // A pointer outside the window cannot be turned into a position in the data, so the
            // decompression is aborted.
            if (cur < base || cur > base + w->valid) return kErrCodecAborted;
            w->position = w->start + static_cast<size_t>(cur - base);
            if (bytesNeeded < 0) return kErrParam;
            // If the window already holds the bytes, the pointer is returned as it stands. With
            // start 0, a full 65536-byte window and the pointer at 65000, a request for 1000 finds
            // only 536 left, so the window is reloaded from 65000 and the pointer goes to its
            // beginning.
            if (static_cast<size_t>(bytesNeeded) <= w->valid - static_cast<size_t>(cur - base)) {
                *dataP = cur;
                return kErrNone;
            }
            if (VYStatus err = w->Load(w->position, static_cast<size_t>(bytesNeeded))) return err;
            *dataP = reinterpret_cast<Ptr>(w->bytes.data());
            return kErrNone;
        }
        // Computed in 64 bits so that a backward move before the start shows as negative and can
        // be refused.
        const SInt64 to = bytesNeeded == 0 ? 0 : static_cast<SInt64>(w->position) + bytesNeeded;
        if (to < 0) return kErrParam;
        const auto at = static_cast<size_t>(to);
        if (at >= w->start && at < w->start + w->valid) {
            // A target inside the window needs no read: the bytes from there on slide to the
            // front. With start 65000 and 65536 valid bytes, a move to 65100 drops 100 and keeps
            // 65436. The regions overlap, which is why memmove is used.
            const size_t drop = at - w->start;
            std::memmove(w->bytes.data(), w->bytes.data() + drop, w->valid - drop);
            w->valid -= drop;
            w->start = at;
        } else if (VYStatus err = w->Load(at, 0)) {
            return err;
        }
        // Both branches leave the window starting at the new position, so the next pointer can be
        // taken as its first byte.
        w->position = w->start;
        w->fresh = true;
        return kErrNone;
    }
};

// Colour matching of the drawn rectangle of a 32-bit pixel map, in place.
VYStatus MatchDrawn(PixMapHandle pm, const Rect& drawn, ZGColorSpaceRef from, ZGColorSpaceRef to) {
    PixMap& map = **pm;
    // Other pixel layouts are left as the decompressor drew them, without an error, because the
    // loops below assume four bytes a pixel with colour in bytes 1 to 3.
    if (map.pixelSize != 32 || (map.pixelFormat != 0 && map.pixelFormat != 32)) return kErrNone;
    Rect r = drawn;
    const Rect& b = map.bounds;
    // The drawn rectangle may reach past the pixel map; cutting it to the bounds keeps the row
    // addresses inside the pixels.
    r.left = std::max(r.left, b.left);
    r.top = std::max(r.top, b.top);
    r.right = std::min(r.right, b.right);
    r.bottom = std::min(r.bottom, b.bottom);
    if (r.right <= r.left || r.bottom <= r.top) return kErrNone;
    const size_t width = static_cast<size_t>(r.right - r.left);
    // Holds one row as three floats a pixel and is reused from row to row.
    std::vector<float> rgb(width * 3);
    const SInt32 rowBytes = map.rowBytes;
    for (int y = r.top; y < r.bottom; ++y) {
        // Bounds need not start at 0, so both coordinates are taken relative to them: with bounds
        // left 5 and drawn left 8, the row begins 12 bytes in.
        UInt8* row = reinterpret_cast<UInt8*>(map.baseAddr) + static_cast<ptrdiff_t>(y - b.top) * rowBytes +
                     static_cast<ptrdiff_t>(r.left - b.left) * 4;
        // Byte 0 of a pixel is neither read nor written, so it keeps its value through the
        // matching.
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb[x * 3 + c] = row[x * 4 + 1 + c] / 255.0f;
        // A failure here stops at this row; the rows above it are already converted.
        if (VYStatus err = ZGColorSpaceMatchPixels(from, to, rgb.data(), width)) return err;
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // A matched colour can fall outside 0 to 1, and converting such a float to a byte
                // would be undefined. Adding 0.5 rounds to nearest: 0.5 becomes 127.5, then 128.
                const float v = std::clamp(rgb[x * 3 + c], 0.0f, 1.0f);
                row[x * 4 + 1 + c] = static_cast<UInt8>(v * 255.0f + 0.5f);
            }
    }
    return kErrNone;
}

// Gathers the settings through the target, builds one matrix and one clip, decompresses, then
// matches colours over what was drawn. Nothing reaches the port until the settings have been
// collected.
VYStatus GenericDraw(G* g) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    if (VYStatus err = GraphicsImportGetGWorld(g->target, &port, &device)) return err;
    if (port == nullptr) return kErrParam;
    PixMapHandle pm = GetGWorldPixMap(port);
    if (pm == nullptr) return kErrParam;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsImportGetImageDescription(g->target, &desc)) return err;
    // Takes over the description so that each return below frees it; desc remains a plain alias to
    // the same handle and is passed to the decompressor.
    OwnedHandle owned(reinterpret_cast<Handle>(desc));
    UInt32 offset = 0, size = 0;
    if (VYStatus err = GraphicsImportGetDataOffsetAndSize(g->target, &offset, &size)) return err;
    // The size is later passed as a signed 32-bit number, hence the upper bound.
    if (size == 0 || size > 0x7FFFFFFF) return kErrCodecBadData;
    // The store that follows writes into the fixed part of the description, so that part has to
    // exist first.
    if (GetHandleSize(owned.get()) < static_cast<Size>(kImageDescriptionFixedSize)) return kErrParam;
    // The description is made to agree with the data size the target reported, in the big-endian
    // form descriptions use.
    StoreBE32(reinterpret_cast<UInt8*>(*owned.get()) + kIDDataSize, size);
    Rect source{};
    MatrixRecord m;
    SInt32 mode = 0;
    CodecQ quality = 0;
    if (VYStatus err = GraphicsImportGetSourceRect(g->target, &source)) return err;
    if (VYStatus err = GraphicsImportGetMatrix(g->target, &m)) return err;
    if (VYStatus err = GraphicsImportGetGraphicsMode(g->target, &mode, nullptr)) return err;
    if (VYStatus err = GraphicsImportGetQuality(g->target, &quality)) return err;
    // The region returned is a copy owned by this function, so the early returns after this point
    // have to dispose of it.
    RgnHandle clip = nullptr;
    if (VYStatus err = GraphicsImportGetClip(g->target, &clip)) return err;
    // The decompressor maps image coordinates: the source rectangle is moved to the origin first. The whole
    // image goes to the decompressor (not every one takes a part of its image) and a mask of the
    // destination rectangle, within the clip, keeps what lies outside the source rectangle undrawn.
    MatrixRecord toOrigin;
    SetIdentityMatrix(&toOrigin);
    // Fixed numbers have 16 fraction bits: a source left of 20 becomes -1310720, which is -20.0.
    TranslateMatrix(&toOrigin, -static_cast<Fixed>(source.left) * 65536, -static_cast<Fixed>(source.top) * 65536);
    MatrixRecord full = m;
    ConcatMatrix(&toOrigin, &full);  // the move first, then the importer's matrix
    Rect natural{};
    if (VYStatus err = GraphicsImportGetNaturalBounds(g->target, &natural)) {
        DisposeRgn(clip);
        return err;
    }
    // An uncropped draw skips the mask and uses the importer's clip, if any, as it is.
    if (!EqualRect(&source, &natural)) {
        Rect dest{};
        RgnHandle mask = NewRgn();
        if (mask == nullptr) {
            DisposeRgn(clip);
            return MemErrorOr(kErrMemFull);
        }
        GraphicsImportGetDestRect(g->target, &dest);
        RectRgn(mask, &dest);
        // Without a clip the destination rectangle alone is the mask. With one, the intersection
        // replaces it, and clip then names the new region so that the single dispose at the end
        // still fits.
        if (clip != nullptr) SectRgn(mask, clip, mask);
        DisposeRgn(clip);
        clip = mask;
    }
    VYStatus err = kErrNone;
    // Small images are read in one go; a short read is an error here, unlike in the windowed path,
    // where zeros fill the gap.
    if (size <= kDrawWholeLimit) {
        std::vector<UInt8> data(size);
        err = GraphicsImportReadData(g->target, data.data(), offset, size);
        if (err == kErrNone)
            err = FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, pm, nullptr, &full,
                                   static_cast<int16_t>(mode), clip, nullptr, nullptr, quality, AnyCodec(),
                                   static_cast<int32_t>(size), nullptr, nullptr);
    } else {
        DrawWindow w{g, offset, size, {}};
        // The first window has to be loaded before the call, as its storage is what the
        // decompressor receives as its starting pointer.
        err = w.Load(0, 0);
        // Both the window and this record are locals, so they serve only for the length of the
        // FDecompressImage call.
        ICMDataProcRecord proc{&DrawWindow::Proc, reinterpret_cast<RefConType>(&w)};
        if (err == kErrNone)
            err = FDecompressImage(reinterpret_cast<Ptr>(w.bytes.data()), desc, pm, nullptr, &full,
                                   static_cast<int16_t>(mode), clip, nullptr, nullptr, quality, AnyCodec(),
                                   static_cast<int32_t>(w.valid), &proc, nullptr);
    }
    // Matching rewrites the pixels in the port, so it has to follow a successful decompression.
    if (err == kErrNone) {
        ZGColorSpaceRef from = nullptr, to = nullptr;
        MatchingSpaces(g, &from, &to);
        if (from != nullptr) {
            Rect drawn{};
            err = GraphicsImportGetDestRect(g->target, &drawn);
            if (err == kErrNone && clip != nullptr) {
                Rect box{};
                GetRegionBounds(clip, &box);
                SectRect(&drawn, &box, &drawn);
            }
            if (err == kErrNone) err = MatchDrawn(pm, drawn, from, to);
        }
        BKRelease(from);
        BKRelease(to);
    }
    DisposeRgn(clip);
    return err;
}

// Ties component selectors to the functions above. The image description and the MIME type list
// are refused, as they depend on a format; GenericGetNaturalBounds and GenericDraw therefore need
// a target that supplies the description.
constexpr SelectorEntry kGenericSelectors[] = {
    ROW(ComponentTarget, GenericTarget),
    ROW(ComponentVersion, GenericVersion),
    CANDO,
    ROW(ComponentClose, GenericClose),
    ROW(ComponentOpen, GenericOpen),
    ROW(GraphicsImportSetDataReference, GenericSetDataReference),
    ROW(GraphicsImportGetDataReference, GenericGetDataReference),
    ROW(GraphicsImportSetDataFile, GenericSetDataFile),
    ROW(GraphicsImportSetDataHandle, GenericSetDataHandle),
    REFUSE(GraphicsImportGetImageDescription),
    ROW(GraphicsImportGetDataOffsetAndSize, GenericGetDataOffsetAndSize),
    ROW(GraphicsImportReadData, GenericReadData),
    ROW(GraphicsImportSetClip, GenericSetClip),
    ROW(GraphicsImportGetClip, GenericGetClip),
    ROW(GraphicsImportSetSourceRect, GenericSetSourceRect),
    ROW(GraphicsImportGetSourceRect, GenericGetSourceRect),
    ROW(GraphicsImportGetNaturalBounds, GenericGetNaturalBounds),
    ROW(GraphicsImportDraw, GenericDraw),
    ROW(GraphicsImportSetGWorld, GenericSetGWorld),
    ROW(GraphicsImportGetGWorld, GenericGetGWorld),
    ROW(GraphicsImportSetMatrix, GenericSetMatrix),
    ROW(GraphicsImportGetMatrix, GenericGetMatrix),
    ROW(GraphicsImportSetBoundsRect, GenericSetBoundsRect),
    ROW(GraphicsImportGetBoundsRect, GenericGetBoundsRect),
    ROW(GraphicsImportSetGraphicsMode, GenericSetGraphicsMode),
    ROW(GraphicsImportGetGraphicsMode, GenericGetGraphicsMode),
    ROW(GraphicsImportSetQuality, GenericSetQuality),
    ROW(GraphicsImportGetQuality, GenericGetQuality),
    ROW(GraphicsImportSetDataReferenceOffsetAndLimit, GenericSetOffsetAndLimit),
    ROW(GraphicsImportGetDataReferenceOffsetAndLimit, GenericGetOffsetAndLimit),
    ROW(GraphicsImportValidate, GenericValidate),
    ROW(GraphicsImportGetMetaData, GenericGetMetaData),
    REFUSE(GraphicsImportGetMIMETypeList),
    ROW(GraphicsImportSetImageIndex, GenericSetImageIndex),
    ROW(GraphicsImportGetImageIndex, GenericGetImageIndex),
    ROW(GraphicsImportGetImageCount, GenericGetImageCount),
    ROW(GraphicsImportGetDefaultMatrix, GenericGetDefaultMatrix),
    ROW(GraphicsImportGetDestRect, GenericGetDestRect),
    ROW(GraphicsImportGetDefaultGraphicsMode, GenericGetDefaultGraphicsMode),
    ROW(GraphicsImportGetDefaultSourceRect, GenericGetDefaultSourceRect),
    ROW(GraphicsImportGetHuelinkProfile, GenericGetHuelinkProfile),
    ROW(GraphicsImportSetFlags, GenericSetFlags),
    ROW(GraphicsImportGetFlags, GenericGetFlags),
    ROW(GraphicsImportSetOverrideSourceHuelinkProfileRef, GenericSetOverrideSource),
    ROW(GraphicsImportGetOverrideSourceHuelinkProfileRef, GenericGetOverrideSource),
    ROW(GraphicsImportSetDestinationHuelinkProfileRef, GenericSetDestination),
    ROW(GraphicsImportGetDestinationHuelinkProfileRef, GenericGetDestination),
    ROW(GraphicsImportWillUseColorMatching, GenericWillUseColorMatching),
};
constexpr SelectorRange kGenericRanges[] = {{0x43}};
constexpr SelectorTable kGenericTable{kGenericSelectors, 6, kGenericRanges};

}  // namespace

// The one function visible outside the anonymous namespace: calls to the component enter here and
// are routed through the table.
VYStatus VYGenericGraphicsImporterDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kGenericTable>(params, storage);
}
