#include "effects/dialog/walk_info_atoms.h"

#include "host/core/status.h"

namespace {

// The parent's atom found again by the path of item IDs from the walk's start (offsets move when a
// callback inserts atoms).
struct Level {
    VYAtom start;
    VYAtomID path[kVYParamMaxGroupDepth];
    int depth;
};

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
    const int16_t count = VYCountParamItems(description, parent);
    for (int16_t i = 1; i <= count; ++i) {
        parent = Resolve(description, level);
        if (level.depth > 0 && !parent) return kErrNone;
        VYParamItem item;
        if (VYGetParamItem(description, parent, i, &item) != kErrNone) continue;
        const bool enter = item.isGroup && !VYParamGroupIsOneControl(description, item);
        if (const VYStatus err = callback(dialog, values, description, parent, item.typeAtom, item.itemID, context))
            return err;
        if (!enter || level.depth + 1 >= kVYParamMaxGroupDepth) continue;
        level.path[level.depth++] = item.itemID;
        const VYStatus err = Walk(dialog, values, description, level, callback, context);
        --level.depth;
        if (err) return err;
    }
    return kErrNone;
}

}  // namespace

bool VYParamGroupIsOneControl(VYAtomContainer description, const VYParamItem& item) {
    VYParamBehaviour b;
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
    return Walk(dialog, values, description, level, callback, context);
}
