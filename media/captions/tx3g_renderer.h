// The base of the 3GPP timed text renderers: it holds the attributed string the parser made for the
// current subtitle sample and whether the display changed since the last drawing.
#pragma once

#include "media/captions/attributed_string.h"
#include "media/captions/text_parser.h"

class Tx3gRenderer : public TextRendererBase {
  public:
    Tx3gRenderer() = default;
    ~Tx3gRenderer() override;

    // Any property marks the display dirty; then the base's answer.
    VYStatus SetProperty(BKStringRef key, BKTypeRef value) override;
    Boolean IsDisplayDirty() const override { return mDirty != 0; }
    // A string other than the current one is retained (the old one released) and the display is dirty.
    virtual void SetAttributedString(VYBKAttributedStringRef string);

    VYBKAttributedStringRef AttributedString() const { return mString; }

    // The drawing and callback renderers enter their rows of the renderer registry.
    static void RegisterRenderers();

  protected:
    VYBKAttributedStringRef mString = nullptr;  // retained
    UInt32 mDirty = 0;
};
