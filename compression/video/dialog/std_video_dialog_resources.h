// The resources of the video compression settings dialog, as data beside the component: the dialog and
// its item list (-19158), its seven menus, the preview's cursors and its string lists (texts and layout
// are the component's own; the numbers are the dialog's). Three columns: motion and data rate, the
// compressor's settings, the preview (200 x 150 inside its frame).
#pragma once

#include <array>

#include "compression/dialogutil/preview_cursors.h"
#include "compression/video/dialog/std_video_dialog.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

namespace stdvideo::dialog {

// Lays out the dialog's items, menus and cursors as bytes built during compilation, and gathers
// them in one table of resource specs. MakeVideoItems writes the count and then the items in
// order, so an item's position is its number and inserting one in the middle renumbers the rest.
// Rectangles read top, left, bottom, right, followed by starting value, minimum, maximum and, for
// a pop-up, its menu ID. The inline constexpr objects have static storage, so the pointers the
// table takes to their bytes stay valid for the whole run.
constexpr auto MakeVideoItems() {
    DialogResourceBytes<2400> b;
    // kItemCount has to equal the number of Item calls below, 51 as the last one's number shows;
    // it is written ahead of them and not derived from them.
    b.I16(kItemCount);
    constexpr uint8_t kUser = kDialogItemUser, kText = kDialogItemStaticText, kEdit = kDialogItemEditText,
                      kPop = kDialogItemPopUp, kCheck = kDialogItemCheckBox, kRadio = kDialogItemRadioButton,
                      kButton = kDialogItemButton;
    b.Item(kButton, 430, 690, 450, 770, 0, 0, 1, 0, "OK");                        // 1
    b.Item(kButton, 430, 600, 450, 680, 0, 0, 1, 0, "Cancel");                    // 2
    b.Item(kText, 30, 16, 46, 120, 0, 0, 0, 0, "Motion");                          // 3
    // Placed wholly at negative coordinates (bottom -84, right -60), so the field belongs to the
    // item list but lies outside the dialog's visible area.
    b.Item(kEdit, -100, -100, -84, -60, 0, 0, 0, 0, "");                           // 4: parking
    b.Item(kText, 4, 600, 20, 770, 0, 0, 0, 0, "");                                // 5
    b.Item(kDialogItemBevelButton, 430, 10, 450, 40, 0, 0, 1, 0, "?");            // 6
    b.Item(kText, 30, 376, 46, 540, 0, 0, 0, 0, "Compressor");                     // 7
    b.Item(kText, 6, 10, 22, 110, 0, 0, 0, 0, "Compressor:");                      // 8
    b.Item(kPop, 4, 115, 24, 360, 1, 1, 1, kCompressorMenuID, "");                 // 9
    b.Item(kText, 52, 16, 68, 110, 0, 0, 0, 0, "Frame rate:");                     // 10
    // The maximum comes from kFrameRateItems while the texts are in kFrameRateMenu; the two must
    // agree, dividers included, or the last entries fall outside the control's range.
    b.Item(kPop, 50, 115, 70, 215, 1, 1, kFrameRateItems, kFrameRateMenuID, "");   // 11
    b.Item(kEdit, 52, 222, 68, 280, 0, 0, 0, 0, "");                               // 12
    b.Item(kText, 52, 286, 68, 340, 0, 0, 0, 0, "fps");                            // 13
    b.Item(kText, 78, 16, 94, 110, 0, 0, 0, 0, "Key frames:");                     // 14
    b.Item(kRadio, 78, 115, 94, 240, 0, 0, 1, 0, "Automatic");                     // 15
    b.Item(kRadio, 98, 115, 114, 180, 0, 0, 1, 0, "Every");                        // 16
    b.Item(kRadio, 118, 115, 134, 240, 0, 0, 1, 0, "All");                         // 17
    // Shares the row of the "Every" button (98 to 114) and starts five units past that button's
    // right edge, so that button, field and item 19 read as one phrase.
    b.Item(kEdit, 98, 185, 114, 235, 0, 0, 0, 0, "");                              // 18
    b.Item(kText, 98, 240, 114, 300, 0, 0, 0, 0, "frames");                        // 19
    b.Item(kCheck, 142, 115, 158, 300, 0, 0, 1, 0, "Frame reordering");            // 20
    // Encloses items 10 to 20, whose rows run from 50 to 158; a control added to this group has to
    // fit above 170 or the rectangle must grow.
    b.Item(kUser, 40, 10, 170, 360, 0, 0, 0, 0, "");                               // 21
    b.Item(kText, 220, 16, 236, 120, 0, 0, 0, 0, "Data Rate");                     // 22
    b.Item(kText, 246, 16, 262, 110, 0, 0, 0, 0, "Data rate:");                    // 23
    b.Item(kRadio, 246, 115, 262, 240, 0, 0, 1, 0, "Automatic");                   // 24
    b.Item(kRadio, 266, 115, 282, 200, 0, 0, 1, 0, "Restrict to");                 // 25
    b.Item(kEdit, 266, 205, 282, 265, 0, 0, 0, 0, "");                             // 26
    b.Item(kText, 266, 270, 282, 350, 0, 0, 0, 0, "kbits/sec");                    // 27
    b.Item(kText, 292, 16, 308, 110, 0, 0, 0, 0, "Optimized for:");                // 28
    // Starts on 2, which is "Automatic" in kOptimisationMenu; reordering that menu would change
    // the initial choice.
    b.Item(kPop, 290, 115, 310, 300, 2, 1, 3, kOptimisationMenuID, "");            // 29
    b.Item(kUser, 210, 10, 320, 360, 0, 0, 0, 0, "");                              // 30
    b.Item(kText, 30, 566, 46, 680, 0, 0, 0, 0, "Preview");                        // 31
    b.Item(kText, 52, 376, 68, 430, 0, 0, 0, 0, "Depth:");                         // 32
    b.Item(kPop, 50, 435, 70, 545, 1, 1, 1, kDepthMenuID, "");                     // 33
    // Starts in the middle of its range. The control spans 385 to 535, so its centre is 460, the
    // same as that of the "Medium" label (445 to 475); moving the slider means moving the five
    // labels too.
    b.Item(kDialogItemSlider, 100, 385, 120, 535, 512, 0, 1024, 0, "");            // 34
    b.Item(kText, 122, 380, 136, 410, 0, 0, 0, 0, "Least");                        // 35
    b.Item(kText, 122, 412, 136, 442, 0, 0, 0, 0, "Low");                          // 36
    b.Item(kText, 122, 445, 136, 475, 0, 0, 0, 0, "Medium");                       // 37
    b.Item(kText, 122, 478, 136, 508, 0, 0, 0, 0, "High");                         // 38
    b.Item(kText, 122, 511, 136, 541, 0, 0, 0, 0, "Best");                         // 39
    b.Item(kUser, 76, 376, 160, 545, 0, 0, 0, 0, "");                              // 40
    b.Item(kText, 80, 380, 96, 460, 0, 0, 0, 0, "Quality");                        // 41
    b.Item(kText, 166, 376, 182, 440, 0, 0, 0, 0, "Encoding:");                    // 42
    b.Item(kRadio, 186, 380, 202, 470, 0, 0, 1, 0, "Multi-pass");                  // 43
    b.Item(kRadio, 186, 470, 202, 550, 0, 0, 1, 0, "Single-pass");                 // 44
    b.Item(kUser, 210, 376, 212, 545, 0, 0, 0, 0, "");                             // 45
    b.Item(kButton, 340, 380, 360, 460, 0, 0, 1, 0, "Options...");                // 46
    // Items 47 and 48 are 2 by 2 units and sit at opposite corners of the area from 40, 370 to
    // 370, 550, which encloses the column's controls from the depth pop-up to the Options button.
    b.Item(kUser, 40, 370, 42, 372, 0, 0, 0, 0, "");                               // 47
    b.Item(kUser, 368, 548, 370, 550, 0, 0, 0, 0, "");                             // 48
    b.Item(kText, 380, 376, 396, 550, 0, 0, 0, 0, "");                             // 49
    // 152 high and 202 wide: the picture area with one unit to spare on each side. Item 51
    // surrounds it with 10 units above, 8 below and 6 at left and right.
    b.Item(kUser, 50, 566, 202, 768, 0, 0, 0, 0, "");                              // 50
    b.Item(kUser, 40, 560, 210, 774, 0, 0, 0, 0, "");                              // 51
    return b;
}
inline constexpr auto kVideoItems = MakeVideoItems();
// The bounds give 460 by 780 units (500 - 40, 820 - 40). Visible items must stay inside that: the
// lowest bottom edge is 450 and the rightmost edge 774.
inline constexpr auto kVideoDialog =
    DialogTemplateBytes(40, 40, 500, 820, kVideoDialogID, "Standard Video Compression Settings");
// Built without entries, since the compressors depend on what is installed;
// stdVideo_BuildCodecInfoList supplies the sorted list.
inline constexpr auto kCompressorMenu = MenuBytes(kCompressorMenuID, {});
// Entries count from 1, dividers included: "Current" is 1, "8" is 3, "29.97" is 9 and "Custom" is
// 15. Code that maps an entry to a rate has to follow any change of order.
inline constexpr auto kFrameRateMenu = MenuBytes<256>(
    kFrameRateMenuID,
    {"Current", "-", "8", "10", "12", "15", "24", "25", "29.97", "30", "50", "59.94", "60", "-", "Custom"});
inline constexpr auto kOptimisationMenu =
    MenuBytes<128>(kOptimisationMenuID, {"Download", "Automatic", "Streaming"});
// Empty because the depths depend on the chosen compressor; stdVideo_GetCodecDepthList gives the
// indexes into kDepthNames.
inline constexpr auto kDepthMenu = MenuBytes(kDepthMenuID, {});
inline constexpr auto kSpareMenuAData = MenuBytes(kSpareMenuA, {});
inline constexpr auto kTrimmedMenu = MenuBytes(kTrimmedMenuID, {"-"});
inline constexpr auto kSpareMenuBData = MenuBytes(kSpareMenuB, {});

// The preview's cursors (compression/dialogutil/preview_cursors.h).
inline constexpr auto kPanCursor = PreviewCursorBytes(0);
inline constexpr auto kZoomInCursor = PreviewCursorBytes(1);
inline constexpr auto kZoomOutCursor = PreviewCursorBytes(2);
inline constexpr auto kZoomLimitCursor = PreviewCursorBytes(3);

// The item list carries the same ID as its dialog. Cursor IDs ascend with the PreviewCursorBytes
// index, from -19071 for 0 to -19068 for 3.
inline constexpr ComponentResourceSpec kVideoDialogResources[] = {
    {FourCC("DLOG"), kVideoDialogID, kVideoDialog.bytes.data(), kVideoDialog.size},
    {FourCC("DITL"), kVideoDialogID, kVideoItems.bytes.data(), kVideoItems.size},
    {FourCC("MENU"), kCompressorMenuID, kCompressorMenu.bytes.data(), kCompressorMenu.size},
    {FourCC("MENU"), kFrameRateMenuID, kFrameRateMenu.bytes.data(), kFrameRateMenu.size},
    {FourCC("MENU"), kOptimisationMenuID, kOptimisationMenu.bytes.data(), kOptimisationMenu.size},
    {FourCC("MENU"), kDepthMenuID, kDepthMenu.bytes.data(), kDepthMenu.size},
    {FourCC("MENU"), kSpareMenuA, kSpareMenuAData.bytes.data(), kSpareMenuAData.size},
    {FourCC("MENU"), kTrimmedMenuID, kTrimmedMenu.bytes.data(), kTrimmedMenu.size},
    {FourCC("MENU"), kSpareMenuB, kSpareMenuBData.bytes.data(), kSpareMenuBData.size},
    {FourCC("CURS"), -19071, kPanCursor.data(), kPanCursor.size()},
    {FourCC("CURS"), -19070, kZoomInCursor.data(), kZoomInCursor.size()},
    {FourCC("CURS"), -19069, kZoomOutCursor.data(), kZoomOutCursor.size()},
    {FourCC("CURS"), -19068, kZoomLimitCursor.data(), kZoomLimitCursor.size()},
};

// String lists: the depth names (indexed as the depth lists give them), the quality titles and the
// help anchor.
inline constexpr const char* kDepthNames[] = {
    "Best Depth", "-", "Color", "Grayscale", "Black and White", "4 Grays", "4 Colors", "16 Grays",
    "16 Colors", "256 Grays", "256 Colors", "Thousands of Colors", "Millions of Colors", "Millions of Colors+",
};
// Position matters: counted from 1, "Temporal Quality" is string 8 and "Quality" string 9, so
// dropping a leading entry would shift both.
inline constexpr const char* kQualityTitles[] = {"", "", "", "", "", "", "", "Temporal Quality", "Quality"};
inline constexpr const char* kHelpAnchors[] = {"vistrel_video_compression_settings"};

}  // namespace stdvideo::dialog
