// The lyric text track of a karaoke import: the lyric records of the conversion become text samples
// shown line by line, each carrying 'krok' highlight entries for its syllables.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"

namespace smf {

struct LyricTextSettings {
    int16_t font = 1;
    uint8_t face = 0;
    int16_t size = 12;
    RGBColor color{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor background{0, 0, 0};
    int16_t justification = 1;
    uint32_t displayFlags = 0x10800;
    Rect box{0, 0, 0, 300};  // top, left, bottom, right
};

// The text settings from the host's text importer ('eat '/'TEXT'/'text'): it is given the saved
// container (*saved, when there is one) and then `extra` (when given); with showDialog its dialog
// runs (a cancel: -1), else its sample description is taken and its settings container replaces
// *saved. The settings are copied from the description (display flags with 0x800 and 0x10000, a box
// of zero width 0-300, of zero height 0-0), or become the defaults above on any failure (status -1
// when the importer is not registered).
VYStatus GetUserTextSettings(LyricTextSettings* settings, bool showDialog = false, Handle* saved = nullptr,
                             Handle extra = nullptr);

struct LyricTrackInput {
    Handle lyrics;           // the lyric result of the conversion (taken: disposed with its text)
    Movie movie;
    Handle mediaFile;        // alias for the media's data, or none
    VYTimeScale timeScale;   // of the music media
    uint32_t musicDuration;  // in that scale
    const LyricTextSettings* settings;
};

// Builds the text track; 0 with nothing done when there are no records. -208 for a record whose text
// lies outside the lyric text.
VYStatus LyricHandlesToMovie(const LyricTrackInput& in, Track* made = nullptr);

}  // namespace smf
