// The cursor calls of the video channel. The headless host draws no cursor over video yet, so a
// shield, hide or show here only keeps the balance the channel's own hide count tracks.
#include "SeqGrab/video/sg_video_internal.h"

namespace {
thread_local int tCursorLevel = 0;
}

void SGVideoShieldCursor(const Rect*, Point) { --tCursorLevel; }
void SGVideoHideCursor() { --tCursorLevel; }
void SGVideoShowCursor() {
    if (tCursorLevel < 0) ++tCursorLevel;
}
