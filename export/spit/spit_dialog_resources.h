// The exporter's dialog resources, as data beside the component: the settings dialog -19177 with
// its Internet format menu, the size settings dialog -19170 with its dimensions and scaling menus,
// and the string lists -19175, -18564 and -18563. The numbers are the dialogs'; texts and layout
// are the exporter's own.
#pragma once

#include "export/spit/spit_dialog.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"

namespace spit {

// Builds the byte images of two dialogs, their item lists and their menus at compile time, and
// gathers them in one table keyed by resource type and ID. MakeSettingsItems and MakeSizeItems
// append items one after another to a fixed-capacity buffer, and an item's place in that sequence
// is its item number. The results are held in inline constexpr objects with static storage, so the
// pointers in kSpitMovieDialogResources stay valid for the whole run. The string arrays at the end
// are plain C strings and are not part of that table.
constexpr auto MakeSettingsItems() {
    DialogResourceBytes<900> b;
    // The count is written ahead of the items, so adding or removing an Item call means changing
    // this constant too; seventeen calls follow. Inserting one in the middle renumbers all the
    // items after it.
    b.I16(kSpitMovieDialogItemCount);
    constexpr uint8_t kButton = kDialogItemButton, kCheck = kDialogItemCheckBox, kPop = kDialogItemPopUp,
                      kUser = kDialogItemUser;
    // The four numbers after the kind are top, left, bottom and right: this button is 20 high and
    // 80 wide. It has to lie inside the 360 by 470 that the bounds in kSettingsDialog leave.
    b.Item(kButton, 330, 370, 350, 450, 0, 0, 1, 0, "OK");                                    // 1
    b.Item(kButton, 330, 280, 350, 360, 0, 0, 1, 0, "Cancel");                                // 2
    b.Item(kButton, 30, 330, 50, 450, 0, 0, 1, 0, "Settings...");                             // 3
    b.Item(kButton, 58, 330, 78, 450, 0, 0, 1, 0, "Filter...");                               // 4
    b.Item(kButton, 86, 330, 106, 450, 0, 0, 1, 0, "Size...");                                // 5
    b.Item(kButton, 182, 330, 202, 450, 0, 0, 1, 0, "Settings...");                           // 6
    b.Item(kCheck, 4, 20, 20, 80, 0, 0, 1, 0, "Video");                                       // 7
    b.Item(kCheck, 156, 20, 172, 80, 0, 0, 1, 0, "Sound");                                    // 8
    b.Item(kUser, 28, 20, 110, 320, 0, 0, 0, 0, "");                                          // 9
    b.Item(kUser, 180, 20, 232, 320, 0, 0, 0, 0, "");                                         // 10
    b.Item(kCheck, 118, 20, 134, 260, 0, 0, 1, 0, "Allow Transcoding");                       // 11
    // Items 12, 13 and 17 span whole groups. Their top edges run through the middle of a checkbox:
    // 12 is halfway between the 4 and 20 of item 7, just as 164 and 254 are for items 8 and 14.
    b.Item(kUser, 12, 10, 146, 460, 0, 0, 0, 0, "");                                          // 12
    b.Item(kUser, 164, 10, 242, 460, 0, 0, 0, 0, "");                                         // 13
    b.Item(kCheck, 246, 20, 262, 240, 0, 0, 1, 0, "Prepare for Internet Streaming");          // 14
    // A pop-up carries value 1, minimum 1 and maximum 3, then its menu ID where the other items
    // have 0. The maximum has to match the three entries of kInternetMenu.
    b.Item(kPop, 272, 20, 292, 260, 1, 1, 3, kSpitMovieInternetMenuID, "");                   // 15
    b.Item(kButton, 272, 330, 292, 450, 0, 0, 1, 0, "Settings...");                           // 16
    b.Item(kUser, 254, 10, 314, 460, 0, 0, 0, 0, "");                                         // 17
    return b;
}
inline constexpr auto kSettingsItems = MakeSettingsItems();
inline constexpr auto kSettingsDialog = DialogTemplateBytes(40, 40, 400, 510, kSpitMovieDialogID, "Movie Settings");
// Entry order matters: applySaveOptionsDictionary sets format 3 when it finds hinter settings,
// which is the third entry here.
inline constexpr auto kInternetMenu = MenuBytes<96>(
    kSpitMovieInternetMenuID, {"Fast Start", "Fast Start - Compressed Header", "Hinted Streaming"});

constexpr auto MakeSizeItems() {
    DialogResourceBytes<600> b;
    b.I16(kSpitSizeDialogItemCount);
    constexpr uint8_t kButton = kDialogItemButton, kCheck = kDialogItemCheckBox, kPop = kDialogItemPopUp,
                      kText = kDialogItemStaticText, kEdit = kDialogItemEditText;
    b.Item(kButton, 196, 310, 216, 390, 0, 0, 1, 0, "OK");                                     // 1
    b.Item(kButton, 196, 220, 216, 300, 0, 0, 1, 0, "Cancel");                                 // 2
    b.Item(kText, 14, 10, 30, 90, 0, 0, 0, 0, "Dimensions:");                                  // 3
    b.Item(kPop, 10, 95, 30, 390, 1, 1, kApertureRowCount, kSpitSizeDimensionsMenuID, "");     // 4
    // The two edit fields share a row and leave a gap from 150 to 175, where the "x" of item 10
    // sits at 155 to 170.
    b.Item(kEdit, 44, 95, 60, 150, 0, 0, 0, 0, "");                                            // 5
    b.Item(kEdit, 44, 175, 60, 230, 0, 0, 0, 0, "");                                           // 6
    b.Item(kCheck, 80, 10, 96, 220, 0, 0, 1, 0, "Preserve aspect ratio using:");               // 7
    b.Item(kPop, 78, 225, 98, 390, 1, 1, kScalingModeCount, kSpitSizeScalingMenuID, "");       // 8
    b.Item(kCheck, 110, 10, 126, 260, 0, 0, 1, 0, "Deinterlace Source Video");                 // 9
    b.Item(kText, 46, 155, 62, 170, 0, 0, 0, 0, "x");                                          // 10
    b.Item(kText, 44, 240, 60, 390, 0, 0, 0, 0, "");                                           // 11
    b.Item(kText, 140, 10, 180, 390, 0, 0, 0, 0, "");                                          // 12
    return b;
}
inline constexpr auto kSizeItems = MakeSizeItems();
inline constexpr auto kSizeDialog = DialogTemplateBytes(60, 60, 290, 460, kSpitSizeDialogID, "Export Size Settings");
// Separators take up a position like any other entry, so the 720 x 480 NTSC 4:3 row is number 13
// and Custom is number 23. The pop-up's maximum, kApertureRowCount, has to follow this list.
inline constexpr auto kDimensionsMenu = MenuBytes<512>(
    kSpitSizeDimensionsMenuID,
    {"Current", "Compressor Native", "-", "160 x 120 QQVGA", "176 x 144 QCIF", "320 x 240 QVGA", "352 x 288 CIF",
     "640 x 480 VGA", "768 x 576 Square PAL", "1280 x 720 HD", "1920 x 1080 HD", "-", "720 x 480 NTSC 4:3",
     "720 x 480 NTSC 16:9", "720 x 486 NTSC 4:3", "720 x 486 NTSC 16:9", "720 x 576 PAL 4:3",
     "720 x 576 PAL 16:9", "1280 x 720 HD 16:9", "1440 x 1080 HD 16:9", "1920 x 1080 HD 16:9", "-", "Custom"});
inline constexpr auto kScalingMenu =
    MenuBytes<96>(kSpitSizeScalingMenuID, {"Letterbox", "Crop", "Fit within dimensions"});

// Each row passes the size member as its length, not the buffer's template capacity, which may be
// larger than what was written.
inline constexpr ComponentResourceSpec kSpitMovieDialogResources[] = {
    {FourCC("DLOG"), kSpitMovieDialogID, kSettingsDialog.bytes.data(), kSettingsDialog.size},
    {FourCC("DITL"), kSpitMovieDialogID, kSettingsItems.bytes.data(), kSettingsItems.size},
    {FourCC("MENU"), kSpitMovieInternetMenuID, kInternetMenu.bytes.data(), kInternetMenu.size},
    {FourCC("DLOG"), kSpitSizeDialogID, kSizeDialog.bytes.data(), kSizeDialog.size},
    {FourCC("DITL"), kSpitSizeDialogID, kSizeItems.bytes.data(), kSizeItems.size},
    {FourCC("MENU"), kSpitSizeDimensionsMenuID, kDimensionsMenu.bytes.data(), kDimensionsMenu.size},
    {FourCC("MENU"), kSpitSizeScalingMenuID, kScalingMenu.bytes.data(), kScalingMenu.size},
};

inline constexpr const char* kSpitMovieDialogStringsText[] = {"Choose Video Filter", "Filter:"};
// These nine names run in the same order as rows 13 to 21 of kDimensionsMenu, so a change to
// either list should be made in both.
inline constexpr const char* kSpitSizeFormatNamesText[] = {
    "NTSC 4:3", "NTSC 16:9", "NTSC 4:3 (486 lines)", "NTSC 16:9 (486 lines)", "PAL 4:3",
    "PAL 16:9", "HD 720p", "HD 1080 (1440 wide)", "HD 1080"};
inline constexpr const char* kSpitSizeNoteText[] = {"The chosen compressor has no native dimensions."};

}  // namespace spit
