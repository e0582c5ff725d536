// The note allocator's resources: its string list (1 the synthesizer's name, also the name tone
// descriptions carry; 28 unknown instruments; 29 the prefix of instrument-group headers; 30 unnamed
// instruments; 33 a second name of the synthesizer; the picker's texts).
#pragma once

#include "host/components/components.h"
#include "music/noteallocator/na_instrument_resources.h"
#include "music/noteallocator/note_allocator.h"

namespace music::na_resources {

inline constexpr const char* kStrings[] = {
    "Vistrel Music Synthesizer",  // 1, also the picker's preferred-device item
    "None",                       // 2: the picker's first category, holding no instruments
    "Custom Instruments",         // 3: a marker entry of an instrument list
    "Instrument", "Category", "Play", "Keyboard", "Synthesizer", "Choose an instrument", "About", "Edit",
    "Revert", "Default", "Volume", "Balance", "Transpose", "Pitch Bend", "Modulation", "Sustain",
    "Sound Effects",     // 20: a marker entry
    "No Music Devices",  // 21: the picker's only device item without devices
    "User Instruments",  // 22: a marker entry
    "Sound Banks",       // 23: a marker entry
    "General MIDI", "Custom", "Instrument Info",
    "Kit",                      // 27
    "Unknown Instrument",       // 28
    "Group",                    // 29
    "Untitled Instrument",      // 30
    "Pick an instrument for",
    "Any Channel",              // 32: the picker's MIDI channel menu
    "Vistrel Software Synthesizer",  // 33
};
inline constexpr ComponentStringListSpec kStringLists[] = {{kNAStringListID, kStrings},
                                                          {kNAInstrumentResourceID, kInstrumentNames}};

}  // namespace music::na_resources
