// Image descriptions in their stored form: the checked walk, extensions and colour tables.
#include "host/icm/image_description.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Reads and edits an image description as one big-endian block in a handle: fixed fields, an
// optional inline colour table, then a run of atoms with size and type. Parse checks the whole
// block and records where each part lies in a Layout, and the readers take their data from those
// offsets. The editing calls prepare their bytes separately and let Splice swap them in and
// correct the declared size. A Layout no longer fits after a Splice, so each public call parses
// afresh and nothing is kept between calls.
constexpr size_t kAtomHeader = 8;
// Four bytes of seed, two of flags and two holding the entry count minus one.
constexpr size_t kInlineTableHeader = 8;
// Index value, red, green and blue, 16 bits each.
constexpr size_t kInlineEntry = 8;

// Kept as offsets, so it survives a move of the handle's block, but not an insertion or removal in
// front of it.
struct Extension {
    size_t offset;  // of the atom header
    size_t size;    // of the whole atom
    OSType type;
};

// Where everything of a well-formed description lies.
struct Layout {
    // The size the description declares, which may be less than the handle's.
    size_t idSize = 0;
    size_t tableStart = 0;  // 0: no inline table
    size_t tableEnd = 0;
    std::vector<Extension> extensions;
    size_t extensionsEnd = 0;  // where the walk stopped: idSize, or before a tail too short for an atom
};

// Both conditions are needed: at depth 24 a clutID of 0 means no table, and the bytes after the
// fixed fields are read as atoms.
bool HasInlineTable(int16_t depth, int16_t clutID) {
    return clutID == 0 && ((depth >= 1 && depth <= 8) || (depth >= 33 && depth <= 40));
}

// Depths 1 to 8 are indexed colour, 33 to 40 the grey counterparts.
bool IndexedDepth(int16_t depth) {
    return (depth >= 1 && depth <= 8) || (depth >= 33 && depth <= 40);
}

// The pointer holds only until the handle is resized, so fetch it again after a Splice.
const uint8_t* Bytes(ImageDescriptionHandle desc) {
    return reinterpret_cast<const uint8_t*>(*desc);
}

VYStatus Parse(ImageDescriptionHandle desc, Layout* out) {
    if (desc == nullptr || !IsValidHandle(desc) || *desc == nullptr) return kErrParam;
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    if (have < kImageDescriptionFixedSize) return kErrParam;
    const uint8_t* p = Bytes(desc);
    const uint32_t idSize = LoadBE32(p + kIDSize);
    // A handle longer than the declared size is accepted, and the surplus is not parsed.
    if (idSize < kImageDescriptionFixedSize || idSize > have) return kErrParam;
    Layout l;
    l.idSize = idSize;
    size_t pos = kImageDescriptionFixedSize;
    if (HasInlineTable(LoadBES16(p + kIDDepth), LoadBES16(p + kIDClutID))) {
        if (idSize - pos < kInlineTableHeader) return kErrParam;
        // The stored word is the last index, so -1 stands for an empty table and 255 for 256
        // entries, which take 8 + 2048 bytes.
        const int16_t ctSize = LoadBES16(p + pos + 6);
        if (ctSize < -1 || ctSize > 255) return kErrParam;
        const size_t count = static_cast<size_t>(ctSize + 1);
        // Dividing the remaining space checks the count without a product that has to be bounded
        // first.
        if (count > (idSize - pos - kInlineTableHeader) / kInlineEntry) return kErrParam;
        l.tableStart = pos;
        l.tableEnd = pos + kInlineTableHeader + count * kInlineEntry;
        pos = l.tableEnd;
    }
    // pos never passes idSize, so the subtraction cannot wrap. Fewer than eight bytes left over
    // are tolerated as a tail.
    while (idSize - pos >= kAtomHeader) {
        const uint32_t size = LoadBE32(p + pos);
        // A size of 0 would keep the walk on the same spot for ever, and one beyond the remaining
        // bytes would read outside. One bad atom makes the whole description invalid.
        if (size < kAtomHeader || size > idSize - pos) return kErrParam;
        l.extensions.push_back(Extension{pos, size, LoadBE32(p + pos + 4)});
        pos += size;
    }
    l.extensionsEnd = pos;
    *out = std::move(l);
    return kErrNone;
}

// The matching extension of that index (1-based), or null.
const Extension* Find(const Layout& l, OSType type, long index) {
    if (index < 1) return nullptr;
    long seen = 0;
    for (const Extension& e : l.extensions) {
        // Type 0 matches every atom, so the index then counts across all types.
        if (type != 0 && e.type != type) continue;
        if (++seen == index) return &e;
    }
    return nullptr;
}

// Replaces bytes [at, at + removed) of the handle by `inserted` bytes of `data`, and moves the declared
// size by the difference.
VYStatus Splice(ImageDescriptionHandle desc, const Layout& l, size_t at, size_t removed, const void* data,
             size_t inserted) {
    // The handle's real size is used, not the declared one, so bytes behind the declared end move
    // along and are kept.
    const size_t have = static_cast<size_t>(GetHandleSize(desc));
    if (inserted > removed) {
        const size_t grow = inserted - removed;
        // Keeps the new declared size within a signed 32-bit value, which is how
        // GetImageDescriptionFields reads it.
        if (grow > static_cast<size_t>(INT32_MAX) - l.idSize) return kErrParam;
        // When growing, the room must exist before the tail moves up. *desc is read again
        // afterwards because resizing may move the block.
        if (VYStatus err = VYSetHandleSize(desc, static_cast<Size>(have + grow))) return err;
        std::memmove(*desc + at + inserted, *desc + at + removed, have - at - removed);
    } else {
        // When shrinking, the tail moves down first, since cutting the handle earlier would lose
        // its end.
        std::memmove(*desc + at + inserted, *desc + at + removed, have - at - removed);
        if (VYStatus err = VYSetHandleSize(desc, static_cast<Size>(have - (removed - inserted)))) return err;
    }
    // The source must not lie inside this handle, whose bytes have already been shifted.
    if (inserted > 0) std::memcpy(*desc + at, data, inserted);
    // Adding before subtracting avoids a negative step. A 4-byte extension makes a 12-byte atom,
    // so a declared 100 becomes 112.
    StoreBE32(*desc + kIDSize, static_cast<uint32_t>(l.idSize + inserted - removed));
    return kErrNone;
}

// Only the table's header is allocated, and a ctSize of -1 tells readers that there are no entries
// to touch.
CTabHandle EmptyTable(int32_t seed) {
    Handle h = NewHandleClear(static_cast<Size>(offsetof(ColorTable, ctTable)));
    if (h == nullptr) return nullptr;
    auto* t = reinterpret_cast<ColorTable*>(*h);
    t->ctSeed = seed;
    t->ctSize = -1;
    return reinterpret_cast<CTabHandle>(h);
}

}  // namespace

VYStatus ImageDescriptionValidate(ImageDescriptionHandle desc) {
    Layout l;
    return Parse(desc, &l);
}

// *f is left untouched when the description fails the check.
VYStatus GetImageDescriptionFields(ImageDescriptionHandle desc, ImageDescriptionFields* f) {
    if (f == nullptr) return kErrParam;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const uint8_t* p = Bytes(desc);
    f->idSize = LoadBES32(p + kIDSize);
    f->cType = LoadBE32(p + kIDCodecType);
    f->dataRefIndex = LoadBES16(p + kIDDataRefIndex);
    f->version = LoadBES16(p + kIDVersion);
    f->revisionLevel = LoadBES16(p + kIDRevisionLevel);
    f->vendor = LoadBE32(p + kIDVendor);
    f->temporalQuality = LoadBE32(p + kIDTemporalQuality);
    f->spatialQuality = LoadBE32(p + kIDSpatialQuality);
    f->width = LoadBES16(p + kIDWidth);
    f->height = LoadBES16(p + kIDHeight);
    f->hRes = LoadBES32(p + kIDHRes);
    f->vRes = LoadBES32(p + kIDVRes);
    f->dataSize = LoadBES32(p + kIDDataSize);
    f->frameCount = LoadBES16(p + kIDFrameCount);
    std::memcpy(f->name, p + kIDName, sizeof f->name);
    // The name is a length byte and up to 31 characters. Limiting the length keeps readers inside
    // the 32-byte field.
    if (f->name[0] > 31) f->name[0] = 31;
    f->depth = LoadBES16(p + kIDDepth);
    f->clutID = LoadBES16(p + kIDClutID);
    return kErrNone;
}

Rect VYImageDescriptionBounds(const ImageDescriptionFields& fields) {
    const auto side = [](int16_t stored, int16_t* start, int16_t* end) {
        const int32_t n = static_cast<uint16_t>(stored);
        // The stored side is taken as unsigned, and a large one starts at -32768 so that its end
        // still fits 16 bits: 40000 runs from -32768 to 7232.
        const int32_t from = n > 32767 ? -32768 : 0;
        *start = static_cast<int16_t>(from);
        *end = static_cast<int16_t>(from + n);
    };
    Rect r{};
    side(fields.height, &r.top, &r.bottom);
    side(fields.width, &r.left, &r.right);
    return r;
}

VYStatus NewImageDescription(const ImageDescriptionFields& f, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    *desc = nullptr;
    Handle h = NewHandleClear(kImageDescriptionFixedSize);
    if (h == nullptr) return kErrMemFull;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    // A new description consists of the fixed fields alone, so f.idSize is ignored.
    StoreBE32(p + kIDSize, kImageDescriptionFixedSize);
    StoreBE32(p + kIDCodecType, f.cType);
    StoreBES16(p + kIDDataRefIndex, f.dataRefIndex);
    StoreBES16(p + kIDVersion, f.version);
    StoreBES16(p + kIDRevisionLevel, f.revisionLevel);
    StoreBE32(p + kIDVendor, f.vendor);
    StoreBE32(p + kIDTemporalQuality, f.temporalQuality);
    StoreBE32(p + kIDSpatialQuality, f.spatialQuality);
    StoreBES16(p + kIDWidth, f.width);
    StoreBES16(p + kIDHeight, f.height);
    StoreBES32(p + kIDHRes, f.hRes);
    StoreBES32(p + kIDVRes, f.vRes);
    StoreBES32(p + kIDDataSize, f.dataSize);
    StoreBES16(p + kIDFrameCount, f.frameCount);
    std::memcpy(p + kIDName, f.name, sizeof f.name);
    if (p[kIDName] > 31) p[kIDName] = 31;
    StoreBES16(p + kIDDepth, f.depth);
    // A table the description says it holds inline is not there yet: the new one names none.
    StoreBES16(p + kIDClutID, HasInlineTable(f.depth, f.clutID) ? int16_t{-1} : f.clutID);
    *desc = h;
    return kErrNone;
}

// Hands out a copy of the atom's data without its 8-byte header, in a new handle that the caller
// disposes. An atom with no data gives an empty handle, not an error.
VYStatus GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, OSType idType,
                                   long index) {
    if (extension == nullptr) return kErrParam;
    *extension = nullptr;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const Extension* e = Find(l, idType, index);
    if (e == nullptr) return kErrAtomNotFound;
    Handle h = NewHandle(static_cast<Size>(e->size - kAtomHeader));
    if (h == nullptr) return kErrMemFull;
    if (e->size > kAtomHeader) std::memcpy(*h, *desc + e->offset + kAtomHeader, e->size - kAtomHeader);
    *extension = h;
    return kErrNone;
}

VYStatus AddImageDescriptionExtension(ImageDescriptionHandle desc, Handle extension, OSType idType) {
    // Type 0 is refused because the lookups use it to mean any type.
    if (extension == nullptr || !IsValidHandle(extension) || idType == 0) return kErrParam;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const size_t dataSize = static_cast<size_t>(GetHandleSize(extension));
    // Leaves room for the header, so that the atom's size stays within 32 bits.
    if (dataSize > static_cast<size_t>(INT32_MAX) - kAtomHeader) return kErrParam;
    // An existing atom of the same type is not replaced; the new one becomes a further one with
    // the next index.
    std::vector<uint8_t> atom(kAtomHeader + dataSize);
    StoreBE32(atom.data(), static_cast<uint32_t>(atom.size()));
    StoreBE32(atom.data() + 4, idType);
    if (dataSize > 0) std::memcpy(atom.data() + kAtomHeader, *extension, dataSize);
    // After the last atom, not after a tail too short for one (older writers close the list with a
    // 32-bit zero): an atom behind that tail would be read from the tail's bytes.
    return Splice(desc, l, l.extensionsEnd, 0, atom.data(), atom.size());
}

// Later atoms of the same type move down by one index, so removing them all means repeating index
// 1 until kErrAtomNotFound.
VYStatus RemoveImageDescriptionExtension(ImageDescriptionHandle desc, OSType idType, long index) {
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const Extension* e = Find(l, idType, index);
    if (e == nullptr) return kErrAtomNotFound;
    return Splice(desc, l, e->offset, e->size, nullptr, 0);
}

VYStatus CountImageDescriptionExtensionType(ImageDescriptionHandle desc, OSType idType, long* count) {
    if (count == nullptr) return kErrParam;
    *count = 0;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    *count =
        static_cast<long>(std::count_if(l.extensions.begin(), l.extensions.end(),
                                        [&](const Extension& e) { return idType == 0 || e.type == idType; }));
    return kErrNone;
}

VYStatus GetNextImageDescriptionExtensionType(ImageDescriptionHandle desc, OSType* idType) {
    if (idType == nullptr) return kErrParam;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    std::vector<OSType> types;
    // Repeated types are listed once, in order of first appearance.
    for (const Extension& e : l.extensions)
        if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
    // Start with 0 and pass each answer back in until 0 returns. With atoms 'bmp ', 'bmp1', 'bmp '
    // the answers are 'bmp ', 'bmp1', 0.
    if (*idType == 0) {
        *idType = types.empty() ? 0 : types.front();
        return kErrNone;
    }
    // A type the description does not hold also gives 0, which ends a caller's loop.
    auto it = std::find(types.begin(), types.end(), *idType);
    *idType = (it == types.end() || it + 1 == types.end()) ? 0 : *(it + 1);
    return kErrNone;
}

VYStatus GetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle* ctable) {
    if (ctable == nullptr) return kErrParam;
    *ctable = nullptr;
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const uint8_t* p = Bytes(desc);
    const int16_t depth = LoadBES16(p + kIDDepth), clutID = LoadBES16(p + kIDClutID);
    if (l.tableStart != 0) {
        const size_t count = (l.tableEnd - l.tableStart - kInlineTableHeader) / kInlineEntry;
        // Allocates room for at least one entry even if the table is empty; the handle is cut to
        // the exact size after the loop.
        Handle h = NewHandleClear(static_cast<Size>(offsetof(ColorTable, ctTable) +
                                                    std::max<size_t>(count, 1) * sizeof(ColorSpec)));
        if (h == nullptr) return kErrMemFull;
        auto* t = reinterpret_cast<ColorTable*>(*h);
        // A fresh seed: an inline table may change with the description, so no held copy may match it.
        t->ctSeed = GetCTSeed();
        t->ctFlags = LoadBE16(p + l.tableStart + 4);
        t->ctSize = static_cast<int16_t>(static_cast<int>(count) - 1);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = p + l.tableStart + kInlineTableHeader + i * kInlineEntry;
            t->ctTable[i] =
                ColorSpec{LoadBES16(e), RGBColor{LoadBE16(e + 2), LoadBE16(e + 4), LoadBE16(e + 6)}};
        }
        SetHandleSize(h, static_cast<Size>(offsetof(ColorTable, ctTable) + count * sizeof(ColorSpec)));
        *ctable = reinterpret_cast<CTabHandle>(h);
        return kErrNone;
    }
    // Without an inline table, a positive clutID names the table. If that yields nothing, an
    // indexed depth serves as the ID, and the last resort is an empty table with the depth as its
    // seed.
    CTabHandle t = clutID > 0 ? GetCTable(clutID) : nullptr;
    if (t == nullptr && IndexedDepth(depth)) t = GetCTable(depth);
    if (t == nullptr) t = EmptyTable(depth);
    if (t == nullptr) return kErrMemFull;
    *ctable = t;
    return kErrNone;
}

// Puts the table in place of any earlier inline one; a null ctable just removes it. Atoms behind
// it are kept.
VYStatus SetImageDescriptionCTable(ImageDescriptionHandle desc, CTabHandle ctable) {
    Layout l;
    if (VYStatus err = Parse(desc, &l)) return err;
    const int16_t depth = LoadBES16(Bytes(desc) + kIDDepth);
    std::vector<uint8_t> inlined;
    if (ctable != nullptr) {
        // For other depths Parse would not expect a table and would take its bytes for atoms.
        if (!IndexedDepth(depth) || *ctable == nullptr) return kErrParam;
        const Size bytes = GetHandleSize(reinterpret_cast<Handle>(ctable));
        const int count = (*ctable)->ctSize + 1;
        // ctSize comes from the caller, so the handle must really be large enough for that many
        // entries before they are read.
        if (count < 0 || count > 256 ||
            bytes < static_cast<Size>(offsetof(ColorTable, ctTable) +
                                      static_cast<size_t>(count) * sizeof(ColorSpec)))
            return kErrParam;
        inlined.resize(kInlineTableHeader + static_cast<size_t>(count) * kInlineEntry);
        // The stored seed is 0, as in movie files (readers take that word for the first entry's index); a
        // table read back gets a fresh seed anyway.
        StoreBES32(inlined.data(), 0);
        StoreBE16(inlined.data() + 4, (*ctable)->ctFlags);
        StoreBES16(inlined.data() + 6, (*ctable)->ctSize);
        for (int i = 0; i < count; ++i) {
            uint8_t* e = inlined.data() + kInlineTableHeader + static_cast<size_t>(i) * kInlineEntry;
            const ColorSpec& c = (*ctable)->ctTable[i];
            StoreBES16(e, c.value);
            StoreBE16(e + 2, c.rgb.red);
            StoreBE16(e + 4, c.rgb.green);
            StoreBE16(e + 6, c.rgb.blue);
        }
    }
    const size_t at = kImageDescriptionFixedSize;
    // Without an earlier table nothing is removed, and the new one is inserted between the fixed
    // fields and the first atom.
    const size_t removed = l.tableStart != 0 ? l.tableEnd - l.tableStart : 0;
    if (VYStatus err = Splice(desc, l, at, removed, inlined.data(), inlined.size())) return err;
    // Written only once the bytes are in place, because 0 makes Parse expect a table and -1 makes
    // it expect none. Setting it before a failed Splice would leave a description that no longer
    // matches its contents.
    StoreBES16(*desc + kIDClutID, ctable != nullptr ? int16_t{0} : int16_t{-1});
    return kErrNone;
}

// Width, height and data size stay 0 in the result, as an effect type alone supplies none of them.
VYStatus ICMMakeImageDescriptionForEffect(OSType effectType, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    *desc = nullptr;
    ImageDescriptionFields fields{};
    fields.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    fields.cType = effectType;
    fields.hRes = 72 << 16;
    fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = 32;
    fields.clutID = -1;
    return NewImageDescription(fields, desc);
}
