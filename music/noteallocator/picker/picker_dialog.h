// The instrument picker: a modal dialog in which the user chooses a music device and an instrument, hears
// it on the keyboard diagram through a preview channel, and confirms or cancels. One picker is open at a
// time in the process.
#pragma once

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/music_types.h"
#include "music/noteallocator/note_allocator.h"

namespace music::picker {

// Runs the picker for the note allocator instance g on tone (in/out; normalised first: a zero
// instrument number takes the general-MIDI number and the other way round, a general-MIDI variation
// becomes its program). channel is the caller's note channel (0: none; the allocator-wide knob default
// then follows the picker). Answers 0 after OK with the chosen tone written back, -128 after Cancel
// with the tone untouched, -1 while another picker is open or without the component's resources.
VYStatus PickInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                        ToneDescription* tone, UInt32 flags, RefConType refCon, NoteChannel channel);

// The tone normalisation of PickInstrument.
void NormalizePickerTone(uint8_t* tone);

// What the open picker shows (for tests and the tool; all empty while none is open).
struct PickerState {
    bool open = false;
    SInt16 deviceItem = 0, categoryItem = 0, instrumentItem = 0;
    NoteChannel preview = 0;
    bool keyboardGray = true;
    ToneDescription tone{};
    DialogRef dialog = nullptr;
};
PickerState CurrentPickerState();

}  // namespace music::picker
