// A progress bar drawn in a port (the appearance form of a progress dialog's bar): a one-pixel frame
// in the fore colour around a track whose left part, in proportion to the value within the bar's
// range, is filled in the theme's bar colour and the rest in its track colour.
#pragma once

#include "host/core/types.h"
#include "host/graphics/graphics.h"

struct VYProgressBar;

inline constexpr RGBColor kVYProgressBarFill{0x3333, 0x6666, 0xCCCC};
inline constexpr RGBColor kVYProgressBarTrack{0xDDDD, 0xDDDD, 0xDDDD};

// A bar of owner in bounds (the owner's coordinates) with a range; null for no port, an empty bounds
// or a maximum not above the minimum. Not drawn until asked.
VYProgressBar* VYNewProgressBar(CGrafPtr owner, const Rect* bounds, SInt32 minimum, SInt32 maximum);
void VYDisposeProgressBar(VYProgressBar* bar);  // null passes
// The value, held within the range; a changed value is drawn at once.
void VYSetProgressBarValue(VYProgressBar* bar, SInt32 value);
SInt32 VYGetProgressBarValue(const VYProgressBar* bar);
SInt32 VYGetProgressBarMaximum(const VYProgressBar* bar);
// Draws the whole bar into its owner (the current port and colours are kept).
void VYDrawProgressBar(const VYProgressBar* bar);
// The pixels of the filled part for the bar's value: (value - minimum) x track width / range.
SInt32 VYProgressBarFilledWidth(const VYProgressBar* bar);
