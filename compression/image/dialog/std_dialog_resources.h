// The resources of the standard compression dialog, as data beside the component: the dialog and its
// item list (-19070, and -19071 for the Option key), the three pop-up menus, the preview's cursors and
// the dialog's strings (texts and layout are this component's own; the numbers are the dialog's).
#pragma once

#include <array>

#include "compression/dialogutil/preview_cursors.h"
#include "compression/image/dialog/size/std_size_resources.h"
#include "compression/image/dialog/std_dialog_items.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

namespace stdimage::dialog {

// The item list: its window is 420 x 400 with item 4 a band of 20 pixels across its top, which the
// dialog removes (and the window shrinks by it).
constexpr auto MakeItems() {
    DialogResourceBytes<1600> b;
    b.I16(34);
    constexpr uint8_t kBevel = kDialogItemBevelButton, kUser = kDialogItemUser, kText = kDialogItemStaticText,
                      kEdit = kDialogItemEditText, kPop = kDialogItemPopUp, kCheck = kDialogItemCheckBox,
                      kRadio = kDialogItemRadioButton;
    // An item carries no number of its own here: its place among these calls is its number, so the
    // order has to match the Item enum, and an item added or moved here must be added or moved
    // there too. The four numbers after the kind are top, left, bottom and right: this button runs
    // from 370 to 390 down and 340 to 410 across, 20 high and 70 wide.
    b.Item(kDialogItemButton, 370, 340, 390, 410, 0, 0, 1, 0, "OK");                  // 1
    b.Item(kDialogItemButton, 370, 260, 390, 330, 0, 0, 1, 0, "Cancel");              // 2
    b.Item(kDialogItemButton, 28, 300, 48, 410, 0, 0, 1, 0, "Options...");            // 3
    b.Item(kText, 4, 10, 20, 410, 0, 0, 0, 0, "");                                     // 4
    // The compressor and depth pop-ups start with a range of 1 to 1 because their menu resources
    // hold no items; what they offer has to be put in while the dialog runs.
    b.Item(kPop, 48, 10, 68, 290, 1, 1, 1, kCompressorMenuID, "");                     // 5
    b.Item(kPop, 74, 10, 94, 290, 1, 1, 1, kDepthMenuID, "");                          // 6
    // Quality runs from 0 to 1024 and starts in the middle, at 512.
    b.Item(kDialogItemSlider, 124, 16, 142, 284, 512, 0, 1024, 0, "");                 // 7
    // This box spans 100 to 150, so it encloses both the label above the slider (104 to 120) and
    // the slider itself (124 to 142). Moving either of them means checking this box too.
    b.Item(kUser, 100, 10, 150, 290, 0, 0, 0, 0, "");                                  // 8
    b.Item(kText, 104, 16, 120, 200, 0, 0, 0, 0, "Quality");                           // 9
    b.Item(kUser, 156, 10, 160, 290, 0, 0, 0, 0, "");                                  // 10
    b.Item(kUser, 54, 300, 58, 410, 0, 0, 0, 0, "");  // 11: its frame reaches down to item 13
    b.Item(kText, 58, 306, 74, 404, 0, 0, 0, 0, "Preview");                            // 12
    b.Item(kUser, 216, 300, 220, 410, 0, 0, 0, 0, "");                                 // 13
    b.Item(kUser, 78, 306, 210, 404, 0, 0, 0, 0, "");                                  // 14
    // The labels of the frame rate, the key frames and the data rate unit are user items without
    // text, unlike the static labels; the wording for them is in the dialog's strings.
    b.Item(kUser, 196, 16, 212, 120, 0, 0, 0, 0, "");                                  // 15
    b.Item(kEdit, 196, 124, 212, 184, 0, 0, 0, 0, "");                                 // 16
    b.Item(kPop, 194, 190, 214, 290, 1, 1, 1, kFrameRateMenuID, "");                   // 17
    b.Item(kCheck, 220, 16, 236, 150, 0, 0, 1, 0, "Key frame every");                 // 18
    b.Item(kEdit, 220, 154, 236, 204, 0, 0, 0, 0, "");                                 // 19
    b.Item(kUser, 220, 210, 236, 290, 0, 0, 0, 0, "");                                 // 20
    b.Item(kCheck, 244, 16, 260, 150, 0, 0, 1, 0, "Limit data rate to");              // 21
    b.Item(kEdit, 244, 154, 260, 214, 0, 0, 0, 0, "");                                 // 22
    b.Item(kUser, 244, 220, 260, 300, 0, 0, 0, 0, "");                                 // 23
    // The range is 3 to 4 with 3 as the start, the same two numbers FinalizeSettings tells apart
    // in dataRateLimitsChoice: 3 or less gives no limit, 4 gives one. Renumbering the choices here
    // would change what is committed there.
    b.Item(kPop, 242, 304, 262, 404, 3, 3, 4, 0, "");                                  // 24
    b.Item(kCheck, 268, 16, 284, 250, 0, 0, 1, 0, "Frame reordering");                // 25
    // Items 15 to 25 and the label in item 27 all lie inside this box, which ends at 294; the
    // encoding box of item 30 starts at 300, just below.
    b.Item(kUser, 170, 10, 294, 410, 0, 0, 0, 0, "");                                  // 26
    b.Item(kText, 174, 16, 190, 200, 0, 0, 0, 0, "Motion");                            // 27
    b.Item(kRadio, 324, 16, 340, 150, 0, 0, 1, 0, "Multi-pass");                      // 28
    b.Item(kRadio, 324, 160, 340, 300, 0, 0, 1, 0, "Single-pass");                    // 29
    b.Item(kUser, 300, 10, 350, 410, 0, 0, 0, 0, "");                                  // 30
    b.Item(kText, 304, 16, 320, 200, 0, 0, 0, 0, "Encoding");                          // 31
    b.Item(kBevel, 370, 10, 390, 40, 0, 0, 1, 0, "?");                                 // 32
    // Items 33 and 34 have exactly the boxes of items 1 and 2, so the visible buttons take the
    // places the first two leave when they are moved away.
    b.Item(kDialogItemButton, 370, 340, 390, 410, 0, 0, 1, 0, "OK");                  // 33
    b.Item(kDialogItemButton, 370, 260, 390, 330, 0, 0, 1, 0, "Cancel");              // 34
    return b;
}
// Built at compile time and kept for the life of the program, which the resource table below
// depends on: it stores pointers into these bytes, not copies.
inline constexpr auto kItems = MakeItems();
// Top 40, left 40, bottom 440 and right 460 give a window 400 high and 420 wide, the size the item
// boxes are laid out for. Both templates must keep the same size, because they are used with the
// same item list.
inline constexpr auto kDialog = DialogTemplateBytes(40, 40, 440, 460, kDialogID, "Compression Settings");
inline constexpr auto kOptionDialog = DialogTemplateBytes(40, 40, 440, 460, kOptionDialogID, "Compression Options");
inline constexpr auto kCompressorMenu = MenuBytes(kCompressorMenuID, {});
inline constexpr auto kDepthMenu = MenuBytes(kDepthMenuID, {});
inline constexpr auto kFrameRateMenu = MenuBytes(kFrameRateMenuID, {});

// The preview's cursors (compression/dialogutil/preview_cursors.h).
inline constexpr auto kHandCursor = PreviewCursorBytes(0);
// The argument is the cursor's distance from kFirstCursorID: 1 belongs to -19071 + 1 = -19070, and
// 3 to -19068.
inline constexpr auto kZoomInCursor = PreviewCursorBytes(1);
inline constexpr auto kZoomOutCursor = PreviewCursorBytes(2);
inline constexpr auto kNoZoomCursor = PreviewCursorBytes(3);

// An identifier is unique only within its type: -19071 is at once a dialog, an item list, a menu
// and a cursor. The two item lists point at the same bytes, so one edit in MakeItems changes both
// dialogs. A built resource gives its length through its size member, as its buffer may be larger
// than what was written.
inline constexpr ComponentResourceSpec kDialogResources[] = {
    {FourCC("DLOG"), kDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DLOG"), kOptionDialogID, kOptionDialog.bytes.data(), kOptionDialog.size},
    {FourCC("DITL"), kDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("DITL"), kOptionDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kCompressorMenuID, kCompressorMenu.bytes.data(), kCompressorMenu.size},
    {FourCC("MENU"), kDepthMenuID, kDepthMenu.bytes.data(), kDepthMenu.size},
    {FourCC("MENU"), kFrameRateMenuID, kFrameRateMenu.bytes.data(), kFrameRateMenu.size},
    {FourCC("CURS"), -19071, kHandCursor.data(), kHandCursor.size()},
    {FourCC("CURS"), -19070, kZoomInCursor.data(), kZoomInCursor.size()},
    {FourCC("CURS"), -19069, kZoomOutCursor.data(), kZoomOutCursor.size()},
    {FourCC("CURS"), -19068, kNoZoomCursor.data(), kNoZoomCursor.size()},
    // The size dialog's.
    {FourCC("DLOG"), size::kSizeDialogID, size::kSizeDialog.bytes.data(), size::kSizeDialog.size},
    {FourCC("DITL"), size::kSizeDialogID, size::kSizeItems.bytes.data(), size::kSizeItems.size},
    {FourCC("MENU"), size::kPresetMenuID, size::kPresetMenu.bytes.data(), size::kPresetMenu.size},
    {FourCC("MENU"), size::kPanelMenuID, size::kPanelMenu.bytes.data(), size::kPanelMenu.size},
    {FourCC("MENU"), size::kUnitsMenuID, size::kUnitsMenu.bytes.data(), size::kUnitsMenu.size},
};

}  // namespace stdimage::dialog
