// The size dialog's life (SCVideoConductSizeDialog): its resources, the working state, the source
// picture (the caller's, or a blue 640 x 480 one), the event procedure with its key filter, the preview
// drags, the matte colour, the three previews and the summary.
#include "compression/image/dialog/size/std_size_dialog.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compression/dialogutil/dialog_utils.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pictures.h"
#include "host/settings/settings.h"
#include "host/text/text_encodings.h"
#include "host/threads/time.h"

namespace stdimage::size {

namespace {

// Runs the modal dialog that sets a video frame's crop, scale and matte, and does the arithmetic
// that turns those settings into pixel sizes. The entry function unpacks the caller's record into
// a working state, ties that state to the window and enters a modal loop; the event procedure and
// the drawing procedures find the state again from there. The summary and the scale and matte
// previews take their sizes from ComputeSizes. The cropped world is built when a preview first
// needs it and kept until the fields are read back. The caller's record is written once item 1 has
// ended the dialog.
constexpr Fixed kHundredPercent = 0x00640000;
constexpr int32_t kDefaultSourceWidth = 640, kDefaultSourceHeight = 480;
constexpr SInt16 kSizeDialogFlags = 0x1F, kSizeSheetFlags = 0x3F;
constexpr VYStatus kErrNoSizeDialog = kErrResNotFound;  // -192
constexpr uint32_t kDragTicks = 2;
constexpr int kMostDragEvents = 100000;
constexpr UInt32 kPickerFlags = 0xD;
constexpr SInt32 kModernPicker = 0xFF;  // 'cpkr' above this: the colour picker

// The stored record's unit slots by measurement (the scale's two are stored height first).
constexpr int kStoredUnitSlot[kMeasurements] = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9};

// The percentage is a 16.16 Fixed, so 25 % is 0x00190000; divided by 100 % it gives the fraction
// 0x4000, and of a base of 640 that leaves 160. The product is taken in 64 bits because a fraction
// times a large base does not fit in 32. The shift drops the part below a whole pixel.
int32_t PercentOf(int32_t percent, int32_t base) {
    const Fixed fraction = FixDiv(percent, kHundredPercent);
    return static_cast<int32_t>((static_cast<int64_t>(fraction) * base) >> 16);
}

// Units other than kUnitsPixels count as a percentage of `base`, even a unit of 0 from a stored
// record. What `base` is depends on the step, so the caller must pass the side that the
// measurement refers to.
int32_t InPixels(const SizeSettings& s, int m, int32_t base) {
    return s.units[static_cast<size_t>(m)] == kUnitsPixels ? s.values[static_cast<size_t>(m)]
                                                           : PercentOf(s.values[static_cast<size_t>(m)], base);
}

int16_t Width(const Rect& r) {
    return static_cast<int16_t>(r.right - r.left);
}
int16_t Height(const Rect& r) {
    return static_cast<int16_t>(r.bottom - r.top);
}

// Null until the entry function has set the window's reference constant, which is why the drawing
// procedures test the result before they use it.
StdCSizeDialogState* StateOf(DialogRef dialog) {
    return reinterpret_cast<StdCSizeDialogState*>(GetWRefCon(GetDialogWindow(dialog)));
}

Rect ItemBox(DialogRef dialog, int16_t item) {
    Rect box{};
    CDU_GetItemBox(dialog, item, &box);
    return box;
}

// A picture of the rectangle painted in the classic blue.
PicHandle BluePicture() {
    // Rect lists top, left, bottom, right, hence the height before the width. The recording is
    // made with an offscreen world as the port, so nothing shows on the screen, and the former
    // port and device come back before the world goes. The caller owns the picture, which is null
    // when the world or the recording could not be made.
    const Rect bounds{0, 0, kDefaultSourceHeight, kDefaultSourceWidth};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone || !world) return nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    const OpenCPicParams params{bounds, 0, 0, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    const RGBColor blue{0, 0, 0xFFFF}, black{0, 0, 0};
    RGBForeColor(&blue);
    PaintRect(&bounds);
    RGBForeColor(&black);
    if (picture) ClosePicture();
    SetGWorld(port, device);
    DisposeGWorld(world);
    return picture;
}

// Does nothing while a world exists, so a change of crop shows only after CopyValuesIntoSettings
// has discarded the old one. On failure croppedWorld stays null, and the scale and matte previews
// then leave their erased item blank.
void CreateCroppedPreview(StdCSizeDialogState* s) {
    if (s->croppedWorld) return;
    const SizeResult r = ComputeSizes(s->settings, s->sourceWidth, s->sourceHeight);
    // A crop that takes the whole source leaves nothing to draw, and a side above 0x7FFF would not
    // survive the narrowing to the 16-bit sides of a Rect.
    if (r.croppedWidth <= 0 || r.croppedHeight <= 0 || r.croppedWidth > 0x7FFF || r.croppedHeight > 0x7FFF) return;
    const Rect bounds{0, 0, static_cast<int16_t>(r.croppedHeight), static_cast<int16_t>(r.croppedWidth)};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, kGWorldUseTempMem) != kErrNone || !world) return;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    // The whole source is drawn shifted up and left by the crop, so that the first kept pixel
    // lands on 0,0 and the world's bounds cut the rest. With a 640 x 480 source, left 10 and top
    // 20, the rectangle is top -20, left -10, bottom 460, right 630.
    const Rect whole{static_cast<int16_t>(-r.crop.top), static_cast<int16_t>(-r.crop.left),
                     static_cast<int16_t>(s->sourceHeight - r.crop.top),
                     static_cast<int16_t>(s->sourceWidth - r.crop.left)};
    DrawPicture(s->sourcePicture, &whole);
    SetGWorld(port, device);
    s->croppedWorld = world;
}

// The cropped frame into a rectangle of the current port.
void DrawCropped(const StdCSizeDialogState* s, const Rect& r) {
    // Needs a cropped world, which callers check first, and the destination already set as the
    // current port. CopyBits stretches the world's full bounds into `r`, so scaling is done here
    // and not when the world is made.
    PixMapHandle pm = GetGWorldPixMap(s->croppedWorld);
    Rect bounds{};
    GetPortBounds(s->croppedWorld, &bounds);
    CGrafPtr port = nullptr;
    GetPort(&port);
    LockPixels(pm);
    CopyBits(pm, GetPortPixMap(port), &bounds, &r, kSrcCopyMode, nullptr);
}

// The rectangle fitted into the item, or at full size from the item's corner moved by the drag.
Rect Placed(const StdCSizeDialogState* s, int32_t width, int32_t height, const Rect& item) {
    // A side of at least 1 keeps the rectangle from being empty before it is fitted. During a drag
    // the offset is subtracted, so a positive dragOffsetH moves the picture to the left.
    Rect r{0, 0, static_cast<int16_t>(std::max(1, height)), static_cast<int16_t>(std::max(1, width))};
    if (s->dragging) {
        OffsetRect(&r, static_cast<int16_t>(item.left - s->dragOffsetH), static_cast<int16_t>(item.top - s->dragOffsetV));
    } else {
        ScaleRectangleWithAspect(&r, &item);
    }
    return r;
}

// Sets up the window's port for one preview and puts back port and clip afterwards. The clip
// matters most in a drag, when the picture is drawn at full size and would otherwise spill over
// the neighbouring items. The item is erased first, so a `draw` that returns early leaves it
// empty.
void WithItemClip(DialogRef dialog, const Rect& item, void (*draw)(StdCSizeDialogState*, const Rect&),
                  StdCSizeDialogState* s) {
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    CGrafPtr port = GetDialogPort(dialog);
    RgnHandle clip = NewRgn();
    if (clip) GetPortClipRegion(port, clip);
    ClipRect(&item);
    EraseRect(&item);
    draw(s, item);
    if (clip) SetPortClipRegion(port, clip);
    DisposeRgn(clip);
    SetPort(saved);
}

// A band of the crop preview washed out: painted twice in the blend mode at 50 %, white then black.
void Wash(const Rect& band) {
    // A crop of 0 on a side makes an empty band, which is skipped. Otherwise each component v,
    // taken from 0 to 1, becomes v/2 + 1/2 under the white and then v/4 + 1/4 under the black:
    // black turns to a quarter grey and white to a half. Corners cut from two sides lie in two
    // bands and are washed twice.
    if (band.right <= band.left || band.bottom <= band.top) return;
    const RGBColor half{0x7FFF, 0x7FFF, 0x7FFF}, white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    RGBColor fore{};
    GetForeColor(&fore);
    OpColor(&half);
    PenMode(kBlendMode);
    RGBForeColor(&white);
    PaintRect(&band);
    RGBForeColor(&black);
    PaintRect(&band);
    // Ends the blend mode, so that later painting in this port covers again instead of mixing.
    PenNormal();
    RGBForeColor(&fore);
}

// A measurement in pixels of the source as displayed at the shown size.
int32_t Displayed(const SizeSettings& s, int m, int32_t sourceSide, int32_t shownSide) {
    // A percentage can be taken directly of the shown side. A pixel count must shrink with the
    // picture: 40 pixels of a 640 wide source shown 160 wide gives a ratio of 0x4000 and a result
    // of 10. Equal sides, as in a drag at full size, need no scaling, and a source side of 0 would
    // have no ratio.
    if (s.units[static_cast<size_t>(m)] != kUnitsPixels) return PercentOf(s.values[static_cast<size_t>(m)], shownSide);
    const int32_t v = s.values[static_cast<size_t>(m)];
    if (sourceSide == shownSide || sourceSide == 0) return v;
    return FixMul(FixRatio(shownSide, sourceSide), v << 16) >> 16;
}

// Shows the whole source, not the cropped world, since what is cut away must stay visible under
// the wash. The four distances are measured inward from the edges of the placed rectangle, so they
// follow it both when fitted and when dragged.
void DrawCrop(StdCSizeDialogState* s, const Rect& item) {
    const Rect r = Placed(s, s->sourceWidth, s->sourceHeight, item);
    DrawPicture(s->sourcePicture, &r);
    const int w = Width(r), h = Height(r);
    const int left = Displayed(s->settings, kCropLeft, s->sourceWidth, w);
    const int top = Displayed(s->settings, kCropTop, s->sourceHeight, h);
    const int right = Displayed(s->settings, kCropRight, s->sourceWidth, w);
    const int bottom = Displayed(s->settings, kCropBottom, s->sourceHeight, h);
    auto cut = [](int v) { return static_cast<int16_t>(v); };
    Wash(Rect{r.top, r.left, cut(r.top + top), r.right});
    Wash(Rect{cut(r.bottom - bottom), r.left, r.bottom, r.right});
    Wash(Rect{r.top, r.left, r.bottom, cut(r.left + left)});
    Wash(Rect{r.top, cut(r.right - right), r.bottom, r.right});
}

void DrawScale(StdCSizeDialogState* s, const Rect& item) {
    CreateCroppedPreview(s);
    if (!s->croppedWorld) return;
    const SizeResult sz = ComputeSizes(s->settings, s->sourceWidth, s->sourceHeight);
    const Rect r = Placed(s, sz.scaledWidth, sz.scaledHeight, item);
    DrawCropped(s, r);
}

// Works out two rectangles, `outer` for the complete result and `image` for the scaled picture
// inside it, then paints the matte colour between them and copies the picture in.
void DrawMatte(StdCSizeDialogState* s, const Rect& item) {
    CreateCroppedPreview(s);
    if (!s->croppedWorld) return;
    const SizeResult sz = ComputeSizes(s->settings, s->sourceWidth, s->sourceHeight);
    Rect outer{0, 0, static_cast<int16_t>(sz.resultHeight), static_cast<int16_t>(sz.resultWidth)};
    Rect image{};
    if (!s->dragging) {
        const Rect full = outer;
        ScaleRectangleWithAspect(&outer, &item);
        // The mattes shrink by the same ratio as the result. For a 640 x 480 image with 80 pixels
        // left and right and 60 above and below, the result is 800 x 600; fitted to 200 x 150 the
        // ratio is 0.25, so the image is inset by 20 and 15 and measures 160 x 120.
        const Fixed fx = FixRatio(Width(outer), std::max<int32_t>(1, Width(full)));
        const Fixed fy = FixRatio(Height(outer), std::max<int32_t>(1, Height(full)));
        image = Rect{static_cast<int16_t>(outer.top + (FixMul(fy, sz.matteTop << 16) >> 16)),
                     static_cast<int16_t>(outer.left + (FixMul(fx, sz.matteLeft << 16) >> 16)),
                     static_cast<int16_t>(outer.bottom - (FixMul(fy, sz.matteBottom << 16) >> 16)),
                     static_cast<int16_t>(outer.right - (FixMul(fx, sz.matteRight << 16) >> 16))};
        // A negative right or bottom matte would carry the image's edge past the outer rectangle;
        // it is held at that rectangle's edge.
        image.right = std::min(image.right, outer.right);
        image.bottom = std::min(image.bottom, outer.bottom);
    } else {
        // The outer rectangle is moved back by the left and top matte, which puts the image's own
        // corner at the item's corner less the drag offset. That is where Placed puts it in the
        // scale preview, so one offset shows the same part of the picture in both.
        const int dh = item.left - sz.matteLeft - s->dragOffsetH, dv = item.top - sz.matteTop - s->dragOffsetV;
        OffsetRect(&outer, static_cast<int16_t>(dh), static_cast<int16_t>(dv));
        image = Rect{static_cast<int16_t>(outer.top + sz.matteTop), static_cast<int16_t>(outer.left + sz.matteLeft),
                     static_cast<int16_t>(outer.top + sz.matteTop + sz.scaledHeight),
                     static_cast<int16_t>(outer.left + sz.matteLeft + sz.scaledWidth)};
    }
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&s->settings.matteColor);
    // The upper and lower strips take the full width and the side strips just the image's height,
    // so no area is painted twice. Strips of no width or height are passed over below.
    const Rect strips[] = {{outer.top, outer.left, image.top, outer.right},
                           {image.bottom, outer.left, outer.bottom, outer.right},
                           {image.top, outer.left, image.bottom, image.left},
                           {image.top, image.right, image.bottom, outer.right}};
    for (const Rect& b : strips)
        if (b.right > b.left && b.bottom > b.top) PaintRect(&b);
    RGBForeColor(&fore);
    DrawCropped(s, image);
}

}  // namespace

void SizePreviewUserItem(DialogRef dialog, SInt16 item) {
    StdCSizeDialogState* s = StateOf(dialog);
    if (!s) return;
    const Rect box = ItemBox(dialog, item);
    // Item numbers arrive as absolute, while the constants are relative to itemBase. An item that
    // is neither the crop nor the scale preview is drawn as the matte preview.
    const int16_t relative = static_cast<int16_t>(item - s->itemBase);
    if (relative == kCropPreview) WithItemClip(dialog, box, DrawCrop, s);
    else if (relative == kScalePreview) WithItemClip(dialog, box, DrawScale, s);
    else WithItemClip(dialog, box, DrawMatte, s);
}

namespace {

void SummaryItem(DialogRef dialog, SInt16 item) {
    StdCSizeDialogState* s = StateOf(dialog);
    if (!s) return;
    Str255 text{}, result{};
    GetComponentIndString(s->instance->self, text, kSizeStrings, s->hasSourcePicture ? 2 : 1);
    // The key is a Pascal string of length 2, a caret and one digit: index 0 makes ^0, which is
    // replaced by the number's decimal text.
    auto put = [](StringPtr t, int index, int32_t v) {
        Str255 number{};
        NumToString(v, number);
        const uint8_t key[] = {2, '^', static_cast<uint8_t>('0' + index)};
        ZeroStringSub(t, key, number);
    };
    if (s->hasSourcePicture) {
        put(text, 0, s->sourceWidth);
        put(text, 1, s->sourceHeight);
    }
    // Both strings use ^0 and ^1, so the source sizes are put in before the result text is joined
    // on; with the order reversed they would fill the result's placeholders too.
    const SizeResult r = ComputeSizes(s->settings, s->sourceWidth, s->sourceHeight);
    GetComponentIndString(s->instance->self, result, kSizeStrings, 3);
    put(result, 0, r.resultWidth);
    put(result, 1, r.resultHeight);
    // A Pascal string holds 255 bytes at most, so the result text is cut to the room left after
    // the first part.
    const size_t room = 255u - text[0];
    const size_t n = std::min<size_t>(result[0], room);
    std::memcpy(text + 1 + text[0], result + 1, n);
    text[0] = static_cast<uint8_t>(text[0] + n);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    const Rect box = ItemBox(dialog, item);
    EraseRect(&box);
    VYDrawThemeTextBox(text, kThemeSmallSystemFont, 1, true, &box, 0, false);
    SetPort(saved);
}

// True when the key may go into a value field.
bool KeyPasses(StdCSizeDialogState* s, int16_t item, const EventRecord* e) {
    const auto c = static_cast<uint8_t>(e->message & 0xFF);
    const auto code = static_cast<uint8_t>(e->message >> 8 & 0xFF);
    Str255 text{};
    CDU_GetItemString(s->dialog, item, text);
    // The character is appended to a copy of the field's text because its kind can depend on the
    // bytes before it in a multi-byte script. A byte that begins or continues such a character
    // passes at once, as it can't be judged until the character is complete.
    if (text[0] < 255) text[++text[0]] = c;
    const auto last = static_cast<SInt16>(text[0] - 1);
    const SInt16 byteType = CharacterByteType(text + 1, last, kVYCurrentScript);
    if (byteType == kVYFirstByte || byteType == kVYMiddleByte) return true;
    // Leaving a field by Tab takes over the typed values, which also invalidates the previews and
    // the summary.
    if (c == '\t') {
        CopyValuesIntoSettings(s);
        return true;
    }
    for (uint8_t pass : {3, 8, 0x1B, 0x7F, 0x0D})
        if (c == pass) return true;
    // These keys are told by their key code, since the character test below would judge them by
    // the character they carry.
    if (code == 0x63 || code == 0x73 || code == 0x74 || (code >= 0x76 && code <= 0x7E)) return true;
    const SInt16 type = CharacterType(text + 1, last, kVYCurrentScript);
    // The script tables class digits as a kind of punctuation, so a digit passes as kVYPunctNumber
    // and a letter is refused. Ordinary punctuation passes except the minus sign, which can
    // therefore not be typed into a field.
    if ((type & kVYCharTypeMask) != kVYCharPunctuation) return false;
    const SInt16 cls = type & kVYCharClassMask;
    return cls == kVYPunctNumber || (cls == kVYPunctNormal && c != '-');
}

// Holds the event loop until the button is released, with the preview at full size meanwhile. The
// offset is kept in the state, so the next drag begins where this one ended, in whichever preview
// it takes place.
void Drag(StdCSizeDialogState* s, int16_t item, Point start) {
    s->dragging = 1;
    const Rect box = ItemBox(s->dialog, item);
    InvalWindowRect(GetDialogWindow(s->dialog), &box);
    SizePreviewUserItem(s->dialog, item);
    Point last = start;
    UInt32 next = TickCount();
    // Other kinds of event are not asked for and stay queued until the drag is over.
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
    for (int n = 0; n < kMostDragEvents; ++n) {
        EventRecord e{};
        if (!EventAvail(mask, &e)) break;
        GetNextEvent(mask, &e);
        // Limits redrawing to one per kDragTicks ticks. The movement since the last position is
        // subtracted from the offset: 10 pixels to the right lowers dragOffsetH by 10, and Placed
        // then puts the picture 10 pixels further right.
        if (TickCount() >= next && (e.where.h != 0 || e.where.v != 0)) {
            Point at = e.where;
            GlobalToLocal(&at);
            if (at.h != last.h || at.v != last.v) {
                s->dragOffsetH = static_cast<int16_t>(s->dragOffsetH - (at.h - last.h));
                s->dragOffsetV = static_cast<int16_t>(s->dragOffsetV - (at.v - last.v));
                last = at;
                SizePreviewUserItem(s->dialog, item);
            }
            next = TickCount() + kDragTicks;
        }
        if (e.what == kMouseUp) break;
    }
    s->dragging = 0;
    SizePreviewUserItem(s->dialog, item);
}

// Cancelling either picker leaves the colour as it was. The new colour goes straight into the
// settings, because CopyValuesIntoSettings reads fields and units but no colour. The cropped world
// can stay, as it holds no matte.
void ChooseMatteColour(StdCSizeDialogState* s) {
    SInt32 version = 0;
    if (Gestalt(FourCC("cpkr"), &version) == kErrNone && version > kModernPicker) {
        ColorPickerInfo info{};
        info.theColor = s->settings.matteColor;
        info.flags = kPickerFlags;
        info.placeWhere = 1;
        if (PickColor(&info) == kErrNone && info.newColorChosen) s->settings.matteColor = info.theColor;
    } else {
        RGBColor chosen{};
        const uint8_t empty[1] = {0};
        if (GetColor(Point{0, 0}, empty, &s->settings.matteColor, &chosen)) s->settings.matteColor = chosen;
    }
    MatteColorUserItem(s->dialog, Abs(s, kSwatchItem));
    SizePreviewUserItem(s->dialog, Abs(s, kMattePreview));
}

// The standard filter sees the event first, then the key test, then DialogSelect, each only if the
// one before did not handle it. An item reported by the filter is acted on below just like one
// that was hit.
void StdCompressionSizeEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto* s = static_cast<StdCSizeDialogState*>(refCon);
    if (!s || !event) return;
    SInt16 item = 0;
    bool handled = VYStdDialogFilterProc(s->dialog, event, &item, 0);
    if (!handled && (event->what == kKeyDown || event->what == kAutoKey)) {
        const SInt16 focus = GetDialogKeyboardFocusItem(s->dialog);
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(s->dialog, focus, &c);
        if (focus > 0 && !VYIsDialogItemDisabled(s->dialog, focus) && (!c || IsControlActive(c)) &&
            !KeyPasses(s, focus, event)) {
            // Marking the event as handled keeps the refused key from DialogSelect, so it never
            // gets into the field.
            SysBeep(1);
            handled = true;
        }
    }
    if (!handled && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        item = DialogSelect(event, &hitDialog, &hit) && hitDialog == s->dialog && hit > 0 ? hit : 0;
    }
    if (item > 0) {
        const int16_t relative = static_cast<int16_t>(item - s->itemBase);
        if (item == 1) {
            s->dialogResult = 1;
        } else if (item == 2) {
            s->dialogResult = 2;
        } else if (relative == kPresetItem) {
            ActivatePreset(s, false);
            // A preset can enable or disable the fields, and SelectPanel selects the first field's
            // text only while its control is active, so the current panel is selected anew.
            SelectPanel(s, CDU_GetItemValue(s->dialog, Abs(s, kPanelItem)));
        } else if (relative == kPanelItem) {
            SelectPanel(s, CDU_GetItemValue(s->dialog, item));
        } else if (relative == kSwatchItem) {
            ChooseMatteColour(s);
        } else if (relative == kCropPreview || relative == kScalePreview || relative == kMattePreview) {
            if (event->what == kMouseDown) {
                Point at = event->where;
                GlobalToLocal(&at);
                Drag(s, item, at);
            }
        } else {
            // The units pop-up is the item after its field. A hit in a field itself matches
            // nothing here; its text is read on Tab, a change of units or preset, and at the end
            // with item 1.
            for (int m = 0; m < kMeasurements; ++m)
                if (relative == kValueItem[m] + 1) ChangeTypes(s, m);
        }
    }
    if (s->dialogResult != 0 && result) *result = s->dialogResult;
}

}  // namespace

SizeSettings DefaultSizeSettings() {
    SizeSettings s{};
    // A zeroed unit is neither of the two unit constants, so pixels are filled in before the scale
    // is set to percent. The matte colour stays black from the zeroed record.
    s.units.fill(kUnitsPixels);
    s.units[kScaleWidth] = s.units[kScaleHeight] = kUnitsPercent;
    s.values[kScaleWidth] = s.values[kScaleHeight] = kHundredPercent;
    return s;
}

SizeSettings SizeSettingsFromStored(const SCVideoSizeSettings& stored) {
    SizeSettings s{};
    // The record holds ten 32-bit units from byte 0, ten 32-bit values from byte 40 and three
    // 16-bit colour components from byte 80, all big-endian. Only the units use the slot table:
    // the scale width has its unit in slot 5, at byte 20, but its value in table order, at byte
    // 56.
    for (int m = 0; m < kMeasurements; ++m) {
        s.units[static_cast<size_t>(m)] = static_cast<int32_t>(LoadBE32(stored.bytes + 4 * kStoredUnitSlot[m]));
        s.values[static_cast<size_t>(m)] = static_cast<int32_t>(LoadBE32(stored.bytes + 40 + 4 * m));
    }
    s.matteColor = RGBColor{LoadBE16(stored.bytes + 80), LoadBE16(stored.bytes + 82), LoadBE16(stored.bytes + 84)};
    return s;
}

void SizeSettingsToStored(const SizeSettings& s, SCVideoSizeSettings* stored) {
    for (int m = 0; m < kMeasurements; ++m) {
        StoreBE32(stored->bytes + 4 * kStoredUnitSlot[m], static_cast<uint32_t>(s.units[static_cast<size_t>(m)]));
        StoreBE32(stored->bytes + 40 + 4 * m, static_cast<uint32_t>(s.values[static_cast<size_t>(m)]));
    }
    StoreBE16(stored->bytes + 80, s.matteColor.red);
    StoreBE16(stored->bytes + 82, s.matteColor.green);
    StoreBE16(stored->bytes + 84, s.matteColor.blue);
}

// Each step takes its percentages of the step before, so the order matters. For a width of 640, a
// left crop of 25 % is 160 and leaves 480; a scale of 50 % makes 240; a left matte of 12.5 % is
// 30; a right matte of 12.5 % is taken of 270 and gives 33, for a result of 303. The scaled sides
// are at least 1, while the cropped sides can be 0 or negative if the crops are too large.
SizeResult ComputeSizes(const SizeSettings& s, int32_t sourceWidth, int32_t sourceHeight) {
    SizeResult r{};
    const int32_t left = InPixels(s, kCropLeft, sourceWidth), right = InPixels(s, kCropRight, sourceWidth);
    const int32_t top = InPixels(s, kCropTop, sourceHeight), bottom = InPixels(s, kCropBottom, sourceHeight);
    r.crop = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                  static_cast<int16_t>(right)};
    r.croppedWidth = sourceWidth - left - right;
    r.croppedHeight = sourceHeight - top - bottom;
    r.scaledWidth = std::max(1, InPixels(s, kScaleWidth, r.croppedWidth));
    r.scaledHeight = std::max(1, InPixels(s, kScaleHeight, r.croppedHeight));
    r.matteLeft = InPixels(s, kMatteLeft, r.scaledWidth);
    r.matteTop = InPixels(s, kMatteTop, r.scaledHeight);
    r.matteRight = InPixels(s, kMatteRight, r.scaledWidth + r.matteLeft);
    r.matteBottom = InPixels(s, kMatteBottom, r.scaledHeight + r.matteTop);
    r.resultWidth = r.scaledWidth + r.matteLeft + r.matteRight;
    r.resultHeight = r.scaledHeight + r.matteTop + r.matteBottom;
    return r;
}

// Blocks until the dialog ends. The caller's record changes only when item 1 ended it; otherwise
// the answer is kErrUserCanceled or the error that kept the dialog from opening.
VYStatus StdCVideoConductSizeDialog(StdCGlobals* g, SCVideoSizeSettings* settings, PicHandle sourcePicture) {
    if (!settings) return kErrParam;
    const SInt16 firstResFile = CurResFile();
    VYStatus err = kErrNone;
    const SInt16 shared = VYStartUsingSharedResourceFile(&err);
    if (shared == kResFileNotOpened && err != kErrNone) return err;
    const SInt16 own = OpenComponentResFile(g->self);
    // Every return from here on must go through this, so that the opened resource files are closed
    // and the caller's current one is put back.
    auto giveBack = [&] {
        if (own != kResFileNotOpened) CloseComponentResFile(own);
        if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
        UseResFile(firstResFile);
    };
    if (own == kResFileNotOpened) {
        giveBack();
        return kErrResNotFound;
    }
    if (shared != kResFileNotOpened) UseResFile(shared);
    UseResFile(own);
    SizeSettings working = SizeSettingsFromStored(*settings);
    // A scale width of 0 marks a record that was not filled in; all its settings are replaced by
    // the defaults, not just the scale.
    if (working.values[kScaleWidth] == 0) working = DefaultSizeSettings();
    auto* s = new (std::nothrow) StdCSizeDialogState{};
    if (!s) {
        giveBack();
        return kErrMemFull;
    }
    const SInt16 flags = VYIsSheet(&g->sheetInfo) ? kSizeSheetFlags : kSizeDialogFlags;
    s->dialog = VYGetNewDialog(kSizeDialogID, nullptr, kFirstWindowOfClass, flags);
    if (!s->dialog) {
        delete s;
        giveBack();
        return kErrNoSizeDialog;
    }
    s->settings = working;
    s->itemBase = kItemBase;
    s->instance = g;
    // Must come before anything is drawn, since the item procedures reach the state through the
    // window.
    SetWRefCon(GetDialogWindow(s->dialog), reinterpret_cast<RefConType>(s));
    VYMenuHandle menus[] = {GetMenu(kPresetMenuID), GetMenu(kPanelMenuID), GetMenu(kUnitsMenuID)};
    for (VYMenuHandle m : menus)
        if (m) InsertMenu(m, -1);
    for (int16_t item = 1; item <= CountDITL(s->dialog); ++item) {
        VYControlHandle c = nullptr;
        uint8_t kind = 0;
        VYGetDialogItem(s->dialog, item, &kind, nullptr, nullptr);
        if ((kind & ~kDialogItemDisabled) != kDialogItemPopUp || GetDialogItemAsControl(s->dialog, item, &c) != kErrNone)
            continue;
        // The value is read before the pop-up gets the shared menu and set again after, so the
        // exchange doesn't alter the choice.
        const SInt16 value = GetControlValue(c);
        if (VYMenuHandle m = GetMenuHandle(GetControlPopupMenuID(c))) SetControlPopupMenuHandle(c, m);
        SetControlValue(c, value);
    }
    for (int16_t relative : {kCropPreview, kScalePreview, kMattePreview})
        CDU_SetUserItem(s->dialog, Abs(s, relative), SizePreviewUserItem);
    CDU_SetUserItem(s->dialog, Abs(s, kSummaryItem), SummaryItem);
    CDU_SetUserItem(s->dialog, Abs(s, kSwatchItem), MatteColorUserItem);
    Rect frame{};
    // A caller's picture too short for its header has no frame: the dialog uses its own source.
    if (sourcePicture && *sourcePicture && VYGetPictureFrame(sourcePicture, &frame) && Width(frame) > 0 &&
        Height(frame) > 0) {
        // hasSourcePicture also records ownership: a caller's picture is left alone at the end,
        // while the dialog's own is killed.
        s->sourcePicture = sourcePicture;
        s->hasSourcePicture = 1;
        s->sourceWidth = Width(frame);
        s->sourceHeight = Height(frame);
    } else {
        s->sourcePicture = BluePicture();
        s->sourceWidth = kDefaultSourceWidth;
        s->sourceHeight = kDefaultSourceHeight;
    }
    ActivatePreset(s, true);
    CDU_SetItemValue(s->dialog, Abs(s, kPanelItem), 2);
    SelectPanel(s, 2);
    VYInstallDialogEventHandlers(s->dialog, StdCompressionSizeEventProc, s, 0);
    VYShowSheetWindow(GetDialogWindow(s->dialog), &g->sheetInfo);
    RunAppModalLoopForWindow(GetDialogWindow(s->dialog));
    const bool ok = s->dialogResult == 1;
    if (ok) {
        // Reads the fields once more, so a number typed without a following Tab counts too. This
        // has to happen before the dialog is closed, while its items still exist.
        CopyValuesIntoSettings(s);
        SizeSettingsToStored(s->settings, settings);
    }
    VYHideSheetWindow(GetDialogWindow(s->dialog), &g->sheetInfo);
    // Several pop-ups share one units menu. They let go of their menus before the dialog closes,
    // so that each menu is disposed of exactly once, by the loop further down.
    for (int16_t item = 1; item <= CountDITL(s->dialog); ++item) {
        VYControlHandle c = nullptr;
        if (GetDialogItemAsControl(s->dialog, item, &c) == kErrNone && GetControlPopupMenuHandle(c))
            SetControlPopupMenuHandle(c, nullptr);
    }
    VYCloseDialog(s->dialog);
    for (VYMenuHandle m : menus)
        if (m) {
            DeleteMenu(GetMenuID(m));
            DisposeMenu(m);
        }
    if (!s->hasSourcePicture && s->sourcePicture) KillPicture(s->sourcePicture);
    DisposeGWorld(s->croppedWorld);
    // The state goes after the dialog, because the window and its event handler refer to it until
    // then.
    delete s;
    giveBack();
    return ok ? kErrNone : kErrUserCanceled;
}

}  // namespace stdimage::size
