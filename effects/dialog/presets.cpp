// The parameter dialog's preset panel.
#include "effects/dialog/presets.h"

#include <algorithm>

#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/previews.h"
#include "effects/dialog/walk_info_atoms.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"

namespace {

using Rec = VYParameterDialogRecord;

constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// Gives a cell's full rectangle in window coordinates, with row and column counted from 0.
// presetCellRect sits at the origin and supplies only the size; the 3 added is the panel's border.
// With cells 103 high, row 1 starts 106 below the panel's top. DrawPresetPanel insets the result
// by 3 on each side before drawing.
Rect Cell(const Rec* r, int row, int column) {
    const SInt16 w = static_cast<SInt16>(r->presetCellRect.right - r->presetCellRect.left);
    const SInt16 h = static_cast<SInt16>(r->presetCellRect.bottom - r->presetCellRect.top);
    const SInt16 left = static_cast<SInt16>(r->presetPanelRect.left + 3 + column * w);
    const SInt16 top = static_cast<SInt16>(r->presetPanelRect.top + 3 + row * h);
    return Rect{top, left, static_cast<SInt16>(top + h), static_cast<SInt16>(left + w)};
}

// The value is a row count, not a preset number. Clamping comes before the comparison, so an arrow
// pressed at either end of the range changes nothing and costs no redraw.
void SetScroll(Rec* r, SInt32 value) {
    value = std::clamp<SInt32>(value, 0, r->presetScrollMaximum);
    if (value == r->presetScrollValue) return;
    r->presetScrollValue = value;
    if (r->presetScrollControl) SetControlValue(r->presetScrollControl, static_cast<SInt16>(value));
    DrawPresetPanel(r);
}

// The scroll bar's control made (once), or brought to the layout: its rectangle, range, value, view size
// and highlight; disposed when the presets all fit.
void UpdateScrollControl(Rec* r) {
    // The flag comes from VYLayOutPresetPanel, so the layout must be current before this runs.
    if (!r->presetScrollBar) {
        VYDisposePresetScrollBar(r);
        return;
    }
    CGrafPtr port = GetWindowPort(GetDialogWindow(r->dialog));
    // Control values are 16-bit, so the range is capped before the cast, which could otherwise
    // turn it negative.
    const auto maximum = static_cast<SInt16>(std::min<SInt32>(r->presetScrollMaximum, 32767));
    if (!r->presetScrollControl) {
        static const unsigned char kNoTitle[] = {0};
        // Made invisible; DrawPresetPanel shows it once it is in place. The record goes in as the
        // control's reference, which is how VYPresetScrollActionProc finds its way back to it.
        r->presetScrollControl =
            NewControl(port, &r->presetScrollRect, kNoTitle, false, static_cast<SInt16>(r->presetScrollValue), 0,
                       maximum, r->themed ? kScrollBarLiveProc : kScrollBarProc, reinterpret_cast<RefConType>(r));
        if (!r->presetScrollControl) return;
        // Into the anchor item's pane where the dialog's items have controls (themed).
        VYControlHandle anchor = nullptr;
        if (GetDialogItemAsControl(r->dialog, static_cast<SInt16>(r->baseItem), &anchor) == kErrNone)
            EmbedControl(r->presetScrollControl, anchor);
    }
    VYControlHandle c = r->presetScrollControl;
    Rect bounds{};
    GetControlBounds(c, &bounds);
    if (!EqualRect(&bounds, &r->presetScrollRect)) {
        // Moved with the layout: made again where the panel now puts it.
        DisposeControl(c);
        // Cleared before the call below, so that the second pass makes a new control instead of
        // using the disposed handle. The new one is made with presetScrollRect as its bounds, so
        // the second pass does not come here again.
        r->presetScrollControl = nullptr;
        UpdateScrollControl(r);
        return;
    }
    // The range is set before the value, because a control pins its value to its current maximum:
    // a larger value set first would be cut to the old range.
    SetControlMaximum(c, maximum);
    SetControlValue(c, static_cast<SInt16>(r->presetScrollValue));
    // The view size is in rows, the same unit as the value and the range, so the thumb's length
    // shows the visible share.
    if (r->themed) SetControlViewSize(c, r->presetRows);
    // 255 draws the control inactive, 0 active, following the window's own highlight.
    HiliteControl(c, IsWindowHilited(GetDialogWindow(r->dialog)) ? 0 : 255);
}

}  // namespace

// Computes the panel, cell and scroll geometry from the area and the font without drawing. The
// scroll value is the one piece of earlier state it carries over, clamped to the new range. The
// panel is centred in the area.
void VYLayOutPresetPanel(Rec* r, const Rect& area, const FontInfo& font) {
    // The height grows with two lines of text for the name: ascent 12 and descent 3 give 2 * 15 +
    // 73 = 103.
    const SInt16 cellHeight = static_cast<SInt16>(2 * (font.ascent + font.descent) + 73);
    const int width = area.right - area.left, height = area.bottom - area.top - 2;
    // At least one row and one column: a smaller area still shows a cell (the scroll range divides by the
    // columns).
    const bool hadScrollBar = r->presetScrollBar != 0;
    int rows = std::max(1, (height - 6) / cellHeight);
    int columns = std::max(1, (width - 6) / kVYPresetCellWidth);
    r->presetScrollBar = rows * columns < r->presetCount;
    // The bar takes width from the columns. The flag need not be decided again: fewer columns can
    // only leave more presets hidden.
    if (r->presetScrollBar) columns = std::max(1, (width - 6 - kVYPresetScrollWidth) / kVYPresetCellWidth);
    r->presetRows = static_cast<SInt16>(rows);
    r->presetColumns = static_cast<SInt16>(columns);
    const int panelWidth = columns * kVYPresetCellWidth + 6 + (r->presetScrollBar ? kVYPresetScrollWidth : 0);
    const int panelHeight = rows * cellHeight + 6;
    const int left = area.left + (width - panelWidth) / 2;
    const int top = area.top + 2 + (height - panelHeight) / 2;
    r->presetPanelRect = Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + panelHeight),
                              static_cast<SInt16>(left + panelWidth)};
    r->presetCellRect = Rect{0, 0, cellHeight, kVYPresetCellWidth};
    const int shown = rows * columns;
    // The hidden presets in rows, rounded up. 20 presets in 3 rows of 4 give (20 - 12 + 3) / 4 =
    // 2, and at 2 the panel shows presets 9 to 20. The start row below rounds the same way:
    // selected preset 14 gives (14 - 12 + 3) / 4 = 1, showing 5 to 16.
    r->presetScrollMaximum = r->presetScrollBar ? (r->presetCount - shown + columns - 1) / columns : 0;
    // Made, the scroll bar starts at the row that shows the selected preset.
    if (!hadScrollBar && r->presetScrollBar)
        r->presetScrollValue = r->selectedPreset > shown ? (r->selectedPreset - shown + columns - 1) / columns : 0;
    // Keeps the scroll position valid when a new layout has a shorter range; without a scroll bar
    // the range is 0, which returns the panel to the first row.
    r->presetScrollValue = std::clamp<SInt32>(r->presetScrollValue, 0, r->presetScrollMaximum);
    r->presetScrollRect = r->presetScrollBar
                              ? Rect{static_cast<SInt16>(r->presetPanelRect.top + 1),
                                     static_cast<SInt16>(r->presetPanelRect.right - kVYPresetScrollWidth),
                                     static_cast<SInt16>(r->presetPanelRect.bottom - 1), r->presetPanelRect.right}
                              : Rect{};
}

// Lays the panel out again on every draw, so the rectangles ClickPresetPanel tests are those of
// the last drawing. The port and its colours are put back at the end.
void DrawPresetPanel(Rec* r) {
    if (!r || !r->dialog || r->presetCount <= 0 || !r->description) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // The port is set before GetFontInfo, which measures the current port's font; the cell height
    // depends on it.
    SetPortWindowPort(GetDialogWindow(r->dialog));
    FontInfo font{};
    GetFontInfo(&font);
    VYLayOutPresetPanel(r, r->area, font);
    // Saved before the panel changes them; the background colour is also needed below for the
    // rings of unselected presets.
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&kWhite);
    PaintRect(&r->presetPanelRect);
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    FrameRect(&r->presetPanelRect);
    const SInt16 lineHeight = static_cast<SInt16>(font.ascent + font.descent);
    // Presets are numbered from 1: scrolled by 2 rows of 4 columns, the first cell shows preset 9.
    int preset = r->presetScrollValue * r->presetColumns + 1;
    for (int row = 0; row < r->presetRows; ++row)
        for (int column = 0; column < r->presetColumns; ++column, ++preset) {
            Rect cell = Cell(r, row, column);
            cell = Rect{static_cast<SInt16>(cell.top + 3), static_cast<SInt16>(cell.left + 3),
                        static_cast<SInt16>(cell.bottom - 3), static_cast<SInt16>(cell.right - 3)};
            VYParamPreset p{};
            // The count is tested first, so a number past the last preset is never cast or looked
            // up. The loop goes on, leaving the remaining cells blank.
            if (preset > r->presetCount || VYGetParamPreset(r->description, static_cast<int16_t>(preset), &p) != kErrNone) {
                EraseRect(&cell);
                continue;
            }
            Rect thumb = cell;
            // Leaves room for two lines of name and a gap of 3. The text height cancels out
            // against the cell's: with lines of 15, 103 - 6 - 30 - 3 = 64, and 64 for any other
            // font too.
            thumb.bottom = static_cast<SInt16>(cell.bottom - 2 * lineHeight - 3);
            RGBForeColor(&kWhite);
            PaintRect(&thumb);
            RGBForeColor(&kBlack);
            FrameRect(&thumb);
            int32_t size = 0;
            Ptr data = nullptr;
            // Data of 10 bytes or less is not drawn as a picture; the cell then keeps its empty
            // frame.
            if (p.pictureAtom && VYGetAtomDataPtr(r->description, p.pictureAtom, &size, &data) == kErrNone && size > 10) {
                Rect inner{static_cast<SInt16>(thumb.top + 1), static_cast<SInt16>(thumb.left + 1),
                           static_cast<SInt16>(thumb.bottom - 1), static_cast<SInt16>(thumb.right - 1)};
                // The data pointer belongs to the container, which stays locked for as long as the
                // picture is drawn from it.
                VYLockContainer(r->description);
                drawPictureFromPtr(data, size, &inner, GetWindowPort(GetDialogWindow(r->dialog)));
                VYUnlockContainer(r->description);
            }
            // The selection's frame, else the background's over an earlier one.
            Rect ring{static_cast<SInt16>(thumb.top - 2), static_cast<SInt16>(thumb.left - 2),
                      static_cast<SInt16>(thumb.bottom + 2), static_cast<SInt16>(thumb.right + 2)};
            // The ring lies 2 outside the thumbnail and the pen is 2 thick, so it ends where the
            // thumbnail's own frame begins. PenNormal must follow, or the next cell's frame would
            // be drawn thick.
            PenSize(2, 2);
            RGBForeColor(preset == r->selectedPreset ? &kBlack : &back);
            FrameRect(&ring);
            PenNormal();
            Rect name{static_cast<SInt16>(thumb.bottom + 3), cell.left, cell.bottom, cell.right};
            RGBForeColor(&kBlack);
            EraseRect(&name);
            // The name is a Pascal string: its first byte is the length, the text follows.
            TETextBox(p.name + 1, p.name[0], &name, kVYTEJustCenter);
        }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    // Comes after the layout, whose rectangle and range it applies. It may have made a new,
    // invisible control, hence the ShowControl below.
    UpdateScrollControl(r);
    if (r->presetScrollControl) {
        ShowControl(r->presetScrollControl);
        Draw1Control(r->presetScrollControl);
    }
    SetPort(saved);
}

// Changes only the control's visibility, not the layout: the next DrawPresetPanel shows the bar
// again if the presets still need one.
void VYShowPresetScrollBar(Rec* r, bool show) {
    if (!r || !r->presetScrollControl) return;
    if (show) ShowControl(r->presetScrollControl);
    else HideControl(r->presetScrollControl);
}

// Clearing the handle makes a second call harmless. presetScrollBar is left as it is, so a later
// draw that still needs the bar makes a new one.
void VYDisposePresetScrollBar(Rec* r) {
    if (!r || !r->presetScrollControl) return;
    DisposeControl(r->presetScrollControl);
    r->presetScrollControl = nullptr;
}

// Called by TrackControl while the mouse is down. The comparison ignores a control that is not the
// record's current one.
void VYPresetScrollActionProc(VYControlHandle control, SInt16 part) {
    auto* r = reinterpret_cast<Rec*>(GetControlReference(control));
    if (r && r->presetScrollControl == control) PresetScrollAction(r, part);
}

void PresetScrollAction(Rec* r, SInt16 part) {
    if (!r) return;
    switch (part) {
        case kVYPresetThumb:
            // The thumb is where the mouse put it: the panel follows while it is dragged.
            if (r->presetScrollControl) {
                // The control already holds the new value, so it is read from there and not
                // written back as SetScroll would do.
                const SInt32 value = GetControlValue(r->presetScrollControl);
                if (value != r->presetScrollValue) {
                    r->presetScrollValue = std::clamp<SInt32>(value, 0, r->presetScrollMaximum);
                    DrawPresetPanel(r);
                }
            }
            break;
        case kVYPresetUpArrow: SetScroll(r, r->presetScrollValue - 1); break;
        case kVYPresetDownArrow: SetScroll(r, r->presetScrollValue + 1); break;
        // A page is the number of visible rows, so no row is repeated unless SetScroll's clamp
        // cuts the step short: from 1 with 3 rows and a maximum of 2, page down stops at 2.
        case kVYPresetPageUp: SetScroll(r, r->presetScrollValue - r->presetRows); break;
        case kVYPresetPageDown: SetScroll(r, r->presetScrollValue + r->presetRows); break;
        default: break;
    }
}

// Returns 1 for a click inside the preset area, even when nothing changes, and 0 for one that is
// not the panel's. It relies on the rectangles left by the last layout.
int ClickPresetPanel(const EventRecord* event, Rec* r) {
    if (!event || !r || r->presetCount <= 0 || !r->dialog) return 0;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // GlobalToLocal converts for the current port, so the dialog's must be set around it.
    SetPortWindowPort(GetDialogWindow(r->dialog));
    Point local = event->where;
    GlobalToLocal(&local);
    SetPort(saved);
    if (!PtInRect(local, &r->area)) return 0;
    if (r->presetScrollBar && PtInRect(local, &r->presetScrollRect)) {
        VYControlHandle c = r->presetScrollControl;
        if (!c) return 1;
        const SInt16 part = TestControl(c, local);
        if (part == kVYPresetThumb && !r->themed) {
            // The plain scroll bar's thumb is tracked alone; the panel follows at the release.
            TrackControl(c, local, nullptr);
            PresetScrollAction(r, kVYPresetThumb);
        } else if (part != kControlNoPart) {
            TrackControl(c, local, VYPresetScrollActionProc);
        }
        return 1;
    }
    if (!PtInRect(local, &r->presetPanelRect)) return 1;
    const int cellWidth = r->presetCellRect.right - r->presetCellRect.left;
    const int cellHeight = r->presetCellRect.bottom - r->presetCellRect.top;
    if (cellWidth <= 0 || cellHeight <= 0) return 1;
    // The column counts from 1 and the row from 0. The panel is wider than its columns by the
    // border, so a click at the far right could come out one column too many; the minimum keeps it
    // in the last.
    const int column = std::min<int>((local.h - r->presetPanelRect.left) / cellWidth + 1, r->presetColumns);
    const int row = (local.v - r->presetPanelRect.top) / cellHeight;
    // Column 2 of row 1, with 4 columns and scrolled by 2 rows, is 2 + 4 + 8 = preset 14.
    const int preset = column + row * r->presetColumns + r->presetScrollValue * r->presetColumns;
    if (preset == r->selectedPreset || preset < 1 || preset > r->presetCount) return 1;
    // Set before the preset is read, so the frame moves even to a preset without settings, which
    // leaves the values alone.
    r->selectedPreset = static_cast<SInt16>(preset);
    VYParamPreset p{};
    if (VYGetParamPreset(r->description, static_cast<int16_t>(preset), &p) == kErrNone && p.settingsAtom) {
        // Set only for the length of the walk, where DialogSetValue receives the record as its
        // context, and cleared whether or not the walk succeeds.
        r->appliedPreset = p.settingsAtom;
        const VYStatus err = WalkInfoAtoms(r->dialog, r->values, r->description, 0, DialogSetValue, r);
        r->appliedPreset = 0;
        // The items' enable states depend on other items' values, so they are processed once all
        // the new values are in, and only after a complete walk.
        if (err == kErrNone) ProcessAllItems(r->dialog, r);
        ResetPreview(r->dialog, r);
    }
    DrawPresetPanel(r);
    return 1;
}

// Collects the dialog's current values in a temporary container and selects the first preset whose
// settings equal them. Without a match the earlier selection stays. Nothing is redrawn here.
void DetermineSelectedPreset(Rec* r) {
    if (!r || !r->dialog || !r->description || r->presetCount <= 0) return;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c) != kErrNone) return;
    StoreWhatAtom(r->description, c);
    // Defaults go in first and the dialog's values after them, so a parameter the dialog does not
    // write still has its default for the comparison.
    DefaultMissingItems(r->dialog, r->description, c);
    GetDialogValues(r->dialog, r, c);
    // EqualAtoms compares the number of children, so these two kinds, which are not parameter
    // values, would spoil the match. Index 1 is taken each time because removal moves the next one
    // up; a failed removal ends the loop, which would otherwise find the same atom forever.
    for (OSType type : {kVYParamWhatAtom, kVYParamSourcesAtom})
        while (VYAtom a = VYFindChildByIndex(c, 0, type, 1, nullptr))
            if (VYRemoveAtom(c, a) != kErrNone) break;
    for (SInt16 i = 1; i <= r->presetCount; ++i) {
        VYParamPreset p{};
        if (VYGetParamPreset(r->description, i, &p) != kErrNone || !p.settingsAtom) continue;
        // Compared with 1 and not just tested for nonzero, because trees that are too deep return
        // an error code.
        if (EqualAtoms(c, kParentAtomIsContainer, r->description, p.settingsAtom) == 1) {
            r->selectedPreset = i;
            break;
        }
    }
    VYDisposeAtomContainer(c);
}
