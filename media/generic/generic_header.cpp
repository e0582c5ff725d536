// The generic media header: the track's transfer mode, operation colour and balance in a 'gmin'
// atom inside 'gmhd', together with the derived handler's own media information, or a header atom
// of the derived handler's own type.
#include <cstring>

#include "host/atoms/atoms.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

constexpr OSType kGenericHeaderType = FourCC("gmhd");
constexpr OSType kGenericInfoType = FourCC("gmin");
constexpr size_t kGenericInfoSize = 24;
constexpr size_t kGenericInfoPayload = 16;

void AskCustomHeader(G* g) {
    if (g->customHeaderKnown) return;
    OSType type = 0;
    UInt32 flags = 0;
    if (MediaGetCustomMediaHeaderType(g->target, &type, &flags) != kErrNone) {
        type = 0;
        flags = 0;
    }
    g->customHeaderType = type;
    g->customHeaderFlags = flags;
    g->customHeaderKnown = 1;
}

OSType HeaderType(const G* g) {
    return g->customHeaderType ? g->customHeaderType : kGenericHeaderType;
}

// The target's media information, taken into a new handle; empty when it gives none.
Handle TheirMediaInfo(G* g, VYStatus* err) {
    Handle info = NewHandle(0);
    if (!info) {
        *err = MemErrorOr(kErrMemFull);
        return nullptr;
    }
    if (MediaPutMediaInfo(g->target, info) != kErrNone) SetHandleSize(info, 0);
    *err = kErrNone;
    return info;
}

VYStatus PutHeader(G* g, AtomWriter* w) {
    AskCustomHeader(g);
    if (g->customHeaderFlags & kMediaCustomHeaderWholeAtom)
        return StatusOf(MediaPutCustomMediaAtom(g->target, w));
    AtomMark header;
    if (VYStatus err = PutAtomSizeID(w, &header, HeaderType(g))) return err;
    VYStatus err = kErrNone;
    Handle info = TheirMediaInfo(g, &err);
    if (!info) return err;
    if (HeaderType(g) == kGenericHeaderType) {
        Ptr where = nullptr;
        err = MakeRoom(w, kGenericInfoSize, &where);
        if (err == kErrNone) {
            auto* p = reinterpret_cast<uint8_t*>(where);
            std::memset(p, 0, kGenericInfoSize);
            StoreBE32(p, kGenericInfoSize);
            StoreBE32(p + 4, kGenericInfoType);
            StoreBE16(p + 12, static_cast<uint16_t>(g->graphicsMode));
            StoreBE16(p + 14, g->opColor.red);
            StoreBE16(p + 16, g->opColor.green);
            StoreBE16(p + 18, g->opColor.blue);
            StoreBE16(p + 20, static_cast<uint16_t>(g->balance));
            err = AdvanceAtomWriter(w, kGenericInfoSize);
        }
        const Size size = GetHandleSize(info);
        if (err == kErrNone && size > 0) err = PutLeafAtom(w, g->mediaType, *info, static_cast<size_t>(size));
    } else {
        err = PutSizedHandle(w, info);
    }
    DisposeHandle(info);
    if (err) return err;
    return PatchAtomSize(w, header);
}

VYStatus ReadTheirMediaInfo(AtomReader* r, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    Handle info = nullptr;
    if (VYStatus err = GetHandleAtom(r, &info)) return err;
    const VYStatus err = StatusOf(MediaGetMediaInfo(g->target, info));
    DisposeHandle(info);
    return err;
}

VYStatus ReadGenericInfo(AtomReader* r, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    uint8_t p[kGenericInfoPayload];
    if (VYStatus err = GetFixedSizeAtom(r, p, sizeof p)) return err;
    if (p[0] != 0) return kErrBadPublicMovieAtom;
    const RGBColor color{LoadBE16(p + 6), LoadBE16(p + 8), LoadBE16(p + 10)};
    const auto mode = static_cast<SInt16>(LoadBE16(p + 4));
    MediaSetGraphicsMode(g->target, mode, &color);
    MediaSetSoundBalance(g->target, static_cast<SInt16>(LoadBE16(p + 12)));
    return kErrNone;
}

VYStatus ReadHeader(AtomReader* r, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    if (HeaderType(g) != kGenericHeaderType) return ReadTheirMediaInfo(r, refCon);
    const AtomListRecord records[] = {
        {kGenericInfoType, kAtomListRecordActive | kAtomListFirstOnly, ReadGenericInfo, refCon},
        {g->mediaType, kAtomListRecordActive, ReadTheirMediaInfo, refCon},
    };
    return GetAtomList(r, 2, records);
}

struct TableHandOver {
    G* g;
    VYStatus err;
};

// For a base that cannot walk the media information itself: its sample table, handed over directly.
VYStatus GiveSampleTable(AtomReader* r, RefConType refCon) {
    auto* over = reinterpret_cast<TableHandOver*>(refCon);
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    AtomReader table(*r->source, h.offset, h.End());
    over->err = StatusOf(MediaSTGetSampleTableAtom(over->g->target, &table));
    return kErrNone;
}

}  // namespace

VYStatus GetMediaInfoAtom(G* g, AtomReader* reader) {
    if (!reader) return kErrParam;
    AskCustomHeader(g);
    if (g->customHeaderFlags & kMediaCustomHeaderWholeAtom) {
        const VYStatus r = MediaGetCustomMediaAtom(g->target, reader);
        return r == kErrBadComponentSelector ? kErrBadPublicMovieAtom : r;
    }
    const AtomListRecord record{HeaderType(g), kAtomListRecordActive | kAtomListFirstOnly, ReadHeader,
                                reinterpret_cast<RefConType>(g)};
    const uint64_t start = reader->position;
    const VYStatus r = MediaGetMediaInfoAtomList(g->base, reader, 1, &record);
    if (r != kErrBadComponentSelector) return r;
    // A base that cannot walk the media information leaves it to us: the header, and the sample
    // table handed to the base directly. A table the base refuses leaves the media without samples:
    // the bad-selector answer tells the caller that the atom was not taken in whole.
    reader->position = start;
    TableHandOver over{g, kErrNone};
    const AtomListRecord records[] = {
        record,
        {FourCC("stbl"), kAtomListRecordActive | kAtomListFirstOnly, GiveSampleTable,
         reinterpret_cast<RefConType>(&over)},
    };
    if (VYStatus err = GetAtomList(reader, 2, records)) return err;
    return over.err ? kErrBadComponentSelector : kErrNone;
}

VYStatus PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags) {
    if (!writer) return kErrParam;
    AtomMark minf;
    if (VYStatus err = PutAtomSizeID(writer, &minf, FourCC("minf"))) return err;
    if (VYStatus err = PutHeader(g, writer)) return err;
    if (VYStatus r = MediaPutMediaInfoAtom(g->base, writer, flags)) return r;
    return PatchAtomSize(writer, minf);
}

}  // namespace generic
