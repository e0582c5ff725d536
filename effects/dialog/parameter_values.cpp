// The standard parameter dialog's values: defaults, the items filled from value atoms and written back
// (constants and tweens), the processing of one touched item, the disable rule, and the atom-tree tools.
#include "effects/dialog/parameter_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "common/numbers/number_format.h"
#include "effects/dialog/custom_controls.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/walk_info_atoms.h"
#include "effects/framework/effect_kit.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/standard_file.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

using Rec = VYParameterDialogRecord;
using Bytes = std::vector<uint8_t>;

Fixed ToFixed(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<Fixed>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// Numbers in atoms have their high byte first whatever the processor's order: the bytes 00 01 80
// 00 read as 98304. Put32 is the exact reverse.
UInt32 Get32(const uint8_t* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }
Bytes Put32(UInt32 v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// A 32-bit number of a value: the bytes present, zero after them.
SInt32 Number32(const Bytes& b) {
    // Two bytes 12 34 therefore read as hexadecimal 12340000, and empty data reads as 0.
    uint8_t w[4] = {};
    std::memcpy(w, b.data(), std::min<size_t>(b.size(), 4));
    return static_cast<SInt32>(Get32(w));
}
// Takes eight bytes, high byte first, as the bits of a double. Missing bytes count as zero, so
// empty data reads as 0.0. The bits are moved with memcpy because a pointer cast would break the
// aliasing rules.
double NumberDouble(const Bytes& b) {
    uint8_t w[8] = {};
    std::memcpy(w, b.data(), std::min<size_t>(b.size(), 8));
    uint64_t bits = 0;
    for (uint8_t x : w) bits = bits << 8 | x;
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}
Bytes PutDouble(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    Bytes out(8);
    // Filled from the last byte backwards, so the lowest eight bits land at the end and
    // NumberDouble reads the same number back.
    for (int i = 7; i >= 0; --i, bits >>= 8) out[static_cast<size_t>(i)] = static_cast<uint8_t>(bits);
    return out;
}

// Returns a copy, so the bytes stay good when the container is changed afterwards. An empty result
// can mean a missing atom, an atom without data or a failed read; a caller that must tell these
// apart has to look for the atom itself.
Bytes AtomBytes(VYAtomContainer c, VYAtom atom) {
    int32_t size = 0;
    Ptr data = nullptr;
    if (!c || !atom || VYGetAtomDataPtr(c, atom, &size, &data) != kErrNone || size <= 0 || !data) return {};
    return Bytes(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
}

// Inserts a top-level atom of the description, or replaces its data.
VYStatus PutAtom(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const Bytes& data) {
    // Looking for the atom first keeps a single one for each type and ID, so showing or storing a
    // value again replaces it and adds no second atom.
    if (VYAtom at = VYFindChildByID(c, parent, type, id, nullptr))
        return VYSetAtomData(c, at, static_cast<int32_t>(data.size()), data.data());
    return VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.empty() ? nullptr : data.data(),
                         nullptr);
}

void RemoveChildren(VYAtomContainer c, VYAtom atom) {
    for (;;) {
        VYAtom child = 0;
        // The first child is fetched afresh on each pass, because removing an atom can move the
        // ones after it. A failed removal ends the loop, which would otherwise meet the same child
        // for ever.
        if (VYNextChildAnyType(c, atom, 0, &child) != kErrNone || child == 0) return;
        if (VYRemoveAtom(c, child) != kErrNone) return;
    }
}

uint8_t KindOf(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    return kind;
}
VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    // Item 0 stands for an absent main or end item, so it is turned away before the dialog is
    // asked.
    if (item < 1 || GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}
// An item without a control reads as 0, the same as a control that is off; a caller cannot tell
// the two apart from the result.
SInt32 ControlValue(DialogRef dialog, SInt16 item) {
    VYControlHandle c = ControlOf(dialog, item);
    return c ? GetExtendedControlValue(c) : 0;
}

// These kinds are typed into. They are read when the field is committed, and they are the ones
// that beep and are filled again when the typed value had to be clamped.
bool IsTextKind(OSType kind) {
    return kind == kVYParamKindText || kind == kVYParamKindLong || kind == kVYParamKindFixed ||
           kind == kVYParamKindDouble;
}

// Everything one parameter's items need: its atoms, records and dialog items.
struct Param {
    VYParamItem item{};
    VYParamItemType type{};
    VYParamBehaviour behaviour{};
    OSType dataType = 0;
    VYParamRange range{};
    // Dialog item numbers from the bookkeeping, 0 when there is none. The end item is the second
    // one of a parameter that shows both a start and an end value.
    SInt16 main = 0, end = 0;
};

// kErrParam when the parameter lacks 'ditl', or, unless it edits nothing, 'rang' or 'data'.
VYStatus LoadParam(VYAtomContainer d, VYAtom parent, VYAtomID itemID, Param* p) {
    if (VYFindParamItem(d, parent, itemID, &p->item) != kErrNone) return kErrParam;
    if (VYReadParamItemType(d, p->item, &p->type) != kErrNone) return kErrParam;
    // Filled in before the checks that follow can fail, because DialogSetDisableState goes on
    // after an error as long as a main item is known.
    p->main = static_cast<SInt16>(VYParamBookkept(d, kVYParamDialogMainAtom, itemID));
    p->end = static_cast<SInt16>(VYParamBookkept(d, kVYParamDialogEndAtom, itemID));
    if (!p->item.behaviourAtom || VYReadParamBehaviour(d, p->item, &p->behaviour) != kErrNone) return kErrParam;
    // A parameter that holds no value is complete here; its data type and range stay zero, so
    // callers test valueType before they use either.
    if (p->type.valueType == kVYParamNoValue) return kErrNone;
    if (!p->item.rangeAtom || !p->item.dataAtom) return kErrParam;
    VYReadParamDataType(d, p->item, &p->dataType);
    VYReadParamRange(d, p->item, p->dataType, &p->range);
    return kErrNone;
}

double AtomNumber(OSType dataType, const Bytes& b) {
    return dataType == kVYParamDataDouble ? NumberDouble(b) : Number32(b);
}
// Long and fixed data become four bytes: 2.6 is rounded to 3 and stored as 00 00 00 03. NaN is
// stored as 0 and values beyond 32 bits stop at the limit, while double data keeps all of its
// eight bytes.
Bytes NumberBytes(OSType dataType, double v) {
    if (dataType == kVYParamDataDouble) return PutDouble(v);
    const double c = std::isnan(v) ? 0 : std::clamp(std::round(v), -2147483648.0, 2147483647.0);
    return Put32(static_cast<UInt32>(static_cast<SInt32>(c)));
}

// The property a parameter is also: its class from 'prop' (0 there: the dialog's) and ID from 'prop' or
// the value atom type.
void PropertyOf(VYAtomContainer d, const Rec* r, const Param& p, OSType* cls, OSType* id) {
    VYParamProperty prop{};
    // Class and ID fall back separately, so a 'prop' atom may give just one of them and leave the
    // other 0.
    const bool has = p.item.propertyAtom && VYReadParamProperty(d, p.item, &prop) == kErrNone;
    *cls = has && prop.propertyClass ? prop.propertyClass : r->propertyClass;
    *id = has && prop.propertyID ? prop.propertyID : p.type.valueType;
}

// The property's value, when the record has a property component and it answers.
bool ReadProperty(VYAtomContainer d, const Rec* r, const Param& p, Bytes* out) {
    if (!r->propertyComponent) return false;
    OSType cls = 0, id = 0;
    PropertyOf(d, r, p, &cls, &id);
    ComponentValueType valueType = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    // The size is asked for first, as it decides which buffer is used and whether the value is
    // read at all.
    if (VYGetComponentPropertyInfo(r->propertyComponent, cls, id, &valueType, &size, &flags) != kErrNone) return false;
    if (size > kVYParamMaxPropertyBytes) return false;  // a larger value is not read
    uint8_t small[16] = {};
    Ptr block = nullptr;
    // Values of up to 16 bytes are read into the local array; a larger one needs a block of its
    // own, freed below whether or not the read worked.
    void* buffer = small;
    if (size > sizeof small) {
        block = NewPtr(static_cast<Size>(size));
        if (!block) return false;
        buffer = block;
    }
    ByteCount used = 0;
    const bool ok = VYGetComponentProperty(r->propertyComponent, cls, id, size, buffer, &used) == kErrNone;
    if (ok) {
        const auto* b = static_cast<const uint8_t*>(buffer);
        // A component that reports 0 bytes used is taken to have filled the whole size. With a
        // size of 8, a report of 4 keeps 4 bytes and a report of 0 keeps 8; the outer limit stops
        // a larger report from reading past the buffer.
        out->assign(b, b + std::min<ByteCount>(used ? used : size, size));
    }
    DisposePtr(block);
    return ok;
}

// The number of entries of a radio parameter's enumeration: its buttons per set.
SInt16 RadioCount(VYAtomContainer d, const Param& p) {
    std::vector<VYParamEnumEntry> entries;
    VYReadParamEnumeration(d, p.range.enumID, &entries);
    // Limited to what a 16-bit item number can count, since the result is added to item numbers.
    return static_cast<SInt16>(std::min<size_t>(entries.size(), 0x7FFF));
}

// The first button of the set a radio button belongs to.
SInt16 RadioSetFirst(VYAtomContainer d, const Param& p, SInt16 item) {
    const SInt16 count = RadioCount(d, p);
    // With main 12, end 16 and three entries, button 17 lies in 16 to 18 and gives 16, while
    // button 13 gives 12. Switching buttons from the wrong first item would change the other
    // value's set.
    if (p.end > 0 && item >= p.end && item < p.end + count) return p.end;
    return p.main;
}

// Copies a length-prefixed string but trusts the length byte only as far as there are bytes: 5
// followed by two letters gives a string of two. Empty data gives the empty string.
void PlainText(Str255 out, const Bytes& b) {
    out[0] = 0;
    if (b.empty()) return;
    const size_t n = std::min<size_t>(b[0], b.size() - 1);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, b.data() + 1, n);
}

// A text item's text, also while it is replaced by its disabled form (the text is kept in 'otxt').
void FieldText(DialogRef dialog, VYAtomContainer d, SInt16 item, Str255 text) {
    text[0] = 0;
    if (VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr)) {
        PlainText(text, AtomBytes(d, VYFindChildByID(d, 0, kVYParamDialogTextAtom, item, nullptr)));
        return;
    }
    GetItemText(dialog, item, text);
}
void SetFieldText(DialogRef dialog, VYAtomContainer d, SInt16 item, StringPtr text) {
    if (VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr)) {
        // A replaced item needs the text in two places: the atom, from which it is put back when
        // the item is enabled, and the dialog item, from which the gray drawing reads it.
        PutAtom(d, 0, kVYParamDialogTextAtom, item, Bytes(text, text + text[0] + 1));
        VYSetDialogItemText(dialog, item, text);
        return;
    }
    vySetItemText(dialog, item, text, false);
}

// Shows one value in one of the parameter's items.
VYStatus ShowValue(DialogRef dialog, Rec* r, VYAtomContainer d, const Param& p, SInt16 item, const Bytes& value,
                   VYAtomContainer values, VYAtom valueAtom) {
    const OSType kind = p.behaviour.kind;
    // The single route from stored bytes to what an item shows. It also serves the slider's
    // default mark, so the mark is in the same units as the slider's value.
    const auto prepared = [&](const Bytes& b) {
        return PrepareValueForDialog(d, p.item, p.type, p.behaviour, p.range, AtomNumber(p.dataType, b));
    };
    const SInt16 decimals = static_cast<SInt16>(p.range.decimals);
    switch (kind) {
        case kVYParamKindFixed: {
            const double v = prepared(value);
            Str255 text{};
            vyConvertDoubleToString(Fix2X(p.dataType == kVYParamDataFixed ? ToFixed(v) : X2Fix(v)), text, decimals);
            // Fixed data arrives already counted in 1/65536 steps and is only rounded; other data
            // is a plain number and is converted. Both 98304 of fixed data and 1.5 of double data
            // end as 98304.
            vySetItemFixed(dialog, item, p.dataType == kVYParamDataFixed ? ToFixed(v) : X2Fix(v), decimals);
            if (VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr)) SetFieldText(dialog, d, item, text);
            break;
        }
        case kVYParamKindLong: {
            // Clamped before the conversion, as a double outside the 32-bit range has no defined
            // integer result. A fraction is cut off.
            const SInt32 n = static_cast<SInt32>(std::clamp(prepared(value), -2147483648.0, 2147483647.0));
            vySetItemNumber(dialog, item, n);
            Str255 text{};
            NumToString(n, text);
            if (VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr)) SetFieldText(dialog, d, item, text);
            break;
        }
        case kVYParamKindDouble: {
            double v = prepared(value);
            // Fixed data comes as a count of 1/65536 steps, so it is turned into the number itself
            // before it is written as text.
            if (p.dataType == kVYParamDataFixed) v = Fix2X(ToFixed(v));
            Str255 text{};
            vyConvertDoubleToString(v, text, decimals);
            SetFieldText(dialog, d, item, text);
            break;
        }
        case kVYParamKindText: {
            Str255 text;
            PlainText(text, value);
            SetFieldText(dialog, d, item, text);
            break;
        }
        case kVYParamKindControl: {
            SetItemCtlValue(dialog, item, static_cast<SInt32>(std::clamp(prepared(value), -2147483648.0, 2147483647.0)));
            // A knob's number field (the next item) shows what the knob holds.
            if (VYFindChildByID(d, 0, kVYParamDialogKnobAtom, p.item.itemID, nullptr)) {
                // Read back from the control and not taken from the value, so the field shows what
                // the control really holds after it was set.
                const SInt32 now = ControlValue(dialog, item);
                if (p.dataType == kVYParamDataLong) vySetItemNumber(dialog, static_cast<SInt16>(item + 1), now);
                else vySetItemFixed(dialog, static_cast<SInt16>(item + 1), now, decimals);
            }
            if (VYControlHandle c = ControlOf(dialog, item)) {
                // A slider with an extended record also gets its default value marked. This needs
                // a default atom that can be read; otherwise the record stays as it was.
                if (VYSliderExtendedRecord* x = VYGetSliderExtendedRecord(c); x && p.item.defaultAtom) {
                    VYParamValue dflt;
                    if (VYReadParamValueAtom(d, p.item.defaultAtom, p.dataType, &dflt) == kErrNone) {
                        x->defaultMark = 1;
                        x->defaultValue = static_cast<SInt32>(std::clamp(prepared(dflt.start), -2147483648.0, 2147483647.0));
                    }
                }
            }
            break;
        }
        case kVYParamKindCheckBox:
            SetItemCtlValue(dialog, item, static_cast<SInt32>(prepared(value)));
            break;
        case kVYParamKindPopUp:
            // With this flag the value is the text of a menu item and not a number, so it is
            // matched against the menu.
            if (p.behaviour.flags & kVYParamBehaviourAlign) {
                // The stored text chooses the first menu item that reads the same, byte for byte.
                Str255 want;
                PlainText(want, value);
                VYControlHandle c = ControlOf(dialog, item);
                VYMenuHandle menu = c ? GetControlPopupMenuHandle(c) : nullptr;
                for (SInt16 i = 1; menu && i <= CountMenuItems(menu); ++i) {
                    Str255 text;
                    GetMenuItemText(menu, i, text);
                    // If no item matches, the control is left at the value it had.
                    if (text[0] == want[0] && std::memcmp(text + 1, want + 1, want[0]) == 0) {
                        SetItemCtlValue(dialog, item, i);
                        break;
                    }
                }
            } else {
                SetItemCtlValue(dialog, item, static_cast<SInt32>(prepared(value)));
            }
            break;
        case kVYParamKindRadio: {
            // The value counts the buttons from 0, and they are consecutive dialog items. For
            // index 1 of three buttons the set becomes off, on, off; an index outside the set
            // turns all of them off.
            const SInt32 index = static_cast<SInt32>(prepared(value));
            const SInt16 count = RadioCount(d, p);
            for (SInt16 i = 0; i < count; ++i)
                if (VYControlHandle c = ControlOf(dialog, static_cast<SInt16>(item + i))) SetControlValue(c, i == index);
            break;
        }
        case kVYParamKindColour:
            // A colour has no control value to set. Its bytes are kept in the 'user' atom under
            // the item's number, where the colour picker changes them and ReadItem finds them.
            return PutAtom(d, 0, kVYParamDialogUserAtom, item, value);
        case kVYParamKindImage: {
            VYStatus err = kErrNone;
            if (!(p.range.imageFlags & kVYParamImageAsAtoms)) {
                err = PutAtom(d, 0, kVYParamDialogUserAtom, item, value);
            } else {
                // An atom image: an empty 'user' atom holding a copy of the value atom with its tree.
                if (VYAtom old = VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr)) VYRemoveAtom(d, old);
                if (values && valueAtom) {
                    VYAtom user = 0;
                    err = VYInsertChild(d, 0, kVYParamDialogUserAtom, item, 0, 0, nullptr, &user);
                    // The value atom itself is copied, not just its children, so the 'user' atom
                    // holds it with its type and ID. DialogGetValue relies on that when it copies
                    // the children of 'user' back to the top level of the values.
                    if (err == kErrNone) err = CopyChildTree(values, valueAtom, d, user, true);
                }
            }
            // A themed well shows a fitted copy of the picture.
            if (err == kErrNone) VYParamFillImageWell(r, dialog, item);
            return err;
        }
        default:
            break;
    }
    // Notes the first text item that is filled, with 0 standing for none yet. The colour and image
    // cases return before this line, which makes no difference as they are not text kinds.
    if (IsTextKind(kind) && r->firstTextItem == 0) r->firstTextItem = item;
    return kErrNone;
}

}  // namespace

namespace {

// The bookkeeping atoms that are mirrored in memory. Each holds one 32-bit number; atoms of other
// types are looked up in the container each time.
bool Indexed(OSType type) {
    return type == kVYParamDialogItemAtom || type == kVYParamDialogMainAtom || type == kVYParamDialogParentAtom ||
           type == kVYParamDialogEndAtom || type == kVYParamDialogDisabledAtom;
}

uint64_t IndexKey(OSType type, VYAtomID id) {
    // The type fills the upper 32 bits and the ID the lower. The ID goes through an unsigned
    // 32-bit number first, as a negative one would otherwise spread its sign over the type.
    return uint64_t(type) << 32 | uint32_t(id);
}

// Guards the whole map of indexes. It cannot be taken twice by one thread, so none of the
// functions that hold it may call another that takes it.
std::mutex gIndexLock;
std::unordered_map<VYAtomContainer, std::unordered_map<uint64_t, SInt32>>& Indexes() {
    // Built at the first call, so it exists whenever another part of the program asks. The outer
    // key is the container handle itself, not its contents.
    static std::unordered_map<VYAtomContainer, std::unordered_map<uint64_t, SInt32>> indexes;
    return indexes;
}

}  // namespace

// Starts an empty index for the container, or empties the one it has. From then on the index alone
// answers for the indexed types, so each such atom added later must also be passed to
// VYParamNoteBookkept or it will count as absent.
void VYParamIndexBookkeeping(VYAtomContainer d) {
    if (!d) return;
    std::lock_guard<std::mutex> hold(gIndexLock);
    Indexes()[d].clear();
}

// Has to be called when the container goes away. A new container could be given the same handle
// value and would then find the old entries.
void VYParamForgetBookkeeping(VYAtomContainer d) {
    std::lock_guard<std::mutex> hold(gIndexLock);
    Indexes().erase(d);
}

void VYParamNoteBookkept(VYAtomContainer d, OSType type, VYAtomID id, UInt32 value) {
    if (!Indexed(type)) return;
    std::lock_guard<std::mutex> hold(gIndexLock);
    // A container without an index is left without one; its atoms are then found by the slower
    // lookup in VYParamFindBookkept.
    if (auto at = Indexes().find(d); at != Indexes().end()) at->second[IndexKey(type, id)] = static_cast<SInt32>(value);
}

bool VYParamFindBookkept(VYAtomContainer d, OSType type, VYAtomID id, SInt32* value) {
    // Set before any test, so the caller's number is 0 whenever the answer is false.
    if (value) *value = 0;
    if (!d) return false;
    if (Indexed(type)) {
        std::lock_guard<std::mutex> hold(gIndexLock);
        if (auto at = Indexes().find(d); at != Indexes().end()) {
            const auto word = at->second.find(IndexKey(type, id));
            // A miss in an existing index is final and the container is not searched. That keeps
            // the question cheap when it is asked for each item of a dialog.
            if (word == at->second.end()) return false;
            if (value) *value = word->second;
            return true;
        }
    }
    // Reached for types that are not indexed and for containers without an index. The lock has
    // been released by now.
    const VYAtom a = VYFindChildByID(d, 0, type, id, nullptr);
    if (!a) return false;
    uint8_t b[4] = {};
    // If the four bytes cannot be copied the number stays 0, but the answer is still true because
    // the atom exists.
    if (value && VYCopyAtomDataToPtr(d, a, false, 4, b, nullptr) == kErrNone) *value = static_cast<SInt32>(Get32(b));
    return true;
}

// Gives 0 both for a missing atom and for a stored 0. Where the difference matters,
// VYParamFindBookkept has to be used.
SInt32 VYParamBookkept(VYAtomContainer d, OSType type, VYAtomID id) {
    SInt32 value = 0;
    VYParamFindBookkept(d, type, id, &value);
    return value;
}

VYStatus DialogItemToAtomIDAndParent(VYAtomContainer d, SInt16 item, VYAtomID* itemID, VYAtom* parent) {
    SInt32 word = 0;
    // Two lookups in a row: the dialog item's number leads to the parameter's ID, and that ID
    // leads to its parent atom. Items that belong to no parameter fail here, which the loops over
    // all items expect.
    if (!VYParamFindBookkept(d, kVYParamDialogItemAtom, item, &word)) return kErrParam;
    const VYAtomID id = word;
    if (itemID) *itemID = id;
    // No entry gives 0, which is the top level of the description.
    if (parent) *parent = VYParamBookkept(d, kVYParamDialogParentAtom, id);
    return kErrNone;
}

// ---- Atom trees ----

namespace {

// Answers 1 for equal, 0 for different and an error for a tree that is too deep, so the result
// must be compared with 1 and not used as a plain truth value.
int Equal(VYAtomContainer a, VYAtom atomA, VYAtomContainer b, VYAtom atomB, int depth) {
    if (depth > kVYParamMaxTreeDepth) return kErrParam;
    const int16_t na = VYCountChildrenOfType(a, atomA, 0), nb = VYCountChildrenOfType(b, atomB, 0);
    if (na != nb) return 0;
    // Two atoms without children are equal when their bytes are. The type and ID of the two
    // starting atoms are not compared, just those of the atoms below them.
    if (na == 0) return AtomBytes(a, atomA) == AtomBytes(b, atomB) ? 1 : 0;
    VYAtom child = 0;
    for (int16_t i = 0; i < na; ++i) {
        if (VYNextChildAnyType(a, atomA, child, &child) != kErrNone || child == 0) return 0;
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(a, child, &type, &id);
        // The partner is found by type and ID, so the order of the children does not matter. As
        // the counts agree, finding a partner for each child is enough.
        const VYAtom other = VYFindChildByID(b, atomB, type, id, nullptr);
        if (!other) return 0;
        const int e = Equal(a, child, b, other, depth + 1);
        // A difference and an error both end the comparison at once and are handed up unchanged.
        if (e != 1) return e;
    }
    return 1;
}

VYStatus Copy(VYAtomContainer s, VYAtom atom, VYAtomContainer dest, VYAtom parent, bool copySelf, int depth) {
    if (depth > kVYParamMaxTreeDepth) return kErrParam;
    VYAtomType type = 0;
    VYAtomID id = 0;
    VYGetAtomTypeAndID(s, atom, &type, &id);
    const int16_t n = VYCountChildrenOfType(s, atom, 0);
    // An atom without children is copied whole under the parent whatever copySelf says, and it
    // takes the place of one with the same type and ID. One without data is left out.
    if (n == 0) {
        const Bytes data = AtomBytes(s, atom);
        if (data.empty()) return kErrNone;
        if (VYAtom old = VYFindChildByID(dest, parent, type, id, nullptr)) VYRemoveAtom(dest, old);
        return VYInsertChild(dest, parent, type, id, 0, static_cast<int32_t>(data.size()), data.data(), nullptr);
    }
    VYAtom into = parent;
    // With copySelf the atom is made anew, empty, and the children go into it. Without it they go
    // straight into the parent, beside what is already there.
    if (copySelf) {
        if (VYAtom old = VYFindChildByID(dest, parent, type, id, nullptr)) VYRemoveAtom(dest, old);
        if (const VYStatus err = VYInsertChild(dest, parent, type, id, 0, 0, nullptr, &into)) return err;
    }
    // The source's children are taken by position; dest offsets may move as it grows, so each child of
    // the destination is found again by its type and ID.
    VYAtom child = 0;
    for (int16_t i = 0; i < n; ++i) {
        if (VYNextChildAnyType(s, atom, child, &child) != kErrNone || child == 0) break;
        VYAtomType ct = 0;
        VYAtomID cid = 0;
        VYGetAtomTypeAndID(s, child, &ct, &cid);
        if (VYCountChildrenOfType(s, child, 0) == 0) {
            // The flag can be false for a child without children, since such an atom is copied as
            // itself in either case.
            if (const VYStatus err = Copy(s, child, dest, into, false, depth + 1)) return err;
            continue;
        }
        // A child with children must pass true, or its own level would vanish and its children
        // would land one level too high.
        if (const VYStatus err = Copy(s, child, dest, into, true, depth + 1)) return err;
    }
    return kErrNone;
}

}  // namespace

int EqualAtoms(VYAtomContainer a, VYAtom atomA, VYAtomContainer b, VYAtom atomB) {
    // A missing container counts as different, not as an error.
    if (!a || !b) return 0;
    return Equal(a, atomA, b, atomB, 0);
}

VYStatus CopyChildTree(VYAtomContainer s, VYAtom atom, VYAtomContainer dest, VYAtom parent, bool copySelf) {
    if (!s || !dest) return kErrParam;
    // A destination inside the source tree of the same container would move under the copy.
    if (s == dest) {
        VYAtomContainer copy = nullptr;
        // The source is first copied into a container of its own, where the atom is the first
        // child of the root. Inserting into the destination can then no longer shift what is being
        // read.
        if (const VYStatus err = VYCopyAtom(s, atom, &copy)) return err;
        VYAtom root = 0;
        VYNextChildAnyType(copy, 0, 0, &root);
        // The result is kept until the temporary container is disposed, so the container is freed
        // after a failure as well.
        const VYStatus err = Copy(copy, root, dest, parent, copySelf, 0);
        VYDisposeAtomContainer(copy);
        return err;
    }
    return Copy(s, atom, dest, parent, copySelf, 0);
}

// ---- Defaults ----

VYStatus StoreWhatAtom(VYAtomContainer d, VYAtomContainer values) {
    if (!d || !values) return kErrParam;
    VYStatus result = kErrNone;
    // Both atoms are taken with ID 1 and replace those in the values. One that the description
    // lacks is skipped, leaving the values as they are.
    for (OSType type : {kVYParamWhatAtom, kVYParamSourcesAtom}) {
        const VYAtom a = VYFindChildByID(d, 0, type, 1, nullptr);
        if (!a) continue;
        const VYStatus err = PutAtom(values, 0, type, 1, AtomBytes(d, a));
        // Only the first type decides the status; a failure to store the second is not reported.
        if (type == kVYParamWhatAtom) result = err;
    }
    return result;
}

namespace {

// A colour painted into a picture 80 by 45: the picture's bytes.
Bytes ColourPicture(const Bytes& colour) {
    RGBColor rgb{};
    uint8_t c[6] = {};
    // Up to six bytes, two each for red, green and blue. Missing ones count as zero, so empty data
    // paints black.
    std::memcpy(c, colour.data(), std::min<size_t>(colour.size(), 6));
    rgb.red = static_cast<uint16_t>(c[0] << 8 | c[1]);
    rgb.green = static_cast<uint16_t>(c[2] << 8 | c[3]);
    rgb.blue = static_cast<uint16_t>(c[4] << 8 | c[5]);
    const Rect frame{0, 0, kVYParamColourImageHeight, kVYParamColourImageWidth};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) != kErrNone || !world) return {};
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current world is saved because the drawing needs its own, and it is set again before the
    // offscreen world is disposed so that no disposed world stays current.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    OpenCPicParams params{};
    params.srcRect = frame;
    // OpenCPicture requires the value -2 here to record an extended picture.
    params.version = -2;
    Bytes out;
    if (PicHandle pic = OpenCPicture(&params)) {
        // What is drawn between opening and closing the picture is recorded in it, so the colour
        // has to be set inside that stretch too.
        RGBForeColor(&rgb);
        PaintRect(&frame);
        ClosePicture();
        // The length comes from the handle, because the size field inside a picture has just 16
        // bits.
        const Size n = GetHandleSize(reinterpret_cast<Handle>(pic));
        out.assign(reinterpret_cast<const uint8_t*>(*pic), reinterpret_cast<const uint8_t*>(*pic) + n);
        KillPicture(pic);
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    return out;
}

}  // namespace

// Called by the walk for each parameter. A parameter that needs nothing gives kErrNone, so it does
// not count as a failure.
VYStatus DefaultAnItem(DialogRef, VYAtomContainer values, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                       void*) {
    Param p;
    if (VYFindParamItem(d, parent, itemID, &p.item) != kErrNone) return kErrNone;
    VYReadParamItemType(d, p.item, &p.type);
    if (p.type.valueType == kVYParamNoValue || !p.item.dataAtom || !values) return kErrNone;
    // A value already present is kept, which makes the whole defaulting step harmless to run again
    // on a filled container.
    if (VYFindChildByID(values, 0, p.type.valueType, p.type.valueID, nullptr)) return kErrNone;
    const VYAtom dflt = p.item.defaultAtom;
    if (!dflt) return kErrNone;
    // A default with children is a tween or another tree. The new atom gets the value's own type
    // and ID and then just the children of the default, since copySelf is false.
    if (VYCountChildrenOfType(d, dflt, 0) > 0) {
        VYAtom made = 0;
        if (const VYStatus err = VYInsertChild(values, 0, p.type.valueType, p.type.valueID, 0, 0, nullptr, &made))
            return err;
        return CopyChildTree(d, dflt, values, made, false);
    }
    Bytes data = AtomBytes(d, dflt);
    VYReadParamDataType(d, p.item, &p.dataType);
    if (p.dataType == kVYParamDataImage) {
        VYReadParamRange(d, p.item, p.dataType, &p.range);
        // A picture default shorter than the limit is taken as a colour and painted into a
        // picture. Images kept as atoms are left out of this.
        if (!(p.range.imageFlags & kVYParamImageAsAtoms) && data.size() < static_cast<size_t>(kVYParamColourImageBytes))
            data = ColourPicture(data);
    }
    return VYInsertChild(values, 0, p.type.valueType, p.type.valueID, 0, static_cast<int32_t>(data.size()),
                         data.empty() ? nullptr : data.data(), nullptr);
}

VYStatus DefaultMissingItems(DialogRef dialog, VYAtomContainer d, VYAtomContainer values) {
    if (!d || !values) return kErrParam;
    // Stored before the walk; if this fails, no defaults are filled in.
    if (const VYStatus err = StoreWhatAtom(d, values)) return err;
    return WalkInfoAtoms(dialog, values, d, 0, DefaultAnItem, nullptr);
}

// ---- Setting values ----

namespace {

// The value one of a parameter's items shows: the property's, or the value atom's start (or end, for the
// end item of a pair). kErrParam when the value atom is missing, or is a one-value tween whose data is
// shorter than one value.
VYStatus ValueFor(VYAtomContainer d, const Rec* r, VYAtomContainer values, const Param& p, bool isEnd, Bytes* out,
                  VYAtom* atomOut) {
    *atomOut = 0;
    // A property that can be read goes before both the preset and the values container, and no
    // atom is reported for it.
    if (ReadProperty(d, r, p, out)) return kErrNone;
    VYAtomContainer from = values;
    VYAtom top = 0;
    // While a preset is applied, the values are looked for inside the preset's atom in the
    // description, without touching the values container.
    if (r->appliedPreset && r->description) {
        from = r->description;
        top = r->appliedPreset;
    }
    VYAtom atom = from ? VYFindChildByID(from, top, p.type.valueType, p.type.valueID, nullptr) : 0;
    // A parameter with this flag accepts any ID, so the first atom of its type is used when the
    // exact one is missing.
    if (!atom && from && (p.type.flags & kVYParamTypeManyValueAtoms))
        atom = VYFindChildByIndex(from, top, p.type.valueType, 1, nullptr);
    if (!atom) return kErrParam;
    *atomOut = from == values ? atom : 0;
    // An atom image's value is its atom's tree (a 'PICT' child and whatever else), not a value of its own.
    if (p.dataType == kVYParamDataImage && (p.range.imageFlags & kVYParamImageAsAtoms)) return kErrNone;
    VYParamValue v;
    if (VYReadParamValueAtom(from, atom, p.dataType, &v) != kErrNone) return kErrParam;
    const int32_t one = VYParamValueSize(p.dataType);
    if (v.form == VYParamValueForm::kTween && one > 0 && static_cast<int32_t>(v.start.size()) < one) return kErrParam;
    *out = isEnd ? v.end : v.start;
    return kErrNone;
}

}  // namespace

// Called by the walk to fill the items of one parameter, and by DialogGetValue to show a clamped
// value again. The context is the dialog's record.
VYStatus DialogSetValue(DialogRef dialog, VYAtomContainer values, VYAtomContainer d, VYAtom parent, VYAtom,
                        VYAtomID itemID, void* context) {
    auto* r = static_cast<Rec*>(context);
    Param p;
    if (VYFindParamItem(d, parent, itemID, &p.item) != kErrNone) return kErrNone;
    // No main entry means the parameter has no items in this dialog, so there is nothing to fill.
    if (!VYParamFindBookkept(d, kVYParamDialogMainAtom, itemID, nullptr)) return kErrNone;
    const VYStatus loaded = LoadParam(d, parent, itemID, &p);
    // Tested before the loading error is looked at, so an incomplete parameter that holds no value
    // is passed over and does not stop the dialog.
    if (p.type.valueType == kVYParamNoValue) return kErrNone;  // lines are drawn by their items
    if (loaded != kErrNone) return loaded;
    // The start item comes first, then the end item. When there is no end item its number is 0 and
    // it is skipped.
    for (SInt16 item : {p.main, p.end}) {
        if (item <= 0) continue;
        Bytes value;
        VYAtom atom = 0;
        if (const VYStatus err = ValueFor(d, r, values, p, item == p.end, &value, &atom)) return err;
        if (const VYStatus err = ShowValue(dialog, r, d, p, item, value, values, atom)) return err;
    }
    return kErrNone;
}

VYStatus SetAllDialogValues(DialogRef dialog, Rec* r) {
    // Starts at the top level of the description. The first error of DialogSetValue is what this
    // function is meant to hand back, and ReloadUI then leaves out its processing step.
    return WalkInfoAtoms(dialog, r->values, r->description, 0, DialogSetValue, r);
}

// ---- Getting values ----

namespace {

// Reads what one item shows as the bytes of a value; *clamped tells whether it had to be clamped.
VYStatus ReadItem(DialogRef dialog, VYAtomContainer d, const Param& p, SInt16 item, const Bytes& current, Bytes* out,
                  bool* clamped) {
    *clamped = false;
    Boolean c = false;
    // The single route from what an item shows to what is stored, the counterpart of the one in
    // ShowValue. It notes in c whether the value had to change.
    const auto adjust = [&](double v) {
        return AdjustValueFromDialog(v, d, p.item, p.type, p.behaviour, p.range, &c);
    };
    const OSType kind = p.behaviour.kind;
    const SInt16 decimals = static_cast<SInt16>(p.range.decimals);
    switch (kind) {
        case kVYParamKindFixed:
        case kVYParamKindDouble: {
            Str255 text{};
            FieldText(dialog, d, item, text);
            double v = ConvertStringToDouble(text, decimals);
            // The order matters: the text is first brought to a 16.16 step, then counted in those
            // steps if the data is fixed. Typing 1.5 gives 98304 for fixed data and stays 1.5 for
            // double data.
            if (kind == kVYParamKindFixed) v = Fix2X(X2Fix(v));
            if (p.dataType == kVYParamDataFixed) v = X2Fix(v);
            *out = NumberBytes(p.dataType, adjust(v));
            break;
        }
        case kVYParamKindLong: {
            Str255 text{};
            FieldText(dialog, d, item, text);
            int32_t n = 0;
            StringToNum(text, &n);
            *out = NumberBytes(p.dataType, adjust(n));
            break;
        }
        case kVYParamKindText: {
            Str255 text{};
            FieldText(dialog, d, item, text);
            // Stored with its length byte in front, the form PlainText reads back.
            out->assign(text, text + text[0] + 1);
            break;
        }
        case kVYParamKindControl:
            if (p.behaviour.flags & kVYParamBehaviourCustom) return kErrParam;  // the custom control's own
            *out = NumberBytes(p.dataType, adjust(ControlValue(dialog, item)));
            break;
        case kVYParamKindCheckBox: {
            UInt32 v = static_cast<UInt32>(Number32(current));
            // A checkbox owns just the bits of its mask, so the rest of the current value must be
            // kept. With a current value of 5 and a mask of 2, checked gives 7 and unchecked gives
            // 5.
            v = ControlValue(dialog, item) ? v | p.range.firstWord : v & ~p.range.firstWord;
            *out = Put32(v);
            break;
        }
        case kVYParamKindPopUp:
            if (p.behaviour.flags & kVYParamBehaviourAlign) {
                VYControlHandle control = ControlOf(dialog, item);
                VYMenuHandle menu = control ? GetControlPopupMenuHandle(control) : nullptr;
                Str255 text{};
                // The chosen item's text is the value. Without a menu the text stays empty, and a
                // single zero length byte is stored.
                if (menu) GetMenuItemText(menu, GetControlValue(control), text);
                out->assign(text, text + text[0] + 1);
            } else {
                *out = NumberBytes(p.dataType, adjust(ControlValue(dialog, item)));
            }
            break;
        case kVYParamKindRadio: {
            const SInt16 count = RadioCount(d, p);
            // The first button that is on decides. If none is on, the index stays 0, as if the
            // first were chosen.
            SInt32 index = 0;
            for (SInt16 i = 0; i < count; ++i)
                if (ControlValue(dialog, static_cast<SInt16>(item + i))) {
                    index = i;
                    break;
                }
            *out = NumberBytes(p.dataType, adjust(index));
            break;
        }
        case kVYParamKindColour: {
            Bytes colour = AtomBytes(d, VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr));
            // Brought to exactly six bytes, so the channel loop below can index them; missing ones
            // become zero.
            colour.resize(6, 0);
            const uint16_t lo[3] = {p.range.colourMinimum.red, p.range.colourMinimum.green, p.range.colourMinimum.blue};
            const uint16_t hi[3] = {p.range.colourMaximum.red, p.range.colourMaximum.green, p.range.colourMaximum.blue};
            // A range of all zeros (no limits given) clamps nothing.
            const bool limited = lo[0] | lo[1] | lo[2] | hi[0] | hi[1] | hi[2];
            for (int ch = 0; ch < 3 && limited; ++ch) {
                const uint16_t v = static_cast<uint16_t>(colour[size_t(2 * ch)] << 8 | colour[size_t(2 * ch + 1)]);
                // With a minimum of hexadecimal 1000 and a maximum of 8000, a channel of 9000
                // becomes 8000 and counts as clamped. The maximum is applied only where it is not
                // below the minimum.
                uint16_t w = std::max(v, lo[ch]);
                if (hi[ch] >= lo[ch]) w = std::min(w, hi[ch]);
                if (w != v) c = true;
                colour[size_t(2 * ch)] = static_cast<uint8_t>(w >> 8);
                colour[size_t(2 * ch + 1)] = static_cast<uint8_t>(w);
            }
            *out = colour;
            break;
        }
        case kVYParamKindImage:
            *out = AtomBytes(d, VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr));
            break;
        default:
            return kErrParam;
    }
    *clamped = c;
    return kErrNone;
}

// Whether every value held in the tween equals v.
bool TweenAll(VYAtomContainer values, VYAtom atom, int32_t one, const Bytes& v) {
    // Used after a write to see whether the tween still says more than a single value would.
    const int16_t n = VYCountChildrenOfType(values, atom, kVYParamDataAtom);
    if (n == 0) return false;
    for (int16_t i = 1; i <= n; ++i) {
        const Bytes b = AtomBytes(values, VYFindChildByIndex(values, atom, kVYParamDataAtom, i, nullptr));
        // One 'data' child may hold several values packed together, which are compared one by one:
        // with 4-byte values, 5 and 5 in eight bytes equal 5. Several children, or data without a
        // fixed size, are compared as whole atoms.
        if (n == 1 && one > 0) {
            // Bytes left over after the last whole value make the answer false, so odd data is not
            // collapsed.
            if (b.size() % static_cast<size_t>(one) != 0 || b.empty()) return false;
            for (size_t at = 0; at < b.size(); at += static_cast<size_t>(one))
                if (!std::equal(v.begin(), v.end(), b.begin() + static_cast<long>(at)) || v.size() != size_t(one))
                    return false;
        } else if (b != v) {
            return false;
        }
    }
    return true;
}

// Turns a tween back into a constant. The children go first, because an atom holds either children
// or data of its own.
VYStatus Collapse(VYAtomContainer values, VYAtom atom, const Bytes& v) {
    RemoveChildren(values, atom);
    return VYSetAtomData(values, atom, static_cast<int32_t>(v.size()), v.data());
}

// Writes a start (or end) value into a value atom, in its constant or tween form.
VYStatus WriteValue(VYAtomContainer values, VYAtom atom, OSType dataType, const Bytes& v, bool isEnd, bool hasEnd) {
    const int32_t one = VYParamValueSize(dataType);
    const int16_t nData = VYCountChildrenOfType(values, atom, kVYParamDataAtom);
    const int16_t nAll = VYCountChildrenOfType(values, atom, 0);
    // No children means a constant. A start value simply replaces it; an end value turns it into a
    // tween unless both are equal. From a constant 5, writing start 3 and then end 9 gives 3 and
    // afterwards the tween 3 to 9.
    if (nAll == 0) {
        if (!isEnd) return VYSetAtomData(values, atom, static_cast<int32_t>(v.size()), v.data());
        const Bytes start = AtomBytes(values, atom);
        if (start == v) return kErrNone;
        // A tween: 'twnt' and one 'data' of start then end, or, for other data, two 'data' children. The
        // data is cleared first (an atom with data takes no children) and put back when that fails.
        if (const VYStatus err = VYSetAtomData(values, atom, 0, nullptr)) return err;
        VYStatus err = kErrNone;
        if (one > 0) {
            const Bytes type = Put32(dataType);
            Bytes both = start;
            // The start is brought to exactly one value's length so that the end begins where
            // readers expect it, at byte 4 of 8 for 4-byte data.
            both.resize(static_cast<size_t>(one), 0);
            both.insert(both.end(), v.begin(), v.end());
            err = VYInsertChild(values, atom, kVYParamTweenTypeAtom, 1, 0, 4, type.data(), nullptr);
            if (!err) err = VYInsertChild(values, atom, kVYParamDataAtom, 1, 0, static_cast<int32_t>(both.size()),
                                          both.data(), nullptr);
        } else {
            // Data without a fixed size cannot be split inside one atom, so start and end get a
            // 'data' child each.
            const Bytes type = Put32(kVYParamDataAtomTween);
            err = VYInsertChild(values, atom, kVYParamTweenTypeAtom, 1, 0, 4, type.data(), nullptr);
            if (!err) err = VYInsertChild(values, atom, kVYParamDataAtom, 1, 0, static_cast<int32_t>(start.size()),
                                          start.empty() ? nullptr : start.data(), nullptr);
            if (!err) err = VYInsertChild(values, atom, kVYParamDataAtom, 2, 0, static_cast<int32_t>(v.size()),
                                          v.empty() ? nullptr : v.data(), nullptr);
        }
        // Takes away whatever children were already made and puts the start value back; the error
        // is still returned.
        if (err) Collapse(values, atom, start);
        return err;
    }
    if (nData == 0) return kErrParam;  // children, but no values among them
    if (nData == 1) {
        const VYAtom data = VYFindChildByIndex(values, atom, kVYParamDataAtom, 1, nullptr);
        Bytes b = AtomBytes(values, data);
        if (one > 0) {
            if (static_cast<int32_t>(b.size()) < one) return kErrParam;  // shorter than one value: no value
            // The start overwrites the first value and the end the last, so values in between
            // stay: in 12 bytes of 4-byte data the end goes to bytes 8 to 11. Data too short for
            // two values gets the end appended.
            if (!isEnd) std::copy(v.begin(), v.begin() + std::min<long>(one, long(v.size())), b.begin());
            else if (static_cast<int32_t>(b.size()) < 2 * one) b.insert(b.end(), v.begin(), v.end());
            else std::copy(v.begin(), v.begin() + std::min<long>(one, long(v.size())), b.end() - one);
        } else {
            b = v;
        }
        if (const VYStatus err = VYSetAtomData(values, data, static_cast<int32_t>(b.size()), b.data())) return err;
    } else {
        // With several 'data' children the first is the start and the last is the end; those in
        // between are not touched.
        const VYAtom data = VYFindChildByIndex(values, atom, kVYParamDataAtom, isEnd ? nData : 1, nullptr);
        if (const VYStatus err = VYSetAtomData(values, data, static_cast<int32_t>(v.size()), v.data())) return err;
    }
    // A tween whose values have all become equal is stored as a constant, and so is any value of a
    // parameter without an end item. If a tween 3 to 9 gets start 9 it collapses to 9, and a later
    // end of 12 opens it again as 9 to 12.
    if (TweenAll(values, atom, one, v) || !hasEnd) return Collapse(values, atom, v);
    return kErrNone;
}

// Writes a property's value to the record's property component.
void WriteProperty(VYAtomContainer d, const Rec* r, const Param& p, const Bytes& v) {
    if (!r->propertyComponent) return;
    OSType cls = 0, id = 0;
    PropertyOf(d, r, p, &cls, &id);
    if (p.dataType == kVYParamDataImage) {
        // A picture is handed over as a handle, so the property's data is the handle itself. It is
        // disposed right after the call and is good only while the call runs.
        Handle h = NewHandle(static_cast<Size>(v.size()));
        if (!h) return;
        if (!v.empty()) std::memcpy(*h, v.data(), v.size());
        VYSetComponentProperty(r->propertyComponent, cls, id, sizeof h, &h);
        DisposeHandle(h);
        return;
    }
    VYSetComponentProperty(r->propertyComponent, cls, id, v.size(), v.data());
}

}  // namespace

// The way back from the items to the value atom, called by the walk over all parameters and for a
// single field when it is committed. Parameters without items or without a value atom are passed
// over.
VYStatus DialogGetValue(DialogRef dialog, VYAtomContainer values, VYAtomContainer d, VYAtom parent, VYAtom,
                        VYAtomID itemID, void* context) {
    auto* r = static_cast<Rec*>(context);
    if (!values || !VYParamFindBookkept(d, kVYParamDialogMainAtom, itemID, nullptr)) return kErrNone;
    Param p;
    if (LoadParam(d, parent, itemID, &p) != kErrNone || p.type.valueType == kVYParamNoValue) return kErrNone;
    if ((p.behaviour.kind == kVYParamKindControl || p.behaviour.kind == kVYParamKindGroup) &&
        (p.behaviour.flags & kVYParamBehaviourCustom))
        return kErrNone;  // custom controls write their own values
    // The atom is not created here. DefaultMissingItems makes the missing ones beforehand, so that
    // there is something to write into.
    const VYAtom atom = VYFindParamValueAtom(values, p.type);
    if (!atom) return kErrNone;
    bool anyClamped = false;
    SInt16 clampedItem = 0;
    for (SInt16 item : {p.main, p.end}) {
        if (item <= 0) continue;
        const bool isEnd = item == p.end;
        VYParamValue now;
        // Read again for each item, so the end item works on what the start item has just written.
        VYReadParamValueAtom(values, atom, p.dataType, &now);
        Bytes v;
        bool clamped = false;
        // An item that cannot be read is left out, and its old value stays in the atom.
        if (ReadItem(dialog, d, p, item, isEnd ? now.end : now.start, &v, &clamped) != kErrNone) continue;
        WriteProperty(d, r, p, v);
        if (p.dataType == kVYParamDataImage && (p.range.imageFlags & kVYParamImageAsAtoms)) {
            // The 'user' atom is only a holder. Copying its children to the top level puts the
            // value atom itself back in place of the old one.
            if (VYAtom user = VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr))
                if (const VYStatus err = CopyChildTree(d, user, values, 0, false)) return err;
            continue;
        }
        const VYStatus err = WriteValue(values, atom, p.dataType, v, isEnd, p.end > 0);
        if (err == kErrParam) continue;  // the value atom holds no value to write into
        if (err) return err;
        // Only the first clamped item is remembered; it is the one that gets the selection below.
        if (clamped && !anyClamped) {
            anyClamped = true;
            clampedItem = item;
        }
    }
    // Just the typed kinds are corrected in front of the person; for the other kinds the clamped
    // value is stored without a beep.
    if (anyClamped && IsTextKind(p.behaviour.kind)) {
        SysBeep(1);
        const VYAtom saved = r->appliedPreset;
        // Taken away for this one call, so the field shows the value just written and not the
        // preset's, and put back afterwards.
        r->appliedPreset = 0;
        DialogSetValue(dialog, values, d, parent, 0, itemID, r);
        r->appliedPreset = saved;
        SelectDialogItemText(dialog, clampedItem, 0, 32767);
    }
    return kErrNone;
}

VYStatus GetDialogValues(DialogRef dialog, Rec* r, VYAtomContainer values) {
    if (!r || !values) return kErrParam;
    // The field being edited is committed first, into the record's own values and with its usual
    // clamping, so the walk below reads a settled field.
    if (const SInt16 focus = GetDialogKeyboardFocusItem(dialog); focus > 0)
        DealWithAnItem(dialog, r, focus, nullptr, true, false, false);
    StoreWhatAtom(r->description, values);
    if (const VYStatus err = WalkInfoAtoms(dialog, values, r->description, 0, DialogGetValue, r)) return err;
    // Custom controls come last, as DialogGetValue passes them over and they write their own
    // values into the same container.
    ForAllCustomControlsDo(r, GetDialogValue, values);
    return kErrNone;
}

// ---- Enabling and disabling ----

bool VYParamItemDisabled(DialogRef dialog, VYAtomContainer d, SInt16 item) {
    // An item counts as disabled if either the bookkeeping or its own kind byte says so; the first
    // covers items whose kind byte was left alone.
    if (SInt32 state = 0; VYParamFindBookkept(d, kVYParamDialogDisabledAtom, item, &state) && state != 0)
        return true;
    return (KindOf(dialog, item) & kDialogItemDisabled) != 0;
}

namespace {

// A replaced text item's drawing: its text in gray.
void DrawGrayText(DialogRef dialog, SInt16 item) {
    Rect box{};
    Str255 text{};
    // Draws the text held by the dialog item, which is why SetItemDisableState sets that text
    // again after changing the item's kind.
    VYGetDialogItem(dialog, item, nullptr, &box, text);
    const RGBColor gray{0x7FFF, 0x7FFF, 0x7FFF};
    RGBForeColor(&gray);
    VYDrawThemeTextBox(text, kThemeSystemFont, 1, true, &box, kTeFlushDefault, false);
    // The pen colour belongs to the port, so it is put back to black or later drawing would come
    // out gray.
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
}

}  // namespace

// Controls are dimmed, user items are redrawn, and text items without theme support are swapped
// for a user item that draws gray. A 'kind' atom under the item's number marks a swapped item.
void SetItemDisableState(DialogRef dialog, SInt16 item, VYAtomContainer d, bool disable) {
    // The range test lets callers pass neighbouring item numbers without checking that they exist.
    if (!dialog || item < 1 || item > CountDITL(dialog)) return;
    const bool was = VYParamBookkept(d, kVYParamDialogDisabledAtom, item) != 0;
    Rect box{};
    uint8_t kindByte = 0;
    VYGetDialogItem(dialog, item, &kindByte, &box, nullptr);
    // The disabled bit is taken off for the comparisons below; the full byte is still needed to
    // restore the item exactly.
    const uint8_t kind = static_cast<uint8_t>(kindByte & ~kDialogItemDisabled);
    SInt32 themed = 0;
    // Bit 0 of this selector tells whether the Appearance Manager is there.
    const bool isThemed = Gestalt(FourCC("appr"), &themed) == kErrNone && (themed & 1);
    const bool replaced = VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr) != 0;
    if (replaced && !disable) {
        // The text item comes back with its kind and text.
        uint8_t k[2] = {};
        VYCopyAtomDataToPtr(d, VYFindChildByID(d, 0, kVYParamDialogKindAtom, item, nullptr), false, 2, k, nullptr);
        Str255 text{};
        // Text and kind are read before their atoms are removed further down. Removing the 'kind'
        // atom is what ends the swapped state for the other functions.
        PlainText(text, AtomBytes(d, VYFindChildByID(d, 0, kVYParamDialogTextAtom, item, nullptr)));
        // The drawing procedure is taken off first, so the item does not become a text item with a
        // user item's procedure still attached.
        VYSetDialogItemUserProc(dialog, item, nullptr);
        VYSetDialogItem(dialog, item, static_cast<uint8_t>(k[0] << 8 | k[1]), &box);
        VYSetDialogItemText(dialog, item, text);
        for (OSType t : {kVYParamDialogKindAtom, kVYParamDialogTextAtom, kVYParamDialogHandleAtom})
            if (VYAtom a = VYFindChildByID(d, 0, t, item, nullptr)) VYRemoveAtom(d, a);
    } else if (kind == kDialogItemUser) {
        if (was != disable) DrawDialog(dialog);
    } else if ((kind == kDialogItemStaticText || kind == kDialogItemEditText) && !isThemed) {
        // An item already swapped is not swapped again, as that would save the user kind over the
        // original one.
        if (disable && !replaced) {
            Str255 text{};
            VYGetDialogItemText(dialog, item, text);
            const Bytes k = {0, kindByte};
            PutAtom(d, 0, kVYParamDialogKindAtom, item, k);
            PutAtom(d, 0, kVYParamDialogTextAtom, item, Bytes(text, text + text[0] + 1));
            PutAtom(d, 0, kVYParamDialogHandleAtom, item, Put32(0));
            // The focus is taken off the field while it is still a text item, since a user item
            // cannot hold it.
            if (GetDialogKeyboardFocusItem(dialog) == item) SelectDialogItemText(dialog, 0, 0, 0);
            VYSetDialogItem(dialog, item, static_cast<uint8_t>(kDialogItemUser | kDialogItemDisabled), &box);
            VYSetDialogItemText(dialog, item, text);
            VYSetDialogItemUserProc(dialog, item, DrawGrayText);
        }
    } else if (VYControlHandle c = ControlOf(dialog, item)) {
        // 255 draws the control as inactive and 0 as active.
        HiliteControl(c, disable ? 255 : 0);
    }
    // The atom comes first and the index follows only if the atom was stored, so the two keep
    // agreeing. VYParamItemDisabled reads this entry.
    if (PutAtom(d, 0, kVYParamDialogDisabledAtom, item, Put32(disable ? 1 : 0)) == kErrNone)
        VYParamNoteBookkept(d, kVYParamDialogDisabledAtom, item, disable ? 1 : 0);
}

VYStatus DialogSetDisableState(DialogRef dialog, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom,
                               VYAtomID itemID, void* context) {
    // The context points to the wanted state; without one the items are enabled.
    const bool disable = context && *static_cast<bool*>(context);
    Param p;
    // A parameter that does not load fully is still switched when its main item is known.
    if (LoadParam(d, parent, itemID, &p) != kErrNone && p.main == 0) return kErrNone;
    if (p.behaviour.kind == kVYParamKindGroup) {
        // A boxed or titled group: its lines, its title and its closing line.
        if (const SInt16 first = static_cast<SInt16>(VYParamBookkept(d, kVYParamDialogGroupAtom, itemID)); first > 0) {
            // Four consecutive items starting at the noted one: for 20, the items 20 to 23.
            for (SInt16 i = 0; i < 4; ++i) SetItemDisableState(dialog, static_cast<SInt16>(first + i), d, disable);
            uint8_t last[2] = {};
            // The closing item's number is kept apart, in an atom under the group's first item:
            // two bytes, high byte first, so 0 and 27 mean item 27.
            if (VYCopyAtomDataToPtr(d, VYFindChildByID(d, 0, kVYParamDialogLastAtom, first, nullptr), false, 2, last,
                                    nullptr) == kErrNone)
                SetItemDisableState(dialog, static_cast<SInt16>(last[0] << 8 | last[1]), d, disable);
        }
    }
    // A custom control is told first (the dialog's record is the window's while an entry point runs).
    auto* r = dialog ? reinterpret_cast<Rec*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
    // The window's record is used only if it belongs to this dialog; otherwise custom controls are
    // not told and the plain items are still switched.
    if (r && r->dialog != dialog) r = nullptr;
    for (SInt16 item : {p.main, p.end}) {
        if (item <= 0) continue;
        // The custom control stays shown and just its active state changes.
        if (r && VYCustomControlOf(r, item)) VYCustomControlShowHide(r, item, true, !disable);
        switch (p.behaviour.kind) {
            case kVYParamKindText:
            case kVYParamKindLong:
            case kVYParamKindFixed:
            case kVYParamKindDouble:
            case kVYParamKindControl:
            case kVYParamKindColour:
            case kVYParamKindImage:
                // The item numbered just before the value item is switched along with it, for the
                // start and for the end.
                SetItemDisableState(dialog, item, d, disable);
                if (item == p.main) SetItemDisableState(dialog, static_cast<SInt16>(item - 1), d, disable);
                else SetItemDisableState(dialog, static_cast<SInt16>(item - 1), d, disable);
                break;
            case kVYParamKindRadio:
                // A radio set has one dialog item per entry, so each button is switched.
                for (SInt16 i = 0; i < RadioCount(d, p); ++i)
                    SetItemDisableState(dialog, static_cast<SInt16>(item + i), d, disable);
                break;
            default:
                SetItemDisableState(dialog, item, d, disable);
                break;
        }
    }
    return kErrNone;
}

// ---- Item processing ----

namespace {

// The value a control shows, for the disable rule: a radio set's chosen index.
SInt32 RuleValue(DialogRef dialog, VYAtomContainer d, const Param& p) {
    if (p.behaviour.kind == kVYParamKindRadio) {
        for (SInt16 i = 0; i < RadioCount(d, p); ++i)
            if (ControlValue(dialog, static_cast<SInt16>(p.main + i))) return i;
        // No button on counts as the first entry, the same as in ReadItem.
        return 0;
    }
    return ControlValue(dialog, p.main);
}

// Compares the control's value with the rule's number and disables or enables the dependent
// parameter to match.
void ApplyRule(DialogRef dialog, Rec* r, VYAtomContainer d, const Param& p, VYAtom parent, bool tearDown) {
    const SInt32 v = RuleValue(dialog, d, p);
    const SInt32 cmp = p.behaviour.comparison;
    bool disable = false;
    // Both the comparison bits and the gray bit take part, so a value without the gray bit matches
    // no case. With a number of 2 and case 0x21, a value of 1 disables the dependent, while 2 and
    // 3 leave it enabled.
    switch (p.behaviour.flags & (kVYParamBehaviourCompareMask | kVYParamBehaviourGray)) {
        case 0x01: disable = v != cmp; break;
        case 0x11: disable = v == cmp; break;
        case 0x21: disable = v < cmp; break;
        case 0x31: disable = v > cmp; break;
        default: break;
    }
    // At teardown the dependent is enabled whatever the rule says, which also turns swapped text
    // items back into real ones.
    if (tearDown) disable = false;
    VYParamItem dependent{};
    VYAtom where = parent;
    // The dependent is looked for beside the controlling parameter first and then at the top
    // level, so a nearer one with the same ID wins. If neither exists, the rule does nothing.
    if (VYFindParamItem(d, parent, p.behaviour.dependentID, &dependent) != kErrNone || !dependent.dataAtom) {
        where = 0;
        if (VYFindParamItem(d, 0, p.behaviour.dependentID, &dependent) != kErrNone || !dependent.dataAtom) return;
    }
    DialogSetDisableState(dialog, r->values, d, where, 0, p.behaviour.dependentID, &disable);
    // A dependent group takes the parameters inside it along, all with the same state.
    if (dependent.isGroup) WalkInfoAtoms(dialog, r->values, d, dependent.dataAtom, DialogSetDisableState, &disable);
}

}  // namespace

namespace {

// customPossible false: the caller knows the description copy holds no custom-control atom (a loop over
// every item looks once, not once an item, as none is made while it runs).
// A click on an image item: with drag support, a press that moves drags the value out (the window's
// title as 'clnm', the picture as 'PICT' or, for an atom image, a container of its 'user' tree as the
// item's own type), outlined by the well; otherwise the person picks a file of the item's type ('vyif'
// for pictures) and its picture or atoms are stored and shown.
void ImageItemClicked(DialogRef dialog, Rec* r, SInt16 item, const EventRecord* event) {
    VYAtomContainer d = r->description;
    OSType atomType = 0;
    // Asked twice because the two image forms are told apart by the flag; an item that is neither
    // form is left alone.
    const bool atomImage = ItemIsImageWithFlags(r, item, 1, &atomType);
    if (!atomImage && !ItemIsImageWithFlags(r, item, 0, nullptr)) return;
    const VYAtom user = VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr);
    // WaitMouseMoved tells a drag from a click. If the mouse does not move, the code goes on to
    // the file choice below.
    if (r->dragSupport && event && event->what == kMouseDown && WaitMouseMoved(event->where)) {
        DragRef drag = nullptr;
        if (NewDrag(&drag) != kErrNone) return;
        Str255 title{};
        GetWTitle(GetDialogWindow(dialog), title);
        AddDragItemFlavor(drag, 1, FourCC("clnm"), title + 1, title[0], 0);
        if (atomImage) {
            VYAtomContainer tree = nullptr;
            if (user && VYCopyAtom(d, user, &tree) == kErrNone && tree) {
                // Locked because the next call gets a plain pointer into the handle, which must
                // not move meanwhile.
                HLock(tree);
                AddDragItemFlavor(drag, 1, atomType, *tree, GetHandleSize(tree), 0);
                VYDisposeAtomContainer(tree);
            }
        } else {
            const Bytes picture = AtomBytes(d, user);
            AddDragItemFlavor(drag, 1, FourCC("PICT"), picture.data(), static_cast<Size>(picture.size()), 0);
        }
        VYSetDragSenderWindow(drag, GetDialogWindow(dialog));
        RgnHandle outline = NewRgn();
        if (outline) {
            Rect box{};
            VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
            GrafPtr saved = nullptr;
            GetPort(&saved);
            SetPortWindowPort(GetDialogWindow(dialog));
            // The outline has to be in global coordinates. The rectangle's top and left, and its
            // bottom and right, lie in memory like two points, so each pair is converted in place.
            LocalToGlobal(reinterpret_cast<Point*>(&box.top));
            LocalToGlobal(reinterpret_cast<Point*>(&box.bottom));
            SetPort(saved);
            RectRgn(outline, &box);
        }
        TrackDrag(drag, event, outline);
        if (outline) DisposeRgn(outline);
        DisposeDrag(drag);
        // A finished or abandoned drag ends here, so letting go of the mouse does not open the
        // file choice.
        return;
    }
    const OSType wanted = atomImage ? atomType : FourCC("vyif");
    StandardFileReply reply{};
    StandardGetFilePreview(nullptr, 1, &wanted, &reply);
    // A cancelled choice leaves the stored image as it was.
    if (!reply.sfGood) return;
    const VYStatus err = atomImage ? StoreAtomsFromFileIntoAtom(&reply.sfFile, nullptr, dialog, d, item, atomType)
                                   : StorePictureFromFileIntoAtom(&reply.sfFile, nullptr, dialog, d, item);
    if (err != kErrNone) return;
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    // The well is only marked for redrawing; it is drawn with the next update. The preview, when
    // there is one, is marked the same way.
    InvalWindowRect(GetDialogWindow(dialog), &box);
    if (r->previewItem > 0) {
        r->previewChanged = 1;
        VYGetDialogItem(dialog, r->previewItem, nullptr, &box, nullptr);
        InvalWindowRect(GetDialogWindow(dialog), &box);
    }
}

// Handles one item in two steps: the action that fits its kind, then the disable rule. The
// disabled and teardown cases skip the first step but not the second.
VYStatus DealWith(DialogRef dialog, Rec* r, SInt16 item, const EventRecord* event, bool process, bool tearDown,
                  bool report, bool customPossible) {
    const bool specific = item != 0;
    // Item 0 stands for the last item hit, and it also makes the call count as a click.
    if (item == 0) item = r->lastHitItem;
    VYAtomContainer d = r->description;
    // The dialog's own items and those past the parameters are not handled here; this status lets
    // the caller treat the event itself.
    if (!d || item <= r->baseItemCount || item > r->lastItem) return kErrEffectDialogEventUnknown;
    if (customPossible && VYFindChildByID(d, 0, kVYParamDialogCustomAtom, item, nullptr))
        return kErrEffectDialogEventUnknown;
    VYAtomID itemID = 0;
    VYAtom parent = 0;
    if (DialogItemToAtomIDAndParent(d, item, &itemID, &parent) != kErrNone) return kErrParam;
    Param p;
    if (LoadParam(d, parent, itemID, &p) != kErrNone || p.main == 0) return kErrParam;
    // True for an item that belongs to the parameter but is not its main or end item, such as a
    // knob's number field.
    const bool secondary = item != p.main && item != p.end;
    const bool disabled = VYParamItemDisabled(dialog, d, item);
    VYStatus result = kErrNone;
    const OSType kind = p.behaviour.kind;
    const bool clicked = !specific || event != nullptr;  // a hit or a click, not a commit
    if ((!specific || process) && !disabled && !tearDown) {
        if (IsTextKind(kind)) {
            // A hit in the field that already had the focus after the previous call means editing
            // goes on. Nothing is read, and 1 tells the caller so.
            if (GetDialogKeyboardFocusItem(dialog) == r->focusItem && item == r->focusItem && !process) {
                result = 1;
            } else {
                DialogGetValue(dialog, r->values, d, parent, 0, itemID, r);
            }
        } else if (kind == kVYParamKindCheckBox && clicked) {
            // The click does not change the control by itself, so its value is flipped here.
            if (VYControlHandle c = ControlOf(dialog, item)) SetControlValue(c, GetControlValue(c) ? 0 : 1);
        } else if (kind == kVYParamKindRadio && clicked) {
            // Only the set the button belongs to is changed, so the start and end values of a pair
            // keep separate choices.
            const SInt16 first = RadioSetFirst(d, p, item);
            for (SInt16 i = 0; i < RadioCount(d, p); ++i)
                if (VYControlHandle c = ControlOf(dialog, static_cast<SInt16>(first + i)))
                    SetControlValue(c, first + i == item);
        } else if (kind == kVYParamKindImage && clicked) {
            ImageItemClicked(dialog, r, item, event);
        } else if (kind == kVYParamKindColour && report && clicked) {
            Bytes colour = AtomBytes(d, VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr));
            // Filled up to six bytes, so the picker opens with black when no colour is stored yet.
            colour.resize(6, 0);
            RGBColor in{static_cast<uint16_t>(colour[0] << 8 | colour[1]), static_cast<uint16_t>(colour[2] << 8 | colour[3]),
                        static_cast<uint16_t>(colour[4] << 8 | colour[5])};
            RGBColor out = in;
            bool chosen = false;
            SInt32 version = 0;
            if (Gestalt(FourCC("cpkr"), &version) == kErrNone && version > 0xFF) {
                ColorPickerInfo info{};
                info.theColor = in;
                std::memcpy(info.prompt, p.type.name, static_cast<size_t>(p.type.name[0]) + 1);
                if (PickColor(&info) == kErrNone && info.newColorChosen) {
                    chosen = true;
                    out = info.theColor;
                }
            } else {
                chosen = GetColor(Point{0, 0}, p.type.name, &in, &out);
            }
            // Only a confirmed choice is stored, and only in the 'user' atom; it reaches the
            // values when DialogGetValue next runs.
            if (chosen) {
                const Bytes b = {uint8_t(out.red >> 8),   uint8_t(out.red),  uint8_t(out.green >> 8),
                                 uint8_t(out.green),      uint8_t(out.blue >> 8), uint8_t(out.blue)};
                PutAtom(d, 0, kVYParamDialogUserAtom, item, b);
            }
        } else if (kind == kVYParamKindControl && secondary) {
            // A knob's number field: read, set on the knob, and written back as the knob holds it.
            Str255 text{};
            GetItemText(dialog, item, text);
            double v = p.dataType == kVYParamDataLong ? 0 : ConvertStringToDouble(text, static_cast<SInt16>(p.range.decimals));
            if (p.dataType == kVYParamDataLong) {
                int32_t n = 0;
                StringToNum(text, &n);
                v = n;
            } else {
                v = X2Fix(v);
            }
            // The field follows its knob: the start's, or the end's for the end field.
            const SInt16 knob = p.end > 0 && item == p.end + 1 ? p.end : p.main;
            SetItemCtlValue(dialog, knob, static_cast<SInt32>(std::clamp(v, -2147483648.0, 2147483647.0)));
            const SInt32 now = ControlValue(dialog, knob);
            if (p.dataType == kVYParamDataLong) vySetItemNumber(dialog, item, now);
            else vySetItemFixed(dialog, item, now, static_cast<SInt16>(p.range.decimals));
        } else if (kind == kVYParamKindControl && !secondary && report && clicked && r->commandClick &&
                   !(p.behaviour.flags & kVYParamBehaviourCustom)) {
            // Reached only for a command-click on the slider itself, reported by the caller;
            // custom sliders are left out.
            EditItemViaDialog(dialog, d, parent, itemID, item);
        }
    }
    // Runs even without a click, which is how ProcessAllItems brings the dependent items into the
    // right state after the dialog is filled.
    if ((p.behaviour.flags & kVYParamBehaviourGray) &&
        (kind == kVYParamKindCheckBox || kind == kVYParamKindPopUp || kind == kVYParamKindControl ||
         kind == kVYParamKindRadio))
        ApplyRule(dialog, r, d, p, parent, tearDown);
    // Kept for the next call, which compares it to see whether the person stayed in the same
    // field. The command-click mark counts for one call only.
    r->focusItem = GetDialogKeyboardFocusItem(dialog);
    r->commandClick = 0;
    return result;
}

bool MayHaveCustomControls(const Rec* r) {
    // One look at the top level of the description, done once before a loop so that its items need
    // no lookup of their own when there is none.
    return r->description && VYCountChildrenOfType(r->description, 0, kVYParamDialogCustomAtom) > 0;
}

}  // namespace

VYStatus DealWithAnItem(DialogRef dialog, Rec* r, SInt16 item, const EventRecord* event, bool process, bool tearDown,
                        bool report) {
    // Passes true for the last argument, so a single call looks for a custom control itself.
    return DealWith(dialog, r, item, event, process, tearDown, report, true);
}

VYStatus ProcessAllItems(DialogRef dialog, Rec* r) {
    const bool custom = MayHaveCustomControls(r);
    for (SInt16 item = static_cast<SInt16>(r->baseItemCount + 1); item <= r->lastItem; ++item) {
        // A given item, no event and process false together mean that no value is read and no
        // control is changed by a click; what remains is the disable rule.
        const VYStatus err = DealWith(dialog, r, item, nullptr, false, false, false, custom);
        // Items such as labels belong to no parameter and give one of these two errors, so they
        // are passed over. Positive answers are not errors.
        if (err < 0 && err != kErrParam && err != kErrEffectDialogEventUnknown) return err;
    }
    return kErrNone;
}

void TearDownAllItems(DialogRef dialog, Rec* r) {
    const bool custom = MayHaveCustomControls(r);
    for (SInt16 item = static_cast<SInt16>(r->baseItemCount + 1); item <= r->lastItem; ++item) {
        uint8_t kind = 0;
        // A themed image well's picture goes with it; every other item is torn down.
        if (r->themed && VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) == kErrNone &&
            (kind & ~kDialogItemDisabled) == kDialogItemImageWell) {
            VYParamDisposeImageWell(dialog, item);
            continue;
        }
        // The teardown flag makes the rule enable each dependent item again. The result is ignored
        // so that one failing item does not keep the rest from their turn.
        DealWith(dialog, r, item, nullptr, false, true, false, custom);
    }
}

// ---- Lookups over the walk ----

VYStatus FindThisItem(DialogRef, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                      void* context) {
    auto* f = static_cast<VYParamFindRecord*>(context);
    VYParamItem item{};
    VYParamItemType type{};
    if (VYFindParamItem(d, parent, itemID, &item) != kErrNone || VYReadParamItemType(d, item, &type) != kErrNone)
        return kErrNone;
    if (type.valueType != f->valueType) return kErrNone;
    // An exact match of the ID is not needed when the parameter accepts several value atoms of its
    // type.
    if (type.valueID != f->valueID && !(type.flags & kVYParamTypeManyValueAtoms)) return kErrNone;
    f->found = true;
    f->defaultAtom = item.defaultAtom;
    // A nonzero answer, meant to end the walk; the find record carries the result, including the
    // default atom, which may be 0.
    return 1;
}

VYStatus MakeFirstOrLast(DialogRef, VYAtomContainer values, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                         void* context) {
    // Without a context the tweens go to their end value.
    const SInt32 action = context ? *static_cast<SInt32*>(context) : kVYParamActionTweensToEnd;
    Param p;
    if (VYFindParamItem(d, parent, itemID, &p.item) != kErrNone) return kErrNone;
    VYReadParamItemType(d, p.item, &p.type);
    if (p.type.valueType == kVYParamNoValue || !p.item.dataAtom) return kErrNone;
    VYReadParamDataType(d, p.item, &p.dataType);
    // Just these four data types are reduced; text, images and others keep what they have.
    if (p.dataType != kVYParamDataLong && p.dataType != kVYParamDataFixed && p.dataType != kVYParamDataColour &&
        p.dataType != kVYParamDataDouble)
        return kErrNone;
    const bool start = action == kVYParamActionTweensToStart;
    const VYAtom atom = VYFindParamValueAtom(values, p.type);
    if (atom) {
        // A value atom without children is already a constant.
        if (VYCountChildrenOfType(values, atom, 0) == 0) return kErrNone;
        VYParamValue v;
        if (VYReadParamValueAtom(values, atom, p.dataType, &v) != kErrNone) return kErrNone;
        // A tween from 3 to 9 becomes the constant 3 or 9.
        return Collapse(values, atom, start ? v.start : v.end);
    }
    // With no value stored, a default that is itself a tween is reduced here. Writing its start or
    // end as the value keeps DefaultAnItem from later putting the whole tween in, as it leaves
    // existing values alone.
    if (!p.item.defaultAtom || VYCountChildrenOfType(d, p.item.defaultAtom, 0) == 0) return kErrNone;
    VYParamValue v;
    if (VYReadParamValueAtom(d, p.item.defaultAtom, p.dataType, &v) != kErrNone) return kErrNone;
    const Bytes& b = start ? v.start : v.end;
    return VYInsertChild(values, 0, p.type.valueType, p.type.valueID, 0, static_cast<int32_t>(b.size()),
                         b.empty() ? nullptr : b.data(), nullptr);
}
