/*
 * Reads the atoms of a parameter description and decodes their big-endian data into plain
 * structures. A caller first gets an item by index, by ID or through the walk, which gathers the
 * item's sibling atoms; the read functions then decode those atoms one at a time. The range can
 * only be decoded once the item's data type is known. Leaf data is reached through a short-lived
 * lock, and bytes missing from a short atom read as zero. Outputs are reset before the lookup, so
 * a "not found" result does not leave old contents behind.
 */
#include "common/dialogitems/parameter_description.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// A leaf's data in place (the container stays locked by the caller's Bytes).
class Bytes {
  public:
    // Any failure leaves a null pointer and size 0, which the decoding helpers accept. The lock is
    // recorded as soon as it succeeds, so it is released even when the atom's data cannot be
    // reached. The pointer must not be used after this object is gone.
    Bytes(VYAtomContainer c, VYAtom atom) : c_(c) {
        if (!c || !atom) return;
        Ptr p = nullptr;
        int32_t size = 0;
        if (VYLockContainer(c) != kErrNone) return;
        locked_ = true;
        if (VYGetAtomDataPtr(c, atom, &size, &p) == kErrNone && p && size > 0) {
            data_ = reinterpret_cast<const uint8_t*>(p);
            size_ = size;
        }
    }
    ~Bytes() {
        if (locked_) VYUnlockContainer(c_);
    }
    // A copy would unlock the container a second time, so copying is ruled out.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const uint8_t* data() const { return data_; }
    int32_t size() const { return size_; }

  private:
    VYAtomContainer c_;
    bool locked_ = false;
    const uint8_t* data_ = nullptr;
    int32_t size_ = 0;
};

// A big-endian word at offset, the bytes past size taken as zero.
uint32_t Word(const uint8_t* b, int32_t size, int32_t offset) {
    // This test comes before any access, so a null pointer with size 0 yields 0. A cut word keeps
    // its high bytes: the two bytes 12 34 at the end of an atom read as 0x12340000.
    if (offset >= size) return 0;
    if (size - offset >= 4) return LoadBE32(b + offset);
    uint8_t tmp[4] = {};
    std::memcpy(tmp, b + offset, static_cast<size_t>(size - offset));
    return LoadBE32(tmp);
}
uint16_t Half(const uint8_t* b, int32_t size, int32_t offset) {
    if (offset >= size) return 0;
    if (size - offset >= 2) return LoadBE16(b + offset);
    // One byte is left and it is the high one: 0x12 reads as 0x1200.
    return static_cast<uint16_t>(b[offset] << 8);
}
double Real(const uint8_t* b, int32_t size, int32_t offset) {
    uint8_t tmp[8] = {};
    if (offset < size) std::memcpy(tmp, b + offset, static_cast<size_t>(std::min<int32_t>(8, size - offset)));
    const uint64_t bits = LoadBE64(tmp);
    double d;
    // The bits are copied rather than converted, since the eight bytes already are a
    // floating-point number once they are in native order.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// A length-prefixed text at offset inside a field of fieldSize bytes, cut to the bytes present.
void Text(const uint8_t* b, int32_t size, int32_t offset, int32_t fieldSize, Str255 out) {
    out[0] = 0;
    if (!b || offset >= size) return;
    // The length byte itself takes one place. A name at offset 12 of a 20-byte atom has 8 bytes,
    // so room is 7 and a stated length of 10 is cut to 7.
    const int32_t room = std::min(size - offset, fieldSize) - 1;
    const int32_t n = std::min<int32_t>(b[offset], std::max<int32_t>(room, 0));
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, b + offset + 1, static_cast<size_t>(n));
}

// The description's single top-level atoms are looked up with ID 1.
VYAtom Top(VYAtomContainer c, OSType type) { return VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr); }

// An item is not one atom but a set of siblings under the same parent that share one ID; the type
// atom is the one that must exist. Members for absent siblings stay 0, and the read functions
// report those as not found.
void FillItem(VYAtomContainer c, VYAtom parent, VYAtom typeAtom, VYAtomID id, int16_t index, VYParamItem* item) {
    *item = {};
    item->parent = parent;
    item->itemID = id;
    item->index = index;
    item->typeAtom = typeAtom;
    // The item's atoms in one walk of its siblings.
    static constexpr VYAtomType kTypes[] = {kVYParamDataAtom,    kVYParamBehaviourAtom, kVYParamRangeAtom,
                                            kVYParamDefaultAtom, kVYParamUnitAtom,      kVYParamPropertyAtom};
    VYAtom found[std::size(kTypes)] = {};
    VYFindChildrenOfTypesByID(c, parent, id, kTypes, static_cast<int>(std::size(kTypes)), found);
    // The positions follow the order of kTypes, so the table and these assignments have to change
    // together.
    item->dataAtom = found[0];
    item->behaviourAtom = found[1];
    item->rangeAtom = found[2];
    item->defaultAtom = found[3];
    item->unitAtom = found[4];
    item->propertyAtom = found[5];
    // A data atom with children holds nested items instead of a data type, and those children are
    // what Walk descends into.
    item->isGroup = item->dataAtom && VYCountChildrenOfType(c, item->dataAtom, 0) > 0;
}

// Visits an item before its contents, depth first. The first result other than kErrNone stops the
// whole walk and is handed up through all levels.
VYStatus Walk(VYAtomContainer c, VYAtom parent, int depth, VYParamVisitProc visit, void* context) {
    // Counted once, before the first visit: items a visit appends to this level are not reached,
    // and an index that no longer exists is skipped below.
    const int16_t n = VYCountParamItems(c, parent);
    for (int16_t i = 1; i <= n; ++i) {
        VYParamItem item;
        if (VYGetParamItem(c, parent, i, &item) != kErrNone) continue;
        if (const VYStatus r = visit(c, item, depth, context)) return r;
        // Limits the recursion for deeply nested descriptions. A group at the deepest permitted
        // level is still visited, but its contents are not.
        if (item.isGroup && depth + 1 < kVYParamMaxGroupDepth) {
            // The visit may have changed the container; find the group's contents again.
            VYParamItem again;
            if (VYGetParamItem(c, parent, i, &again) != kErrNone || !again.isGroup) continue;
            if (const VYStatus r = Walk(c, again.dataAtom, depth + 1, visit, context)) return r;
        }
    }
    return kErrNone;
}

}  // namespace

VYStatus VYReadParamName(VYAtomContainer description, Str255 name) {
    name[0] = 0;
    const VYAtom a = Top(description, kVYParamNameAtom);
    if (!a) return kErrAtomNotFound;
    Bytes b(description, a);
    Text(b.data(), b.size(), 0, 256, name);
    // An atom that exists but is empty counts as success with an empty name, so the status tells
    // only whether the atom is there.
    return kErrNone;
}

// Serves any top-level atom whose data begins with one 32-bit word. Callers needing to tell a
// stored 0 from a missing atom must look at the status.
VYStatus VYReadParamWord(VYAtomContainer description, OSType type, UInt32* value) {
    *value = 0;
    const VYAtom a = Top(description, type);
    if (!a) return kErrAtomNotFound;
    Bytes b(description, a);
    *value = Word(b.data(), b.size(), 0);
    return kErrNone;
}

VYStatus VYReadParamText(VYAtomContainer description, OSType type, Str255 text) {
    text[0] = 0;
    const VYAtom a = Top(description, type);
    if (!a) return kErrAtomNotFound;
    Bytes b(description, a);
    Text(b.data(), b.size(), 0, 256, text);
    return kErrNone;
}

// Counts type atoms because each item has one, while its other atoms are optional. The same atoms
// define the index used by VYGetParamItem.
int16_t VYCountParamItems(VYAtomContainer description, VYAtom parent) {
    return VYCountChildrenOfType(description, parent, kVYParamTypeAtom);
}

// Index counts from 1, and the ID found along with the type atom then leads to the item's other
// atoms.
VYStatus VYGetParamItem(VYAtomContainer description, VYAtom parent, int16_t index, VYParamItem* item) {
    *item = {};
    VYAtomID id = 0;
    const VYAtom t = VYFindChildByIndex(description, parent, kVYParamTypeAtom, index, &id);
    if (!t) return kErrAtomNotFound;
    FillItem(description, parent, t, id, index, item);
    return kErrNone;
}

// The counterpart to lookup by index: the ID is given and the position among the type atoms is
// filled in.
VYStatus VYFindParamItem(VYAtomContainer description, VYAtom parent, VYAtomID itemID, VYParamItem* item) {
    *item = {};
    int16_t index = 0;
    const VYAtom t = VYFindChildByID(description, parent, kVYParamTypeAtom, itemID, &index);
    if (!t) return kErrAtomNotFound;
    FillItem(description, parent, t, itemID, index, item);
    return kErrNone;
}

VYStatus VYReadParamItemType(VYAtomContainer description, const VYParamItem& item, VYParamItemType* type) {
    *type = {};
    if (!item.typeAtom) return kErrAtomNotFound;
    Bytes b(description, item.typeAtom);
    // Three 32-bit words come first, then the length-prefixed name from byte 12 on. An atom of
    // just 12 bytes therefore gives an empty name.
    type->valueType = Word(b.data(), b.size(), 0);
    type->valueID = static_cast<SInt32>(Word(b.data(), b.size(), 4));
    type->flags = Word(b.data(), b.size(), 8);
    Text(b.data(), b.size(), 12, 256, type->name);
    return kErrNone;
}

VYStatus VYReadParamDataType(VYAtomContainer description, const VYParamItem& item, OSType* dataType) {
    *dataType = 0;
    if (!item.dataAtom) return kErrAtomNotFound;
    // A group has no data type of its own, so this succeeds with 0. Callers that must tell a group
    // from an empty data atom use item.isGroup.
    if (item.isGroup) return kErrNone;
    Bytes b(description, item.dataAtom);
    *dataType = Word(b.data(), b.size(), 0);
    return kErrNone;
}

VYStatus VYReadParamBehaviour(VYAtomContainer description, const VYParamItem& item, VYParamBehaviour* behaviour) {
    *behaviour = {};
    if (!item.behaviourAtom) return kErrAtomNotFound;
    Bytes b(description, item.behaviourAtom);
    const uint8_t* d = b.data();
    const int32_t n = b.size();
    // Six consecutive 32-bit words. An atom of 8 bytes supplies kind and flags, and the remaining
    // four come out as 0.
    behaviour->kind = Word(d, n, 0);
    behaviour->flags = Word(d, n, 4);
    behaviour->dependentID = static_cast<SInt32>(Word(d, n, 8));
    behaviour->comparison = static_cast<SInt32>(Word(d, n, 12));
    behaviour->customType = Word(d, n, 16);
    behaviour->customData = Word(d, n, 20);
    return kErrNone;
}

// The same bytes mean different things for each data type, so the type passed in has to be the
// item's own. Fields belonging to other types keep their reset values.
void VYDecodeParamRange(const uint8_t* d, int32_t n, OSType dataType, VYParamRange* r) {
    *r = {};
    r->dataType = dataType;
    // With no data the size is forced to 0, so the helpers return zeros without touching the
    // pointer.
    if (!d) n = 0;
    auto s32 = [&](int32_t off) { return static_cast<SInt32>(Word(d, n, off)); };
    // Kept for every data type, because a check box takes its bit mask from this word whatever its
    // item's data type is.
    r->firstWord = Word(d, n, 0);
    switch (dataType) {
        case kVYParamDataLong:
        case kVYParamDataFixed:
            // An empty range atom gives 0 for both ends, which is a closed range of just 0 and not
            // an open one; open ends need their marker numbers in the data.
            r->minimum = s32(0);
            r->maximum = s32(4);
            r->scale = s32(8);
            r->decimals = s32(12);
            break;
        case kVYParamDataDouble:
            // Doubles take 8 bytes each, which puts the decimals at byte 24 instead of 12.
            r->doubleMinimum = Real(d, n, 0);
            r->doubleMaximum = Real(d, n, 8);
            r->doubleScale = Real(d, n, 16);
            r->decimals = s32(24);
            break;
        case kVYParamDataColour:
            // A colour is three 16-bit parts, so the maximum starts at byte 6.
            r->colourMinimum = {Half(d, n, 0), Half(d, n, 2), Half(d, n, 4)};
            r->colourMaximum = {Half(d, n, 6), Half(d, n, 8), Half(d, n, 10)};
            break;
        case kVYParamDataEnum: r->enumID = s32(0); break;
        case kVYParamDataBool: r->mask = Word(d, n, 0); break;
        case kVYParamDataText:
            r->maxCharacters = s32(0);
            r->maxLines = s32(4);
            break;
        case kVYParamDataImage:
            r->imageFlags = Word(d, n, 0);
            r->imageWord = Word(d, n, 4);
            r->imageSkip = s32(8);
            break;
        default: break;
    }
}

VYStatus VYReadParamRange(VYAtomContainer description, const VYParamItem& item, OSType dataType,
                          VYParamRange* range) {
    *range = {};
    range->dataType = dataType;
    // Without a range atom the data type is still set, but the limits were not read, so callers
    // should look at the status before clamping with them.
    if (!item.rangeAtom) return kErrAtomNotFound;
    Bytes b(description, item.rangeAtom);
    VYDecodeParamRange(b.data(), b.size(), dataType, range);
    return kErrNone;
}

VYStatus VYReadParamUnit(VYAtomContainer description, const VYParamItem& item, OSType* unit) {
    *unit = 0;
    if (!item.unitAtom) return kErrAtomNotFound;
    Bytes b(description, item.unitAtom);
    *unit = Word(b.data(), b.size(), 0);
    return kErrNone;
}

VYStatus VYReadParamProperty(VYAtomContainer description, const VYParamItem& item, VYParamProperty* property) {
    *property = {};
    if (!item.propertyAtom) return kErrAtomNotFound;
    Bytes b(description, item.propertyAtom);
    property->propertyClass = Word(b.data(), b.size(), 0);
    property->propertyID = Word(b.data(), b.size(), 4);
    return kErrNone;
}

void VYDecodeParamEnumeration(const uint8_t* d, int32_t n, std::vector<VYParamEnumEntry>* entries) {
    entries->clear();
    if (!d || n < 4) return;
    // The count is only an upper limit on the loop. A negative one gives no entries, and one that
    // is too large ends where the data does, keeping the entries already read.
    const SInt32 count = static_cast<SInt32>(LoadBE32(d));
    int32_t pos = 4;
    for (SInt32 i = 0; i < count; ++i) {
        // An entry needs at least 5 bytes: a 32-bit value and the name's length. With the name
        // "Red" it takes 8, so the entry after the first starts at 4 + 8 = 12, with no padding
        // between them.
        if (n - pos < 5) break;
        const int32_t len = d[pos + 4];
        if (len > n - pos - 5) break;  // the name would pass the atom
        VYParamEnumEntry e{};
        e.value = static_cast<SInt32>(LoadBE32(d + pos));
        e.name[0] = static_cast<unsigned char>(len);
        std::memcpy(e.name + 1, d + pos + 5, static_cast<size_t>(len));
        // The length is tested first, since an empty name has no first character to compare.
        e.menuDefinition = len > 0 && e.name[1] == '(';
        entries->push_back(e);
        pos += 5 + len;
    }
}

VYStatus VYReadParamEnumeration(VYAtomContainer description, SInt32 enumID, std::vector<VYParamEnumEntry>* entries) {
    entries->clear();
    // Enumerations sit at the top level of the container and are found by the ID from the item's
    // range, so several items can share one.
    const VYAtom a = VYFindChildByID(description, kParentAtomIsContainer, kVYParamEnumAtom, enumID, nullptr);
    if (!a) return kErrAtomNotFound;
    Bytes b(description, a);
    VYDecodeParamEnumeration(b.data(), b.size(), entries);
    return kErrNone;
}

int16_t VYCountParamPresets(VYAtomContainer description) {
    return VYCountChildrenOfType(description, kParentAtomIsContainer, kVYParamPresetAtom);
}

VYStatus VYGetParamPreset(VYAtomContainer description, int16_t index, VYParamPreset* preset) {
    *preset = {};
    const VYAtom a = VYFindChildByIndex(description, kParentAtomIsContainer, kVYParamPresetAtom, index, nullptr);
    if (!a) return kErrAtomNotFound;
    // A preset counts as found once its own atom exists. The name, picture and settings are
    // optional: a missing name leaves the text empty, and a missing picture or settings atom
    // leaves 0.
    preset->atom = a;
    const VYAtom name = VYFindChildByIndex(description, a, kVYParamPresetNameAtom, 1, nullptr);
    if (name) {
        Bytes b(description, name);
        Text(b.data(), b.size(), 0, 256, preset->name);
    }
    preset->pictureAtom = VYFindChildByIndex(description, a, kVYParamPresetPictureAtom, 1, nullptr);
    preset->settingsAtom = VYFindChildByIndex(description, a, kVYParamPresetSettingsAtom, 1, nullptr);
    return kErrNone;
}

// Size in bytes of one stored value. The 0 for other types means that the size is not fixed, and
// VYReadParamValueAtom then does not try to split the data.
int32_t VYParamValueSize(OSType dataType) {
    switch (dataType) {
        case kVYParamDataLong:
        case kVYParamDataFixed:
        case kVYParamDataEnum:
        case kVYParamDataBool: return 4;
        case kVYParamDataColour: return 6;
        case kVYParamDataDouble: return 8;
        default: return 0;
    }
}

// Sorts a value atom into three forms by its structure: a leaf is a constant, children with one
// data atom are a tween with both ends packed together, and several data atoms hold the ends
// separately. The bytes are copied out still big-endian, so the result outlives the container's
// lock.
VYStatus VYReadParamValueAtom(VYAtomContainer c, VYAtom atom, OSType dataType, VYParamValue* value) {
    value->form = VYParamValueForm::kConstant;
    value->tweenType = 0;
    value->start.clear();
    value->end.clear();
    if (!c || !atom) return kErrAtomNotFound;
    const int16_t children = VYCountChildrenOfType(c, atom, 0);
    if (children == 0) {
        Bytes b(c, atom);
        if (b.data()) value->start.assign(b.data(), b.data() + b.size());
        // A constant has the same start and end, so callers can read both without asking for the
        // form.
        value->end = value->start;
        return kErrNone;
    }
    const VYAtom twnt = VYFindChildByIndex(c, atom, kVYParamTweenTypeAtom, 1, nullptr);
    if (twnt) {
        Bytes b(c, twnt);
        value->tweenType = Word(b.data(), b.size(), 0);
    }
    const int16_t nData = VYCountChildrenOfType(c, atom, kVYParamDataAtom);
    // Children without a data atom hold no value. Start and end are empty at this point, although
    // the tween type may already be set.
    if (nData == 0) return kErrMalformedAtom;
    if (nData == 1) {
        value->form = VYParamValueForm::kTween;
        Bytes b(c, VYFindChildByIndex(c, atom, kVYParamDataAtom, 1, nullptr));
        const int32_t n = b.size();
        const int32_t one = VYParamValueSize(dataType);
        // Data no longer than one value, or of a type without a fixed size, cannot be split, so it
        // serves as both start and end.
        if (one == 0 || n <= one) {
            if (b.data()) value->start.assign(b.data(), b.data() + (one && n > one ? one : n));
            value->end = value->start;
        } else {
            // The first and last values are taken. For long data of 8 bytes these are bytes 0 to 3
            // and 4 to 7; with 12 bytes the middle four are skipped. The size here is above zero,
            // so the pointer is not null.
            value->start.assign(b.data(), b.data() + one);
            value->end.assign(b.data() + n - one, b.data() + n);
        }
        return kErrNone;
    }
    value->form = VYParamValueForm::kAtomTween;
    {
        Bytes b(c, VYFindChildByIndex(c, atom, kVYParamDataAtom, 1, nullptr));
        if (b.data()) value->start.assign(b.data(), b.data() + b.size());
    }
    {
        // The end comes from the last data atom, and those between the first and last are not
        // read.
        Bytes b(c, VYFindChildByIndex(c, atom, kVYParamDataAtom, nData, nullptr));
        if (b.data()) value->end.assign(b.data(), b.data() + b.size());
    }
    return kErrNone;
}

VYAtom VYFindParamValueAtom(VYAtomContainer values, const VYParamItemType& type) {
    if (!values || type.valueType == kVYParamNoValue) return 0;
    const VYAtom a = VYFindChildByID(values, kParentAtomIsContainer, type.valueType, type.valueID, nullptr);
    // An exact match of type and ID is preferred. Only items flagged as having many value atoms
    // fall back to the first atom of the type, whatever its ID; for others a missing ID gives 0.
    if (a || !(type.flags & kVYParamTypeManyValueAtoms)) return a;
    return VYFindChildByIndex(values, kParentAtomIsContainer, type.valueType, 1, nullptr);
}

// Starts at depth 0 with the items directly under parent. A parent without items is not an error:
// the visit is not called and the result is kErrNone.
VYStatus VYWalkParamItems(VYAtomContainer description, VYAtom parent, VYParamVisitProc visit, void* context) {
    if (!description || !visit) return kErrParam;
    return Walk(description, parent, 0, visit, context);
}
