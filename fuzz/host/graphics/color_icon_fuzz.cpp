// Colour icons come from resource files: whatever the bytes, they are read whole or refused, and
// an icon read is plotted into a world smaller than itself and into an indexed one.
#include <cstdint>
#include <initializer_list>

#include "host/core/status.h"
#include "host/graphics/color_icons.h"
#include "host/graphics/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIconHandle icon = nullptr;
    if (VYNewCIconFromData(data, size, &icon) != kErrNone) return 0;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const Rect bounds{0, 0, 24, 24};
    for (int16_t depth : {32, 8}) {
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0) != kErrNone) continue;
        SetGWorld(world, nullptr);
        const Rect at{-3, -5, 30, 17};
        PlotCIcon(&at, icon);
        PlotCIcon(&(*icon)->bounds, icon);
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    DisposeCIcon(icon);
    return 0;
}
