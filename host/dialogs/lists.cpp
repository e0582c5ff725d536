#include "host/dialogs/lists.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/dialogs/events.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"

struct VYListRecord {
    Rect view{};
    SInt16 columns = 1;
    Point cellSize{};
    ListDefProcPtr definition = nullptr;
    CGrafPtr port = nullptr;
    bool drawIt = true;
    bool scrollVert = false;
    RefConType refCon = 0;
    UInt32 selectionFlags = 0;
    SInt16 top = 0;  // the first row shown
    struct Cell {
        std::vector<uint8_t> data;
        bool selected = false;
    };
    std::vector<std::vector<Cell>> rows;  // rows of `columns` cells
};

namespace {

bool Valid(ListHandle l, Point cell) {
    return l && cell.v >= 0 && cell.h >= 0 && static_cast<size_t>(cell.v) < l->rows.size() && cell.h < l->columns;
}

SInt16 VisibleRows(ListHandle l) {
    const int h = l->cellSize.v > 0 ? (l->view.bottom - l->view.top) / l->cellSize.v : 0;
    return static_cast<SInt16>(std::max(h, 0));
}

Rect CellRect(ListHandle l, Point cell) {
    Rect r{};
    r.top = static_cast<SInt16>(l->view.top + (cell.v - l->top) * l->cellSize.v);
    r.left = static_cast<SInt16>(l->view.left + cell.h * l->cellSize.h);
    r.bottom = static_cast<SInt16>(r.top + l->cellSize.v);
    r.right = static_cast<SInt16>(r.left + l->cellSize.h);
    return r;
}

bool Shown(ListHandle l, Point cell) { return cell.v >= l->top && cell.v < l->top + VisibleRows(l); }

// Calls the definition with the list's port current.
void Message(ListHandle l, SInt16 message, Point cell) {
    if (!l->definition || !l->drawIt || !Valid(l, cell) || !Shown(l, cell) || !l->port) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(l->port));
    const auto& c = l->rows[static_cast<size_t>(cell.v)][static_cast<size_t>(cell.h)];
    const Rect r = CellRect(l, cell);
    l->definition(message, c.selected, &r, cell, c.data.empty() ? nullptr : c.data.data(),
                  static_cast<SInt16>(c.data.size()), l);
    SetPort(saved);
}

void DrawScrollBar(ListHandle l) {
    if (!l->scrollVert || !l->drawIt || !l->port) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(l->port));
    const Rect bar{static_cast<SInt16>(l->view.top - 1), l->view.right,
                   static_cast<SInt16>(l->view.bottom + 1), static_cast<SInt16>(l->view.right + kVYListScrollBarWidth)};
    static constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&kWhite);
    PaintRect(&bar);
    RGBForeColor(&kBlack);
    FrameRect(&bar);
    const int rows = static_cast<int>(l->rows.size()), shown = VisibleRows(l);
    if (rows > shown && shown > 0) {
        const int track = bar.bottom - bar.top - 2;
        const int thumb = std::max(8, track * shown / rows);
        const int at = (track - thumb) * l->top / std::max(1, rows - shown);
        const Rect t{static_cast<SInt16>(bar.top + 1 + at), static_cast<SInt16>(bar.left + 2),
                     static_cast<SInt16>(bar.top + 1 + at + thumb), static_cast<SInt16>(bar.right - 2)};
        PaintRect(&t);
    }
    RGBForeColor(&fore);
    SetPort(saved);
}

void DrawAll(ListHandle l) {
    if (!l->drawIt) return;
    for (SInt16 v = l->top; v < l->top + VisibleRows(l) && static_cast<size_t>(v) < l->rows.size(); ++v)
        for (SInt16 h = 0; h < l->columns; ++h) Message(l, kListDrawMsg, Point{v, h});
    DrawScrollBar(l);
}

void ClampTop(ListHandle l) {
    const int most = std::max(0, static_cast<int>(l->rows.size()) - VisibleRows(l));
    l->top = static_cast<SInt16>(std::clamp<int>(l->top, 0, most));
}

}  // namespace

VYStatus CreateCustomList(const Rect* view, const Rect* dataBounds, Point cellSize, ListDefProcPtr definition,
                          WindowRef window, Boolean drawIt, Boolean, Boolean, Boolean scrollVert, ListHandle* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    if (!view || !dataBounds || !window || dataBounds->right < dataBounds->left || dataBounds->bottom < dataBounds->top)
        return kErrParam;
    auto* l = new (std::nothrow) VYListRecord{};
    if (!l) return kErrMemFull;
    l->view = *view;
    l->columns = static_cast<SInt16>(std::max(1, dataBounds->right - dataBounds->left));
    l->cellSize = cellSize;
    if (l->cellSize.h <= 0) l->cellSize.h = static_cast<SInt16>((view->right - view->left) / l->columns);
    if (l->cellSize.v <= 0) l->cellSize.v = 16;
    l->definition = definition;
    l->port = GetWindowPort(window);
    l->drawIt = drawIt;
    l->scrollVert = scrollVert;
    l->rows.resize(static_cast<size_t>(dataBounds->bottom - dataBounds->top),
                   std::vector<VYListRecord::Cell>(static_cast<size_t>(l->columns)));
    *list = l;
    DrawAll(l);
    return kErrNone;
}

void LDispose(ListHandle list) { delete list; }

SInt16 LAddRow(SInt16 count, SInt16 rowNum, ListHandle list) {
    if (!list || count <= 0) return rowNum;
    const auto at = static_cast<size_t>(std::clamp<int>(rowNum, 0, static_cast<int>(list->rows.size())));
    list->rows.insert(list->rows.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(count),
                      std::vector<VYListRecord::Cell>(static_cast<size_t>(list->columns)));
    DrawAll(list);
    return static_cast<SInt16>(at);
}

void LDelRow(SInt16 count, SInt16 rowNum, ListHandle list) {
    if (!list) return;
    if (count == 0) {
        list->rows.clear();
    } else if (rowNum >= 0 && static_cast<size_t>(rowNum) < list->rows.size() && count > 0) {
        const size_t n = std::min(static_cast<size_t>(count), list->rows.size() - static_cast<size_t>(rowNum));
        list->rows.erase(list->rows.begin() + rowNum, list->rows.begin() + rowNum + static_cast<std::ptrdiff_t>(n));
    }
    ClampTop(list);
    DrawAll(list);
}

void LSetCell(const void* data, SInt16 length, Point cell, ListHandle list) {
    if (!Valid(list, cell) || length < 0 || (length > 0 && !data)) return;
    auto& c = list->rows[static_cast<size_t>(cell.v)][static_cast<size_t>(cell.h)];
    const auto* p = static_cast<const uint8_t*>(data);
    c.data.assign(p, p + length);
    Message(list, kListDrawMsg, cell);
}

void LGetCell(void* data, SInt16* length, Point cell, ListHandle list) {
    if (!length) return;
    if (!Valid(list, cell) || *length < 0) {
        *length = 0;
        return;
    }
    const auto& c = list->rows[static_cast<size_t>(cell.v)][static_cast<size_t>(cell.h)];
    const auto n = static_cast<SInt16>(std::min<size_t>(c.data.size(), static_cast<size_t>(*length)));
    if (n > 0 && data) std::memcpy(data, c.data.data(), static_cast<size_t>(n));
    *length = n;
}

void LSetSelect(Boolean select, Point cell, ListHandle list) {
    if (!Valid(list, cell)) return;
    if (select && (list->selectionFlags & kListSelOnlyOne)) {
        for (size_t v = 0; v < list->rows.size(); ++v)
            for (size_t h = 0; h < list->rows[v].size(); ++h) {
                auto& other = list->rows[v][h];
                if (other.selected && (static_cast<SInt16>(v) != cell.v || static_cast<SInt16>(h) != cell.h)) {
                    other.selected = false;
                    Message(list, kListHiliteMsg, Point{static_cast<SInt16>(v), static_cast<SInt16>(h)});
                }
            }
    }
    auto& c = list->rows[static_cast<size_t>(cell.v)][static_cast<size_t>(cell.h)];
    if (c.selected == static_cast<bool>(select)) return;
    c.selected = select;
    Message(list, kListHiliteMsg, cell);
}

Boolean LGetSelect(Boolean next, Point* cell, ListHandle list) {
    if (!list || !cell) return false;
    const size_t startRow = next ? static_cast<size_t>(std::max<SInt16>(cell->v, 0)) : 0;
    for (size_t v = startRow; v < list->rows.size(); ++v)
        for (size_t h = (next && v == startRow) ? static_cast<size_t>(std::max<SInt16>(cell->h, 0)) : 0;
             h < list->rows[v].size(); ++h)
            if (list->rows[v][h].selected) {
                *cell = Point{static_cast<SInt16>(v), static_cast<SInt16>(h)};
                return true;
            }
    if (!next) {
        *cell = Point{static_cast<SInt16>(startRow), 0};
        return list->rows.size() > startRow && !list->rows[startRow].empty() && list->rows[startRow][0].selected;
    }
    return false;
}

Boolean LClick(Point where, UInt16, ListHandle list) {
    if (!list) return false;
    Point at = where;
    EventRecord e{};
    if (GetNextEvent(EventMaskOf(kMouseUp), &e) && (e.where.h != 0 || e.where.v != 0) && list->port)
        at = vistrel::windows::GlobalToPort(list->port, e.where);
    if (at.h < list->view.left || at.h >= list->view.right || at.v < list->view.top || at.v >= list->view.bottom)
        return false;
    const Point cell{static_cast<SInt16>(list->top + (at.v - list->view.top) / list->cellSize.v),
                     static_cast<SInt16>((at.h - list->view.left) / list->cellSize.h)};
    if (!Valid(list, cell)) {
        // A click below the last row leaves nothing selected.
        for (size_t v = 0; v < list->rows.size(); ++v)
            for (size_t h = 0; h < list->rows[v].size(); ++h)
                LSetSelect(false, Point{static_cast<SInt16>(v), static_cast<SInt16>(h)}, list);
        return false;
    }
    LSetSelect(true, cell, list);
    return false;
}

void LDraw(Point cell, ListHandle list) { Message(list, kListDrawMsg, cell); }

void LAutoScroll(ListHandle list) {
    if (!list) return;
    Point cell{0, 0};
    if (!LGetSelect(true, &cell, list)) return;
    const SInt16 shown = VisibleRows(list);
    if (cell.v < list->top) list->top = cell.v;
    else if (shown > 0 && cell.v >= list->top + shown) list->top = static_cast<SInt16>(cell.v - shown + 1);
    ClampTop(list);
    DrawAll(list);
}

void LUpdate(RgnHandle, ListHandle list) {
    if (list) DrawAll(list);
}

void LSetDrawingMode(Boolean drawIt, ListHandle list) {
    if (!list) return;
    list->drawIt = drawIt;
    DrawAll(list);
}

void SetListRefCon(ListHandle list, RefConType refCon) {
    if (list) list->refCon = refCon;
}
RefConType GetListRefCon(ListHandle list) { return list ? list->refCon : 0; }
void SetListSelectionFlags(ListHandle list, UInt32 flags) {
    if (list) list->selectionFlags = flags;
}
UInt32 GetListSelectionFlags(ListHandle list) { return list ? list->selectionFlags : 0; }
Rect* GetListViewBounds(ListHandle list, Rect* view) {
    if (view) *view = list ? list->view : Rect{};
    return view;
}
Rect* GetListDataBounds(ListHandle list, Rect* bounds) {
    if (bounds)
        *bounds = list ? Rect{0, 0, static_cast<SInt16>(list->rows.size()), list->columns} : Rect{};
    return bounds;
}
Point* GetListCellSize(ListHandle list, Point* size) {
    if (size) *size = list ? list->cellSize : Point{};
    return size;
}
SInt16 VYGetListTop(ListHandle list) { return list ? list->top : 0; }
CGrafPtr GetListPort(ListHandle list) { return list ? list->port : nullptr; }
