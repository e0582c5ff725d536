// The video pane's analysis views: the picture's colours and levels drawn into a 32-bit scope world
// from the 32-bit video world the channel draws into. Plain kernels over pixel rows (alpha, red, green,
// blue bytes) for the plots, then the grids, targets and labels drawn with the port calls.
#pragma once

#include <cstdint>

#include "host/graphics/graphics.h"

// The views of the pane's view menu, its value minus 1.
enum SGVideoPanelView : int32_t {
    kSGVideoViewLive = 0,
    kSGVideoViewCompressed = 1,
    kSGVideoViewVectorscope = 2,
    kSGVideoViewLumaWaveform = 3,
    kSGVideoViewLumaHistogram = 4,
    kSGVideoViewRGBParade = 5,
    kSGVideoViewRGBHistogram = 6,
};
inline constexpr int32_t kSGVideoViewCount = 7;

// The luma the views plot: (5 R + 9 G + 2 B) >> 4.
constexpr int SGVideoLuma(int r, int g, int b) { return (5 * r + 9 * g + 2 * b) >> 4; }

// Where the vectorscope plots a colour in a scope of width w and height h (divisions toward zero).
constexpr int SGVectorscopeColumn(int r, int g, int b, int w) { return w / 2 + (b - SGVideoLuma(r, g, b)) * w / 512; }
constexpr int SGVectorscopeRow(int r, int g, int b, int h) { return h / 2 + (SGVideoLuma(r, g, b) - r) * h / 512; }

// One 32-bit picture: its first row, its row bytes, its width and height.
struct SGScopePixels {
    uint8_t* base;
    int32_t rowBytes;
    int32_t width, height;
};

// The plots alone (the scope cleared to black first; the scan covers the scope's height - 1 rows and
// width - 1 columns of the video). Each answers false and draws nothing for a scope under 2 x 2.
bool SGPlotVectorscope(const SGScopePixels& video, const SGScopePixels& scope);
bool SGPlotLumaWaveform(const SGScopePixels& video, const SGScopePixels& scope);
bool SGPlotRGBParade(const SGScopePixels& video, const SGScopePixels& scope);
// Histograms: 256 bins (of luma, or of red, green and blue), bars drawn inside the scope inset by 4 (the
// left edge one more).
bool SGPlotLumaHistogram(const SGScopePixels& video, const SGScopePixels& scope);
bool SGPlotRGBHistogram(const SGScopePixels& video, const SGScopePixels& scope);

// The whole view into the scope world (the plot, then grids, targets and labels drawn in the world);
// false when the view needs a larger scope, when it leaves the world unchanged.
bool SGRenderScopeView(int32_t view, GWorldPtr video, GWorldPtr scope);

// The colours the views draw in, as this host shows the classic colour numbers.
inline constexpr RGBColor kSGScopeGridColour{0x94A5, 0x5294, 0};
RGBColor SGClassicColour(int32_t number);
