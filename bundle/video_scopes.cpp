/*
 * Turns a view name into its kSGVideoView number, with -1 for a null or unknown name, and hands a
 * drawing request to SGRenderScopeView only when the number lies from the vectorscope to the RGB
 * histogram, so -1 draws nothing.
 */
#include "bundle/video_scopes.h"

#include <cstring>

#include "SeqGrab/video/panel/sg_video_scopes.h"

int VistrelScopeViewNamed(const char* name) {
    static constexpr struct {
        const char* name;
        int view;
    } kViews[] = {{"vectorscope", kSGVideoViewVectorscope}, {"waveform", kSGVideoViewLumaWaveform},
                  {"histogram", kSGVideoViewLumaHistogram}, {"parade", kSGVideoViewRGBParade},
                  {"rgbhist", kSGVideoViewRGBHistogram}};
    for (const auto& v : kViews)
        if (name && std::strcmp(name, v.name) == 0) return v.view;
    return -1;
}

bool VistrelRenderScopeView(int view, GWorldPtr video, GWorldPtr scope) {
    if (view < kSGVideoViewVectorscope || view > kSGVideoViewRGBHistogram) return false;
    return SGRenderScopeView(view, video, scope);
}
