// The event walker: decodes tune words one event at a time, forward from a start to a limit or backward
// from an end to a start. Every read stays inside the words: an event that would begin before the start
// or run past the end, or whose length is shorter than its own framing, ends the walk.
#pragma once

#include <cstdint>

namespace music {

struct MusicEventWalker {
    int32_t done;
    const uint8_t* position;  // forward: the next word; backward: the start of the event just decoded
    const uint8_t* limit;     // forward: the end of the words; backward: their start
    int32_t kind;             // the type, 1 for extended notes, 2 for extended controllers, 3 once ended
    int32_t type;
    int32_t subtype;
    int32_t duration;
    int32_t part;
    int32_t pitch;
    int32_t velocity;
    int32_t controller;
    int32_t knob;
    int32_t value;
    const uint8_t* data;  // word 1 of a general event
    int32_t length;       // in words
    uint32_t firstWord;
    uint32_t lastWord;
    int32_t backward;
};

void MEWStartWalking(MusicEventWalker* walker, const uint8_t* start, const uint8_t* limit);
void MEWWalk(MusicEventWalker* walker);

}  // namespace music
