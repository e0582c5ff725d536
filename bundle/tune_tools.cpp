/*
 * Gives tools a view of the tune player by forwarding to its query functions, and decodes raw tune
 * words into a list of events by stepping a walker through them.
 */
#include "bundle/tune_tools.h"

#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/tuneplayer/tune_player.h"

void VistrelTuneSetTrace(ComponentInstance tune, VistrelTuneTraceProc proc, void* refCon) {
    music::TunePlayerSetTrace(tune, proc, refCon);
}

bool VistrelTuneSettled(ComponentInstance tune) {
    return music::TunePlayerSettled(tune);
}

int32_t VistrelTuneNextTime(ComponentInstance tune) {
    return music::TunePlayerNextTime(tune);
}

bool VistrelTuneCallBackDue(ComponentInstance tune) {
    return music::TunePlayerCallBackDue(tune);
}

bool VistrelTuneEvents(const uint8_t* words, size_t bytes, std::vector<VistrelTuneEvent>* out) {
    out->clear();
    if (!words) return false;
    music::MusicEventWalker w;
    // Only whole words are walked: 10 bytes are read as 8.
    music::MEWStartWalking(&w, words, words + (bytes & ~size_t{3}));
    for (;;) {
        music::MEWWalk(&w);
        if (w.type == -1) return false;  // the words ended first
        VistrelTuneEvent e;
        e.kind = w.kind;
        e.part = w.part;
        e.pitch = w.pitch;
        e.velocity = w.velocity;
        e.duration = w.duration;
        e.controller = w.controller;
        e.value = w.value;
        e.subtype = w.subtype;
        e.knob = w.knob;
        // The walker's length includes the first and last words, so a length of 5 yields 3 data
        // words.
        if (w.type == music::kEventGeneral && w.data)
            for (int32_t i = 1; i + 1 < w.length; ++i) e.data.push_back(music::TuneWord(w.data + 4 * (i - 1)));
        out->push_back(std::move(e));
        // Tested after the push, so the end marker is in the list too.
        if (w.done) return true;
    }
}
