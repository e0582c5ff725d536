// The movie media sample's atoms, the handler's table of child data references and the URL
// encoding of parameter lists.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// Turns a sample's atoms into MovieSampleSettings, stores and looks up child data references in
// g->dataRefTable, and percent-encodes text. The small readers all go through AtomData, whose
// pointer is good only while the container is locked, so their callers hold a ContainerLock around
// them. An atom that is absent or too short is no error: the number readers leave the output
// alone, so the default set beforehand stands, and the string reader gives an empty string.
// Numbers in atoms are big-endian. In the table each reference is a pair of atoms under one ID,
// one with the data and one with the type.
constexpr OSType kTableRefAtom = FourCC("dref");
constexpr OSType kTableTypeAtom = FourCC("dtyp");

// The data of an atom (type, ID 1) under parent: its size and a pointer into the locked
// container; false when absent.
bool AtomData(VYAtomContainer c, VYAtom parent, OSType type, int32_t* size, const UInt8** data) {
    const VYAtom a = VYFindChildByID(c, parent, type, 1, nullptr);
    if (!a) return false;
    Ptr p = nullptr;
    if (VYGetAtomDataPtr(c, a, size, &p) != kErrNone) return false;
    *data = reinterpret_cast<const UInt8*>(p);
    return true;
}

void ReadByte(VYAtomContainer c, OSType type, UInt8* out) {
    int32_t size = 0;
    const UInt8* d = nullptr;
    if (AtomData(c, kParentAtomIsContainer, type, &size, &d) && size >= 1) *out = d[0];
}

// present is only ever set to true, so the caller must start it at false. Bytes after the first
// four are ignored.
void ReadLong(VYAtomContainer c, VYAtom parent, OSType type, SInt32* out, bool* present = nullptr) {
    int32_t size = 0;
    const UInt8* d = nullptr;
    if (AtomData(c, parent, type, &size, &d) && size >= 4) {
        *out = static_cast<SInt32>(LoadBE32(d));
        if (present) *present = true;
    }
}

// The atom holds an eight-byte value followed by a four-byte scale, hence the minimum of 12. On
// false, out is left untouched.
bool ReadClip(VYAtomContainer c, OSType type, MovieMediaClipTime* out) {
    int32_t size = 0;
    const UInt8* d = nullptr;
    if (!AtomData(c, kParentAtomIsContainer, type, &size, &d) || size < 12) return false;
    out->value = static_cast<SInt64>(LoadBE64(d));
    out->scale = static_cast<SInt32>(LoadBE32(d + 8));
    return true;
}

// The atom's characters up to the first zero, at most 255, as a length-prefixed string.
void ReadString(VYAtomContainer c, OSType type, StringPtr out) {
    // Cleared first, so every early return leaves an empty string. out needs room for 256 bytes:
    // the length and up to 255 characters.
    out[0] = 0;
    int32_t size = 0;
    const UInt8* d = nullptr;
    if (!AtomData(c, kParentAtomIsContainer, type, &size, &d)) return;
    size_t n = 0;
    // Both bounds are tested before d[n] is read, since the atom need not end in a zero. The bytes
    // "abc", 0, "def" give length 3.
    while (n < static_cast<size_t>(size) && n < 255 && d[n] != 0)
        ++n;
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, d, n);
}

// Unlocks on leaving the scope, so the early returns in the functions below need no unlock of
// their own.
struct ContainerLock {
    VYAtomContainer c;
    explicit ContainerLock(VYAtomContainer container) : c(container) { VYLockContainer(c); }
    ~ContainerLock() { VYUnlockContainer(c); }
};

}  // namespace

// s is reset before the container is validated, so a container that fails validation leaves the
// defaults and not old values. Validation comes before the first lookup because the lookups walk
// the container's structure.
VYStatus ReadSampleSettings(VYAtomContainer c, MovieSampleSettings* s) {
    if (!c || !s) return kErrParam;
    *s = MovieSampleSettings{};
    if (VYStatus err = VYValidateAtomContainer(c)) return err;
    ContainerLock lock(c);
    // Read first, because this ID selects which data reference atom is looked up next.
    ReadLong(c, kParentAtomIsContainer, kMovieMediaDefaultDataRefIDAtom, &s->dataRefID);
    if (const VYAtom ref = VYFindChildByID(c, kParentAtomIsContainer, kMovieMediaDataReferenceAtom, s->dataRefID,
                                           nullptr)) {
        int32_t size = 0;
        Ptr p = nullptr;
        // The first four bytes are the reference's type and the rest its data, so a 20-byte atom
        // gives a dataRefSize of 16.
        if (VYGetAtomDataPtr(c, ref, &size, &p) == kErrNone && size >= 4) {
            s->hasDataRef = true;
            s->dataRefType = LoadBE32(p);
            s->dataRefSize = size - 4;
        }
    }
    ReadByte(c, kMovieMediaSlaveTimeAtom, &s->slaveTime);
    ReadByte(c, kMovieMediaSlaveAudioAtom, &s->slaveAudio);
    ReadByte(c, kMovieMediaSlaveGraphicsAtom, &s->slaveGraphics);
    ReadByte(c, kMovieMediaSlaveDurationAtom, &s->adoptDuration);
    ReadByte(c, kMovieMediaAutoPlayAtom, &s->autoPlay);
    ReadByte(c, kMovieMediaLoopAtom, &s->loop);
    ReadByte(c, kMovieMediaFrameSteppingAtom, &s->enableFrameStepping);
    ReadLong(c, kParentAtomIsContainer, kMovieMediaPrerollAtom, &s->prerollSeconds);
    s->hasClipBegin = ReadClip(c, kMovieMediaClipBeginAtom, &s->clipBegin);
    s->hasClipDuration = ReadClip(c, kMovieMediaClipDurationAtom, &s->clipDuration);
    const VYAtom regi = VYFindChildByID(c, kParentAtomIsContainer, kMovieMediaRegionAtom, 1, nullptr);
    if (regi) {
        if (const VYAtom rect = VYFindChildByID(c, regi, kMovieMediaRectAtom, 1, nullptr)) {
            bool top = false, left = false, height = false, width = false;
            ReadLong(c, rect, kMovieMediaTopAtom, &s->regionTop, &top);
            ReadLong(c, rect, kMovieMediaLeftAtom, &s->regionLeft, &left);
            ReadLong(c, rect, kMovieMediaHeightAtom, &s->regionHeight, &height);
            ReadLong(c, rect, kMovieMediaWidthAtom, &s->regionWidth, &width);
            // A position needs both top and left, and a size both height and width. A lone value
            // is stored, but its flag stays false and UpdateSpatial then keeps the track's own
            // placement.
            s->hasPosition = top && left;
            s->hasSize = height && width;
        }
    }
    SInt32 fit = 0;
    // The fit is looked for inside the region atom when there is one, else at the top level. A
    // region without a fit gives 0, even if the top level has one.
    ReadLong(c, regi ? regi : kParentAtomIsContainer, kMovieMediaFitAtom, &fit);
    s->fit = static_cast<OSType>(fit);
    int32_t size = 0;
    const UInt8* d = nullptr;
    // Three 16-bit components, so six bytes are needed.
    if (AtomData(c, kParentAtomIsContainer, kMovieMediaBackgroundColorAtom, &size, &d) && size >= 6)
        s->backgroundColor = {LoadBE16(d), LoadBE16(d + 2), LoadBE16(d + 4)};
    ReadString(c, kMovieMediaMIMETypeAtom, s->mimeType);
    ReadString(c, kMovieMediaAltTextAtom, s->altText);
    // Only the atom's presence counts; its data is not read.
    s->wrapper = VYFindChildByID(c, kParentAtomIsContainer, kMovieMediaWrapperAtom, 1, nullptr) != 0;
    return kErrNone;
}

// Fills *handle with a length byte and the characters, so "Hello" makes a 6-byte handle. *handle
// must be null or a valid handle, as an existing one is resized and reused. A missing atom is a
// success that disposes of the handle and sets it to null, so callers must test the handle as well
// as the status.
VYStatus GetStringProperty(VYAtomContainer c, OSType type, Handle* handle) {
    if (!handle) return kErrParam;
    Str255 text{};
    {
        // The lock covers only the copy into the local buffer and is released before memory is
        // allocated or resized.
        ContainerLock lock(c);
        if (!VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr)) {
            DisposeHandle(*handle);
            *handle = nullptr;
            return kErrNone;
        }
        ReadString(c, type, text);
    }
    if (!*handle) *handle = NewHandle(0);
    if (!*handle) return kErrMemFull;
    SetHandleSize(*handle, text[0] + 1);
    // SetHandleSize returns nothing here, so the size is read back to learn whether it worked
    // before the copy.
    if (GetHandleSize(*handle) != text[0] + 1) return kErrMemFull;
    std::memcpy(**handle, text, static_cast<size_t>(text[0]) + 1);
    return kErrNone;
}

// Letters, digits and *+-./@_ pass through, and other bytes become % and two hex digits. "a b&"
// gives "a+b%26" with spacesAsPlus and "a%20b%26" without. The caller owns the handle, which holds
// no closing zero, so its size is the length.
VYStatus URLEncode(const char* in, size_t length, bool spacesAsPlus, Handle* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out = nullptr;
    // One byte can grow to three, so this bound keeps length * 3 within a signed 32-bit size.
    if (length > static_cast<size_t>(0x7FFFFFFF) / 3) return kErrParam;
    Handle h = NewHandle(static_cast<Size>(length * 3));
    if (!h) return kErrMemFull;
    auto* o = reinterpret_cast<UInt8*>(*h);
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<UInt8>(in[i]);
        const bool safe = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          std::strchr("*+-./@_", b) != nullptr;
        // strchr also finds the string's closing zero, so a zero byte would pass as safe without
        // the second test; it becomes %00 instead.
        if (safe && b != 0) {
            o[n++] = b;
        } else if (b == ' ' && spacesAsPlus) {
            o[n++] = '+';
        } else {
            o[n++] = '%';
            o[n++] = static_cast<UInt8>(kHex[b >> 4]);
            o[n++] = static_cast<UInt8>(kHex[b & 15]);
        }
    }
    // The block was sized for the worst case and is now cut to the n bytes written.
    SetHandleSize(h, static_cast<Size>(n));
    *out = h;
    return kErrNone;
}

// A nonzero id decides the lookup and index is then ignored; with id 0 the entry is taken by its
// position. On success the caller owns the new handle in *dataRef.
VYStatus GetChildMovieDataReference(G* g, SInt32 id, SInt16 index, OSType* type, Handle* dataRef, SInt32* idOut,
                                    SInt16* indexOut) {
    const auto clear = [&]() {
        if (type) *type = 0;
        if (dataRef) *dataRef = nullptr;
        if (idOut) *idOut = 0;
        if (indexOut) *indexOut = 0;
    };
    // The outputs are cleared before the arguments are checked and filled only after the last step
    // that can fail, so a failing call leaves zeros and null.
    clear();
    if (!type || !dataRef) return kErrParam;
    VYAtomContainer t = g->dataRefTable;
    VYAtom refAtom = 0, typeAtom = 0;
    SInt16 foundIndex = 0;
    VYAtomID foundID = id;
    if (id != 0) {
        refAtom = VYFindChildByID(t, kParentAtomIsContainer, kTableRefAtom, id, nullptr);
        typeAtom = VYFindChildByID(t, kParentAtomIsContainer, kTableTypeAtom, id, &foundIndex);
    } else {
        if (index == 0) return kErrParam;
        // The reference and its type are matched by position alone, so both kinds of atom must
        // stay in the same order. SetChildMovieDataReference removes and inserts them as a pair
        // for that reason.
        refAtom = VYFindChildByIndex(t, kParentAtomIsContainer, kTableRefAtom, index, nullptr);
        typeAtom = VYFindChildByIndex(t, kParentAtomIsContainer, kTableTypeAtom, index, &foundID);
        foundIndex = index;
    }
    if (!refAtom || !typeAtom) return kErrBadDataRefIndex;
    // refData and typeData point into the table, so the lock must last across NewHandle until both
    // have been read.
    ContainerLock lock(t);
    int32_t refSize = 0, typeSize = 0;
    Ptr refData = nullptr, typeData = nullptr;
    if (VYGetAtomDataPtr(t, refAtom, &refSize, &refData) != kErrNone ||
        VYGetAtomDataPtr(t, typeAtom, &typeSize, &typeData) != kErrNone || typeSize < 4)
        return kErrBadDataRefIndex;
    Handle h = NewHandle(refSize);
    if (!h) return kErrMemFull;
    if (refSize > 0) std::memcpy(*h, refData, static_cast<size_t>(refSize));
    *type = LoadBE32(typeData);
    *dataRef = h;
    if (idOut) *idOut = foundID;
    if (indexOut) *indexOut = foundIndex;
    return kErrNone;
}

// Replaces the entry for id. Zero is refused because the lookup above takes id 0 to mean a search
// by index.
VYStatus SetChildMovieDataReference(G* g, SInt32 id, OSType type, Handle dataRef) {
    if (id == 0 || !dataRef) return kErrParam;
    VYAtomContainer t = g->dataRefTable;
    // The inner loop removes every atom with this ID, not just the first, so no older entry can be
    // found in place of the new one.
    for (OSType kind : {kTableRefAtom, kTableTypeAtom})
        while (const VYAtom a = VYFindChildByID(t, kParentAtomIsContainer, kind, id, nullptr))
            if (VYStatus err = VYRemoveAtom(t, a)) return err;
    // Saving and restoring the state keeps a handle locked if the caller had it locked.
    const SInt8 state = HGetState(dataRef);
    HLock(dataRef);
    VYStatus err = VYInsertChild(t, kParentAtomIsContainer, kTableRefAtom, id, 0,
                                 static_cast<int32_t>(GetHandleSize(dataRef)), *dataRef, nullptr);
    HSetState(dataRef, state);
    if (err) return err;
    // Stored big-endian, because the lookup reads the type with LoadBE32.
    UInt8 typeBytes[4];
    StoreBE32(typeBytes, type);
    return VYInsertChild(t, kParentAtomIsContainer, kTableTypeAtom, id, 0, 4, typeBytes, nullptr);
}

}  // namespace moviemedia
