// The control bar's drawing.
#include "controller/common/std_bar.h"

void drawControllerContents(StdPlayerInstance*) {
    // The bar's artwork is drawn by the drawing unit; until it comes the world stays white.
}

bool badgeMaskRegion(StdPlayerInstance*, RgnHandle) {
    return false;  // no badge icon yet
}
