/*
 * Walks the items of a parameter description depth first, in one of two ways chosen by the
 * callback passed in. An ordinary callback goes through Walk, which visits an item and then a
 * group's children. AddDialogItem goes through BuildLevel, which runs it once to measure an item
 * and again to place it, with the dialog record carrying the layout state from call to call. Both
 * recurse over one shared Level, pushing a group's ID before its children and popping it after,
 * and Resolve turns that path back into an atom.
 */
#include "effects/dialog/walk_info_atoms.h"

#include <algorithm>

#include "effects/dialog/parameter_dialog.h"
#include "host/core/status.h"

namespace {

// The parent's atom found again by the path of item IDs from the walk's start (offsets move when a
// callback inserts atoms).
struct Level {
    // Used as it stands by each Resolve, so this offset is the one that has to stay valid for the
    // whole walk.
    VYAtom start;
    VYAtomID path[kVYParamMaxGroupDepth];
    int depth;
};

// At depth 0 this answers start even when it is 0, so callers take 0 for a vanished group only
// when depth is above 0.
VYAtom Resolve(VYAtomContainer description, const Level& level) {
    VYAtom at = level.start;
    for (int i = 0; i < level.depth; ++i) {
        at = VYFindChildByID(description, at, kVYParamDataAtom, level.path[i], nullptr);
        if (!at) return 0;
    }
    return at;
}

VYStatus Walk(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, Level& level,
              VYWalkInfoProc callback, void* context) {
    VYAtom parent = Resolve(description, level);
    if (level.depth > 0 && !parent) return kErrNone;
    // Read once before the callbacks run, so atoms they add at this level do not lengthen the
    // loop.
    const int16_t count = VYCountParamItems(description, parent);
    for (int16_t i = 1; i <= count; ++i) {
        parent = Resolve(description, level);
        if (level.depth > 0 && !parent) return kErrNone;
        VYParamItem item;
        if (VYGetParamItem(description, parent, i, &item) != kErrNone) continue;
        // Decided before the callback, while the offsets in item still hold.
        const bool enter = item.isGroup && !VYParamGroupIsOneControl(description, item);
        if (const VYStatus err = callback(dialog, values, description, parent, item.typeAtom, item.itemID, context))
            return err;
        // A group at the depth limit is still visited; only its children are left out. With a
        // limit of 4, path would hold at most three IDs.
        if (!enter || level.depth + 1 >= kVYParamMaxGroupDepth) continue;
        level.path[level.depth++] = item.itemID;
        const VYStatus err = Walk(dialog, values, description, level, callback, context);
        // Popped before the status is tested, so the caller gets its level back on failure too.
        --level.depth;
        if (err) return err;
    }
    return kErrNone;
}


// The building walk: each item measured, then appended where the measuring left room (or at the top of
// a new sub-panel when it passed the area's bottom), groups walked in both passes.
VYStatus BuildLevel(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, Level& level,
                    VYParameterDialogRecord* r) {
    VYAtom parent = Resolve(description, level);
    if (level.depth > 0 && !parent) return kErrNone;
    const int16_t count = VYCountParamItems(description, parent);
    // The base item's rectangle is the layout cursor: read before and after measuring, and set
    // back before placing.
    const SInt16 base = static_cast<SInt16>(r->baseItem);
    for (int16_t i = 1; i <= count; ++i) {
        parent = Resolve(description, level);
        if (level.depth > 0 && !parent) return kErrNone;
        VYParamItem item;
        if (VYGetParamItem(description, parent, i, &item) != kErrNone) continue;
        // A skipped group uses up one count and takes its whole subtree with it.
        if (r->itemsToSkip > 0) {
            --r->itemsToSkip;
            continue;
        }
        const bool oneControl = item.isGroup && VYParamGroupIsOneControl(description, item);
        const SInt32 groupFirst = r->groupFirstItem, labelWidth = r->labelWidth, controlWidth = r->controlWidth;
        const UInt32 groupFlags = r->groupFlags;
        const OSType groupUnit = r->groupUnit;
        const SInt32 matrix = r->matrixCounter;
        const uint8_t align = r->alignColumns, appending = r->appending;
        Rect remembered{};
        VYGetDialogItem(dialog, base, nullptr, &remembered, nullptr);
        auto pass = [&]() -> VYStatus {
            r->groupIsOneControl = oneControl;
            const VYAtom at = Resolve(description, level);
            if (const VYStatus err = AddDialogItem(dialog, values, description, at, item.typeAtom, item.itemID, r))
                return err;
            if (!item.isGroup) return kErrNone;
            if (!oneControl && level.depth + 1 < kVYParamMaxGroupDepth) {
                ++r->groupDepth;
                level.path[level.depth++] = item.itemID;
                const VYStatus err = BuildLevel(dialog, values, description, level, r);
                --level.depth;
                --r->groupDepth;
                if (err) return err;
            }
            // True only for the last item of the outermost level; groupDepth is already back to
            // this level's value here.
            return ProcessGroupEnd(dialog, r, i == count && r->groupDepth == 0);
        };
        // With appending at 0, nested levels measure without placing. When the record is
        // appending, a child of a top-level group therefore runs three times: once while its group
        // is measured, then measured and placed in the group's second pass.
        r->finalPass = 0;
        r->appending = 0;
        if (const VYStatus err = pass()) return err;
        Rect after{};
        VYGetDialogItem(dialog, base, nullptr, &after, nullptr);
        // A group may overrun by extraBottomMargin. With a bottom of 300 and a margin of 8, a
        // group ending at 308 still fits and one at 309 does not, while a plain item ending at 300
        // has already passed.
        const bool passed = item.isGroup ? after.top - r->extraBottomMargin > r->area.bottom : after.top >= r->area.bottom;
        // Only outermost items open a sub-panel, so a group moves as a whole. An item that already
        // started at the area's top stays, since a new panel would give it no more room.
        if (passed && r->groupDepth == 0 && remembered.top != r->area.top) {
            if (const VYStatus err = AddASubGroup(r, dialog)) return err;
            remembered = r->area;
        }
        // Rewinds the cursor for placing. When only measuring, it stays advanced so that the next
        // sibling is measured below this one.
        if (appending) SetDialogItemRect(dialog, base, &remembered);
        r->appending = appending;
        r->finalPass = 1;
        if (r->appending) {
            if (const VYStatus err = pass()) return err;
            Rect placed{};
            VYGetDialogItem(dialog, base, nullptr, &placed, nullptr);
            r->lowestBottom = std::max<SInt32>(r->lowestBottom, placed.top);
        }
        // The next sibling must be laid out with the enclosing group's settings, not those the
        // finished group left in the record.
        if (item.isGroup) {
            r->groupFirstItem = groupFirst;
            r->groupFlags = groupFlags;
            r->groupUnit = groupUnit;
            r->matrixCounter = matrix;
            r->labelWidth = labelWidth;
            r->controlWidth = controlWidth;
            r->alignColumns = align;
        }
    }
    return kErrNone;
}

}  // namespace

bool VYParamGroupIsOneControl(VYAtomContainer description, const VYParamItem& item) {
    VYParamBehaviour b;
    // A group whose behaviour cannot be read is walked like an ordinary one.
    if (VYReadParamBehaviour(description, item, &b) != kErrNone) return false;
    if (b.kind == kVYParamKindControl) return (b.flags & kVYParamBehaviourCustom) != 0;
    if (b.kind != kVYParamKindGroup) return false;
    if (b.flags & kVYParamBehaviourCustom) return true;
    OSType unit = 0;
    return VYReadParamUnit(description, item, &unit) == kErrNone && unit == kVYParamUnitPoint;
}

VYStatus WalkInfoAtoms(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                       VYWalkInfoProc callback, void* context) {
    if (!description || !callback) return kErrParam;
    Level level{};
    level.start = parent;
    // The comparison with AddDialogItem selects the two-pass walk, and context must then be a
    // VYParameterDialogRecord.
    if (callback == AddDialogItem) return BuildLevel(dialog, values, description, level, static_cast<VYParameterDialogRecord*>(context));
    return Walk(dialog, values, description, level, callback, context);
}
