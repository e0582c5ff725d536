// The MIDI importer's settings dialog (-19028 of the importer's resources): check boxes for the plain
// tune (item 5), the lead-in (6), the lead-out (7) and the lyrics (8), the text settings button (9);
// item 4 a line along the top, items 11 and 13 grey group boxes with their titles (items 10 and 12)
// clipped out. Items 8 and 9 are active only for a karaoke import when the text importer is there.
// Return or Enter press OK (item 1), Escape or Command-period Cancel (item 2), the button flashing
// for 7 ticks.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

namespace smf {

inline constexpr SInt16 kMIDIImportDialogID = -19028;

enum MIDIImportDialogItem : SInt16 {
    kMIDIDialogOK = 1,
    kMIDIDialogCancel = 2,
    kMIDIDialogHeading = 3,
    kMIDIDialogLine = 4,
    kMIDIDialogPlain = 5,
    kMIDIDialogLeadIn = 6,
    kMIDIDialogLeadOut = 7,
    kMIDIDialogLyrics = 8,
    kMIDIDialogTextSettings = 9,
    kMIDIDialogTuneTitle = 10,
    kMIDIDialogTuneBox = 11,
    kMIDIDialogKaraokeTitle = 12,
    kMIDIDialogKaraokeBox = 13,
};

// 'DLOG' -19028 and its item list 'DITL' -19028.
inline constexpr auto kMIDIImportDialogTemplate =
    DialogTemplateBytes(60, 60, 272, 372, kMIDIImportDialogID, "MIDI Import Settings");
inline constexpr auto kMIDIImportDialogItems = [] {
    DialogResourceBytes<512> b;
    b.I16(13);
    b.Item(kDialogItemButton, 178, 222, 198, 298, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 178, 136, 198, 212, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 8, 14, 24, 298, 0, 0, 0, 0, "Standard MIDI file import");
    b.Item(kDialogItemUser | kDialogItemDisabled, 28, 14, 29, 298, 0, 0, 0, 0, "");
    b.Item(kDialogItemCheckBox, 48, 26, 66, 290, 0, 0, 1, 0, "Note requests only (plain tune)");
    b.Item(kDialogItemCheckBox, 68, 26, 86, 290, 0, 0, 1, 0, "A second of silence before the music");
    b.Item(kDialogItemCheckBox, 88, 26, 106, 290, 0, 0, 1, 0, "A second of silence after the music");
    b.Item(kDialogItemCheckBox, 134, 26, 152, 170, 0, 0, 1, 0, "Lyrics as text");
    b.Item(kDialogItemButton, 132, 180, 152, 290, 0, 0, 1, 0, "Text Settings...");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 34, 22, 48, 62, 0, 0, 0, 0, "Tune");
    b.Item(kDialogItemUser | kDialogItemDisabled, 40, 14, 114, 298, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 118, 22, 132, 82, 0, 0, 0, 0, "Karaoke");
    b.Item(kDialogItemUser | kDialogItemDisabled, 124, 14, 162, 298, 0, 0, 0, 0, "");
    return b;
}();

struct MIDIImportDialogChoices {
    bool plain = false, leadIn = false, leadOut = false, lyrics = false;
};

// Runs the dialog from the component's resource file. `karaokeText`: items 8 and 9 may be used (a
// karaoke import and a text importer found). `textSettings` (may be null) is called for item 9.
// kErrNone with *choices set by OK; kErrUserCanceled by Cancel, *choices unchanged; -1 when the
// resource file cannot be opened; kErrMemFull when the dialog cannot be made.
using MIDITextSettingsProc = void (*)(void* refCon);
VYStatus RunMIDIImportDialog(ComponentInstance self, bool karaokeText, MIDIImportDialogChoices* choices,
                             MIDITextSettingsProc textSettings, void* refCon);

}  // namespace smf
