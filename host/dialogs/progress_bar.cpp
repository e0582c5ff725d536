#include "host/dialogs/progress_bar.h"

#include <algorithm>

#include "host/graphics/drawing.h"

struct VYProgressBar {
    CGrafPtr owner;
    Rect bounds;
    SInt32 minimum, maximum, value;
};

VYProgressBar* VYNewProgressBar(CGrafPtr owner, const Rect* bounds, SInt32 minimum, SInt32 maximum) {
    if (owner == nullptr || bounds == nullptr || bounds->right - bounds->left < 3 ||
        bounds->bottom - bounds->top < 3 || maximum <= minimum)
        return nullptr;
    return new VYProgressBar{owner, *bounds, minimum, maximum, minimum};
}

void VYDisposeProgressBar(VYProgressBar* bar) {
    delete bar;
}

SInt32 VYGetProgressBarValue(const VYProgressBar* bar) {
    return bar ? bar->value : 0;
}

SInt32 VYGetProgressBarMaximum(const VYProgressBar* bar) {
    return bar ? bar->maximum : 0;
}

SInt32 VYProgressBarFilledWidth(const VYProgressBar* bar) {
    if (!bar) return 0;
    const int64_t track = bar->bounds.right - bar->bounds.left - 2;
    return static_cast<SInt32>(track * (int64_t{bar->value} - bar->minimum) /
                               (int64_t{bar->maximum} - bar->minimum));
}

void VYDrawProgressBar(const VYProgressBar* bar) {
    if (!bar) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(bar->owner, nullptr);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    FrameRect(&bar->bounds);
    const SInt16 split = static_cast<SInt16>(bar->bounds.left + 1 + VYProgressBarFilledWidth(bar));
    const Rect filled{static_cast<SInt16>(bar->bounds.top + 1), static_cast<SInt16>(bar->bounds.left + 1),
                      static_cast<SInt16>(bar->bounds.bottom - 1), split};
    const Rect rest{filled.top, split, filled.bottom, static_cast<SInt16>(bar->bounds.right - 1)};
    RGBForeColor(&kVYProgressBarFill);
    if (filled.right > filled.left) PaintRect(&filled);
    RGBForeColor(&kVYProgressBarTrack);
    if (rest.right > rest.left) PaintRect(&rest);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
}

void VYSetProgressBarValue(VYProgressBar* bar, SInt32 value) {
    if (!bar) return;
    value = std::clamp(value, bar->minimum, bar->maximum);
    if (value == bar->value) return;
    bar->value = value;
    VYDrawProgressBar(bar);
}
