// 'dinf'/'dref': the media's data references, written from and read into a plain list that the
// data-reference container is built from.
#include <cstring>
#include <utility>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"

// Carries a media's data references between an STDataRefList and a 'dinf' atom that holds a
// 'dref'. Writing nests one atom per entry and patches the sizes from the inside out. Reading
// empties the list, tells two payload layouts apart and fills the list through Add. The list owns
// the handles in its entries: Clear disposes them, Add takes over the handle it is given even when
// it fails, and a move leaves the source with no entries. If the atom cannot be read, the list
// ends up empty and the reader's position is not advanced.
STDataRefList::STDataRefList(STDataRefList&& other) noexcept
    : versionFlags(other.versionFlags), entries(std::move(other.entries)) {
    other.entries.clear();
}

// The handles already held are disposed before the new ones arrive, or they would leak. Without
// the self test, Clear would dispose the very handles being assigned.
STDataRefList& STDataRefList::operator=(STDataRefList&& other) noexcept {
    if (this != &other) {
        Clear();
        versionFlags = other.versionFlags;
        entries = std::move(other.entries);
        other.entries.clear();
    }
    return *this;
}

void STDataRefList::Clear() {
    for (STDataRefEntry& e : entries)
        DisposeHandle(e.data);
    entries.clear();
}

VYStatus STDataRefList::Add(OSType type, uint32_t flags, Handle data, bool fromFile) {
    try {
        entries.push_back({type, flags, data, fromFile});
    } catch (const std::bad_alloc&) {
        // A push_back that throws leaves the vector as it was, so no entry refers to the handle
        // and it would leak.
        DisposeHandle(data);
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus STPutDataInfoAtom(AtomWriter* w, const STDataRefList& list) {
    if (!w) return kErrParam;
    AtomMark dinf, dref;
    if (VYStatus err = PutAtomSizeID(w, &dinf, FourCC("dinf"))) return err;
    if (VYStatus err = PutAtomSizeID(w, &dref, FourCC("dref"))) return err;
    if (VYStatus err = PutAtomBE32(w, list.versionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(list.entries.size()))) return err;
    for (const STDataRefEntry& e : list.entries) {
        AtomMark entry;
        if (VYStatus err = PutAtomSizeID(w, &entry, e.type)) return err;
        // The private flag is for use in memory only and is masked out of what is written.
        if (VYStatus err = PutAtomBE32(w, e.flags & ~kSTDataRefPrivateFlag)) return err;
        // A self reference, or an entry with no data, is written as the bare 12-byte head of size,
        // type and flags.
        if (!(e.flags & kSTDataRefSelfReference) && e.data && *e.data && GetHandleSize(e.data) > 0)
            if (VYStatus err = PutSizedHandle(w, e.data)) return err;
        if (VYStatus err = PatchAtomSize(w, entry)) return err;
    }
    if (VYStatus err = PatchAtomSize(w, dref)) return err;
    return PatchAtomSize(w, dinf);
}

namespace {

// The older form: one alias record after a fixed header, no entry list.
VYStatus ReadSingleAlias(const std::vector<uint8_t>& payload, STDataRefList* out) {
    constexpr size_t kAliasAt = 20;
    // The alias has its 16-bit size 4 bytes in, at offset 24, so 26 bytes must be there before it
    // is loaded.
    if (payload.size() < kAliasAt + 6) return kErrBadPublicMovieAtom;
    const uint32_t flags = LoadBE32(payload.data() + 4) & kSTDataRefSelfReference;
    const size_t aliasSize = LoadBE16(payload.data() + 24);
    if (aliasSize > payload.size() - kAliasAt) return kErrBadPublicMovieAtom;
    Handle data = nullptr;
    if (VYStatus err = PtrToHand(payload.data() + kAliasAt, &data, static_cast<Size>(aliasSize))) return err;
    return out->Add(kSTAliasDataRefType, flags, data, true);
}

VYStatus ReadEntries(const std::vector<uint8_t>& payload, STDataRefList* out,
                  const STDataRefEntry* movieDefault) {
    if (payload.size() < 8) return kErrBadPublicMovieAtom;
    const uint32_t count = LoadBE32(payload.data() + 4);
    // Every entry takes at least its 12-byte head.
    if (count > (payload.size() - 8) / 12) return kErrBadPublicMovieAtom;
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        // The count test assumes minimal entries, so it does not cover this. A 32-byte payload
        // passes with a count of 2, but a first entry of 20 bytes leaves only 4.
        if (payload.size() - at < 12) return kErrBadPublicMovieAtom;
        const int32_t size = LoadBES32(payload.data() + at);
        // The size is loaded as signed, so one with the top bit set is negative and fails the
        // first test.
        if (size < 12 || static_cast<size_t>(size) > payload.size() - at) return kErrBadPublicMovieAtom;
        OSType type = LoadBE32(payload.data() + at + 4);
        const uint32_t flags = LoadBE32(payload.data() + at + 8);
        Handle data = nullptr;
        bool fromFile = true;
        if (movieDefault) {
            // The movie's own reference stands for every entry; the bytes read are not used.
            type = movieDefault->type;
            fromFile = movieDefault->fromFile;
            if (movieDefault->data)
                if (VYStatus err = VYrHandToHand(movieDefault->data, &data)) return err;
        } else if (VYStatus err = PtrToHand(payload.data() + at + 12, &data, static_cast<Size>(size - 12))) {
            return err;
        }
        if (VYStatus err = out->Add(type, flags, data, fromFile)) return err;
        at += static_cast<size_t>(size);
    }
    return kErrNone;
}

}  // namespace

VYStatus STGetDataInfoAtom(AtomReader* r, STDataRefList* out, const STDataRefEntry* movieDefault) {
    if (!r || !out) return kErrParam;
    out->Clear();
    out->versionFlags = 0;
    AtomHeader dinf;
    if (VYStatus err = PeekAtomHeader(r, &dinf)) return err;
    AtomCursor children(*r->source, dinf.PayloadOffset(), dinf.End());
    AtomHeader dref;
    const VYStatus found = children.Find(FourCC("dref"), &dref);
    if (found) return found == kErrAtomNotFound ? kErrBadPublicMovieAtom : found;
    std::vector<uint8_t> payload;
    if (VYStatus err = children.ReadPayloadAll(dref, &payload)) return err;
    // In the list form these two words are the first entry's size and type. An entry's size is at
    // least 12, so a zero there points to the older form.
    const bool singleAlias =
        payload.size() >= 16 && LoadBE32(payload.data() + 8) == 0 && LoadBE32(payload.data() + 12) == 0;
    const VYStatus err = singleAlias ? ReadSingleAlias(payload, out) : ReadEntries(payload, out, movieDefault);
    if (err) {
        out->Clear();
        return err;
    }
    r->position = dinf.End();
    return kErrNone;
}
