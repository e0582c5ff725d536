// The video channel's pane as data: its item lists at the normal and the largest size (the preview
// frame, the analysis area of the same size beside it, the view menu below the analysis area) and its
// texts.
#pragma once

#include <span>

#include "host/components/components.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

inline constexpr SInt16 kSGVideoPanelResourceID = -19198;

namespace sg_video_panel_resources {

constexpr auto Items(int16_t w, int16_t h, int16_t gap, int16_t menuHeight) {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemUser, 0, 0, h, w, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, static_cast<int16_t>(w + gap), h, static_cast<int16_t>(2 * w + gap), 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, static_cast<int16_t>(h + 6), static_cast<int16_t>(w + gap),
           static_cast<int16_t>(h + 6 + menuHeight), static_cast<int16_t>(2 * w + gap), 1, 1, 7,
           kSGVideoPanelResourceID, "");
    return b;
}
// The normal list (two 160 x 120 areas) and the largest (two 480 x 360 areas).
constexpr auto kNormal = Items(160, 120, 8, 20);
constexpr auto kLargest = Items(480, 360, 12, 20);
constexpr auto kViewMenu = MenuBytes<160>(kSGVideoPanelResourceID, {"Live", "Compressed", "Vectorscope",
                                                                    "Luma Waveform", "Luma Histogram", "RGB Parade",
                                                                    "RGB Histogram"});

}  // namespace sg_video_panel_resources

inline constexpr ComponentResourceSpec kSGVideoPanelResources[] = {
    {FourCC("DITL"), kSGVideoPanelResourceID, sg_video_panel_resources::kNormal.bytes.data(),
     sg_video_panel_resources::kNormal.size},
    {FourCC("dito"), kSGVideoPanelResourceID, sg_video_panel_resources::kLargest.bytes.data(),
     sg_video_panel_resources::kLargest.size},
    {FourCC("MENU"), kSGVideoPanelResourceID, sg_video_panel_resources::kViewMenu.bytes.data(),
     sg_video_panel_resources::kViewMenu.size},
};
inline constexpr const char* kSGVideoPanelStrings[] = {
    "Choose a view below to analyse the picture here.",
    "The picture is not drawn off screen, so it cannot be analysed.",
    "There is not enough memory to analyse the picture.",
    "Video",
    "Source: ^0",
    "Source: ^0, ^1",
    "Compression: ^0",
};
