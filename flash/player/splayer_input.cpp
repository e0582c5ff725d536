// Input: tab stops and keyboard focus, the pointer over buttons and edit texts, keys with the
// button key conditions and the edit-text binding, dragging and capture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/player/splayer.h"
#include "flash/script/script_xml.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

constexpr int kVYTagDefineButton2Code = 34;

bool IsEditText(const SObject* o) { return o && o->charType == kVYCharEditText; }
bool IsButton(const SObject* o) { return o && o->charType == kVYCharButton; }

// o is removed or lies below removed.
bool Below(const SObject* o, const SObject* removed) {
    // The object itself counts as below. The step limit of 1,048,576 ends the walk even if the
    // parent links form a ring.
    for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
        if (o == removed) return true;
    }
    return false;
}

// The timeline an object belongs to: its own (sprites, loaded movies, level roots) or the nearest
// ancestor's.
ScriptThread* ThreadOf(SObject* o) {
    for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
        if (o->thread) return o->thread;
    }
    return nullptr;
}

bool SameRect(const SRECT& a, const SRECT& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

}  // namespace

// ---- Tab stops ----

void SPlayer::RemoveAllButtons() {
    // The array holds borrowed pointers, so the objects themselves are not deleted.
    delete[] tabStops;
    tabStops = nullptr;
    tabStopCount = 0;
    tabStopCapacity = 0;
}

void SPlayer::AddButton(SObject* obj) {
    if (tabStopCount >= tabStopCapacity) {
        const int capacity = tabStopCapacity + kVYAdditionalButtons;
        // The larger array is made before the old one goes. If memory runs out, the new object is
        // left out and the stops already collected remain.
        SObject** grown = EngineNewArray<SObject*>(static_cast<size_t>(capacity));
        if (!grown) return;
        if (tabStopCount > 0) std::memcpy(grown, tabStops, sizeof(SObject*) * static_cast<size_t>(tabStopCount));
        delete[] tabStops;
        tabStops = grown;
        tabStopCapacity = capacity;
    }
    tabStops[tabStopCount++] = obj;
}

namespace {
// A sibling the tab-stop walk comes back to, from the player's chunk allocator.
struct ButtonWalk {
    SObject* sibling;
    ButtonWalk* below;
};
static_assert(sizeof(ButtonWalk) <= kVYButtonChunkBytes, "a walk record fits the player's chunks");
}  // namespace

// Appends the stops below parent, not parent itself, and returns how many were added. Callers
// empty the list first, or older stops would stay in front.
int SPlayer::NumButtons(SObject* parent) {
    if (!parent) return 0;
    const int before = tabStopCount;
    // Depth first, children lowest depth first; the next siblings of the subtrees entered wait on
    // a stack of records from the player's chunks. Without a record the walk ends there (the stops
    // found so far are kept).
    ButtonWalk* work = nullptr;
    for (SObject* c = parent->firstChild; c;) {
        // An invisible object takes its whole subtree out of the tab order, and a read-only edit
        // text is no stop.
        if (c->visible) {
            if (IsButton(c) || (IsEditText(c) && c->editText && !(c->editText->flags & kVYEditReadOnly))) AddButton(c);
            if (c->firstChild) {
                // A record is made just when a sibling waits, so a popped record has a sibling to
                // go on with. For A with child B and next sibling C, the walk visits A, B, then
                // pops C.
                if (c->next) {
                    auto* w = static_cast<ButtonWalk*>(chunkAlloc.Alloc());
                    if (!w) break;
                    w->sibling = c->next;
                    w->below = work;
                    work = w;
                }
                c = c->firstChild;
                continue;
            }
        }
        c = c->next;
        if (!c && work) {
            ButtonWalk* w = work;
            work = w->below;
            c = w->sibling;
            chunkAlloc.Free(w);
        }
    }
    // After an early break records are still on the stack; they go back to the allocator here.
    while (ButtonWalk* w = work) {
        work = w->below;
        chunkAlloc.Free(w);
    }
    return tabStopCount - before;
}

void SPlayer::ButtonSort(ButtonWeight* map, int count) {
    // Ascending weight, equal weights in collection order (the order neighbour exchanges reach).
    std::stable_sort(map, map + count,
                     [](const ButtonWeight& a, const ButtonWeight& b) { return a.weight < b.weight; });
}

// The caller owns the array and frees it with delete[]; its length is in tabMapCount. Null with a
// count of 0 means no stops or no memory.
ButtonWeight* SPlayer::BuildButtonTabMap() {
    RemoveAllButtons();
    NumButtons(&displayRoot);
    tabMapCount = 0;
    if (tabStopCount == 0) return nullptr;
    ButtonWeight* map = EngineNewArray<ButtonWeight>(static_cast<size_t>(tabStopCount));
    if (!map) return nullptr;
    for (int i = 0; i < tabStopCount; ++i) {
        map[i].button.object = tabStops[i];
        if (display) {
            display->CalcButtonBounds(tabStops[i], &map[i].button.bounds);
        } else {
            // Without a display all bounds are empty and the weights equal, so the map keeps
            // collection order.
            RectSetEmpty(&map[i].button.bounds);
        }
        map[i].weight = CalcButtonWeight(&map[i].button.bounds);
    }
    ButtonSort(map, tabStopCount);
    tabMapCount = tabStopCount;
    return map;
}

// ---- Keyboard focus ----

void SPlayer::LoseEditFocus() {
    // The pointer is copied and focusedEdit cleared first; the selection is then emptied and the
    // object marked modified so that it is drawn without a caret.
    SObject* o = focusedEdit;
    if (!o) return;
    focusedEdit = nullptr;
    cursorVisible = 0;
    if (FlashEditText* e = o->editText) {
        e->SetSel(0, 0, 0);
        e->Modify();
    }
    o->modified = 1;
}

void SPlayer::ButtonTab(int backward) {
    // A click sets focusedEdit without touching focus, so tabbing has to start from the edit
    // text's current place.
    if (focusedEdit) {
        focus.object = focusedEdit;
        if (display) display->CalcButtonBounds(focusedEdit, &focus.bounds);
    }
    // The weight is taken before the release below, because the release can run actions that
    // remove the focused object. -1 stands for no focus.
    const int w = focus.object ? CalcButtonWeight(&focus.bounds) : -1;
    DoButton(static_cast<SObject*>(nullptr), 0, 1);
    // Built after the release so that it reflects what the actions left on the display.
    ButtonWeight* map = BuildButtonTabMap();
    const int n = tabMapCount;
    if (!map) {
        focus = SButton{};
        return;
    }
    int chosen = 0;
    if (!backward) {
        while (chosen < n && map[chosen].weight <= w) ++chosen;
        // With weights 10, 20, 30, going forward from 20 picks the third stop; from 30 nothing is
        // heavier and the search wraps to the first.
        if (chosen == n) chosen = 0;
    } else if (w == -1 || w > map[n - 1].weight) {
        chosen = n - 1;
    } else {
        chosen = -1;
        // The map is ascending, so the last smaller weight wins: with 10, 20, 30, going back from
        // 30 picks 20. Going back from 10 finds none and wraps to the last stop.
        for (int i = 0; i < n; ++i) {
            if (map[i].weight < w) chosen = i;
        }
        if (chosen < 0) chosen = n - 1;
    }
    focus = map[chosen].button;
    SObject* obj = map[chosen].button.object;
    delete[] map;
    ButtonFocusSet(obj);
}

// Directions are 0 up, 1 down, 2 right, 3 left. Up and down ask for overlap in x, the others for
// overlap in y; edges that just touch count as overlap.
int SPlayer::IsButtonAligned(const SRECT* r, int dir, const SRECT* c) {
    if (dir == 0 || dir == 1) return c->xmin <= r->xmax && c->xmax >= r->xmin;
    return c->ymin <= r->ymax && c->ymax >= r->ymin;
}

// A tie goes to b. ButtonChoose passes the best so far as b, so the stop collected earlier is
// kept.
SObject* SPlayer::ButtonCloser(const SRECT* r, SObject* a, const SRECT* ra, SObject* b, const SRECT* rb) {
    return RectDistance(ra, r) < RectDistance(rb, r) ? a : b;
}

SObject* SPlayer::ButtonChoose(SObject* current, const SRECT* r, int dir, SObject* candidate, const SRECT* c,
                               SObject* best, const SRECT* b) {
    (void)current;
    if (!candidate) return best;
    if (!best) return candidate;
    const int candidateAligned = IsButtonAligned(r, dir, c);
    const int bestAligned = IsButtonAligned(r, dir, b);
    // Alignment outranks distance: an aligned stop beats a nearer one that is not aligned.
    // Distance decides when both are aligned.
    if (candidateAligned) {
        if (!bestAligned || candidate == best) return candidate;
        return ButtonCloser(r, candidate, c, best, b);
    }
    if (bestAligned) return best;
    // Going down, between two stops out of line, one that starts above r's bottom edge beats one
    // wholly below. With r ending at 100, a stop starting at 90 beats one starting at 120.
    if (dir == 1) {
        const bool candidateBelow = c->ymin > r->ymax;
        const bool bestBelow = b->ymin > r->ymax;
        if (candidateBelow && !bestBelow) return best;
        if (!candidateBelow && bestBelow) return candidate;
    }
    return ButtonCloser(r, candidate, c, best, b);
}

// One pass finds the best stop for all four directions. order must arrive cleared, since a filled
// slot is treated as the best so far.
void SPlayer::ButtonOrdering(SButton* current, ButtonOrder* order) {
    RemoveAllButtons();
    NumButtons(&displayRoot);
    SObject* self = current ? current->object : nullptr;
    const SRECT r = self ? current->bounds : SRECT{0, 0, 0, 0};
    for (int i = 0; i < tabStopCount; ++i) {
        SObject* s = tabStops[i];
        if (s == self) continue;
        SRECT c;
        if (display) {
            display->CalcButtonBounds(s, &c);
        } else {
            RectSetEmpty(&c);
        }
        // The index is the direction number. Up and down compare bottom edges, right compares
        // right edges, left compares left edges; one stop can lie in two directions, such as up
        // and right.
        const bool lies[4] = {c.ymax < r.ymax, c.ymax > r.ymax, c.xmax > r.xmax, c.xmin < r.xmin};
        for (int dir = 0; dir < 4; ++dir) {
            if (!lies[dir]) continue;
            if (ButtonChoose(self, &r, dir, s, &c, order->object[dir], &order->bounds[dir]) == s) {
                order->object[dir] = s;
                order->bounds[dir] = c;
            }
        }
    }
}

void SPlayer::ButtonGoDirection(int dir) {
    // Copied because the release below can run actions that clear focus.
    const SButton remembered = focus;
    DoButton(static_cast<SObject*>(nullptr), 0, 1);
    buttonOrder = ButtonOrder{};
    SButton current = focus;
    ButtonOrdering(&current, &buttonOrder);
    if (dir >= 0 && dir < 4 && buttonOrder.object[dir]) {
        focus.object = buttonOrder.object[dir];
        focus.bounds = buttonOrder.bounds[dir];
    } else {
        // Nothing lies that way, so the old stop is focused again; ButtonFocusSet first checks
        // that it is still on the display.
        focus = remembered;
    }
    ButtonFocusSet(focus.object);
}

// Matches by bounds, not by pointer, so a button that has replaced the wanted one at the same
// place is found. The first match in collection order wins.
int SPlayer::ButtonFind(const SButton* wanted, SButton* found) {
    RemoveAllButtons();
    NumButtons(&displayRoot);
    for (int i = 0; i < tabStopCount; ++i) {
        SRECT c;
        if (display) {
            display->CalcButtonBounds(tabStops[i], &c);
        } else {
            RectSetEmpty(&c);
        }
        if (SameRect(c, wanted->bounds)) {
            if (found) {
                found->object = tabStops[i];
                found->bounds = c;
            }
            return 1;
        }
    }
    return 0;
}

// Compares addresses and does not read through obj, so it can be asked about an object that may
// already be deleted. The explicit stack keeps deep trees from using up the call stack.
bool SPlayer::Attached(const SObject* obj) {
    if (!obj) return false;
    std::vector<const SObject*> work{&displayRoot};
    while (!work.empty()) {
        const SObject* o = work.back();
        work.pop_back();
        for (const SObject* c = o->firstChild; c; c = c->next) {
            if (c == obj) return true;
            if (c->firstChild) work.push_back(c);
        }
    }
    return false;
}

void SPlayer::ButtonFocusSet(SObject* obj) {
    // The object may have gone with actions an earlier release ran (the caller's copy outlives it).
    if (obj && !Attached(obj)) obj = nullptr;
    // The release can run actions that remove objects. The second tree walk is needed just when
    // the removal counter has moved.
    const uint32_t before = removals;
    DoButton(static_cast<SObject*>(nullptr), 0, 1);
    if (obj && removals != before && !Attached(obj)) obj = nullptr;
    // Done here because DoButton takes the focus from an edit text on a press, and the call below
    // passes state 0.
    if (focusedEdit && focusedEdit != obj) LoseEditFocus();
    DoButton(obj, 0, 1);
    focus.object = obj;
    if (obj && display) {
        display->CalcButtonBounds(obj, &focus.bounds);
    } else {
        RectSetEmpty(&focus.bounds);
    }
    // With -1 DoPlay does not test the resting pointer again, which would take the button state
    // back from the keyboard.
    mouseState = -1;
}

void SPlayer::ButtonFocusRemove(SObject*) { DoButton(static_cast<SObject*>(nullptr), 0, 1); }

void SPlayer::ButtonEnter() {
    // The copy keeps the bounds, needed for the search below even when the object itself is gone.
    const SButton pressed = focus;
    if (IsButton(pressed.object)) {
        DoButton(pressed.object, 1, 1);
        // The press's actions may have removed it (its references are then cleared).
        if (focus.object == pressed.object) DoButton(pressed.object, 0, 1);
    }
    SButton found;
    // If no stop has the pressed button's bounds after the actions, focus moves to the next stop
    // in tab order.
    if (!ButtonFind(&pressed, &found)) ButtonTab(0);
}

// An edit text takes the focus, a button gets its state from the display, and null releases the
// current button. Other objects just set mouseState.
void SPlayer::DoButton(SObject* obj, int state, int redraw) {
    if (IsEditText(obj)) {
        if (obj == focusedEdit) return;
        LoseEditFocus();
        focusedEdit = obj;
        cursorVisible = 1;
        if (FlashEditText* e = obj->editText) {
            // Focus selects the whole text, unless a selection is in progress, which must not be
            // overwritten.
            if (!e->selecting) e->SetSel(0, e->TextLength(), 0);
            e->Modify();
        }
        obj->modified = 1;
        if (display) display->cursorState = 2;
        mouseState = state;
        return;
    }
    if (display) display->cursorState = 0;
    if (state == 1 && focusedEdit && !(focusedEdit->editText && focusedEdit->editText->selecting)) LoseEditFocus();
    if (obj && !IsButton(obj)) {
        mouseState = state;
        return;
    }
    if (display && display->SetButton(obj, state)) {
        // Invalidated twice, before and after the change, so that both the old focus rectangle and
        // the new one are repainted.
        display->InvalidateRect(&focusRect);
        if (obj) {
            display->CalcButtonBounds(obj, &focusRect);
        } else {
            RectSetEmpty(&focusRect);
        }
        display->InvalidateRect(&focusRect);
        // Actions may remove obj, so it is not used past this point.
        DoActions(0);
        if (redraw) UpdateScreen();
        UpdateCursor(1);
    }
    mouseState = state;
}

SObject* SPlayer::FindFirstButton(SObject* obj) {
    if (!obj) return nullptr;
    // obj itself is tried first, then its subtree depth first. Unlike NumButtons, this does not
    // ask whether objects are visible.
    if (IsButton(obj)) return obj;
    std::vector<SObject*> work;
    for (SObject* c = obj->firstChild; c;) {
        if (IsButton(c)) return c;
        if (c->firstChild) {
            if (c->next) work.push_back(c->next);
            c = c->firstChild;
            continue;
        }
        c = c->next;
        while (!c && !work.empty()) {
            c = work.back();
            work.pop_back();
        }
    }
    return nullptr;
}

int SPlayer::TabKeyDown(int key, int modifiers) {
    // HandleKeyDown compares this counter before and after its call to learn whether an override
    // reached this method.
    ++engineTabCalls;
    // Taken once: this key counts as used without navigating, and the cleared flags let the next
    // one through.
    if (keyFlags & kVYKeyFlagFocusMoved) {
        keyFlags = 0;
        return 1;
    }
    if (key == kVYKeyTab) {
        // When the focus has been lost, tabbing goes on from the stop remembered at the last
        // navigation key.
        if (!focus.object) focus = savedFocus;
        savedFocus = focus;
        ButtonTab(modifiers & kVYModShift);
        return focus.object != nullptr;
    }
    // A focused edit text keeps the arrows, Enter and Space for itself: the 0 returned here lets
    // HandleKeyDown go on to the field.
    if (!focus.object || focusedEdit || RectIsEmpty(&focusRect)) return 0;
    savedFocus = focus;
    switch (key) {
        case kVYKeyLeft: ButtonGoDirection(3); break;
        case kVYKeyRight: ButtonGoDirection(2); break;
        case kVYKeyUp: ButtonGoDirection(0); break;
        case kVYKeyDown: ButtonGoDirection(1); break;
        case kVYKeyEnter:
        case kVYKeySpace: ButtonEnter(); return 1;
        default: break;
    }
    return focus.object != nullptr;
}

// Must run while the parent links under removed are intact, because Below climbs them from each
// held pointer. The stored focus bounds are left as they are.
void SPlayer::ForgetObject(SObject* removed) {
    if (Below(focus.object, removed)) focus.object = nullptr;
    if (Below(savedFocus.object, removed)) savedFocus.object = nullptr;
    for (SObject*& o : buttonOrder.object) {
        if (Below(o, removed)) o = nullptr;
    }
    // The list is dropped whole instead of being searched; the methods that need it collect it
    // again.
    if (tabStopCount > 0) RemoveAllButtons();
    if (Below(focusedEdit, removed)) focusedEdit = nullptr;
    if (Below(dragObject, removed)) dragObject = nullptr;
    if (display) {
        if (Below(display->button, removed)) display->button = nullptr;
        display->ObjectRemoved(removed);
    }
}

// ---- The pointer ----

void SPlayer::SetCapture() {
    // While this is set, DoPlay leaves out its test of the resting pointer.
    captured = 1;
    XSetCapture();
}

void SPlayer::ReleaseCapture() {
    captured = 0;
    XReleaseCapture();
}

int SPlayer::IsSelecting() {
    return focusedEdit && focusedEdit->editText && focusedEdit->editText->selecting ? 1 : 0;
}

int SPlayer::DoButton(SPOINT* p, int down, int redraw) {
    SObject* hit = display ? display->HitButton(p) : nullptr;
    if (!IsEditText(hit)) {
        if (display) display->cursorState = 0;
        if (down && focusedEdit && !IsSelecting()) LoseEditFocus();
    } else {
        FlashEditText* e = hit->editText;
        if (down && !IsSelecting()) {
            SetCapture();
            // Focus changes just at the start of a press; dragging onto a field with the button
            // already down does not take it.
            if (hit != focusedEdit && !mouseWasDown) {
                LoseEditFocus();
                focusedEdit = hit;
                cursorVisible = 1;
                hit->modified = 1;
            }
            if (focusedEdit && display) display->EditTextMouse(focusedEdit, p, 1);
        }
        if (!down) ReleaseCapture();
        int cursor = 0;
        // A link under the pointer gives cursor 1, selectable text gives 2, and other text gives
        // 0.
        if (e && e->AnchorFromPos(p->x, p->y, nullptr)) {
            cursor = 1;
        } else if (e && !(e->flags & kVYEditNoSelect)) {
            cursor = 2;
        }
        if (display) display->cursorState = cursor;
        // An edit text is not a button, so SetButton is told that nothing is hit and releases a
        // button set before.
        hit = nullptr;
    }
    mouseWasDown = down;
    if (display && display->SetButton(hit, down)) {
        // The pointer has taken over, so the keyboard's focus rectangle is repainted away.
        if (!RectIsEmpty(&focusRect)) {
            display->InvalidateRect(&focusRect);
            RectSetEmpty(&focusRect);
        }
        DoActions(0);
        if (redraw) UpdateScreen();
        UpdateCursor(1);
        // Asked after the actions ran, since they may have removed the button; capture stays just
        // while a button is still held.
        if (!display || !display->button || !down) {
            ReleaseCapture();
        } else {
            SetCapture();
        }
    }
    // The copy is scaled to the display's sampled device units for the test, while mouse keeps the
    // point as it came.
    SPOINT q = *p;
    if (display) display->ApplySuperSampleFactor(&q);
    if (display && RectPointIn(&display->devViewRect, &q)) {
        mouseState = down;
        mouse = *p;
        return 1;
    }
    // Outside the view, -1 stops DoPlay from testing this pointer again until it returns.
    mouseState = -1;
    return 0;
}

void SPlayer::MouseDown(SPOINT* p) {
    if (!loaded || !p) return;
    BehaviorList::DoEventGlobally(this, kVYEventMouseDown, 1);
    DoButton(p, 1, 1);
    // Panning starts just when neither a button nor a text selection took the press and the view
    // is zoomed.
    if ((display && display->button) || IsSelecting()) return;
    if (!RectIsEmpty(&zoomRect)) {
        panning = 1;
        panAnchor = *p;
        SetCapture();
    } else {
        ReleaseCapture();
    }
}

void SPlayer::MouseMove(SPOINT* p, int down) {
    if (!loaded || !p) return;
    mouse = *p;
    BehaviorList::DoEventGlobally(this, kVYEventMouseMove, 1);
    if (dragObject) UpdateDragObject(p);
    // Selection comes before panning, and both before the buttons, so a gesture under way does not
    // trigger buttons it passes over.
    if (IsSelecting()) {
        if (display) display->EditTextMouse(focusedEdit, p, 1);
        return;
    }
    if (panning) {
        // The view follows the hand, the frame kept covering the window.
        Pan(static_cast<long>(panAnchor.x) - p->x, static_cast<long>(panAnchor.y) - p->y, 0);
        UpdateScreen();
        // The anchor follows the pointer, so each move pans by its own step and not by the whole
        // distance.
        panAnchor = *p;
        return;
    }
    DoButton(p, down, 1);
}

void SPlayer::MouseUp(SPOINT* p) {
    if (!loaded || !p) return;
    BehaviorList::DoEventGlobally(this, kVYEventMouseUp, 1);
    if (dragObject) UpdateDragObject(p);
    FlashEditText* e = focusedEdit ? focusedEdit->editText : nullptr;
    // A link or a selection in the focused text gets the release instead of the buttons; the end
    // of a pan is likewise kept from them.
    if (e && (e->AnchorFromPos(p->x, p->y, nullptr) || e->selecting)) {
        e->DoMouse(p->x, p->y, e->pressed ? 2 : 3);
        e->pressed = 0;
        e->Modify();
        if (focusedEdit) focusedEdit->modified = 1;
    } else if (panning) {
        panning = 0;
    } else {
        DoButton(p, 0, 1);
    }
    ReleaseCapture();
}

// With reset the button is let go and the pointer counts as gone, so DoPlay stops testing it;
// otherwise it counts as present and up.
void SPlayer::CancelCapture(int reset) {
    panning = 0;
    if (reset) {
        mouseState = -1;
        if (display && display->SetButton(nullptr, 0)) {
            DoActions(0);
            UpdateScreen();
        }
    } else {
        mouseState = 0;
    }
    UpdateCursor(1);
}

void SPlayer::BlinkCursor() {
    if (!focusedEdit) return;
    cursorVisible = !cursorVisible;
    focusedEdit->modified = 1;
    if (focusedEdit->editText) focusedEdit->editText->Modify();
}

// ---- Keys ----

int SPlayer::KeyDown(const KeyEvent& e) {
    lastKeyCode = e.code;
    int character = e.character;
    if (!PlayerIsMultiByte() && display) character = display->MapSingleChar(static_cast<uint16_t>(character), 1);
    // Code and character are stored before the event goes out, so handlers can read the key being
    // handled.
    lastKeyChar = character;
    keyFlags |= kVYKeyFlagDispatching;
    const int handled = BehaviorList::DoEventGlobally(this, kVYEventKeyDown, 1);
    // Just this one bit is cleared, so a kVYKeyFlagFocusMoved set meanwhile survives for
    // TabKeyDown.
    keyFlags &= static_cast<uint8_t>(~kVYKeyFlagDispatching);
    return handled;
}

int SPlayer::KeyUp(const KeyEvent& e) {
    lastKeyCode = e.code;
    int character = e.character;
    if (!PlayerIsMultiByte() && display) character = display->MapSingleChar(static_cast<uint16_t>(character), 1);
    lastKeyChar = character;
    return BehaviorList::DoEventGlobally(this, kVYEventKeyUp, 1);
}

namespace {

// Low byte first: 0x34, 0x12 gives 0x1234. The caller checks that two bytes are there.
uint16_t Word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The actions of the first condition record of a DefineButton2 character whose key code is key;
// false when none. Records are chained by offsets the movie gives: the walk stops at an offset
// that does not move forward inside the character's data (its tag's end).
bool FindKeyActions(const SCharacter* ch, int key, const unsigned char** code, const unsigned char** end) {
    if (!ch || !ch->data || !ch->player) return false;
    const ScriptPlayer* movie = ch->player;
    const unsigned char* limit = movie->data + movie->dataLength;
    // The character's own data when the dictionary knows its end.
    if (ch->dataEnd && ch->dataEnd >= ch->data && ch->dataEnd <= limit) limit = ch->dataEnd;
    const unsigned char* p = ch->data;
    if (p < movie->data || limit - p < 2) return false;
    // The first word is the distance from itself to the first record; 0 means there are no
    // records.
    const uint16_t first = Word(p);
    if (first == 0 || first > limit - p) return false;
    p += first;
    while (limit - p >= 4) {
        const uint16_t next = Word(p);
        const uint16_t condition = Word(p + 2);
        // A record begins with two words, next and condition, so a step under 4 would land inside
        // the header. Without a valid step this is the last record, and its actions run to the
        // limit.
        const bool forward = next != 0 && next >= 4 && next <= limit - p;
        const unsigned char* recordEnd = forward ? p + next : limit;
        // The key code sits in bits 9 to 15: a condition of 0x1A00 gives 13. Code 0 means no key
        // and does not match.
        const int code_ = condition >> 9 & 0x7F;
        if (code_ != 0 && code_ == key) {
            *code = p + 4;
            *end = recordEnd;
            return true;
        }
        if (!forward) return false;
        p += next;
    }
    return false;
}

}  // namespace

int SPlayer::HandleKeyDown(int key, int modifiers) {
    // 1. The button key conditions.
    if (!(modifiers & (kVYModControl | kVYModCommand))) {
        // Just the buttons of level 0 are asked, in collection order, and the first one with a
        // matching record takes the key.
        RemoveAllButtons();
        ScriptThread* level0 = FindLayer(0);
        NumButtons(level0 ? level0->rootObject : nullptr);
        for (int i = 0; i < tabStopCount; ++i) {
            SObject* b = tabStops[i];
            if (!IsButton(b) || !b->character || b->character->tagCode != kVYTagDefineButton2Code) continue;
            const unsigned char* code = nullptr;
            const unsigned char* end = nullptr;
            if (!FindKeyActions(b->character, key, &code, &end)) continue;
            actionList.PushAction(code, end, ThreadOf(b));
            // The actions may remove objects, and ForgetObject then frees the tab-stop array, so
            // the loop must end here.
            DoActions(0);
            UpdateScreen();
            return 1;
        }
    }
    // 2. Navigation: the host's slot first; a true answer leaves the key to the host.
    const int before = engineTabCalls;
    int answer = TabKeyDown(key, modifiers);
    // An unchanged counter means an override answered without the built-in navigation, which is
    // then run by name. If the override did call it, its answer already covers that and is not
    // asked for twice.
    if (engineTabCalls == before) {
        if (answer) return 0;
        answer = SPlayer::TabKeyDown(key, modifiers);
    }
    if (answer) return 1;
    // 3. The focused edit text and its variable.
    SObject* field = focusedEdit;
    FlashEditText* e = field ? field->editText : nullptr;
    if (!e || !e->HandleKeyDown(key, modifiers)) return 0;
    const char* name = e->VariableName();
    char* buffer = name && *name ? e->GetBuffer() : nullptr;
    if (buffer) {
        // Copied because setting the variable and running actions can free the edit text along
        // with its name.
        char* ownName = CreateStr(name);
        ScriptThread* thread = ThreadOf(field);
        char* old = ownName ? GetVariable(thread, ownName) : nullptr;
        // A variable that does not exist yet counts as changed unless the text is empty.
        const bool changed = ownName && (old ? std::strcmp(old, buffer) != 0 : *buffer != 0);
        FreeStr(old);
        if (changed) {
            SetVariable(thread, ownName, buffer, 0);
            // For a variable "score" this looks for a frame labelled "score_changed", and if there
            // is none calls a function of that name.
            char* name2 = ConcatStr(ownName, "_changed");
            if (name2) {
                int frame = -1;
                ScriptThread* target = ResolveFrameNum(name2, thread, &frame);
                if (!(target && CallFrame(target, frame))) {
                    if (DoCallFunction(nullptr, thread, name2, 0, 0) == 1) DoActions(1);
                    // The call's result is dropped, so it does not pile up on the shared stack.
                    stack.PopAndDiscard();
                }
                FreeStr(name2);
            }
        }
        FreeStr(ownName);
        FreeStr(buffer);
    }
    // The actions may have removed the field, in which case ForgetObject has cleared focusedEdit.
    // The comparison comes before field and e are used again.
    if (focusedEdit == field) {
        field->modified = 1;
        e->Modify();
    }
    return 1;
}

// ---- Dragging ----

namespace {

// The product of the matrices of o's ancestors up to the display root.
void AncestorProduct(SObject* o, const SObject* root, MATRIX* m) {
    // Starts at the parent, leaving out o's own matrix and the root's, so the result maps the
    // space that o's position is given in.
    MatrixIdentity(m);
    for (SObject* a = o ? o->parent : nullptr; a && a != root; a = a->parent) MatrixConcat(m, &a->matrix, m);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// a - b, saturated (hostile matrices and points reach the 32-bit ends).
int32_t Minus(int32_t a, int32_t b) {
    // Subtracted in 64 bits first, since INT32_MAX minus -1 would overflow in 32.
    const int64_t d = int64_t{a} - b;
    return static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d);
}

}  // namespace

void SPlayer::StartDrag(ScriptThread* thread, int lockCenter, const SRECT* bounds) {
    SObject* o = thread ? thread->rootObject : nullptr;
    if (!o) return;
    dragObject = o;
    o->scripted = 1;
    // The last known pointer position, so the first update moves the object by the distance
    // travelled since then.
    dragAnchor = mouse;
    o->dragLockCenter = lockCenter ? 1 : 0;
    if (bounds) {
        // The limits are in the parent's space, because they are compared with the object's tx and
        // ty. An empty rectangle means no limits.
        o->dragBounds = *bounds;
    } else {
        RectSetEmpty(&o->dragBounds);
    }
}

void SPlayer::EndDrag() {
    if (!dragObject) return;
    // Comes first because it works on dragObject and does nothing once that is null.
    UpdateDropTarget();
    dragObject = nullptr;
}

void SPlayer::UpdateDragObject(SPOINT* p) {
    SObject* o = dragObject;
    if (!o || !p) return;
    MATRIX m, camera, inverse;
    AncestorProduct(o, &displayRoot, &m);
    CameraMatrix(&camera);
    // m now leads from the parent's space to the device, and its inverse turns pointer moves into
    // changes of tx and ty.
    MatrixConcat(&m, &camera, &m);
    MatrixInvert(&m, &inverse);
    const SPOINT old{o->matrix.tx, o->matrix.ty};
    SPOINT pos;
    if (!o->dragLockCenter) {
        // At 20 twips per device unit, a move from 100 to 130 gives delta -30 and d -600, so an
        // old x of 1000 becomes 1600.
        const SPOINT delta{Minus(dragAnchor.x, p->x), Minus(dragAnchor.y, p->y)};
        SPOINT d;
        MatrixDeltaTransformPoint(&inverse, &delta, &d);
        pos = SPOINT{Minus(old.x, d.x), Minus(old.y, d.y)};
    } else {
        MatrixTransformPoint(&inverse, p, &pos);
    }
    SPOINT q = *p;
    if (!RectIsEmpty(&o->dragBounds)) {
        const SRECT& b = o->dragBounds;
        pos.x = Clamp(pos.x, b.xmin, b.xmax);
        pos.y = Clamp(pos.y, b.ymin, b.ymax);
        // Where a limit held the object back, the anchor moves just as far as the object did. In
        // the same example with a limit of 1400, the anchor becomes 120 instead of 130, so the
        // grip is not lost.
        if (!o->dragLockCenter) {
            const SPOINT back{Minus(old.x, pos.x), Minus(old.y, pos.y)};
            SPOINT d;
            MatrixDeltaTransformPoint(&m, &back, &d);
            q = SPOINT{Minus(dragAnchor.x, d.x), Minus(dragAnchor.y, d.y)};
        } else {
            MatrixTransformPoint(&m, &pos, &q);
        }
    }
    o->matrix.tx = pos.x;
    o->matrix.ty = pos.y;
    o->modified = 1;
    dragAnchor = q;
    UpdateDropTarget();
}

void SPlayer::UpdateDropTarget() {
    SObject* o = dragObject;
    if (!o) return;
    const int32_t visible = o->visible;
    // Hidden for the hit test, or the dragged object itself would be found under the pointer; its
    // old visibility is restored right after.
    o->visible = 0;
    SPOINT p = mouse;
    SObject* hit = display ? display->HitTest(&p) : nullptr;
    o->visible = visible;
    // The path belongs to the object and is freed before it is replaced. It stays null when
    // nothing with a named timeline is hit.
    FreeStr(o->dropTarget);
    o->dropTarget = nullptr;
    ScriptThread* t = ThreadOf(hit);
    if (t && t->rootObject && t->rootObject->name) o->dropTarget = GetTargetPath(t, '/');
}

}  // namespace flash

// ---- Playback ----

namespace flash {

namespace {

bool LiveStream(CSoundChannel* ch) { return ch && ch->mixer && !ch->removed; }

int32_t Sat32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

}  // namespace

// Lists timelines parents first, siblings in list order. The pointers hold just until something
// removes objects, so DoPlay collects them again.
void SPlayer::Timelines(std::vector<ScriptThread*>& out) {
    out.clear();
    std::vector<SObject*> work{&displayRoot};
    while (!work.empty()) {
        SObject* o = work.back();
        work.pop_back();
        if (o->thread) out.push_back(o->thread);
        std::vector<SObject*> kids;
        for (SObject* c = o->firstChild; c; c = c->next) kids.push_back(c);
        // Pushed in reverse so that the first child is popped first.
        work.insert(work.end(), kids.rbegin(), kids.rend());
    }
}

void SPlayer::DoPlay(int wait) {
    if (!loaded || actionDepth != 0) return;
    // Milliseconds (host ticks x 1000 / 60 fit 64 bits).
    const int64_t start = static_cast<int64_t>(FlashGetTimer());
    std::vector<ScriptThread*> timelines;
    Timelines(timelines);
    ScriptThread* pacer = nullptr;
    for (ScriptThread* t : timelines) {
        // The first timeline with a live, unstarved sound stream sets the pace, so the picture
        // follows the sound instead of the clock.
        if (LiveStream(t->streamChannel) && !t->streamChannel->starved) {
            pacer = t;
            break;
        }
    }
    int frames = 1;
    if (pacer) {
        // If the sound has reached frame 12 and the picture frame 9, three frames are stepped in
        // this call to catch up. If the picture is level or ahead, the call does nothing.
        frames = pacer->streamChannel->ElapsedFrames() - pacer->currentFrame;
        if (frames < 1) return;
    } else if (wait && start < nextFrameTime) {
        return;
    }
    ScriptPlayer* level0 = Level0();
    const int32_t period = level0 && level0->frameDelay > 0 ? level0->frameDelay : 1000;
    // Counted from this call's start, not from the earlier due time, so a late call is not
    // followed by a burst. Without a frame delay the period is 1000 ms.
    nextFrameTime = Sat32(start + period);
    for (int k = 0; k < frames; ++k) {
        Timelines(timelines);
        uint32_t seen = removals;
        for (size_t i = 0; i < timelines.size(); ++i) {
            ScriptThread* t = timelines[i];
            // t may already be deleted, so its address is looked up in a fresh list before it is
            // used.
            if (removals != seen) {
                // A step removed objects: only timelines still on the display go on.
                std::vector<ScriptThread*> now;
                Timelines(now);
                if (std::find(now.begin(), now.end(), t) == now.end()) continue;
                seen = removals;
            }
            CSoundChannel* ch = t->streamChannel;
            // A timeline ahead of its own sound stream waits, unless alwaysStep is set. The pacer
            // is exempt because its step count already came from its sound.
            if (t != pacer && LiveStream(ch) && ch->ElapsedFrames() < t->currentFrame && !t->alwaysStep) continue;
            t->DoFrame(1, 0);
        }
        // Actions run once all timelines have stepped, so they see the whole display at the same
        // frame.
        DoActions(0);
    }
    PollXMLSockets(this);
    DoURLRequests(0);
    GC();
    UpdateEditText();
    // Objects may have moved under a resting pointer, so the button below it is tested again.
    // Redraw is 0 because UpdateScreen follows.
    if (!dragObject && !captured && mouseState != -1) {
        SPOINT p = mouse;
        DoButton(&p, mouseState, 0);
    }
    UpdateScreen();
    if (!autoQuality) return;
    const int64_t elapsed = static_cast<int64_t>(FlashGetTimer()) - start;
    // With a period of 100 ms, more than 100 is slow and less than 25 is fast; anything between
    // counts as neither. Having to catch up frames is slow whatever the time.
    if (elapsed > period || frames > 1) {
        ++slowFrames;
    } else if (elapsed < period / 4) {
        ++fastFrames;
    }
    ++countedFrames;
    // Both minimums keep the quality from flipping on a few frames or again right after a change.
    if (countedFrames >= 5 && framesSinceQualityChange >= 11) {
        int changed = 0;
        // More than a third must be slow: of 10 counted frames 4 are enough, 3 are not. Quality
        // drops straight to low, and the way back up goes straight to high.
        if (quality == 2 && int64_t{slowFrames} * 3 > countedFrames) {
            quality = 0;
            changed = 1;
        } else if (quality != 2 && int64_t{fastFrames} * 3 > countedFrames) {
            quality = 2;
            changed = 1;
        }
        if (changed) {
            framesSinceQualityChange = 0;
            SetCamera(2);
        }
    }
    ++framesSinceQualityChange;
}

}  // namespace flash
