// The standard controller's component resources: the icon sheet (make_artwork.py draws it).
#include "controller/common/std_bar.h"

namespace {

constexpr UInt8 kSheetPicture[] = {
#include "controller/resources/sheet_pict.inc"
};

}  // namespace

const ComponentResourceSpec kStdControllerResources[kStdControllerResourceCount] = {
    {FourCC("PICT"), -19183, kSheetPicture, sizeof kSheetPicture},
};
