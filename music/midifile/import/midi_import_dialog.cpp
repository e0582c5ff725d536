/*
 * Edits a private copy of the caller's choices in a modal dialog and hands it back only on OK.
 * Filter turns keys into item numbers, the loop turns item numbers into changes of State, and
 * Refresh writes the whole state to the controls, whose values are never read back. The two
 * drawing procedures serve the items that have no control, and they put back the port they found.
 * The component's resource file has to be open before the dialog is made and is closed after it.
 */
#include "music/midifile/import/midi_import_dialog.h"

#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/user_cancel.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/threads/time.h"

namespace smf {

namespace {

constexpr int kMostRounds = 10000;  // a responder that never ends the dialog cancels it
constexpr UInt32 kFlashTicks = 7;
// Dimmed: the host takes only 255 as inactive (254 would leave the item clickable).
constexpr SInt16 kDimmed = 255;

// The port's whole clip again after drawing clipped.
void OpenClip(DialogRef dialog) {
    Rect all{};
    GetPortBounds(GetWindowPort(GetDialogWindow(dialog)), &all);
    ClipRect(&all);
}

// A grey group box: the item's frame with the item before it (its title) clipped out, in the three
// rectangles around the title that the box holds.
void DrawGrayBox(DialogRef dialog, SInt16 item) {
    Rect box{}, title{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr) != kErrNone) return;
    if (VYGetDialogItem(dialog, static_cast<SInt16>(item - 1), nullptr, &title, nullptr) != kErrNone) {
        VYDrawGrayDialogBox(dialog, item);
        return;
    }
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    // For item 11, with the box at 40-114 down and 14-298 across and the title at 34-48 and 22-62,
    // the pieces are 14-22 and 62-298 across at full height, and 48-114 down under the title. The
    // whole frame is drawn each time and the clip keeps it off the title's text.
    const Rect pieces[] = {{box.top, box.left, box.bottom, title.left},
                           {box.top, title.right, box.bottom, box.right},
                           {title.bottom, title.left, box.bottom, title.right}};
    for (const Rect& r : pieces) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        ClipRect(&r);
        VYDrawGrayDialogBox(dialog, item);
    }
    // A clip left at the last piece would cut off whatever is drawn in this window next.
    OpenClip(dialog);
    SetPort(saved);
}

// A black line along the top of the item's box.
void DrawBlackLine(DialogRef dialog, SInt16 item) {
    Rect box{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr) != kErrNone) return;
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    RGBColor fore{};
    GetForeColor(&fore);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    MoveTo(box.left, box.top);
    // The pen marks the pixel to the right of its position, so stopping at right - 1 keeps the
    // line inside the box: 14-298 paints 14 to 297.
    LineTo(static_cast<int16_t>(box.right - 1), box.top);
    RGBForeColor(&fore);
    SetPort(saved);
}

VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

// Presses a button as a click would show it: hilited for 7 ticks.
void Flash(DialogRef dialog, SInt16 item) {
    VYControlHandle c = Control(dialog, item);
    if (!c) return;
    HiliteControl(c, kControlButtonPart);
    UInt32 final = 0;
    Delay(kFlashTicks, &final);
    HiliteControl(c, 0);
}

// The host's standard filter has first say. Returning true makes ModalDialog return with *itemHit
// as the item that was hit.
Boolean Filter(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (event->what != kKeyDown && event->what != kAutoKey) return false;
    // Keys count only while this dialog is the front window.
    if (FrontWindow() != GetDialogWindow(dialog)) return false;
    const char c = static_cast<char>(event->message & 0xFF);
    const bool command = (event->modifiers & kCmdKeyModifier) != 0;
    SInt16 item = 0;
    if (c == '\r' || c == 0x03)
        item = kMIDIDialogOK;
    else if (c == 0x1B || (command && c == '.'))
        item = kMIDIDialogCancel;
    if (!item) return false;
    Flash(dialog, item);
    *itemHit = item;
    return true;
}

struct State {
    DialogRef dialog;
    bool karaokeText;
    MIDIImportDialogChoices c;

    void Refresh() const {
        SetControlValue(Control(dialog, kMIDIDialogPlain), c.plain ? 1 : 0);
        SetControlValue(Control(dialog, kMIDIDialogLeadIn), c.leadIn ? 1 : 0);
        SetControlValue(Control(dialog, kMIDIDialogLeadOut), c.leadOut ? 1 : 0);
        SetControlValue(Control(dialog, kMIDIDialogLyrics), c.lyrics ? 1 : 0);
        for (SInt16 item : {kMIDIDialogLyrics, kMIDIDialogTextSettings})
            HiliteControl(Control(dialog, item), karaokeText ? 0 : kDimmed);
    }
};

}  // namespace

VYStatus RunMIDIImportDialog(ComponentInstance self, bool karaokeText, MIDIImportDialogChoices* choices,
                             MIDITextSettingsProc textSettings, void* refCon) {
    if (!choices) return kErrParam;
    // Opening the component's file changes the current resource file, so the old one is noted here
    // and put back once the dialog is done.
    const SInt16 savedFile = CurResFile();
    const SInt16 file = OpenComponentResFile(self);
    if (file == kResFileNotOpened) return -1;
    DialogRef dialog = VYGetNewDialog(kMIDIImportDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 0);
    if (!dialog) {
        CloseComponentResFile(file);
        UseResFile(savedFile);
        return kErrMemFull;
    }
    VYSetDialogItemUserProc(dialog, kMIDIDialogLine, DrawBlackLine);
    VYSetDialogItemUserProc(dialog, kMIDIDialogTuneBox, DrawGrayBox);
    VYSetDialogItemUserProc(dialog, kMIDIDialogKaraokeBox, DrawGrayBox);
    State s{dialog, karaokeText, *choices};
    s.Refresh();
    ShowWindow(GetDialogWindow(dialog));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(Filter, &item);
        // In round 10000 anything but OK becomes Cancel, so the loop ends even if neither button
        // is ever hit.
        if (round + 1 >= kMostRounds && item != kMIDIDialogOK) item = kMIDIDialogCancel;
        if (item == kMIDIDialogOK || item == kMIDIDialogCancel) break;
        switch (item) {
            case kMIDIDialogPlain: s.c.plain = !s.c.plain; break;
            case kMIDIDialogLeadIn: s.c.leadIn = !s.c.leadIn; break;
            case kMIDIDialogLeadOut: s.c.leadOut = !s.c.leadOut; break;
            case kMIDIDialogLyrics:
                // Tested here as well as dimmed in Refresh, so a hit on the item changes nothing
                // outside a karaoke import.
                if (s.karaokeText) s.c.lyrics = !s.c.lyrics;
                break;
            case kMIDIDialogTextSettings:
                if (s.karaokeText && textSettings) textSettings(refCon);
                break;
            default: break;
        }
        s.Refresh();
    }
    if (item == kMIDIDialogOK) *choices = s.c;
    VYCloseDialog(dialog);
    CloseComponentResFile(file);
    UseResFile(savedFile);
    return item == kMIDIDialogOK ? kErrNone : kErrUserCanceled;
}

}  // namespace smf
