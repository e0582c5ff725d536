// The skin media handler's routines: the instance, the skin info record kept from every sample
// added to the media, and the public-info calls that add and read the samples by selector.
#include <cstring>

#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "misc/skin/skin_routines.h"

namespace misc {

namespace {

// The entry of `selector` in the record, or -1.
SInt32 FindEntry(Handle info, OSType selector) {
    const SInt32 n = SkinInfoUsableEntries(info);
    for (SInt32 i = 0; i < n; ++i)
        if (SkinInfoEntryAt(info, i).selector == selector) return i;
    return -1;
}

void StoreEntry(Handle info, SInt32 i, OSType selector, TimeValue mediaTime) {
    auto* p = reinterpret_cast<UInt8*>(*info) + kVYSkinInfoHeaderSize + static_cast<size_t>(i) * kVYSkinInfoEntrySize;
    StoreBE32(p, selector);
    StoreBE32(p + 4, static_cast<UInt32>(mediaTime));
}

// Maps `selector` to `mediaTime` in the record: a new record of one entry, the selector's entry
// moved, or an entry appended. Nothing is recorded when memory runs out.
void RecordSample(SkinG* g, OSType selector, TimeValue mediaTime) {
    // A stored record too short to hold its header holds nothing: it is replaced.
    if (!g->info || GetHandleSize(g->info) < static_cast<Size>(kVYSkinInfoHeaderSize)) {
        Handle made = NewHandleClear(static_cast<Size>(kVYSkinInfoCreatedSize));
        if (!made) return;
        StoreBE32(*made, kVYSkinInfoCreatedSize);
        StoreBE32(*made + 4, kVYSkinMediaType);
        StoreBE32(*made + kVYSkinInfoCountOffset, 1);
        StoreEntry(made, 0, selector, mediaTime);
        DisposeHandle(g->info);
        g->info = made;
        return;
    }
    if (const SInt32 at = FindEntry(g->info, selector); at >= 0) {
        StoreEntry(g->info, at, selector, mediaTime);
        return;
    }
    // Appended after the entries the record really holds: a count larger than its bytes, or
    // bytes beyond its count, are set right first (the size word stays as it was).
    const SInt32 n = SkinInfoUsableEntries(g->info);
    SetHandleSize(g->info, static_cast<Size>(kVYSkinInfoHeaderSize + (static_cast<size_t>(n) + 1) * kVYSkinInfoEntrySize));
    if (MemError() != kErrNone) return;
    StoreEntry(g->info, n, selector, mediaTime);
    StoreBE32(*g->info + kVYSkinInfoCountOffset, static_cast<UInt32>(n + 1));
}

}  // namespace

// ---- The instance ----

VYStatus SkinMediaOpen(SkinG*, ComponentInstance self) {
    SkinG* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // A failure leaves the record to Close, which the host calls with it.
    return OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base);
}

VYStatus SkinMediaClose(SkinG* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->base);
    DisposeHandle(g->info);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SkinMediaVersion(SkinG*) {
    return static_cast<VYStatus>(kVYSkinMediaHandlerVersion);
}

VYStatus SkinMediaTarget(SkinG* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

// ---- The media ----

VYStatus SkinMediaInitialize(SkinG* g, const UInt8* record) {
    if (!record) return kErrParam;
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    for (int i = 0; i < 9; ++i)
        g->matrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    MediaSetHandlerCapabilities(g->base, kVYSkinNoIdleCapability, kVYSkinNoIdleCapability);
    return kErrNone;
}

VYStatus SkinMediaIdle(SkinG*, TimeValue, SInt32, SInt32*, const TimeRecord*) {
    return kErrNone;
}

VYStatus SkinMediaSetDimensions(SkinG* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    return kErrNone;
}

VYStatus SkinMediaSetMatrix(SkinG* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    g->matrix = *matrix;
    return kErrNone;
}

VYStatus SkinMediaHasCharacteristic(SkinG* g, OSType characteristic, Boolean* has) {
    if (characteristic == kVYSkinMediaType) {
        if (!has) return kErrParam;
        *has = true;
        return kErrNone;
    }
    if (has) *has = false;
    return MediaHasCharacteristic(g->base, characteristic, has);
}

VYStatus SkinMediaGetName(SkinG* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (actualLanguage) {
        if (VYStatus err = GetComponentIndString(g->self, name, kVYSkinMediaStringListID, 1)) return err;
        StringToNum(name, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kVYSkinMediaStringListID, 2);
}

// ---- The skin info record ----

VYStatus SkinMediaGetMediaInfo(SkinG* g, Handle info) {
    DisposeHandle(g->info);
    g->info = nullptr;
    if (!info) return kErrParam;
    Handle copy = nullptr;
    if (VYStatus err = VYrHandToHand(info, &copy)) return err;
    g->info = copy;
    return kErrNone;
}

VYStatus SkinMediaPutMediaInfo(SkinG* g, Handle info) {
    if (!info) return kErrParam;
    const Size size = g->info ? GetHandleSize(g->info) : 0;
    SetHandleSize(info, size);
    if (VYStatus err = MemError()) return err;
    if (size > 0) std::memcpy(*info, *g->info, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus SkinMediaSTAddSampleReferencesS64(SkinG* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                           TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                           SInt32* used) {
    TimeValue local = 0;
    if (!sampleTime) sampleTime = &local;
    const VYStatus r = MediaSTAddSampleReferencesS64(g->base, description, flags, sampleTime, duration, first, last,
                                                     references, used);
    if (r != kErrNone) return r;
    // The key is the description's data format; a description too short to hold one records nothing.
    if (!description || !*description || GetHandleSize(description) < 8) return r;
    RecordSample(g, LoadBE32(*description + 4), *sampleTime);
    return r;
}

// ---- Public information ----

VYStatus SkinMediaSetPublicInfo(SkinG* g, OSType selector, void* data, Size dataSize) {
    Handle h = static_cast<Handle>(data);
    if (dataSize != 0 || !h) return kErrParam;
    const Size size = GetHandleSize(h);
    if (VYStatus err = MemError()) return err;
    Handle description = NewHandleClear(16);
    if (!description) return MemErrorOr(kErrMemFull);
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, selector);
    VYStatus err = BeginMediaEdits(g->media);
    if (err == kErrNone) {
        // Adding the sample reaches the recording above, which maps the selector to its time.
        err = AddMediaSample(g->media, h, 0, static_cast<UInt32>(size), 1, description, 1, 0, nullptr);
        const VYStatus ended = EndMediaEdits(g->media);
        if (err == kErrNone) err = ended;
    }
    DisposeHandle(description);
    return err;
}

VYStatus SkinMediaGetPublicInfo(SkinG* g, OSType selector, void* data, Size* ioDataSize) {
    const SInt32 at = FindEntry(g->info, selector);
    if (at < 0) return kErrUnsupportedPublicInfo;
    Handle h = static_cast<Handle>(data);
    if (ioDataSize || !h) return kErrParam;
    Handle description = NewHandle(0);
    if (!description) return static_cast<SInt16>(MemErrorOr(kErrMemFull));
    const VYStatus err = MediaGetSample(g->base, h, 0, nullptr, SkinInfoEntryAt(g->info, at).mediaTime, nullptr,
                                        nullptr, description, nullptr, 1, nullptr, nullptr);
    DisposeHandle(description);
    return static_cast<SInt16>(err);
}

}  // namespace misc
