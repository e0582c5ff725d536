// The cursor calls of the video channel, on the host's cursor level.
#include "SeqGrab/video/sg_video_internal.h"
#include "host/dialogs/ui_services.h"

void SGVideoShieldCursor(const Rect* rect, Point offset) { ShieldCursor(rect, offset); }
void SGVideoHideCursor() { HideCursor(); }
void SGVideoShowCursor() { ShowCursor(); }
