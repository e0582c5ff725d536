// The size dialog's resources as data: 'DLOG'/'DITL' -19170 (46 items: OK, Cancel, the preset and panel
// pop-ups, the three panels laid over each other, the summary), its three menus and string list -19068.
#pragma once

#include "compression/image/dialog/size/std_size_dialog.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"

namespace stdimage::size {

// Writes the item count and then the records in order, so an item's number is simply its place in
// this sequence. Inserting one shifts the numbers of all that follow, and row() uses up three at a
// time. The first panel holds 5-19, the second 20-28 and the third 29-45; item 46 lies below them.
constexpr auto MakeSizeItems() {
    DialogResourceBytes<2000> b;
    b.I16(46);
    constexpr uint8_t kText = kDialogItemStaticText, kEdit = kDialogItemEditText, kPop = kDialogItemPopUp,
                      kUser = kDialogItemUser;
    b.Item(kDialogItemButton, 300, 370, 320, 450, 0, 0, 1, 0, "OK");                  // 1
    b.Item(kDialogItemButton, 300, 280, 320, 360, 0, 0, 1, 0, "Cancel");              // 2
    // The number just before a pop-up's menu constant equals that menu's entry count: 10 presets,
    // 3 panels, 2 units. Change it together with the menu.
    b.Item(kPop, 10, 10, 30, 200, 1, 1, 10, kPresetMenuID, "");                        // 3
    b.Item(kPop, 10, 210, 30, 330, 2, 1, 3, kPanelMenuID, "");                         // 4
    // A measurement row: field, units pop-up, label.
    auto row = [&b](int16_t y, const char* label) {
        // The pop-up is 20 high against the field's 16, so it starts 2 higher to stay centered:
        // row(50) puts the field at 50-66 and the pop-up at 48-68.
        b.Item(kEdit, y, 95, static_cast<int16_t>(y + 16), 155, 0, 0, 0, 0, "");
        b.Item(kPop, static_cast<int16_t>(y - 2), 160, static_cast<int16_t>(y + 18), 240, 1, 1, 2, kUnitsMenuID, "");
        b.Item(kText, y, 10, static_cast<int16_t>(y + 16), 90, 0, 0, 0, 0, label);
    };
    row(50, "Left:");    // 5-7
    row(76, "Top:");     // 8-10
    row(102, "Right:");  // 11-13
    row(128, "Bottom:"); // 14-16
    b.Item(kUser, 50, 250, 200, 450, 0, 0, 0, 0, "");                                  // 17
    b.Item(kText, 160, 10, 176, 240, 0, 0, 0, 0, "Cut from each edge");                // 18
    b.Item(kText, 180, 10, 196, 240, 0, 0, 0, 0, "");                                  // 19
    // Coordinates start again at 50, on top of items 5-10, so only one panel's items can be
    // visible at a time.
    row(50, "Width:");   // 20-22
    row(76, "Height:");  // 23-25
    b.Item(kUser, 50, 250, 200, 450, 0, 0, 0, 0, "");                                  // 26
    b.Item(kText, 160, 10, 176, 240, 0, 0, 0, 0, "The frame's new size");              // 27
    b.Item(kText, 180, 10, 196, 240, 0, 0, 0, 0, "");                                  // 28
    row(50, "Left:");    // 29-31
    row(76, "Top:");     // 32-34
    row(102, "Right:");  // 35-37
    row(128, "Bottom:"); // 38-40
    b.Item(kUser, 154, 95, 174, 155, 0, 0, 0, 0, "");                                  // 41
    b.Item(kText, 156, 10, 172, 90, 0, 0, 0, 0, "Color:");                             // 42
    b.Item(kUser, 50, 250, 200, 450, 0, 0, 0, 0, "");                                  // 43
    b.Item(kText, 180, 10, 196, 240, 0, 0, 0, 0, "A border around the frame");         // 44
    b.Item(kText, 200, 10, 216, 240, 0, 0, 0, 0, "");                                  // 45
    b.Item(kUser, 220, 10, 290, 450, 0, 0, 0, 0, "");                                  // 46
    return b;
}
inline constexpr auto kSizeItems = MakeSizeItems();
// 330 high and 460 wide, which leaves 10 below the buttons and 10 right of the widest items.
inline constexpr auto kSizeDialog = DialogTemplateBytes(60, 60, 390, 520, kSizeDialogID, "Size");
// Each "-" takes an item number too, so "640 x 480" is item 6 and "Custom" is item 10.
inline constexpr auto kPresetMenu = MenuBytes<256>(
    kPresetMenuID, {"Actual size", "Quarter", "Half", "Double", "-", "640 x 480", "320 x 240", "160 x 120", "-", "Custom"});
inline constexpr auto kPanelMenu = MenuBytes(kPanelMenuID, {"Crop", "Scale", "Matte"});
inline constexpr auto kUnitsMenu = MenuBytes(kUnitsMenuID, {"pixels", "percent"});


// The first two entries end in a return, which puts the result on a line of its own.
inline constexpr const char* kSizeSummaryStrings[] = {
    "Source: 640 x 480 (no picture given)\r", "Source: ^0 x ^1\r", "Result: ^0 x ^1"};

}  // namespace stdimage::size
