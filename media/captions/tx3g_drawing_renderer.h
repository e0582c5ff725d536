// The 3GPP timed text renderer that draws the subtitle itself (the 0 kind): at most two centred lines
// at the bottom of the area, on a translucent black band. Type size H / 3 of the area's height H for
// all the text, margins of 0.1875 of it; forced subtitles are drawn with the display off too. The
// context is the media handler's flipped one (y down from the top of the area).
#pragma once

#include "host/text/fonts.h"
#include "host/text/glyphery.h"
#include "media/captions/tx3g_renderer.h"

class SubtitleTx3gSlateworkRenderer : public Tx3gRenderer {
  public:
    SubtitleTx3gSlateworkRenderer() = default;

    VYStatus Render(ZGContextRef context, ZGRect area, ZGRect movieBox) override;

    // A style of the attributes (fonts of the list, else "Helvetica"; colour; italic, underline; bold;
    // size H / 3); the caller disposes it. Also gives the layout the context and the lines' own heights.
    VYStatus CreateStyle(ZGContextRef context, BKDictionaryRef attributes, GYUStyle* style);
    // Lines of the text in the width (at most 2), their soft breaks set.
    UInt32 CalculateTextInBox(float left, float right);
    // The lines centred in the box, the first baseline an ascent below its top (y up). -1 for no lines.
    VYStatus DrawTextInBoxForLines(float left, float right, float top, UInt32 lines, BKDictionaryRef attributes);

    static TextRendererBase* CreateRenderer();

  private:
    // A layout per drawing: made with the drawing's styles and disposed before them, so that no
    // layout holds a style that is gone.
    GYUTextLayout mLayout = nullptr;
    ZGContextRef mContext = nullptr;  // of the drawing under way
    float mWidth = 0, mHeight = 0;    // of the area being drawn
};
