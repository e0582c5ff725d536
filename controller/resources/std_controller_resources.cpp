// The standard controller's component resources: the icon sheet and the badge icon (make_artwork.py
// draws them).
#include "controller/common/std_bar.h"

namespace {

constexpr UInt8 kSheetPicture[] = {
#include "controller/resources/sheet_pict.inc"
};

constexpr UInt8 kBadgeIcon[] = {
#include "controller/resources/badge_cicn.inc"
};

}  // namespace

const ComponentResourceSpec kStdControllerResources[kStdControllerResourceCount] = {
    {FourCC("PICT"), -19183, kSheetPicture, sizeof kSheetPicture},
    {FourCC("cicn"), -19183, kBadgeIcon, sizeof kBadgeIcon},
};
