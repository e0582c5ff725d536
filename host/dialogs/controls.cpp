/*
 * Draws, finds and tracks two sorts of control through one record type: those NewControl makes for
 * a port, kept in a global list, and those embedded in a dialog's items. An owner marks the first
 * sort, an item and a dialog the second, and small helpers test those fields to choose the
 * rectangle, the port and whether to draw. Scroll bar drawing, hit testing and dragging all work
 * from geometry computed afresh from the record, so they agree with one another. The mutex covers
 * the list alone, not the records in it.
 */
#include "host/dialogs/controls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/controls_internal.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/events.h"
#include "host/memory/memory.h"
#include "host/graphics/drawing.h"
#include "host/text/port_text.h"

namespace {
constexpr SInt16 kBoxSide = 12;
}  // namespace

namespace {

// A scroll bar's geometry along its longer side.
struct ScrollBar {
    bool vertical;
    int width;                   // across
    int trackStart, trackEnd;    // between the arrows
    int thumbStart, thumbLength;
};
// Works in coordinates of the port along the bar's length. A plain bar 16 wide from 0 to 116 has
// its track at 16 to 100 and a thumb of 16; value 50 in 0 to 100 puts the thumb at 16 + 68 * 50 /
// 100 = 50.
ScrollBar GeometryOf(VYControlHandle c) {
    const Rect& r = c->bounds;
    ScrollBar s{};
    // A square rectangle counts as vertical.
    s.vertical = r.bottom - r.top >= r.right - r.left;
    s.width = s.vertical ? r.right - r.left : r.bottom - r.top;
    const int start = s.vertical ? r.top : r.left, end = s.vertical ? r.bottom : r.right;
    s.trackStart = start + s.width;
    // A bar too short for two arrow squares gets an empty track instead of a negative one.
    s.trackEnd = std::max(s.trackStart, end - s.width);
    const int track = s.trackEnd - s.trackStart;
    const int64_t range = int64_t{c->maximum} - c->minimum;
    s.thumbLength = s.width;
    // A view of 25 over a range of 75 takes a quarter of the track, but not less than the bar's
    // width. The product is 64-bit because a 32-bit view size times the track can overflow an int.
    if (c->procID == kScrollBarLiveProc && c->viewSize > 0)
        s.thumbLength = static_cast<int>(std::max<int64_t>(s.width, track * int64_t{c->viewSize} / (range + c->viewSize)));
    // On a track shorter than the bar is wide the thumb shrinks to fit, so the room left for it to
    // move is not negative.
    s.thumbLength = std::min(s.thumbLength, track);
    // An empty range parks the thumb at the track's start and avoids dividing by zero.
    s.thumbStart = s.trackStart + (range > 0 ? static_cast<int>((track - s.thumbLength) * (int64_t{c->value} - c->minimum) / range) : 0);
    return s;
}
// Turns a span along the bar's length into a rectangle; the two sides across come from the
// control's bounds.
Rect Along(const VYControlHandle c, const ScrollBar& s, int from, int to) {
    const Rect& r = c->bounds;
    return s.vertical ? Rect{static_cast<SInt16>(from), r.left, static_cast<SInt16>(to), r.right}
                      : Rect{r.top, static_cast<SInt16>(from), r.bottom, static_cast<SInt16>(to)};
}

void DrawScrollBar(VYControlHandle c) {
    const ScrollBar s = GeometryOf(c);
    EraseRect(&c->bounds);
    FrameRect(&c->bounds);
    const int start = s.vertical ? c->bounds.top : c->bounds.left, end = s.vertical ? c->bounds.bottom : c->bounds.right;
    const Rect first = Along(c, s, start, s.trackStart), last = Along(c, s, s.trackEnd, end);
    FrameRect(&first);
    FrameRect(&last);
    // No thumb while inactive or when there is nothing to scroll.
    if (!c->active || c->maximum <= c->minimum) return;
    const Rect thumb = Along(c, s, s.thumbStart, s.thumbStart + s.thumbLength);
    PaintRect(&thumb);
}

}  // namespace

void VYDrawControlRecord(VYControlHandle c) {
    if (c->kind == kVYScrollBarControlKind) {
        DrawScrollBar(c);
        return;
    }
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    const bool button = c->kind == kDialogItemButton || c->kind == kDialogItemPopUp;
    Rect box = c->bounds;
    if (!button) {
        EraseRect(&c->bounds);
        // Centres the box in the height: a control from 10 to 30 has it at 10 + (20 - 12) / 2 =
        // 14.
        const SInt16 top = static_cast<SInt16>(c->bounds.top + (c->bounds.bottom - c->bounds.top - kBoxSide) / 2);
        box = Rect{top, c->bounds.left, static_cast<SInt16>(top + kBoxSide),
                   static_cast<SInt16>(c->bounds.left + kBoxSide)};
    }
    EraseRect(&box);
    if (!c->active) RGBForeColor(&grey);
    FrameRect(&box);
    // Put back before the fill, so an inactive control has a grey frame while its filled mark
    // keeps the fore colour.
    RGBForeColor(&fore);
    // A push button fills by its pressed state alone, whatever its value; a pop-up is not filled
    // at all.
    const bool filled = c->kind == kDialogItemButton ? c->pressed : (c->kind != kDialogItemPopUp && (c->value != 0 || c->pressed));
    if (filled) {
        const Rect inner{static_cast<SInt16>(box.top + 2), static_cast<SInt16>(box.left + 2),
                         static_cast<SInt16>(box.bottom - 2), static_cast<SInt16>(box.right - 2)};
        PaintRect(&inner);
    }
    // The title: in the back colour on a pushed button, grey while inactive.
    if (c->kind == kDialogItemButton && c->pressed) RGBForeColor(&back);
    // Set after the back colour above, so grey wins on a button that is both pushed and inactive.
    if (!c->active) RGBForeColor(&grey);
    Str255 title;
    // The length byte of a Str255 holds at most 255, so a longer title is cut there.
    const size_t n = std::min<size_t>(c->title.size(), 255);
    title[0] = static_cast<unsigned char>(n);
    std::memcpy(title + 1, c->title.data(), n);
    VYDrawControlTitle(&c->bounds, title, button);
    RGBForeColor(&fore);
}

void VYDrawControlTitle(const Rect* bounds, ConstStringPtr title, bool centred) {
    CGrafPtr port = nullptr;
    GetPort(&port);
    const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port), mode = GetPortTextMode(port);
    const StyleField face = GetPortTextFace(port);
    // Both regions are made before the port is changed, so the early return has only them to
    // dispose of and no settings to restore.
    RgnHandle savedClip = NewRgn(), clip = NewRgn();
    if (savedClip == nullptr || clip == nullptr) {
        DisposeRgn(savedClip);
        DisposeRgn(clip);
        return;
    }
    GetPortClipRegion(port, savedClip);
    RectRgn(clip, bounds);
    // The title is kept to the part of the control that the caller's clip already allowed; setting
    // the bounds alone could widen that clip.
    SectRgn(clip, savedClip, clip);
    SetPortClipRegion(port, clip);
    TextFont(kVYSystemFont);
    TextSize(kVYControlTitleSize);
    TextFace(0);
    TextMode(kSrcOrMode);
    FontInfo fi;
    GetFontInfo(&fi);
    // Measured after the font, size and face are set, since the width depends on them.
    const SInt16 width = StringWidth(title);
    const SInt16 h = centred ? static_cast<SInt16>(bounds->left + (bounds->right - bounds->left - width) / 2)
                             : static_cast<SInt16>(bounds->left + kBoxSide + kVYControlTitleGap);
    // With a height of 20, an ascent of 12 and a descent of 3, the baseline is 5 / 2 + 12 = 14
    // below the top.
    const SInt16 v = static_cast<SInt16>(bounds->top + (bounds->bottom - bounds->top - fi.ascent - fi.descent) / 2 +
                                         fi.ascent);
    MoveTo(h, v);
    DrawString(title);
    SetPortClipRegion(port, savedClip);
    DisposeRgn(savedClip);
    DisposeRgn(clip);
    TextFont(font);
    TextSize(size);
    TextFace(face);
    TextMode(mode);
}

namespace {

// Turns at most this many queued events into one tracking (a bound on a script that never
// releases the mouse).
constexpr int kMostTrackingEvents = 4096;

// The controls made in ports, oldest first (FindControl answers the newest at a point).
std::mutex gControlsLock;
std::vector<VYControlHandle>& PortControls() {
    static std::vector<VYControlHandle> list;
    return list;
}

bool PortControl(VYControlHandle c) {
    return c != nullptr && c->owner != nullptr;
}

// The right and bottom edges are outside, so two rectangles that share an edge don't both claim a
// point on it.
bool Inside(const Rect& r, Point p) {
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

// Draws with the owner current, keeping the caller's port and colours.
template <typename F>
void InOwner(VYControlHandle c, F f) {
    // With an owner that is no longer a valid port the drawing is skipped, and the current port is
    // not touched.
    if (!IsValidPort(c->owner)) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(c->owner, nullptr);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    // The colours read above are those of the owner, so they must be put back before the port is
    // switched again.
    f();
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
}

void Draw(VYControlHandle c) {
    InOwner(c, [c] { VYDrawControlRecord(c); });
}

void DrawIfVisible(VYControlHandle c) {
    if (PortControl(c) && c->visible) Draw(c);
}

}  // namespace

VYControlHandle NewControl(CGrafPtr owner, const Rect* bounds, ConstStringPtr title, Boolean visible,
                           SInt16 value, SInt16 minimum, SInt16 maximum, SInt16 procID, RefConType refCon) {
    const bool scrollBar = procID == kScrollBarProc || procID == kScrollBarLiveProc;
    if (!IsValidPort(owner) || bounds == nullptr || ((procID < kPushButProc || procID > kRadioButProc) && !scrollBar)) {
        VYSetDialogError(kErrParam);
        return nullptr;
    }
    auto* c = new (std::nothrow) VYControlRecord{};
    if (c == nullptr) {
        VYSetDialogError(kErrMemFull);
        return nullptr;
    }
    c->kind = scrollBar                 ? kVYScrollBarControlKind
              : procID == kPushButProc  ? kDialogItemButton
              : procID == kCheckBoxProc ? kDialogItemCheckBox
                                        : kDialogItemRadioButton;
    c->owner = owner;
    c->bounds = *bounds;
    if (title) c->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
    c->minimum = minimum;
    // The maximum is raised to the minimum first because std::clamp needs its bounds in order. A
    // minimum of 10, a maximum of 5 and a value of 7 give a range of 10 to 10 and a value of 10.
    c->maximum = std::max(minimum, maximum);
    c->value = std::clamp(value, c->minimum, c->maximum);
    c->procID = procID;
    c->refCon = refCon;
    c->visible = visible;
    {
        // The lock ends with this block, so the drawing that follows does not hold up other
        // threads using the list.
        std::lock_guard<std::mutex> hold(gControlsLock);
        PortControls().push_back(c);
    }
    DrawIfVisible(c);
    VYSetDialogError(kErrNone);
    return c;
}

void DisposeControl(VYControlHandle control) {
    // A control without an owner was not put in the list by NewControl and is not deleted here.
    if (!PortControl(control)) return;
    {
        // Taken out of the list before the record is freed, so that a later FindControl does not
        // meet a dangling pointer.
        std::lock_guard<std::mutex> hold(gControlsLock);
        auto& list = PortControls();
        list.erase(std::remove(list.begin(), list.end(), control), list.end());
    }
    delete control;
}

namespace {

bool IsItemControl(VYControlHandle c) {
    return c != nullptr && c->item != nullptr && c->dialog != nullptr;
}

// The port whose coordinates the control's rectangle is in, used to convert event positions during
// tracking.
CGrafPtr PortOf(VYControlHandle c) {
    return IsItemControl(c) ? c->dialog->port : c->owner;
}

SInt16 PartOf(VYControlHandle c, Point where) {
    switch (c->kind) {
        case kDialogItemLittleArrows: {
            const Rect& r = IsItemControl(c) ? c->item->box : c->bounds;
            // The middle line belongs to the lower arrow: in a box from 10 to 30, 19 is up and 20
            // is down.
            return where.v < (r.top + r.bottom) / 2 ? kControlUpButtonPart : kControlDownButtonPart;
        }
        case kDialogItemSlider:
        case kDialogItemKnob: return kControlIndicatorPart;
        case kDialogItemPopUp: return kControlMenuPart;
        case kDialogItemCheckBox:
        case kDialogItemRadioButton: return kControlCheckBoxPart;
        default: return kControlButtonPart;
    }
}

SInt16 TestItemControl(VYControlHandle c, Point where) {
    const DialogItem* i = c->item;
    // An item can be out of sight in two ways, by its flag or by a box moved beyond the hidden
    // edge, and both rule out a hit.
    if (i->hidden || i->box.left > kVYHiddenItemEdge || !c->active || (i->kind & kDialogItemDisabled) ||
        !Inside(i->box, where))
        return kControlNoPart;
    return PartOf(c, where);
}

// A slider's value for the thumb's centre under h.
SInt16 SliderValueAt(VYControlHandle c, SInt16 h) {
    const Rect& r = c->item->box;
    const int track = VYGetSliderTrackLength(c);
    // Half the thumb's width is taken off so that the thumb's centre, not its left edge, lies
    // under the mouse. Beyond either end of the track the value stays at its limit.
    const int x = std::clamp(h - r.left - kVYSliderThumbWidth / 2, 0, track);
    const int span = c->maximum - c->minimum;
    // Adding half the track rounds to the nearest value: x = 33 on a track of 100 with a range of
    // 0 to 50 gives (1650 + 50) / 100 = 17.
    return static_cast<SInt16>(c->minimum + (x * span + track / 2) / track);
}

}  // namespace

SInt16 FindControl(Point where, CGrafPtr owner, VYControlHandle* control) {
    // Cleared first, so the caller sees null on each path that finds nothing.
    if (control) *control = nullptr;
    // A dialog's item controls first (the dialog's window owns its port).
    if (WindowRef w = GetWindowFromPort(owner); w != nullptr)
        for (auto it = w->items.rbegin(); it != w->items.rend(); ++it) {
            VYControlHandle c = &(*it)->control;
            const uint8_t kind = c->kind;
            if (kind != kDialogItemButton && kind != kDialogItemCheckBox && kind != kDialogItemRadioButton &&
                kind != kDialogItemPopUp && kind != kDialogItemSlider && kind != kDialogItemKnob &&
                kind != kDialogItemBevelButton &&
                kind != kDialogItemLittleArrows)
                continue;
            if (const SInt16 part = TestItemControl(c, where)) {
                if (control) *control = c;
                return part;
            }
        }
    // The owner's controls are copied out under the lock and tested after it is released, so the
    // hit tests run without holding it. Going through the copy backwards meets the newest control
    // first.
    std::vector<VYControlHandle> mine;
    {
        std::lock_guard<std::mutex> hold(gControlsLock);
        for (VYControlHandle c : PortControls())
            if (c->owner == owner) mine.push_back(c);
    }
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        if (const SInt16 part = TestControl(*it, where)) {
            if (control) *control = *it;
            return part;
        }
    return kControlNoPart;
}

void SetControlTitle(VYControlHandle control, ConstStringPtr title) {
    if (!control) return;
    control->title = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : std::string();
    // Both copies are kept alike: GetControlTitle reads the item's text, while VYDrawControlRecord
    // draws the control's own title.
    if (IsItemControl(control)) control->item->text = control->title;
    DrawIfVisible(control);
}

void GetControlTitle(VYControlHandle control, Str255 title) {
    if (!title) return;
    // Emptied before the control is looked at, so a null control gives an empty title.
    title[0] = 0;
    if (!control) return;
    // An item's control is titled by its item's text (which its resource gave).
    const std::string& t = IsItemControl(control) ? control->item->text : control->title;
    const size_t n = std::min<size_t>(t.size(), 255);
    title[0] = static_cast<unsigned char>(n);
    std::memcpy(title + 1, t.data(), n);
}

Rect* GetControlBounds(VYControlHandle control, Rect* bounds) {
    if (bounds) *bounds = control ? control->bounds : Rect{};
    return bounds;
}

CGrafPtr GetControlOwner(VYControlHandle control) {
    return control ? control->owner : nullptr;
}

Boolean IsControlVisible(VYControlHandle control) {
    return control != nullptr && control->visible;
}

void ShowControl(VYControlHandle control) {
    if (!PortControl(control) || control->visible) return;
    control->visible = true;
    Draw(control);
}

void HideControl(VYControlHandle control) {
    if (!PortControl(control) || !control->visible) return;
    control->visible = false;
    InOwner(control, [control] { EraseRect(&control->bounds); });
}

bool VYIsControlPressed(VYControlHandle control) {
    return control != nullptr && control->pressed;
}

void VYRedrawPortControl(VYControlHandle control) {
    DrawIfVisible(control);
}

void Draw1Control(VYControlHandle control) {
    DrawIfVisible(control);
}

SInt16 TestControl(VYControlHandle control, Point where) {
    if (IsItemControl(control)) return TestItemControl(control, where);
    if (!PortControl(control) || !control->visible || !control->active || !Inside(control->bounds, where))
        return kControlNoPart;
    if (control->kind == kVYScrollBarControlKind) {
        const ScrollBar s = GeometryOf(control);
        const int a = s.vertical ? where.v : where.h;
        // The arrows are tested before the thumb and the pages, so from here on the point is known
        // to lie in the track.
        if (a < s.trackStart) return kControlUpButtonPart;
        if (a >= s.trackEnd) return kControlDownButtonPart;
        // For a thumb at 50 to 66, position 49 is the page before it, 50 and 65 are the thumb, and
        // 66 is the page after it. With nothing to scroll the thumb is not hit, and since it sits
        // at the track's start the whole track answers page down.
        if (control->maximum > control->minimum && a >= s.thumbStart && a < s.thumbStart + s.thumbLength)
            return kControlIndicatorPart;
        return a < s.thumbStart ? kControlPageUpPart : kControlPageDownPart;
    }
    return control->procID == kPushButProc ? kControlButtonPart : kControlCheckBoxPart;
}

void SetControlViewSize(VYControlHandle control, SInt32 viewSize) {
    if (!control) return;
    // A negative size becomes 0, which GeometryOf takes as no view size, leaving a square thumb.
    control->viewSize = std::max<SInt32>(0, viewSize);
    DrawIfVisible(control);
}

SInt32 GetControlViewSize(VYControlHandle control) {
    return control ? control->viewSize : 0;
}

Rect VYGetScrollBarThumb(VYControlHandle control) {
    if (!control || control->kind != kVYScrollBarControlKind) return Rect{};
    const ScrollBar s = GeometryOf(control);
    return Along(control, s, s.thumbStart, s.thumbStart + s.thumbLength);
}

SInt16 TrackControl(VYControlHandle control, Point start, ControlActionProcPtr action) {
    // This also turns away a null control, for which TestControl answers no part, so the code
    // below can use the record.
    if (TestControl(control, start) == kControlNoPart) return kControlNoPart;
    const SInt16 part = TestControl(control, start);
    const bool item = IsItemControl(control);
    const bool slider = control->kind == kDialogItemSlider || control->kind == kDialogItemKnob;
    if (!action) action = control->action;
    if (control->kind == kDialogItemLittleArrows ||
        (control->kind == kVYScrollBarControlKind && part != kControlIndicatorPart)) {
        // Each arrow (or a scroll bar's page) steps once per press; the held mouse is not followed.
        if (action) action(control, part);
        // Takes the mouse-up that belongs to this press, so that it is not left for the next
        // reader of the queue.
        GetNextEvent(EventMaskOf(kMouseUp), nullptr);
        return part;
    }
    if (control->kind == kVYScrollBarControlKind) {
        // The thumb follows the mouse along the track, held where it was grabbed, its value live.
        const ScrollBar s0 = GeometryOf(control);
        // The distance from the thumb's leading edge to the press. Without it the thumb would jump
        // to put that edge under the mouse.
        const int grab = (s0.vertical ? start.v : start.h) - s0.thumbStart;
        auto follow = [&](Point p) {
            // Worked out again at each move, so a range or view size that the action procedure
            // changes counts from the next one.
            const ScrollBar s = GeometryOf(control);
            const int room = s.trackEnd - s.trackStart - s.thumbLength;
            const int at = std::clamp((s.vertical ? p.v : p.h) - grab - s.trackStart, 0, std::max(room, 0));
            const int64_t range = int64_t{control->maximum} - control->minimum;
            // Undoes the placing in GeometryOf, rounded to the nearest value. With a track
            // starting at 16, room of 68, a range of 0 to 100 and a grab of 5, a mouse at 72 gives
            // at = 51 and a value of (5100 + 34) / 68 = 75.
            control->value = static_cast<SInt16>(
                control->minimum + (room > 0 ? (at * range + room / 2) / room : 0));
            // The new value is drawn before the action procedure hears of it.
            DrawIfVisible(control);
            if (action) action(control, part);
        };
        follow(start);
        const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
        for (int n = 0; n < kMostTrackingEvents; ++n) {
            EventRecord e{};
            if (!EventAvail(mask, &e)) break;
            GetNextEvent(mask, &e);
            // An event whose position is 0, 0 leaves the value as it is. Other positions are
            // global and are converted to the control's port first.
            if (e.where.h != 0 || e.where.v != 0) follow(vistrel::windows::GlobalToPort(PortOf(control), e.where));
            // Tested after the position is followed, so the point of release counts too.
            if (e.what == kMouseUp) break;
        }
        return part;
    }
    // A copy taken at the press: if the action procedure moves the control, the inside test still
    // uses the old rectangle.
    const Rect bounds = item ? control->item->box : control->bounds;
    Point at = start;
    auto follow = [&](Point p) {
        // Kept for after the loop, where the last point followed decides the answer.
        at = p;
        const bool inside = Inside(bounds, at);
        if (slider) {
            // The thumb follows the mouse along the track, live, wherever the mouse goes.
            control->value = control->kind == kDialogItemKnob ? VYKnobValueAt(control, at) : SliderValueAt(control, at.h);
            if (action) action(control, part);
            return;
        }
        // Redrawn just when the mouse crosses the edge, not at each move. For an item's control
        // the flag changes but nothing is drawn here.
        if (inside != control->pressed) {
            control->pressed = inside;
            if (!item) Draw(control);
        }
        // Called outside the control as well, with kControlNoPart, so the procedure can tell that
        // the mouse has left.
        if (action) action(control, inside ? part : kControlNoPart);
    };
    follow(start);
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
    for (int n = 0; n < kMostTrackingEvents; ++n) {
        EventRecord e{};
        if (!EventAvail(mask, &e)) break;  // nothing more: released where it is
        GetNextEvent(mask, &e);
        if (e.where.h != 0 || e.where.v != 0) follow(vistrel::windows::GlobalToPort(PortOf(control), e.where));
        if (e.what == kMouseUp) break;
    }
    // Cleared before the redraw, so the control is drawn released.
    control->pressed = false;
    if (!item) Draw(control);
    // A slider keeps the value it was dragged to even when the mouse ends outside its box, so it
    // answers its part regardless.
    if (slider) return part;
    return Inside(bounds, at) ? part : kControlNoPart;
}

void SetControlAction(VYControlHandle control, ControlActionProcPtr action) {
    if (control) control->action = action;
}

ControlActionProcPtr GetControlAction(VYControlHandle control) {
    return control ? control->action : nullptr;
}

void SetControlReference(VYControlHandle control, RefConType refCon) {
    if (control) control->refCon = refCon;
}

RefConType GetControlReference(VYControlHandle control) {
    return control ? control->refCon : 0;
}

VYStatus SetControlFontStyle(VYControlHandle control, const ControlFontStyleRec* style) {
    if (!control || !style) return kErrParam;
    control->fontStyle = *style;
    return kErrNone;
}

void VYGetControlFontStyle(VYControlHandle control, ControlFontStyleRec* style) {
    if (style) *style = control ? control->fontStyle : ControlFontStyleRec{};
}

VYSliderExtendedRecord* VYGetSliderExtendedRecord(VYControlHandle control) {
    if (!control || (control->kind != kDialogItemSlider && control->kind != kDialogItemKnob)) return nullptr;
    // The deleter frees whatever array the record holds at the end, not the one it began with, and
    // runs when the last shared pointer to the record goes.
    if (!control->slider)
        control->slider = std::shared_ptr<VYSliderExtendedRecord>(new VYSliderExtendedRecord{}, [](VYSliderExtendedRecord* r) {
            DisposePtr(r->legalValues);
            delete r;
        });
    return control->slider.get();
}

VYStatus GetControlFeatures(VYControlHandle control, UInt32* features) {
    if (!control || !features) return kErrParam;
    // The disabled flag shares the kind's bits and is masked off, so a disabled button reports the
    // same features as an enabled one.
    switch (control->kind & ~kDialogItemDisabled) {
        case kDialogItemButton:
        case kDialogItemCheckBox:
        case kDialogItemRadioButton:
            *features = kControlSupportsCalcBestRect;
            break;
        default:
            *features = 0;
            break;
    }
    return kErrNone;
}

SInt32 SendControlMessage(VYControlHandle control, SInt16 message, void* param) {
    UInt32 features = 0;
    // The feature test also covers a null control, for which GetControlFeatures answers an error.
    if (message != kControlMsgCalcBestRect || !param || GetControlFeatures(control, &features) != kErrNone ||
        !(features & kControlSupportsCalcBestRect))
        return 0;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (!port) return 0;
    // The title measured as VYDrawControlTitle draws it; the port's text settings are kept.
    const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port);
    const StyleField face = GetPortTextFace(port);
    // Must match the settings in VYDrawControlTitle, or the size worked out here would not fit the
    // title as drawn.
    TextFont(kVYSystemFont);
    TextSize(kVYControlTitleSize);
    TextFace(0);
    Str255 title;
    // Reads an item's text where there is one, and gives at most 255 characters, the same limit
    // that drawing has.
    GetControlTitle(control, title);
    const SInt32 textWidth = StringWidth(title);
    TextFont(font);
    TextSize(size);
    TextFace(face);
    constexpr SInt32 kButtonHeight = 20, kButtonMargin = 8;
    SInt32 width = 0, height = 0;
    if ((control->kind & ~kDialogItemDisabled) == kDialogItemButton) {
        // A title 40 pixels wide needs a button of 40 + 2 * 8 = 56 by 20, or a check box of 12 + 4
        // + 40 = 56 by 16.
        width = textWidth + 2 * kButtonMargin;
        height = kButtonHeight;
    } else {
        width = kBoxSide + kVYControlTitleGap + textWidth;
        height = kBoxSide + 4;
    }
    auto* r = static_cast<Rect*>(param);
    // Rectangle sides are 16-bit, so the sum is capped before the cast: a left of 32760 plus 56
    // gives 32767 and does not wrap to a negative side.
    r->right = static_cast<SInt16>(std::min<SInt32>(r->left + width, 0x7FFF));
    r->bottom = static_cast<SInt16>(std::min<SInt32>(r->top + height, 0x7FFF));
    return 1;
}
