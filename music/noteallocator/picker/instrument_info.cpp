/*
 * Runs a modal dialog that draws a picture and up to three texts in the boxes of its items.
 * ShowInstrumentInfo keeps the state in an InfoDialog on its stack and publishes it through the
 * thread-local tShown, because the drawing procedure and the event filter are handed little more
 * than the dialog and must find the rest there. What gets drawn is also recorded in tDrawing,
 * which LastInstrumentInfoDrawing exposes. ShowInstrumentInfo puts the previous tShown back before
 * it closes the dialog.
 */
#include "music/noteallocator/picker/instrument_info.h"

#include <cstring>

#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "music/noteallocator/picker/picker_resources.h"

namespace music::picker {

namespace {

constexpr SInt16 kOKItem = 1;
constexpr SInt16 kPictureItem = 2;
constexpr SInt16 kFirstTextItem = 3;
constexpr int kMostRounds = 100000;  // a filter that never ends the dialog is cut off
constexpr SInt16 kInfoTextSize = 9;

// The pointers are borrowed: nothing here disposes the picture or copies the texts, so the caller
// must keep them alive until ShowInstrumentInfo returns.
struct InfoDialog {
    DialogRef dialog = nullptr;
    PicHandle picture = nullptr;
    ConstStringPtr texts[3] = {};
    ModalFilterProcPtr clientFilter = nullptr;
};
thread_local InfoDialog* tShown = nullptr;
thread_local InstrumentInfoDrawing tDrawing;

// A rectangle narrower than twice by comes out with its sides crossed; FitInstrumentPicture
// answers such a box with an empty rectangle.
Rect Inset(Rect r, int by) {
    r.top = static_cast<int16_t>(r.top + by);
    r.left = static_cast<int16_t>(r.left + by);
    r.bottom = static_cast<int16_t>(r.bottom - by);
    r.right = static_cast<int16_t>(r.right - by);
    return r;
}

// The item's box (a group box: a frame around the item's rectangle).
void DrawBox(const Rect& item) {
    const RGBColor black = {0, 0, 0};
    RGBForeColor(&black);
    PenNormal();
    FrameRect(&item);
}

void DrawInfoItem(DialogRef dialog, SInt16 item) {
    InfoDialog* d = tShown;
    if (!d || d->dialog != dialog) return;
    Rect box{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr) != kErrNone) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(GetDialogPort(dialog));
    if (item == kPictureItem) {
        Rect frame{};
        // With no picture, or no readable frame, the box is not drawn either, so the item stays
        // blank.
        if (d->picture && *d->picture && VYGetPictureFrame(d->picture, &frame)) {
            const Rect dst = FitInstrumentPicture(frame, Inset(box, 5));
            DrawBox(box);
            DrawPicture(d->picture, &dst);
            tDrawing.picture = true;
            tDrawing.pictureRect = dst;
        }
    } else {
        // Items 3, 4 and 5 give k 0, 1 and 2. The index is not checked, so this procedure may be
        // installed on items 2 to 5 only.
        const int k = item - kFirstTextItem;
        ConstStringPtr text = d->texts[k];
        // The texts are Pascal strings: text[0] is the length and the characters start at text +
        // 1. An empty one draws no box.
        if (text && text[0] > 0) {
            DrawBox(box);
            const Rect inner = Inset(box, 4);
            TextFont(kVYApplFont);
            TextSize(kInfoTextSize);
            TextFace(0);
            TETextBox(text + 1, text[0], &inner, kVYTEJustLeft);
            tDrawing.text[k] = true;
            tDrawing.texts[k].assign(reinterpret_cast<const char*>(text + 1), text[0]);
            tDrawing.textBoxes[k] = inner;
        }
    }
    // Counted at the last text item whether or not it has a text, so one pass over the items adds
    // one.
    if (item == kFirstTextItem + 2) ++tDrawing.draws;
    SetPort(saved);
}

// Return or Enter ends the dialog as OK; other keys do nothing; clicks go on to the dialog manager,
// where any item hit ends it.
Boolean InfoFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    InfoDialog* d = tShown;
    if (d && d->clientFilter && DragDialogByTitle(dialog, event)) {
        *itemHit = 0;
        return true;
    }
    // The client's filter comes before the key handling below, so it can take Return or Enter for
    // itself.
    if (d && d->clientFilter && event->what != kNullEvent && event->what != kUpdateEvt) {
        if (d->clientFilter(dialog, event, itemHit)) return true;
    }
    if (event->what == kKeyDown || event->what == kAutoKey) {
        const char c = static_cast<char>(event->message & 0xFF);
        *itemHit = (c == '\r' || c == 0x03) ? kOKItem : 0;
        return true;
    }
    return false;
}

}  // namespace

bool DragDialogByTitle(DialogRef dialog, EventRecord* event) {
    if (event->what != kMouseDown) return false;
    WindowRef window = nullptr;
    if (FindWindow(event->where, &window) != kInDrag || window == nullptr || window != GetDialogWindow(dialog))
        return false;
    Rect desk{};
    // The gray region's bounds limit how far the window can be dragged.
    if (RgnHandle gray = GetGrayRgn()) {
        GetRegionBounds(gray, &desk);
        DisposeRgn(gray);
    }
    DragWindow(window, event->where, &desk);
    event->what = kNullEvent;
    return true;
}

// Example: a frame 200 wide and 100 high in a box of 90 by 90. 200 * 90 >= 100 * 90, so the width
// limits: w = 90, h = 100 * 90 / 200 = 45, and the picture starts (90 - 45) / 2 = 22 below the
// box's top. A smaller picture is centred at its own size.
Rect FitInstrumentPicture(const Rect& frame, const Rect& box) {
    const int32_t pw = frame.right - frame.left, ph = frame.bottom - frame.top;
    const int32_t bw = box.right - box.left, bh = box.bottom - box.top;
    if (pw <= 0 || ph <= 0 || bw <= 0 || bh <= 0) return Rect{box.top, box.left, box.top, box.left};
    int32_t w = pw, h = ph;
    if (pw > bw || ph > bh) {
        if (pw * bh >= ph * bw) {  // the width limits
            w = bw;
            h = ph * bw / pw;
        } else {
            h = bh;
            w = pw * bh / ph;
        }
    }
    const int32_t left = box.left + (bw - w) / 2, top = box.top + (bh - h) / 2;
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + h),
                static_cast<int16_t>(left + w)};
}

// The reference is to this thread's record, which the next dialog on the thread resets.
const InstrumentInfoDrawing& LastInstrumentInfoDrawing() {
    return tDrawing;
}

VYStatus ShowInstrumentInfo(ComponentInstance self, PicHandle picture, ConstStringPtr text1,
                            ConstStringPtr text2, ConstStringPtr text3, ConstStringPtr title,
                            ModalFilterProcPtr filter, RefConType refCon) {
    if (!VYUserInterfaceAllowed()) return kVYMusicDialogNotAllowed;
    const SInt16 savedFile = CurResFile();
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    const SInt16 file = OpenComponentResFile(self);
    if (file == kResFileNotOpened) return -1;
    InfoDialog d;
    d.picture = picture;
    d.texts[0] = text1;
    d.texts[1] = text2;
    d.texts[2] = text3;
    d.clientFilter = filter;
    d.dialog =
        VYGetNewDialog(filter ? picker_resources::kInfoDialogWithFilterID : picker_resources::kInfoDialogID,
                       nullptr, reinterpret_cast<WindowRef>(-1), 0);
    if (!d.dialog) {
        CloseComponentResFile(file);
        UseResFile(savedFile);
        return -1;
    }
    // The previous dialog's state is kept so that a dialog opened from within another gives it
    // back afterwards.
    InfoDialog* outer = tShown;
    tShown = &d;
    tDrawing = InstrumentInfoDrawing{};
    WindowRef window = GetDialogWindow(d.dialog);
    if (title) SetWTitle(window, title);
    SetWRefCon(window, refCon);
    // Installed while the window is not yet shown, so the first update already finds the
    // procedure.
    for (SInt16 item = kPictureItem; item <= kFirstTextItem + 2; ++item)
        VYSetDialogItemUserProc(d.dialog, item, DrawInfoItem);
    ShowWindow(window);
    SInt16 item = 0;
    // ModalDialog also returns for events the filter swallowed, with item 0; the loop goes on
    // until a real item is hit.
    for (int round = 0; round < kMostRounds && item == 0; ++round)
        ModalDialog(InfoFilter, &item);
    // Once tShown no longer points to d, a draw request arriving during the close finds no
    // matching dialog and does nothing.
    tShown = outer;
    VYCloseDialog(d.dialog);
    CloseComponentResFile(file);
    UseResFile(savedFile);
    SetPort(savedPort);
    return kErrNone;
}

}  // namespace music::picker
