// The instrument picker: a modal dialog in which the user chooses a music device and an instrument, hears
// it on the keyboard diagram through a preview channel, and confirms or cancels. One picker is open at a
// time in the process.
#pragma once

#include "host/atoms/atom_container.h"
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

// The picker on an atomic instrument container: its 'tone' atom (missing: kVYPickerNoTone) and 'ntrq'
// note request head (missing, or without a MIDI channel 1-16: assignment 128, polyphony 2, typical
// polyphony 0x10000), the MIDI channel pop-up shown. After OK, when the container's tone named its own
// instrument (number -1, or both numbers 0, with a name) and the choice kept it, only the 'tone' atom
// changes; otherwise every child is replaced by a new 'tone' and 'ntrq' atom (ID 1).
inline constexpr VYStatus kVYPickerNoTone = static_cast<VYStatus>(0x8000F7E1);
VYStatus PickEditInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                            RefConType refCon, NoteChannel channel, VYAtomContainer instrument, UInt32 flags);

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
