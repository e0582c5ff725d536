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

// The controller's words: the edit menu's and the drag's (list 0), the bar's help (list 1).
constexpr const char* kEditStrings[] = {"Undo", "Cut", "Copy", "Paste", "Clear", "Select All", "Select None",
                                        "Undo Cut", "Undo Paste", "Undo Clear", "Movie"};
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
