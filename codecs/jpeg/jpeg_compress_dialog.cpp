// The JPEG compressor's settings dialog: field count and order for Motion-JPEG, the 'rtpj' mode for
// JFIF and Motion-JPEG A. Working copies change with every click; OK stores them, Cancel leaves
// the instance as it was.
#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/jpeg/jpeg_compressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace {

// RequestSettings answers its dialog at most this many rounds; a responder that never ends it cancels.
constexpr int kMostRounds = 10000;

// Item numbers of the dialog, shared by all three layouts. They must match the dialog resources,
// because Set and Click address controls by number.
enum Item : SInt16 {
    kOK = 1,
    kCancel = 2,
    kOneField = 4,
    kTwoFields = 5,
    kTopFirst = 7,
    kBottomFirst = 8,
    kRTPOn = 9,
    kRTPNoMarkers = 10,
};

// The choices being edited. `mode` has the values of rtpjMode: 0 is off, 1 on, and 2 on without
// restart markers.
struct Working {
    UInt8 fieldCount, topFirst, mode;
};

// Gives the standard filter the first chance at an event, then the caller's own filter, which
// JPEG_CRequestSettings stored in the window's reference value.
Boolean settingsFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    const auto callers = reinterpret_cast<ModalFilterProcPtr>(GetWRefCon(GetDialogWindow(dialog)));
    return callers ? callers(dialog, event, itemHit) : false;
}

// An item that the dialog lacks is skipped silently. A highlight value of 255 shows the control as
// inactive.
void Set(DialogRef dialog, SInt16 item, bool on, bool active = true) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return;
    SetControlValue(c, on ? 1 : 0);
    HiliteControl(c, active ? 0 : 255);
}

// Sets every control of the type from the working copy, so Click only has to change values.
// Motion-JPEG A shows both groups; field order is active only with two fields.
void Refresh(DialogRef dialog, OSType type, const Working& w) {
    if (type != FourCC("jpeg")) {
        Set(dialog, kOneField, w.fieldCount == 1);
        Set(dialog, kTwoFields, w.fieldCount == 2);
        Set(dialog, kTopFirst, w.topFirst != 0, w.fieldCount == 2);
        Set(dialog, kBottomFirst, w.topFirst == 0, w.fieldCount == 2);
    }
    if (type == FourCC("jpeg") || type == FourCC("mjpa")) {
        Set(dialog, kRTPOn, w.mode != 0);
        Set(dialog, kRTPNoMarkers, w.mode == 2, w.mode != 0);
    }
}

// Applies one click and keeps the choices compatible: mode 2 goes with a single field, and turning
// the mode on selects one field and clears top field first.
void Click(SInt16 item, Working* w) {
    switch (item) {
        case kOneField:
            w->fieldCount = 1;
            break;
        case kTwoFields:
            w->fieldCount = 2;
            // Two fields rule out mode 2, so it falls back to mode 1.
            if (w->mode == 2) w->mode = 1;
            break;
        case kTopFirst:
            w->topFirst = 1;
            w->mode = 0;
            break;
        case kBottomFirst:
            w->topFirst = 0;
            break;
        case kRTPOn:
            if (w->mode == 0) {
                w->mode = 1;
                w->fieldCount = 1;
                w->topFirst = 0;
            } else {
                w->mode = 0;
            }
            break;
        case kRTPNoMarkers:
            // With the mode off, neither branch applies and the click does nothing.
            if (w->mode == 1) {
                w->mode = 2;
                w->fieldCount = 1;
            } else if (w->mode == 2) {
                w->mode = 1;
            }
            break;
        default:
            break;
    }
}

}  // namespace

VYStatus JPEG_CRequestSettings(JPEGDGlobals* g, Handle settings, Rect*,
                                      ModalFilterProcPtr filterProc) {
    const OSType type = g->codecSubtype;
    const SInt16 id = type == FourCC("jpeg")   ? kJPEGSettingsDialogJPEG
                      : type == FourCC("mjpa") ? kJPEGSettingsDialogMJPA
                                               : kJPEGSettingsDialogOther;
    Working w{g->enc.fieldCount, g->enc.topFieldFirst, g->enc.rtpjMode};
    // Settings passed in replace the instance's values as the starting point, but only in the
    // working copy.
    if (settings != nullptr && GetHandleSize(settings) > 10)
        (void)extractSettings(g, settings, &w.fieldCount, &w.topFirst, &w.mode, false);
    // The current resource file is restored on both ways out, since opening the component's file
    // may change it.
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(g->self);
    DialogRef dialog = VYGetNewDialog(id, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (dialog == nullptr) {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
        return kErrMemFull;
    }
    // Must be set before ModalDialog runs, because settingsFilterProc reads it for events the
    // standard filter leaves.
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(filterProc));
    Refresh(dialog, type, w);
    ShowWindow(GetDialogWindow(dialog));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(settingsFilterProc, &item);
        // In the last allowed round anything but OK turns into Cancel.
        if (round + 1 >= kMostRounds && item != kOK) item = kCancel;
        if (item == kOK || item == kCancel) break;
        Click(item, &w);
        Refresh(dialog, type, w);
    }
    VYStatus err = kErrNone;
    if (item == kOK) {
        // A JFIF instance has no field controls, so its field values are left alone.
        if (type != FourCC("jpeg")) {
            g->enc.fieldCount = w.fieldCount;
            g->enc.topFieldFirst = w.topFirst;
        }
        if (type == FourCC("jpeg") || type == FourCC("mjpa")) g->enc.rtpjMode = w.mode;
        // Runs after the new values are stored, so the handle receives the choices just made.
        if (settings != nullptr) err = JPEG_CGetSettings(g, settings);
    }
    VYCloseDialog(dialog);
    if (file != kResFileNotOpened) CloseComponentResFile(file);
    UseResFile(saved);
    return err;
}
