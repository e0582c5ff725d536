// The mouse over an edit-text field: selection by pressing and dragging, double clicks selecting a
// word, and scrolling while a selection is dragged outside the field.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/player/splayer.h"
#include "host/dialogs/ui_services.h"
#include "host/text/scrap.h"

namespace flash {

namespace {

enum : uint8_t {
    kVYShiftKeyCode = 56,
    kVYRightShiftKeyCode = 60,
};

// Reads the keyboard at the moment of the call, so DoMouse sees the state of either shift key as
// it handles the event, not as it was when the button went down.
bool ShiftDown() {
    KeyMap keys{};
    GetKeys(keys);
    return VYIsKeyInMap(keys, kVYShiftKeyCode) || VYIsKeyInMap(keys, kVYRightShiftKeyCode);
}

}  // namespace

// Only outline fields are transformed: the point is scaled by the raster factor and taken through
// inverseMatrix. Other fields get the point back unchanged.
SPOINT RichEdit::ToLayout(int x, int y) {
    if (!(flags & kVYEditUseOutlines)) return SPOINT{x, y};
    DisplayList* d = Display();
    const int f = d ? std::max(d->raster.factor, 1) : 1;
    // The product is formed in 64 bits and clamped, so a far-off coordinate times the factor
    // cannot overflow int32_t.
    SPOINT p{static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} * f, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} * f, INT32_MIN, INT32_MAX))};
    MatrixTransformPoint(&inverseMatrix, &p, &p);
    return p;
}

void RichEdit::DoMouse(int x, int y, int event) {
    if (event == kVYEditMouseMove) return;
    // Links are followed before the test for kVYEditNoSelect, so they work in fields whose text
    // cannot be selected.
    if (event == kVYEditMouseRelease && (flags & kVYEditHTML)) {
        const char* target = nullptr;
        if (const char* url = AnchorAt(x, y, &target)) {
            // Copies: the call may run scripts that change the field's formats.
            char* u = CreateStr(url);
            char* t = target ? CreateStr(target) : nullptr;
            if (u) OnAnchorPressed(u, t);
            FreeStr(u);
            FreeStr(t);
        }
    }
    if (flags & kVYEditNoSelect) return;
    Locked lock(this);
    // AutoScroll's steps pass the point already in layout units.
    if (event != kVYEditMouseScrollStep) {
        const SPOINT p = ToLayout(x, y);
        x = p.x;
        y = p.y;
    }
    if ((event == kVYEditMousePress || event == kVYEditMouseDrag) && object) {
        const int32_t now = GetTime();
        // mouseX and mouseY still hold the point of an earlier event here; they are overwritten
        // further down, so this comparison has to come first.
        if (x == mouseX && y == mouseY && now - lastClickTime < kVYEditDoubleClickTime) event = kVYEditMouseDoubleClick;
        lastClickTime = now;
    }
    if (event == kVYEditMouseDoubleClick) {
        // The word around the caret.
        SetSel(WordStart(selCaret), WordEnd(selCaret), 0);
        return;
    }
    mouseX = x;
    mouseY = y;
    mouseDown = event != kVYEditMouseRelease;
    const bool shift = ShiftDown();
    int row, col;
    PosToRowCol(x, y, row, col);
    const int index = RowColToIndex(row, col);
    int anchor = selAnchor;
    if (!selecting) {
        selecting = 1;
        // With shift held the present anchor stays and the selection is extended: anchor 3 and a
        // press at index 10 select 3 to 10. Without shift the selection starts empty at the
        // pressed index.
        if (!shift) anchor = index;
    } else if (event == kVYEditMouseRelease) {
        selecting = 0;
    }
    SetSel(anchor, index, 0);
}

// The result and *target point into the field's format table, so they hold only until that table
// changes; a caller that runs scripts copies them first. Null means no link at the point.
const char* RichEdit::AnchorAt(int x, int y, const char** target) {
    if (target) *target = nullptr;
    if (!(flags & kVYEditHTML)) return nullptr;
    Locked lock(this);
    const SPOINT p = ToLayout(x, y);
    x = p.x;
    y = p.y;
    if (x < bounds.xmin || x >= bounds.xmax || y < bounds.ymin || y >= bounds.ymax) return nullptr;
    int row, col;
    PosToRowCol(x, y, row, col);
    // A point beside the text can give a row or a column with no character, which must be ruled
    // out before chars[col] is read.
    if (row < 0 || row >= lineCount || col >= lines[row]->length) return nullptr;
    ECharFormat& f = CharFormatAt(lines[row]->chars[col].charFormat);
    if (!f.url[0]) return nullptr;
    if (target && f.target[0]) *target = f.target;
    return f.url;
}

int RichEdit::AnchorFromPos(int x, int y, char** url) {
    if (url) *url = nullptr;
    const char* link = AnchorAt(x, y, nullptr);
    if (!link) return 0;
    // The caller gets its own copy, to be released with FreeStr.
    if (url) *url = CreateStr(link);
    return 1;
}

void RichEdit::OnAnchorPressed(const char* url, const char* target) {
    if (!object || !player || !url) return;
    ScriptThread* thread = object->parent ? object->parent->thread : nullptr;
    if (const char* call = StripPrefix(url, "asfunction:")) {
        char* name = CreateStr(call);
        if (!name) return;
        int args = 0;
        // Only the first comma splits: "asfunction:open,3,4" calls open with the single string
        // argument "3,4". Without a comma the function is called with no arguments.
        if (char* comma = std::strchr(name, ',')) {
            *comma = 0;
            ScriptAtom arg;
            arg.SetString(comma + 1, 1);
            player->stack.Push(arg);
            args = 1;
        }
        if (player->DoCallFunction(nullptr, thread, name, args, 0) == 1) player->DoActions(1);
        player->stack.PopAndDiscard();
        FreeStr(name);
        return;
    }
    player->GetURL(url, target && *target ? target : "_self", nullptr, nullptr, 0);
}

// Returns a mask of the edit commands that apply now. A writable password field with a selection
// and text on the scrap gives 32 + 16 + 8 = 56, without cut or copy; a read-only plain field with
// a selection gives 32 + 4 = 36.
int RichEdit::GetEnabledCommands() {
    if (flags & kVYEditNoSelect) return 0;
    enum : int { kCut = 2, kCopy = 4, kPaste = 8, kClear = 16, kSelectAll = 32 };
    int commands = kSelectAll;
    const bool selection = selAnchor != selCaret, readOnly = (flags & kVYEditReadOnly) != 0;
    if (selection && !(flags & kVYEditPassword)) {
        commands |= kCopy;
        if (!readOnly) commands |= kCut;
    }
    if (selection && !readOnly) commands |= kClear;
    if (!readOnly && ShimGetScrap(nullptr, kScrapFlavorTypeText, 0) > 0) commands |= kPaste;
    return commands;
}

namespace {
// The button state of the previous EditTextMouse call, shared by all fields. Together with the new
// state it gives the event: up then down is a press, down then down a drag, down then up a
// release.
std::atomic<int> g_buttonWasDown{0};
}  // namespace

void EditTextMouse(DisplayList* display, SObject* obj, SPOINT* p, int buttonDown) {
    RichEdit* e = obj ? dynamic_cast<RichEdit*>(obj->editText) : nullptr;
    if (!e || !p) return;
    const int was = g_buttonWasDown.load();
    const int event = buttonDown ? (was ? kVYEditMouseDrag : kVYEditMousePress)
                                 : (was ? kVYEditMouseRelease : kVYEditMouseMove);
    e->DoMouse(p->x, p->y, event);
    g_buttonWasDown = buttonDown ? 1 : 0;
    if (display) {
        display->objectsChanged = 1;
        display->Modify(obj);
    }
    obj->modified = 1;
}

// Selectable fields, and objects without a field, take the hit anywhere. A field that cannot be
// selected takes it only over a link, so other clicks can pass through.
bool EditTextTakesHit(SObject* obj, const SPOINT* pt, int factor) {
    RichEdit* e = obj ? dynamic_cast<RichEdit*>(obj->editText) : nullptr;
    if (!e || !(e->flags & kVYEditNoSelect)) return true;
    if (!pt) return false;
    const int f = std::max(factor, 1);
    // AnchorAt multiplies by the raster factor again for outline fields, so the point is divided
    // first. With factor 4, x = 403 becomes 100 here and 400 there.
    return e->AnchorAt(pt->x / f, pt->y / f, nullptr) != nullptr;
}

// Meant to be called repeatedly while a selection is dragged. Nothing happens while the last point
// lies inside the bounds, or until kVYEditAutoScrollTime has passed since the last step.
void RichEdit::AutoScroll() {
    if ((flags & kVYEditNoSelect) || !selecting) return;
    if (mouseX >= bounds.xmin && mouseX < bounds.xmax && mouseY >= bounds.ymin && mouseY < bounds.ymax) return;
    const int32_t now = GetTime();
    if (now - lastAutoScroll < kVYEditAutoScrollTime) return;
    lastAutoScroll = now;
    Locked lock(this);
    bool scrolled = false;
    const int len = static_cast<int>(length);
    if (mouseY < bounds.ymin) {
        if (selCaret != 0 && vscroll >= 1) {
            --vscroll;
            scrolled = true;
        }
    } else if (mouseY >= bounds.ymax) {
        if (selCaret != len && vscroll < CalcMaxVScrollIndex()) {
            ++vscroll;
            scrolled = true;
        }
    }
    if (!(flags & kVYEditWordWrap)) {
        // A sideways step is a quarter of the field's width, but at least 16: a width of 2000
        // gives 500, a width of 40 gives 16.
        const int step = std::max((bounds.xmax - bounds.xmin) / 4, 16);
        int row, col;
        IndexToRowCol(selCaret, row, col);
        const int lineLength = row < lineCount ? lines[row]->length - (lines[row]->EndsWithBreak() ? 1 : 0) : 0;
        if (mouseX >= bounds.xmax && col < lineLength) {
            int end = 0;
            const int x0 = CalcXPos(row, 0, &end, 0);
            const int limit = std::min(end - x0 - step, CalcMaxHScroll());
            // The inner max keeps this from scrolling back when hscroll is already past the limit.
            // With step 500, limit 2500 and hscroll 2400 the result is 2500.
            const int h = std::min(hscroll + step, std::max(limit, hscroll));
            if (h != hscroll) {
                hscroll = h;
                scrolled = true;
            }
        } else if (mouseX < bounds.xmin && col > 0 && hscroll > 0) {
            hscroll = std::max(hscroll - step, 0);
            scrolled = true;
        }
    }
    // The mouse has not moved but the text under it has, so the same point is run through DoMouse
    // again to carry the caret along.
    if (scrolled) DoMouse(mouseX, mouseY, kVYEditMouseScrollStep);
}

}  // namespace flash
