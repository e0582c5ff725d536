// Custom controls: the dialog's senders of the custom actions and the base effect's point control.
#include "effects/dialog/custom_controls.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "common/numbers/number_format.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/bedrock/text_utils.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/text/scrap.h"
#include "host/text/text_encodings.h"

namespace {

using Rec = VYParameterDialogRecord;
using PC = VYPointControl;

// A custom atom's data start with the control's record pointer in native form. It is copied out
// byte by byte because the data need not be aligned for a pointer.
VYCustomControlRecord RecordIn(const uint8_t* data) {
    VYCustomControlRecord record = nullptr;
    std::memcpy(&record, data, sizeof record);
    return record;
}

// Builds a rectangle from wide sums, limiting each side to 16 bits so that a large coordinate
// stops at the edge (40000 becomes 32767) and does not wrap to the other side.
Rect R(long top, long left, long bottom, long right) {
    auto c = [](long v) { return static_cast<SInt16>(std::clamp<long>(v, -32768, 32767)); };
    return Rect{c(top), c(left), c(bottom), c(right)};
}

}  // namespace

// ---- The dialog's side ----

VYStatus VYSendCustomAction(Rec* r, SInt32 action, void* block) {
    // Many callers drop the result, so for them a dialog without an effect simply means that no
    // message is sent.
    if (!r || !r->effect) return kErrParam;
    return ImageCodecStandardParameterDialogDoAction(r->effect, r, action, block);
}

VYStatus CreateOrModifyCustomControl(SInt16 item, Rec* r, VYAtomContainer d, OSType customType,
                                     const VYCustomGroupPair& group) {
    if (!r || !d) return kErrParam;
    // The atom's id is the dialog item number, which is how the other routines find the control
    // again. An atom that exists already means the control only has to be placed anew.
    VYAtom atom = VYFindChildByID(d, 0, kVYParamDialogCustomAtom, item, nullptr);
    uint8_t data[kVYCustomAtomBytes] = {};
    if (atom == 0) {
        VYCustomNewBlock create{nullptr, r->options, r->values, customType, &group};
        if (const VYStatus err = VYSendCustomAction(r, kVYCustomActionNew, &create)) return err;
        std::memcpy(data, &create.record, sizeof create.record);
        // Until the atom holds it, the new record is known only to this routine, so a failed
        // insertion has to dispose of it here.
        if (const VYStatus err = VYInsertChild(d, 0, kVYParamDialogCustomAtom, item, 0, sizeof data, data, &atom)) {
            VYCustomDisposeBlock gone{create.record};
            VYSendCustomAction(r, kVYCustomActionDispose, &gone);
            return err;
        }
    } else {
        VYCopyAtomDataToPtr(d, atom, true, sizeof data, data, nullptr);
    }
    DialogRef dialog = r->dialog;
    const SInt16 anchor = static_cast<SInt16>(r->baseItem);
    Rect box{};
    // The base item's box is the space still free: its top left is where the control goes and its
    // bottom right is the limit it is measured against.
    VYGetDialogItem(dialog, anchor, nullptr, &box, nullptr);
    VYCustomPositionBlock place{};
    place.record = RecordIn(data);
    place.window = GetDialogWindow(dialog);
    place.topLeft = Point{box.top, box.left};
    place.limit = Point{box.bottom, box.right};
    // Sent with full width and no height; the control answers with the bounds it really takes.
    place.bounds = Rect{box.top, box.left, box.top, box.right};
    const VYStatus err = VYSendCustomAction(r, kVYCustomActionPosition, &place);
    if (err == kErrNone) {
        // Moves the top of the free space below the control just placed, so the next one stacks
        // underneath. The sum is taken in long and capped, as it could pass the 16-bit range.
        box.top = static_cast<SInt16>(std::min<long>(place.bounds.bottom + kVYCustomControlGap, 32767));
        SetDialogItemRect(dialog, anchor, &box);
    }
    if (!r->appending) {
        // The measuring pass: the control was made to learn its size.
        VYCustomDisposeBlock gone{place.record};
        VYSendCustomAction(r, kVYCustomActionDispose, &gone);
        // Removing the atom along with the record makes the next pass create the control afresh.
        // The atom is looked up by id again because the messages sent since may have changed the
        // container.
        if (VYAtom again = VYFindChildByID(d, 0, kVYParamDialogCustomAtom, item, nullptr)) VYRemoveAtom(d, again);
        return err;
    }
    if (VYAtom again = VYFindChildByID(d, 0, kVYParamDialogCustomAtom, item, nullptr))
        VYSetAtomData(d, again, sizeof data, data);
    return err;
}

// Calls proc with each control's data until one answers nonzero, and returns that control's item
// number, or 0 if none did. This is how an event or edit command goes to the first taker while
// other messages reach every control whose data can be read.
SInt16 ForAllCustomControlsDo(Rec* r, VYCustomControlProc proc, void* argument) {
    if (!r || !r->description || !proc) return 0;
    // A copy of each atom's data is handed on: a message may change the description copy, which would move
    // the atom under a pointer into it.
    const int16_t count = VYCountChildrenOfType(r->description, 0, kVYParamDialogCustomAtom);
    for (int16_t i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        const VYAtom atom = VYFindChildByIndex(r->description, 0, kVYParamDialogCustomAtom, i, &id);
        // The count is taken once before the walk, so an atom that a message has removed meanwhile
        // shows up here as missing and is passed over.
        if (!atom) continue;
        uint8_t data[kVYCustomAtomBytes] = {};
        if (VYCopyAtomDataToPtr(r->description, atom, true, sizeof data, data, nullptr) != kErrNone) continue;
        if (proc(r, data, argument)) return static_cast<SInt16>(id);
    }
    return 0;
}

SInt32 GiveEventToCustomControl(Rec* r, uint8_t* data, void* argument) {
    auto* block = static_cast<VYCustomEventBlock*>(argument);
    block->record = RecordIn(data);
    // The same block travels from control to control, so the replies of the one before are wiped
    // first. A nonzero taken ends the walk and leaves that control's replies in the block.
    block->taken = block->takeFocus = block->spare = 0;
    VYSendCustomAction(r, kVYCustomActionEvent, block);
    return block->taken;
}
// Like the four procs after it, answers 0 so that the walk goes on to the remaining controls.
SInt32 SetEditMenu(Rec* r, uint8_t* data, void* menu) {
    VYCustomEditMenuBlock block{RecordIn(data), static_cast<VYMenuHandle>(menu)};
    VYSendCustomAction(r, kVYCustomActionEditMenu, &block);
    return 0;
}
SInt32 SetPreviewPicture(Rec* r, uint8_t* data, void* picture) {
    VYCustomPreviewPictureBlock block{RecordIn(data), picture};
    VYSendCustomAction(r, kVYCustomActionPreviewPicture, &block);
    return 0;
}
SInt32 SetEditCallout(Rec* r, uint8_t* data, void* callout) {
    VYCustomEditCalloutBlock block{RecordIn(data), callout};
    VYSendCustomAction(r, kVYCustomActionEditCallout, &block);
    return 0;
}
SInt32 SetSampleTime(Rec* r, uint8_t* data, void* sampleTime) {
    VYCustomSampleTimeBlock block{RecordIn(data), sampleTime};
    VYSendCustomAction(r, kVYCustomActionSampleTime, &block);
    return 0;
}
SInt32 GetDialogValue(Rec* r, uint8_t* data, void* values) {
    VYCustomGetValueBlock block{RecordIn(data), static_cast<VYAtomContainer>(values)};
    VYSendCustomAction(r, kVYCustomActionGetValue, &block);
    return 0;
}
SInt32 DoEditCommand(Rec* r, uint8_t* data, void* argument) {
    auto* command = static_cast<VYCustomEditCommandBlock*>(argument);
    // Each control gets its own copy of the command. One that carries it out sets item to 0, which
    // is passed back to the caller and ends the walk; the item must therefore be nonzero on entry.
    VYCustomEditCommandBlock block{RecordIn(data), command->item};
    VYSendCustomAction(r, kVYCustomActionEditCommand, &block);
    if (block.item == 0) command->item = 0;
    return block.item == 0;
}

// Answers null when there is no description, no atom for the item or no readable data, so callers
// need just one test before they send a message.
VYCustomControlRecord VYCustomControlOf(const Rec* r, SInt16 item) {
    if (!r || !r->description) return nullptr;
    const VYAtom atom = VYFindChildByID(r->description, 0, kVYParamDialogCustomAtom, item, nullptr);
    uint8_t data[kVYCustomAtomBytes] = {};
    if (!atom || VYCopyAtomDataToPtr(r->description, atom, true, sizeof data, data, nullptr) != kErrNone)
        return nullptr;
    return RecordIn(data);
}

VYStatus VYCustomControlShowHide(Rec* r, SInt16 item, bool visible, bool enabled) {
    VYCustomControlRecord record = VYCustomControlOf(r, item);
    if (!record) return kErrParam;
    VYCustomShowHideBlock block{record, uint8_t(visible ? 1 : 0), uint8_t(enabled ? 1 : 0)};
    return VYSendCustomAction(r, kVYCustomActionShowHide, &block);
}

SInt32 VYCustomControlFocus(Rec* r, SInt16 item, SInt32 mode) {
    VYCustomControlRecord record = VYCustomControlOf(r, item);
    if (!record) return kVYCustomFocusNone;
    VYCustomFocusBlock block{record, mode};
    // The control may change the mode in the block, setting it to none when it has no field to
    // focus; that reply is the answer. A failed message counts as a refusal.
    if (VYSendCustomAction(r, kVYCustomActionFocus, &block) != kErrNone) return kVYCustomFocusNone;
    return block.mode;
}

void VYDisposeCustomControls(Rec* r) {
    if (!r || !r->description) return;
    for (;;) {
        // Index 1 is right on each pass, because the first atom is removed below and the next one
        // moves up.
        const VYAtom atom = VYFindChildByIndex(r->description, 0, kVYParamDialogCustomAtom, 1, nullptr);
        if (!atom) return;
        uint8_t data[kVYCustomAtomBytes] = {};
        VYCopyAtomDataToPtr(r->description, atom, true, sizeof data, data, nullptr);
        // The data are copied first and the atom goes before the record does, so that a lookup
        // made during the disposal cannot find a record that is on its way out.
        VYRemoveAtom(r->description, atom);
        VYCustomDisposeBlock block{RecordIn(data)};
        VYSendCustomAction(r, kVYCustomActionDispose, &block);
    }
}

// ---- The point control ----

namespace {

constexpr uint16_t kNullEvent = 0, kMouseDown = 1, kKeyDown = 3, kAutoKey = 5, kUpdateEvent = 6;
constexpr SInt16 kTextCursorID = 1, kCrossCursorID = 2;
constexpr int16_t kPatXorMode = 10;
constexpr int16_t kDecimals = 3;
constexpr SInt16 kPickerWidth = 86, kPickerHeight = 64;
constexpr SInt16 kDefaultFrameWidth = 128, kDefaultFrameHeight = 92;

void LabelText(SInt16 index, Str255 out) { VYParamLabelString(index, out); }

bool Real(const PC* c) { return c->dataType == kVYParamDataFixed || c->dataType == kVYParamDataDouble; }

// The field numbering that the rest of the control relies on: odd fields are x, even ones y, and
// fields above 2 belong to the end point.
double& Value(PC* c, SInt32 field) {
    switch (field) {
        case 1: return c->startX;
        case 2: return c->startY;
        case 3: return c->endX;
        default: return c->endY;
    }
}

void ClampAll(PC* c) {
    // A NaN would pass through std::clamp unchanged, so it becomes the minimum. The two limits are
    // put in order because std::clamp needs the lower one first and a range may run from 1 down to
    // -1.
    const auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, std::min(lo, hi), std::max(lo, hi)); };
    c->startX = clamp(c->startX, c->xMinimum, c->xMaximum);
    c->endX = clamp(c->endX, c->xMinimum, c->xMaximum);
    c->startY = clamp(c->startY, c->yMinimum, c->yMaximum);
    c->endY = clamp(c->endY, c->yMinimum, c->yMaximum);
}

// One element of a value's data: long as a number, fixed from 16.16, double as is.
double Element(const uint8_t* p, OSType dataType) {
    if (dataType == kVYParamDataDouble) return std::bit_cast<double>(LoadBE64(p));
    const auto v = static_cast<int32_t>(LoadBE32(p));
    // A fixed value of 0x00018000 reads as 1.5, while a long with the same bytes reads as 98304.
    return dataType == kVYParamDataFixed ? v / 65536.0 : double(v);
}
int32_t ElementSize(OSType dataType) { return dataType == kVYParamDataDouble ? 8 : 4; }

// Step 4 of creation: a coordinate's start and end from its value atom, else the group's default.
void ReadCoordinate(PC* c, VYAtomContainer d, VYAtom groupData, int16_t index, OSType type, VYAtomID id,
                    double* start, double* end) {
    VYAtomContainer from = c->values;
    // A current value found by type and id is preferred. Otherwise the default atom at the
    // coordinate's index in the group is used, which lives in the other container, so from changes
    // along with atom.
    VYAtom atom = c->values ? VYFindChildByID(c->values, 0, type, id, nullptr) : 0;
    if (!atom) {
        from = d;
        atom = VYFindChildByIndex(d, groupData, kVYParamDefaultAtom, index, nullptr);
    }
    if (!atom) return;
    // Numbers may sit in the atom itself or in a data child; PutValue writes both forms, so both
    // must be read here.
    if (VYAtom child = VYFindChildByIndex(from, atom, kVYParamDataAtom, 1, nullptr)) atom = child;
    int32_t size = 0;
    Ptr p = nullptr;
    const int32_t element = ElementSize(c->dataType);
    if (VYGetAtomDataPtr(from, atom, &size, &p) != kErrNone || size < element) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    *start = Element(bytes, c->dataType);
    // The offset of the last whole element. Eight bytes of fixed data give 4, the second number;
    // four bytes give 0, so the end equals the start. A partial element at the tail is ignored.
    const int32_t last = (size / element - 1) * element;
    *end = c->twoValues ? Element(bytes + last, c->dataType) : *start;
}

VYStatus NewPointControl(Rec* dialog, VYCustomNewBlock* block) {
    // The cleared block matters: fields, radios, the offscreen world, the focus and the visible
    // flag all start as null or 0, and later code tests them for that.
    auto* c = reinterpret_cast<PC*>(NewPtrClear(sizeof(PC)));
    if (!c) return MemError() != kErrNone ? MemError() : kErrMemFull;
    c->customType = c->customTypeAgain = block->customType;
    c->options = block->options;
    c->values = block->values;
    if (block->group) {
        c->groupParent = block->group->parent;
        c->groupID = block->group->id;
    }
    c->dialog = dialog;
    // Together with the zeroed minimums this makes 0 to 1 the range of a coordinate that has no
    // readable range of its own.
    c->xMaximum = c->yMaximum = 1;
    c->disabledColour = RGBColor{0x4F4F, 0x4F4F, 0x4F4F};
    block->record = c;
    // A record of another type is still created and handed back. The later actions test the type,
    // so such a control takes no room and no events.
    if (c->customType != kVYPointControlType) return kErrNone;
    VYAtomContainer d = dialog ? dialog->description : nullptr;
    const VYAtom groupData = d ? VYFindChildByID(d, c->groupParent, kVYParamDataAtom, c->groupID, nullptr) : 0;
    if (groupData) {
        // The first data atom of the group settles the number type for both coordinates.
        if (VYAtom first = VYFindChildByIndex(d, groupData, kVYParamDataAtom, 1, nullptr)) {
            uint8_t word[4] = {};
            if (VYCopyAtomDataToPtr(d, first, true, 4, word, nullptr) == kErrNone) c->dataType = LoadBE32(word);
        }
        UInt32 xFlags = 0;
        for (int16_t index : {int16_t(1), int16_t(2)}) {
            VYParamItem item{};
            VYParamItemType type{};
            // A coordinate that cannot be read keeps a value type of 0, and GetValue then writes
            // nothing for it.
            if (VYGetParamItem(d, groupData, index, &item) != kErrNone ||
                VYReadParamItemType(d, item, &type) != kErrNone)
                continue;
            std::memcpy(index == 1 ? c->xName : c->yName, type.name, size_t(type.name[0]) + 1);
            (index == 1 ? c->xType : c->yType) = type.valueType;
            (index == 1 ? c->xID : c->yID) = type.valueID;
            if (index == 1) xFlags = type.flags;
            if (VYAtom rang = VYFindChildByIndex(d, groupData, kVYParamRangeAtom, index, nullptr)) {
                item.rangeAtom = rang;
                VYParamRange range{};
                const OSType dataType = c->dataType;
                if (VYReadParamRange(d, item, dataType, &range) == kErrNone) {
                    (index == 1 ? c->xMinimum : c->yMinimum) =
                        GetRangeExtremeValue(d, item, type, range, true, true);
                    (index == 1 ? c->xMaximum : c->yMaximum) =
                        GetRangeExtremeValue(d, item, type, range, false, true);
                }
            }
        }
        const bool notInterpolated = (xFlags & kVYParamTypeNotInterpolated) != 0;
        const bool optional = (xFlags & kVYParamTypeOptionallyInterpolated) != 0;
        // The flags of the x coordinate decide for both. An optionally interpolated point has a
        // start and an end only when the dialog shows optional values, and the single value option
        // overrules everything. This must be set before ReadCoordinate, which uses it to choose
        // the end value.
        c->twoValues = !(notInterpolated || (c->options & kVYParamDialogSingleValue) ||
                         (optional && !(c->options & kVYParamDialogShowOptional)));
        ReadCoordinate(c, d, groupData, 1, c->xType, c->xID, &c->startX, &c->endX);
        ReadCoordinate(c, d, groupData, 2, c->yType, c->yID, &c->startY, &c->endY);
    }
    c->fieldCount = c->twoValues ? 4 : 2;
    ClampAll(c);
    return kErrNone;
}

void MakeRectangles(PC* c) {
    Rect frame{0, 0, kDefaultFrameHeight, kDefaultFrameWidth};
    // A picture with an empty frame is taken as the default size (its sides would divide the scale).
    if (Rect f{}; c->previewPicture && VYGetPictureFrame(reinterpret_cast<PicHandle>(c->previewPicture), &f) &&
                  f.right > f.left && f.bottom > f.top)
        frame = f;
    const double w = frame.right - frame.left, h = frame.bottom - frame.top;
    // The smaller ratio keeps the proportions. The default 128 by 92 frame has ratios 0.672 and
    // 0.696, so it becomes 86 by 62.
    const double scale = std::min(kPickerWidth / w, kPickerHeight / h);
    const long pw = std::lround(w * scale), ph = std::lround(h * scale);
    const long left = c->bounds.left + 2;
    // The middle of the space between 18 pixels below the top, where the radio buttons end, and 2
    // pixels above the bottom.
    const long centre = c->bounds.top + (c->bounds.bottom - c->bounds.top - 20) / 2 + 18;
    c->picker = R(centre - ph / 2, left, centre - ph / 2 + ph, left + pw);
    // The picture shows the range -1 to 1 of fixed and double data.
    double sx = 1, sy = 1;
    if (Real(c)) {
        // A range of 0 to 1 is half of what the picture stands for, so the picture is made twice
        // as wide as the picker and its middle half shows; -1 to 1 gives a scale of 1. A range of
        // no width keeps 1 and avoids the division by zero.
        if (c->xMaximum != c->xMinimum) sx = 2 / std::fabs(c->xMaximum - c->xMinimum);
        if (c->yMaximum != c->yMinimum) sy = 2 / std::fabs(c->yMaximum - c->yMinimum);
    }
    const double cx = (c->picker.left + c->picker.right) / 2.0, cy = (c->picker.top + c->picker.bottom) / 2.0;
    const double hw = pw * sx / 2, hh = ph * sy / 2;
    c->pictureRect = R(std::lround(cy - hh), std::lround(cx - hw), std::lround(cy + hh), std::lround(cx + hw));
    c->rectanglesMade = 1;
}

// The picker position of a value (a range of no width puts it at the left or top edge).
long ToPicker(double v, double lo, double hi, long origin, long extent) {
    if (hi == lo) return origin;
    // The minimum falls on the first pixel and the maximum on the last, hence extent - 1. With a
    // range of -1 to 1, origin 10 and extent 86, the value 0 lies 42.5 pixels in and rounds to
    // position 53.
    return origin + std::lround((v - lo) * (extent - 1) / (hi - lo));
}
double FromPicker(long p, double lo, double hi, long origin, long extent) {
    if (hi == lo || extent <= 1) return lo;
    if (p >= origin + extent - 1) return hi;  // the far edge is the maximum exactly
    // A mouse position before the origin gives a value below the minimum; the drag loop calls
    // ClampAll right after to bring it back.
    return lo + (p - origin) * (hi - lo) / (extent - 1);
}

void DrawPicker(PC* c) {
    if (!c->rectanglesMade) MakeRectangles(c);
    const SInt16 width = static_cast<SInt16>(c->picker.right - c->picker.left);
    const SInt16 height = static_cast<SInt16>(c->picker.bottom - c->picker.top);
    if (width <= 0 || height <= 0) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    Rect local{0, 0, height, width};
    // The offscreen world is made on the first drawing and kept until Dispose. If it cannot be
    // made, the picker is drawn straight into the window, clipped to its own rectangle because the
    // picture may be larger.
    if (!c->world) {
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, 32, &local, nullptr, nullptr, 0) == kErrNone) c->world = world;
    }
    Rect area = c->picker;
    Rect picture = c->pictureRect;
    if (c->world) {
        SetGWorld(c->world, nullptr);
        area = local;
        // In the offscreen world the picker begins at 0,0, so the picture is shifted by the same
        // amount to stay in line with it.
        OffsetRect(&picture, static_cast<SInt16>(-c->picker.left), static_cast<SInt16>(-c->picker.top));
    } else {
        ClipRect(&c->picker);
    }
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&area);
    RGBForeColor(c->enabled ? &black : &c->disabledColour);
    PenNormal();
    FrameRect(&area);
    RGBForeColor(&black);
    PicHandle background = reinterpret_cast<PicHandle>(c->previewPicture);
    if (!background) background = GetPicture(kVYPointControlPicture);
    if (background) DrawPicture(background, &picture);
    // The cross at the point being edited, in exclusive-or so it shows on any background.
    const double x = c->editingEnd ? c->endX : c->startX, y = c->editingEnd ? c->endY : c->startY;
    const auto h = static_cast<SInt16>(ToPicker(x, c->xMinimum, c->xMaximum, area.left, width));
    const auto v = static_cast<SInt16>(ToPicker(y, c->yMinimum, c->yMaximum, area.top, height));
    PenMode(kPatXorMode);
    MoveTo(static_cast<SInt16>(h - 3), v);
    LineTo(static_cast<SInt16>(h + 3), v);
    MoveTo(h, static_cast<SInt16>(v - 3));
    LineTo(h, static_cast<SInt16>(v + 3));
    PenNormal();
    if (c->world) {
        SetGWorld(savedPort, savedDevice);
        // CopyBits colours its result with the port's foreground and background, so black and
        // white are set to copy the pixels unchanged.
        RGBForeColor(&black);
        RGBBackColor(&white);
        CopyBits(GetGWorldPixMap(c->world), GetPortPixMap(savedPort), &local, &c->picker, kSrcCopyMode, nullptr);
    } else {
        Rect wide{-32768, -32768, 32767, 32767};
        ClipRect(&wide);
    }
}

// A text drawn over its erased box.
void DrawNiceText(ConstStringPtr text, const Rect& box) {
    EraseRect(&box);
    MoveTo(box.left, static_cast<SInt16>(box.bottom - 1));
    DrawString(text);
}

void FieldString(const PC* c, SInt32 field, Str255 out) {
    const double v = field == 1 ? c->startX : field == 2 ? c->startY : field == 3 ? c->endX : c->endY;
    NumFormatString format{};
    NumberParts parts{};
    vyCreateCannonicalFormat(kDecimals, &format, &parts, false);
    ExtendedToString(v, &format, &parts, out);
}

std::string FieldText(TEHandle te) {
    if (!te) return {};
    return std::string(reinterpret_cast<const char*>(*(*te)->hText), size_t((*te)->teLength));
}

// A field's black frame, 2 pixels outside its text.
Rect FieldFrame(TEHandle te) {
    const Rect box = (*te)->viewRect;
    return R(box.top - 2, box.left - 2, box.bottom + 2, box.right + 2);
}

void DrawField(PC* c, SInt32 field) {
    TEHandle te = c->fields[field - 1];
    if (!te) return;
    const Rect box = (*te)->viewRect;
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    // One pixel wider than the frame on each side, so an old frame is wiped before the new one is
    // drawn.
    Rect margin = R(box.top - 3, box.left - 3, box.bottom + 3, box.right + 3);
    if (c->enabled) PaintRect(&margin);
    RGBForeColor(c->enabled ? &black : &c->disabledColour);
    Rect frame = FieldFrame(te);
    if (c->enabled) FrameRect(&frame);
    const std::string text = FieldText(te);
    EraseRect(&box);
    MoveTo(box.left, static_cast<SInt16>(box.top + c->metrics.ascent));
    DrawText(text.data(), 0, static_cast<SInt16>(text.size()));
    RGBForeColor(&black);
    // Themed, the focused field has the focus ring around its frame; the others have it taken away.
    if (c->dialog && c->dialog->themed) DrawThemeFocusRect(&frame, field == c->focusField);
}

void DrawTextLabels(PC* c) {
    const RGBColor black{0, 0, 0};
    TextFont(c->textFont);
    TextSize(c->textSize);
    TextFace(c->textFace);
    RGBForeColor(c->enabled ? &black : &c->disabledColour);
    Str255 colon{};
    LabelText(kVYParamStringColon, colon);
    for (int axis = 0; axis < 2; ++axis) {
        Str255 label{};
        std::memcpy(label, axis == 0 ? c->xName : c->yName, size_t((axis == 0 ? c->xName : c->yName)[0]) + 1);
        // A Pascal string holds at most 255 characters, so the colon is cut short or dropped after
        // a very long name.
        const int room = 255 - label[0];
        const int n = std::min<int>(colon[0], room);
        std::memcpy(label + 1 + label[0], colon + 1, size_t(n));
        label[0] = static_cast<uint8_t>(label[0] + n);
        DrawNiceText(label, axis == 0 ? c->xLabel : c->yLabel);
    }
    // Each field shows its value with 3 decimals; a changed text is replaced and selected whole.
    for (SInt32 f = 1; f <= c->fieldCount; ++f) {
        TEHandle te = c->fields[f - 1];
        if (!te) continue;
        Str255 text{};
        FieldString(c, f, text);
        // Comparing first spares a field whose text is still right: its caret and selection stay
        // as they are.
        if (FieldText(te) != std::string(reinterpret_cast<const char*>(text + 1), text[0])) {
            TESetText(text + 1, text[0], te);
            TESetSelect(0, 32767, te);
        }
    }
    for (SInt32 f = 1; f <= c->fieldCount; ++f)
        if (f != c->focusField) DrawField(c, f);
    // The focused field comes last, so that painting the fields around it and taking away their
    // rings cannot damage its own ring.
    if (c->focusField > 0) DrawField(c, c->focusField);
    RGBForeColor(&black);
}

void CommitCurrentFocus(PC* c) {
    if (c->focusField < 1 || c->focusField > c->fieldCount) return;
    const std::string text = FieldText(c->fields[c->focusField - 1]);
    Str255 s{};
    s[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    std::memcpy(s + 1, text.data(), s[0]);
    // Turns the typed text into the value and pulls it into range: 5 typed into a range of 0 to 1
    // becomes 1. The redraw requested below makes DrawTextLabels replace the text with the value
    // in force.
    Value(c, c->focusField) = ConvertStringToDouble(s, kDecimals);
    ClampAll(c);
    if (c->window) InvalWindowRect(c->window, &c->bounds);
}

void DisposeRadios(PC* c) {
    DisposeControl(c->startRadio);
    DisposeControl(c->endRadio);
    // Cleared because ShowRadios and HandleEvent test these handles before using them.
    c->startRadio = c->endRadio = nullptr;
}

// Lays the control out and builds its radios and text fields. It can run more than once for a
// record, so the radios and fields of an earlier layout are disposed of before new ones are made.
void Position(PC* c, VYCustomPositionBlock* p) {
    const long width = p->bounds.right - p->bounds.left;
    c->bounds = R(p->topLeft.v, p->topLeft.h, p->topLeft.v + kVYPointControlHeight, p->topLeft.h + width);
    p->bounds = c->bounds;
    // Reports empty bounds that fit, so a control of another type uses up no height in the dialog.
    if (c->customType != kVYPointControlType) {
        p->bounds.bottom = p->bounds.top;
        p->bounds.right = p->bounds.left;
        p->fits = 1;
        return;
    }
    p->fits = c->bounds.bottom <= p->limit.v && c->bounds.right <= p->limit.h;
    c->window = p->window;
    CGrafPtr port = GetWindowPort(p->window);
    c->textFont = GetPortTextFont(port);
    c->textSize = GetPortTextSize(port);
    c->textFace = GetPortTextFace(port);
    GetFontInfo(&c->metrics);
    MakeRectangles(c);
    DisposeRadios(c);
    Str255 s1{}, s2{}, s5{}, s6{};
    LabelText(1, s1);
    LabelText(kVYParamStringColon, s2);
    LabelText(5, s5);
    LabelText(6, s6);
    c->labelWidth = std::max(StringWidth(c->xName), StringWidth(c->yName)) + StringWidth(s2) + StringWidth(s1);
    c->fieldWidth = 7 * CharWidth('0') + 8;
    // One column has to hold a field or either radio title, with 20 pixels allowed for the button.
    // The same width is then used for the start and the end column.
    c->columnWidth = std::max<SInt32>({c->fieldWidth, StringWidth(s6) + 20 + StringWidth(s1),
                                       StringWidth(s5) + 20 + StringWidth(s1)});
    const long column = c->columnWidth;
    const long left = c->picker.right + c->labelWidth + 4;
    if (c->twoValues) {
        const Rect start = R(c->bounds.top + 2, left, c->bounds.top + 18, left + column);
        const Rect end = R(c->bounds.top + 2, left + column + 4, c->bounds.top + 18, left + 2 * column + 4);
        // Both radios are created hidden; ShowRadios shows them later if the control is visible.
        c->startRadio = NewControl(port, &start, s6, false, 1, 0, 1, kRadioButProc, 0);
        c->endRadio = NewControl(port, &end, s5, false, 0, 0, 1, kRadioButProc, 0);
    }
    const long textHeight = c->metrics.ascent + c->metrics.descent;
    const long middle = (c->picker.top + c->picker.bottom) / 2;
    // The x row ends 4 pixels above the picker's middle and the y row starts 4 pixels below it.
    const long xTop = middle - textHeight - 4, yTop = middle + 4;
    const long fieldLeft = c->picker.right + 4 + c->labelWidth + 4;
    for (TEHandle& te : c->fields) {
        TEDispose(te);
        te = nullptr;
    }
    for (SInt32 f = 1; f <= c->fieldCount; ++f) {
        const long top = (f % 2 == 1) ? xTop : yTop;
        // Fields 3 and 4, the end point, go one column and 4 pixels to the right of the start
        // point's fields.
        const long l = fieldLeft + (f > 2 ? column + 4 : 0);
        const Rect box = R(top, l, top + textHeight, l + c->fieldWidth - 8);
        c->fields[f - 1] = TEStyleNew(&box, &box);
    }
    c->xLabel = R(xTop, c->picker.right + 4, xTop + textHeight, c->picker.right + 4 + c->labelWidth);
    c->yLabel = R(yTop, c->picker.right + 4, yTop + textHeight, c->picker.right + 4 + c->labelWidth);
    DrawTextLabels(c);  // the fields take their texts
}

void SetFocus(PC* c, SInt32 field) {
    if (field == c->focusField) return;
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&black);
    RGBBackColor(&white);
    // Has to come before focusField changes, because it reads the text of the field that is losing
    // the focus.
    CommitCurrentFocus(c);
    for (TEHandle te : c->fields)
        if (te) TEDeactivate(te);
    c->focusField = field;
    if (field > 0 && c->fields[field - 1]) {
        TEActivate(c->fields[field - 1]);
        // Selecting the whole text lets the first typed character replace the old number.
        TESetSelect(0, 32767, c->fields[field - 1]);
    }
    // Themed, the focus ring moves with the focus: off around the other fields, then on around this one.
    if (c->dialog && c->dialog->themed && c->visible) {
        for (SInt32 f = 1; f <= c->fieldCount; ++f)
            if (f != field && c->fields[f - 1]) {
                const Rect frame = FieldFrame(c->fields[f - 1]);
                DrawThemeFocusRect(&frame, false);
            }
        if (field > 0 && c->fields[field - 1]) {
            const Rect frame = FieldFrame(c->fields[field - 1]);
            DrawThemeFocusRect(&frame, true);
        }
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

void ShowRadios(PC* c) {
    if (!c->twoValues || !c->startRadio) return;
    SetControlValue(c->startRadio, c->editingEnd ? 0 : 1);
    SetControlValue(c->endRadio, c->editingEnd ? 1 : 0);
    for (VYControlHandle radio : {c->startRadio, c->endRadio}) {
        if (c->visible) {
            ShowControl(radio);
            // 255 draws a control inactive and makes it ignore clicks; 0 makes it active.
            HiliteControl(radio, c->enabled ? 0 : 255);
        } else {
            HideControl(radio);
        }
    }
}

// The event (27).
void HandleEvent(PC* c, VYCustomEventBlock* b) {
    b->taken = b->takeFocus = b->spare = 0;
    // The window is null until Position has run, so events that arrive earlier are left alone.
    if (c->customType != kVYPointControlType || !b->event || !c->window) return;
    const EventRecord& e = *b->event;
    // The caller's port is put back on the last line. The branches below must all run through to
    // it; a return among them would leave the port switched.
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(c->window);
    // The event's position is in screen coordinates, and the conversion depends on the port having
    // been set to the control's window first.
    Point local = e.where;
    GlobalToLocal(&local);
    if (!c->rectanglesMade) MakeRectangles(c);
    const bool live = c->visible && c->enabled;
    const auto fieldAt = [&](Point p) -> SInt32 {
        for (SInt32 f = 1; f <= c->fieldCount; ++f) {
            if (!c->fields[f - 1]) continue;
            const Rect box = (*c->fields[f - 1])->viewRect;
            if (PtInRect(p, &box)) return f;
        }
        return 0;
    };
    if (e.what == kNullEvent && live) {
        if (c->focusField > 0 && c->fields[c->focusField - 1]) TEIdle(c->fields[c->focusField - 1]);
        const bool moved = local.h != c->lastMouse.h || local.v != c->lastMouse.v;
        if (fieldAt(local)) {
            b->taken = 1;
            // The text cursor is set only after the mouse has moved since the last null event,
            // while the cross is set on each null event over the picker.
            if (moved)
                if (CursHandle cursor = GetCursor(kTextCursorID)) SetCursor(*cursor);
        } else if (PtInRect(local, &c->picker)) {
            b->taken = 1;
            if (CursHandle cursor = GetCursor(kCrossCursorID)) SetCursor(*cursor);
        }
        c->lastMouse = local;
    } else if (e.what == kMouseDown && live && PtInRect(local, &c->bounds)) {
        // Any click inside the bounds counts as taken, even one on a label or an empty spot.
        b->taken = 1;
        VYControlHandle radio = nullptr;
        for (VYControlHandle r : {c->startRadio, c->endRadio})
            if (r && TestControl(r, local) != kControlNoPart) radio = r;
        if (radio) {
            // Releasing the button outside the radio leaves the choice of start or end as it was.
            if (TrackControl(radio, local, nullptr) != kControlNoPart) c->editingEnd = radio == c->endRadio ? 1 : 0;
            ShowRadios(c);
            DrawPicker(c);
        } else if (PtInRect(local, &c->picker)) {
            // With two values, an option click in the picker switches to the other point before
            // the drag begins, so the drag moves that one.
            if ((e.modifiers & kVYModOption) && c->twoValues) c->editingEnd = c->editingEnd ? 0 : 1;
            ShowRadios(c);
            const long width = c->picker.right - c->picker.left, height = c->picker.bottom - c->picker.top;
            Point at = local;
            // The body runs once before the button is tested, so a plain click sets the point too.
            // Each turn stores the clamped value, redraws the cross and texts, calls the callout
            // and marks the preview as changed.
            for (;;) {
                double& x = c->editingEnd ? c->endX : c->startX;
                double& y = c->editingEnd ? c->endY : c->startY;
                x = FromPicker(at.h, c->xMinimum, c->xMaximum, c->picker.left, width);
                y = FromPicker(at.v, c->yMinimum, c->yMaximum, c->picker.top, height);
                ClampAll(c);
                DrawPicker(c);
                DrawTextLabels(c);
                if (c->calloutProc) c->calloutProc(c->calloutRef);
                if (c->dialog) {
                    // The dialog's preview follows, at the effect's end or start.
                    c->dialog->previewFrame = c->editingEnd ? 119 : 0;
                    c->dialog->previewChanged = 1;
                }
                if (!VYTrackStillDown()) break;
                GetMouse(&at);
            }
            b->valueChanged = 1;
        } else if (const SInt32 f = fieldAt(local)) {
            if (f != c->focusField) {
                SetFocus(c, f);
                // The point being edited follows the field: fields 1 and 2 are the start, 3 and 4
                // the end. SetFocus has already committed the field left behind.
                c->editingEnd = f > 2 ? 1 : 0;
                ShowRadios(c);
                DrawTextLabels(c);
            }
            // The tested modifier bit tells TEClick to extend the present selection and not start
            // a new one.
            TEClick(local, (e.modifiers & 0x0200) != 0, c->fields[f - 1]);
            b->takeFocus = 1;
        }
    } else if ((e.what == kKeyDown || e.what == kAutoKey) && !(e.modifiers & kVYModCommand) && live &&
               c->focusField > 0 && c->fields[c->focusField - 1]) {
        const auto ch = static_cast<uint8_t>(e.message & 0xFF);
        const auto key = static_cast<uint8_t>((e.message >> 8) & 0xFF);
        // For these neither accept nor refuse is set, so taken stays 0 and the key goes back to
        // the dialog without a beep.
        static constexpr uint8_t kNotTaken[] = {3, 9, 13, 27};
        static constexpr uint8_t kAlways[] = {8, 127, 28, 29, 30, 31};
        static constexpr uint8_t kAlwaysKeys[] = {51, 117, 115, 116, 119, 121, 123, 124, 125, 126};
        TEHandle te = c->fields[c->focusField - 1];
        bool accept = false, refuse = false;
        if (std::find(std::begin(kNotTaken), std::end(kNotTaken), ch) != std::end(kNotTaken)) {
            // Return, enter, escape and tab are the dialog's.
        } else if (std::find(std::begin(kAlways), std::end(kAlways), ch) != std::end(kAlways) ||
                   std::find(std::begin(kAlwaysKeys), std::end(kAlwaysKeys), key) != std::end(kAlwaysKeys)) {
            accept = true;
        } else {
            // The new character is judged in its context, placed after the field's present text,
            // because a byte can be part of a two-byte character. The buffer has room for 255
            // characters and the new one.
            uint8_t copy[258] = {};
            const std::string text = FieldText(te);
            const size_t n = std::min<size_t>(text.size(), 255);
            std::memcpy(copy, text.data(), n);
            copy[n] = ch;
            const SInt16 byteType = CharacterByteType(copy, static_cast<SInt16>(n), -1);
            if (byteType == kVYFirstByte || byteType == kVYMiddleByte) {
                // The first or middle byte of a two-byte character: not taken.
            } else {
                const SInt16 type = CharacterType(copy, static_cast<SInt16>(n), -1);
                const bool digit =
                    (type & kVYCharTypeMask) == kVYCharPunctuation && (type & kVYCharClassMask) == kVYPunctNumber;
                const bool punct =
                    (type & kVYCharTypeMask) == kVYCharPunctuation && (type & kVYCharClassMask) == kVYPunctNormal;
                // Fixed and double fields take digits and ordinary punctuation, long fields digits
                // and a minus sign. This checks single keys only; the text as a whole is read as a
                // number when it is committed.
                if (Real(c)) accept = digit || punct;
                else if (c->dataType == kVYParamDataLong) accept = digit || ch == '-';
                refuse = !accept;
            }
        }
        if (refuse) {
            SysBeep(1);
            // A refused key still counts as taken, so the dialog does not act on it after the
            // beep.
            b->taken = 1;
        } else if (accept) {
            // Typing changes just the field's text. The value follows when the focus moves or when
            // GetValue asks for it.
            TEKey(ch, te);
            DrawField(c, c->focusField);
            b->taken = 1;
        }
    } else if (e.what == kUpdateEvent && c->visible && reinterpret_cast<WindowRef>(e.message) == c->window) {
        EraseRect(&c->bounds);
        MakeRectangles(c);
        ShowRadios(c);
        DrawTextLabels(c);
        DrawPicker(c);
        // The whole control has just been drawn, so its area is taken out of the window's update
        // region.
        ValidWindowRect(c->window, &c->bounds);
    }
    SetPort(saved);
}

void Focus(PC* c, VYCustomFocusBlock* b) {
    SInt32 field = 0;
    switch (b->mode) {
        case kVYCustomFocusFirst: field = 1; break;
        case kVYCustomFocusLast: field = c->fieldCount; break;
        case kVYCustomFocusNext: field = c->focusField + 1; break;
        case kVYCustomFocusPrevious: field = c->focusField - 1; break;
        default: field = 0; break;
    }
    // Running off either end gives the focus up: with two fields, next from field 2 asks for 3 and
    // answers none, so the sender can move on. Next with no focus starts at field 1.
    if (field < 1 || field > c->fieldCount || !c->visible || !c->enabled || c->customType != kVYPointControlType) {
        field = 0;
        b->mode = kVYCustomFocusNone;
    }
    // Giving up the focus also goes through SetFocus, so the text typed last is committed.
    SetFocus(c, field);
}

void EditCommand(PC* c, VYCustomEditCommandBlock* b) {
    if (c->customType != kVYPointControlType || !c->visible || !c->enabled || c->focusField < 1) return;
    TEHandle te = c->fields[c->focusField - 1];
    if (!te) return;
    switch (b->item) {
        case kVYEditMenuCut:
            TECut(te);
            // The text edit routines cut and copy to a scrap of their own; this passes the text on
            // to the shared one, and paste fetches it from there first.
            TEToScrap();
            break;
        case kVYEditMenuCopy:
            TECopy(te);
            TEToScrap();
            break;
        case kVYEditMenuPaste:
            TEFromScrap();
            TEPaste(te);
            break;
        case kVYEditMenuClear: TEDelete(te); break;
        default: return;
    }
    // Tells DoEditCommand that the command is done. An unknown item returns earlier with the
    // number intact, so other controls are still asked.
    b->item = 0;
}

void ShowHide(PC* c, const VYCustomShowHideBlock* b) {
    c->visible = b->visible;
    c->enabled = b->enabled;
    if (c->customType != kVYPointControlType) return;
    ShowRadios(c);
    // All the fields are deactivated first, then the focused one is activated again if the control
    // can be used, so no caret remains in a hidden or disabled control.
    for (TEHandle te : c->fields)
        if (te) TEDeactivate(te);
    if (c->visible && c->enabled && c->focusField > 0 && c->fields[c->focusField - 1])
        TEActivate(c->fields[c->focusField - 1]);
}

void PutValue(VYAtomContainer values, OSType type, VYAtomID id, OSType dataType, double start, double end) {
    // Takes away every atom with this type and id, so a single value is left afterwards. If one
    // cannot be removed, nothing new is written.
    while (VYAtom old = VYFindChildByID(values, 0, type, id, nullptr))
        if (VYRemoveAtom(values, old) != kErrNone) return;
    const int32_t size = ElementSize(dataType);
    uint8_t bytes[16] = {};
    const auto put = [&](uint8_t* p, double v) {
        if (dataType == kVYParamDataDouble) {
            StoreBE64(p, std::bit_cast<uint64_t>(v));
        } else if (dataType == kVYParamDataFixed) {
            // Rounded to the nearest 16.16 step and limited to 32 bits: 1.5 is stored as 98304,
            // and 40000 as the largest value.
            StoreBE32(p, static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::lround(v * 65536.0), long(INT32_MIN), long(INT32_MAX)))));
        } else {
            // A long drops its fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
            StoreBE32(p, static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0))));
        }
    };
    put(bytes, start);
    put(bytes + size, end);
    // The stored bytes are compared, not the doubles: fixed values of 0.1 and 0.100001 both round
    // to 6554 and count as equal. Equal ends are written as one plain value.
    if (std::memcmp(bytes, bytes + size, size_t(size)) == 0) {
        VYInsertChild(values, 0, type, id, 0, size, bytes, nullptr);
        return;
    }
    VYAtom atom = 0;
    // Different ends need a parent atom without data of its own, with the number type in one child
    // and both numbers, start first, in the other. ReadCoordinate finds them again through the
    // data child.
    if (VYInsertChild(values, 0, type, id, 0, 0, nullptr, &atom) != kErrNone) return;
    uint8_t tween[4];
    StoreBE32(tween, dataType);
    VYInsertChild(values, atom, kVYParamTweenTypeAtom, 1, 0, 4, tween, nullptr);
    VYInsertChild(values, atom, kVYParamDataAtom, 1, 0, 2 * size, bytes, nullptr);
}

void GetValue(PC* c, VYAtomContainer values) {
    if (c->customType != kVYPointControlType || !values) return;
    // Text still being typed has not reached the value yet, so it is committed before the values
    // are written.
    CommitCurrentFocus(c);
    ClampAll(c);
    if (!c->twoValues) {
        // With a single value the end follows the start, which makes PutValue write the plain
        // form.
        c->endX = c->startX;
        c->endY = c->startY;
    }
    if (c->xType) PutValue(values, c->xType, c->xID, c->dataType, c->startX, c->endX);
    if (c->yType) PutValue(values, c->yType, c->yID, c->dataType, c->startY, c->endY);
}

void Dispose(PC* c) {
    DisposeRadios(c);
    DisposeGWorld(c->world);
    for (TEHandle te : c->fields) TEDispose(te);
    // Goes last, as the handles released above are read from this block. The preview picture is
    // not released here, since the control was only lent it.
    DisposePtr(reinterpret_cast<Ptr>(c));
}

}  // namespace

VYStatus VYBaseCustomControlAction(Rec* dialog, SInt32 action, void* block) {
    // Enabling the value succeeds with or without a block, as there is nothing to do for it; the
    // other actions need one.
    if (!block) return action == kVYCustomActionEnableValue ? kErrNone : kErrParam;
    // Handled before the record is read below, because the block of a new control does not hold a
    // record yet.
    if (action == kVYCustomActionNew) return NewPointControl(dialog, static_cast<VYCustomNewBlock*>(block));
    if (action == kVYCustomActionEnableValue) return kErrNone;
    auto* c = *static_cast<PC**>(block);  // every other block starts with the record
    if (!c) return kErrParam;
    switch (action) {
        case kVYCustomActionDispose: Dispose(c); return kErrNone;
        case kVYCustomActionPosition: Position(c, static_cast<VYCustomPositionBlock*>(block)); return kErrNone;
        case kVYCustomActionShowHide: ShowHide(c, static_cast<VYCustomShowHideBlock*>(block)); return kErrNone;
        case kVYCustomActionEvent: HandleEvent(c, static_cast<VYCustomEventBlock*>(block)); return kErrNone;
        case kVYCustomActionFocus: Focus(c, static_cast<VYCustomFocusBlock*>(block)); return kErrNone;
        case kVYCustomActionEditMenu: {
            VYMenuHandle menu = static_cast<VYCustomEditMenuBlock*>(block)->menu;
            c->editMenuID = menu ? GetMenuID(menu) : 0;
            return kErrNone;
        }
        case kVYCustomActionPreviewPicture: {
            const auto* p = static_cast<const VYParamPreviewPictureRecord*>(
                static_cast<VYCustomPreviewPictureBlock*>(block)->picture);
            // A missing picture record or another source leaves the present picture in place.
            if (p && p->source <= 1) {
                c->previewPicture = p->picture;
                // The new picture may have other proportions, so the picker is fitted again.
                // Before Position there is no window and there are no bounds to fit it to.
                if (c->customType == kVYPointControlType && c->window) MakeRectangles(c);
            }
            return kErrNone;
        }
        case kVYCustomActionEditCallout: {
            const auto* p =
                static_cast<const VYParamEditCalloutRecord*>(static_cast<VYCustomEditCalloutBlock*>(block)->callout);
            // A null callout record switches the callback off, so the drag loop stops calling it.
            c->calloutProc = p ? p->proc : nullptr;
            c->calloutRef = p ? p->refCon : nullptr;
            return kErrNone;
        }
        case kVYCustomActionSampleTime: return kErrNone;
        case kVYCustomActionGetValue: GetValue(c, static_cast<VYCustomGetValueBlock*>(block)->values); return kErrNone;
        case kVYCustomActionEditCommand: EditCommand(c, static_cast<VYCustomEditCommandBlock*>(block)); return kErrNone;
        default: return kVYParamDialogNotImplemented;
    }
}
