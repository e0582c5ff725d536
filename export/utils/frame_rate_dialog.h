// What the settings dialogs with a typed frame rate (the FLC and the image sequence exporters') share:
// their item text, the check of the typed rate, the key filter that refuses letters and the menu of
// common rates (a component string list) rebuilt from the typed text.
#pragma once

#include <string>

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"

VYControlHandle FrameRateDialogControl(DialogRef dialog, SInt16 item);  // null for an item that is no control
std::string FrameRateDialogItemText(DialogRef dialog, SInt16 item);
void SetFrameRateDialogItemText(DialogRef dialog, SInt16 item, const std::string& text);
void FrameRatePString(const std::string& text, Str255 out);  // cut to 255 characters

// When the text of `item` has a character no frame rate holds (digits, blanks and one separator pass):
// selects the first such character, beeps and answers true.
bool RefuseFrameRateCharacter(DialogRef dialog, SInt16 item, const std::string& text);
// Selects the whole text of `item` and beeps: a rate out of range.
void RefuseFrameRate(DialogRef dialog, SInt16 item);

// The dialogs' filter: the standard one's answer, then printing keys other than digits and separators
// refused (a beep, the event swallowed) and `fill` called for a click in `clickItem`'s box.
Boolean FrameRateDialogFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit, SInt16 clickItem,
                              void (*fill)(DialogRef dialog));

// Rebuilds the rates pop-up `menuItem` from string list `listID` of `self`: the entry the rate typed in
// `rateItem` reads as is chosen; a valid rate the list has not is put first, with a divider, and chosen;
// otherwise none is. `firstIsSource`: the list's first string stands for the source's own timing, which
// the rate 0 chooses. Nothing is done while the list is missing.
void FillFrameRateMenu(DialogRef dialog, ComponentInstance self, SInt16 listID, SInt16 rateItem,
                       SInt16 menuItem, bool firstIsSource);
