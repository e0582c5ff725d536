// Events and item hits of the standard compression dialog and the capture panel (SCEvent, SCItem): the
// client's filter, keyboard shortcuts, the quality slider and its temporal mode, the preview's cursors,
// panning and zooming, the typing filter, Return, Escape and Tab, and the actions of each item.
#include <algorithm>
#include <cstring>

#include "compression/image/dialog/std_dialog_internal.h"
#include "host/bedrock/bkbundle.h"
#include "host/text/port_text.h"
#include "host/bedrock/text_utils.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace stdimage {

using namespace dialog;

namespace {

constexpr uint16_t kCmd = 0x0100, kShift = 0x0200, kOption = 0x0800;
constexpr int kMostPanTicks = 60 * 60;  // one minute of a held button
// Upper bound to which SpatialChanged clamps the temporal quality: 1024, the same value that
// Command-4 asks for as 4 * 256.
constexpr CodecQ kMostQuality = 0x400;

// The left and top edges count as inside, the right and bottom ones do not, so two boxes that
// share an edge never both claim a point and an empty box holds none.
bool Inside(const Rect& r, Point p) {
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

// The box starts zeroed, so if the call leaves it unwritten the result is an empty box, which
// Inside rejects for every point.
Rect ItemBox(DialogRef d, int16_t item) {
    Rect r{};
    VYGetDialogItem(d, item, nullptr, &r, nullptr);
    return r;
}

// The item under a local point (shown items only), 0 for none.
int16_t ItemAt(DialogRef d, Point p) {
    // Item numbers start at 1, which leaves 0 free to mean no item. Where boxes overlap, the
    // lowest number wins.
    for (int16_t k = 1; k <= CountDITL(d); ++k) {
        const Rect r = ItemBox(d, k);
        // The left edge alone tells hidden from shown: a box that starts beyond kVYHiddenItemEdge
        // is passed over before its area is tested.
        if (r.left <= kVYHiddenItemEdge && Inside(r, p)) return k;
    }
    return 0;
}

// Index 0 is used for panning, 1 for zooming in, 2 for zooming out and 3 where no further zoom
// step exists. With an empty slot the cursor simply stays as it was.
void SetCursorFrom(StdCGlobals* g, int index) {
    Handle c = g->cursors[index];
    if (c && *c) SetCursor(reinterpret_cast<const Cursor*>(*c));
}

bool PreviewShown(const StdCGlobals* g) {
    return g->previewData || g->previewReady;
}

// False once a pan has moved destRect so far that a strip of the preview is left without image;
// Pan uses this to decide whether a rebuild is due.
bool CoversPreview(const StdCGlobals* g) {
    return g->destRect.top <= g->previewRect.top && g->destRect.left <= g->previewRect.left &&
           g->destRect.bottom >= g->previewRect.bottom && g->destRect.right >= g->previewRect.right;
}

// The rectangle's fields are 16 bits wide, so the int sums are narrowed here; both sides move by
// the same amount and the size is kept.
void OffsetR(Rect* r, int dh, int dv) {
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right + dh);
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom + dv);
}

// Puts the visible part in the middle of the world again and makes the test image anew.
void Recentre(StdCGlobals* g) {
    // Both distances are taken before any rectangle moves, since visibleRect is itself changed
    // below. With a world 400 wide, a preview 200 wide and visibleRect.left at 150, dh is 100 -
    // 150 = -50.
    const int dh = (g->worldWidth - g->previewWidth) / 2 - g->visibleRect.left;
    const int dv = (g->worldHeight - g->previewHeight) / 2 - g->visibleRect.top;
    // The image and the visible part move together, so the same piece of the image stays in view;
    // destRect moves the opposite way. In the example visibleRect.left becomes 100 and
    // destRect.left grows by 50.
    OffsetR(&g->imageRect, dh, dv);
    OffsetR(&g->visibleRect, dh, dv);
    OffsetR(&g->destRect, -dh, -dv);
    // The scaling is brought in line with the moved rectangles before the test image is made from
    // them, and the preview is discarded last so that it is drawn from the new image.
    ForceScaleAroundCrop(g);
    CreateTestImage(g);
    DiscardPreview(g);
}

void Pan(StdCGlobals* g, Point start) {
    // An axis takes part only when the image is larger than the preview along it; if neither is,
    // there is nothing to drag and the call ends before tracking starts.
    const int iw = g->imageRect.right - g->imageRect.left, ih = g->imageRect.bottom - g->imageRect.top;
    const bool moveH = iw > g->previewWidth, moveV = ih > g->previewHeight;
    if (!moveH && !moveV) return;
    Point last = start;
    int total = 0;
    UInt32 lastMove = TickCount();
    // Tracking ends when the button is released or after kMostPanTicks rounds, so a button that is
    // never reported as up cannot hold the dialog for good.
    for (int n = 0; n < kMostPanTicks && StillDown(); ++n) {
        // Waiting one tick per round paces the loop, and it is what makes the round count above
        // stand for time.
        Delay(1, nullptr);
        // The held mouse follows the moves waiting in the queue (a script's drags).
        EventRecord e{};
        if (EventAvail(EventMaskOf(kNullEvent), &e)) GetNextEvent(EventMaskOf(kNullEvent), &e);
        Point now{};
        GetMouse(&now);
        int dh = moveH ? now.h - last.h : 0, dv = moveV ? now.v - last.v : 0;
        last = now;
        // Never past the image: the movement is cut by the overshoot.
        dh = std::clamp(-dh, g->imageRect.left - g->visibleRect.left, g->imageRect.right - g->visibleRect.right);
        dv = std::clamp(-dv, g->imageRect.top - g->visibleRect.top, g->imageRect.bottom - g->visibleRect.bottom);
        if (dh != 0 || dv != 0) {
            // The visible part moves against the mouse while the drawn image follows it. Dragging
            // 10 to the right gives -10, so visibleRect goes left by 10 and destRect right by 10;
            // if the image has only 6 left on that side, both move by 6.
            OffsetR(&g->visibleRect, dh, dv);
            OffsetR(&g->destRect, -dh, -dv);
            // Zeroing the time removes any wait before the next preview attempt, which StdCEvent
            // holds back until the tick count has passed it.
            g->nextPreviewTicks = 0;
            DrawTestImage(g);
            total += std::abs(dh) + std::abs(dv);
            lastMove = TickCount();
        } else if (TickCount() - lastMove > 5 && !CoversPreview(g) && total != 0) {
            // Reached while the button is still down, once the mouse has rested for more than 5
            // ticks with part of the preview bare. The slow rebuild thus waits for a pause instead
            // of running at each small move.
            SetThemeCursor(kThemeWatchCursor);
            Recentre(g);
            SetCursorFrom(g, 0);
            // Clearing the total keeps the resting mouse from starting the rebuild again; it takes
            // new movement to make another one due.
            total = 0;
        }
    }
    // A release before the pause was long enough would leave the bare strip, so the rebuild is
    // made up for here. A click without movement leaves total at 0 and costs nothing.
    if (total != 0 && !CoversPreview(g)) Recentre(g);
}

void Zoom(StdCGlobals* g, Point p, bool out) {
    // At least 1, because both sizes are divisors below.
    const int iw = std::max(1, g->imageRect.right - g->imageRect.left);
    const int ih = std::max(1, g->imageRect.bottom - g->imageRect.top);
    const int fw = g->testImageFrame.right - g->testImageFrame.left;
    const int fh = g->testImageFrame.bottom - g->testImageFrame.top;
    // Turns the clicked point into an offset in test image units, while the rectangles still
    // describe the old zoom step. With an image drawn 200 wide for a frame 800 wide, a click 50
    // from the image's left edge gives 50 * 800 / 200 = 200. Point takes its vertical part first.
    const Point centre{static_cast<int16_t>((p.v - g->previewRect.top + g->visibleRect.top - g->imageRect.top) * fh / ih),
                       static_cast<int16_t>((p.h - g->previewRect.left + g->visibleRect.left - g->imageRect.left) * fw / iw)};
    if (!out) {
        // Steps run from 1, the closest, to zoomCount, the widest. Zooming in lowers the index, so
        // at step 1 it beeps and leaves everything as it was.
        if (g->zoomIndex < 2) {
            SysBeep(1);
            return;
        }
        --g->zoomIndex;
    } else {
        if (g->zoomIndex >= g->zoomCount) {
            SysBeep(1);
            return;
        }
        ++g->zoomIndex;
    }
    SetThemeCursor(kThemeWatchCursor);
    // The old world goes first and both pointers are cleared with it, since the pixel map belongs
    // to the world and would otherwise dangle until CreateTestImage has run.
    DisposeGWorld(g->testWorld);
    g->testWorld = nullptr;
    g->testPixMap = nullptr;
    // Needs the new zoomIndex set above, and must come before CreateTestImage, which builds on the
    // rectangles worked out here.
    SCZoomRects(g, centre);
    CreateTestImage(g);
    // Set before DiscardPreview, because that call also draws the preview anew.
    g->previewNeedsErase = 1;
    DiscardPreview(g);
}

// Switches the one slider between the two qualities. The flag it sets decides which quality later
// drags and Command-digit keys change, so label, flag and control value have to change together.
void SetSliderMode(StdCGlobals* g, bool temporal) {
    DialogRef d = g->dialog;
    const int16_t label = At(g, kItemSliderLabel);
    Rect r = ItemBox(d, label);
    // The old label is erased through its old box; after the box is fitted to the new text, a
    // longer old label could leave its tail on screen.
    EraseRect(&r);
    Str255 text{};
    DialogString(g, g->channel ? (temporal ? kStrPanelTemporalLabel : kStrPanelSpatialLabel)
                               : (temporal ? kStrTemporalLabel : kStrSpatialLabel),
                 text);
    r.right = static_cast<int16_t>(r.left + StringWidth(text) + 2);
    uint8_t kind = 0;
    // The kind is read back so that setting the new box does not change what sort of item the
    // label is.
    VYGetDialogItem(d, label, &kind, nullptr, nullptr);
    VYSetDialogItem(d, label, kind, &r);
    if (!g->channel) DrawGrayBox(d, At(g, kItemSliderFrame));
    vySetItemText(d, label, text);
    g->sliderShowsTemporal = temporal;
    SetControlValue(g->qualitySlider, static_cast<SInt16>(temporal ? g->curTemporal.temporalQuality
                                                                    : g->curSpatial.spatialQuality));
}

// Spatial quality from the slider: the remembered temporal quality follows it.
void SpatialChanged(StdCGlobals* g, CodecQ before) {
    // Callers run AdjustQuality first, so this compares the quality that was really kept. A drag
    // that ends on the old value leaves the remembered ones alone.
    if (g->curSpatial.spatialQuality == before) return;
    g->savedSpatialQuality = g->curSpatial.spatialQuality;
    if (g->keyFramesAvailable && g->keyFramesOn) {
        // With key frames on, the temporal quality moves by the same distance: spatial 512 to 768
        // takes 400 to 656. The signed 64-bit sum lets a downward move pass below zero before it
        // is clamped: spatial 512 to 256 takes 100 to -156, kept as 0.
        const int64_t moved = int64_t{g->savedTemporalQuality} + int64_t{g->curSpatial.spatialQuality} - before;
        g->savedTemporalQuality = static_cast<CodecQ>(std::clamp<int64_t>(moved, 0, kMostQuality));
    } else {
        // Without key frames in use the temporal quality has no distance of its own to keep and
        // simply equals the spatial one.
        g->savedTemporalQuality = g->curSpatial.spatialQuality;
    }
    // AdjustQuality works on the current values, so the remembered temporal quality is copied
    // there first and stays available if the current one gets changed.
    g->curTemporal.temporalQuality = g->savedTemporalQuality;
    AdjustQuality(g);
}

// Focus moves of Tab: into the key-frame or data-rate field, which turns its box on.
void TabFrom(StdCGlobals* g, int16_t focus) {
    // The frame rate field is the default target, so Tab returns there from the last field, from
    // any other item, and when no further field is available.
    int16_t to = kItemFrameRate;
    // Tries to move on to the data rate field: turns its box on and refreshes the items before the
    // focus goes there, or reports false and changes nothing.
    auto dataRate = [&]() {
        if (g->dataRateAvailable) {
            g->dataRateOn = 1;
            AdjustFrameDiff(g);
            return true;
        }
        return false;
    };
    if (focus == At(g, kItemFrameRate)) {
        // Key frames come before data rate. If key frames are unavailable but data rate is, Tab
        // goes straight from the frame rate to the data rate; if neither is, the frame rate field
        // is selected again.
        if (g->keyFramesAvailable) {
            g->keyFramesOn = 1;
            AdjustFrameDiff(g);
            to = kItemKeyFrameRate;
        } else if (dataRate()) {
            to = kItemDataRateText;
        }
    } else if (focus == At(g, kItemKeyFrameRate)) {
        if (dataRate()) to = kItemDataRateText;
    }
    // The range 0 to 32000 takes in the whole text, so typing replaces it.
    SelectDialogItemText(g->dialog, At(g, to), 0, 32000);
}

}  // namespace

// Passes one event through stages in a fixed order, any of which may end the call. The event
// counts as handled until a branch clears the flag, which leaves it to the dialog's usual
// treatment. A handled event may still report itemHit 0. The dialog used is the one in g, not the
// argument.
VYStatus StdCEvent(StdCGlobals* g, SGChannel, DialogRef, int16_t, EventRecord* event, int16_t* itemHit,
                   Boolean* handled) {
    DialogRef d = g->dialog;
    if (!d || !event || !itemHit || !handled) return kErrParam;
    WindowRef w = GetDialogWindow(d);
    // For the length of the call the window's reference value is g and its port is the current
    // one. Both old values are kept here and put back by finish, so every return from here on has
    // to go through finish.
    const RefConType savedRefCon = GetWRefCon(w);
    SetWRefCon(w, reinterpret_cast<RefConType>(g));
    CGrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    SetPortWindowPort(w);
    *handled = true;
    *itemHit = 0;
    // Without a channel this is the dialog on its own; with one it is the capture panel, which
    // gets neither the standard filter nor the Return and Escape keys handled here.
    const bool standAlone = g->channel == nullptr;
    auto finish = [&]() {
        SetPort(savedPort);
        SetWRefCon(w, savedRefCon);
        return kErrNone;
    };
    // 2, 3: the client's filter, then the standard one; a failed preview is retried.
    if (g->extended.filterProc && g->extended.filterProc(d, event, itemHit)) return finish();
    if (standAlone) {
        if (VYStdDialogFilterProc(d, event, itemHit, 0)) return finish();
        // The retry skips update events, needs a compressor and a test world, and waits until the
        // tick count has passed nextPreviewTicks, so an attempt that keeps failing is not repeated
        // at every event.
        if (event->what != kUpdateEvt && g->curSpatial.codecType && !g->previewData && !g->previewReady &&
            g->testWorld && TickCount() > g->nextPreviewTicks)
            DrawTestImage(g);
    }
    // 4: the compressor's items see the event first.
    if (g->codecItemsBase != 0) {
        // A local flag is used so that a compressor that declines the event does not clear the
        // caller's handled value.
        Boolean its = false;
        ImageCodecDITLEvent(g->codecItemsInstance, d, static_cast<int16_t>(g->codecItemsBase), event, itemHit, &its);
        if (its) {
            *handled = its;
            return finish();
        }
    }
    Point local = event->where;
    // Converts through the current port, so it relies on the dialog's port having been set above.
    GlobalToLocal(&local);
    const bool option = (event->modifiers & kOption) != 0;
    // 5: Option over the slider group shows the temporal quality.
    if (g->showMotion && g->qualitySlider) {
        // The dialog on its own reacts over the whole frame around the slider, the capture panel
        // over the slider item itself.
        const Rect area = ItemBox(d, At(g, standAlone ? kItemSliderFrame : kItemSlider));
        const bool temporal = option && g->keyFramesAvailable && g->keyFramesOn && Inside(area, local);
        // Acts on a change of state only; otherwise the label would be erased and redrawn at each
        // event.
        if (temporal != (g->sliderShowsTemporal != 0)) SetSliderMode(g, temporal);
    }
    // 6: Option turns the custom button into the options button.
    if (g->optionsButtonAllowed && g->showCustomButton && option != (g->customButtonIsOptions != 0)) {
        // Releasing Option needs no look at the compressor: the client's own title is simply put
        // back.
        if (!option) {
            vySetItemText(d, At(g, kItemCustom), g->extended.customName);
            g->customButtonIsOptions = 0;
        } else if (const SCCodecEntry* e = SelectedEntry(g); e && e->codec) {
            // The compressor is opened just to ask whether it has settings, and closed again
            // whatever the answer. The button changes only on a yes, so StdCItem can rely on the
            // flag when the button is hit.
            if (ComponentInstance codec = OpenComponent(reinterpret_cast<Component>(e->codec))) {
                if (SettingsImplemented(codec, nullptr)) {
                    Str255 title{};
                    DialogString(g, kStrOptionsTitle, title);
                    vySetItemText(d, At(g, kItemCustom), title);
                    g->customButtonIsOptions = 1;
                }
                CloseComponent(codec);
            }
        }
    }
    // 7: the cursor over the preview.
    if (g->testImageKind != 0) {
        // The special cursors need a preview on screen and at least two zoom steps; with fewer the
        // plain arrow stays.
        if (g->testWorld && g->curSpatial.codecType && PreviewShown(g) && g->zoomCount >= 2 &&
            Inside(g->shownRect, local)) {
            const bool shift = (event->modifiers & kShift) != 0;
            if (!option) {
                if (g->zoomIndex == g->zoomCount) InitCursor();
                else SetCursorFrom(g, 0);
            } else if (!shift) {
                // Cursor 3 appears at the same limits at which Zoom refuses with a beep: step 1
                // when zooming in, step zoomCount when zooming out.
                SetCursorFrom(g, g->zoomIndex == 1 ? 3 : 1);
            } else {
                SetCursorFrom(g, g->zoomIndex == g->zoomCount ? 3 : 2);
            }
        } else {
            InitCursor();
        }
    }
    // 8: by kind.
    const uint8_t c = static_cast<uint8_t>(event->message & 0xFF);
    // The message's low byte is the character and the next byte the key's code, which does not
    // depend on the keyboard layout.
    const uint8_t code = static_cast<uint8_t>(event->message >> 8 & 0xFF);
    const bool command = (event->modifiers & kCmd) != 0;
    switch (event->what) {
        case kMouseDown: {
            const int16_t item = ItemAt(d, local);
            // Item numbers in the dialog are absolute; taking off itemOffset makes them comparable
            // with the kItem constants, while itemHit still reports the absolute number.
            const int16_t n = static_cast<int16_t>(item - g->itemOffset);
            if (n == kItemSlider && g->qualitySlider) {
                VYControlHandle hit = nullptr;
                if (FindControl(local, GetWindowPort(w), &hit) != kControlNoPart && hit == g->qualitySlider) {
                    // TrackControl returns when the button is released, so the value read after it
                    // is where the drag ended.
                    TrackControl(hit, local, nullptr);
                    const CodecQ value = static_cast<CodecQ>(GetControlValue(hit));
                    if (g->sliderShowsTemporal) {
                        const CodecQ before = g->curTemporal.temporalQuality;
                        g->curTemporal.temporalQuality = value;
                        AdjustQuality(g);
                        if (g->curTemporal.temporalQuality != before)
                            g->savedTemporalQuality = g->curTemporal.temporalQuality;
                    } else {
                        const CodecQ before = g->curSpatial.spatialQuality;
                        g->curSpatial.spatialQuality = value;
                        // The value is adjusted before SpatialChanged compares it with the old
                        // one, so a request that is adjusted back to the old value does not shift
                        // the temporal quality.
                        AdjustQuality(g);
                        SpatialChanged(g, before);
                    }
                    DiscardPreview(g);
                    *itemHit = item;
                    return finish();
                }
            } else if (n == kItemFrameRatePopup && g->frameRatePopup && IsControlActive(g->frameRatePopup)) {
                // The menu is brought up to date before the click is passed on, because handled is
                // cleared and the pop-up opens afterwards.
                AdjustFramesMenu(g);
                *handled = false;
                return finish();
            } else if (n == kItemKeyFrameRate) {
                // A click in an unavailable field is swallowed, since handled is still true. In an
                // available one its box is turned on first and the click then goes on to the
                // field.
                if (!g->keyFramesAvailable) return finish();
                g->keyFramesOn = 1;
                AdjustFrameDiff(g);
                *handled = false;
                return finish();
            } else if (n == kItemDataRateText) {
                if (!g->dataRateAvailable) return finish();
                g->dataRateOn = 1;
                AdjustFrameDiff(g);
                *handled = false;
                return finish();
            } else if (n == kItemPreview && PreviewShown(g)) {
                // Option zooms in, Option with Shift zooms out, and a plain press pans until the
                // button is released.
                if (option) Zoom(g, local, (event->modifiers & kShift) != 0);
                else Pan(g, local);
                return finish();
            }
            *handled = false;
            return finish();
        }
        case kKeyDown: {
            if (command) {
                uint8_t k = c;
                // The digits 1 to 4 are also recognised by key code, so they work on layouts where
                // those keys give other characters: code 0x14 becomes '3'. 0 is recognised by its
                // character alone.
                if (code >= 0x12 && code <= 0x15) k = static_cast<uint8_t>('1' + (code - 0x12));
                if (k >= '0' && k <= '4') {
                    // Each digit is a quarter of the range: 0 gives 0, 2 gives 512 and 4 gives
                    // 1024.
                    const CodecQ wanted = static_cast<CodecQ>((k - '0') * 256);
                    if (g->sliderShowsTemporal) {
                        g->curTemporal.temporalQuality = wanted;
                        AdjustQuality(g);
                    } else {
                        g->curSpatial.spatialQuality = wanted;
                        AdjustQuality(g);
                        if (g->curSpatial.spatialQuality != wanted)
                            g->savedSpatialQuality = g->curSpatial.spatialQuality;
                    }
                    if (g->curTemporal.temporalQuality != wanted)
                        g->savedTemporalQuality = g->curTemporal.temporalQuality;
                    DiscardPreview(g);
                    *itemHit = At(g, kItemSlider);
                    return finish();
                }
                // Folds capitals to small letters ('K', 75, becomes 'k', 107), so Shift or Caps
                // Lock does not matter.
                const uint8_t lower = static_cast<uint8_t>(k >= 'A' && k <= 'Z' ? k + 32 : k);
                struct Shortcut {
                    uint8_t key;
                    uint8_t StdCGlobals::*available;
                    int16_t item;
                };
                // Each row pairs a key with the field that must be nonzero for it to work. One
                // letter may have several rows and several letters one item, as 'b' and 'm' have.
                const Shortcut shortcuts[] = {
                    {'k', &StdCGlobals::keyFramesAvailable, kItemKeyFrames},
                    {'l', &StdCGlobals::dataRateAvailable, kItemDataRate},
                    {'r', &StdCGlobals::frameReorderingAvailable, kItemFrameReordering},
                    {'b', &StdCGlobals::frameReorderingAvailable, kItemMultiPass},
                    {'m', &StdCGlobals::frameReorderingAvailable, kItemMultiPass},
                    {'s', &StdCGlobals::frameReorderingAvailable, kItemSinglePass},
                };
                // A match only reports the item; the setting itself changes when StdCItem gets
                // that item. A letter whose feature is unavailable falls through to the tests
                // below.
                for (const Shortcut& s : shortcuts)
                    if (lower == s.key && g->*s.available) {
                        *itemHit = At(g, s.item);
                        return finish();
                    }
                if (MoveSlider(g, event, 1)) {
                    *itemHit = At(g, kItemSlider);
                    return finish();
                }
            } else {
                // The typing filter.
                const int16_t focus = GetDialogKeyboardFocusItem(d);
                bool refused = (g->dialogFlags & kSCDisableFrameRateItem) && focus == At(g, kItemFrameRate);
                // Control characters and Delete pass, so editing keys, Return and Tab still work.
                // Of the rest, digits go anywhere, the frame rate field takes any character, and
                // the data rate field also takes '.' and ','. A '.' in the key frame field is
                // therefore refused.
                if (!refused && g->showMotion && c >= 0x20 && c != 0x7F && !(c >= '0' && c <= '9'))
                    refused = !(focus == At(g, kItemFrameRate) ||
                                (focus == At(g, kItemDataRateText) && (c == '.' || c == ',')));
                if (refused) {
                    SysBeep(1);
                    return finish();
                }
            }
            if (standAlone) {
                int16_t answer = 0;
                // Return and Enter count as OK only without Command; Escape without Command and
                // Command-period both cancel.
                if (!command && (c == 0x0D || c == 0x03)) answer = kItemOK;
                if ((c == 0x1B && !command) || (command && c == '.')) answer = kItemCancel;
                if (answer) {
                    VYControlHandle button = ItemControl(d, answer);
                    // The button is shown pressed for 8 ticks, so that the key looks like a click
                    // on it.
                    HiliteControl(button, 1);
                    Delay(8, nullptr);
                    HiliteControl(button, 0);
                    *itemHit = answer;
                    return finish();
                }
            }
            // Handled here so that the usual Tab movement does not follow as well. Without the
            // motion items the key is passed on.
            if (c == 0x09 && g->showMotion) {
                TabFrom(g, GetDialogKeyboardFocusItem(d));
                return finish();
            }
            *handled = false;
            return finish();
        }
        case kAutoKey:
            if (MoveSlider(g, event, 5)) *itemHit = At(g, kItemSlider);
            *handled = false;
            return finish();
        case kUpdateEvt:
            // Update and activate events carry their window in the message, so those for other
            // windows are left alone. The update stays unhandled, and the rest of the dialog is
            // drawn in the usual way.
            if (event->message == reinterpret_cast<uintptr_t>(w) && g->compressorPopup) Draw1Control(g->compressorPopup);
            *handled = false;
            return finish();
        case kActivateEvt:
            if (event->message == reinterpret_cast<uintptr_t>(w)) {
                Rect all{};
                GetPortBounds(GetWindowPort(w), &all);
                // Makes the whole window redraw, on activation and deactivation alike.
                InvalWindowRect(w, &all);
            }
            *handled = false;
            return finish();
        default:
            *handled = false;
            return finish();
    }
}

// Carries out the action of an item that was hit: 1 means the item was dealt with here or passed
// to the compressor, 0 that it is left to the caller.
VYStatus StdCItem(StdCGlobals* g, SGChannel, DialogRef, int16_t, int16_t item) {
    DialogRef d = g->dialog;
    if (!d) return 0;
    const int16_t n = static_cast<int16_t>(item - g->itemOffset);
    switch (n) {
        case kItemCustom: {
            // While the button still bears the client's title it is not dealt with here; control
            // drops to the test after the switch.
            if (!g->customButtonIsOptions) break;
            SCCodecEntry* e = SelectedEntry(g);
            if (!e) return 1;
            // The settings handle starts empty and stays in the compressor's entry, so what the
            // user chooses is there the next time the options are opened.
            if (!e->settings) e->settings = NewHandle(0);
            if (!e->settings) return 1;
            Rect r{};
            GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &r);
            ComponentInstance codec = OpenComponent(reinterpret_cast<Component>(e->codec));
            if (codec) {
                // The finished preview is marked stale only when the request succeeds; the
                // compressor is closed either way.
                if (ImageCodecRequestSettings(codec, e->settings, &r, nullptr) == kErrNone) g->previewReady = 0;
                CloseComponent(codec);
            }
            return 1;
        }
        case kItemCompressor: {
            // The current values may have been adjusted to suit the former compressor, so the new
            // one starts from the remembered depth and qualities.
            g->curSpatial.depth = g->savedDepth;
            g->curSpatial.spatialQuality = g->savedSpatialQuality;
            g->curTemporal.temporalQuality = g->savedTemporalQuality;
            // With an empty list there is no entry, and the current compressor stays set.
            if (const SCCodecEntry* e = SelectedEntry(g)) {
                g->curSpatial.codecType = e->codecType;
                g->curSpatial.codec = e->codec;
                g->curManufacturer = e->manufacturer;
            }
            if (g->channel) SGSetVideoCompressorType(g->channel, g->curSpatial.codecType);
            BuildColorsMenu(g);
            DiscardPreview(g);
            return 1;
        }
        case kItemDepth: {
            g->curSpatial.spatialQuality = g->savedSpatialQuality;
            g->curTemporal.temporalQuality = g->savedTemporalQuality;
            const SInt16 v = GetControlValue(g->depthPopup);
            // The bounds keep the menu value inside depthTable; a value outside them leaves the
            // depth alone. The choice is also remembered, so it survives a change of compressor.
            if (v >= 1 && v <= 31) g->curSpatial.depth = g->savedDepth = g->depthTable[v];
            AdjustQuality(g);
            DiscardPreview(g);
            return 1;
        }
        case kItemFrameRatePopup: {
            Str255 chosen{}, zero{}, own{};
            // The choice is recognised by its text, not its position in the menu. IdenticalText
            // gives 0 for equal texts.
            GetMenuItemText(g->frameRateMenu, GetControlValue(g->frameRatePopup), chosen);
            DialogString(g, kStrZeroFrameRate, zero);
            DialogString(g, kStrOwnFrameRate, own);
            const unsigned char empty[] = {0};
            if (IdenticalText(chosen + 1, zero + 1, chosen[0], zero[0], nullptr) == 0) {
                vySetItemText(d, At(g, kItemFrameRate), empty);
                HideDialogItem(d, At(g, kItemFrameRate));
            } else if (IdenticalText(chosen + 1, own + 1, chosen[0], own[0], nullptr) == 0) {
                vySetItemText(d, At(g, kItemFrameRate), empty);
                ShowDialogItem(d, At(g, kItemFrameRate));
                SelectDialogItemText(d, At(g, kItemFrameRate), 0, 32000);
            } else {
                // The chosen rate is written into the field even though the field is then hidden,
                // so the field's text agrees with the menu.
                vySetItemText(d, At(g, kItemFrameRate), chosen);
                HideDialogItem(d, At(g, kItemFrameRate));
            }
            return 1;
        }
        case kItemKeyFrames:
            // The control still has its old value when the hit arrives, so the new state is the
            // opposite: value 0 turns key frames on.
            g->keyFramesOn = !GetControlValue(ItemControl(d, item));
            AdjustFrameDiff(g);
            // Follows AdjustFrameDiff, so the items reflect the new state before the field is
            // selected for typing.
            if (g->keyFramesOn) SelectDialogItemText(d, At(g, kItemKeyFrameRate), 0, 32000);
            return 1;
        case kItemDataRate:
            g->dataRateOn = !GetControlValue(ItemControl(d, item));
            AdjustFrameDiff(g);
            if (g->dataRateOn) SelectDialogItemText(d, At(g, kItemDataRateText), 0, 32000);
            return 1;
        case kItemDataRateLimits:
            g->dataRateLimitsChoice = static_cast<uint8_t>(GetControlValue(ItemControl(d, item)));
            return 1;
        case kItemFrameReordering:
            g->frameReorderingOn = !GetControlValue(ItemControl(d, item));
            AdjustFrameDiff(g);
            return 1;
        case kItemMultiPass:
        case kItemSinglePass:
            // The two items exclude each other, so one flag holds the choice and the item number
            // alone decides it; hitting the chosen one again changes nothing.
            g->multiPassOn = n == kItemMultiPass;
            AdjustMultiPass(g);
            return 1;
        case kItemHelp: {
            Str255 anchor{};
            GetComponentIndString(g->self, anchor, kHelpStrings, 1);
            // The first byte of the string is its length, which is passed explicitly because the
            // text has no terminator to rely on.
            const std::string anchorText(reinterpret_cast<const char*>(anchor + 1), anchor[0]);
            // The maker's player names its own help book; any other program's help is searched whole.
            std::string book;
            const std::string app = VYGetMainBundleIdentifier();
            for (const std::string& player : VYGetMediaPlayerBundleIdentifiers())
                if (!app.empty() && app == player) book = VYGetMainBundleInfoString(kVYHelpBookNameKey);
            // A null book stands for a search without a named book; it is passed when the program
            // matches no player or its bundle gives no book name.
            AHLookupAnchor(book.empty() ? nullptr : book.c_str(), anchorText.c_str());
            return 1;
        }
        default:
            break;
    }
    // Items numbered above codecItemsBase belong to the compressor, which gets both the base and
    // the absolute number so that it can work out its own. A base of 0 means it has no items in
    // the dialog.
    if (g->codecItemsBase != 0 && item > g->codecItemsBase) {
        ImageCodecDITLItem(g->codecItemsInstance, d, static_cast<int16_t>(g->codecItemsBase), item);
        return 1;
    }
    return 0;
}

}  // namespace stdimage
