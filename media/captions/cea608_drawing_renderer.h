// The CEA-608 renderer that draws the 15 x 32 caption grid itself into the drawing context it is
// given (the 0 kind): a monospaced font with an imposed advance of one column, per-run backgrounds
// and colours, underline and italics, and the roll-up movement. Flash is not drawn.
//
// The context is the media handler's flipped one (y down from the top of the area); each row is drawn
// at its baseline with the text's own y axis turned up again.
#pragma once

#include <array>

#include "host/text/fonts.h"
#include "host/text/glyphery.h"
#include "media/captions/cea608_renderer.h"

class CEA608FCCSlateworkRenderer : public CEA608Renderer {
  public:
    CEA608FCCSlateworkRenderer();
    ~CEA608FCCSlateworkRenderer() override;

    VYStatus Render(ZGContextRef context, ZGRect area, ZGRect movieBox) override;

    // The grid for an area: 32 columns by 15 rows, centred, 4:3 within the area.
    struct Grid {
        float h, gw, cw, rh, left, top;
    };
    static Grid GridFor(float width, float height);

    GYFontID Font() const { return mFont; }
    static TextRendererBase* CreateRenderer();

  private:
    GYUStyle RunStyle(int run);  // made on first use

    GYUTextLayout mLayout = nullptr;
    std::array<GYUStyle, kCaptionColumns> mStyles{};  // one per run of a row
    GYFontID mFont = kGYInvalidFontID;
    GYFontMetrics mMetrics{};
    float mMeasuredXHeight = 0;  // of an "x" at the default size, once measured
    bool mDebugGrid = false;
};
