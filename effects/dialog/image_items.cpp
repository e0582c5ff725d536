// The parameter dialog's drawing procedures, picture and image items, and drag and drop.
#include "effects/dialog/image_items.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_values.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/classic_files.h"
#include "host/graphics/drawing.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/memory/memory.h"

namespace {

using Rec = VYParameterDialogRecord;

// Draws a parameter dialog's separators, static text, colour swatches and pictures, and stores
// pictures or atom trees dropped on its items. A drawing procedure gets a dialog and an item
// number, finds the dialog's record in a locked list, and reads the item's behaviour and data from
// the record's description container. Picture bytes are streamed from memory through a replaced
// picture-reading procedure, either straight to the port or into a picture recorded for an image
// well. During a drag, the tracking handler notes in the record what the drag offers and whether a
// target is highlighted. The receive handler relies on those notes, so it accepts a drop only
// after tracking has highlighted an item.
constexpr OSType kPictureFlavor = FourCC("PICT");
constexpr OSType kTextFlavor = FourCC("TEXT");
constexpr OSType kNoType = FourCC("none");
constexpr int16_t kBlendPenMode = 32;

// Guards the list that Records() returns. Records() takes no lock itself, so a caller must hold
// this one for as long as it uses the list.
std::mutex gRecordsLock;
std::vector<Rec*>& Records() {
    // Allocated on first use and never deleted, so the list still exists if a dialog is forgotten
    // while static objects are being destroyed at exit.
    static auto* records = new std::vector<Rec*>;
    return *records;
}

// Negative amounts grow the rectangle: -3 and -3 move each edge outwards by three, which is how
// the frame around an edit field is made.
void InsetRect(Rect* r, int dh, int dv) {
    r->left = static_cast<SInt16>(r->left + dh);
    r->right = static_cast<SInt16>(r->right - dh);
    r->top = static_cast<SInt16>(r->top + dv);
    r->bottom = static_cast<SInt16>(r->bottom - dv);
}

Rect ItemBox(DialogRef dialog, SInt16 item) {
    // Starts zeroed, so a lookup that writes nothing leaves an empty box at the origin instead of
    // stray coordinates.
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}
uint8_t KindOf(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    return kind;
}

// The parameter a dialog item shows: its item record, behaviour, type and range.
struct Shown {
    VYParamItem item{};
    VYParamBehaviour behaviour{};
    VYParamItemType type{};
    VYParamRange range{};
    OSType dataType = 0;
};
// Fills *s for a dialog item and fails when no parameter or no readable behaviour belongs to it.
// The type, data type and range reads are not checked: those fields can keep the zeros of a fresh
// Shown, so callers pass a new one and test behaviour.kind first.
bool ShownBy(VYAtomContainer d, SInt16 dialogItem, Shown* s) {
    VYAtomID id = 0;
    VYAtom parent = 0;
    if (!d || DialogItemToAtomIDAndParent(d, dialogItem, &id, &parent) != kErrNone) return false;
    if (VYFindParamItem(d, parent, id, &s->item) != kErrNone || !s->item.behaviourAtom ||
        VYReadParamBehaviour(d, s->item, &s->behaviour) != kErrNone)
        return false;
    VYReadParamItemType(d, s->item, &s->type);
    VYReadParamDataType(d, s->item, &s->dataType);
    // Needs the data type read just before, since the range is read according to it.
    if (s->item.rangeAtom) VYReadParamRange(d, s->item, s->dataType, &s->range);
    return true;
}

void PortColours(const RGBColor& fore, const RGBColor& back) {
    RGBForeColor(&fore);
    RGBBackColor(&back);
}
constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF}, kDisabled{0x4F4F, 0x4F4F, 0x4F4F};

// The data of the picture reader of drawPictureFromPtr (one picture drawn at a time on a thread).
struct MemoryPicture {
    const uint8_t* at = nullptr;
    Size left = 0;
};
// The picture-reading procedure receives just a destination and a count, so the read position has
// to reach it through a variable. One per thread keeps drawings on different threads from moving
// each other's position.
thread_local MemoryPicture tMemory;

}  // namespace

// ---- Records of the dialogs ----

void VYParamRegisterDialogRecord(Rec* r) {
    if (!r) return;
    std::lock_guard<std::mutex> lock(gRecordsLock);
    // A record already listed is not added again, so registering twice is harmless.
    if (std::find(Records().begin(), Records().end(), r) == Records().end()) Records().push_back(r);
}
// The list holds bare pointers, and VYParamRecordOfDialog reads through them while searching. A
// record must therefore be forgotten before its memory is released. A null or unlisted pointer
// changes nothing.
void VYParamForgetDialogRecord(Rec* r) {
    std::lock_guard<std::mutex> lock(gRecordsLock);
    std::erase(Records(), r);
}
// The lock covers the search, not the use of the result: whoever gets the record depends on it
// staying alive after the return.
Rec* VYParamRecordOfDialog(DialogRef dialog) {
    if (!dialog) return nullptr;
    std::lock_guard<std::mutex> lock(gRecordsLock);
    for (Rec* r : Records())
        if (r->dialog == dialog) return r;
    return nullptr;
}

// ---- Geometry ----

Rect VYParamSeparatorRect(const Rect& box) {
    Rect r = box;
    // A box wider than it is tall gives a one-pixel line along its top edge, otherwise one down
    // its left edge. A box 100 wide and 10 high becomes 100 by 1; a square one gives the vertical
    // line.
    if (box.right - box.left > box.bottom - box.top) r.bottom = static_cast<SInt16>(r.top + 1);
    else r.right = static_cast<SInt16>(r.left + 1);
    return r;
}

// Scales frame by the smaller of the two side ratios and centres it in into, keeping its
// proportions; a small frame is enlarged too. A frame 200 wide and 100 high in a 50 by 50 box has
// ratios 0.25 and 0.5, so it becomes 50 by 25, placed 12 below the box's top.
Rect VYParamFitRect(const Rect& frame, const Rect& into) {
    const int32_t pw = frame.right - frame.left, ph = frame.bottom - frame.top;
    const int32_t bw = into.right - into.left, bh = into.bottom - into.top;
    // An empty side on either rectangle gives an empty result at into's top left corner, and keeps
    // a zero divisor away from FixRatio. DataToPictureControl tests for this empty result.
    if (pw <= 0 || ph <= 0 || bw <= 0 || bh <= 0) return Rect{into.top, into.left, into.top, into.left};
    const Fixed ratio = std::min(FixRatio(bh, ph), FixRatio(bw, pw));
    // The ratio is 16.16 fixed point, so adding 0x8000 before the shift rounds to nearest: 3 at
    // ratio 0x8000 (one half) gives 2. The product is taken in 64 bits because a side times a
    // ratio can pass 32.
    const auto scaled = [&](int32_t v) { return static_cast<int32_t>((int64_t{v} * ratio + 0x8000) >> 16); };
    // Rounding may push a side one pixel past the box, so each is capped at the box's own size.
    const int32_t w = std::min(scaled(pw), bw), h = std::min(scaled(ph), bh);
    const int32_t left = into.left + (bw - w) / 2, top = into.top + (bh - h) / 2;
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + h),
                static_cast<SInt16>(left + w)};
}

// ---- Drawing procedures ----

namespace {

void Separator(DialogRef dialog, SInt16 item, bool gray) {
    const Rect line = VYParamSeparatorRect(ItemBox(dialog, item));
    // Themed, a theme separator, active while its window is highlighted.
    if (const Rec* r = VYParamRecordOfDialog(dialog); r && r->themed) {
        DrawThemeSeparator(&line, IsWindowHilited(GetDialogWindow(dialog)) ? kVYThemeStateActive : kVYThemeStateInactive);
        return;
    }
    if (gray) {
        VYFrameGrayRect(&line);
        return;
    }
    // Framing a rectangle one pixel thick gives a solid line. The port's own foreground colour is
    // put back afterwards for whatever is drawn next.
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&kBlack);
    FrameRect(&line);
    RGBForeColor(&fore);
}

}  // namespace

void GrayLineUserItem(DialogRef dialog, SInt16 item) { Separator(dialog, item, true); }
void BlackLineUserItem(DialogRef dialog, SInt16 item) { Separator(dialog, item, false); }

void StaticTextUserItem(DialogRef dialog, SInt16 item) {
    Rec* r = VYParamRecordOfDialog(dialog);
    if (!r || !r->description) return;
    Str255 text{};
    const VYAtom t = VYFindChildByID(r->description, 0, kVYParamDialogTextAtom, item, nullptr);
    int32_t got = 0;
    // The text is a Pascal string, and its length byte may claim more than the atom holds. With 5
    // bytes copied and a length byte of 20, the length is cut to 4, the bytes that really follow
    // it.
    if (t && VYCopyAtomDataToPtr(r->description, t, true, sizeof text, text, &got) == kErrNone && got > 0)
        text[0] = static_cast<uint8_t>(std::min<int32_t>(text[0], got - 1));
    const Rect box = ItemBox(dialog, item);
    const bool disabled = (KindOf(dialog, item) & kDialogItemDisabled) != 0;
    VYDrawThemeTextBox(text, 0, disabled ? 0 : 1, true, &box, 0, disabled);
    // The item's kind as the description stores it, two bytes with the high one first. An item
    // described as edit text but drawn here as static text gets a gray frame three pixels outside
    // its box; the disabled bit is masked off so that both states get it.
    uint8_t kind[2] = {};
    if (VYCopyAtomDataToPtr(r->description, VYFindChildByID(r->description, 0, kVYParamDialogKindAtom, item, nullptr),
                            false, 2, kind, nullptr) == kErrNone &&
        ((kind[0] << 8 | kind[1]) & ~kDialogItemDisabled) == kDialogItemEditText) {
        Rect frame = box;
        InsetRect(&frame, -3, -3);
        VYFrameGrayRect(&frame);
    }
}

// Handles the line and colour behaviours; other kinds draw nothing. The port's colours are saved
// first because the swatch changes them, and both branches end at the common restore.
void RectUserItem(DialogRef dialog, SInt16 item) {
    Rec* r = VYParamRecordOfDialog(dialog);
    if (!r || !r->description) return;
    VYAtomContainer d = r->description;
    Shown s;
    if (!ShownBy(d, item, &s)) return;
    const Rect box = ItemBox(dialog, item);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    if (s.behaviour.kind == kVYParamKindLine) {
        const Rect line = VYParamSeparatorRect(box);
        if (s.behaviour.flags & kVYParamBehaviourGray) VYFrameGrayRect(&line);
    } else if (s.behaviour.kind == kVYParamKindColour) {
        const bool disabled = VYParamItemDisabled(dialog, d, item);
        RGBColor colour = kBlack;
        // A swatch's colour is the first six bytes of its 'user' atom: red, green and blue as
        // big-endian 16-bit values. FF FF 80 00 00 00 gives full red, half green and no blue. If
        // they can't be read, the swatch stays black.
        uint8_t bytes[6] = {};
        if (VYCopyAtomDataToPtr(d, VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr), false, 6, bytes,
                                nullptr) == kErrNone)
            colour = RGBColor{LoadBE16(bytes), LoadBE16(bytes + 2), LoadBE16(bytes + 4)};
        PenNormal();
        if (disabled) {
            // A disabled swatch: the colour blended over white.
            RGBForeColor(&kWhite);
            PaintRect(&box);
            const RGBColor half{0x7FFF, 0x7FFF, 0x7FFF};
            // The blend mode mixes the new colour with what is already in the port, by the weight
            // set here. White has to be painted first, or the old pixels would show through the
            // swatch.
            OpColor(&half);
            PenMode(kBlendPenMode);
        }
        RGBForeColor(&colour);
        PaintRect(&box);
        // Takes the pen out of the blend mode before the frame is drawn, so that the frame's
        // colour is not mixed with the swatch.
        PenNormal();
        RGBForeColor(disabled ? &kDisabled : &kBlack);
        FrameRect(&box);
    }
    PortColours(fore, back);
}

// Gives a pointer into the description container's own memory, not a copy. Callers lock the
// container first and finish with the pointer, or copy the bytes, before unlocking. On failure the
// pointer is null and the size 0.
bool VYParamItemPicture(Rec* r, SInt16 item, const uint8_t** data, Size* size) {
    *data = nullptr;
    *size = 0;
    if (!r || !r->description) return false;
    VYAtomContainer d = r->description;
    Shown s;
    if (!ShownBy(d, item, &s) || s.behaviour.kind != kVYParamKindImage) return false;
    VYAtom at = VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr);
    // With this flag the 'user' atom is a parent: the picture is its first PICT child below the
    // child with the parameter's value type and ID. Without the flag, the 'user' atom's own data
    // is the picture.
    if (at && (s.range.imageFlags & kVYParamImageAsAtoms)) {
        at = VYFindChildByID(d, at, s.type.valueType, s.type.valueID, nullptr);
        at = at ? VYFindChildByIndex(d, at, kPictureFlavor, 1, nullptr) : 0;
    }
    int32_t n = 0;
    Ptr p = nullptr;
    // A picture no longer than its header has no frame to show (and would be read past its end).
    if (!at || VYGetAtomDataPtr(d, at, &n, &p) != kErrNone || n <= static_cast<int32_t>(kPictureHeaderSize))
        return false;
    *data = reinterpret_cast<const uint8_t*>(p);
    *size = n;
    return true;
}

void ImageUserItem(DialogRef dialog, SInt16 item) {
    Rec* r = VYParamRecordOfDialog(dialog);
    const Rect box = ItemBox(dialog, item);
    Rect inner = box;
    InsetRect(&inner, 2, 2);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    PortColours(kBlack, kWhite);
    // Erased even when there is no picture to draw, so an item that has lost its picture shows
    // white, as do the margins beside a fitted one.
    EraseRect(&inner);
    const uint8_t* data = nullptr;
    Size size = 0;
    if (r && r->description && VYLockContainer(r->description) == kErrNone) {
        if (VYParamItemPicture(r, item, &data, &size)) {
            // The frame follows the picture's two-byte size field: top, left, bottom and right as
            // big-endian words at offsets 2, 4, 6 and 8. Fitting uses just its width and height,
            // so its origin has no effect.
            const Rect frame{static_cast<SInt16>(LoadBE16(data + 2)), static_cast<SInt16>(LoadBE16(data + 4)),
                             static_cast<SInt16>(LoadBE16(data + 6)), static_cast<SInt16>(LoadBE16(data + 8))};
            const Rect fitted = VYParamFitRect(frame, inner);
            GrafPtr port = nullptr;
            GetPort(&port);
            drawPictureFromPtr(data, size, &fitted, port);
        }
        VYUnlockContainer(r->description);
    }
    const bool disabled = r && r->description && VYParamItemDisabled(dialog, r->description, item);
    RGBForeColor(disabled ? &kDisabled : &kBlack);
    FrameRect(&box);
    PortColours(fore, back);
}

// ---- Pictures in memory ----

void paramdialog::penwrightPtrGetPicProc(void* destination, int16_t count) {
    if (count <= 0) return;
    // A request longer than what is left copies nothing and leaves the position alone. It is
    // reported through the drawing error, so a truncated picture never causes a read past the end
    // of its data.
    if (count > tMemory.left) {
        LMSetPWErr(kErrEOF);
        return;
    }
    std::memcpy(destination, tMemory.at, static_cast<size_t>(count));
    tMemory.at += count;
    tMemory.left -= count;
}

// Draws a picture without copying it whole: a small handle holds the header, and the procedure
// above supplies the rest. Returns kErrNone even when the drawing itself failed; callers learn of
// that from PWError.
VYStatus drawPictureFromPtr(const void* data, Size size, const Rect* rect, CGrafPtr port) {
    if (!data || size < static_cast<Size>(kPictureHeaderSize) || !rect || !port) return kErrParam;
    Handle header = NewHandle(static_cast<Size>(kPictureHeaderSize));
    if (!header) return MemError() != kErrNone ? MemError() : kErrMemFull;
    std::memcpy(*header, data, kPictureHeaderSize);
    CQDProcs procs{};
    SetStdCProcs(&procs);
    procs.getPicProc = paramdialog::penwrightPtrGetPicProc;
    // The replacement procedures are a local variable, so the port must get its former pointer
    // back before this function returns.
    CQDProcsPtr saved = GetPortGrafProcs(port);
    // Kept so that a picture drawn while another is being drawn on the same thread does not lose
    // the outer one's read position.
    const MemoryPicture outer = tMemory;
    tMemory.at = static_cast<const uint8_t*>(data) + kPictureHeaderSize;
    tMemory.left = size - static_cast<Size>(kPictureHeaderSize);
    SetPortGrafProcs(port, &procs);
    GrafPtr current = nullptr;
    GetPort(&current);
    SetPort(port);
    DrawPicture(reinterpret_cast<PicHandle>(header), rect);
    // Read at once, because the calls that restore the port and dispose of the header could
    // replace the error.
    const VYStatus drawn = PWError();
    SetPort(current);
    SetPortGrafProcs(port, saved);
    tMemory = outer;
    KillPicture(reinterpret_cast<PicHandle>(header));
    LMSetPWErr(drawn);  // what the drawing met stays the drawing error
    return kErrNone;
}

// ---- Image items ----

bool ItemIsImageWithFlags(Rec* r, SInt16 item, UInt32 flag, OSType* type) {
    if (!r || !r->description) return false;
    Shown s;
    if (!ShownBy(r->description, item, &s) || s.behaviour.kind != kVYParamKindImage) return false;
    if (type) *type = s.range.imageWord;
    // Just the lowest bit is compared: flag 0 asks for a picture item and flag 1 for an atom item.
    // With imageFlags 3, flag 1 matches and flag 0 does not. The type is written before this test,
    // so for an image item it is set even when the answer is false.
    return (s.range.imageFlags & 1) == (flag & 1);
}

namespace {

// Refills the well before asking for an update, so the update shows the new content. Without a
// themed record or a well the fill returns early, and the invalidated box alone gets the item
// redrawn.
void Redraw(DialogRef dialog, SInt16 item) {
    VYParamFillImageWell(VYParamRecordOfDialog(dialog), dialog, item);
    const Rect box = ItemBox(dialog, item);
    InvalWindowRect(GetDialogWindow(dialog), &box);
}

VYControlHandle WellOf(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYControlHandle c = nullptr;
    if (!dialog || VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone ||
        (kind & ~kDialogItemDisabled) != kDialogItemImageWell || GetDialogItemAsControl(dialog, item, &c) != kErrNone)
        return nullptr;
    return c;
}

}  // namespace

// Records the picture at the well's size and makes the recording the well's content. The old
// picture is disposed of at the very end, so a failure on the way leaves the well showing what it
// had.
void DataToPictureControl(SInt16 item, const uint8_t* data, Size size, DialogRef dialog) {
    VYControlHandle well = WellOf(dialog, item);
    if (!well || !data || size <= static_cast<Size>(kPictureHeaderSize)) return;
    SInt16 oldType = 0;
    Handle old = nullptr;
    if (VYGetControlContent(well, &oldType, &old) != kErrNone) old = nullptr;
    const Rect frame{static_cast<SInt16>(LoadBE16(data + 2)), static_cast<SInt16>(LoadBE16(data + 4)),
                     static_cast<SInt16>(LoadBE16(data + 6)), static_cast<SInt16>(LoadBE16(data + 8))};
    const Rect box = ItemBox(dialog, item);
    Rect placed = frame;
    OffsetRect(&placed, static_cast<int16_t>(box.left - frame.left), static_cast<int16_t>(box.top - frame.top));
    const Rect fitted = VYParamFitRect(placed, box);
    if (fitted.right <= fitted.left || fitted.bottom <= fitted.top) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr port = GetDialogPort(dialog);
    // The same size as the fitted rectangle but with its origin at 0, 0, so the later CopyBits
    // copies pixels one to one without scaling.
    const Rect local{0, 0, static_cast<SInt16>(fitted.bottom - fitted.top), static_cast<SInt16>(fitted.right - fitted.left)};
    GWorldPtr world = nullptr;
    // The picture is first drawn off screen and its pixels recorded. If the off-screen world can't
    // be made, the original picture is drawn straight into the recording instead.
    if (NewGWorld(&world, 32, &local, nullptr, nullptr, 0) != kErrNone) world = nullptr;
    if (world) {
        SetGWorld(world, nullptr);
        PortColours(kBlack, kWhite);
        EraseRect(&local);
        drawPictureFromPtr(data, size, &local, world);
    }
    SetGWorld(port, nullptr);
    PortColours(kBlack, kWhite);
    OpenCPicParams params{};
    params.srcRect = fitted;
    // Clears what the off-screen drawing may have left, so that the check further down concerns
    // the recording and not an earlier error.
    LMSetPWErr(kErrNone);
    PicHandle picture = OpenCPicture(&params);
    if (picture) {
        if (world) {
            CopyBits(GetGWorldPixMap(world), GetPortPixMap(port), &local, &fitted, kDitherCopyMode, nullptr);
        } else {
            drawPictureFromPtr(data, size, &fitted, port);
        }
        ClosePicture();
    }
    DisposeGWorld(world);
    SetGWorld(savedPort, savedDevice);
    if (!picture) return;
    if (PWError() != kErrNone) {
        KillPicture(picture);
        return;
    }
    // The replacement is complete by now, so the old one can go. Content of another type is not a
    // picture and must not be passed to KillPicture.
    if (old && oldType == kVYControlContentPictHandle) KillPicture(reinterpret_cast<PicHandle>(old));
    VYSetControlContent(well, kVYControlContentPictHandle, reinterpret_cast<Handle>(picture));
}

void VYParamFillImageWell(Rec* r, DialogRef dialog, SInt16 item) {
    if (!r || !r->themed || !r->description || !WellOf(dialog, item)) return;
    if (VYLockContainer(r->description) != kErrNone) return;
    const uint8_t* data = nullptr;
    Size size = 0;
    if (VYParamItemPicture(r, item, &data, &size)) {
        // The copy moves while the picture is recorded from it: recorded from a copy of its own.
        std::vector<uint8_t> bytes(data, data + size);
        VYUnlockContainer(r->description);
        DataToPictureControl(item, bytes.data(), static_cast<Size>(bytes.size()), dialog);
        return;
    }
    // An item without a usable picture leaves the well's present content as it is.
    VYUnlockContainer(r->description);
}

void VYParamDisposeImageWell(DialogRef dialog, SInt16 item) {
    VYControlHandle well = WellOf(dialog, item);
    SInt16 type = 0;
    Handle content = nullptr;
    if (!well || VYGetControlContent(well, &type, &content) != kErrNone || type != kVYControlContentPictHandle) return;
    KillPicture(reinterpret_cast<PicHandle>(content));
    // Clears the content as well, so the control does not keep a handle to the picture just
    // disposed of.
    VYSetControlContent(well, 0, nullptr);
}

VYStatus StorePictureFromFileIntoAtom(const FSSpec* file, PicHandle picture, DialogRef dialog, VYAtomContainer d,
                                      SInt16 item) {
    const VYAtom user = d ? VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr) : 0;
    // Without a 'user' atom there is nowhere to store, which counts as success. A picture passed
    // in belongs to this function from the call on, so it is disposed of here as on the normal
    // path.
    if (!user) {
        if (picture) KillPicture(picture);
        return kErrNone;
    }
    if (!picture) {
        GraphicsImportComponent importer = nullptr;
        VYStatus err = file ? GetGraphicsImporterForFile(file, &importer) : kErrParam;
        if (err == kErrNone) {
            const RGBColor none{0, 0, 0};
            GraphicsImportSetGraphicsMode(importer, kSrcCopyMode, &none);
            err = GraphicsImportGetAsPicture(importer, &picture);
        }
        CloseGraphicsImporter(importer);
        // The missing picture decides, not the status: a call that reports success without giving
        // a picture still ends as kErrParam.
        if (!picture) return err != kErrNone ? err : kErrParam;
    }
    const Size size = GetHandleSize(reinterpret_cast<Handle>(picture));
    // Locked because the call gets a bare pointer to the picture's bytes, and growing the atom may
    // move unlocked handles.
    HLock(reinterpret_cast<Handle>(picture));
    const VYStatus err = VYSetAtomData(d, user, static_cast<int32_t>(size), *picture);
    HUnlock(reinterpret_cast<Handle>(picture));
    KillPicture(picture);
    if (dialog) Redraw(dialog, item);
    return err;
}

namespace {

// The first top-level atom of the type in a file of atoms (8-byte headers: size with the header, type),
// its data read whole. kErrEOF when there is none, or when an atom's size is below a header or passes the
// file's end.
VYStatus ReadFileAtom(const FSSpec* file, OSType type, std::vector<uint8_t>* out) {
    SInt16 ref = 0;
    if (const VYStatus err = FSpOpenDF(file, 1, &ref)) return err;
    SInt32 eof = 0;
    VYStatus err = GetEOF(ref, &eof);
    SInt32 at = 0;
    while (err == kErrNone) {
        if (eof - at < 8) {
            err = kErrEOF;
            break;
        }
        uint8_t head[8];
        SInt32 n = 8;
        if ((err = SetFPos(ref, fsFromStart, at)) != kErrNone || (err = FSRead(ref, &n, head)) != kErrNone) break;
        const uint32_t size = LoadBE32(head);
        // The size counts the header, so anything below 8 is invalid, and a size of 0 would keep
        // the loop at the same place for ever. With 20 bytes left in the file, a size of 24 is
        // refused.
        if (size < 8 || size > static_cast<uint32_t>(eof - at)) {
            err = kErrEOF;
            break;
        }
        if (LoadBE32(head + 4) == type) {
            out->resize(size - 8);
            n = static_cast<SInt32>(size - 8);
            if (n > 0) err = FSRead(ref, &n, out->data());
            // A read that succeeds but returns fewer bytes than the atom claims is treated as a
            // truncated file. An atom of size 8 has no data and succeeds with an empty result.
            if (err == kErrNone && n != static_cast<SInt32>(size - 8)) err = kErrEOF;
            break;
        }
        at += static_cast<SInt32>(size);
    }
    FSClose(ref);
    return err;
}

}  // namespace

// Replaces the children of the item's 'user' atom with the matching atom and its tree, taken from
// the given container or, when that is null, from the file. A container passed in stays the
// caller's; one read from the file is disposed of here.
VYStatus StoreAtomsFromFileIntoAtom(const FSSpec* file, VYAtomContainer atoms, DialogRef dialog, VYAtomContainer d,
                                    SInt16 item, OSType fileAtomType) {
    VYAtom user = d ? VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr) : 0;
    if (!user) return kErrNone;
    VYAtomID id = 0;
    VYAtom parent = 0;
    VYParamItem p{};
    VYParamItemType type{};
    if (DialogItemToAtomIDAndParent(d, item, &id, &parent) != kErrNone ||
        VYFindParamItem(d, parent, id, &p) != kErrNone || VYReadParamItemType(d, p, &type) != kErrNone)
        return kErrParam;
    VYAtomContainer source = atoms, read = nullptr;
    if (!source) {
        if (!file) return kErrParam;
        std::vector<uint8_t> bytes;
        if (const VYStatus err = ReadFileAtom(file, fileAtomType, &bytes)) return err;
        if (const VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &read)) return err;
        source = read;
    }
    VYStatus err = kErrNone;
    // Looked up before anything is removed, so a source without the parameter's atom leaves the
    // item's old value in place.
    const VYAtom from = VYFindChildByID(source, 0, type.valueType, type.valueID, nullptr);
    if (!from) {
        err = kErrAtomNotFound;
    } else {
        // The 'user' atom's children become the parameter's atom with its tree.
        while (VYAtom child = VYFindChildByIndex(d, user, 0, 1, nullptr)) {
            if ((err = VYRemoveAtom(d, child)) != kErrNone) break;
            // Looked up again after each removal, because removing a child changes the container
            // and the earlier atom value may no longer name the same atom.
            user = VYFindChildByID(d, 0, kVYParamDialogUserAtom, item, nullptr);
        }
        if (err == kErrNone) err = CopyChildTree(source, from, d, user, true);
    }
    VYDisposeAtomContainer(read);
    if (dialog) Redraw(dialog, item);
    return err;
}

// ---- Drag and drop ----

namespace {

bool HasFlavor(DragRef drag, DragItemRef ref, FlavorType type) {
    FlavorFlags flags = 0;
    return GetFlavorFlags(drag, ref, type, &flags) == kErrNone;
}

// The file of an item's 'hfs ' flavour.
bool DraggedFile(DragRef drag, DragItemRef ref, HFSFlavor* file) {
    Size size = 0;
    if (GetFlavorDataSize(drag, ref, kDragFlavorTypeHFS, &size) != kErrNone ||
        size < static_cast<Size>(sizeof(HFSFlavor)))
        return false;  // too short to hold a file
    // Asks for exactly one structure even when the flavour is longer, so the copy can't pass the
    // end of *file.
    size = sizeof(HFSFlavor);
    return GetFlavorData(drag, ref, kDragFlavorTypeHFS, file, &size, 0) == kErrNone &&
           size == static_cast<Size>(sizeof(HFSFlavor));
}

bool ImporterFor(const FSSpec& file) {
    GraphicsImportComponent importer = nullptr;
    const bool found = GetGraphicsImporterForFile(&file, &importer) == kErrNone && importer;
    CloseGraphicsImporter(importer);
    return found;
}

// The dialog item under the drag's mouse among items 1 to the last parameter item (0: none).
SInt16 ItemUnderDrag(Rec* r, DragRef drag) {
    Point mouse{};
    GetDragMouse(drag, &mouse, nullptr);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // The drag gives the mouse in global coordinates and GlobalToLocal converts for the current
    // port, so the dialog's port is made current for the conversion.
    SetPortWindowPort(GetDialogWindow(r->dialog));
    GlobalToLocal(&mouse);
    SetPort(saved);
    // Goes from the last item down, so where boxes overlap the higher-numbered item wins.
    for (SInt16 item = r->lastItem; item >= 1; --item) {
        if (VYIsDialogItemHidden(r->dialog, item)) continue;
        const Rect box = ItemBox(r->dialog, item);
        if (PtInRect(mouse, &box)) return item;
    }
    return 0;
}

// An edit field takes text while it is enabled, and a picture item takes pictures or files an
// importer can read. An atom file has a single target, the item whose type matched when the drag
// entered the window.
bool IsTarget(Rec* r, SInt16 item) {
    if (item <= 0) return false;
    if (KindOf(r->dialog, item) == kDialogItemEditText && r->dragHasText &&
        !VYParamItemDisabled(r->dialog, r->description, item))
        return true;
    if (r->dragHasPicture && ItemIsImageWithFlags(r, item, 0, nullptr)) return true;
    return r->dragHasAtomFile && item == r->dragTargetItem;
}

void Unhighlight(Rec* r, DragRef drag) {
    if (r->dragHilited) HideDragHilite(drag);
    r->dragHilited = 0;
}

// The window's reference value is the record while a handler runs.
struct WithRecord {
    WindowRef window;
    RefConType saved;
    // Members are initialised in declaration order, so the old reference value is saved before the
    // body replaces it. The destructor puts it back on every way out of a handler.
    WithRecord(WindowRef w, Rec* r) : window(w), saved(GetWRefCon(w)) { SetWRefCon(w, reinterpret_cast<RefConType>(r)); }
    ~WithRecord() { SetWRefCon(window, saved); }
};

}  // namespace

VYStatus DefaultTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
    auto* r = static_cast<Rec*>(refCon);
    if (!r || !r->dialog || !drag) return kErrNone;
    WithRecord with(window, r);
    if (message == kDragTrackingEnterWindow) {
        // Clears what an earlier drag left in the record; the findings below are added up over the
        // items of this drag.
        r->dragAcceptable = r->dragHilited = r->dragHasText = r->dragHasPicture = r->dragHasAtomFile = 0;
        r->dragTargetItem = 0;
        UInt16 count = 0;
        CountDragItems(drag, &count);
        for (UInt16 i = 1; i <= count; ++i) {
            DragItemRef ref = 0;
            if (GetDragItemReferenceNumber(drag, i, &ref) != kErrNone) continue;
            bool acceptable = false;
            if (HasFlavor(drag, ref, kTextFlavor)) {
                r->dragHasText = 1;
                acceptable = acceptable || r->hasTextFields;
            }
            if (HasFlavor(drag, ref, kPictureFlavor)) {
                r->dragHasPicture = 1;
                acceptable = acceptable || r->hasPictureImages;
            }
            HFSFlavor file{};
            const bool hasFile = DraggedFile(drag, ref, &file);
            // The importer is tried just when no flavour has been accepted yet, which avoids
            // opening the file needlessly. A readable file then counts as a picture.
            if (!acceptable && hasFile && r->hasPictureImages && ImporterFor(file.fileSpec)) {
                r->dragHasPicture = 1;
                acceptable = true;
            }
            if (!acceptable && r->hasAtomImages) {
                // Each flavour's type (a file's own type for 'hfs ') against every atom image item's.
                UInt16 flavors = 0;
                CountDragItemFlavors(drag, ref, &flavors);
                for (UInt16 f = 1; f <= flavors && !acceptable; ++f) {
                    FlavorType t = 0;
                    if (GetFlavorType(drag, ref, f, &t) != kErrNone) continue;
                    if (t == kDragFlavorTypeHFS) {
                        if (!hasFile) continue;
                        t = file.fileType;
                    }
                    for (SInt16 item = static_cast<SInt16>(r->baseItemCount + 1); item <= r->lastItem; ++item) {
                        OSType accepted = 0;
                        // Finds the first atom image item accepting this type. The type 'none'
                        // marks an item that accepts nothing, so it is excluded even if a flavour
                        // carries that same code.
                        if (ItemIsImageWithFlags(r, item, 1, &accepted) && accepted == t && accepted != kNoType) {
                            r->dragHasAtomFile = 1;
                            r->dragTargetItem = item;
                            acceptable = true;
                            break;
                        }
                    }
                }
            }
            if (acceptable) r->dragAcceptable = 1;
        }
    } else if (message == kDragTrackingInWindow && r->dragAcceptable) {
        DragAttributes attributes = 0;
        GetDragAttributes(drag, &attributes);
        // No target is highlighted until the drag has left the window it started in. As a drop
        // needs a highlight, releasing the mouse before that stores nothing.
        if (attributes & kDragHasLeftSenderWindow) {
            const SInt16 item = ItemUnderDrag(r, drag);
            if (IsTarget(r, item)) {
                if (!r->dragHilited) {
                    if (RgnHandle rgn = NewRgn()) {
                        const Rect box = ItemBox(r->dialog, item);
                        RectRgn(rgn, &box);
                        ShowDragHilite(drag, rgn, KindOf(r->dialog, item) == kDialogItemEditText);
                        DisposeRgn(rgn);
                        // Set only once the highlight is really shown. If no region could be made
                        // it stays 0, and the receive handler would refuse the drop.
                        r->dragHilited = 1;
                    }
                }
            } else {
                Unhighlight(r, drag);
            }
        }
    } else if (message == kDragTrackingLeaveWindow) {
        Unhighlight(r, drag);
        // In-window messages are then ignored until the next enter message has examined the drag
        // again.
        r->dragAcceptable = 0;
    }
    return kErrNone;
}

VYStatus DefaultReceiveHandler(WindowRef window, void* refCon, DragRef drag) {
    auto* r = static_cast<Rec*>(refCon);
    if (!r || !r->dialog || !drag) return kErrDragNotAccepted;
    WithRecord with(window, r);
    // Read before Unhighlight clears it: the highlight is the sign that tracking found a target
    // here.
    const bool shown = r->dragHilited != 0;
    Unhighlight(r, drag);
    if (!shown) return kErrDragNotAccepted;
    DialogRef dialog = r->dialog;
    const SInt16 item = ItemUnderDrag(r, drag);
    if (item <= 0) return kErrNone;
    OSType accepted = 0;
    const bool text = KindOf(dialog, item) == kDialogItemEditText;
    const bool pictureItem = !text && ItemIsImageWithFlags(r, item, 0, nullptr);
    const bool atomItem = !text && !pictureItem && item == r->dragTargetItem && ItemIsImageWithFlags(r, item, 1, &accepted);
    if (!text && !pictureItem && !atomItem) return kErrNone;
    if (atomItem && accepted == kNoType) return kErrNone;
    // A field without the focus gets it with all of its text selected, so the drop replaces
    // everything. A field that already has the focus keeps its selection, and just that part is
    // replaced.
    if (text && GetDialogKeyboardFocusItem(dialog) != item) SelectDialogItemText(dialog, item, 0, 32767);
    bool stored = false;
    UInt16 count = 0;
    CountDragItems(drag, &count);
    for (UInt16 i = 1; i <= count; ++i) {
        DragItemRef ref = 0;
        if (GetDragItemReferenceNumber(drag, i, &ref) != kErrNone) continue;
        FlavorType flavor = 0;
        if (text) flavor = kTextFlavor;
        else if (pictureItem) flavor = HasFlavor(drag, ref, kPictureFlavor) ? kPictureFlavor : kDragFlavorTypeHFS;
        else flavor = HasFlavor(drag, ref, accepted) ? accepted : kDragFlavorTypeHFS;
        if (!HasFlavor(drag, ref, flavor)) continue;
        if (flavor == kDragFlavorTypeHFS) {
            HFSFlavor file{};
            if (!DraggedFile(drag, ref, &file)) continue;  // too short to hold a file: refused
            const VYStatus err = pictureItem
                                     ? StorePictureFromFileIntoAtom(&file.fileSpec, nullptr, dialog, r->description, item)
                                     : StoreAtomsFromFileIntoAtom(&file.fileSpec, nullptr, dialog, r->description, item,
                                                                  file.fileType);
            stored = stored || err == kErrNone;
            continue;
        }
        Size size = 0;
        if (GetFlavorDataSize(drag, ref, flavor, &size) != kErrNone || size < 0) continue;
        Handle data = NewHandle(size);
        if (!data) continue;
        Size got = size;
        if (GetFlavorData(drag, ref, flavor, size > 0 ? *data : nullptr, &got, 0) != kErrNone || got != size) {
            DisposeHandle(data);
            continue;
        }
        if (flavor == kTextFlavor) {
            // The dropped text replaces the focused field's selection.
            const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
            Str255 now{};
            VYGetDialogItemText(dialog, focus, now);
            SInt16 a = 0, b = 0;
            VYGetDialogItemSelection(dialog, focus, &a, &b);
            // Forces 0 <= a <= b <= text length, which keeps the three copy lengths below from
            // going negative or past the string.
            a = std::clamp<SInt16>(a, 0, now[0]);
            b = std::clamp<SInt16>(b, a, now[0]);
            Str255 next{};
            // A Pascal string holds 255 bytes, so the dropped text is cut to what fits beside the
            // text that is kept. For "hello" with 1 to 3 selected, 3 bytes stay and up to 252 fit;
            // dropping "WXYZ" gives "hWXYZlo", length 7, with the caret at 5.
            const size_t dropped = std::min<size_t>(static_cast<size_t>(size), 255 - (now[0] - (b - a)));
            std::memcpy(next + 1, now + 1, static_cast<size_t>(a));
            std::memcpy(next + 1 + a, *data, dropped);
            std::memcpy(next + 1 + a + dropped, now + 1 + b, static_cast<size_t>(now[0] - b));
            next[0] = static_cast<uint8_t>(now[0] - (b - a) + dropped);
            VYSetDialogItemText(dialog, focus, next);
            SelectDialogItemText(dialog, focus, static_cast<SInt16>(a + dropped), static_cast<SInt16>(a + dropped));
            SelectWindow(GetDialogWindow(dialog));
            DisposeHandle(data);
            stored = true;
        } else if (flavor == kPictureFlavor) {
            // The handle passes to the store function, which disposes of it, so there is no
            // DisposeHandle in this branch. The call stands left of the || so that it runs even
            // when an earlier item was already stored.
            stored = StorePictureFromFileIntoAtom(nullptr, reinterpret_cast<PicHandle>(data), dialog, r->description,
                                                  item) == kErrNone || stored;
        } else {
            // The data are an atom container of the accepted type.
            VYAtomContainer atoms = nullptr;
            if (VYNewAtomContainerFromBytes(*data, static_cast<size_t>(size), &atoms) == kErrNone)
                stored = StoreAtomsFromFileIntoAtom(nullptr, atoms, dialog, r->description, item, accepted) == kErrNone ||
                         stored;
            // The store function copies out of the container and does not dispose of it, so both
            // it and the flavour data are released here.
            VYDisposeAtomContainer(atoms);
            DisposeHandle(data);
        }
    }
    // Done once after all the dragged items, and just when at least one was stored, so a refused
    // drop does not redraw the preview.
    if (stored && r->previewItem > 0) {
        r->previewChanged = 1;
        const Rect box = ItemBox(dialog, r->previewItem);
        InvalWindowRect(GetDialogWindow(dialog), &box);
    }
    return kErrNone;
}

void VYParamInstallDragHandlers(Rec* r) {
    if (!r || !r->dialog || r->dragHandlersInstalled || !r->dragSupport) return;
    if (!r->hasTextFields && !r->hasPictureImages && !r->hasAtomImages) return;
    WindowRef window = GetDialogWindow(r->dialog);
    if (InstallTrackingHandler(DefaultTrackingHandler, window, r) != kErrNone) return;
    if (InstallReceiveHandler(DefaultReceiveHandler, window, r) != kErrNone) {
        // Both handlers are installed or neither: a tracking handler left alone would highlight
        // targets that could not receive the drop.
        RemoveTrackingHandler(DefaultTrackingHandler, window);
        return;
    }
    r->dragHandlersInstalled = 1;
}

// Must run while the dialog still exists, since the window is taken from it. Clearing the flag
// makes a second call do nothing and lets the handlers be installed again.
void VYParamRemoveDragHandlers(Rec* r) {
    if (!r || !r->dragHandlersInstalled || !r->dialog) return;
    WindowRef window = GetDialogWindow(r->dialog);
    RemoveTrackingHandler(DefaultTrackingHandler, window);
    RemoveReceiveHandler(DefaultReceiveHandler, window);
    r->dragHandlersInstalled = 0;
}
