// The instrument information dialog of the note allocator: a picture and up to three texts about an
// instrument, each in a box of its own, shown until Return, Enter or a click on any item.
#pragma once

#include <string>

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/pictures.h"

namespace music::picker {

// The answer of a dialog asked for off the user-interface thread (the host's thread guard).
inline constexpr VYStatus kVYMusicDialogNotAllowed = kErrExpressionKind;  // -2098

// Shows the dialog from the component's resources of self (with a filter procedure the dialog the
// caller's filter sees first, whose window can be dragged). The answer is 0, or -1 when the component's
// resources or the dialog cannot be had; user interface off its thread answers kVYMusicDialogNotAllowed.
VYStatus ShowInstrumentInfo(ComponentInstance self, PicHandle picture, ConstStringPtr text1,
                            ConstStringPtr text2, ConstStringPtr text3, ConstStringPtr title,
                            ModalFilterProcPtr filter, RefConType refCon);

// A press on dialog's title bar drags its window within the desk (the bounds of the gray region) and
// becomes a null event: true. Any other event is left alone: false.
bool DragDialogByTitle(DialogRef dialog, EventRecord* event);

// Where the picture is drawn inside box (the item's rectangle inset by 5): centred, scaled down to fit
// when it is larger, keeping its proportions. An empty rectangle for an empty frame.
Rect FitInstrumentPicture(const Rect& frame, const Rect& box);

// What the dialog drew last on this thread (for tests and the tool).
struct InstrumentInfoDrawing {
    int draws = 0;
    bool picture = false;
    Rect pictureRect{};
    bool text[3] = {};
    std::string texts[3];
    Rect textBoxes[3]{};
};
const InstrumentInfoDrawing& LastInstrumentInfoDrawing();

}  // namespace music::picker
