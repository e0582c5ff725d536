// The standard controller's component resources: the icon sheet, the badge icon, the pictures of
// the interface elements and the cursors (make_artwork.py draws them) and the string lists.
#include "controller/common/std_bar.h"

namespace {

constexpr UInt8 kSheetPicture[] = {
#include "controller/resources/sheet_pict.inc"
};

constexpr UInt8 kBadgeIcon[] = {
#include "controller/resources/badge_cicn.inc"
};

constexpr UInt8 kElementCells[] = {
#include "controller/resources/elements_pict.inc"
};

constexpr UInt8 kVolumeSlider[] = {
#include "controller/resources/volume_slider_pict.inc"
};

constexpr UInt8 kVolumeThumb[] = {
#include "controller/resources/volume_thumb_pict.inc"
};

#include "controller/resources/cursors_crsr.inc"

// The controller's words (list 0): the edit menu's items by number (1 undo, 3-6), the variants of
// paste and clear (10-13), the name of a movie file dragged out (15, "^0" its number), "Undo" and
// "Redo" of each kind of edit (15 + kind and 30 + kind: 3 cut, 5 paste, 6 clear, 10 add, 11 replace,
// 12 add scaled, 13 trim, 14 drop); the bar's help (list 1).
constexpr const char* kEditStrings[] = {
    "Undo", "-", "Cut", "Copy", "Paste", "Clear", "", "", "",                         // 1-9
    "Add", "Replace", "Add Scaled", "Trim", "", "Movie ^0",                          // 10-15
    "", "", "Undo Cut", "", "Undo Paste", "Undo Clear", "", "", "",                  // 16-24
    "Undo Add", "Undo Replace", "Undo Add Scaled", "Undo Trim", "Undo Drop", "",     // 25-30
    "", "", "Redo Cut", "", "Redo Paste", "Redo Clear", "", "", "",                  // 31-39
    "Redo Add", "Redo Replace", "Redo Add Scaled", "Redo Trim", "Redo Drop"};        // 40-44
constexpr const char* kBarStrings[] = {"Play", "Pause", "Step back", "Step forward", "Volume", "Chapters",
                                       "Loading", "Waiting for the movie"};

}  // namespace

const ComponentResourceSpec kStdControllerResources[kStdControllerResourceCount] = {
    {FourCC("PICT"), -19183, kSheetPicture, sizeof kSheetPicture},
    {FourCC("cicn"), -19183, kBadgeIcon, sizeof kBadgeIcon},
    {FourCC("PICT"), -19180, kElementCells, sizeof kElementCells},
    {FourCC("PICT"), -19181, kVolumeSlider, sizeof kVolumeSlider},
    {FourCC("PICT"), -19182, kVolumeThumb, sizeof kVolumeThumb},
    {FourCC("crsr"), -19176, kCursor19176, sizeof kCursor19176},
    {FourCC("crsr"), -19181, kCursor19181, sizeof kCursor19181},
    {FourCC("crsr"), -19182, kCursor19182, sizeof kCursor19182},
    {FourCC("crsr"), -19183, kCursor19183, sizeof kCursor19183},
};

const ComponentStringListSpec kStdControllerStringLists[kStdControllerStringListCount] = {
    {-19181, kEditStrings},
    {-19182, kBarStrings},
};
