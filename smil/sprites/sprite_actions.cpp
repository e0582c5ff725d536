// Wired action atoms: events, actions, parameters and their options, targets, expressions and operands,
// and the action builders over them.
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/sprites/sprite_builders.h"

namespace {

// The child of parent of that type and ID, made (at index 1, no data) when missing.
VYStatus FindOrInsert(VYAtomContainer c, VYAtom parent, VYAtomType type, VYAtomID id, VYAtom* atom) {
    *atom = VYFindChildByID(c, parent, type, id, nullptr);
    // Atom 0 stands for "not found". An atom that exists is taken as it is, with its children,
    // which lets repeated calls gather their atoms under one parent.
    if (*atom != 0) return kErrNone;
    return VYInsertChild(c, parent, type, id, 1, 0, nullptr, atom);
}

// Hands an atom to a caller that may not want it. After a failure the caller gets 0 even if the
// atom was already inserted, so an incomplete atom is not passed on as a result.
void Out(VYAtom* out, VYStatus err, VYAtom atom) {
    if (out) *out = err == kErrNone ? atom : 0;
}

// A new atom without data under parent, into *out (may be null; 0 after a failure).
VYStatus InsertEmpty(VYAtomContainer c, VYAtom parent, VYAtomType type, VYAtomID id, SInt16 index, VYAtom* out) {
    // Cleared ahead of the parameter check, so a refused call leaves 0 too.
    if (out) *out = 0;
    if (!c) return kErrParam;
    VYAtom atom = 0;
    const VYStatus err = VYInsertChild(c, parent, type, id, index, 0, nullptr, &atom);
    Out(out, err, atom);
    return err;
}

// A string as stored: its length byte and characters.
SInt32 StringSize(ConstStringPtr s) { return s ? s[0] + 1 : 0; }

// A value held as its big-endian bytes, giving the atom calls something to point at. 0x0102 is
// kept as 01 02 and -2 as FF FE, whatever the byte order of the machine. The object must live
// until the call that reads b has returned.
struct BE16 {
    explicit BE16(SInt16 v) { StoreBE16(b, static_cast<UInt16>(v)); }
    UInt8 b[2];
};
struct BE32 {
    explicit BE32(UInt32 v) { StoreBE32(b, v); }
    UInt8 b[4];
};
// The bit pattern of the float, not its value converted to an integer: 1.0f gives 0x3F800000,
// where a cast would give 1. memcpy does this without breaking the aliasing rules.
UInt32 FloatBits(float v) {
    UInt32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A matrix in its stored form: nine big-endian 32-bit values, row by row.
void StoreMatrix(const MatrixRecord* m, UInt8 out[36]) {
    // Element [r][col] lands at byte 4 * (3r + col): [1][2] at 20, and [2][2] at 32, which fills
    // the last four of the 36 bytes.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) StoreBE32(out + 4 * (3 * r + col), static_cast<UInt32>(m->matrix[r][col]));
}

// The leaf of a target: (type, its stored bytes), or false for a type the writer does not take.
bool TargetBytes(OSType type, const void* value, std::vector<UInt8>* bytes) {
    // The type decides how value is read, and value carries no size, so a caller passing a void
    // pointer must match it exactly: a length-prefixed string for names, 4 bytes for track numbers
    // and the sprite ID, 2 bytes for the sprite index.
    switch (type) {
        case kWiredTargetTrackName:
        case kWiredTargetSpriteName: {
            const auto* s = static_cast<ConstStringPtr>(value);
            if (!s) return false;
            // The length byte is stored with the characters: a name of three characters gives 4
            // bytes beginning with 03, and an empty name a single zero byte.
            bytes->assign(s, s + s[0] + 1);
            return true;
        }
        case kWiredTargetTrackID:
        case kWiredTargetTrackType:
        case kWiredTargetTrackIndex:
        case kWiredTargetSpriteID: {
            if (!value) return false;
            SInt32 v = 0;
            // Copied rather than read through a cast pointer, so value needs no alignment. The
            // number is in the machine's own order here and is turned big-endian below.
            std::memcpy(&v, value, sizeof v);
            bytes->resize(4);
            StoreBE32(bytes->data(), static_cast<UInt32>(v));
            return true;
        }
        case kWiredTargetSpriteIndex: {
            if (!value) return false;
            // The one 16-bit target. Reading it as 32 bits would run past the SInt16 that
            // AddSpriteIndexActionTargetAtom passes.
            SInt16 v = 0;
            std::memcpy(&v, value, sizeof v);
            bytes->resize(2);
            StoreBE16(bytes->data(), static_cast<UInt16>(v));
            return true;
        }
        default:
            return false;
    }
}

// 'targ' (ID 1) under parent, made when missing, with a leaf (ID 1, index 1) of the type and bytes.
VYStatus InsertTarget(VYAtomContainer c, VYAtom parent, OSType type, const std::vector<UInt8>& bytes,
                      VYAtom* target) {
    // FindOrInsert makes the track leaf and the sprite leaf of one action end up side by side in
    // the same 'targ', whichever is written first.
    VYAtom targ = 0;
    if (VYStatus err = FindOrInsert(c, parent, kWiredActionTarget, 1, &targ)) return err;
    if (VYStatus err = VYInsertChild(c, targ, type, 1, 1, static_cast<SInt32>(bytes.size()), bytes.data(), nullptr))
        return err;
    // The caller receives the 'targ' atom, not the leaf inside it. If the leaf fails, target keeps
    // the 0 set by TargetWriter, though a newly made 'targ' stays in the container.
    if (target) *target = targ;
    return kErrNone;
}

VYStatus TargetWriter(VYAtomContainer c, VYAtom parent, OSType type, const void* value, VYAtom* target) {
    if (target) *target = 0;
    if (!c) return kErrParam;
    std::vector<UInt8> bytes;
    // The bytes are made before the container is touched: an unknown type or a null value gives
    // kErrParam and leaves no empty 'targ' behind.
    if (!TargetBytes(type, value, &bytes)) return kErrParam;
    return InsertTarget(c, parent, type, bytes, target);
}

// ---- The builders' common steps ----

// One parameter of a builder: its bytes.
struct Param {
    // A view of bytes held elsewhere; nothing is copied or owned. The bytes must stay in place
    // until Build has returned.
    SInt32 size;
    const void* data;
};

// The common path of the builders: find or make the event, add the action with its code, number
// the parameters from 1 in list order, then add the targets. A null track or sprite means that the
// action has no such target. The first error ends the work and is returned; atoms inserted before
// it are not removed, but *out is 0.
VYStatus Build(VYAtomContainer c, VYAtom parent, OSType event, UInt32 code, std::initializer_list<Param> params,
               const SpriteActionTrackTarget* track, const SpriteActionSpriteTarget* sprite, VYAtom* out) {
    VYAtom action = 0;
    VYStatus err = AddVYEventAndActionAtoms(c, parent, event, code, &action);
    // Parameter indexes start at 1, so the order of the list is the order in which the parameters
    // are stored.
    SInt16 index = 1;
    for (const Param& p : params) {
        if (err) break;
        err = AddActionParameterAtom(c, action, index++, p.size, p.data, nullptr);
    }
    // Both targets are put under the action itself and share its 'targ'. A target whose type is 0
    // adds nothing and counts as success.
    if (!err && track) err = AddTrackTargetAtom(c, action, track->type, track->value, track->typeIndex);
    if (!err && sprite) err = AddSpriteTargetAtom(c, action, sprite->type, sprite->value);
    Out(out, err, action);
    return err;
}

// The result points into the argument. With a temporary, as in {Bytes16(BE16(volume))}, this holds
// because the temporary lives to the end of the full expression, which includes the call of Build.
// Keeping the Param in a variable for a later statement would leave a dangling pointer.
Param Bytes16(const BE16& v) { return {2, v.b}; }
Param Bytes32(const BE32& v) { return {4, v.b}; }
// Points at the caller's own Boolean, so it must be given a variable or parameter that outlives
// the Build call. One byte has no order to convert.
Param Byte(const Boolean& v) { return {1, &v}; }
// A null string would become an empty parameter of size 0; the builders that take strings refuse
// null before they get here.
Param String(ConstStringPtr s) { return {StringSize(s), s}; }

}  // namespace

// ---- Events and actions ----

VYStatus AddVYEventAtom(VYAtomContainer container, VYAtom parent, OSType eventType, VYAtom* eventAtom) {
    if (eventAtom) *eventAtom = 0;
    // The out pointer is required here, unlike in the other calls, since the event atom is of use
    // only as the parent of what follows.
    if (!container || eventType == 0 || !eventAtom) return kErrParam;
    // The frame event has an atom of its own; a second call finds the first, as for other events.
    if (eventType == kWiredFrameEvent) return FindOrInsert(container, parent, kWiredFrameEvent, 1, eventAtom);
    // Other events share one atom type and are told apart by ID, which is the event type itself.
    // Two actions added for the same event under the same parent therefore land in one event atom.
    return FindOrInsert(container, parent, kWiredEvent, static_cast<VYAtomID>(eventType), eventAtom);
}

VYStatus AddActionAtom(VYAtomContainer container, VYAtom parent, UInt32 actionCode, VYAtom* actionAtom) {
    if (actionAtom) *actionAtom = 0;
    if (!container || actionCode == 0) return kErrParam;
    VYAtom action = 0;
    // No ID or index is fixed for the action, as one event or list can take several actions; its
    // code below is a single child with ID 1 and index 1.
    VYStatus err = VYInsertChild(container, parent, kWiredAction, 0, 0, 0, nullptr, &action);
    const BE32 code(actionCode);
    if (!err) err = VYInsertChild(container, action, kWiredActionWhich, 1, 1, 4, code.b, nullptr);
    // If storing the code fails, the action atom is already in the container, but the caller gets
    // 0 for it.
    Out(actionAtom, err, action);
    return err;
}

VYStatus AddVYEventAndActionAtoms(VYAtomContainer container, VYAtom parent, OSType eventType, UInt32 actionCode,
                                  VYAtom* actionAtom) {
    if (actionAtom) *actionAtom = 0;
    // With event type 0 the action goes straight under parent. This is how actions are put into an
    // action list or under an event atom the caller already has.
    VYAtom under = parent;
    if (eventType != 0)
        if (VYStatus err = AddVYEventAtom(container, parent, eventType, &under)) return err;
    // The event atom, when one was made, is not returned; the caller gets the action, to which
    // parameters and targets belong.
    return AddActionAtom(container, under, actionCode, actionAtom);
}

VYStatus AddActionParameterAtom(VYAtomContainer container, VYAtom action, SInt16 parameterIndex, SInt32 size,
                                const void* data, VYAtom* parameterAtom) {
    if (parameterAtom) *parameterAtom = 0;
    // Size 0 with null data is allowed and makes an empty parameter, which can then serve as a
    // parent; AddSendVYEventAction relies on it.
    if (!container || size < 0 || (size > 0 && !data)) return kErrParam;
    // An index that is already taken has its data replaced rather than a second parameter
    // inserted, so calling again with the same index updates the value. A new one is inserted at
    // the index asked for.
    VYAtom parm = VYFindChildByIndex(container, action, kWiredActionParameter, parameterIndex, nullptr);
    VYStatus err = parm ? VYSetAtomData(container, parm, size, data)
                        : VYInsertChild(container, action, kWiredActionParameter, 0, parameterIndex, size, data,
                                        &parm);
    Out(parameterAtom, err, parm);
    return err;
}

VYStatus AddActionParameterOptions(VYAtomContainer container, VYAtom parent, VYAtomID id, SInt32 flags,
                                   SInt32 minimumSize, const void* minimum, SInt32 maximumSize,
                                   const void* maximum) {
    if (!container) return kErrParam;
    // The flags are converted here, but minimum and maximum are written byte for byte as given, so
    // the caller must supply them in stored order. All three atoms carry the same id, which ties
    // them together.
    const BE32 f(static_cast<UInt32>(flags));
    if (VYStatus err = VYInsertChild(container, parent, kWiredActionParameterFlags, id, 0, 4, f.b, nullptr))
        return err;
    // A null pointer means no limit on that side, and its size is then ignored. The atoms are
    // written in turn, so a failure here leaves the flags in place.
    if (minimum)
        if (VYStatus err = VYInsertChild(container, parent, kWiredActionParameterMinimum, id, 0, minimumSize, minimum,
                                         nullptr))
            return err;
    if (maximum)
        if (VYStatus err = VYInsertChild(container, parent, kWiredActionParameterMaximum, id, 0, maximumSize, maximum,
                                         nullptr))
            return err;
    return kErrNone;
}

// ---- Targets ----

VYStatus AddTrackNameActionTargetAtom(VYAtomContainer container, VYAtom parent, ConstStringPtr name,
                                      VYAtom* targetAtom) {
    return TargetWriter(container, parent, kWiredTargetTrackName, name, targetAtom);
}
VYStatus AddTrackIDActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 trackID, VYAtom* targetAtom) {
    // The address of the parameter is enough, as TargetBytes copies the number before the call
    // returns.
    return TargetWriter(container, parent, kWiredTargetTrackID, &trackID, targetAtom);
}
VYStatus AddTrackTypeActionTargetAtom(VYAtomContainer container, VYAtom parent, OSType trackType,
                                      VYAtom* targetAtom) {
    // Passes through a signed 32-bit value because TargetBytes reads one; the bits do not change,
    // so the four characters of the type are stored in their written order.
    const SInt32 v = static_cast<SInt32>(trackType);
    return TargetWriter(container, parent, kWiredTargetTrackType, &v, targetAtom);
}
VYStatus AddTrackIndexActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 trackIndex,
                                       VYAtom* targetAtom) {
    return TargetWriter(container, parent, kWiredTargetTrackIndex, &trackIndex, targetAtom);
}
VYStatus AddSpriteNameActionTargetAtom(VYAtomContainer container, VYAtom parent, ConstStringPtr name,
                                       VYAtom* targetAtom) {
    return TargetWriter(container, parent, kWiredTargetSpriteName, name, targetAtom);
}
VYStatus AddSpriteIDActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 spriteID,
                                     VYAtom* targetAtom) {
    return TargetWriter(container, parent, kWiredTargetSpriteID, &spriteID, targetAtom);
}
VYStatus AddSpriteIndexActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt16 spriteIndex,
                                        VYAtom* targetAtom) {
    // The parameter is an SInt16 to match the two bytes that TargetBytes reads for this type;
    // widening it here would need the same change there.
    return TargetWriter(container, parent, kWiredTargetSpriteIndex, &spriteIndex, targetAtom);
}

VYStatus AddTrackTargetAtom(VYAtomContainer container, VYAtom parent, OSType targetType, const void* target,
                            SInt32 typeIndex) {
    switch (targetType) {
        // Type 0 is "no target" and succeeds without looking at target or the container, which
        // lets builders pass an unset target through.
        case 0:
            return kErrNone;
        case kWiredTargetTrackID:
        case kWiredTargetTrackName:
        case kWiredTargetTrackIndex:
            return TargetWriter(container, parent, targetType, target, nullptr);
        case kWiredTargetTrackType:
            if (VYStatus err = TargetWriter(container, parent, targetType, target, nullptr)) return err;
            // A track type can match several tracks, so an index may be added next to it in the
            // same 'targ': typeIndex 2 stores a type leaf and an index leaf of 2. With 0 the type
            // stands alone. For the other target types typeIndex is ignored.
            return typeIndex != 0 ? TargetWriter(container, parent, kWiredTargetTrackIndex, &typeIndex, nullptr)
                                  : kErrNone;
        default:
            return kErrParam;
    }
}

// As for tracks, type 0 adds nothing. Since target is untyped, it must point at an SInt16 for a
// sprite index but at an SInt32 for a sprite ID. A track target type is refused here, and a sprite
// type in AddTrackTargetAtom.
VYStatus AddSpriteTargetAtom(VYAtomContainer container, VYAtom parent, OSType targetType, const void* target) {
    switch (targetType) {
        case 0:
            return kErrNone;
        case kWiredTargetSpriteIndex:
        case kWiredTargetSpriteName:
        case kWiredTargetSpriteID:
            return TargetWriter(container, parent, targetType, target, nullptr);
        default:
            return kErrParam;
    }
}

VYStatus AddTrackAndSpriteTargetAtoms(VYAtomContainer container, VYAtom parent, OSType trackTargetType,
                                      const void* trackTarget, SInt32 trackTypeIndex, OSType spriteTargetType,
                                      const void* spriteTarget) {
    // The track comes first, and its failure keeps the sprite from being written. Either part may
    // be left out with type 0.
    if (VYStatus err = AddTrackTargetAtom(container, parent, trackTargetType, trackTarget, trackTypeIndex))
        return err;
    return AddSpriteTargetAtom(container, parent, spriteTargetType, spriteTarget);
}

// ---- Expressions ----

VYStatus AddOperandAtom(VYAtomContainer container, VYAtom expression, OSType operandType, SInt16 operandIndex,
                        VYAtomContainer operandContainer, float constantValue) {
    if (!container) return kErrParam;
    VYAtom operand = 0, inner = 0;
    // An operand is two levels deep: this atom gives the place in the expression, and a child with
    // ID 1, whose type is operandType, says what the operand is.
    if (VYStatus err = VYInsertChild(container, expression, kWiredOperand, 0, operandIndex, 0, nullptr, &operand))
        return err;
    // A constant is a leaf holding the float's bits in big-endian order, 2.5f being 40 20 00 00;
    // operandContainer is not looked at. For the other types constantValue is the one ignored.
    if (operandType == kWiredOperandConstant) {
        const BE32 bits(FloatBits(constantValue));
        return VYInsertChild(container, operand, operandType, 1, 1, 4, bits.b, nullptr);
    }
    if (VYStatus err = VYInsertChild(container, operand, operandType, 1, 1, 0, nullptr, &inner)) return err;
    // The contents of operandContainer, such as parameters or a target prepared by the caller, go
    // under the type atom. Null is for operands that need nothing further.
    return operandContainer ? VYInsertChildren(container, inner, operandContainer) : kErrNone;
}

VYStatus AddVariableOperandAtom(VYAtomContainer container, VYAtom expression, SInt16 operandIndex,
                                OSType trackTargetType, const void* trackTarget, SInt32 trackTypeIndex,
                                SInt32 variableID) {
    if (!container) return kErrParam;
    VYAtom operand = 0, variable = 0;
    if (VYStatus err = VYInsertChild(container, expression, kWiredOperand, 0, operandIndex, 0, nullptr, &operand))
        return err;
    if (VYStatus err =
            VYInsertChild(container, operand, kWiredOperandSpriteTrackVariable, 1, 1, 0, nullptr, &variable))
        return err;
    const BE32 id(static_cast<UInt32>(variableID));
    // The variable's ID is stored as parameter 1 of the operand's type atom, and the track that
    // holds the variable is added beside it. Track target type 0 leaves the track out.
    if (VYStatus err = VYInsertChild(container, variable, kWiredActionParameter, 1, 1, 4, id.b, nullptr)) return err;
    return AddTrackTargetAtom(container, variable, trackTargetType, trackTarget, trackTypeIndex);
}

VYStatus AddOperatorAtom(VYAtomContainer container, VYAtom parent, OSType operatorType, VYAtom* operatorAtom) {
    // The operator is kept as the atom's ID and not as data; the operands are then added under the
    // atom returned.
    return InsertEmpty(container, parent, kWiredOperator, static_cast<VYAtomID>(operatorType), 1, operatorAtom);
}

VYStatus AddExpressionContainerAtomType(VYAtomContainer container, VYAtom parent, VYAtom* expressionAtom) {
    // ID and index are both 1, as a parent has a single expression container; conditionals below
    // take an index from the caller instead, so that several can stand in order.
    return InsertEmpty(container, parent, kWiredExpression, 1, 1, expressionAtom);
}

VYStatus AddConditionalAtom(VYAtomContainer container, VYAtom parent, SInt16 conditionIndex,
                            VYAtom* conditionalAtom) {
    return InsertEmpty(container, parent, kWiredConditional, 0, conditionIndex, conditionalAtom);
}

VYStatus AddActionListAtom(VYAtomContainer container, VYAtom parent, VYAtom* listAtom) {
    return InsertEmpty(container, parent, kWiredActionList, 1, 1, listAtom);
}

// ---- Action builders ----

VYStatus AddMovieSetVolumeAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 volume, VYAtom* action) {
    // Two bytes as parameter 1 and no targets: a movie action applies to the movie, not to a track
    // or sprite.
    return Build(c, parent, event, kActionMovieSetVolume, {Bytes16(BE16(volume))}, nullptr, nullptr, action);
}
VYStatus AddMovieSetRateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed rate, VYAtom* action) {
    // Fixed is 16.16, so normal speed, 1.0, is stored as 00 01 00 00 and -1.0 as FF FF 00 00.
    return Build(c, parent, event, kActionMovieSetRate, {Bytes32(BE32(static_cast<UInt32>(rate)))}, nullptr, nullptr,
                 action);
}
VYStatus AddMovieSetLoopingFlagsAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 flags,
                                       VYAtom* action) {
    return Build(c, parent, event, kActionMovieSetLoopingFlags, {Bytes32(BE32(static_cast<UInt32>(flags)))}, nullptr,
                 nullptr, action);
}
VYStatus AddMovieGoToTimeAction(VYAtomContainer c, VYAtom parent, OSType event, TimeValue time, VYAtom* action) {
    return Build(c, parent, event, kActionMovieGoToTime, {Bytes32(BE32(static_cast<UInt32>(time)))}, nullptr, nullptr,
                 action);
}
VYStatus AddMovieGoToTimeByNameAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr name,
                                      VYAtom* action) {
    // Checked before Build, since String would turn null into an empty parameter and the action
    // would be stored without a name.
    if (!name) return kErrParam;
    return Build(c, parent, event, kActionMovieGoToTimeByName, {String(name)}, nullptr, nullptr, action);
}
VYStatus AddMovieGoToBeginningAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    // An empty list: the action consists of its code alone.
    return Build(c, parent, event, kActionMovieGoToBeginning, {}, nullptr, nullptr, action);
}
VYStatus AddMovieGoToEndAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    return Build(c, parent, event, kActionMovieGoToEnd, {}, nullptr, nullptr, action);
}
VYStatus AddMovieStepForwardAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    return Build(c, parent, event, kActionMovieStepForward, {}, nullptr, nullptr, action);
}
VYStatus AddMovieStepBackwardAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    return Build(c, parent, event, kActionMovieStepBackward, {}, nullptr, nullptr, action);
}
VYStatus AddMovieSetSelectionAction(VYAtomContainer c, VYAtom parent, OSType event, TimeValue start,
                                    TimeValue end, VYAtom* action) {
    // Start is parameter 1 and end parameter 2; swapping them in the list would swap them in the
    // stored action.
    return Build(c, parent, event, kActionMovieSetSelection,
                 {Bytes32(BE32(static_cast<UInt32>(start))), Bytes32(BE32(static_cast<UInt32>(end)))}, nullptr,
                 nullptr, action);
}
VYStatus AddMovieSetSelectionByNameAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr start,
                                          ConstStringPtr end, VYAtom* action) {
    // Both names are tested before anything is inserted, so a missing one does not leave half an
    // action.
    if (!start || !end) return kErrParam;
    return Build(c, parent, event, kActionMovieSetSelectionByName, {String(start), String(end)}, nullptr, nullptr,
                 action);
}
VYStatus AddMoviePlaySelectionAction(VYAtomContainer c, VYAtom parent, OSType event, Boolean selectionOnly,
                                     VYAtom* action) {
    return Build(c, parent, event, kActionMoviePlaySelection, {Byte(selectionOnly)}, nullptr, nullptr, action);
}
VYStatus AddMovieSetLanguage(VYAtomContainer c, VYAtom parent, OSType event, SInt32 language, VYAtom* action) {
    return Build(c, parent, event, kActionMovieSetLanguage, {Bytes32(BE32(static_cast<UInt32>(language)))}, nullptr,
                 nullptr, action);
}
VYStatus AddTrackSetVolumeAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 volume,
                                 const SpriteActionTrackTarget& track, VYAtom* action) {
    // The track is a reference and so cannot be null, but its type may be 0, and the action is
    // then stored without a target.
    return Build(c, parent, event, kActionTrackSetVolume, {Bytes16(BE16(volume))}, &track, nullptr, action);
}
VYStatus AddTrackSetBalanceAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 balance,
                                  const SpriteActionTrackTarget& track, VYAtom* action) {
    return Build(c, parent, event, kActionTrackSetBalance, {Bytes16(BE16(balance))}, &track, nullptr, action);
}
VYStatus AddTrackSetEnabledAction(VYAtomContainer c, VYAtom parent, OSType event, Boolean enabled,
                                  const SpriteActionTrackTarget& track, VYAtom* action) {
    return Build(c, parent, event, kActionTrackSetEnabled, {Byte(enabled)}, &track, nullptr, action);
}
VYStatus AddTrackSetMatrixAction(VYAtomContainer c, VYAtom parent, OSType event, const MatrixRecord* matrix,
                                 const SpriteActionTrackTarget& track, VYAtom* action) {
    // StoreMatrix reads through the pointer without a check of its own.
    if (!matrix) return kErrParam;
    UInt8 m[36];
    StoreMatrix(matrix, m);
    return Build(c, parent, event, kActionTrackSetMatrix, {{36, m}}, &track, nullptr, action);
}
VYStatus AddTrackSetLayerAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 layer,
                                const SpriteActionTrackTarget& track, VYAtom* action) {
    return Build(c, parent, event, kActionTrackSetLayer, {Bytes16(BE16(layer))}, &track, nullptr, action);
}
VYStatus AddTrackSetClipAction(VYAtomContainer c, VYAtom parent, OSType event, RgnHandle clip,
                               const SpriteActionTrackTarget& track, VYAtom* action) {
    // The handle and the block it refers to are both tested, as *h is read below.
    if (!clip || !*clip) return kErrParam;
    const Handle h = reinterpret_cast<Handle>(clip);
    // Build receives the raw pointer *h and inserts atoms while using it. Those insertions may
    // allocate, and an unlocked block could then move under the pointer.
    VYHLock(h);
    const VYStatus err = Build(c, parent, event, kActionTrackSetClip, {{static_cast<SInt32>(GetHandleSize(h)), *h}},
                               &track, nullptr, action);
    // Reached on failure as well, because the status is kept in err instead of being returned at
    // once.
    VYHUnlock(h);
    return err;
}
VYStatus AddSpriteSetMatrixAction(VYAtomContainer c, VYAtom parent, OSType event, const MatrixRecord* matrix,
                                  const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                  VYAtom* action) {
    if (!matrix) return kErrParam;
    UInt8 m[36];
    StoreMatrix(matrix, m);
    // Sprite actions carry both targets: the track that contains the sprite and the sprite within
    // it.
    return Build(c, parent, event, kActionSpriteSetMatrix, {{36, m}}, &track, &sprite, action);
}
VYStatus AddSpriteSetImageIndexAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 imageIndex,
                                      const SpriteActionTrackTarget& track,
                                      const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    return Build(c, parent, event, kActionSpriteSetImageIndex, {Bytes16(BE16(imageIndex))}, &track, &sprite, action);
}
VYStatus AddSpriteSetVisibleAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 visible,
                                   const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                   VYAtom* action) {
    // Visibility is a 16-bit parameter, not the one-byte Boolean used for enabling a track.
    return Build(c, parent, event, kActionSpriteSetVisible, {Bytes16(BE16(visible))}, &track, &sprite, action);
}
VYStatus AddSpriteSetLayerAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 layer,
                                 const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                 VYAtom* action) {
    return Build(c, parent, event, kActionSpriteSetLayer, {Bytes16(BE16(layer))}, &track, &sprite, action);
}
VYStatus AddSpriteSetGraphicsModeAction(VYAtomContainer c, VYAtom parent, OSType event,
                                        const ModifierTrackGraphicsModeRecord* mode,
                                        const SpriteActionTrackTarget& track,
                                        const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    if (!mode) return kErrParam;
    // Packed field by field: the mode at 0, then red at 4, green at 6 and blue at 8, 10 bytes in
    // all. Copying the struct would bring in the machine's byte order and any padding.
    UInt8 m[10];
    StoreBE32(m, static_cast<UInt32>(mode->graphicsMode));
    StoreBE16(m + 4, mode->opColor.red);
    StoreBE16(m + 6, mode->opColor.green);
    StoreBE16(m + 8, mode->opColor.blue);
    return Build(c, parent, event, kActionSpriteSetGraphicsMode, {{10, m}}, &track, &sprite, action);
}
VYStatus AddSpriteTranslateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed x, Fixed y,
                                  Boolean isRelative, const SpriteActionTrackTarget& track,
                                  const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    // x, y and the relative flag become parameters 1 to 3, the flag as a single byte.
    const BE32 bx(static_cast<UInt32>(x)), by(static_cast<UInt32>(y));
    return Build(c, parent, event, kActionSpriteTranslate, {Bytes32(bx), Bytes32(by), Byte(isRelative)}, &track,
                 &sprite, action);
}
VYStatus AddSpriteScaleAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed xScale, Fixed yScale,
                              Fixed x, Fixed y, Boolean isRelative, const SpriteActionTrackTarget& track,
                              const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    const BE32 a(static_cast<UInt32>(xScale)), b(static_cast<UInt32>(yScale)), cx(static_cast<UInt32>(x)),
        cy(static_cast<UInt32>(y));
    return Build(c, parent, event, kActionSpriteScale,
                 {Bytes32(a), Bytes32(b), Bytes32(cx), Bytes32(cy), Byte(isRelative)}, &track, &sprite, action);
}
VYStatus AddSpriteRotateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed degrees, Fixed x, Fixed y,
                               Boolean isRelative, const SpriteActionTrackTarget& track,
                               const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    // The angle is a 16.16 number of degrees: 90 is stored as 00 5A 00 00. The point follows as
    // parameters 2 and 3.
    const BE32 d(static_cast<UInt32>(degrees)), cx(static_cast<UInt32>(x)), cy(static_cast<UInt32>(y));
    return Build(c, parent, event, kActionSpriteRotate, {Bytes32(d), Bytes32(cx), Bytes32(cy), Byte(isRelative)},
                 &track, &sprite, action);
}
VYStatus AddSpriteStretchAction(VYAtomContainer c, VYAtom parent, OSType event, const FixedPoint corners[4],
                                Boolean isRelative, const SpriteActionTrackTarget& track,
                                const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    if (!corners) return kErrParam;
    // Each coordinate is a parameter of its own. Corner i fills v[2i] and v[2i + 1] and so becomes
    // parameters 2i + 1 and 2i + 2: corner 2 gives 5 and 6. The relative flag is the ninth.
    UInt8 v[8][4];
    for (int i = 0; i < 4; ++i) {
        StoreBE32(v[2 * i], static_cast<UInt32>(corners[i].x));
        StoreBE32(v[2 * i + 1], static_cast<UInt32>(corners[i].y));
    }
    return Build(c, parent, event, kActionSpriteStretch,
                 {{4, v[0]}, {4, v[1]}, {4, v[2]}, {4, v[3]}, {4, v[4]}, {4, v[5]}, {4, v[6]}, {4, v[7]},
                  Byte(isRelative)},
                 &track, &sprite, action);
}
VYStatus AddMusicPlayNoteAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 sampleDescIndex,
                                SInt32 partNumber, SInt32 delay, SInt32 pitch, SInt32 velocity,
                                const SpriteActionTrackTarget& track, VYAtom* action) {
    // All five numbers are stored as 32 bits, in the order of the arguments: description, part,
    // delay, pitch, velocity.
    const BE32 a(static_cast<UInt32>(sampleDescIndex)), b(static_cast<UInt32>(partNumber)),
        d(static_cast<UInt32>(delay)), p(static_cast<UInt32>(pitch)), v(static_cast<UInt32>(velocity));
    return Build(c, parent, event, kActionMusicPlayNote, {Bytes32(a), Bytes32(b), Bytes32(d), Bytes32(p), Bytes32(v)},
                 &track, nullptr, action);
}
VYStatus AddSpriteTrackSetVariableAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 variableID,
                                         float value, const SpriteActionTrackTarget& track, VYAtom* action) {
    // The ID is stored as an integer but the value as float bits, the same form AddOperandAtom
    // uses for constants.
    const BE32 id(static_cast<UInt32>(variableID)), v(FloatBits(value));
    return Build(c, parent, event, kActionSpriteTrackSetVariable, {Bytes32(id), Bytes32(v)}, &track, nullptr, action);
}
VYStatus AddGoToURLAction(VYAtomContainer c, VYAtom parent, OSType event, Handle url, VYAtom* action) {
    if (!url || !*url) return kErrParam;
    // Locked for the same reason as the clip region. The handle's size sets the length, so every
    // byte in it, including a closing zero if the caller put one there, becomes part of the
    // parameter.
    VYHLock(url);
    const VYStatus err = Build(c, parent, event, kActionGoToURL, {{static_cast<SInt32>(GetHandleSize(url)), *url}},
                               nullptr, nullptr, action);
    VYHUnlock(url);
    return err;
}
VYStatus AddSendVYEventAction(VYAtomContainer c, VYAtom parent, OSType event,
                              const SpriteActionEventRecord* record, const SpriteActionTrackTarget& track,
                              const SpriteActionSpriteTarget& sprite, VYAtom* action) {
    // Build is not used here because the targets belong under the first parameter, not under the
    // action; the steps are therefore repeated by hand with the same error chain.
    if (action) *action = 0;
    if (!record) return kErrParam;
    VYAtom act = 0, receiver = 0;
    VYStatus err = AddVYEventAndActionAtoms(c, parent, event, kActionSendEvent, &act);
    // Parameter 1 has no data and serves as a parent: its 'targ' names the track and sprite that
    // are to receive the event.
    if (!err) err = AddActionParameterAtom(c, act, 1, 0, nullptr, &receiver);
    if (!err) err = AddTrackAndSpriteTargetAtoms(c, receiver, track.type, track.value, track.typeIndex, sprite.type,
                                                 sprite.value);
    if (!err) {
        // The event record in stored form, written by offset: version at 0, type at 4, the point
        // at 8, flags at 12, the refcon at 16 and three parameters at 20, 24 and 28, which makes
        // 32 bytes. A new field would need a larger buffer and the matching size in the call
        // below.
        UInt8 r[32];
        StoreBE32(r, static_cast<UInt32>(record->version));
        StoreBE32(r + 4, record->eventType);
        // The vertical coordinate comes first, as in a Point.
        StoreBE16(r + 8, static_cast<UInt16>(record->where.v));
        StoreBE16(r + 10, static_cast<UInt16>(record->where.h));
        StoreBE32(r + 12, static_cast<UInt32>(record->flags));
        StoreBE32(r + 16, static_cast<UInt32>(record->payloadRefcon));
        StoreBE32(r + 20, static_cast<UInt32>(record->param1));
        StoreBE32(r + 24, static_cast<UInt32>(record->param2));
        StoreBE32(r + 28, static_cast<UInt32>(record->param3));
        err = AddActionParameterAtom(c, act, 2, 32, r, nullptr);
    }
    // As in Build, an error at any step gives the caller 0 while the atoms inserted so far remain.
    Out(action, err, act);
    return err;
}
VYStatus AddDebugStrAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr text, VYAtom* action) {
    if (!text) return kErrParam;
    return Build(c, parent, event, kActionDebugStr, {String(text)}, nullptr, nullptr, action);
}
VYStatus AddPushCurrentTimeAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    return Build(c, parent, event, kActionPushCurrentTime, {}, nullptr, nullptr, action);
}
VYStatus AddPushCurrentTimeWithLabelAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr label,
                                           VYAtom* action) {
    // The label is what distinguishes this action from the plain push, so a missing one is refused
    // rather than stored as empty.
    if (!label) return kErrParam;
    return Build(c, parent, event, kActionPushCurrentTimeWithLabel, {String(label)}, nullptr, nullptr, action);
}
VYStatus AddPopAndGotoTopTimeAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action) {
    return Build(c, parent, event, kActionPopAndGotoTopTime, {}, nullptr, nullptr, action);
}
VYStatus AddPopAndGotoLabeledTimeAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr label,
                                        VYAtom* action) {
    if (!label) return kErrParam;
    return Build(c, parent, event, kActionPopAndGotoLabeledTime, {String(label)}, nullptr, nullptr, action);
}
VYStatus AddApplicationNumberAndStringAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 number,
                                             ConstStringPtr text, VYAtom* action) {
    if (!text) return kErrParam;
    // The number is parameter 1 and the text parameter 2, stored with its length byte: the text
    // "ab" takes 3 bytes.
    return Build(c, parent, event, kActionApplicationNumberAndString,
                 {Bytes32(BE32(static_cast<UInt32>(number))), String(text)}, nullptr, nullptr, action);
}
