// The resources of the audio settings dialog, as data beside the component: the dialog -19164 and its
// narrow twin -19163 (the 'pref' flag 0x20), their item lists and the string list -19093 (texts and
// layout are the component's own; the numbers are the dialog's).
#pragma once

#include <span>

#include "compression/audio/dialog/std_audio_dialog.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"

namespace stdaudio::dialog {

// Builds both dialogs' item lists at compile time from one description, so an item has the same
// number in the wide and the narrow dialog and code that addresses items by number works with
// either. Only the width differs. An item's number is its place in the sequence of calls, as the
// trailing comments count it, so inserting or reordering a call renumbers what follows. The
// finished bytes are tied to their templates by a shared ID in the resource table further down.
constexpr auto MakeAudioItems(int16_t width) {
    DialogResourceBytes<1200> b;
    // The count precedes the items and has to agree with the number of Item calls below.
    b.I16(kAudioItemCount);
    constexpr uint8_t kText = kDialogItemStaticText, kEdit = kDialogItemEditText, kPop = kDialogItemPopUp,
                      kCheck = kDialogItemCheckBox, kButton = kDialogItemButton, kUser = kDialogItemUser;
    // Boxes are given as top, left, bottom, right, and this edge leaves a margin of 10. A width of
    // 440 gives 430, so OK spans 350 to 430 and Cancel 260 to 340.
    const int16_t right = static_cast<int16_t>(width - 10);
    b.Item(kButton, 330, static_cast<int16_t>(right - 80), 350, right, 0, 0, 1, 0, "OK");                        // 1
    b.Item(kButton, 330, static_cast<int16_t>(right - 170), 350, static_cast<int16_t>(right - 90), 0, 0, 1, 0,
           "Cancel");                                                                                           // 2
    b.Item(kButton, 330, 10, 350, 90, 0, 0, 1, 0, "Play");                                                      // 3
    b.Item(kCheck, 330, 100, 346, 200, 0, 0, 1, 0, "Bypass");                                                   // 4
    b.Item(kPop, 10, 100, 30, right, 1, 1, 1, 0, "");                                                           // 5
    b.Item(kPop, 40, 100, 60, right, 1, 1, 1, 0, "");                                                           // 6
    b.Item(kText, 72, 10, 88, 95, 0, 0, 0, 0, "Rate:");                                                         // 7
    b.Item(kEdit, 70, 100, 88, 170, 0, 0, 0, 0, "");                                                            // 8
    b.Item(kPop, 70, 176, 90, 260, 1, 1, 1, 0, "");                                                             // 9
    b.Item(kText, 72, 265, 88, 300, 0, 0, 0, 0, "kHz");                                                         // 10
    b.Item(kCheck, 100, 10, 116, 250, 0, 0, 1, 0, "Show Advanced Settings");                                    // 11
    // Items 12 to 17 all have their box at 0, 0, so the numbers here settle only their sizes; they
    // lie on top of each other until they are moved.
    b.Item(kButton, 0, 0, 20, 120, 0, 0, 1, 0, "Options...");                                                   // 12
    b.Item(kPop, 0, 0, 20, 120, 1, 1, 1, 0, "");                                                                // 13
    b.Item(kCheck, 0, 0, 16, 160, 0, 0, 1, 0, "Little Endian");                                                 // 14
    b.Item(kCheck, 0, 0, 16, 160, 0, 0, 1, 0, "Floating Point");                                                // 15
    b.Item(kCheck, 0, 0, 16, 160, 0, 0, 1, 0, "Unsigned");                                                      // 16
    b.Item(kCheck, 0, 0, 16, 160, 0, 0, 1, 0, "Non-Interleaved");                                               // 17
    // The user item takes the room between the checkbox that ends at 116 and the buttons that
    // start at 330.
    b.Item(kUser, 124, 10, 320, right, 0, 0, 0, 0, "");                                                         // 18
    return b;
}
// Each width must equal the right edge less the left edge of the matching template: 480 - 40 = 440
// here, and 400 - 40 = 360 for the narrow one.
inline constexpr auto kAudioItems = MakeAudioItems(440);
inline constexpr auto kAudioNarrowItems = MakeAudioItems(360);
inline constexpr auto kAudioDialog = DialogTemplateBytes(40, 40, 400, 480, kAudioDialogID, "Sound Settings");
inline constexpr auto kAudioNarrowDialog =
    DialogTemplateBytes(40, 40, 400, 400, kAudioDialogNarrowID, "Sound Settings");

// A template and its item list share one ID. The entries hold pointers into the constants above,
// which have static storage, so they stay valid for the whole run.
inline constexpr ComponentResourceSpec kAudioDialogResources[] = {
    {FourCC("DLOG"), kAudioDialogID, kAudioDialog.bytes.data(), kAudioDialog.size},
    {FourCC("DITL"), kAudioDialogID, kAudioItems.bytes.data(), kAudioItems.size},
    {FourCC("DLOG"), kAudioDialogNarrowID, kAudioNarrowDialog.bytes.data(), kAudioNarrowDialog.size},
    {FourCC("DITL"), kAudioDialogNarrowID, kAudioNarrowItems.bytes.data(), kAudioNarrowItems.size},
};

// String list -19093: 7 the sample-size label, 23 the recommended-rate entry, 24 the sample-size unit,
// 25 a section title, 28 a parameter label, 41 and 42 the Play button's titles.
inline constexpr const char* kAudioDialogStrings[] = {
    "", "", "", "", "", "", "Sample size:", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "Recommended", "bits", "^0 Settings", "", "", "^0:", "", "", "", "", "Channels", "Format", "Rate",
    "Quality", "Options", "Linear PCM", "Preview", "Bypass", "Play", "Stop",
};
// Strings are found by position counted from 1, so the empty entries hold places: six of them put
// the sample-size label at 7. Removing one would shift every later string.
inline constexpr ComponentStringListSpec kAudioDialogStringLists[] = {
    {kAudioStrings, kAudioDialogStrings},
};

}  // namespace stdaudio::dialog
