#include "media/captions/tx3g_renderer.h"

Tx3gRenderer::~Tx3gRenderer() {
    BKRelease(mString);
}

VYStatus Tx3gRenderer::SetProperty(BKStringRef key, BKTypeRef value) {
    mDirty = 1;
    return TextRendererBase::SetProperty(key, value);
}

void Tx3gRenderer::SetAttributedString(VYBKAttributedStringRef string) {
    if (string == mString) return;
    BKRetain(string);
    BKRelease(mString);
    mString = string;
    mDirty = 1;
}

void Tx3gRenderer::RegisterRenderers() {
    // No drawing or callback renderer of this format is part of the bundle yet.
}
