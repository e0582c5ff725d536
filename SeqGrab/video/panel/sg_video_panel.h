// The video channel's own settings pane: the live preview, the analysis area beside it with its view
// menu, the settings summary, and the channel's device and geometry kept as panel settings.
#pragma once

#include "SeqGrab/video/sg_video_internal.h"
#include "host/dialogs/dialogs.h"
#include "host/movies/movies.h"

// Items of the pane, after the dialog's item offset.
inline constexpr int16_t kSGVideoPanelPreviewItem = 1;
inline constexpr int16_t kSGVideoPanelScopeItem = 2;
inline constexpr int16_t kSGVideoPanelViewMenuItem = 3;

// The pane's strings (string list kSGVideoPanelResourceID).
enum : int16_t {
    kSGVideoPanelLiveText = 1,
    kSGVideoPanelNotOffscreenText = 2,
    kSGVideoPanelNoWorldsText = 3,
    kSGVideoPanelBehindVideoText = 4,
    kSGVideoPanelDeviceText = 5,
    kSGVideoPanelDeviceAndInputText = 6,
    kSGVideoPanelCompressionText = 7,
};

// The panel settings' item sizes; items of other sizes are refused as damaged.
inline constexpr Size kSGVideoPanelDigitizerItemSize = 20;
inline constexpr Size kSGVideoPanelNameItemSize = 64;
inline constexpr Size kSGVideoPanelRectsItemSize = 16;
inline constexpr Size kSGVideoPanelMatrixItemSize = 36;

VYStatus SGVideoPanelGetDitl(SGVideoRecord* r, Handle* ditl);
VYStatus SGVideoPanelGetDITLForSize(SGVideoRecord* r, Handle* ditl, Point* size);
VYStatus SGVideoPanelCanRun(SGVideoRecord* r, SGChannel channel);
VYStatus SGVideoPanelInstall(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset);
VYStatus SGVideoPanelEvent(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset, EventRecord* event,
                           int16_t* itemHit, Boolean* handled);
VYStatus SGVideoPanelItem(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset, int16_t item);
VYStatus SGVideoPanelRemove(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset);
VYStatus SGVideoPanelGetSettings(SGVideoRecord* r, SGChannel channel, UserData* settings, int32_t flags);
VYStatus SGVideoPanelSetSettings(SGVideoRecord* r, SGChannel channel, UserData settings, int32_t flags);

// Where the preview goes in the frame of item +1 (inset by 1): the source scaled by one factor to fit,
// centred across, at the frame's top; the video rectangle placed within it.
Rect SGVideoPanelPreviewPlace(const Rect& frame, const Rect& sourceBounds, const Rect& videoRect);
// The summary text of the channel's device and compression, handed to the grabber.
VYStatus SGVideoPanelBuildSummary(SGVideoRecord* r);
