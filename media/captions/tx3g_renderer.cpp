/*
 * Holds the attributed string for the current sample together with a dirty mark, which both a
 * property change and a different string set. The drawing and callback factories are entered under
 * the same media type and format, so the renderer kind alone tells them apart.
 */
#include "media/captions/tx3g_renderer.h"

#include "media/captions/callback_renderers.h"
#include "media/captions/tx3g_drawing_renderer.h"

Tx3gRenderer::~Tx3gRenderer() {
    BKRelease(mString);
}

VYStatus Tx3gRenderer::SetProperty(BKStringRef key, BKTypeRef value) {
    // Set before the base is asked, so a property the base refuses marks the display dirty too.
    mDirty = 1;
    return TextRendererBase::SetProperty(key, value);
}

void Tx3gRenderer::SetAttributedString(VYBKAttributedStringRef string) {
    if (string == mString) return;
    // Retained before the old string is released, so a string kept alive through the old one
    // survives the swap.
    BKRetain(string);
    BKRelease(mString);
    mString = string;
    mDirty = 1;
}

void Tx3gRenderer::RegisterRenderers() {
    RegisterRendererFactory(kSubtitleMediaType, kTx3gFormat, kTextRendererKindDrawing,
                            SubtitleTx3gSlateworkRenderer::CreateRenderer);
    RegisterRendererFactory(kSubtitleMediaType, kTx3gFormat, kTextRendererKindCallback,
                            SubtitleTx3gCustomRenderer::CreateRenderer);
}
