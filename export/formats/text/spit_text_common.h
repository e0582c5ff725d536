// The text exporter's export walk: the samples of a movie's text track over a time range as plain
// text into a handle, plain text into a file, or text with descriptors and time stamps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/formats/text/text_descriptors.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

namespace spit_text {

// The display data of the first sample (and of a walk of one sample, its atoms).
struct SpitTextDisplayData {
    uint32_t displayFlags = 0;
    int32_t justification = 0;
    RGB16 background;
    Rect16 textBox;
    int16_t highlightStart = 0, highlightEnd = 0;
    RGB16 highlightColour;
    bool highlightColourGiven = false;
    int32_t scrollDelay = 0;
    int16_t dropShadowV = 0, dropShadowH = 0;
    int16_t dropShadowTransparency = 0;
};

// The fields of the exporter's instance the writer uses.
struct SpitTextState {
    SpitTextDisplayData displayData;
    StyleTable styles;
    int32_t timeFraction = 0;  // 0: the media's time scale, stored by the export
    bool textOnly = false;
    bool relativeTime = false;
    uint32_t currentEncoding = 0;
    FontNameProc fontName = HostFontName;
};

// Where file output goes; a failed write ends the export with its status.
struct TextSink {
    VYStatus (*write)(void* context, const void* bytes, size_t size) = nullptr;
    void* context = nullptr;
};

// With `outputText`, the texts and a CR each go to the handle (nothing else); otherwise to `file`.
VYStatus SpitTextCommon(SpitTextState* state, Handle outputText, const TextSink* file, Movie movie, Track track,
                        TimeValue start, TimeValue duration);

}  // namespace spit_text
