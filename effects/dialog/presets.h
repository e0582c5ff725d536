// The parameter dialog's preset panel: thumbnails and names of the description's presets in cells over the
// parameter area, scrolled by rows, a click applying a preset's settings, and finding the preset the
// current values match.
#pragma once

#include "effects/dialog/parameter_dialog.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/text/port_text.h"

inline constexpr SInt16 kVYPresetCellWidth = 92;
inline constexpr SInt16 kVYPresetScrollWidth = 16;
// Scroll bar parts.
inline constexpr SInt16 kVYPresetUpArrow = 20, kVYPresetDownArrow = 21, kVYPresetPageUp = 22,
                        kVYPresetPageDown = 23, kVYPresetThumb = 129;

// The panel's layout over the area in a font of those metrics: cells 92 wide and two lines + 73 high, at
// least one row and one column, a scroll bar when the presets do not all fit; kept in the record.
void VYLayOutPresetPanel(VYParameterDialogRecord* record, const Rect& area, const FontInfo& font);
void DrawPresetPanel(VYParameterDialogRecord* record);
// 1 when the mouse-down in the parameter area was the panel's.
int ClickPresetPanel(const EventRecord* event, VYParameterDialogRecord* record);
// The scroll bar's live action: arrows by one row, pages by the rows shown, the thumb where it stands; the
// panel redrawn when the row changed. The second form is the control's action procedure (its reference
// value the record).
void PresetScrollAction(VYParameterDialogRecord* record, SInt16 part);
void VYPresetScrollActionProc(VYControlHandle control, SInt16 part);
// The scroll bar shown with the panel's sub-panel and hidden with the others; disposed at teardown.
void VYShowPresetScrollBar(VYParameterDialogRecord* record, bool show);
void VYDisposePresetScrollBar(VYParameterDialogRecord* record);
// The first preset whose settings equal the current values becomes the selection (none equal: it stays).
void DetermineSelectedPreset(VYParameterDialogRecord* record);
