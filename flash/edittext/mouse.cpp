// The mouse over an edit-text field: selection by pressing and dragging, double clicks selecting a
// word, and scrolling while a selection is dragged outside the field.
#include <algorithm>

#include "flash/core/engine_clock.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "host/dialogs/ui_services.h"

namespace flash {

namespace {

enum : uint8_t {
    kVYShiftKeyCode = 56,
    kVYRightShiftKeyCode = 60,
};

bool IsWordCode(uint16_t c) {
    return c > 255 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

uint16_t CodeAt(RichEdit* e, int index) {
    int row, col;
    e->IndexToRowCol(index, row, col);
    if (row < 0 || row >= e->lineCount || col >= e->lines[row]->length) return 0;
    return e->lines[row]->chars[col].code;
}

bool ShiftDown() {
    KeyMap keys{};
    GetKeys(keys);
    return VYIsKeyInMap(keys, kVYShiftKeyCode) || VYIsKeyInMap(keys, kVYRightShiftKeyCode);
}

}  // namespace

void RichEdit::DoMouse(int x, int y, int event) {
    if (event == kVYEditMouseMove) return;
    // Links come with HTML text.
    if (flags & kVYEditNoSelect) return;
    Locked lock(this);
    // An outline field's point into layout space (AutoScroll's steps pass the point already mapped).
    if ((flags & kVYEditUseOutlines) && event != kVYEditMouseScrollStep) {
        DisplayList* d = Display();
        const int f = d ? std::max(d->raster.factor, 1) : 1;
        SPOINT p{static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} * f, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} * f, INT32_MIN, INT32_MAX))};
        MatrixTransformPoint(&inverseMatrix, &p, &p);
        x = p.x;
        y = p.y;
    }
    if ((event == kVYEditMousePress || event == kVYEditMouseDrag) && object) {
        const int32_t now = GetTime();
        if (x == mouseX && y == mouseY && now - lastClickTime < kVYEditDoubleClickTime) event = kVYEditMouseDoubleClick;
        lastClickTime = now;
    }
    const int len = static_cast<int>(length);
    if (event == kVYEditMouseDoubleClick) {
        // The word around the caret.
        int end = selCaret;
        while (end < len && !IsLineBreak(CodeAt(this, end)) && IsWordCode(CodeAt(this, end))) {
            const bool breakAfter = LineBreakOK_Index(end) != 0;
            ++end;
            if (breakAfter) break;
        }
        int start = selCaret;
        while (start > 0 && !IsLineBreak(CodeAt(this, start - 1)) && IsWordCode(CodeAt(this, start - 1)) &&
               !LineBreakOK_Index(start - 1))
            --start;
        SetSel(start, end, 0);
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
        if (!shift) anchor = index;
    } else if (event == kVYEditMouseRelease) {
        selecting = 0;
    }
    SetSel(anchor, index, 0);
}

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
        const int step = std::max((bounds.xmax - bounds.xmin) / 4, 16);
        int row, col;
        IndexToRowCol(selCaret, row, col);
        const int lineLength = row < lineCount ? lines[row]->length - (lines[row]->EndsWithBreak() ? 1 : 0) : 0;
        if (mouseX >= bounds.xmax && col < lineLength) {
            int end = 0;
            const int x0 = CalcXPos(row, 0, &end, 0);
            const int limit = std::min(end - x0 - step, CalcMaxHScroll());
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
    if (scrolled) DoMouse(mouseX, mouseY, kVYEditMouseScrollStep);
}

}  // namespace flash
